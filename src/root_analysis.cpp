// One iteration of the analysis root. Late moves of deep iterations climb a ladder of zero-window
// PV searches at growing depth before the full window, so that a move that gains slowly is found
// early; a late move that beats alpha in its scout is re-searched one reduction deeper instead
// of being reduced first. No root entry is stored while "searchmoves" restricts the root.
#include "root_search.h"

namespace {

template <bool White> int Analysis(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  using S = SearchSide<White>;
  // Several lines are wanted: the multi-line root searches the whole iteration.
  if (MULTI_PV != 1) return (White ? WhiteMultiPV : BlackMultiPV)(POSITION, depth);
  if (BETA > VALUE_MATE) BETA = VALUE_MATE;
  if (ALPHA < -VALUE_MATE) ALPHA = -VALUE_MATE;
  const int count = RootStart(depth);
  const uint64 key = POSITION->DYN->HASH;
  const bool restricted = DO_SEARCH_MOVES;
  uint64 nodes = RootNodes(POSITION);
  int best = VALUE_NONE, alpha = ALPHA;

  for (int cnt = 0; cnt < count; cnt++) {
    typeRootMoveList *R = ROOT_MOVE_LIST + cnt;
    const uint32 move = R->move;
    RootMake<White>(POSITION, move);
    const bool check = GaveCheck<White>(POSITION);
    const int r = depth <= 9 || cnt <= 2 ? 0 : cnt <= 5 ? 1 : 2;
    const int n = depth - 2 + RootExtension<White>(POSITION, move, check);
    if (DO_OUTPUT && depth > 23 && ANALYSING) ReportCurrentMove(move, cnt);

    int v;
    if (best == VALUE_NONE || depth <= 2)
      v = PVChild<White>(POSITION, alpha, BETA, n, check);
    else {
      int climbed = RootLadder<White>(POSITION, alpha, n, check);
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
    if (Stopped(POSITION)) return 0;

    R->value = v > alpha ? v : ALPHA;
    RootRecordNodes(POSITION, R, &nodes);
    if (v > best && v > alpha) RootNewBest(POSITION, key, move, depth, ALPHA, v, BETA);
    if (v > best) best = v;
    if (v >= BETA) break;
    if (v > alpha) alpha = v;
  }

  return RootFinish(POSITION, key, count, depth, ALPHA, best, BETA, !restricted);
}

}  // namespace

int WhiteAnalysis(typePOS *POSITION, int ALPHA, int BETA, int depth) { return Analysis<true>(POSITION, ALPHA, BETA, depth); }
int BlackAnalysis(typePOS *POSITION, int ALPHA, int BETA, int depth) { return Analysis<false>(POSITION, ALPHA, BETA, depth); }
