// The parallel search: the thread pool, the split points and their workers. A node deep enough
// hands its remaining moves to a split point; every idle thread gets a private copy of the node
// and takes moves from the node's shared picker until they are used up or one of them refutes
// the node. Included by the parallel-search sources, the nodes that split, and their tests.
#pragma once
#include <atomic>
#include "quorvel.h"
#include "smp_profile.h"

#define RP_PER_CPU 8  // position records per thread: split points it may nest into
// The split-point pool: sixteen for up to eight threads, two per thread beyond (a thread that
// waits at its own split point may open one more inside the work it takes meanwhile).
static inline int SplitPointsFor(int threads) { return threads <= 8 ? 16 : 2 * threads; }

enum { NODE_PV = 1, NODE_ALL = 2, NODE_CUT = 3, NODE_ROOT = 4 };

// ---------------------------------------------------------------- one move of a splitting node
// A node's own loop and the workers of its split point search each move with the node's move
// step, so that a split changes who searches a move, not how it is searched.
enum { MOVE_SEARCHED, MOVE_SKIPPED, MOVE_ILLEGAL };  // skipped: pruned, yet counted as a move

// A root's move step: root move cnt made on POSITION, searched against alpha (the first move of
// an iteration in the full window up to BETA), taken back; its value. And what the root does when
// a move becomes its best one.
typedef int (*typeRootStep)(typePOS *POSITION, int cnt, int alpha, int BETA, int depth, bool first);
typedef void (*typeRootBest)(typePOS *POSITION, uint32 move, int depth, int ALPHA, int v, int BETA);

// What a node's move step reads besides the move and the count: fixed before the node's loop,
// and read by the workers of its split point (it lives in the owner's frame, which waits at the
// split until every worker has left).
struct typeMoveLoop {
  int VALUE, depth;       // the zero-window bound (PV nodes: unused); remaining depth
  int value;              // the node's static value
  int width;              // PV nodes: the width of the window the node was entered with
  int recapture_to;       // where the capture that reached the node landed (-1: no capture)
  int king;               // the mover's king square
  uint64 xray;            // the mover's men whose moves may uncover a check
  uint32 trans_move;
  int singular;           // extension of the hash move
  bool check;             // PV nodes: the node is in check
  bool exchange_pruning;  // all nodes: quiet moves that lose material may be pruned
  // The root: its move list's length, its move step and its new-best action; VALUE is the
  // iteration's lower bound.
  int count;
  typeRootStep root_step;
  typeRootBest root_best;
};

struct SPLITPUNKT;
// One move (a picker word) taken in the given picker phase with cnt moves counted before it:
// pruned, illegal, or made, searched and taken back with its value in *v from the mover's view.
// The PV step searches in (alpha, beta); with a split point it keeps a scout result that beats
// alpha once the split point is refuted instead of searching the move again in full.
template <bool White> int CutNodeMove(typePOS *POSITION, const typeMoveLoop *L, uint32 word, int phase, int cnt, int *v);
template <bool White> int AllNodeMove(typePOS *POSITION, const typeMoveLoop *L, uint32 word, int phase, int cnt, int *v);
template <bool White>
int PVNodeMove(typePOS *POSITION, const typeMoveLoop *L, uint32 word, int phase, int cnt, int alpha, int beta,
               SPLITPUNKT *sp, int *v);

struct SPLITPUNKT {
  int alpha, beta, depth, node_type;
  int value;                  // best so far; beta after a fail high
  uint32 move, good_move;     // the refutation; the best move PV workers found
  uint32 childs;              // threads inside the worker routine
  typeNEXT *MOVE_PICK;        // the split node's picker, shared by all its workers
  const typeMoveLoop *loop;   // the split node's move-step facts
  int cnt;                    // moves counted so far, by the node and then by every worker
  uint8 tot, aktiv;           // failed high; in use
  pthread_mutex_t splock;     // guards every field above and every call of the picker
};

// The tables of the thread pool, with one row per thread built (THREAD_ROWS of them), allocated
// when the threads are built. ROOT_POSITION[c][r]: record r of thread c; [0][0] is the root of a
// parallel search.
extern typePOS (*ROOT_POSITION)[RP_PER_CPU];
extern SPLITPUNKT *ROOT_SP;
extern int SPLIT_POINTS;                          // split points in the pool
extern std::atomic<typePOS *> *WORKING;           // what thread c searches; null while it is free
// Bit c % 64 of word c / 64 (MASK_WORDS words): thread c waits for work; thread c sleeps on its
// condition (no polling).
extern std::atomic<uint64> *SMP_FREE, *SMP_ASLEEP;
extern int MASK_WORDS;
extern pthread_mutex_t SMP_ZUND;                  // the global lock of the parallel search
extern typePOS NULL_PARENT;                       // owner of the workers' top-level wait
extern int CURR_CPUS;                             // threads built
extern int RECORD_ROWS;                           // threads whose records and pool tables exist
extern bool SPIN_WAIT;                            // the threads fit the usable cores: idle ones poll
// Threads that may search at once: all of them, or the usable cores when more than eight threads
// outnumber those (the others would only take turns on the cores and delay every hand-over and
// every stop).
extern int SEARCHERS_MAX;

// Each thread sleeps on its own condition while it waits for work; DIE[c] ends thread c.
extern pthread_mutex_t *SLEEP_LOCK;
extern pthread_cond_t *SLEEP_COND;
extern std::atomic<uint8> *DIE;
// The node thread c waits at as an owner (for its helpers to finish), or null; written under
// SMP_ZUND, read without it by the split test (WaitingAt).
extern typePOS **WAITING_AT;

static inline uint64 ThreadBit(int c) { return 1ULL << (c & 63); }
static inline bool InMask(const std::atomic<uint64> *mask, int c) {
  return (mask[c >> 6].load(std::memory_order_relaxed) & ThreadBit(c)) != 0;
}
static inline typePOS *WaitingAt(int c) { return __atomic_load_n(&WAITING_AT[c], __ATOMIC_RELAXED); }
static inline void SetWaitingAt(int c, typePOS *P) { __atomic_store_n(&WAITING_AT[c], P, __ATOMIC_RELAXED); }
// Some thread could help the thread searching POSITION (a hint read without the lock): one that
// waits for any work (its bit in SMP_FREE), or the owner of a split point above POSITION that
// waits there with nothing to do. Owners that wait elsewhere take no work from here, so they do
// not count.
static inline bool HelpAvailable(const typePOS *POSITION) {
  for (int w = 0; w < MASK_WORDS; w++)
    if (SMP_FREE[w].load(std::memory_order_relaxed)) return true;
  for (const typePOS *P = POSITION->parent; P; P = P->parent)
    if (!WORKING[P->cpu].load(std::memory_order_relaxed) && WaitingAt(P->cpu) == P) return true;
  return false;
}
void WakeThread(int c);

// Counters of splits made (at the root among them) and refuted, for tests and profiles (relaxed,
// approximate).
extern std::atomic<uint64> SPLITS_DONE, SPLIT_FAIL_HIGHS, ROOT_SPLITS;

// A thread that splits offers the node (its picker, its move-step facts and the moves it has
// counted); 1 when the split point searched all remaining moves, with its value in *r. *tried
// tells whether this was the node's one attempt: when no thread could help (the idle ones were
// taken meanwhile, or wait for helpers of their own elsewhere) the node may try again before its
// next move.
uint8 ZUND_SPLIT(typePOS *POSITION, typeNEXT *NextMove, int depth, int beta, int alpha, int NODE_TYPE, int *r,
                 const typeMoveLoop *loop, int cnt, bool *tried);
// The wait-for-work loop of thread cpu; returns when PARENT's helpers are all done (never for
// NULL_PARENT, unless the thread must end).
void thread_stall(typePOS *PARENT, int cpu);
void zund_search(typePOS *POSITION);
void zund_fail_high(SPLITPUNKT *sp, typePOS *POSITION, uint32 move);
void COPY_POSITION(typePOS *CHILD, typePOS *PARENT);
void thread_halt(typePOS *POSITION);

// The workers, one per node type and colour.
void WhitePVNodeSMP(typePOS *POSITION);
void BlackPVNodeSMP(typePOS *POSITION);
void WhiteCutSMP(typePOS *POSITION);
void BlackCutSMP(typePOS *POSITION);
void WhiteAllSMP(typePOS *POSITION);
void BlackAllSMP(typePOS *POSITION);
void RootSMP(typePOS *POSITION);
// A helper refuted its split point: every other helper of the node stops, with the split points
// below it.
void HaltOtherHelpers(typePOS *W);

// Another worker has refuted the split point: no move is taken any more.
static inline bool SplitRefuted(SPLITPUNKT *sp) {
  SmpLock(&sp->splock);
  bool refuted = sp->tot;
  pthread_mutex_unlock(&sp->splock);
  return refuted;
}

// Record counters and flags other threads read while their owner writes them.
static inline int ChildCount(const typePOS *P) { return __atomic_load_n(&P->child_count, __ATOMIC_ACQUIRE); }
static inline void SetChildCount(typePOS *P, int n) { __atomic_store_n(&P->child_count, n, __ATOMIC_RELEASE); }

// The split test the PV, cut and all nodes share: the parallel mode is on, a thread waits for
// work, the node has not tried yet (or found nobody able to help), has handled a move, and is
// deep enough; cut and all nodes
// split only while the picker hands out captures, killers or quiet moves.
struct typeSplitRules {
  int pv_depth, cut_depth, all_depth;  // a node splits deeper than these (half plies)
};
extern typeSplitRules SPLIT_RULES;
typeSplitRules SplitRulesFor(int threads);
template <int Type>
inline bool SplitWanted(const typePOS *POSITION, bool tried, bool searched, int depth, int phase) {
  if (!TITANIC_MODE || tried || !searched) return false;
  if (Type == NODE_PV) {
    if (depth <= SPLIT_RULES.pv_depth) return false;
  } else {
    if (depth <= (Type == NODE_CUT ? SPLIT_RULES.cut_depth : SPLIT_RULES.all_depth)) return false;
    if (phase < CAPTURE_GEN || phase > ORDINARY_MOVES) return false;
  }
  return HelpAvailable(POSITION);
}
