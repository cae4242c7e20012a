// Exclude nodes: does any move other than MOVE reach the bound? The singular-move test of cut
// nodes, PV nodes and the root. An all-node search of the position with one move left out, under
// a key of its own so that its results never mix with those of the position itself.
#include "scout_node.h"

namespace {

#define EXCLUDE_LAZY 300  // lazy-evaluation margin around the bound

template <bool White> int Exclude(typePOS *POSITION, int VALUE, int depth, uint32 MOVE) {
  using S = SearchSide<White>;
  typeNEXT NextMove;
  typeDYNAMIC *D = POSITION->DYN;
  uint64 zob;
  uint32 trans_move, move;
  int v;
  MOVE &= MOVE_CODE_MASK;
  if (OpenScoutNode<White, KIND_EXCLUDE>(POSITION, VALUE, depth, MOVE, &zob, &v, &trans_move)) return v;
  const int value = D->Value;
  if (value >= VALUE && NullMoveCutoff<White, KIND_EXCLUDE>(POSITION, VALUE, depth, NullDepth(depth, value - VALUE),
                                                           zob, trans_move, MOVE, &v))
    return v;

  StartPicker<White>(POSITION, &NextMove, trans_move, MOVE);
  int cnt = NarrowPicker<White>(POSITION, &NextMove, VALUE - value, depth, 192);

  const uint64 xray = S::OwnXray(D);
  const int king = White ? POSITION->wKsq : POSITION->bKsq;
  const bool exchange_pruning = depth <= 19 && VALUE + 124 >= value + DepthMargin(2, depth);
  while ((move = S::Next(POSITION, &NextMove))) {
    const uint32 word = move;
    move &= MOVE_CODE_MASK;
    if (move == MOVE) continue;
    if (ReversesOwnMove(POSITION, move, VALUE)) {
      cnt++;
      continue;
    }
    const bool ordinary = NextMove.phase == ORDINARY_MOVES;
    const bool from_xray = (xray & SqSet[MOVE_FROM(move)]) != 0;
    bool tested = false;
    // Late quiet moves whose best recorded positional gain cannot close the gap; at great depth
    // they are all searched.
    if (cnt > 5 && ordinary && !(word & 0xE000) && !from_xray) {
      if (depth > 19)
        tested = true;
      else if (value + DepthMargin(6, depth) + PositionalGain(POSITION, move) < VALUE + 30 + 2 * cnt) {
        cnt++;
        continue;
      }
    }
    if (!tested && exchange_pruning && ordinary && MOVE_FROM(move) != king && !from_xray && !(word & 0x8000) &&
        !S::SEE(POSITION, move)) {
      cnt++;
      continue;
    }
    if (!MakeLegal<White>(POSITION, move, VALUE - EXCLUDE_LAZY, VALUE + EXCLUDE_LAZY)) continue;
    const int ext = PassedPawnPush<White>(POSITION, MOVE_TO(move), 39) ? 1 : 0;
    typeDYNAMIC *C = POSITION->DYN;
    if (C->exact)
      v = -C->Value;
    else if (GaveCheck<White>(POSITION))
      v = -(White ? CutNodeBlackCheck : CutNodeWhiteCheck)(POSITION, 1 - VALUE, depth - 1);
    else {
      // Late quiet moves whose static result stays clearly below the bound are not searched.
      if (cnt > 5 && depth <= 19 && !C->cp && DepthMargin(2, depth) - C->Value < VALUE - 15 + cnt) {
        S::Undo(POSITION, move);
        cnt++;
        continue;
      }
      const int nd = depth - 2 + ext;
      v = VALUE;
      if (ordinary && cnt > 2) v = ChildScout<White, SCOUT_CUT>(POSITION, VALUE, nd - BSR((uint64)cnt + 1));
      if (v >= VALUE) v = ChildScout<White, SCOUT_CUT>(POSITION, VALUE, nd);
    }
    S::Undo(POSITION, move);
    if (Stopped(POSITION)) return 0;
    cnt++;
    if (v >= VALUE) {
      HistoryGoodKillers(POSITION, move, HistoryDepth(depth));
      HashLowerNew(zob, move, depth, v, 0, POSITION->height);
      return v;
    }
    HistoryBad(POSITION, move, HistoryDepth(depth), VALUE);
  }
  // No stalemate test: a position whose only legal move is MOVE fails low, as it should for the
  // singular test.
  HashUpperNew(zob, depth, VALUE - 1, 0, POSITION->height);
  return VALUE - 1;
}

}  // namespace

int ExcludeWhite(typePOS *POSITION, int VALUE, int depth, uint32 MOVE) { return Exclude<true>(POSITION, VALUE, depth, MOVE); }
int ExcludeBlack(typePOS *POSITION, int VALUE, int depth, uint32 MOVE) { return Exclude<false>(POSITION, VALUE, depth, MOVE); }
int ExcludeWhiteCheck(typePOS *POSITION, int VALUE, int depth, uint32 MOVE) {
  return AllNodeInCheck<true, KIND_EXCLUDE_CHECK, EXCLUDE_LAZY>(POSITION, VALUE, depth, MOVE);
}
int ExcludeBlackCheck(typePOS *POSITION, int VALUE, int depth, uint32 MOVE) {
  return AllNodeInCheck<false, KIND_EXCLUDE_CHECK, EXCLUDE_LAZY>(POSITION, VALUE, depth, MOVE);
}
