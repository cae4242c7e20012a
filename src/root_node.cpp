// One iteration of the game root: every root move is searched in a principal-variation scheme,
// late quiet moves of deep iterations with a reduced scout; each move's score and subtree size
// are recorded for the next iteration's order, the best move is reported as soon as it is found,
// and the moves that had to be re-searched raise the stability signals of the time control.
#include "root_search.h"

typeRootMoveList ROOT_MOVE_LIST[ROOT_MOVE_LIST_SIZE];
uint32 ROOT_BEST_MOVE;
int ROOT_SCORE, ROOT_DEPTH, ROOT_PREVIOUS;
std::atomic<uint8> EASY_MOVE, BATTLE_MOVE, BAD_MOVE;

// Stable insertion sorts: by value (best first), then everything after the best move by nodes.
void RootReorder(int count) {
  for (int i = 1; i < count; i++) {
    typeRootMoveList e = ROOT_MOVE_LIST[i];
    int j = i;
    for (; j > 0 && ROOT_MOVE_LIST[j - 1].value < e.value; j--) ROOT_MOVE_LIST[j] = ROOT_MOVE_LIST[j - 1];
    ROOT_MOVE_LIST[j] = e;
  }
  for (int i = 2; i < count; i++) {
    typeRootMoveList e = ROOT_MOVE_LIST[i];
    int j = i;
    for (; j > 1 && ROOT_MOVE_LIST[j - 1].nodes < e.nodes; j--) ROOT_MOVE_LIST[j] = ROOT_MOVE_LIST[j - 1];
    ROOT_MOVE_LIST[j] = e;
  }
}

namespace {

template <bool White> int Root(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  using S = SearchSide<White>;
  if (BETA > VALUE_MATE) BETA = VALUE_MATE;
  if (ALPHA < -VALUE_MATE) ALPHA = -VALUE_MATE;
  const int count = RootStart(depth);
  const uint64 key = POSITION->DYN->HASH;
  uint64 nodes = RootNodes(POSITION);
  int best = VALUE_NONE, alpha = ALPHA;

  for (int cnt = 0; cnt < count; cnt++) {
    typeRootMoveList *R = ROOT_MOVE_LIST + cnt;
    const uint32 move = R->move;
    RootMake<White>(POSITION, move);
    const bool check = GaveCheck<White>(POSITION);
    const int ext = RootExtension<White>(POSITION, move, check);
    const int red = ext || depth <= 9 || cnt <= 2 ? 0 : cnt <= 5 ? 1 : 2;
    const int nd = depth - 2 + ext - red;
    if (DO_OUTPUT && depth > 21 && SEND_CURR_MOVE) ReportCurrentMove(move, cnt);

    int v;
    if (best == VALUE_NONE || depth <= 2)
      v = PVChild<White>(POSITION, alpha, BETA, nd, check);
    else {
      v = ScoutChild<White>(POSITION, alpha, nd, check);
      if (v > alpha) {
        // A late move beats the best one so far: the decision is contested.
        BATTLE_MOVE = 1;
        EASY_MOVE = 0;
        v = PVChild<White>(POSITION, alpha, alpha + 1, nd + red, check);
        if (v > alpha) v = PVChild<White>(POSITION, alpha, BETA, nd + red, check);
      }
      if (v <= alpha) v = alpha;
    }
    S::Undo(POSITION, move);
    if (Stopped(POSITION)) return 0;

    R->value = v > alpha ? v : ALPHA;
    RootRecordNodes(POSITION, R, &nodes);
    if (v > best && v > alpha) {
      RootNewBest(POSITION, key, move, depth, ALPHA, v, BETA);
      if (v < ROOT_PREVIOUS - 25) {
        BAD_MOVE = 1;
        EASY_MOVE = 0;
      } else
        BAD_MOVE = 0;
    }
    if (v > best) best = v;
    if (v >= BETA) break;
    if (v > alpha) alpha = v;
  }

  // A result over the listed moves only is no bound of the position itself.
  return RootFinish(POSITION, key, count, depth, ALPHA, best, BETA, !DO_SEARCH_MOVES);
}

}  // namespace

int RootWhite(typePOS *POSITION, int ALPHA, int BETA, int depth) { return Root<true>(POSITION, ALPHA, BETA, depth); }
int RootBlack(typePOS *POSITION, int ALPHA, int BETA, int depth) { return Root<false>(POSITION, ALPHA, BETA, depth); }
