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
  uint32 trans_move, move;
  int v;
  MOVE &= MOVE_CODE_MASK;
  if (ZeroWindowOutside(VALUE, &v)) return v;
  (D + 1)->move = 0;
  if (EntryTests(POSITION, &v)) return v;
  const uint64 zob = ExclusionKey<White>(POSITION, MOVE);
  if (ProbeScout<White, PROBE_EXCLUDE>(POSITION, zob, VALUE, depth, &v, &trans_move)) return v;
  (D + 1)->move = (uint16)trans_move;
  const int value = D->Value;

  if (value >= VALUE && S::HasNullMaterial(D)) {
    const int nd = NullDepth(depth, value - VALUE);
    v = NullMoveScout<White, SCOUT_CUT>(POSITION, VALUE, nd);
    if (POSITION->stop) return 0;
    if (v >= VALUE) {
      // Deep enough, confirm with the position itself, the null move forbidden (zugzwang).
      if (VERIFY_NULL && nd - 2 > 7) {
        uint8 flags = D->flags;
        D->flags &= ~(MAT_WHITE_PIECES | MAT_BLACK_PIECES);
        v = Exclude<White>(POSITION, VALUE, nd - 2, MOVE);
        D->flags = flags;
        if (POSITION->stop) return 0;
      }
      if (v >= VALUE) {
        if (!trans_move) HashLowerNew(zob, 0, depth, v, 0);
        return v;
      }
    }
  }

  NextMove.trans_move = trans_move;
  NextMove.exclude = MOVE;
  NextMove.TARGET = S::EnemyPieces(POSITION);
  NextMove.phase = TRANS;
  NextMove.move = 0;
  NextMove.bc = 0;
  NextMove.mask = 0;
  int cnt = 0;
  if (depth <= 19 && VALUE - value >= 48 * depth - 192) {
    NextMove.phase = TRANS2;
    cnt = 1;
    if (VALUE - value >= 48 * depth - 96) NextMove.TARGET &= ~POSITION->bitboard[S::OppPawn];
  }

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
    if (POSITION->stop) return 0;
    cnt++;
    if (v >= VALUE) {
      HistoryGoodKillers(POSITION, move, HistoryDepth(depth));
      HashLowerNew(zob, move, depth, v, 0);
      return v;
    }
    HistoryBad(POSITION, move, HistoryDepth(depth), VALUE);
  }
  // No stalemate test: a position whose only legal move is MOVE fails low, as it should for the
  // singular test.
  HashUpperNew(zob, depth, VALUE - 1, 0);
  return VALUE - 1;
}

template <bool White> int ExcludeCheck(typePOS *POSITION, int VALUE, int depth, uint32 MOVE) {
  using S = SearchSide<White>;
  typeEvasions E;
  typeDYNAMIC *D = POSITION->DYN;
  uint32 trans_move, move;
  int v;
  MOVE &= MOVE_CODE_MASK;
  if (ZeroWindowOutside(VALUE, &v)) return v;
  (D + 1)->move = 0;
  if (EntryTests(POSITION, &v)) return v;
  const uint64 zob = ExclusionKey<White>(POSITION, MOVE);
  if (ProbeScout<White, PROBE_EXCLUDE_CHECK>(POSITION, zob, VALUE, depth, &v, &trans_move)) return v;
  (D + 1)->move = (uint16)trans_move;
  if (trans_move && !S::OK(POSITION, trans_move)) trans_move = 0;

  StartEvasions(&E, trans_move, EVASION_ORDER_NODE);
  const int e = EXTEND_IN_CHECK ? 1 : 0;
  const int stored_depth = depth < 1 ? 1 : depth;
  int best = POSITION->height - VALUE_MATE;
  int cnt = 0;
  while ((move = NextEvasion<White>(POSITION, &E))) {
    move &= MOVE_CODE_MASK;
    if (move == MOVE) continue;
    if (ReversesOwnMove(POSITION, move, VALUE)) {
      cnt++;
      if (best < 0) best = 0;
      continue;
    }
    if (!MakeLegal<White>(POSITION, move, VALUE - EXCLUDE_LAZY, VALUE + EXCLUDE_LAZY)) continue;
    if (POSITION->DYN->exact)
      v = -POSITION->DYN->Value;
    else if (GaveCheck<White>(POSITION))
      v = ChildScoutCheck<White, SCOUT_CUT>(POSITION, VALUE, depth - 1);
    else {
      v = VALUE;
      if (cnt) v = ChildScout<White, SCOUT_CUT>(POSITION, VALUE, depth - 2 + e - (cnt < 2 ? cnt : 2));
      if (v >= VALUE) v = ChildScout<White, SCOUT_CUT>(POSITION, VALUE, depth - 2 + e);
    }
    S::Undo(POSITION, move);
    if (POSITION->stop) return 0;
    if (v >= VALUE) {
      HashLowerNew(zob, move, stored_depth, v, 0);
      return v;
    }
    if (v > best) best = v;
    cnt++;
  }
  HashUpperNew(zob, stored_depth, best, 0);
  return best;
}

}  // namespace

int ExcludeWhite(typePOS *POSITION, int VALUE, int depth, uint32 MOVE) { return Exclude<true>(POSITION, VALUE, depth, MOVE); }
int ExcludeBlack(typePOS *POSITION, int VALUE, int depth, uint32 MOVE) { return Exclude<false>(POSITION, VALUE, depth, MOVE); }
int ExcludeWhiteCheck(typePOS *POSITION, int VALUE, int depth, uint32 MOVE) {
  return ExcludeCheck<true>(POSITION, VALUE, depth, MOVE);
}
int ExcludeBlackCheck(typePOS *POSITION, int VALUE, int depth, uint32 MOVE) {
  return ExcludeCheck<false>(POSITION, VALUE, depth, MOVE);
}
