// Zero-window quiescence search: captures (and, in its first two plies, quiet checks) below the
// zero-window nodes, and check evasions when the side to move is in check. The stand-pat value
// is the static value the evaluation left when the parent made the move.
#include "arrays.h"
#include "quorvel.h"

namespace {

#define QS_LAZY 150  // lazy-evaluation margin around the bound

// The table answers the node (draw or mate when it has no legal move, or a bound that already
// decides it) or supplies the move of its deepest lower bound for ordering.
template <bool Check> bool ProbeQuiescence(typePOS *POSITION, int VALUE, uint32 *trans_move, int *value) {
  uint64 key = POSITION->DYN->HASH;
  uint32 tag = (uint32)(key >> 32);
  typeHash *H = HashBucket(key);
  int deepest = 0;
  *trans_move = 0;
  for (int i = 0; i < 4; i++, H++) {
    if (H->hash != tag) continue;
    if (H->flags & HASH_FLAG_NO_MOVE) {
      *value = Check ? POSITION->height - VALUE_MATE : 0;
      return true;
    }
    if (H->DepthLower && H->ValueLower >= VALUE) {
      *value = H->ValueLower;
      return true;
    }
    if (H->DepthUpper && H->ValueUpper < VALUE) {
      *value = H->ValueUpper;
      return true;
    }
    if (H->move && H->DepthLower > deepest) {
      deepest = H->DepthLower;
      *trans_move = H->move;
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

template <bool White> int Child(typePOS *POSITION, int VALUE, int depth) {
  return White ? QsearchBlack(POSITION, VALUE, depth) : QsearchWhite(POSITION, VALUE, depth);
}
template <bool White> int ChildCheck(typePOS *POSITION, int VALUE, int depth) {
  return White ? QsearchBlackCheck(POSITION, VALUE, depth) : QsearchWhiteCheck(POSITION, VALUE, depth);
}

// Makes the move and scores it from the mover's side; false when it was illegal.
template <bool White> bool Score(typePOS *POSITION, uint32 move, int VALUE, int depth, int *v) {
  if (!MakeLegal<White>(POSITION, move, VALUE - QS_LAZY, VALUE + QS_LAZY)) return false;
  if (POSITION->DYN->exact)
    *v = -POSITION->DYN->Value;
  else if (GaveCheck<White>(POSITION))
    *v = -ChildCheck<White>(POSITION, 1 - VALUE, depth);
  else
    *v = -Child<White>(POSITION, 1 - VALUE, depth);
  SearchSide<White>::Undo(POSITION, move);
  return true;
}

template <bool White> int Qsearch(typePOS *POSITION, int VALUE, int depth) {
  using S = SearchSide<White>;
  typeDYNAMIC *D = POSITION->DYN;
  typeMoveList LIST[MAX_MOVES];
  uint32 trans_move, move;
  int v;
  if (ZeroWindowOutside(VALUE, &v) || EntryTests(POSITION, &v)) return v;
  if (ProbeQuiescence<false>(POSITION, VALUE, &trans_move, &v)) return v;
  // What the loops need of the record, read once (the children reuse the records above it).
  const uint64 key = D->HASH, xray = S::OwnXray(D);
  const int value = D->Value;

  int best = value + 5;
  if (best >= VALUE) return best;
  // Captures that cannot reach the bound are not generated; the fail-low value allows for them.
  uint64 TARGET = S::EnemyPieces(POSITION);
  if (best < VALUE - 160) {
    TARGET &= ~POSITION->bitboard[S::OppPawn];
    if (best < VALUE - 500) {
      TARGET &= ~(POSITION->bitboard[S::OppKnight] | POSITION->bitboard[S::OppLightBishop] |
                  POSITION->bitboard[S::OppDarkBishop]);
      if (best < VALUE - 800) TARGET &= ~POSITION->bitboard[S::OppRook];
    }
    if (S::OwnAttacks(D) & POSITION->bitboard[S::OppPawn]) best += 160;
  }

  S::Captures(POSITION, LIST, TARGET);
  MarkHashMove(LIST, trans_move, 0xFFFF0000);
  for (typeMoveList *m = LIST; (move = TakeGreatest(m)); m++) {
    move &= MOVE_CODE_MASK;
    if (!(m->move & SAFE_CAPTURE) && move != trans_move && !(xray & SqSet[MOVE_FROM(move)]) &&
        !S::SEE(POSITION, move))
      continue;
    if (!Score<White>(POSITION, move, VALUE, depth - 1, &v)) continue;
    if (POSITION->stop) return 0;
    if (v > best) {
      if (v >= VALUE) {
        HashLowerNew(key, move, 1, v, 0);
        return v;
      }
      best = v;
    }
  }

  // Quiet checks in the first two plies, when the static value is near the bound.
  if (depth >= -1 && value >= VALUE - 100 - (12 << (depth + 4))) {
    S::QuietChecks(POSITION, LIST, TARGET);
    for (typeMoveList *m = LIST; (move = m->move & MOVE_CODE_MASK); m++) {
      if (!Score<White>(POSITION, move, VALUE, depth - 1, &v)) continue;
      if (POSITION->stop) return 0;
      if (v > best) {
        if (v >= VALUE) {
          HashLowerNew(key, move, 1, v, 0);
          return v;
        }
        best = v;
      }
    }
  }
  HashUpperNew(key, 1, best, 0);
  return best;
}

template <bool White> int QsearchCheck(typePOS *POSITION, int VALUE, int depth) {
  using S = SearchSide<White>;
  typeDYNAMIC *D = POSITION->DYN;
  typeMoveList LIST[MAX_MOVES];
  uint32 trans_move, move;
  int v;
  if (ZeroWindowOutside(VALUE, &v) || EntryTests(POSITION, &v)) return v;
  if (ProbeQuiescence<true>(POSITION, VALUE, &trans_move, &v)) return v;
  const uint64 key = D->HASH;
  const int value = D->Value;
  const bool pieces = S::HasNullMaterial(D);

  // Far below the bound only captures of the more valuable pieces can matter; the fail-low value
  // then allows for the evasions left out.
  int best;
  uint64 TARGET;
  if (value + 10 < VALUE) {
    best = value + 10;
    TARGET = S::EnemyPieces(POSITION);
    if (value + 10 < VALUE - 200) {
      best = value + 210;
      TARGET &= ~POSITION->bitboard[S::OppPawn];
      if (value + 210 < VALUE - 500)
        TARGET &= ~(POSITION->bitboard[S::OppKnight] | POSITION->bitboard[S::OppLightBishop] |
                    POSITION->bitboard[S::OppDarkBishop]);
    }
  } else {
    best = POSITION->height - VALUE_MATE;
    TARGET = ~0ULL;
  }

  typeMoveList *end = S::Evasions(POSITION, LIST, TARGET);
  int child_depth = end - LIST == 1 ? depth : depth - 1;  // a forced reply costs no depth
  MarkHashMove(LIST, trans_move, 0xFFF00000);
  bool prune = VALUE >= -24999;  // never prune evasions against a mate score
  int dropped = 0;
  for (typeMoveList *m = LIST; (move = TakeGreatest(m)); m++) {
    uint32 word = move;
    move &= MOVE_CODE_MASK;
    if (prune && move != trans_move) {
      // Interpositions and other non-king, non-capturing evasions that lose material.
      if ((word & 0x8000) && !S::SEE(POSITION, move)) {
        dropped++;
        continue;
      }
      // Quiet evasions that have never gained enough positionally to reach the bound.
      if (!(move & MOVE_EP_OR_PROM) && POSITION->sq[MOVE_TO(move)] == 0 && pieces &&
          value + MAX_POSITIONAL_GAIN[POSITION->cpu][POSITION->sq[MOVE_FROM(move)]][move & 0xFFF] <= VALUE + 24) {
        dropped++;
        continue;
      }
    }
    if (!Score<White>(POSITION, move, VALUE, child_depth, &v)) continue;
    if (POSITION->stop) return 0;
    if (v > best) {
      if (v >= VALUE) {
        HashLowerNew(key, move, 1, v, 0);
        return v;
      }
      best = v;
    }
  }
  // A mate is claimed only when every evasion was searched.
  if (best < -25000 && dropped) best = VALUE - 1;
  HashUpperNew(key, 1, best, 0);
  return best;
}

}  // namespace

int QsearchWhite(typePOS *POSITION, int VALUE, int depth) { return Qsearch<true>(POSITION, VALUE, depth); }
int QsearchBlack(typePOS *POSITION, int VALUE, int depth) { return Qsearch<false>(POSITION, VALUE, depth); }
int QsearchWhiteCheck(typePOS *POSITION, int VALUE, int depth) { return QsearchCheck<true>(POSITION, VALUE, depth); }
int QsearchBlackCheck(typePOS *POSITION, int VALUE, int depth) { return QsearchCheck<false>(POSITION, VALUE, depth); }
