// Split points: a node hands its remaining moves to every free thread, each searching a private
// copy of the node; the node's own thread helps and then waits for the others. A helper that
// refutes the node ends the split point and stops the other helpers.
#include <chrono>
#include <cstring>
#include "SMP.h"

void COPY_POSITION(typePOS *CHILD, typePOS *PARENT) {
  memcpy(CHILD->sq, PARENT->sq, sizeof(CHILD->sq));
  memcpy(CHILD->bitboard, PARENT->bitboard, sizeof(CHILD->bitboard));
  CHILD->OccupiedBW = PARENT->OccupiedBW;
  CHILD->OccupiedL90 = PARENT->OccupiedL90;
  CHILD->OccupiedL45 = PARENT->OccupiedL45;
  CHILD->OccupiedR45 = PARENT->OccupiedR45;
  memcpy(CHILD->XRAYw, PARENT->XRAYw, sizeof(CHILD->XRAYw));
  memcpy(CHILD->XRAYb, PARENT->XRAYb, sizeof(CHILD->XRAYb));
  CHILD->wtm = PARENT->wtm;
  CHILD->wKsq = PARENT->wKsq;
  CHILD->bKsq = PARENT->bKsq;
  CHILD->height = PARENT->height;
  // The node's record and the one before it (the previous move, for the reversal test).
  CHILD->DYN_ROOT[0] = *(PARENT->DYN - 1);
  CHILD->DYN_ROOT[1] = *PARENT->DYN;
  CHILD->DYN = CHILD->DYN_ROOT + 1;
  CHILD->StackHeight = PARENT->StackHeight;
  uint64 keys = PARENT->StackHeight < STACK_SIZE ? PARENT->StackHeight + 1 : STACK_SIZE;
  memcpy(CHILD->STACK, PARENT->STACK, keys * sizeof(uint64));
}

// A thread that waits for its own helpers takes only work that helps them: a split point below
// its node. Elsewhere it could still be busy when its own node is done, and hold up the search
// above that node. Under SMP_ZUND.
static bool MayHelp(int c, const typePOS *POSITION) {
  const typePOS *node = WaitingAt(c);
  if (!node) return true;
  for (const typePOS *P = POSITION; P; P = P->parent)
    if (P == node) return true;
  return false;
}

// The first record of thread c that no split point uses, or null.
static typePOS *FreeRecord(int c) {
  for (int r = 0; r < RP_PER_CPU; r++)
    if (!ROOT_POSITION[c][r].used) return &ROOT_POSITION[c][r];
  return nullptr;
}

typeSplitRules SPLIT_RULES = SplitRulesFor(1);

// Up to eight threads a node splits deeper than 13 half plies (cut nodes 15). More threads split
// deeper: every split costs each helper a copy of the node and passes through the global lock,
// and with fourteen threads the shallower split points were so many that their hand-overs held
// that lock a fifth of the time. Two half plies deeper suit 9 to 12 threads, four more threads
// (measured up to fourteen); deeper ones keep the threads as busy with fewer, larger pieces of
// work.
typeSplitRules SplitRulesFor(int threads) {
  if (threads <= 8) return {13, 15, 13};
  if (threads <= 12) return {15, 17, 15};
  return {17, 19, 17};
}

uint8 ZUND_SPLIT(typePOS *POSITION, typeNEXT *NextMove, int depth, int beta, int alpha, int NODE_TYPE, int *r,
                 const typeMoveLoop *loop, int cnt, bool *tried) {
  const int own = POSITION->cpu;
  *tried = true;
  CountSplit(SPLIT_TRIED);
  SmpLock(&SMP_ZUND);
  int c = 0;
  while (c < CURR_CPUS && (WORKING[c] || !MayHelp(c, POSITION))) c++;
  if (c == CURR_CPUS || Stopped(POSITION)) {
    CountSplit(SPLIT_NO_HELPER);
    pthread_mutex_unlock(&SMP_ZUND);
    *tried = Stopped(POSITION);
    return 0;
  }
  // Workers this split point may take, its owner among them.
  int room = CURR_CPUS;
  if (SEARCHERS_MAX < CURR_CPUS) {
    int busy = 0;
    for (int t = 0; t < CURR_CPUS; t++) busy += t != own && WORKING[t];
    room = SEARCHERS_MAX - busy;
    if (room < 2) {
      CountSplit(SPLIT_NO_HELPER);
      pthread_mutex_unlock(&SMP_ZUND);
      return 0;
    }
  }
  SetChildCount(POSITION, 0);
  WORKING[own] = nullptr;  // the owner is free from now on: it helps at its own split point
  SPLITPUNKT *sp = nullptr;
  for (int i = 0; i < SPLIT_POINTS && !sp; i++)
    if (!ROOT_SP[i].aktiv) sp = &ROOT_SP[i];
  if (!sp) {
    CountSplit(SPLIT_NO_POINT);
    WORKING[own] = POSITION;
    pthread_mutex_unlock(&SMP_ZUND);
    return 0;
  }
  SmpLock(&sp->splock);
  sp->alpha = alpha;
  sp->beta = beta;
  sp->depth = depth;
  sp->node_type = NODE_TYPE;
  sp->value = NODE_TYPE == NODE_PV || NODE_TYPE == NODE_ROOT ? alpha : beta - 1;
  sp->move = sp->good_move = sp->childs = 0;
  sp->MOVE_PICK = NextMove;
  sp->loop = loop;
  sp->cnt = cnt;
  sp->tot = 0;
  sp->aktiv = 1;
  pthread_mutex_unlock(&sp->splock);

  int count = 0, helpers = 0;
  SmpLock(&POSITION->padlock);
  for (c = 0; c < CURR_CPUS; c++) {
    POSITION->children[c] = nullptr;
    if (WORKING[c] || !MayHelp(c, POSITION) || (c != own && helpers >= room - 1)) continue;
    typePOS *W = FreeRecord(c);
    if (!W) continue;
    W->used = 1;
    SetStop(W, 0);
    memset(W->children, 0, (size_t)CURR_CPUS * sizeof(W->children[0]));
    COPY_POSITION(W, POSITION);
    W->parent = POSITION;
    W->SplitPoint = sp;
    POSITION->children[c] = W;
    count++;
    helpers += c != own;
  }
  SetChildCount(POSITION, count);
  pthread_mutex_unlock(&POSITION->padlock);
  if (!count) {
    CountSplit(SPLIT_NO_RECORD);
    WORKING[own] = POSITION;
    SmpLock(&sp->splock);
    sp->aktiv = 0;
    pthread_mutex_unlock(&sp->splock);
    pthread_mutex_unlock(&SMP_ZUND);
    return 0;
  }
  // A helper leaves its work only under SMP_ZUND, which is held here: the children list stands.
  // The helpers are woken once the lock is free: a wake-up can cost a system call.
  uint64 woken[MAX_THREADS / 64] = {};
  for (c = 0; c < CURR_CPUS; c++)
    if (POSITION->children[c]) {
      WORKING[c] = POSITION->children[c];
      SMP_FREE[c >> 6].fetch_and(~ThreadBit(c));  // taken at once, not when it wakes
      woken[c >> 6] |= ThreadBit(c);
    }
  typePOS *outer = WaitingAt(own);  // a split inside work the owner took while it waited
  SetWaitingAt(own, POSITION);
  const int threads = CURR_CPUS;
  pthread_mutex_unlock(&SMP_ZUND);
  for (c = 0; c < threads; c++)
    if (woken[c >> 6] & ThreadBit(c)) WakeThread(c);
  SPLITS_DONE.fetch_add(1, std::memory_order_relaxed);
  if (NODE_TYPE == NODE_ROOT) ROOT_SPLITS.fetch_add(1, std::memory_order_relaxed);

  thread_stall(POSITION, own);

  SmpLock(&SMP_ZUND);
  SetWaitingAt(own, outer);
  SmpLock(&sp->splock);
  *r = sp->value;
  sp->aktiv = 0;
  pthread_mutex_unlock(&sp->splock);
  pthread_mutex_unlock(&SMP_ZUND);
  return 1;
}

// A helper has left its work record: the owner learns the refutation (in the mailbox of the
// node's next ply, where a caller's internal search looks for it) and, with the last helper
// gone, is woken.
static void LeaveWork(typePOS *W, int cpu) {
  typePOS *P = W->parent;
  SPLITPUNKT *sp = W->SplitPoint;
  SmpLock(&sp->splock);
  uint32 refutation = sp->value >= sp->beta ? sp->move : 0;
  pthread_mutex_unlock(&sp->splock);
  SmpLock(&P->padlock);
  (P->DYN + 1)->move = (uint16)refutation;
  int left = ChildCount(P) - 1;
  SetChildCount(P, left);
  P->children[cpu] = nullptr;
  pthread_mutex_unlock(&P->padlock);
  if (left == 0) WakeThread(P->cpu);
  WORKING[cpu] = nullptr;
  W->used = 0;
}

// While a parallel search runs and every thread has a core of its own, a thread that waits for
// work polls for it a while before it sleeps: a hand-over through the sleep condition takes tens
// of microseconds, many times a second, and most waits are shorter than that. The bound keeps a
// long wait (or other programs on the same cores) from burning a core for nothing. Between
// searches, or with more threads than cores, it sleeps at once.
#define SPIN_MICROSECONDS 250
static inline bool Spinning() { return SPIN_WAIT && SMP_HAS_AKTIV.load(std::memory_order_relaxed); }

static inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void thread_stall(typePOS *PARENT, int cpu) {
  const uint64 bit = ThreadBit(cpu);
  std::atomic<uint64> &free_word = SMP_FREE[cpu >> 6], &asleep_word = SMP_ASLEEP[cpu >> 6];
  for (;;) {
    Mark(THREAD_IDLE);
    // A hint for the split test, which reads it without the lock; an owner that waits for its
    // helpers is found through their split points instead.
    if (PARENT == &NULL_PARENT) free_word.fetch_or(bit);
    const auto spin_end = std::chrono::steady_clock::now() + std::chrono::microseconds(SPIN_MICROSECONDS);
    for (uint32 spins = 1; !WORKING[cpu] && ChildCount(PARENT) != 0 && !DIE[cpu]; spins++) {
      if (Spinning() && (spins % 64 || std::chrono::steady_clock::now() < spin_end)) {
        CpuRelax();
        continue;
      }
      // The asleep bit goes up before the last look at the wait's conditions, and a waker sets
      // the condition before it looks at the bit (WakeThread): one of the two sees the other.
      SmpLock(&SLEEP_LOCK[cpu]);
      asleep_word.fetch_or(bit);
      if (!WORKING[cpu] && ChildCount(PARENT) != 0 && !DIE[cpu])
        pthread_cond_wait(&SLEEP_COND[cpu], &SLEEP_LOCK[cpu]);
      asleep_word.fetch_and(~bit);
      pthread_mutex_unlock(&SLEEP_LOCK[cpu]);
    }
    free_word.fetch_and(~bit);
    if (DIE[cpu]) return;
    // Work is handed over complete: the splitter fills the record before it publishes it here.
    typePOS *W = WORKING[cpu];
    if (W) {
      Mark(THREAD_SEARCHING);
      zund_search(W);
      SmpLock(&SMP_ZUND);
      LeaveWork(W, cpu);
      pthread_mutex_unlock(&SMP_ZUND);
      continue;
    }
    if (PARENT != &NULL_PARENT && ChildCount(PARENT) == 0) {
      SmpLock(&SMP_ZUND);
      const bool idle = !WORKING[cpu];
      if (idle) WORKING[cpu] = PARENT;  // the owner goes on with its node
      pthread_mutex_unlock(&SMP_ZUND);
      if (idle) {
        Mark(THREAD_SEARCHING);
        return;
      }
    }
  }
}

void zund_search(typePOS *W) {
  SPLITPUNKT *sp = W->SplitPoint;
  SmpLock(&sp->splock);
  sp->childs++;
  pthread_mutex_unlock(&sp->splock);
  switch (sp->node_type) {
    case NODE_ROOT: RootSMP(W); break;
    case NODE_PV: (W->wtm ? WhitePVNodeSMP : BlackPVNodeSMP)(W); break;
    case NODE_ALL: (W->wtm ? WhiteAllSMP : BlackAllSMP)(W); break;
    default: (W->wtm ? WhiteCutSMP : BlackCutSMP)(W); break;
  }
  SmpLock(&sp->splock);
  sp->childs--;
  // The last helper of a split point that was not refuted stores the node's result.
  // (The root stores its own result when the iteration closes.)
  if (!sp->tot && sp->childs == 0 && !Stopped(W) && sp->node_type != NODE_ROOT) {
    uint64 key = W->DYN->HASH;
    if (sp->node_type == NODE_ALL)
      HashUpperNew(key, sp->depth, sp->value, 0, W->height);
    else if (sp->node_type == NODE_CUT)
      HashUpperCUTNew(key, sp->depth, sp->value, W->height);
    else if (sp->good_move) {
      HashExactNew(key, sp->good_move, sp->depth, sp->value, HASH_FLAG_EXACT, W->height);
      HistoryGood(W, sp->good_move, sp->depth > 255 ? 255 : sp->depth);
    } else
      HashUpperNew(key, sp->depth, sp->value, 0, W->height);
  }
  pthread_mutex_unlock(&sp->splock);
}

void zund_fail_high(SPLITPUNKT *sp, typePOS *W, uint32 move) {
  SmpLock(&sp->splock);
  if (sp->tot || Stopped(W)) {
    pthread_mutex_unlock(&sp->splock);
    return;
  }
  sp->tot = 1;
  sp->move = move;
  sp->value = sp->beta;
  const int depth = sp->depth, beta = sp->beta, type = sp->node_type;
  pthread_mutex_unlock(&sp->splock);
  SPLIT_FAIL_HIGHS.fetch_add(1, std::memory_order_relaxed);

  HistoryGood(W, move, depth > 255 ? 255 : depth);
  if (type == NODE_ALL)
    HashLowerALLNew(W->DYN->HASH, move, depth, beta, W->height);
  else
    HashLowerNew(W->DYN->HASH, move, depth, beta, 0, W->height);

  HaltOtherHelpers(W);
}

void HaltOtherHelpers(typePOS *W) {
  // The other helpers' work is moot: stop them and every split point below them.
  SmpLock(&SMP_ZUND);
  typePOS *P = W->parent;
  SmpLock(&P->padlock);
  if (!Stopped(W))
    for (int c = 0; c < CURR_CPUS; c++)
      if (P->children[c] && P->children[c] != W) thread_halt(P->children[c]);
  pthread_mutex_unlock(&P->padlock);
  pthread_mutex_unlock(&SMP_ZUND);
}
