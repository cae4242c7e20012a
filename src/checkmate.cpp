// Whether the side to move has no legal move: where the fifty-move rule meets a mate given on the
// last move, the mate stands; a root without a move is reported as mate or stalemate.
#include "king_attack.h"

// Every generated move leaves the mover's king attacked.
template <bool White> static bool NoneLegal(typePOS *POSITION, const typeMoveList *list, const typeMoveList *end) {
  for (const typeMoveList *m = list; m < end; m++) {
    const uint32 move = m->move & MOVE_CODE_MASK;
    Make(POSITION, move);
    const bool legal = !KingAttacked<White>(POSITION);
    Undo(POSITION, move);
    if (legal) return false;
  }
  return true;
}

template <bool White> static bool NoEvasion(typePOS *POSITION) {
  typeMoveList list[MAX_MOVES];
  typeMoveList *end = White ? WhiteEvasions(POSITION, list, ~0ULL) : BlackEvasions(POSITION, list, ~0ULL);
  return NoneLegal<White>(POSITION, list, end);
}

bool Checkmated(typePOS *POSITION) {
  const typeDYNAMIC *D = POSITION->DYN;
  if (POSITION->wtm) return D->wKcheck && NoEvasion<true>(POSITION);
  return D->bKcheck && NoEvasion<false>(POSITION);
}

bool NoLegalMove(typePOS *POSITION) {
  const typeDYNAMIC *D = POSITION->DYN;
  if (POSITION->wtm ? D->wKcheck : D->bKcheck) return POSITION->wtm ? NoEvasion<true>(POSITION) : NoEvasion<false>(POSITION);
  typeMoveList list[MAX_MOVES];
  typeMoveList *end = OrdinaryMoves(POSITION, CaptureMoves(POSITION, list, ~0ULL));
  return POSITION->wtm ? NoneLegal<true>(POSITION, list, end) : NoneLegal<false>(POSITION, list, end);
}
