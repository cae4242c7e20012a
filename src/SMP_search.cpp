// The split-point workers: each thread at a split point takes the node's next move from the
// shared picker, searches it on its own copy of the node as the node itself would, and reports a
// refutation or an improvement to the split point. One body per node type serves both colours.
#include "SMP.h"
#include "root_search.h"
#include "scout_node.h"

namespace {

// What a worker took from the picker, with the split point's bounds at that moment.
struct typeTaken {
  uint32 move;
  int phase, index, alpha, beta, depth;
};

// The next move of the split point, or false when it is used up or refuted.
template <bool White> bool TakeMove(typePOS *W, SPLITPUNKT *sp, typeTaken *t) {
  pthread_mutex_lock(&sp->splock);
  bool taken = false;
  if (!sp->tot) {
    uint32 move = SearchSide<White>::Next(W, sp->MOVE_PICK);
    if (!move) {
      sp->MOVE_PICK->phase = FASE_0;  // every other worker finds nothing more
    } else {
      taken = true;
      t->move = move & MOVE_CODE_MASK;
      t->phase = sp->MOVE_PICK->phase;
      t->index = (int)sp->MOVE_PICK->move;
      t->alpha = sp->alpha;
      t->beta = sp->beta;
      t->depth = sp->depth;
    }
  }
  pthread_mutex_unlock(&sp->splock);
  return taken;
}

// Zero-window search of the child just reached, from the mover's view, by the node type the
// worker's children have (all nodes below a cut node, cut nodes below an all node).
template <bool White, int Type> int Child(typePOS *W, int beta, int depth, bool check) {
  if (Type == NODE_CUT) {
    if (check) return -(White ? AllNodeBlackCheck : AllNodeWhiteCheck)(W, 1 - beta, depth);
    return -(White ? AllNodeBlack : AllNodeWhite)(W, 1 - beta, depth);
  }
  if (check) return -(White ? CutNodeBlackCheck : CutNodeWhiteCheck)(W, 1 - beta, depth);
  return -(White ? CutNodeBlack : CutNodeWhite)(W, 1 - beta, depth);
}

// A move of a cut or all worker: checks and passed-pawn pushes one ply less deep, late quiet
// moves first much shallower (never below 8) with a full search only when that reaches beta.
template <bool White, int Type> int ScoutMove(typePOS *W, const typeTaken *t) {
  const int depth = t->depth, beta = t->beta;
  if (GaveCheck<White>(W)) return Child<White, Type>(W, beta, depth - 1, true);
  if (PassedPawnPush<White>(W, MOVE_TO(t->move), 39)) return Child<White, Type>(W, beta, depth - 1, false);
  if (t->phase == ORDINARY_MOVES) {
    int reduced = Type == NODE_CUT ? depth - 4 - BSR((uint64)t->index + 5) : depth - 2 - BSR((uint64)t->index + 2);
    if (reduced < 8) reduced = 8;
    int v = Child<White, Type>(W, beta, reduced, false);
    if (v < beta || Stopped(W)) return v;
  }
  return Child<White, Type>(W, beta, depth - 2, false);
}

// A move of the PV worker: extended as the PV node extends, a scout at alpha first, then the full
// window; an improvement raises the split point's alpha. Returns the value from the mover's view.
template <bool White> int PVMove(typePOS *W, SPLITPUNKT *sp, const typeTaken *t, bool *undone) {
  const int alpha = t->alpha, beta = t->beta, to = MOVE_TO(t->move);
  const bool check = GaveCheck<White>(W);
  int ext = 0;
  if (PassedPawnArrival<White>(W, to, 39))
    ext = 2;
  else if (W->DYN->cp || check || PassedPawnArrival<White>(W, to, 23))
    ext = 1;
  const int nd = t->depth - 2 + ext;
  int v = Child<White, NODE_ALL>(W, alpha + 1, nd, check);  // cut-node scout at alpha
  if (v <= alpha || Stopped(W)) return v;
  pthread_mutex_lock(&sp->splock);
  bool refuted = sp->tot;
  pthread_mutex_unlock(&sp->splock);
  if (refuted) return v;  // another worker refuted the node: the scout value is kept
  v = PVChild<White>(W, alpha, beta, nd, check);
  SearchSide<White>::Undo(W, t->move);
  *undone = true;
  if (v > alpha && !Stopped(W)) {
    pthread_mutex_lock(&sp->splock);
    if (v > sp->alpha) {
      sp->alpha = sp->value = v;
      sp->good_move = t->move;
    }
    pthread_mutex_unlock(&sp->splock);
    HashLowerNew(W->DYN->HASH, t->move, t->depth, v, 0);
  }
  return v;
}

template <bool White, int Type> void Worker(typePOS *W) {
  using S = SearchSide<White>;
  SPLITPUNKT *sp = W->SplitPoint;
  typeTaken t;
  while (TakeMove<White>(W, sp, &t)) {
    if (Type == NODE_ALL && t.move == sp->MOVE_PICK->exclude) continue;
    if (!MakeLegal<White>(W, t.move, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX)) continue;
    bool undone = false;
    int v = Type == NODE_PV ? PVMove<White>(W, sp, &t, &undone) : ScoutMove<White, Type>(W, &t);
    if (!undone) S::Undo(W, t.move);
    if (Stopped(W)) return;
    if (v >= t.beta) {
      zund_fail_high(sp, W, t.move);
      return;
    }
    if (v <= t.alpha) HistoryBad(W, t.move, t.depth > 255 ? 255 : t.depth, t.alpha);
  }
}

}  // namespace

void WhitePVNodeSMP(typePOS *POSITION) { Worker<true, NODE_PV>(POSITION); }
void BlackPVNodeSMP(typePOS *POSITION) { Worker<false, NODE_PV>(POSITION); }
void WhiteCutSMP(typePOS *POSITION) { Worker<true, NODE_CUT>(POSITION); }
void BlackCutSMP(typePOS *POSITION) { Worker<false, NODE_CUT>(POSITION); }
void WhiteAllSMP(typePOS *POSITION) { Worker<true, NODE_ALL>(POSITION); }
void BlackAllSMP(typePOS *POSITION) { Worker<false, NODE_ALL>(POSITION); }
