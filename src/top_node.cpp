// The game root: prepares and orders the root moves, may answer at once with a move the table
// knows to be singular, and runs iterative deepening with aspiration windows. A search without
// a clock (or with AlwaysAnalyze) goes to the analysis root instead.
#include "root_search.h"

bool RootHalted(typePOS *POSITION) { return STOP || Stopped(POSITION); }

void RootDeepen(typePOS *POSITION, int (*Iteration)(typePOS *, int, int, int), bool game) {
  for (int depth = 2; depth <= ROOT_MAX_DEPTH; depth += 2) {
    if (game) BAD_MOVE = BATTLE_MOVE = 0;
    if (depth <= 13 || ROOT_SCORE > ROOT_DECISIVE || ROOT_SCORE < -ROOT_DECISIVE || (!game && MULTI_PV != 1)) {
      Iteration(POSITION, -VALUE_MATE, VALUE_MATE, depth);
      if (game && depth == 2) EASY_MOVE = 1;
    } else {
      // Aspiration: a narrow window around the last score, widened by half again on each failure.
      int L = ROOT_SCORE - 8, U = ROOT_SCORE + 8, step = 8;
      if (L <= -ROOT_DECISIVE - 1) L = -VALUE_MATE;
      if (U >= ROOT_DECISIVE + 1) U = VALUE_MATE;
      for (;;) {
        int v = Iteration(POSITION, L, U, depth);
        if (RootHalted(POSITION) || (L < v && v < U)) break;
        if (v <= L) {
          ROOT_SCORE = L;
          L -= step;
        } else {
          ROOT_SCORE = U;
          U += step;
        }
        step += step / 2;
      }
    }
    ROOT_PREVIOUS = ROOT_SCORE;
    if (RootHalted(POSITION)) return;
    CheckDone(POSITION, depth / 2);
    if (RootHalted(POSITION)) return;
  }
}

namespace {

// The table's exact move is played without a search when the previous search was deep, not
// itself instant, and every other move stays clearly below the stored value. True when it is.
template <bool White> bool InstantMove(typePOS *POSITION, const typeRootProbe *T) {
  using S = SearchSide<White>;
  if (!T->exact_move || T->hash_move != T->exact_move) return false;
  if (T->exact_depth < PREVIOUS_DEPTH - 6 || UCI_PONDER || !PREVIOUS_FAST || PREVIOUS_DEPTH <= 17) return false;
  if (!ALLOW_INSTANT_MOVE || T->exact_value <= -ROOT_DECISIVE || T->exact_value >= ROOT_DECISIVE) return false;
  // Another position may share the table tag: the move must be playable here.
  if (!S::OK(POSITION, T->exact_move) || !RootLegal<White>(POSITION, T->exact_move)) return false;
  ROOT_SCORE = T->exact_value;
  ROOT_BEST_MOVE = T->exact_move;
  ROOT_DEPTH = T->exact_depth;
  PREVIOUS_FAST = 0;
  int bound = T->exact_value - 50, depth = PREVIOUS_DEPTH - 6;
  int v = S::OwnKingCheckers(POSITION->DYN) ? (White ? ExcludeWhiteCheck : ExcludeBlackCheck)(POSITION, bound, depth, T->exact_move)
                                            : (White ? ExcludeWhite : ExcludeBlack)(POSITION, bound, depth, T->exact_move);
  return v < bound;
}

template <bool White> void Top(typePOS *POSITION) {
  if (ANALYSING || ALWAYS_ANALYZE) {
    (White ? WhiteTopAnalysis : BlackTopAnalysis)(POSITION);
    return;
  }
  Eval(POSITION, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);
  typeRootProbe T;
  RootProbe(POSITION, &T);
  // "searchmoves" holds under a clock too: no instant move then, and only the listed moves.
  if (!DO_SEARCH_MOVES && InstantMove<White>(POSITION, &T)) return;
  PREVIOUS_FAST = 1;
  RootListAndDeepen<White>(POSITION, T.hash_move, DO_SEARCH_MOVES, White ? RootWhite : RootBlack, true);
}

}  // namespace

void TopWhite(typePOS *POSITION) { Top<true>(POSITION); }
void TopBlack(typePOS *POSITION) { Top<false>(POSITION); }
