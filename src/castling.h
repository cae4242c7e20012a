// The test shared by the castling generator and the stored-move check.
#pragma once
#include "arrays.h"
#include "quorvel.h"

// The right may be used now, out of check: its king and rook stand at home, the squares between
// them and their destinations are empty, the king crosses and reaches no attacked square, and the
// rook does not leave the king's destination open to a rook or queen on the rank.
template <bool White> inline bool CastleOpen(const typePOS *POSITION, int right, uint64 opp_att) {
  using S = Side<White>;
  const uint8 *sq = POSITION->sq;
  const int king = CASTLE_KING[right], rook = CASTLE_ROOK[right];
  return sq[king] == S::King && sq[rook] == S::Rook &&
         !(POSITION->OccupiedBW & CASTLE_EMPTY[right]) &&
         !(opp_att & CASTLE_SAFE[right]) &&
         !(CASTLE_XRAY[right] & (POSITION->bitboard[S::OppRook] | POSITION->bitboard[S::OppQueen]));
}
