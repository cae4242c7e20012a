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

// One root move of the game root: late quiet moves of deep iterations scouted shallower, a late
// move that beats alpha re-searched at full depth, first with a zero window.
template <bool White> int GameRootMove(typePOS *POSITION, int cnt, int alpha, int BETA, int depth, bool first) {
  const uint32 move = ROOT_MOVE_LIST[cnt].move;
  RootMake<White>(POSITION, move);
  const bool check = GaveCheck<White>(POSITION);
  const int ext = RootExtension<White>(POSITION, move, check);
  const int red = ext || depth <= 9 || cnt <= 2 ? 0 : cnt <= 5 ? 1 : 2;
  const int nd = depth - 2 + ext - red;
  if (DO_OUTPUT && depth > 21 && SEND_CURR_MOVE) ReportCurrentMove(move, cnt);

  int v;
  if (first)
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
  SearchSide<White>::Undo(POSITION, move);
  return v;
}

// A new best move; one that scores well below the previous iteration raises the alarm.
void GameRootBest(typePOS *POSITION, uint32 move, int depth, int ALPHA, int v, int BETA) {
  RootNewBest(POSITION, POSITION->DYN->HASH, move, depth, ALPHA, v, BETA);
  if (v < ROOT_PREVIOUS - 25) {
    BAD_MOVE = 1;
    EASY_MOVE = 0;
  } else
    BAD_MOVE = 0;
}

template <bool White> int Root(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  if (BETA > VALUE_MATE) BETA = VALUE_MATE;
  if (ALPHA < -VALUE_MATE) ALPHA = -VALUE_MATE;
  const int count = RootStart(depth);
  const uint64 key = POSITION->DYN->HASH;
  const typeMoveLoop L = RootMoveLoop(ALPHA, depth, count, GameRootMove<White>, GameRootBest);
  const int best = RootMoves(POSITION, &L, BETA);
  if (Stopped(POSITION)) return 0;
  // A result over the listed moves only is no bound of the position itself.
  return RootFinish(POSITION, key, count, depth, ALPHA, best, BETA, !DO_SEARCH_MOVES);
}

}  // namespace

int RootWhite(typePOS *POSITION, int ALPHA, int BETA, int depth) { return Root<true>(POSITION, ALPHA, BETA, depth); }
int RootBlack(typePOS *POSITION, int ALPHA, int BETA, int depth) { return Root<false>(POSITION, ALPHA, BETA, depth); }
