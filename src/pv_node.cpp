// PV nodes: the full-window search of the principal variation. The table is trusted only for
// exact results and for bounds that other PV nodes wrote; a node without a good hash move first
// deepens itself, a deep hash move is tested for singularity, and every move after the first is
// tried with a zero window before it gets the full window. One routine serves positions in and
// out of check.
#include "qsearch_common.h"
#include "root_search.h"
#include "SMP.h"

namespace {

template <bool White> int PVQsearchSelf(typePOS *POSITION, int ALPHA, int BETA, bool check) {
  if (White) return check ? PVQsearchWhiteCheck(POSITION, ALPHA, BETA, 1) : PVQsearchWhite(POSITION, ALPHA, BETA, 1);
  return check ? PVQsearchBlackCheck(POSITION, ALPHA, BETA, 1) : PVQsearchBlack(POSITION, ALPHA, BETA, 1);
}

template <bool White> int ExcludeSelf(typePOS *POSITION, int VALUE, int depth, uint32 MOVE, bool check) {
  if (check) return (White ? ExcludeWhiteCheck : ExcludeBlackCheck)(POSITION, VALUE, depth, MOVE);
  return (White ? ExcludeWhite : ExcludeBlack)(POSITION, VALUE, depth, MOVE);
}

// Evasion order of a PV node: the hash move first, captures by their key, the killers, then the
// other evasions by history. Walks from the end and inserts each re-keyed word into the ordered
// tail; equal words keep their generation order.
template <bool White> void OrderEvasionsPV(typePOS *POSITION, typeMoveList *LIST, typeMoveList *end, uint32 trans_move) {
  typeDYNAMIC *D = POSITION->DYN;
  for (typeMoveList *p = end - 1; p >= LIST; p--) {
    uint32 w = p->move, move = w & MOVE_CODE_MASK;
    if (move == trans_move)
      w |= 0xFFFF0000;
    else if (w > 0x80000000)
      ;
    else if (move == D->killer1)
      w |= 0x7FFF8000;
    else if (move == D->killer2)
      w |= 0x7FFF0000;
    else
      w |= (uint32)HISTORY[POSITION->cpu][POSITION->sq[MOVE_FROM(move)]][MOVE_TO(move)] << 15;
    typeMoveList *q = p;
    for (; q + 1 < end && (q + 1)->move > w; q++) q->move = (q + 1)->move;
    q->move = w;
  }
}

// The table answers the node, or supplies its hash move (also left in the next record's move)
// and the greatest depth it knows of the position.
bool ProbePV(typePOS *POSITION, int ALPHA, int BETA, int depth, bool check, uint32 *trans_move, int *hash_depth,
             int *value) {
  typeDYNAMIC *D = POSITION->DYN;
  uint64 key = D->HASH;
  uint32 tag = (uint32)(key >> 32);
  typeHash *H = HashBucket(key);
  int deepest = 0;
  *trans_move = 0;
  *hash_depth = 0;
  for (int i = 0; i < 4; i++, H++) {
    typeHash e;
    if (!LoadHashIfTag(H, tag, &e, POSITION->height)) continue;
    if (e.flags & HASH_FLAG_NO_MOVE) {
      *value = NoMoveValue(POSITION, check);
      return true;
    }
    if (e.DepthLower > deepest && e.move) {
      deepest = e.DepthLower;
      *trans_move = e.move;
      (D + 1)->move = e.move;
    }
    int m = e.DepthLower > e.DepthUpper ? e.DepthLower : e.DepthUpper;
    if (m >= depth && (e.flags & HASH_FLAG_EXACT)) {
      TouchHashAge(H, (uint8)AGE);
      // An analysis may want the principal variation searched again in full.
      if (!(ANALYSING && TRY_PV_IN_ANALYSIS)) {
        *value = e.ValueLower;
        return true;
      }
    }
    if (m > *hash_depth) *hash_depth = m;
    if (e.DepthLower > e.DepthUpper) {
      if ((e.flags & HASH_FLAG_PV_LOWER) && m >= depth && e.ValueLower >= BETA) {
        *value = BETA;
        return true;
      }
    } else if ((e.flags & HASH_FLAG_PV_UPPER) && m >= depth && e.ValueUpper <= ALPHA) {
      *value = ALPHA;
      return true;
    }
  }
  return false;
}

}  // namespace

template <bool White>
int PVNodeMove(typePOS *POSITION, const typeMoveLoop *L, uint32 word, int phase, int cnt, int alpha, int beta,
               SPLITPUNKT *sp, int *v) {
  const uint32 move = word & MOVE_CODE_MASK;
  if (ReversesOwnMove(POSITION, move, alpha)) return MOVE_SKIPPED;
  if (!MakeLegal<White>(POSITION, move, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX)) return MOVE_ILLEGAL;
  typeDYNAMIC *C = POSITION->DYN;
  const bool gives_check = GaveCheck<White>(POSITION);
  const int to = MOVE_TO(move), depth = L->depth;
  int ext = 0;
  if (PassedPawnArrival<White>(POSITION, to, 39))
    ext = 2;
  else if (gives_check || C->cp || (L->check && EXTEND_IN_CHECK) || PassedPawnArrival<White>(POSITION, to, 23))
    ext = 1;
  const int singular = move == L->trans_move ? L->singular : 0;
  // Late quiet moves of a narrow window are scouted shallower; a move that beats alpha gets the
  // full depth.
  int r = 0;
  if (ext == 0 && cnt > 2 && L->width <= 99 && phase == ORDINARY_MOVES && depth >= 10) r = BSR((uint64)cnt + 1) - 1;

  if (C->exact)
    *v = -C->Value;
  else {
    int nd = (ext > singular ? ext : singular) + depth - 2 - r;
    if (nd <= 1 || move == L->trans_move)
      *v = PVChild<White>(POSITION, alpha, beta, nd, gives_check);
    else {
      *v = ScoutChild<White>(POSITION, alpha, nd, gives_check);
      // At a split point that another thread has refuted, the scout result is enough.
      if (*v > alpha && !(sp && (Stopped(POSITION) || SplitRefuted(sp))))
        *v = PVChild<White>(POSITION, alpha, beta, nd + r, gives_check);
    }
  }
  SearchSide<White>::Undo(POSITION, move);
  return MOVE_SEARCHED;
}
template int PVNodeMove<true>(typePOS *, const typeMoveLoop *, uint32, int, int, int, int, SPLITPUNKT *, int *);
template int PVNodeMove<false>(typePOS *, const typeMoveLoop *, uint32, int, int, int, int, SPLITPUNKT *, int *);

namespace {

template <bool White> int PVNode(typePOS *POSITION, int ALPHA, int BETA, int depth, int check) {
  using S = SearchSide<White>;
  int v;
  if (PVWindowOutside(ALPHA, BETA, &v)) return v;
  const int W = BETA - ALPHA;
  if (depth <= 1) return PVQsearchSelf<White>(POSITION, ALPHA, BETA, check);
  if (EntryTests(POSITION, &v)) return v;
  typeDYNAMIC *D = POSITION->DYN;
  const uint64 key = D->HASH;
  (D + 1)->move = 0;

  uint32 trans_move;
  int hash_depth;
  if (ProbePV(POSITION, ALPHA, BETA, depth, check, &trans_move, &hash_depth, &v)) return v;

  // Internal deepening: a shallower search of this position supplies the move to try first.
  if (depth > 5 && (!trans_move || (depth > 9 && depth > hash_depth + 8))) {
    bool enough = false;
    if (depth > 9) {
      v = PVNode<White>(POSITION, ALPHA - depth, BETA + depth, depth - 8, check);
      if (Stopped(POSITION)) return 0;
      if (v <= ALPHA - depth)
        enough = true;
      else
        trans_move = (D + 1)->move;
    }
    if (!enough) {
      v = PVNode<White>(POSITION, ALPHA - depth, BETA + depth, depth - 4, check);
      if (Stopped(POSITION)) return 0;
      if (v > ALPHA - depth) trans_move = (D + 1)->move;
    }
  }

  typeNEXT NextMove;
  NextMove.trans_move = trans_move;
  NextMove.phase = TRANS;
  NextMove.TARGET = S::EnemyPieces(POSITION);
  NextMove.mask = 0;
  NextMove.move = 0;
  NextMove.bc = 0;
  NextMove.exclude = 0;
  int SINGULAR = 0;
  bool single_evasion = false;
  if (check) {
    typeMoveList *end = S::Evasions(POSITION, NextMove.LIST, ~0ULL);
    NextMove.phase = EVADE_PHASE;
    OrderEvasionsPV<White>(POSITION, NextMove.LIST, end, trans_move);
    long evasions = end - NextMove.LIST;
    single_evasion = evasions <= 1;
    SINGULAR = evasions <= 1 ? 2 : evasions == 2 ? 1 : 0;
  }

  // Singular test: when every other move stays clearly below alpha, the hash move goes deeper.
  if (depth > 15 && trans_move && !single_evasion && S::OK(POSITION, trans_move)) {
    int r = depth < 24 ? depth >> 1 : 12;
    v = ExcludeSelf<White>(POSITION, ALPHA - depth / 2, depth - r, trans_move, check);
    if (Stopped(POSITION)) return 0;
    if (v < ALPHA - depth / 2) {
      v = ExcludeSelf<White>(POSITION, ALPHA - depth, depth - r, trans_move, check);
      if (Stopped(POSITION)) return 0;
      SINGULAR = v < ALPHA - depth ? 2 : 1;
    }
  }

  typeMoveLoop L{};
  L.depth = depth;
  L.width = W;
  L.trans_move = trans_move;
  L.singular = SINGULAR;
  L.check = check;
  int best = VALUE_NONE, cnt = 0;
  uint32 good_move = 0;
  bool split_tried = false;
  for (;;) {
    // Idle threads may take the remaining moves, once a move is done and not in check.
    if (!check && SplitWanted<NODE_PV>(POSITION, split_tried, best != VALUE_NONE, depth, NextMove.phase)) {
      int r;
      const bool split = ZUND_SPLIT(POSITION, &NextMove, depth, BETA, ALPHA, NODE_PV, &r, &L, cnt, &split_tried);
      if (Stopped(POSITION)) return 0;
      if (split) {
        if (!good_move || r > ALPHA) return r;  // the split point stored what it found
        best = r;  // the node's own best move still stands
        break;
      }
    }
    uint32 w = S::Next(POSITION, &NextMove);
    if (!w) break;
    const int done = PVNodeMove<White>(POSITION, &L, w, NextMove.phase, cnt, ALPHA, BETA, nullptr, &v);
    if (done == MOVE_ILLEGAL) continue;
    cnt++;
    if (done == MOVE_SKIPPED) {
      if (best < 0) best = 0;  // the repetition it can reach
      continue;
    }
    const uint32 move = w & MOVE_CODE_MASK;
    if (Stopped(POSITION)) return 0;

    if (v <= ALPHA) HistoryBad(POSITION, move, HistoryWeight(depth), ALPHA);
    if (v > best) {
      best = v;
      if (v > ALPHA) {
        HashLowerNew(key, move, depth, v, HASH_FLAG_PV_LOWER, POSITION->height);
        if (v >= BETA) {
          HistoryGoodKillers(POSITION, move, HistoryWeight(depth));
          return v;
        }
        good_move = move;
        ALPHA = v;
      }
    }
  }

  (D + 1)->move = (uint16)good_move;
  if (best == VALUE_NONE) {
    v = check ? POSITION->height - VALUE_MATE : 0;
    HashExactNew(key, 0, depth, v, HASH_FLAG_EXACT | HASH_FLAG_NO_MOVE, POSITION->height);
    return v;
  }
  if (good_move) {
    HistoryGoodKillers(POSITION, good_move, HistoryWeight(depth));
    HashExactNew(key, good_move, depth, best, HASH_FLAG_EXACT, POSITION->height);
    return best;
  }
  HashUpperNew(key, depth, best, HASH_FLAG_PV_UPPER, POSITION->height);
  return best;
}

}  // namespace

int PVNodeWhite(typePOS *POSITION, int ALPHA, int BETA, int depth, int check) {
  return PVNode<true>(POSITION, ALPHA, BETA, depth, check);
}
int PVNodeBlack(typePOS *POSITION, int ALPHA, int BETA, int depth, int check) {
  return PVNode<false>(POSITION, ALPHA, BETA, depth, check);
}
