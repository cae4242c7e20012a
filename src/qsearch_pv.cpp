// Full-window quiescence search below the PV nodes: captures (losing ones too at its first ply),
// quiet checks and moves with a large recorded positional gain in its first plies, and check
// evasions when the side to move is in check. Evaluations use the widest window (no lazy exit).
#include "qsearch_common.h"

namespace {

template <bool White> int Child(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  return White ? PVQsearchBlack(POSITION, ALPHA, BETA, depth) : PVQsearchWhite(POSITION, ALPHA, BETA, depth);
}
template <bool White> int ChildCheck(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  return White ? PVQsearchBlackCheck(POSITION, ALPHA, BETA, depth) : PVQsearchWhiteCheck(POSITION, ALPHA, BETA, depth);
}

// Scores the move just made (legal, evaluated) from the mover's side and takes it back.
template <bool White> int ScoreMade(typePOS *POSITION, uint32 move, int ALPHA, int BETA, int depth) {
  int v;
  if (POSITION->DYN->exact)
    v = -POSITION->DYN->Value;
  else if (GaveCheck<White>(POSITION))
    v = -ChildCheck<White>(POSITION, -BETA, -ALPHA, depth);
  else
    v = -Child<White>(POSITION, -BETA, -ALPHA, depth);
  SearchSide<White>::Undo(POSITION, move);
  return v;
}

// Window state of a node while its moves are searched.
struct typeWindow {
  int ALPHA, BETA, best;
  uint32 best_move;
  int height;  // of the node, for its table stores
};

// Takes a move's value into the window; true when it fails high (the lower bound is stored).
inline bool Raise(typeWindow *W, uint64 key, uint32 move, int v) {
  if (v <= W->best) return false;
  W->best = v;
  if (v <= W->ALPHA) return false;
  if (v >= W->BETA) {
    HashLowerNew(key, move, 1, v, 0, W->height);
    return true;
  }
  W->best_move = move;
  W->ALPHA = v;
  return false;
}

// Takes a move's value into the window, storing a lower bound whenever it raises alpha; true when
// it fails high.
inline bool RaiseStoring(typeWindow *W, uint64 key, uint32 move, int v) {
  if (v <= W->best) return false;
  W->best = v;
  if (v <= W->ALPHA) return false;
  HashLowerNew(key, move, 1, v, 0, W->height);
  if (v >= W->BETA) return true;
  W->best_move = move;
  W->ALPHA = v;
  return false;
}

inline int Finish(typeWindow *W, uint64 key) {
  if (W->best_move)
    HashExactNew(key, W->best_move, 1, W->best, HASH_FLAG_EXACT, W->height);
  else
    HashUpperNew(key, 1, W->best, 0, W->height);
  return W->best;
}

template <bool White> int PVQsearch(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  using S = SearchSide<White>;
  typeDYNAMIC *D = POSITION->DYN;
  typeMoveList LIST[MAX_MOVES], DEFERRED[MAX_MOVES];
  uint32 trans_move, move;
  int v;
  if (EntryTests(POSITION, &v) || PVWindowOutside(ALPHA, BETA, &v)) return v;
  if (ProbeQuiescence<false, true>(POSITION, ALPHA, BETA, &trans_move, &v)) return v;
  // What the loops need of the record, read once (the children reuse the records above it).
  const uint64 key = D->HASH;
  const int value = D->Value;

  typeWindow W = {ALPHA, BETA, value + 5, 0, POSITION->height};
  if (W.best >= BETA) return W.best;
  // Captures that cannot reach alpha are not generated; the fail-low value allows for them.
  const uint64 TARGET = CaptureTargets<White>(POSITION, ALPHA - W.best);
  if (W.best > ALPHA)
    W.ALPHA = W.best;
  else if (W.best < ALPHA - 160)
    W.best += 160;

  S::Captures(POSITION, LIST, TARGET);
  MarkHashMove(LIST, trans_move, 0xFFFF0000);
  typeMoveList *deferred = DEFERRED;
  for (typeMoveList *m = LIST; (move = TakeGreatest(m)); m++) {
    move &= MOVE_CODE_MASK;
    if (!(m->move & SAFE_CAPTURE) && move != trans_move && !S::SEE(POSITION, move)) {
      (deferred++)->move = move;
      continue;
    }
    if (!MakeLegal<White>(POSITION, move, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX)) continue;
    v = ScoreMade<White>(POSITION, move, W.ALPHA, W.BETA, depth - 1);
    if (Stopped(POSITION)) return 0;
    if (Raise(&W, key, move, v)) return v;
  }
  deferred->move = 0;

  // Losing captures are searched only at the first ply below the PV node.
  if (depth >= 1)
    for (typeMoveList *m = DEFERRED; (move = m->move); m++) {
      if (!MakeLegal<White>(POSITION, move, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX)) continue;
      v = ScoreMade<White>(POSITION, move, W.ALPHA, W.BETA, depth - 1);
      if (Stopped(POSITION)) return 0;
      if (Raise(&W, key, move, v)) return v;
    }

  // Quiet checks in the first four plies, when the static value is near alpha.
  if (depth < -2 || value < W.ALPHA - 100 - (12 << (depth + 5))) return Finish(&W, key);
  S::QuietChecks(POSITION, LIST, TARGET);
  for (typeMoveList *m = LIST; (move = m->move & MOVE_CODE_MASK); m++) {
    if (!MakeLegal<White>(POSITION, move, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX)) continue;
    v = ScoreMade<White>(POSITION, move, W.ALPHA, W.BETA, depth - 1);
    if (Stopped(POSITION)) return 0;
    if (Raise(&W, key, move, v)) return v;
  }

  // Quiet moves whose recorded positional gain can close the gap to alpha.
  if (depth < 0 || W.ALPHA > value + 150) return Finish(&W, key);
  S::Positional(POSITION, LIST, W.ALPHA - value);
  for (typeMoveList *m = LIST; (move = m->move & MOVE_CODE_MASK); m++) {
    if (!MakeLegal<White>(POSITION, move, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX)) continue;
    // Checks were tried above; a move whose own evaluation stays below alpha is not searched.
    if (-POSITION->DYN->Value < W.ALPHA || GaveCheck<White>(POSITION)) {
      S::Undo(POSITION, move);
      continue;
    }
    if (POSITION->DYN->exact) {
      v = -POSITION->DYN->Value;
    } else {
      v = -Child<White>(POSITION, -W.BETA, -W.ALPHA, 0);
    }
    S::Undo(POSITION, move);
    if (Stopped(POSITION)) return 0;
    if (RaiseStoring(&W, key, move, v)) return v;
  }
  return Finish(&W, key);
}

template <bool White> int PVQsearchCheck(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  using S = SearchSide<White>;
  typeDYNAMIC *D = POSITION->DYN;
  typeMoveList LIST[MAX_MOVES];
  uint32 trans_move, move;
  int v;
  if (EntryTests(POSITION, &v) || PVWindowOutside(ALPHA, BETA, &v)) return v;
  if (ProbeQuiescence<true, true>(POSITION, ALPHA, BETA, &trans_move, &v)) return v;
  const uint64 key = D->HASH;
  const int value = D->Value;

  typeWindow W = {ALPHA, BETA, 0, 0, POSITION->height};
  const uint64 TARGET = EvasionTargets<White>(POSITION, value, ALPHA, &W.best);

  typeMoveList *end = S::Evasions(POSITION, LIST, TARGET);
  int child_depth = end - LIST == 1 ? depth : depth - 1;  // a forced reply costs no depth
  MarkHashMove(LIST, trans_move, 0xFFF00000);
  for (typeMoveList *m = LIST; (move = TakeGreatest(m)); m++) {
    move &= MOVE_CODE_MASK;
    if (!MakeLegal<White>(POSITION, move, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX)) continue;
    v = ScoreMade<White>(POSITION, move, W.ALPHA, W.BETA, child_depth);
    if (Stopped(POSITION)) return 0;
    if (RaiseStoring(&W, key, move, v)) return v;
  }
  return Finish(&W, key);
}

}  // namespace

int PVQsearchWhite(typePOS *POSITION, int ALPHA, int BETA, int depth) { return PVQsearch<true>(POSITION, ALPHA, BETA, depth); }
int PVQsearchBlack(typePOS *POSITION, int ALPHA, int BETA, int depth) { return PVQsearch<false>(POSITION, ALPHA, BETA, depth); }
int PVQsearchWhiteCheck(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  return PVQsearchCheck<true>(POSITION, ALPHA, BETA, depth);
}
int PVQsearchBlackCheck(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  return PVQsearchCheck<false>(POSITION, ALPHA, BETA, depth);
}
