// Full-window quiescence search below the PV nodes: captures (losing ones too at its first ply),
// quiet checks and moves with a large recorded positional gain in its first plies, and check
// evasions when the side to move is in check. Evaluations use the widest window (no lazy exit).
#include "quorvel.h"

namespace {

// The table answers the node (no legal move, an exact value, or a bound outside the window) or
// supplies the move of its deepest lower bound for ordering.
template <bool Check> bool ProbePVQuiescence(typePOS *POSITION, int ALPHA, int BETA, uint32 *trans_move, int *value) {
  uint64 key = POSITION->DYN->HASH;
  uint32 tag = (uint32)(key >> 32);
  typeHash *H = HashBucket(key);
  int deepest = 0;
  *trans_move = 0;
  for (int i = 0; i < 4; i++, H++) {
    if (H->hash != tag) continue;
    if (H->flags & HASH_FLAG_NO_MOVE) {
      *value = Check ? POSITION->height - VALUE_MATE : 0;
      return true;
    }
    if (H->flags & HASH_FLAG_EXACT) {
      *value = H->ValueUpper;
      return true;
    }
    if (H->DepthLower && H->ValueLower >= BETA) {
      *value = H->ValueLower;
      return true;
    }
    if (H->DepthUpper && H->ValueUpper <= ALPHA) {
      *value = H->ValueUpper;
      return true;
    }
    if (H->move && H->DepthLower > deepest) {
      deepest = H->DepthLower;
      *trans_move = H->move;
    }
  }
  return false;
}

inline void MarkHashMove(typeMoveList *LIST, uint32 trans_move, uint32 mark) {
  if (!trans_move) return;
  for (typeMoveList *m = LIST; m->move; m++)
    if ((m->move & MOVE_CODE_MASK) == trans_move) m->move |= mark;
}

template <bool White> int Child(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  return White ? PVQsearchBlack(POSITION, ALPHA, BETA, depth) : PVQsearchWhite(POSITION, ALPHA, BETA, depth);
}
template <bool White> int ChildCheck(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  return White ? PVQsearchBlackCheck(POSITION, ALPHA, BETA, depth) : PVQsearchWhiteCheck(POSITION, ALPHA, BETA, depth);
}

// Scores the move just made (legal, evaluated) from the mover's side and takes it back.
template <bool White> int ScoreMade(typePOS *POSITION, uint32 move, int ALPHA, int BETA, int depth) {
  int v;
  if (POSITION->DYN->exact)
    v = -POSITION->DYN->Value;
  else if (GaveCheck<White>(POSITION))
    v = -ChildCheck<White>(POSITION, -BETA, -ALPHA, depth);
  else
    v = -Child<White>(POSITION, -BETA, -ALPHA, depth);
  SearchSide<White>::Undo(POSITION, move);
  return v;
}

// Window state of a node while its moves are searched.
struct typeWindow {
  int ALPHA, BETA, best;
  uint32 best_move;
};

// Takes a move's value into the window; true when it fails high (the lower bound is stored).
inline bool Raise(typeWindow *W, uint64 key, uint32 move, int v) {
  if (v <= W->best) return false;
  W->best = v;
  if (v <= W->ALPHA) return false;
  if (v >= W->BETA) {
    HashLowerNew(key, move, 1, v, 0);
    return true;
  }
  W->best_move = move;
  W->ALPHA = v;
  return false;
}

inline int Finish(typeWindow *W, uint64 key) {
  if (W->best_move)
    HashExactNew(key, W->best_move, 1, W->best, HASH_FLAG_EXACT);
  else
    HashUpperNew(key, 1, W->best, 0);
  return W->best;
}

template <bool White> int PVQsearch(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  using S = SearchSide<White>;
  typeDYNAMIC *D = POSITION->DYN;
  typeMoveList LIST[MAX_MOVES], DEFERRED[MAX_MOVES];
  uint32 trans_move, move;
  int v;
  if (EntryTests(POSITION, &v) || PVWindowOutside(ALPHA, BETA, &v)) return v;
  if (ProbePVQuiescence<false>(POSITION, ALPHA, BETA, &trans_move, &v)) return v;
  // What the loops need of the record, read once (the children reuse the records above it).
  const uint64 key = D->HASH;
  const int value = D->Value;

  typeWindow W = {ALPHA, BETA, value + 5, 0};
  uint64 TARGET = S::EnemyPieces(POSITION);
  if (W.best >= BETA) return W.best;
  if (W.best > ALPHA) {
    W.ALPHA = W.best;
  } else if (W.best < ALPHA - 160) {
    // Captures that cannot reach alpha are not generated; the fail-low value allows for them.
    TARGET &= ~POSITION->bitboard[S::OppPawn];
    if (W.best < ALPHA - 500) {
      TARGET &= ~(POSITION->bitboard[S::OppKnight] | POSITION->bitboard[S::OppLightBishop] |
                  POSITION->bitboard[S::OppDarkBishop]);
      if (W.best < ALPHA - 800) TARGET &= ~POSITION->bitboard[S::OppRook];
    }
    W.best += 160;
  }

  S::Captures(POSITION, LIST, TARGET);
  MarkHashMove(LIST, trans_move, 0xFFFF0000);
  typeMoveList *deferred = DEFERRED;
  for (typeMoveList *m = LIST; (move = TakeGreatest(m)); m++) {
    move &= MOVE_CODE_MASK;
    if (!(m->move & SAFE_CAPTURE) && move != trans_move && !S::SEE(POSITION, move)) {
      (deferred++)->move = move;
      continue;
    }
    if (!MakeLegal<White>(POSITION, move, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX)) continue;
    v = ScoreMade<White>(POSITION, move, W.ALPHA, W.BETA, depth - 1);
    if (POSITION->stop) return 0;
    if (Raise(&W, key, move, v)) return v;
  }
  deferred->move = 0;

  // Losing captures are searched only at the first ply below the PV node.
  if (depth >= 1)
    for (typeMoveList *m = DEFERRED; (move = m->move); m++) {
      if (!MakeLegal<White>(POSITION, move, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX)) continue;
      v = ScoreMade<White>(POSITION, move, W.ALPHA, W.BETA, depth - 1);
      if (POSITION->stop) return 0;
      if (Raise(&W, key, move, v)) return v;
    }

  // Quiet checks in the first four plies, when the static value is near alpha.
  if (depth < -2 || value < W.ALPHA - 100 - (12 << (depth + 5))) return Finish(&W, key);
  S::QuietChecks(POSITION, LIST, TARGET);
  for (typeMoveList *m = LIST; (move = m->move & MOVE_CODE_MASK); m++) {
    if (!MakeLegal<White>(POSITION, move, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX)) continue;
    v = ScoreMade<White>(POSITION, move, W.ALPHA, W.BETA, depth - 1);
    if (POSITION->stop) return 0;
    if (Raise(&W, key, move, v)) return v;
  }

  // Quiet moves whose recorded positional gain can close the gap to alpha.
  if (depth < 0 || W.ALPHA > value + 150) return Finish(&W, key);
  S::Positional(POSITION, LIST, W.ALPHA - value);
  for (typeMoveList *m = LIST; (move = m->move & MOVE_CODE_MASK); m++) {
    if (!MakeLegal<White>(POSITION, move, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX)) continue;
    // Checks were tried above; a move whose own evaluation stays below alpha is not searched.
    if (-POSITION->DYN->Value < W.ALPHA || GaveCheck<White>(POSITION)) {
      S::Undo(POSITION, move);
      continue;
    }
    if (POSITION->DYN->exact) {
      v = -POSITION->DYN->Value;
    } else {
      v = -Child<White>(POSITION, -W.BETA, -W.ALPHA, 0);
    }
    S::Undo(POSITION, move);
    if (POSITION->stop) return 0;
    if (v > W.best) {
      W.best = v;
      if (v > W.ALPHA) {
        HashLowerNew(key, move, 1, v, 0);
        if (v >= W.BETA) return v;
        W.best_move = move;
        W.ALPHA = v;
      }
    }
  }
  return Finish(&W, key);
}

template <bool White> int PVQsearchCheck(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  using S = SearchSide<White>;
  typeDYNAMIC *D = POSITION->DYN;
  typeMoveList LIST[MAX_MOVES];
  uint32 trans_move, move;
  int v;
  if (EntryTests(POSITION, &v) || PVWindowOutside(ALPHA, BETA, &v)) return v;
  if (ProbePVQuiescence<true>(POSITION, ALPHA, BETA, &trans_move, &v)) return v;
  const uint64 key = D->HASH;
  const int value = D->Value;

  // Far below alpha only captures of the more valuable pieces can matter; the fail-low value then
  // allows for the evasions left out.
  typeWindow W = {ALPHA, BETA, POSITION->height - VALUE_MATE, 0};
  uint64 TARGET = ~0ULL;
  if (value + 10 < ALPHA) {
    W.best = value + 10;
    TARGET = S::EnemyPieces(POSITION);
    if (value + 10 < ALPHA - 200) {
      W.best = value + 210;
      TARGET &= ~POSITION->bitboard[S::OppPawn];
      if (value + 210 < ALPHA - 500)
        TARGET &= ~(POSITION->bitboard[S::OppKnight] | POSITION->bitboard[S::OppLightBishop] |
                    POSITION->bitboard[S::OppDarkBishop]);
    }
  }

  typeMoveList *end = S::Evasions(POSITION, LIST, TARGET);
  int child_depth = end - LIST == 1 ? depth : depth - 1;  // a forced reply costs no depth
  MarkHashMove(LIST, trans_move, 0xFFF00000);
  for (typeMoveList *m = LIST; (move = TakeGreatest(m)); m++) {
    move &= MOVE_CODE_MASK;
    if (!MakeLegal<White>(POSITION, move, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX)) continue;
    v = ScoreMade<White>(POSITION, move, W.ALPHA, W.BETA, child_depth);
    if (POSITION->stop) return 0;
    if (v > W.best) {
      W.best = v;
      if (v > W.ALPHA) {
        HashLowerNew(key, move, 1, v, 0);
        W.ALPHA = v;
        W.best_move = move;
        if (v >= W.BETA) return v;
      }
    }
  }
  return Finish(&W, key);
}

}  // namespace

int PVQsearchWhite(typePOS *POSITION, int ALPHA, int BETA, int depth) { return PVQsearch<true>(POSITION, ALPHA, BETA, depth); }
int PVQsearchBlack(typePOS *POSITION, int ALPHA, int BETA, int depth) { return PVQsearch<false>(POSITION, ALPHA, BETA, depth); }
int PVQsearchWhiteCheck(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  return PVQsearchCheck<true>(POSITION, ALPHA, BETA, depth);
}
int PVQsearchBlackCheck(typePOS *POSITION, int ALPHA, int BETA, int depth) {
  return PVQsearchCheck<false>(POSITION, ALPHA, BETA, depth);
}
