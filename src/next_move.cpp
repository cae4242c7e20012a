// Move picker: hands out a node's moves one at a time, generating each class of moves only
// when the previous one is used up. Also the move-ordering memories shared with the generators.
#include <cstring>
#include "quorvel.h"

// A neutral history value for every piece and square, so that fresh entries can move either way.
void ResetHistory() {
  uint16 *h = &HISTORY[0][0][0];
  for (size_t i = 0; i < (size_t)THREAD_ROWS * sizeof(HISTORY[0]) / sizeof(uint16); i++) h[i] = 0x0800;
}

void ResetPositionalGain() { memset(MAX_POSITIONAL_GAIN, 0, (size_t)THREAD_ROWS * sizeof(MAX_POSITIONAL_GAIN[0])); }

namespace {

// A killer is offered when it is a quiet move here, not the hash move, and pseudo-legal. The
// ordinary moves leave the killers out whether offered or not: a castling killer that lands on
// its own rook must be offered here.
template <bool White> inline bool KillerFits(typePOS *POSITION, uint32 killer, uint32 trans_move) {
  return killer && killer != trans_move && QuietMove(POSITION, killer) && SearchSide<White>::OK(POSITION, killer);
}

// Next word of a list walked in its stored order.
inline uint32 TakeInOrder(typeNEXT *N) {
  uint32 w = N->LIST[N->move].move;
  if (w) N->move++;
  return w;
}

// Next word of a capture list by key, skipping the hash move.
inline uint32 TakeCapture(typeNEXT *N) {
  for (;;) {
    uint32 w = TakeGreatest(N->LIST + N->move);
    if (!w) return 0;
    N->move++;
    if ((w & MOVE_CODE_MASK) != N->trans_move) return w;
  }
}

template <bool White> uint32 Next(typePOS *POSITION, typeNEXT *N) {
  using S = SearchSide<White>;
  typeDYNAMIC *D = POSITION->DYN;
  uint32 w;
  switch (N->phase) {
    // Full sequence.
    case TRANS:
      N->phase = CAPTURE_GEN;
      if (N->trans_move && S::OK(POSITION, N->trans_move)) return N->trans_move;
      [[fallthrough]];
    case CAPTURE_GEN:
      N->phase = CAPTURE_MOVES;
      N->move = 0;
      S::Captures(POSITION, N->LIST, S::EnemyPieces(POSITION));
      [[fallthrough]];
    case CAPTURE_MOVES:
      while ((w = TakeCapture(N))) {
        if ((w & SAFE_CAPTURE) || S::SEE(POSITION, w)) return w;
        // The last slot is the terminator's: losing captures beyond it are handed out at once.
        if (N->bc >= BAD_CAPS_SIZE - 1) return w;
        N->BAD_CAPS[N->bc++] = w;
      }
      N->phase = KILLER1;
      if (KillerFits<White>(POSITION, D->killer1, N->trans_move)) return D->killer1;
      [[fallthrough]];
    case KILLER1:
      N->phase = KILLER2;
      if (KillerFits<White>(POSITION, D->killer2, N->trans_move)) return D->killer2;
      [[fallthrough]];
    case KILLER2: {
      N->phase = ORDINARY_MOVES;
      N->move = 0;
      typeMoveList *end = S::Ordinary(POSITION, N->LIST);
      SortOrdinary(N->LIST, end, N->trans_move, D->killer1, D->killer2);
    }
      [[fallthrough]];
    case ORDINARY_MOVES:
      if ((w = TakeInOrder(N))) return w;
      N->phase = BAD_CAPS;
      N->BAD_CAPS[N->bc] = 0;
      N->move = 0;
      [[fallthrough]];
    case BAD_CAPS:
      w = N->BAD_CAPS[N->move];
      if (w) N->move++;
      return w;

    // Reduced sequence: captures of TARGET without exchange test, then quiet checks.
    case TRANS2:
      N->phase = CAPTURE_PGEN2;
      if (N->trans_move && S::OK(POSITION, N->trans_move)) return N->trans_move;
      [[fallthrough]];
    case CAPTURE_PGEN2:
      N->phase = CAPTURE_MOVES2;
      N->move = 0;
      S::Captures(POSITION, N->LIST, N->TARGET);
      [[fallthrough]];
    case CAPTURE_MOVES2:
      if ((w = TakeCapture(N))) return w;
      N->phase = QUIET_CHECKS;
      N->move = 0;
      S::QuietChecks(POSITION, N->LIST, N->TARGET);
      [[fallthrough]];
    case QUIET_CHECKS:
      return TakeInOrder(N);

    case EVADE_PHASE:
      return TakeInOrder(N);

    // Low-depth sequence: all captures, quiet checks, then moves with a large positional gain.
    case TRANS3:
      N->phase = CAPTURE_GEN3;
      if (N->trans_move && S::OK(POSITION, N->trans_move)) return N->trans_move;
      [[fallthrough]];
    case CAPTURE_GEN3:
      N->phase = CAPTURE_MOVES3;
      N->move = 0;
      S::Captures(POSITION, N->LIST, S::EnemyPieces(POSITION));
      [[fallthrough]];
    case CAPTURE_MOVES3:
      if ((w = TakeCapture(N))) return w;
      N->phase = QUIET_CHECKS3;
      N->move = 0;
      S::QuietChecks(POSITION, N->LIST, S::EnemyPieces(POSITION));
      [[fallthrough]];
    case QUIET_CHECKS3:
      if ((w = TakeInOrder(N))) return w;
      N->phase = POSITIONAL_GAIN_PHASE;
      N->move = 0;
      S::Positional(POSITION, N->LIST, N->mask);
      [[fallthrough]];
    case POSITIONAL_GAIN_PHASE:
      return TakeInOrder(N);

    default:  // FASE_0 and anything beyond: the node has no more moves
      return 0;
  }
}

}  // namespace

uint32 NextWhite(typePOS *POSITION, typeNEXT *NextMove) { return Next<true>(POSITION, NextMove); }
uint32 NextBlack(typePOS *POSITION, typeNEXT *NextMove) { return Next<false>(POSITION, NextMove); }

// Quiet evasions are keyed by history (the low-depth in-check node keeps the generator's
// interposition mark in bit 15); the tail is kept sorted while walking back, so equal words keep
// their generation order.
void OrderEvasions(typePOS *POSITION, typeMoveList *LIST, typeMoveList *end, uint32 trans_move, int order) {
  const typeDYNAMIC *D = POSITION->DYN;
  const uint16 *history = &HISTORY[POSITION->cpu][0][0];
  for (typeMoveList *p = end; p-- > LIST;) {
    uint32 w = p->move, code = w & MOVE_CODE_MASK;
    uint32 h = history[POSITION->sq[MOVE_FROM(code)] * 64 + MOVE_TO(code)];
    if (trans_move && code == trans_move)
      w = order == EVASION_ORDER_PV ? w | 0xFFFF0000 : 0;
    else if (w > 0x80000000)
      ;  // a capture keeps its key
    else if (code == D->killer1)
      w |= 0x7FFF8000;
    else if (code == D->killer2)
      w |= 0x7FFF0000;
    else
      w |= order == EVASION_ORDER_LOW_DEPTH ? (h >> 1) << 16 : h << 15;
    typeMoveList *q = p;
    for (; q + 1 < end && (q + 1)->move > w; q++) q->move = (q + 1)->move;
    q->move = w;
  }
}
