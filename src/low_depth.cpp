// Low-depth nodes: the zero-window search of the last few plies (2 to 9 half-plies) above the
// quiescence search. Cheap tests against the static value come first (razoring, static cut-off,
// a null move answered by the quiescence search); far below the bound the picker is narrowed to
// captures and checks; losing quiet moves are never made, and late quiet moves that cannot close
// the gap to the bound are pruned before and after making them.
#include "scout_node.h"

namespace {

#define LOW_LAZY 150  // lazy-evaluation margin around the bound

template <bool White> int LowDepth(typePOS *POSITION, int VALUE, int depth) {
  using S = SearchSide<White>;
  typeNEXT NextMove;
  typeDYNAMIC *D = POSITION->DYN;
  uint32 trans_move, move;
  int v;
  if (ZeroWindowOutside(VALUE, &v)) return v;
  (D + 1)->move = 0;
  // A draw by rule is a draw however far behind the side to move is.
  if (EntryTests(POSITION, &v)) return v;
  const int value = D->Value;
  // Razoring: hopelessly below the bound, nothing short of a miracle reaches it.
  if (VALUE > value + 1125) return VALUE - 1;
  const uint64 key = D->HASH;
  if (ProbeScout<White, KIND_LOW>(POSITION, key, VALUE, depth, &v, &trans_move)) return v;
  // So far above the bound that the opponent is not expected to catch up.
  if (VALUE <= value - 10 * depth - 70) return value;

  int best;
  if (VALUE > value)
    best = value;
  else {
    best = VALUE - 1;
    // Null move at depth 0: answered and verified by the quiescence search.
    if (NullMoveCutoff<White, KIND_LOW>(POSITION, VALUE, depth, 0, key, trans_move, 0, &v)) return v;
  }

  // The further below the bound, the fewer moves can reach it: captures of the pieces that could
  // close the gap and checks only, or at the lowest depths also the moves whose recorded
  // positional gain is large enough. The fail-low value allows for the captures left out.
  StartPicker<White>(POSITION, &NextMove, trans_move, 0);
  if (VALUE > value + 8 * depth + 50) {
    NextMove.phase = TRANS2;
    if (VALUE >= value + 32 * depth + 75) {
      NextMove.TARGET &= ~POSITION->bitboard[S::OppPawn];
      if (S::OwnAttacks(D) & POSITION->bitboard[S::OppPawn]) best += 125;
      if (depth <= 3 && VALUE >= value + 32 * depth + 400) {
        NextMove.TARGET &= ~(POSITION->bitboard[S::OppKnight] | POSITION->bitboard[S::OppLightBishop] |
                             POSITION->bitboard[S::OppDarkBishop]);
        best += 300;
        if (VALUE >= value + 32 * depth + 600) {
          NextMove.TARGET &= ~POSITION->bitboard[S::OppRook];
          best += 200;
        }
      }
    }
  } else if (depth <= 3 && VALUE > value + 4 * depth) {
    NextMove.phase = TRANS3;
    NextMove.mask = VALUE + 4 * depth + 5 - value;
  }

  const uint64 xray = S::OwnXray(D);
  const bool pieces = HasPieces<White>(POSITION);
  int cnt = 0;
  while ((move = S::Next(POSITION, &NextMove))) {
    const uint32 word = move;
    move &= MOVE_CODE_MASK;
    if (ReversesOwnMove(POSITION, move, VALUE)) {
      cnt++;
      if (best < 0) best = 0;
      continue;
    }
    const bool from_xray = (xray & SqSet[MOVE_FROM(move)]) != 0;
    // Late quiet moves whose best recorded positional gain cannot close the gap.
    if (cnt >= depth && NextMove.phase == ORDINARY_MOVES && !(word & 0xE000) && !from_xray && pieces &&
        value + 2 * depth + PositionalGain(POSITION, move) < VALUE + 40 + 2 * cnt) {
      cnt++;
      continue;
    }
    // Moves that lose material by the exchange test are not made, except captures that are safe
    // by their key or deep enough, discovered-check candidates, en passant and the hash move.
    const bool capture = POSITION->sq[MOVE_TO(move)] != 0;
    if (!((capture && (depth > 5 || (word & SAFE_CAPTURE))) || from_xray || MOVE_FLAG(move) == FLAG_EP ||
          move == trans_move) &&
        !S::SEE(POSITION, move)) {
      cnt++;
      continue;
    }
    if (!MakeLegal<White>(POSITION, move, VALUE - LOW_LAZY, VALUE + LOW_LAZY)) continue;
    // The positional-gain stage is for quiet improvements; its checks came in the check stage.
    if (NextMove.phase == POSITIONAL_GAIN_PHASE && GaveCheck<White>(POSITION)) {
      S::Undo(POSITION, move);
      continue;
    }
    if (POSITION->DYN->exact)
      v = -POSITION->DYN->Value;
    else if (GaveCheck<White>(POSITION))
      v = -(White ? LowDepthBlackCheck : LowDepthWhiteCheck)(POSITION, 1 - VALUE, depth - 1);
    else {
      // Late moves whose static result stays clearly below the bound are not searched.
      if (cnt >= depth && 2 * depth - POSITION->DYN->Value < VALUE + cnt) {
        S::Undo(POSITION, move);
        cnt++;
        continue;
      }
      v = depth - 2 <= 1 ? -(White ? QsearchBlack : QsearchWhite)(POSITION, 1 - VALUE, 0)
                         : -(White ? LowDepthBlack : LowDepthWhite)(POSITION, 1 - VALUE, depth - 2);
    }
    cnt++;
    S::Undo(POSITION, move);
    if (Stopped(POSITION)) return 0;
    if (v >= VALUE) {
      HistoryGoodKillers(POSITION, move, HistoryDepth(depth));
      HashLowerNew(key, move, depth, v, 0, POSITION->height);
      return v;
    }
    if (v > best) best = v;
    HistoryBad(POSITION, move, HistoryDepth(depth), VALUE);
  }
  // No move at all from the full sequence and not in check: stalemate.
  if (cnt == 0 && NextMove.phase <= TRANS2) return 0;
  HashUpperNew(key, depth, best, 0, POSITION->height);
  return best;
}

template <bool White> int LowDepthCheck(typePOS *POSITION, int VALUE, int depth) {
  using S = SearchSide<White>;
  typeEvasions E;
  typeDYNAMIC *D = POSITION->DYN;
  uint32 trans_move, move;
  int v;
  if (ZeroWindowOutside(VALUE, &v) || EntryTests(POSITION, &v)) return v;
  const uint64 key = D->HASH;
  if (ProbeScout<White, KIND_LOW_CHECK>(POSITION, key, VALUE, depth, &v, &trans_move)) return v;
  if (trans_move && !S::OK(POSITION, trans_move)) trans_move = 0;
  StartEvasions(&E, trans_move, EVASION_ORDER_LOW_DEPTH);
  const int e = EXTEND_IN_CHECK ? 1 : 0;
  // A chain of checks may take the depth below 1; the table keeps depth 1 for those.
  const int stored_depth = depth < 1 ? 1 : depth;
  int best = POSITION->height - VALUE_MATE;
  int dropped = 0;  // evasions the exchange test kept from being searched
  while ((move = NextEvasion<White>(POSITION, &E))) {
    const uint32 word = move;
    move &= MOVE_CODE_MASK;
    if (ReversesOwnMove(POSITION, move, VALUE)) {
      if (best < 0) best = 0;
      continue;
    }
    // Interpositions that lose material are not tried, unless a mate is on the board anyway.
    if (VALUE >= -24999 && (word & 0x8000) && move != trans_move && !S::SEE(POSITION, move)) {
      dropped++;
      continue;
    }
    if (!MakeLegal<White>(POSITION, move, VALUE - LOW_LAZY, VALUE + LOW_LAZY)) continue;
    if (POSITION->DYN->exact)
      v = -POSITION->DYN->Value;
    else if (GaveCheck<White>(POSITION))
      v = -(White ? LowDepthBlackCheck : LowDepthWhiteCheck)(POSITION, 1 - VALUE, depth - 1 + e);
    else if (depth - 2 + e < 2)
      v = -(White ? QsearchBlack : QsearchWhite)(POSITION, 1 - VALUE, 0);
    else
      v = -(White ? LowDepthBlack : LowDepthWhite)(POSITION, 1 - VALUE, depth - 2 + e);
    S::Undo(POSITION, move);
    if (Stopped(POSITION)) return 0;
    if (v > best) {
      best = v;
      if (v >= VALUE) {
        HashLowerNew(key, move, stored_depth, v, 0, POSITION->height);
        return v;
      }
    }
  }
  // A mate is claimed only when every evasion was searched.
  if (best < -25000 && dropped) best = VALUE - 1;
  HashUpperNew(key, stored_depth, best, 0, POSITION->height);
  return best;
}

}  // namespace

int LowDepthWhite(typePOS *POSITION, int VALUE, int depth) { return LowDepth<true>(POSITION, VALUE, depth); }
int LowDepthBlack(typePOS *POSITION, int VALUE, int depth) { return LowDepth<false>(POSITION, VALUE, depth); }
int LowDepthWhiteCheck(typePOS *POSITION, int VALUE, int depth) { return LowDepthCheck<true>(POSITION, VALUE, depth); }
int LowDepthBlackCheck(typePOS *POSITION, int VALUE, int depth) { return LowDepthCheck<false>(POSITION, VALUE, depth); }
