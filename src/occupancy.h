// A square's bit in the four occupancies (plain and rotated), cleared or set: the steps make and
// castling share.
#pragma once
#include "arrays.h"
#include "quorvel.h"

static inline void ClearOccupied(typePOS *POSITION, int s) {
  POSITION->OccupiedBW &= SqClear[s];
  POSITION->OccupiedL90 &= ClearL90[s];
  POSITION->OccupiedL45 &= ClearL45[s];
  POSITION->OccupiedR45 &= ClearR45[s];
}

static inline void SetOccupied(typePOS *POSITION, int s) {
  POSITION->OccupiedBW |= SqSet[s];
  POSITION->OccupiedL90 |= SetL90[s];
  POSITION->OccupiedL45 |= SetL45[s];
  POSITION->OccupiedR45 |= SetR45[s];
}
