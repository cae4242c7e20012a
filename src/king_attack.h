// Whether the king of one colour stands attacked, read from the board alone: for the legality of
// a move just made where no attack maps of the new position exist.
#pragma once
#include "arrays.h"
#include "quorvel.h"

// Whether the king of colour White stands attacked by the other side.
template <bool White> static inline bool KingAttacked(typePOS *POSITION) {
  using S = Side<White>;
  const uint64 *bb = POSITION->bitboard;
  int k = White ? POSITION->wKsq : POSITION->bKsq;
  uint64 pawn_from = White ? AttPb[k] : AttPw[k];  // squares from which an enemy pawn attacks k
  return (pawn_from & bb[S::OppPawn]) || (AttN[k] & bb[S::OppKnight]) || (AttK[k] & bb[S::OppKing]) ||
         (AttB(POSITION, k) & (bb[S::OppLightBishop] | bb[S::OppDarkBishop] | bb[S::OppQueen])) ||
         (AttR(POSITION, k) & (bb[S::OppRook] | bb[S::OppQueen]));
}
