// All nodes: zero-window nodes from depth 10 that are expected to fail low, so every move must be
// shown to stay below the bound. They try a null move, prune late quiet moves that cannot close
// the gap and quiet moves that lose material, and reduce late quiet moves gently. Their children
// are cut nodes.
#include "SMP.h"
#include "scout_node.h"

#define ALL_LAZY 300  // lazy-evaluation margin around the bound

template <bool White> int AllNodeMove(typePOS *POSITION, const typeMoveLoop *L, uint32 word, int phase, int cnt, int *v) {
  using S = SearchSide<White>;
  const int VALUE = L->VALUE, depth = L->depth;
  const uint32 move = word & MOVE_CODE_MASK;
  if (ReversesOwnMove(POSITION, move, VALUE)) return MOVE_SKIPPED;
  const bool ordinary = phase == ORDINARY_MOVES;
  const bool from_xray = (L->xray & SqSet[MOVE_FROM(move)]) != 0;
  bool tested = false;
  // Late quiet moves whose best recorded positional gain cannot close the gap; at great depth
  // they are all searched.
  if (cnt >= 6 && ordinary && !(word & 0xE000) && !from_xray) {
    if (depth > 19)
      tested = true;
    else if (DepthMargin(5, depth) + L->value + PositionalGain(POSITION, move) < VALUE + 35 + 2 * cnt)
      return MOVE_SKIPPED;
  }
  if (!tested && L->exchange_pruning && ordinary && MOVE_FROM(move) != L->king && !from_xray && !(word & 0x8000) &&
      !S::SEE(POSITION, move))
    return MOVE_SKIPPED;
  if (!MakeLegal<White>(POSITION, move, VALUE - ALL_LAZY, VALUE + ALL_LAZY)) return MOVE_ILLEGAL;
  const int ext = PassedPawnPush<White>(POSITION, MOVE_TO(move), 39) ? 1 : 0;
  typeDYNAMIC *C = POSITION->DYN;
  if (C->exact)
    *v = -C->Value;
  else if (GaveCheck<White>(POSITION))
    *v = -(White ? CutNodeBlackCheck : CutNodeWhiteCheck)(POSITION, 1 - VALUE, depth - 1);
  else {
    // Late quiet moves whose static result stays clearly below the bound are not searched.
    if (cnt > 5 && depth <= 19 && !C->cp && DepthMargin(2, depth) - C->Value < VALUE - 15 + cnt) {
      S::Undo(POSITION, move);
      return MOVE_SKIPPED;
    }
    const int nd = depth - 2 + ext;
    int r = VALUE;
    if (cnt > 2 && ordinary) r = ChildScout<White, SCOUT_CUT>(POSITION, VALUE, nd - BSR((uint64)cnt + 1));
    if (r >= VALUE) r = ChildScout<White, SCOUT_CUT>(POSITION, VALUE, nd);
    *v = r;
  }
  S::Undo(POSITION, move);
  return MOVE_SEARCHED;
}
template int AllNodeMove<true>(typePOS *, const typeMoveLoop *, uint32, int, int, int *);
template int AllNodeMove<false>(typePOS *, const typeMoveLoop *, uint32, int, int, int *);

namespace {

template <bool White> int AllNode(typePOS *POSITION, int VALUE, int depth) {
  using S = SearchSide<White>;
  typeNEXT NextMove;
  typeDYNAMIC *D = POSITION->DYN;
  uint64 key;
  uint32 trans_move, move;
  int v;
  if (OpenScoutNode<White, KIND_ALL>(POSITION, VALUE, depth, 0, &key, &v, &trans_move)) return v;
  const int value = D->Value;
  if (value >= VALUE &&
      NullMoveCutoff<White, KIND_ALL>(POSITION, VALUE, depth, NullDepth(depth, value - VALUE), key, trans_move, 0, &v))
    return v;

  StartPicker<White>(POSITION, &NextMove, trans_move, 0);
  int cnt = NarrowPicker<White>(POSITION, &NextMove, VALUE - value, depth, 192);

  typeMoveLoop L{};
  L.VALUE = VALUE;
  L.depth = depth;
  L.value = value;
  L.xray = S::OwnXray(D);
  L.king = White ? POSITION->wKsq : POSITION->bKsq;
  L.trans_move = trans_move;
  // Losing quiet moves are pruned unless the static value is far enough above the bound.
  L.exchange_pruning = depth <= 19 && VALUE + 124 >= value + DepthMargin(2, depth);
  bool split_tried = false;
  for (;;) {
    // Idle threads may take the remaining moves; the split point then answers for the node.
    if (SplitWanted<NODE_ALL>(POSITION, split_tried, cnt >= 1, depth, NextMove.phase)) {
      const bool split = ZUND_SPLIT(POSITION, &NextMove, depth, VALUE, VALUE, NODE_ALL, &v, &L, cnt, &split_tried);
      if (Stopped(POSITION)) return 0;
      if (split) return v;
    }
    if (!(move = S::Next(POSITION, &NextMove))) break;
    const int done = AllNodeMove<White>(POSITION, &L, move, NextMove.phase, cnt, &v);
    if (done == MOVE_ILLEGAL) continue;
    cnt++;
    if (done == MOVE_SKIPPED) continue;
    move &= MOVE_CODE_MASK;
    if (Stopped(POSITION)) return 0;
    if (v >= VALUE) {
      HistoryGoodKillers(POSITION, move, HistoryDepth(depth));
      HashLowerALLNew(key, move, depth, v, POSITION->height);
      return v;
    }
    HistoryBad(POSITION, move, HistoryDepth(depth), VALUE);
  }
  // No move at all from the full sequence and not in check: stalemate.
  if (cnt == 0 && NextMove.phase <= TRANS2) return 0;
  HashUpperNew(key, depth, VALUE - 1, 0, POSITION->height);
  return VALUE - 1;
}

}  // namespace

int AllNodeWhite(typePOS *POSITION, int VALUE, int depth) { return AllNode<true>(POSITION, VALUE, depth); }
int AllNodeBlack(typePOS *POSITION, int VALUE, int depth) { return AllNode<false>(POSITION, VALUE, depth); }
int AllNodeWhiteCheck(typePOS *POSITION, int VALUE, int depth) {
  return AllNodeInCheck<true, KIND_ALL_CHECK, ALL_LAZY>(POSITION, VALUE, depth, 0);
}
int AllNodeBlackCheck(typePOS *POSITION, int VALUE, int depth) {
  return AllNodeInCheck<false, KIND_ALL_CHECK, ALL_LAZY>(POSITION, VALUE, depth, 0);
}
