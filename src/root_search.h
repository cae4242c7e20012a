// Shared steps of the full-window search: the children of PV nodes and roots by remaining depth,
// and the root move list that the game root and the analysis root prepare, search and reorder
// in the same way. Included by the PV node and the four root files only.
#pragma once
#include "arrays.h"
#include "control.h"
#include "quorvel.h"
#include "SMP.h"

// ---------------------------------------------------------------- children of full-window nodes
// Full-window search of the position the side to move has just reached by a move, in the mover's
// window and from the mover's view.
template <bool White> inline int PVChild(typePOS *POSITION, int ALPHA, int BETA, int depth, bool check) {
  return -(White ? PVNodeBlack : PVNodeWhite)(POSITION, -BETA, -ALPHA, depth, check);
}
// Zero-window test of the move just made, from the mover's view: the result exceeds alpha exactly
// when the move beats alpha. Low-depth nodes up to depth 9, cut nodes beyond.
template <bool White> inline int ScoutChild(typePOS *POSITION, int alpha, int depth, bool check) {
  if (check)
    return -(depth <= 9 ? (White ? LowDepthBlackCheck : LowDepthWhiteCheck)
                        : (White ? CutNodeBlackCheck : CutNodeWhiteCheck))(POSITION, -alpha, depth);
  return -(depth <= 9 ? (White ? LowDepthBlack : LowDepthWhite) : (White ? CutNodeBlack : CutNodeWhite))(
      POSITION, -alpha, depth);
}

// The side's pawn has just arrived beyond the square boundary (a White square above it, a Black
// square below its mirror) and no enemy pawn stands ahead of it on its own or a neighbouring file.
template <bool White> inline bool PassedPawnArrival(typePOS *POSITION, int to, int white_above) {
  using S = Side<White>;
  if (POSITION->sq[to] != S::Pawn) return false;
  if (White ? to <= white_above : to >= 63 - white_above) return false;
  return !((White ? PassedPawnW[to] : PassedPawnB[to]) & POSITION->bitboard[S::OppPawn]);
}

// History updates weigh by depth in 256ths; deeper nodes would push the entry out of its range.
static inline int HistoryWeight(int depth) { return depth > 255 ? 255 : depth; }

// ---------------------------------------------------------------- root move list
// What the table knows about the root: the move of the deepest lower bound (the hash move) and
// the latest exact entry.
struct typeRootProbe {
  uint32 hash_move, exact_move;
  int exact_depth, exact_value;
};
static inline void RootProbe(typePOS *POSITION, typeRootProbe *R) {
  uint64 key = POSITION->DYN->HASH;
  uint32 tag = (uint32)(key >> 32);
  const typeHash *H = HashBucket(key);
  int deepest = 0;
  R->hash_move = R->exact_move = 0;
  R->exact_depth = R->exact_value = 0;
  for (int i = 0; i < 4; i++, H++) {
    typeHash e;
    if (!LoadHashIfTag(H, tag, &e, POSITION->height)) continue;
    if (e.flags & HASH_FLAG_EXACT) {
      R->exact_move = e.move;
      R->exact_depth = e.DepthLower;
      R->exact_value = e.ValueUpper;
    }
    if (e.move && e.DepthLower > deepest) {
      deepest = e.DepthLower;
      R->hash_move = e.move;
    }
  }
}

// Capture keys of the first ordering: the victim counts sixteen times the attacker.
static const int ROOT_PIECE_VALUE[16] = {0, 1, 3, 0, 3, 3, 5, 9, 0, 1, 3, 0, 3, 3, 5, 9};

// The move is listed in "searchmoves".
static inline bool InSearchMoves(uint32 move) {
  for (int i = 0; i < SEARCH_MOVES_SIZE && SEARCH_MOVES[i]; i++)
    if ((SEARCH_MOVES[i] & MOVE_CODE_MASK) == move) return true;
  return false;
}

// Makes the root move and evaluates the position it reaches.
template <bool White> inline void RootMake(typePOS *POSITION, uint32 move) {
  SearchSide<White>::Make(POSITION, move);
  Eval(POSITION, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, move);
}
// The move leaves the mover's own king safe.
template <bool White> inline bool RootLegal(typePOS *POSITION, uint32 move) {
  RootMake<White>(POSITION, move);
  bool legal = !SearchSide<White>::OwnKingCheckers(POSITION->DYN);
  SearchSide<White>::Undo(POSITION, move);
  return legal;
}

// Room for every generated move of a root: the pseudo-legal lists of a legal position stay well
// below this, and legal moves are copied into ROOT_MOVE_LIST only as long as it has room.
#define ROOT_GEN_SIZE 512

// Generates the legal root moves into ROOT_MOVE_LIST in their first order (hash move unless it
// captures, captures by victim and attacker, the rest by move code) and returns their number.
// The root's attack maps must be filled. With only_listed, moves not in "searchmoves" are dropped.
template <bool White> int RootMoveList(typePOS *POSITION, uint32 hash_move, bool only_listed) {
  using S = SearchSide<White>;
  typeMoveList LIST[ROOT_GEN_SIZE];
  typeMoveList *end;
  if (S::OwnKingCheckers(POSITION->DYN))
    end = S::Evasions(POSITION, LIST, ~0ULL);
  else {
    typeMoveList *quiet = S::Captures(POSITION, LIST, S::EnemyPieces(POSITION));
    end = S::Ordinary(POSITION, quiet);
    SortOrdinary(quiet, end, 0, 0, 0);
  }
  int count = 0;
  for (typeMoveList *m = LIST; m < end && count < ROOT_MOVE_LIST_SIZE - 1; m++) {
    uint32 move = m->move & MOVE_CODE_MASK;
    if (!RootLegal<White>(POSITION, move) || (only_listed && !InSearchMoves(move))) continue;
    uint32 word = move;
    // A Chess960 king may castle onto its own rook: no capture.
    int victim = MOVE_FLAG(move) == FLAG_CASTLE ? 0 : POSITION->sq[MOVE_TO(move)];
    if (victim) word |= (uint32)(0xFF00 + 16 * ROOT_PIECE_VALUE[victim] - ROOT_PIECE_VALUE[POSITION->sq[MOVE_FROM(move)]]) << 16;
    if (word == hash_move) word |= 0xFFFF0000;
    ROOT_MOVE_LIST[count].move = word;
    ROOT_MOVE_LIST[count].value = 0;
    ROOT_MOVE_LIST[count].nodes = 0;
    count++;
  }
  ROOT_MOVE_LIST[count].move = 0;
  // Descending by the whole word; the words are distinct, so stability does not matter.
  for (int i = 1; i < count; i++) {
    typeRootMoveList e = ROOT_MOVE_LIST[i];
    int j = i;
    for (; j > 0 && ROOT_MOVE_LIST[j - 1].move < e.move; j--) ROOT_MOVE_LIST[j] = ROOT_MOVE_LIST[j - 1];
    ROOT_MOVE_LIST[j] = e;
  }
  for (int i = 0; i < count; i++) ROOT_MOVE_LIST[i].move &= MOVE_CODE_MASK;
  return count;
}

// The root has no legal move: mated (in check) or stalemated.
template <bool White> inline void RootWithoutMoves(typePOS *POSITION) {
  ROOT_BEST_MOVE = 0;
  ROOT_DEPTH = 0;
  ROOT_SCORE = SearchSide<White>::OwnKingCheckers(POSITION->DYN) ? -VALUE_MATE : 0;
}

// ---------------------------------------------------------------- one root iteration
// Strips the list to move codes and counts it.
static inline int RootCount() {
  int count = 0;
  for (; count < ROOT_MOVE_LIST_SIZE - 1 && ROOT_MOVE_LIST[count].move; count++)
    ROOT_MOVE_LIST[count].move &= MOVE_CODE_MASK;
  return count;
}
// Nodes searched so far (in the parallel search this becomes the sum over all thread slots).
static inline uint64 RootNodes(typePOS *POSITION) { return NodeTotal(POSITION); }
static inline sint64 RootElapsed() { return (sint64)(GetClock() - START_CLOCK); }

// Opens an iteration: reports its depth and returns the number of root moves.
static inline int RootStart(int depth) {
  if (DO_OUTPUT) SEND("info depth %d\n", depth / 2);
  return RootCount();
}
// The root move just made earns a ply: it checks, captures, or brings a pawn passed into the
// enemy half.
template <bool White> inline int RootExtension(typePOS *POSITION, uint32 move, bool check) {
  return check || POSITION->DYN->cp || PassedPawnArrival<White>(POSITION, MOVE_TO(move), 23);
}
static inline void ReportCurrentMove(uint32 move, int cnt) {
  char text[MOVE_TEXT_SIZE];
  SEND("info currmove %s currmovenumber %d\n", Notate(move, text), cnt + 1);
}
// The move's subtree size; *nodes is the count before it and becomes the count after it.
static inline void RootRecordNodes(typePOS *POSITION, typeRootMoveList *R, uint64 *nodes) {
  uint64 now = RootNodes(POSITION);
  R->nodes = now - *nodes;
  *nodes = now;
}
// A move beat alpha and all moves before it: it is stored as a lower bound, becomes the root's
// answer, and is reported unless it failed high (the next search of the iteration follows then).
static inline void RootNewBest(typePOS *POSITION, uint64 key, uint32 move, int depth, int ALPHA, int v, int BETA) {
  HashLowerNew(key, move, depth, v, HASH_FLAG_PV_LOWER, POSITION->height);
  ROOT_DEPTH = depth;
  ROOT_BEST_MOVE = move;
  ROOT_SCORE = v;
  if (v < BETA) Information(POSITION, RootElapsed(), ALPHA, v, BETA);
}
// Zero-window PV searches of the move just made at n - 12, n - 8, n - 4 and n while each beats
// alpha, for deep analysis iterations only; returns how many beat it (4: all, 0 also when none
// was tried).
template <bool White> inline int RootLadder(typePOS *POSITION, int alpha, int n, bool check) {
  if (n <= 15 || !ANALYSING) return 0;
  for (int step = 0; step < 4; step++)
    if (PVChild<White>(POSITION, alpha, alpha + 1, n - 12 + 4 * step, check) <= alpha) return step;
  return 4;
}

// After an iteration: the best move first, the others by the size of their subtrees.
void RootReorder(int count);
// Closes a single-line iteration: reorders the list, stores the root's bound or exact value when
// store is set, and reports the result.
static inline int RootFinish(typePOS *POSITION, uint64 key, int count, int depth, int ALPHA, int best, int BETA,
                             bool store) {
  RootReorder(count);
  ROOT_DEPTH = depth;
  if (store) {
    if (best <= ALPHA)
      HashUpperNew(key, depth, ALPHA, HASH_FLAG_PV_UPPER, POSITION->height);
    else if (best < BETA)
      HashExactNew(key, ROOT_BEST_MOVE, depth, best, HASH_FLAG_EXACT, POSITION->height);
  }
  Information(POSITION, RootElapsed(), ALPHA, best, BETA);
  return best;
}
// Iterative deepening over the given iteration routine, with aspiration windows from depth 14.
// game: the game root, which keeps the move-stability signals; the analysis root instead keeps
// full windows while several lines are searched.
void RootDeepen(typePOS *POSITION, int (*Iteration)(typePOS *, int, int, int), bool game);
// The search must end: a halt, or the position's stop flag.
bool RootHalted(typePOS *POSITION);
// The move-step facts of a single-line root iteration.
static inline typeMoveLoop RootMoveLoop(int ALPHA, int depth, int count, typeRootStep step, typeRootBest best) {
  typeMoveLoop L{};
  L.VALUE = ALPHA;
  L.depth = depth;
  L.count = count;
  L.root_step = step;
  L.root_best = best;
  return L;
}
// The move loop of a single-line root iteration in the window (L->VALUE, BETA): the first move in
// the full window, the others against the best so far; once the first is done, idle threads may
// share the remaining moves at a split point. Returns the best value (0 when stopped).
static inline int RootMoves(typePOS *POSITION, const typeMoveLoop *L, int BETA) {
  const int ALPHA = L->VALUE, depth = L->depth, count = L->count;
  uint64 nodes = RootNodes(POSITION);
  int best = VALUE_NONE, alpha = ALPHA;
  bool split_tried = false;
  for (int cnt = 0; cnt < count; cnt++) {
    if (depth > 2 && cnt + 1 < count && SplitWanted<NODE_PV>(POSITION, split_tried, best != VALUE_NONE, depth, 0)) {
      int r;
      const bool split = ZUND_SPLIT(POSITION, nullptr, depth, BETA, alpha, NODE_ROOT, &r, L, cnt, &split_tried);
      if (Stopped(POSITION)) return 0;
      if (split) {
        if (r > best) best = r;  // the split point's value is alpha or the better move it found
        break;
      }
    }
    typeRootMoveList *R = ROOT_MOVE_LIST + cnt;
    const int v = L->root_step(POSITION, cnt, alpha, BETA, depth, best == VALUE_NONE || depth <= 2);
    if (Stopped(POSITION)) return 0;
    R->value = v > alpha ? v : ALPHA;
    RootRecordNodes(POSITION, R, &nodes);
    if (v > best && v > alpha) L->root_best(POSITION, R->move, depth, ALPHA, v, BETA);
    if (v > best) best = v;
    if (v >= BETA) break;
    if (v > alpha) alpha = v;
  }
  return best;
}

// Lists the root moves and deepens over them; a root without moves is scored as mate or stalemate.
// With triple bases loaded and few men on the board, a root the tables hold keeps only the moves
// they do not condemn: a won root its winning moves, a drawn one the moves that keep the draw (a
// move the tables do not know is kept). The count of moves kept; never none.
template <bool White> inline int TripleRootFilter(typePOS *POSITION, int count) {
  int root;
  if (TableMen(POSITION) > 5 || !TRIPLE_VALUE(POSITION, &root)) return count;
  sint8 child[ROOT_MOVE_LIST_SIZE];  // the move's result for the root side; 2: unknown
  bool keep[ROOT_MOVE_LIST_SIZE];
  for (int i = 0; i < count; i++) {
    const uint32 move = ROOT_MOVE_LIST[i].move;
    RootMake<White>(POSITION, move);
    int c;
    const bool found = TRIPLE_VALUE(POSITION, &c) != 0;
    SearchSide<White>::Undo(POSITION, move);
    child[i] = found ? (sint8)-c : 2;
    keep[i] = true;
    if (!found) continue;
    const int v = child[i];
    if (root > 0)
      keep[i] = v > 0;
    else if (root == 0) {
      keep[i] = v >= 0;
      if (v > 0) root = 1;
    } else if (v >= 0)
      root = v;
  }
  int kept = 0;
  for (int i = 0; i < count; i++) {
    const int v = child[i];
    if (keep[i] && (v == 2 || root < 0 || (root == 0 && v >= 0) || (root > 0 && v > 0))) kept++;
    else keep[i] = false;
  }
  if (!kept) return count;  // tables that contradict themselves: the search decides
  int n = 0;
  for (int i = 0; i < count; i++)
    if (keep[i]) ROOT_MOVE_LIST[n++] = ROOT_MOVE_LIST[i];
  ROOT_MOVE_LIST[n].move = 0;
  return n;
}

template <bool White> inline void RootListAndDeepen(typePOS *POSITION, uint32 hash_move, bool only_listed,
                                                    int (*Iteration)(typePOS *, int, int, int), bool game) {
  const int count = RootMoveList<White>(POSITION, hash_move, only_listed);
  if (!count) {
    RootWithoutMoves<White>(POSITION);
    return;
  }
  if (game && NUM_TRIPLE_BASES) TripleRootFilter<White>(POSITION, count);
  // A halt before the first root move is searched still answers with a legal move.
  ROOT_BEST_MOVE = ROOT_MOVE_LIST[0].move;
  RootDeepen(POSITION, Iteration, game);
}
