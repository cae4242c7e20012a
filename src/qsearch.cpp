// Zero-window quiescence search: captures (and, in its first two plies, quiet checks) below the
// zero-window nodes, and check evasions when the side to move is in check. The stand-pat value
// is the static value the evaluation left when the parent made the move.
#include "arrays.h"
#include "qsearch_common.h"

namespace {

#define QS_LAZY 150  // lazy-evaluation margin around the bound

// A move's value v beats best; true when it reaches the bound (its lower bound is then stored).
inline bool Raise(typePOS *POSITION, int *best, uint64 key, uint32 move, int v, int VALUE) {
  if (v <= *best) return false;
  if (v >= VALUE) {
    HashLowerNew(key, move, 1, v, 0, POSITION->height);
    return true;
  }
  *best = v;
  return false;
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
  if (ProbeQuiescence<false, false>(POSITION, VALUE - 1, VALUE, &trans_move, &v)) return v;
  // What the loops need of the record, read once (the children reuse the records above it).
  const uint64 key = D->HASH, xray = S::OwnXray(D);
  const int value = D->Value;

  int best = value + 5;
  if (best >= VALUE) return best;
  // Captures that cannot reach the bound are not generated; the fail-low value allows for them.
  const uint64 TARGET = CaptureTargets<White>(POSITION, VALUE - best);
  if (best < VALUE - 160 && (S::OwnAttacks(D) & POSITION->bitboard[S::OppPawn])) best += 160;

  S::Captures(POSITION, LIST, TARGET);
  MarkHashMove(LIST, trans_move, 0xFFFF0000);
  for (typeMoveList *m = LIST; (move = TakeGreatest(m)); m++) {
    move &= MOVE_CODE_MASK;
    if (!(m->move & SAFE_CAPTURE) && move != trans_move && !(xray & SqSet[MOVE_FROM(move)]) &&
        !S::SEE(POSITION, move))
      continue;
    if (!Score<White>(POSITION, move, VALUE, depth - 1, &v)) continue;
    if (Stopped(POSITION)) return 0;
    if (Raise(POSITION, &best, key, move, v, VALUE)) return v;
  }

  // Quiet checks in the first two plies, when the static value is near the bound.
  if (depth >= -1 && value >= VALUE - 100 - (12 << (depth + 4))) {
    S::QuietChecks(POSITION, LIST, TARGET);
    for (typeMoveList *m = LIST; (move = m->move & MOVE_CODE_MASK); m++) {
      if (!Score<White>(POSITION, move, VALUE, depth - 1, &v)) continue;
      if (Stopped(POSITION)) return 0;
      if (Raise(POSITION, &best, key, move, v, VALUE)) return v;
    }
  }
  HashUpperNew(key, 1, best, 0, POSITION->height);
  return best;
}

template <bool White> int QsearchCheck(typePOS *POSITION, int VALUE, int depth) {
  using S = SearchSide<White>;
  typeDYNAMIC *D = POSITION->DYN;
  typeMoveList LIST[MAX_MOVES];
  uint32 trans_move, move;
  int v;
  if (ZeroWindowOutside(VALUE, &v) || EntryTests(POSITION, &v)) return v;
  if (ProbeQuiescence<true, false>(POSITION, VALUE - 1, VALUE, &trans_move, &v)) return v;
  const uint64 key = D->HASH;
  const int value = D->Value;
  const bool pieces = S::HasNullMaterial(D);

  int best;
  const uint64 TARGET = EvasionTargets<White>(POSITION, value, VALUE, &best);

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
    if (Stopped(POSITION)) return 0;
    if (Raise(POSITION, &best, key, move, v, VALUE)) return v;
  }
  // A mate is claimed only when every evasion was searched.
  if (best < -25000 && dropped) best = VALUE - 1;
  HashUpperNew(key, 1, best, 0, POSITION->height);
  return best;
}

}  // namespace

int QsearchWhite(typePOS *POSITION, int VALUE, int depth) { return Qsearch<true>(POSITION, VALUE, depth); }
int QsearchBlack(typePOS *POSITION, int VALUE, int depth) { return Qsearch<false>(POSITION, VALUE, depth); }
int QsearchWhiteCheck(typePOS *POSITION, int VALUE, int depth) { return QsearchCheck<true>(POSITION, VALUE, depth); }
int QsearchBlackCheck(typePOS *POSITION, int VALUE, int depth) { return QsearchCheck<false>(POSITION, VALUE, depth); }
