// The analysis root: like the game root (both honour "searchmoves"), but it never answers from the
// table at once and leaves the move-stability signals of the time control alone.
#include "root_search.h"

namespace {

template <bool White> void TopAnalysis(typePOS *POSITION) {
  Eval(POSITION, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);
  typeRootProbe T;
  RootProbe(POSITION, &T);
  RootListAndDeepen<White>(POSITION, T.hash_move, DO_SEARCH_MOVES, White ? WhiteAnalysis : BlackAnalysis,
                           false);
}

}  // namespace

void WhiteTopAnalysis(typePOS *POSITION) { TopAnalysis<true>(POSITION); }
void BlackTopAnalysis(typePOS *POSITION) { TopAnalysis<false>(POSITION); }
