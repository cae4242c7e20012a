// The test shared by the castling generator and the stored-move check, and the board step that
// make and undo share.
#pragma once
#include "arrays.h"
#include "occupancy.h"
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

// The castling king from king_fr to king_to and its rook from rook_fr to rook_to on the board,
// bitboards and occupancies (undo passes them the other way). Either may stay where it stands and
// each may land where the other stood, so both leave before either arrives.
template <bool White> inline void MoveCastlingMen(typePOS *POSITION, int king_fr, int king_to, int rook_fr, int rook_to) {
  using S = Side<White>;
  uint64 *bb = POSITION->bitboard;
  POSITION->sq[king_fr] = POSITION->sq[rook_fr] = 0;
  bb[S::Occ] &= SqClear[king_fr] & SqClear[rook_fr];
  bb[S::King] &= SqClear[king_fr];
  bb[S::Rook] &= SqClear[rook_fr];
  ClearOccupied(POSITION, king_fr);
  ClearOccupied(POSITION, rook_fr);
  POSITION->sq[king_to] = S::King;
  POSITION->sq[rook_to] = S::Rook;
  bb[S::Occ] |= SqSet[king_to] | SqSet[rook_to];
  bb[S::King] |= SqSet[king_to];
  bb[S::Rook] |= SqSet[rook_to];
  SetOccupied(POSITION, king_to);
  SetOccupied(POSITION, rook_to);
  (White ? POSITION->wKsq : POSITION->bKsq) = king_to;
}
