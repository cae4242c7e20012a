// Cut nodes: zero-window nodes from depth 10 that are expected to fail high (the parent's move is
// expected to be refuted). They trust the table's cut-offs, try a null move, deepen themselves
// internally when the table has no move, test the hash move for singularity, and reduce late
// quiet moves strongly, verifying only a fail high at full depth. Their children are all nodes.
#include "SMP.h"
#include "scout_node.h"

namespace {

#define CUT_LAZY 300  // lazy-evaluation margin around the bound

// Singular test of the hash move: how far the other moves stay below the bound decides the
// extension of the hash move (0 to 4 half-plies), more so near the root. Sets *S; false when the
// search was stopped.
template <bool White, bool Check>
bool SingularExtension(typePOS *POSITION, int VALUE, int depth, uint32 trans_move, int *S) {
  const int r = depth < 24 ? depth >> 1 : 12;
  auto exclude = [&](int bound) {
    if (Check) return (White ? ExcludeWhiteCheck : ExcludeBlackCheck)(POSITION, bound, depth - r, trans_move);
    return (White ? ExcludeWhite : ExcludeBlack)(POSITION, bound, depth - r, trans_move);
  };
  *S = 0;
  int first = exclude(VALUE - depth);
  if (Stopped(POSITION)) return false;
  if (first >= VALUE - depth) return true;
  int second = exclude(VALUE - 2 * depth);
  if (Stopped(POSITION)) return false;
  const int height = POSITION->height, b = depth >= 4 * height ? 1 : 0;
  if (second >= VALUE - 2 * depth)
    *S = 1 + b;
  else if (depth < 8 * height)
    *S = 2 + b;
  else
    *S = 3 + b;
  return true;
}

// The move-step facts of a cut node.
template <bool White> void CutMoveLoop(typePOS *POSITION, typeMoveLoop *L, int VALUE, int depth, uint32 trans_move) {
  typeDYNAMIC *D = POSITION->DYN;
  *L = typeMoveLoop{};
  L->VALUE = VALUE;
  L->depth = depth;
  L->value = D->Value;
  L->xray = SearchSide<White>::OwnXray(D);
  L->recapture_to = D->cp ? MOVE_TO(D->move) : -1;
  L->trans_move = trans_move;
}

}  // namespace

template <bool White> int CutNodeMove(typePOS *POSITION, const typeMoveLoop *L, uint32 word, int phase, int cnt, int *v) {
  using S = SearchSide<White>;
  const int VALUE = L->VALUE, depth = L->depth;
  const uint32 move = word & MOVE_CODE_MASK;
  if (ReversesOwnMove(POSITION, move, VALUE)) return MOVE_SKIPPED;
  // Late quiet moves whose best recorded positional gain cannot close the gap.
  if (cnt >= 6 && phase == ORDINARY_MOVES && !(word & 0xE000) && !(L->xray & SqSet[MOVE_FROM(move)]) &&
      depth <= 19 && DepthMargin(1, depth) + L->value + PositionalGain(POSITION, move) < VALUE + 35 + 2 * cnt)
    return MOVE_SKIPPED;
  if (!MakeLegal<White>(POSITION, move, VALUE - CUT_LAZY, VALUE + CUT_LAZY)) return MOVE_ILLEGAL;
  const int to = MOVE_TO(move);
  int ext;
  if (move == L->trans_move) {
    // The hash move: a passed pawn reaching the fourth rank, a recapture, or its singularity.
    ext = PassedPawnPush<White>(POSITION, to, 23) ? 1 : 0;
    if (to == L->recapture_to) ext++;
    if (ext < L->singular) ext = L->singular;
  } else
    ext = PassedPawnPush<White>(POSITION, to, 39) ? 1 : 0;
  typeDYNAMIC *C = POSITION->DYN;
  if (C->exact)
    *v = -C->Value;
  else if (GaveCheck<White>(POSITION))
    *v = -(White ? AllNodeBlackCheck : AllNodeWhiteCheck)(POSITION, 1 - VALUE, depth - 2 + (ext > 1 ? ext : 1));
  else {
    // Late quiet moves whose static result stays clearly below the bound are not searched.
    if (cnt > 2 && depth <= 19 && !C->cp && DepthMargin(2, depth) - C->Value < VALUE - 15 + cnt) {
      S::Undo(POSITION, move);
      return MOVE_SKIPPED;
    }
    // A late quiet move is first searched far shallower; only a fail high is verified.
    int r = VALUE;
    if (ext == 0 && phase == ORDINARY_MOVES) r = ChildScout<White, SCOUT_ALL>(POSITION, VALUE, depth - 6 - BSR((uint64)cnt + 4));
    if (r >= VALUE) r = ChildScout<White, SCOUT_ALL>(POSITION, VALUE, depth - 2 + ext);
    *v = r;
  }
  S::Undo(POSITION, move);
  return MOVE_SEARCHED;
}
template int CutNodeMove<true>(typePOS *, const typeMoveLoop *, uint32, int, int, int *);
template int CutNodeMove<false>(typePOS *, const typeMoveLoop *, uint32, int, int, int *);

namespace {

template <bool White> int CutNode(typePOS *POSITION, int VALUE, int depth) {
  using S = SearchSide<White>;
  typeNEXT NextMove;
  typeDYNAMIC *D = POSITION->DYN;
  uint64 key;
  uint32 trans_move, move;
  int v;
  if (OpenScoutNode<White, KIND_CUT>(POSITION, VALUE, depth, 0, &key, &v, &trans_move)) return v;
  const int value = D->Value;
  if (value >= VALUE &&
      NullMoveCutoff<White, KIND_CUT>(POSITION, VALUE, depth, NullDepth(depth, value - VALUE), key, trans_move, 0, &v))
    return v;

  // Without a hash move, a shallower search of this node finds the move to try first: the make
  // routine leaves the last move tried here in the next ply's mailbox, which is the cut-off move
  // when that search failed high.
  if (!trans_move) {
    v = SelfScout<White, SCOUT_CUT>(POSITION, VALUE, depth - 4);
    if (Stopped(POSITION)) return 0;
    if (v >= VALUE) trans_move = (D + 1)->move;
  }

  int SINGULAR = 0;
  if (depth > 15 && trans_move && S::OK(POSITION, trans_move) &&
      !SingularExtension<White, false>(POSITION, VALUE, depth, trans_move, &SINGULAR))
    return 0;

  StartPicker<White>(POSITION, &NextMove, trans_move, 0);
  int cnt = NarrowPicker<White>(POSITION, &NextMove, VALUE - value, depth, 240);

  typeMoveLoop L;
  CutMoveLoop<White>(POSITION, &L, VALUE, depth, trans_move);
  L.singular = SINGULAR;  // the picker hands the hash move out once, first
  bool split_tried = false;
  for (;;) {
    // Idle threads may take the remaining moves; the split point then answers for the node.
    if (SplitWanted<NODE_CUT>(POSITION, split_tried, cnt >= 1, depth, NextMove.phase)) {
      if (ZUND_SPLIT(POSITION, &NextMove, depth, VALUE, VALUE, NODE_CUT, &v, &L, cnt, &split_tried)) return v;
    }
    if (!(move = S::Next(POSITION, &NextMove))) break;
    const int done = CutNodeMove<White>(POSITION, &L, move, NextMove.phase, cnt, &v);
    if (done == MOVE_ILLEGAL) continue;
    cnt++;
    if (done == MOVE_SKIPPED) continue;
    move &= MOVE_CODE_MASK;
    if (Stopped(POSITION)) return 0;
    if (v >= VALUE) {
      HistoryGoodKillers(POSITION, move, HistoryDepth(depth));
      HashLowerNew(key, move, depth, v, 0, POSITION->height);
      return v;
    }
    HistoryBad(POSITION, move, HistoryDepth(depth), VALUE);
  }
  // No move at all from the full sequence and not in check: stalemate.
  if (cnt == 0 && NextMove.phase <= TRANS2) return 0;
  HashUpperCUTNew(key, depth, VALUE - 1, POSITION->height);
  return VALUE - 1;
}

template <bool White> int CutNodeCheck(typePOS *POSITION, int VALUE, int depth) {
  using S = SearchSide<White>;
  typeEvasions E;
  uint64 key;
  uint32 trans_move, move;
  int v;
  if (OpenScoutNode<White, KIND_CUT_CHECK>(POSITION, VALUE, depth, 0, &key, &v, &trans_move)) return v;
  int SINGULAR = 0;
  if (trans_move && depth > 15 && !SingularExtension<White, true>(POSITION, VALUE, depth, trans_move, &SINGULAR))
    return 0;

  StartEvasions(&E, trans_move, EVASION_ORDER_NODE);
  const int e = EXTEND_IN_CHECK ? 1 : 0;
  const int stored_depth = depth < 1 ? 1 : depth;
  const int log_depth = depth > 8 ? BSR((uint64)(depth - 7)) : 0;
  int best = POSITION->height - VALUE_MATE;
  int cnt = 0;
  while ((move = NextEvasion<White>(POSITION, &E))) {
    move &= MOVE_CODE_MASK;
    if (move != trans_move) SINGULAR = 0;  // the extension belongs to the hash move only
    if (ReversesOwnMove(POSITION, move, VALUE)) {
      cnt++;
      if (best < 0) best = 0;
      continue;
    }
    if (!MakeLegal<White>(POSITION, move, VALUE - CUT_LAZY, VALUE + CUT_LAZY)) continue;
    if (POSITION->DYN->exact)
      v = -POSITION->DYN->Value;
    else if (GaveCheck<White>(POSITION))
      v = ChildScoutCheck<White, SCOUT_ALL>(POSITION, VALUE, SINGULAR ? depth - 2 + SINGULAR : depth - 1);
    else {
      v = VALUE;
      if (cnt) v = ChildScout<White, SCOUT_ALL>(POSITION, VALUE, depth - 3 + e - (cnt < 2 ? cnt : 2) - log_depth);
      if (v >= VALUE) v = ChildScout<White, SCOUT_ALL>(POSITION, VALUE, depth - 2 + SINGULAR + (SINGULAR ? 0 : e));
    }
    S::Undo(POSITION, move);
    if (Stopped(POSITION)) return 0;
    if (v >= VALUE) {
      HashLowerNew(key, move, stored_depth, v, 0, POSITION->height);
      return v;
    }
    if (v > best) best = v;
    cnt++;
  }
  HashUpperCUTNew(key, stored_depth, best, POSITION->height);
  return best;
}

}  // namespace

int CutNodeWhite(typePOS *POSITION, int VALUE, int depth) { return CutNode<true>(POSITION, VALUE, depth); }
int CutNodeBlack(typePOS *POSITION, int VALUE, int depth) { return CutNode<false>(POSITION, VALUE, depth); }
int CutNodeWhiteCheck(typePOS *POSITION, int VALUE, int depth) { return CutNodeCheck<true>(POSITION, VALUE, depth); }
int CutNodeBlackCheck(typePOS *POSITION, int VALUE, int depth) { return CutNodeCheck<false>(POSITION, VALUE, depth); }
