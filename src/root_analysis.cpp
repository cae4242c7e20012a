// One iteration of the analysis root. Late moves of deep iterations climb a ladder of zero-window
// PV searches at growing depth before the full window, so that a move that gains slowly is found
// early; a late move that beats alpha in its scout is re-searched one reduction deeper instead
// of being reduced first. No root entry is stored while "searchmoves" restricts the root.
#include "root_search.h"

namespace {

// Zero-window PV searches of the move just made at n - 12, n - 8, n - 4 and n, while each beats
// alpha. Returns how many beat it (4: all of them).
template <bool White> int Ladder(typePOS *POSITION, int alpha, int n, bool check) {
  for (int step = 0; step < 4; step++)
    if (PVChild<White>(POSITION, alpha, alpha + 1, n - 12 + 4 * step, check) <= alpha) return step;
  return 4;
}

template <bool White> int Analysis(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  using S = SearchSide<White>;
  // Several lines are wanted: the multi-line root searches the whole iteration.
  if (MULTI_PV != 1) return (White ? WhiteMultiPV : BlackMultiPV)(POSITION, depth);
  if (BETA > VALUE_MATE) BETA = VALUE_MATE;
  if (ALPHA < -VALUE_MATE) ALPHA = -VALUE_MATE;
  if (DO_OUTPUT) SEND("info depth %d\n", depth / 2);
  const int count = RootCount();
  const uint64 key = POSITION->DYN->HASH;
  const bool restricted = ANALYSING && DO_SEARCH_MOVES;
  uint64 nodes = RootNodes(POSITION);
  int best = VALUE_NONE, alpha = ALPHA;

  for (int cnt = 0; cnt < count; cnt++) {
    typeRootMoveList *R = ROOT_MOVE_LIST + cnt;
    const uint32 move = R->move;
    S::Make(POSITION, move);
    Eval(POSITION, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, move);
    const bool check = GaveCheck<White>(POSITION);
    const int r = depth <= 9 || cnt <= 2 ? 0 : cnt <= 5 ? 1 : 2;
    const int e = check || POSITION->DYN->cp || PassedPawnArrival<White>(POSITION, MOVE_TO(move), 23);
    const int n = depth - 2 + e;
    if (DO_OUTPUT && depth > 23 && ANALYSING) {
      char text[MOVE_TEXT_SIZE];
      SEND("info currmove %s currmovenumber %d\n", Notate(move, text), cnt + 1);
    }

    int v;
    if (best == VALUE_NONE || depth <= 2)
      v = PVChild<White>(POSITION, alpha, BETA, n, check);
    else {
      int climbed = n > 15 && ANALYSING ? Ladder<White>(POSITION, alpha, n, check) : 0;
      if (climbed == 4)
        v = PVChild<White>(POSITION, alpha, BETA, n, check);
      else if (climbed == 3)
        v = alpha;
      else {
        v = ScoutChild<White>(POSITION, alpha, n, check);
        if (v > alpha) {
          v = PVChild<White>(POSITION, alpha, alpha + 1, n + r, check);
          if (v > alpha) v = PVChild<White>(POSITION, alpha, BETA, n + r, check);
        }
      }
      if (v <= alpha) v = alpha;
    }
    S::Undo(POSITION, move);
    if (POSITION->stop) return 0;

    uint64 now = RootNodes(POSITION);
    R->value = v > alpha ? v : ALPHA;
    R->nodes = now - nodes;
    nodes = now;
    if (v > best && v > alpha) {
      HashLowerNew(key, move, depth, v, HASH_FLAG_PV_LOWER);
      ROOT_BEST_MOVE = move;
      ROOT_SCORE = v;
      ROOT_DEPTH = depth;
      if (v < BETA) Information(POSITION, RootElapsed(), ALPHA, v, BETA);
    }
    if (v > best) best = v;
    if (v >= BETA) break;
    if (v > alpha) alpha = v;
  }

  RootReorder(count);
  ROOT_DEPTH = depth;
  if (!restricted) {
    if (best <= ALPHA)
      HashUpperNew(key, depth, ALPHA, HASH_FLAG_PV_UPPER);
    else if (best < BETA)
      HashExactNew(key, ROOT_BEST_MOVE, depth, best, HASH_FLAG_EXACT);
  }
  Information(POSITION, RootElapsed(), ALPHA, best, BETA);
  return best;
}

}  // namespace

int WhiteAnalysis(typePOS *POSITION, int ALPHA, int BETA, int depth) { return Analysis<true>(POSITION, ALPHA, BETA, depth); }
int BlackAnalysis(typePOS *POSITION, int ALPHA, int BETA, int depth) { return Analysis<false>(POSITION, ALPHA, BETA, depth); }
