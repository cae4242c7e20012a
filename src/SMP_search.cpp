// The split-point workers: each thread at a split point takes the node's next move from the
// shared picker and searches it on its own copy of the node with the node's own move step, then
// reports a refutation or an improvement to the split point. One body serves the three node types
// and both colours.
#include "SMP.h"
#include "scout_node.h"

namespace {

// What a worker took from the picker, with the split point's state at that moment.
struct typeTaken {
  uint32 word;
  int phase, cnt, alpha, beta;
};

// The next move of the split point, or false when it is used up or refuted.
template <bool White> bool TakeMove(SPLITPUNKT *sp, typePOS *W, typeTaken *t) {
  SmpLock(&sp->splock);
  bool taken = false;
  if (!sp->tot) {
    uint32 word = SearchSide<White>::Next(W, sp->MOVE_PICK);
    if (!word) {
      sp->MOVE_PICK->phase = FASE_0;  // every other worker finds nothing more
    } else {
      taken = true;
      t->word = word;
      t->phase = sp->MOVE_PICK->phase;
      t->cnt = sp->cnt++;  // counted when handed out: a worker cannot know yet whether it is legal
      t->alpha = sp->alpha;
      t->beta = sp->beta;
    }
  }
  pthread_mutex_unlock(&sp->splock);
  return taken;
}

// A PV worker's move beat alpha: the split point's bound, value and best move rise if no other
// worker did better meanwhile and the node is not refuted, and the node gets a lower bound.
void RaiseAlpha(SPLITPUNKT *sp, typePOS *W, uint32 move, int v) {
  SmpLock(&sp->splock);
  const bool raised = !sp->tot && v > sp->alpha;
  if (raised) {
    sp->alpha = sp->value = v;
    sp->good_move = move;
  }
  const int depth = sp->depth;
  pthread_mutex_unlock(&sp->splock);
  if (raised) HashLowerNew(W->DYN->HASH, move, depth, v, 0, W->height);
}

template <bool White, int Type> void Worker(typePOS *W) {
  SPLITPUNKT *sp = W->SplitPoint;
  const typeMoveLoop *L = sp->loop;
  typeTaken t;
  while (TakeMove<White>(sp, W, &t)) {
    int v, done;
    if (Type == NODE_PV)
      done = PVNodeMove<White>(W, L, t.word, t.phase, t.cnt, t.alpha, t.beta, sp, &v);
    else if (Type == NODE_CUT)
      done = CutNodeMove<White>(W, L, t.word, t.phase, t.cnt, &v);
    else
      done = AllNodeMove<White>(W, L, t.word, t.phase, t.cnt, &v);
    if (done != MOVE_SEARCHED) continue;
    if (Stopped(W)) return;
    const uint32 move = t.word & MOVE_CODE_MASK;
    if (Type == NODE_PV && v > t.alpha && v < t.beta) RaiseAlpha(sp, W, move, v);
    if (v >= t.beta) {
      zund_fail_high(sp, W, move);
      return;
    }
    if (v <= t.alpha) HistoryBad(W, move, HistoryDepth(L->depth), t.alpha);
  }
}

}  // namespace

// A root worker takes the next root move, searches it against the root's alpha at that moment and
// then, under the split point's lock, records its value and subtree size and makes it the root's
// answer when it beats every move so far. A move that reaches BETA ends the split.
void RootSMP(typePOS *W) {
  SPLITPUNKT *sp = W->SplitPoint;
  const typeMoveLoop *L = sp->loop;
  const int ALPHA = L->VALUE;
  for (;;) {
    SmpLock(&sp->splock);
    const bool open = !sp->tot && sp->cnt < L->count;
    const int cnt = sp->cnt++, alpha = sp->alpha, BETA = sp->beta;
    pthread_mutex_unlock(&sp->splock);
    if (!open) return;
    typeRootMoveList *R = ROOT_MOVE_LIST + cnt;
    const uint32 move = R->move;
    const uint64 nodes = W->nodes;
    int v = L->root_step(W, cnt, alpha, BETA, L->depth, false);
    if (Stopped(W)) return;
    SmpLock(&sp->splock);
    R->value = v > alpha ? v : ALPHA;
    R->nodes = W->nodes - nodes;  // this thread's share only: the order of the next iteration needs no more
    const bool best = !sp->tot && v > sp->alpha;
    if (best) {
      sp->alpha = sp->value = v;
      sp->good_move = move;
      L->root_best(W, move, L->depth, ALPHA, v, BETA);
    }
    const bool refuted = best && v >= BETA;
    if (refuted) sp->tot = 1;
    pthread_mutex_unlock(&sp->splock);
    if (refuted) {
      HaltOtherHelpers(W);
      return;
    }
  }
}

void WhitePVNodeSMP(typePOS *POSITION) { Worker<true, NODE_PV>(POSITION); }
void BlackPVNodeSMP(typePOS *POSITION) { Worker<false, NODE_PV>(POSITION); }
void WhiteCutSMP(typePOS *POSITION) { Worker<true, NODE_CUT>(POSITION); }
void BlackCutSMP(typePOS *POSITION) { Worker<false, NODE_CUT>(POSITION); }
void WhiteAllSMP(typePOS *POSITION) { Worker<true, NODE_ALL>(POSITION); }
void BlackAllSMP(typePOS *POSITION) { Worker<false, NODE_ALL>(POSITION); }
