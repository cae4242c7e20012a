// The triple-base probe of the evaluation: captures (and, with five men or more, check evasions)
// are resolved by a small search of their own before the table is read, so the tables need not be
// right where a capture decides.
#include "ZarthTripleBase.h"

// Evasion chains that keep giving check do not shorten; past this many plies the probe gives up.
#define TRIPLE_MAX_PLY 16

static int TripleProbe(typePOS *POSITION, int *v, int alpha, int beta, int ply);

// The results are -1, 0 and 1 for the side to move, and the probe needs them only as far as the
// window (alpha, beta) asks: a value at or above beta means at least that much, one at or below
// alpha at most that much, one between them is exact. So a capture whose stored result already
// settles the question is not searched further.

// Makes each move of [LIST, end) that is legal and probes the position after it. 1 with *best the
// best result among them (-1 when none), stopping at beta; 0 when a child is not available.
static int TripleChildren(typePOS *POSITION, typeMoveList *LIST, typeMoveList *end, int *best, int alpha, int beta,
                          int ply) {
  *best = -1;
  for (typeMoveList *m = LIST; m < end; m++) {
    const uint32 move = m->move & MOVE_CODE_MASK;
    Make(POSITION, move);
    Mobility(POSITION);
    if (MoverInCheck(POSITION)) {
      Undo(POSITION, move);
      continue;
    }
    int child;
    const int known = TripleProbe(POSITION, &child, -beta, -(alpha > *best ? alpha : *best), ply + 1);
    Undo(POSITION, move);
    if (!known) return 0;
    if (-child > *best) *best = -child;
    if (*best >= beta) return 1;
  }
  return 1;
}

static int TripleProbe(typePOS *POSITION, int *v, int alpha, int beta, int ply) {
  typeDYNAMIC *D = POSITION->DYN;
  if (D->oo || D->ep) return 0;
  if (POSITION->wtm ? D->bKcheck : D->wKcheck) return 0;
  if (ply > TRIPLE_MAX_PLY) return 0;
  const bool check = POSITION->wtm ? D->wKcheck != 0 : D->bKcheck != 0;
  typeMoveList LIST[MAX_MOVES];
  int b;
  if (check && POPCNT(POSITION->OccupiedBW) >= 5) {
    typeMoveList *end = EvasionMoves(POSITION, LIST, ~0ULL);
    if (!TripleChildren(POSITION, LIST, end, &b, alpha, beta, ply)) return 0;
    *v = b;
    return 1;
  }
  // The position as the tables see it: blocked pairs first, then each pair as two pawns.
  type_PiSq PQ;
  uint64 blocked = ZarthFirstBlocked(POSITION);
  int tb;
  uint64 ind;
  for (;;) {
    PQ.Blocked = blocked;
    const int described = BITBORDO_PQ(POSITION, &PQ);
    if (described && TRIPLE_opera(&PQ, &tb, &ind)) break;
    if (!blocked || !described || PQ.n > 3) return 0;
    blocked &= blocked - 1;
  }
  const int f = 2 - TripleResult(TABLE_TRIPLE_BASES + tb, ind);
  POSITION->tbhits++;
  // A stored result is never above the true one (where a capture decides, the table may hold
  // less): it is a lower bound, and only a stored result below beta needs the captures searched.
  if (f >= beta) {
    *v = f;
    return 1;
  }
  typeMoveList *end = CaptureMoves(POSITION, LIST, ~0ULL);
  if (!TripleChildren(POSITION, LIST, end, &b, alpha > f ? alpha : f, beta, ply)) return 0;
  *v = f > b ? f : b;
  return 1;
}

// With three results the window (-1, 1) is already exact: at most -1 is -1, at least 1 is 1.
int TRIPLE_VALUE(typePOS *POSITION, int *v) { return TripleProbe(POSITION, v, -1, 1, 0); }
