// One iteration of the analysis root. Late moves of deep iterations climb a ladder of zero-window
// PV searches at growing depth before the full window, so that a move that gains slowly is found
// early; a late move that beats alpha in its scout is re-searched one reduction deeper instead
// of being reduced first. No root entry is stored while "searchmoves" restricts the root.
#include "root_search.h"

namespace {

// One root move of the analysis root: a late move climbs the ladder of deeper zero-window
// searches, or gets a scout and, when it beats alpha, a re-search one reduction deeper.
template <bool White> int AnalysisRootMove(typePOS *POSITION, int cnt, int alpha, int BETA, int depth, bool first) {
  const uint32 move = ROOT_MOVE_LIST[cnt].move;
  RootMake<White>(POSITION, move);
  const bool check = GaveCheck<White>(POSITION);
  const int r = depth <= 9 || cnt <= 2 ? 0 : cnt <= 5 ? 1 : 2;
  const int n = depth - 2 + RootExtension<White>(POSITION, move, check);
  if (DO_OUTPUT && depth > 23 && ANALYSING) ReportCurrentMove(move, cnt);

  int v;
  if (first)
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
  SearchSide<White>::Undo(POSITION, move);
  return v;
}

void AnalysisRootBest(typePOS *POSITION, uint32 move, int depth, int ALPHA, int v, int BETA) {
  RootNewBest(POSITION, POSITION->DYN->HASH, move, depth, ALPHA, v, BETA);
}

template <bool White> int Analysis(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  // Several lines are wanted: the multi-line root searches the whole iteration.
  if (MULTI_PV != 1) return (White ? WhiteMultiPV : BlackMultiPV)(POSITION, depth);
  if (BETA > VALUE_MATE) BETA = VALUE_MATE;
  if (ALPHA < -VALUE_MATE) ALPHA = -VALUE_MATE;
  const int count = RootStart(depth);
  const uint64 key = POSITION->DYN->HASH;
  const typeMoveLoop L = RootMoveLoop(ALPHA, depth, count, AnalysisRootMove<White>, AnalysisRootBest);
  const int best = RootMoves(POSITION, &L, BETA);
  if (Stopped(POSITION)) return 0;
  return RootFinish(POSITION, key, count, depth, ALPHA, best, BETA, !DO_SEARCH_MOVES);
}

}  // namespace

int WhiteAnalysis(typePOS *POSITION, int ALPHA, int BETA, int depth) { return Analysis<true>(POSITION, ALPHA, BETA, depth); }
int BlackAnalysis(typePOS *POSITION, int ALPHA, int BETA, int depth) { return Analysis<false>(POSITION, ALPHA, BETA, depth); }
