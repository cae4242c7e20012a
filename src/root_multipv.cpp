// The multi-line root: one analysis iteration that keeps, sorted by score, every root move that
// beats an admission threshold. While fewer lines than wanted are known the threshold is the best
// line's score minus the margin option, afterwards the score of the last wanted line. A move that
// can join is resolved to an exact score in a window centred on its score of the last iteration;
// a move that cannot join is only shown to stay at or below the threshold.
//
// MPV[0 ...] up to the first move 0 holds distinct root moves: this iteration's lines, sorted, then
// the previous iteration's lines not searched yet. A line that joins takes the slot after the
// lines found so far, and the old line it displaces moves to the slot the joining move held, so
// no move is listed twice and no old line loses its window centre before its move is searched.
#include "root_search.h"

#define MPV_SIZE 256
#define MPV_NARROW 8  // half-width of a window around last iteration's score

uint64 MPV_START_CLOCK;

namespace {

// Slot of the move in the list: where it stands, or the terminator when it is not listed.
int LineSlot(uint32 move) {
  int i = 0;
  while (i < MPV_SIZE - 2 && MPV[i].move && MPV[i].move != move) i++;
  return i;
}

void SetLine(int slot, uint32 move, int value, int alpha, int beta, int depth) {
  typeMPV *L = MPV + slot;
  bool was_end = L->move == 0;
  L->move = move;
  L->Value = value;
  L->alpha = alpha;
  L->beta = beta;
  L->depth = (uint32)depth;
  // Entries behind the terminator are left over from older iterations: keep them out of sight.
  if (was_end) MPV[slot + 1].move = 0;
}

// The move joins as line number `good` (0-based); the lines [0, good] are then sorted by score.
void AdmitLine(int good, uint32 move, int value, int depth) {
  int slot = LineSlot(move);
  if (slot > good) {
    if (!MPV[slot].move) MPV[slot + 1].move = 0;
    MPV[slot] = MPV[good];
  }
  SetLine(good, move, value, -VALUE_MATE, VALUE_MATE, depth);
  for (int i = good; i > 0 && MPV[i - 1].Value < MPV[i].Value; i--) {
    typeMPV t = MPV[i];
    MPV[i] = MPV[i - 1];
    MPV[i - 1] = t;
  }
}

// The root list starts with the lines in their order; the rest follows by subtree size.
void ReorderRootList(int good, int count) {
  for (int i = 0; i < good && i < count; i++)
    for (int j = i; j < count; j++)
      if (ROOT_MOVE_LIST[j].move == MPV[i].move) {
        typeRootMoveList t = ROOT_MOVE_LIST[i];
        ROOT_MOVE_LIST[i] = ROOT_MOVE_LIST[j];
        ROOT_MOVE_LIST[j] = t;
        break;
      }
  for (int i = good + 1; i < count; i++) {
    typeRootMoveList e = ROOT_MOVE_LIST[i];
    int j = i;
    for (; j > good && ROOT_MOVE_LIST[j - 1].nodes < e.nodes; j--) ROOT_MOVE_LIST[j] = ROOT_MOVE_LIST[j - 1];
    ROOT_MOVE_LIST[j] = e;
  }
}

// Exact score of the move just made, from a window around target that shifts and widens on every
// failure; each failure is shown as the move's line with its bound. Gives up once the score is
// known to be at or below floor while other lines exist. Sets *stopped when the search was stopped.
template <bool White> int LineSearch(typePOS *POSITION, uint32 move, int depth, int n, bool check, int target,
                                     int delta, int floor, int good, bool *stopped) {
  for (;;) {
    int lower = target - delta > floor ? target - delta : floor;
    int upper = target + delta;
    // A centre far below the floor leaves no window: test the floor itself.
    if (upper <= lower) upper = lower + 1;
    int v = PVChild<White>(POSITION, lower, upper, n, check);
    if (Stopped(POSITION)) return *stopped = true, 0;
    if (lower < v && v < upper) return v;
    if (v <= floor && good > 0) return v;
    SetLine(LineSlot(move), move, v, lower, upper, depth);
    SearchSide<White>::Undo(POSITION, move);
    Information(POSITION, RootElapsed(), lower, v, upper);
    RootMake<White>(POSITION, move);
    target += v < upper ? -(delta / 2) : delta / 2;
    if (target + delta > ROOT_DECISIVE - 1 || target - delta < -(ROOT_DECISIVE - 1)) {
      delta = VALUE_MATE;
      target = 0;
    } else
      delta += delta / 2;
  }
}

// Whether the move just made beats the threshold alpha, and if so by how much: the result is at
// or below alpha when it does not, else a score found in a window widened upwards from alpha.
template <bool White> int ThresholdSearch(typePOS *POSITION, int alpha, int n, bool check) {
  int climbed = RootLadder<White>(POSITION, alpha, n, check);
  if (climbed == 3) return alpha;
  if (climbed < 3) {
    int v = ScoutChild<White>(POSITION, alpha, n, check);
    if (v <= alpha) return v;
    v = PVChild<White>(POSITION, alpha, alpha + 1, n, check);
    if (v <= alpha) return v;
  }
  int h = MPV_NARROW;
  int v = PVChild<White>(POSITION, alpha, alpha + h, n, check);
  while (v >= alpha + h && !Stopped(POSITION)) {
    h += h / 2;
    if (alpha + h >= ROOT_DECISIVE) h = VALUE_MATE - alpha;
    v = PVChild<White>(POSITION, alpha, alpha + h, n, check);
  }
  return v;
}

template <bool White> int MultiPV(typePOS *POSITION, int depth) {
  using S = SearchSide<White>;
  MPV_START_CLOCK = START_CLOCK;
  if (depth <= 13)
    for (int i = 0; i < MPV_SIZE; i++) MPV[i].move = 0, MPV[i].Value = 0;
  const int count = RootStart(depth);
  const uint64 key = POSITION->DYN->HASH;
  const bool restricted = DO_SEARCH_MOVES;
  uint64 nodes = RootNodes(POSITION);
  int good = 0, ALPHA = -VALUE_MATE, best = VALUE_NONE;

  for (int cnt = 0; cnt < count; cnt++) {
    typeRootMoveList *R = ROOT_MOVE_LIST + cnt;
    const uint32 move = R->move;
    int target = 0, delta = VALUE_MATE;
    const typeMPV *old = MPV + LineSlot(move);
    if (old->move == move && old->Value != VALUE_NONE) target = old->Value, delta = MPV_NARROW;
    const int floor = good ? MPV[0].Value - MULTI_CENTI_PAWN_PV : VALUE_NONE;

    RootMake<White>(POSITION, move);
    const bool check = GaveCheck<White>(POSITION);
    const int n = depth - 2 + RootExtension<White>(POSITION, move, check);
    if (DO_OUTPUT && depth > 23 && ANALYSING) ReportCurrentMove(move, cnt);

    int v;
    bool stopped = false;
    if (good < MULTI_PV || depth <= 2)
      v = LineSearch<White>(POSITION, move, depth, n, check, target, delta, floor, good, &stopped);
    else
      v = ThresholdSearch<White>(POSITION, ALPHA, n, check);
    S::Undo(POSITION, move);
    if (stopped || Stopped(POSITION)) return 0;

    RootRecordNodes(POSITION, R, &nodes);
    if (v <= ALPHA) {
      R->value = ALPHA;
      continue;
    }
    R->value = v;
    if (v > best) HashLowerNew(key, move, depth, v, HASH_FLAG_PV_LOWER, POSITION->height);
    AdmitLine(good++, move, v, depth);
    best = MPV[0].Value;
    if (good < MULTI_PV) {
      ALPHA = MPV[0].Value - MULTI_CENTI_PAWN_PV;
      if (ALPHA < -VALUE_MATE) ALPHA = -VALUE_MATE;
    } else
      ALPHA = MPV[MULTI_PV - 1].Value;
    ROOT_SCORE = MPV[0].Value;
    ROOT_BEST_MOVE = MPV[0].move;
    Information(POSITION, RootElapsed(), -VALUE_MATE, MPV[0].Value, VALUE_MATE);
  }

  MPV[good].move = 0;
  if (!good) return 0;  // no root move: the analysis root does not start an iteration then
  ReorderRootList(good, count);
  ROOT_DEPTH = depth;
  if (!restricted) HashExactNew(key, MPV[0].move, depth, MPV[0].Value, HASH_FLAG_EXACT, POSITION->height);
  Information(POSITION, RootElapsed(), -VALUE_MATE, MPV[0].Value, VALUE_MATE);
  return MPV[0].Value;
}

}  // namespace

int WhiteMultiPV(typePOS *POSITION, int depth) { return MultiPV<true>(POSITION, depth); }
int BlackMultiPV(typePOS *POSITION, int depth) { return MultiPV<false>(POSITION, depth); }
