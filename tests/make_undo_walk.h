// Helpers shared by the make/undo and legality tests: move codes from text, the full list of
// pseudo-legal moves of a position, and the legality test after a move.
#pragma once
#include "quorvel.h"

inline int SquareOf(const char *text) { return (text[0] - 'a') + 8 * (text[1] - '1'); }

// "e2e4" plus a special code.
inline uint32 MoveCode(const char *text, int flag = 0) {
  return SquareOf(text + 2) | SquareOf(text) << 6 | flag << 12;
}

// Every pseudo-legal move of the side to move (evasions when in check); fills the attack maps
// of the current ply first, as the generators require. Returns the number of moves.
inline int GenerateAll(typePOS *POSITION, typeMoveList *list) {
  Mobility(POSITION);
  bool check = POSITION->wtm ? POSITION->DYN->wKcheck != 0 : POSITION->DYN->bKcheck != 0;
  typeMoveList *end;
  if (check) {
    end = EvasionMoves(POSITION, list, ~0ULL);
  } else {
    end = CaptureMoves(POSITION, list, ~0ULL);
    end = OrdinaryMoves(POSITION, end);
  }
  return (int)(end - list);
}

inline bool InCheck(typePOS *POSITION) {
  Mobility(POSITION);
  return POSITION->wtm ? POSITION->DYN->wKcheck != 0 : POSITION->DYN->bKcheck != 0;
}

// After a move: true when the side that moved left its own king attacked.
inline bool MoverInCheck(typePOS *POSITION) {
  Mobility(POSITION);
  return POSITION->wtm ? POSITION->DYN->bKcheck != 0 : POSITION->DYN->wKcheck != 0;
}

inline void MakeCounted(typePOS *POSITION, uint32 move) {
  if (POSITION->wtm)
    MakeWhite(POSITION, move);
  else
    MakeBlack(POSITION, move);
}
