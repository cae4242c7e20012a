// Steps the zero-window and the full-window quiescence searches share: the table probe, the
// hash move's mark and the victims worth generating far below the bound.
#pragma once
#include "quorvel.h"

// The value of a position the table knows to have no legal move: mated in check, else stalemate.
static inline int NoMoveValue(typePOS *POSITION, bool check) { return check ? POSITION->height - VALUE_MATE : 0; }

// The table answers the node (no legal move, a bound outside the window, or with TrustExact an
// exact value) or supplies the move of its deepest lower bound for ordering.
template <bool Check, bool TrustExact>
inline bool ProbeQuiescence(typePOS *POSITION, int ALPHA, int BETA, uint32 *trans_move, int *value) {
  uint64 key = POSITION->DYN->HASH;
  uint32 tag = (uint32)(key >> 32);
  const typeHash *H = HashBucket(key);
  int deepest = 0;
  *trans_move = 0;
  for (int i = 0; i < 4; i++, H++) {
    typeHash e;
    if (!LoadHashIfTag(H, tag, &e, POSITION->height)) continue;
    if (e.flags & HASH_FLAG_NO_MOVE) {
      *value = NoMoveValue(POSITION, Check);
      return true;
    }
    if (TrustExact && (e.flags & HASH_FLAG_EXACT)) {
      *value = e.ValueUpper;
      return true;
    }
    if (e.DepthLower && e.ValueLower >= BETA) {
      *value = e.ValueLower;
      return true;
    }
    if (e.DepthUpper && e.ValueUpper <= ALPHA) {
      *value = e.ValueUpper;
      return true;
    }
    if (e.move && e.DepthLower > deepest) {
      deepest = e.DepthLower;
      *trans_move = e.move;
    }
  }
  return false;
}

// The hash move goes to the front of the generated list.
inline void MarkHashMove(typeMoveList *LIST, uint32 trans_move, uint32 mark) {
  if (!trans_move) return;
  for (typeMoveList *m = LIST; m->move; m++)
    if ((m->move & MOVE_CODE_MASK) == trans_move) m->move |= mark;
}

// Enemy pieces worth capturing when the static value stands gap below the bound: no capture of a
// pawn closes more than 160, of a minor piece more than 500, of a rook more than 800.
template <bool White> inline uint64 CaptureTargets(typePOS *POSITION, int gap) {
  using S = SearchSide<White>;
  uint64 TARGET = S::EnemyPieces(POSITION);
  if (gap > 160) {
    TARGET &= ~POSITION->bitboard[S::OppPawn];
    if (gap > 500) {
      TARGET &= ~(POSITION->bitboard[S::OppKnight] | POSITION->bitboard[S::OppLightBishop] |
                  POSITION->bitboard[S::OppDarkBishop]);
      if (gap > 800) TARGET &= ~POSITION->bitboard[S::OppRook];
    }
  }
  return TARGET;
}

// Evasions in check: far below the bound only captures of the more valuable pieces can matter.
// Sets *best to the fail-low value, which allows for the evasions left out.
template <bool White> inline uint64 EvasionTargets(typePOS *POSITION, int value, int bound, int *best) {
  using S = SearchSide<White>;
  if (value + 10 >= bound) {
    *best = POSITION->height - VALUE_MATE;
    return ~0ULL;
  }
  *best = value + 10;
  uint64 TARGET = S::EnemyPieces(POSITION);
  if (value + 10 < bound - 200) {
    *best = value + 210;
    TARGET &= ~POSITION->bitboard[S::OppPawn];
    if (value + 210 < bound - 500)
      TARGET &= ~(POSITION->bitboard[S::OppKnight] | POSITION->bitboard[S::OppLightBishop] |
                  POSITION->bitboard[S::OppDarkBishop]);
  }
  return TARGET;
}
