// Taking a move back: only the board is restored here; keys, material, rights and counters are
// still intact in the previous per-ply record, so stepping back to it restores them.
#include "arrays.h"
#include "castling.h"
#include "quorvel.h"

namespace {

// The king back from to to fr and its rook home.
template <bool White> inline void UndoCastle(typePOS *POSITION, int fr, int to) {
  const bool shorter = to == (White ? G1 : G8);
  const int rook_fr = CASTLE_ROOK[CastleRightOf(to)], rook_to = shorter ? to - 1 : to + 1;
  MoveCastlingMen<White>(POSITION, to, fr, rook_to, rook_fr);
}

template <bool White> inline void UndoMove(typePOS *POSITION, uint32 move) {
  using S = Side<White>;
  constexpr int CastleShort = White ? G1 : G8, CastleLong = White ? C1 : C8;
  int fr = MOVE_FROM(move), to = MOVE_TO(move), code = MOVE_FLAG(move);
  POSITION->wtm ^= 1;
  POSITION->height--;
  if (code == FLAG_CASTLE && (to == CastleShort || to == CastleLong)) [[unlikely]] {
    UndoCastle<White>(POSITION, fr, to);
    POSITION->DYN--;
    POSITION->StackHeight--;
    return;
  }
  int cp = POSITION->DYN->cp;
  int p = POSITION->sq[to];
  if (code < FLAG_PROM_N) {
    if (p == S::King) (White ? POSITION->wKsq : POSITION->bKsq) = fr;
  } else {
    POSITION->bitboard[p] &= SqClear[to];
    p = S::Pawn;
  }
  POSITION->sq[fr] = p;
  POSITION->sq[to] = cp;

  POSITION->bitboard[S::Occ] = (POSITION->bitboard[S::Occ] | SqSet[fr]) & SqClear[to];
  POSITION->bitboard[p] = (POSITION->bitboard[p] | SqSet[fr]) & SqClear[to];
  POSITION->OccupiedBW |= SqSet[fr];
  POSITION->OccupiedL90 |= SetL90[fr];
  POSITION->OccupiedL45 |= SetL45[fr];
  POSITION->OccupiedR45 |= SetR45[fr];

  if (cp) {
    // The occupancies still hold to: the captured piece stood there.
    POSITION->bitboard[S::OppOcc] |= SqSet[to];
    POSITION->bitboard[cp] |= SqSet[to];
  } else {
    POSITION->OccupiedBW &= SqClear[to];
    POSITION->OccupiedL90 &= ClearL90[to];
    POSITION->OccupiedL45 &= ClearL45[to];
    POSITION->OccupiedR45 &= ClearR45[to];
    if (code == FLAG_EP) {
      int victim = to ^ 8;
      POSITION->sq[victim] = S::OppPawn;
      POSITION->bitboard[S::OppOcc] |= SqSet[victim];
      POSITION->bitboard[S::OppPawn] |= SqSet[victim];
      POSITION->OccupiedBW |= SqSet[victim];
      POSITION->OccupiedL90 |= SetL90[victim];
      POSITION->OccupiedL45 |= SetL45[victim];
      POSITION->OccupiedR45 |= SetR45[victim];
    }
  }
  POSITION->DYN--;
  POSITION->StackHeight--;
}

}  // namespace

void UndoWhite(typePOS *POSITION, uint32 move) { UndoMove<true>(POSITION, move); }
void UndoBlack(typePOS *POSITION, uint32 move) { UndoMove<false>(POSITION, move); }

// The side that made the last move is the one not to move now.
void Undo(typePOS *POSITION, uint32 move) {
  if (POSITION->wtm)
    UndoMove<false>(POSITION, move);
  else
    UndoMove<true>(POSITION, move);
}
