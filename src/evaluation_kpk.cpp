// King and pawn against king: the complete win/draw classification by retrograde analysis,
// packed one bit per pawn file. The engine reads the result as initialised data
// (evaluation_kpk_data.cpp, written by tools/kpk_data); the solver is kept for that tool and for
// the test that the data is still its result.
#include <cstdlib>
#include <cstring>
#include "evaluation_terms.h"

// Work table of the solver: 1 = the side with the pawn wins. [to move][own king][defender][pawn]
static uint8 KpkWin[2][64][64][64];
enum { PAWN_SIDE = 0, DEFENDER = 1 };

static bool Adjacent(int a, int b) {
  int df = abs(FILE_OF(a) - FILE_OF(b)), dr = abs(RANK(a) - RANK(b));
  return (df | dr) && df <= 1 && dr <= 1;
}
static bool PawnAttacks(int pawn, int s) {
  return RANK(s) == RANK(pawn) + 1 && abs(FILE_OF(s) - FILE_OF(pawn)) == 1;
}
static uint64 KING_STEPS[64];
static uint64 KingMoves(int s) { return KING_STEPS[s]; }

// Rook or queen attacks on an empty board apart from one blocker (the own king).
static uint64 LineAttacks(int from, bool diagonal, bool straight, int blocker) {
  static const int steps[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  uint64 att = 0;
  for (int d = 0; d < 8; d++) {
    if ((d < 4 && !straight) || (d >= 4 && !diagonal)) continue;
    int f = FILE_OF(from) + steps[d][0], r = RANK(from) + steps[d][1];
    while (f >= 0 && f < 8 && r >= 0 && r < 8) {
      int s = 8 * r + f;
      att |= 1ULL << s;
      if (s == blocker) break;
      f += steps[d][0];
      r += steps[d][1];
    }
  }
  return att;
}

// The defender to move after the pawn became a queen or rook on q: a win unless the new piece
// can be taken or the defender is stalemated.
static bool PromotionWins(int wk, int bk, int q, bool queen) {
  uint64 piece = LineAttacks(q, queen, true, wk);
  if (Adjacent(bk, q) && !Adjacent(wk, q)) return false;
  for (uint64 t = KingMoves(bk); t; BitClear(t)) {
    int s = BSF(t);
    if (s != q && !Adjacent(wk, s) && !((piece >> s) & 1)) return true;
  }
  return (piece >> bk) & 1;  // no move: mate or stalemate
}

static bool Legal(int to_move, int wk, int bk, int p) {
  if (wk == bk || wk == p || bk == p || Adjacent(wk, bk)) return false;
  return !(to_move == PAWN_SIDE && PawnAttacks(p, bk));
}

static bool PawnSideWins(int wk, int bk, int p) {
  for (uint64 t = KingMoves(wk); t; BitClear(t)) {
    int s = BSF(t);
    if (s != p && !Adjacent(s, bk) && KpkWin[DEFENDER][s][bk][p]) return true;
  }
  int front = p + 8;
  if (front == wk || front == bk) return false;
  if (RANK(front) == R8) return PromotionWins(wk, bk, front, true) || PromotionWins(wk, bk, front, false);
  if (KpkWin[DEFENDER][wk][bk][front]) return true;
  int jump = p + 16;
  return RANK(p) == R2 && jump != wk && jump != bk && KpkWin[DEFENDER][wk][bk][jump];
}

static bool DefenderLoses(int wk, int bk, int p) {
  bool any_move = false;
  for (uint64 t = KingMoves(bk); t; BitClear(t)) {
    int s = BSF(t);
    if (s == wk || Adjacent(s, wk) || PawnAttacks(p, s)) continue;
    if (s == p) return false;  // takes the undefended pawn
    any_move = true;
    if (!KpkWin[PAWN_SIDE][wk][s][p]) return false;
  }
  return any_move || PawnAttacks(p, bk);  // no move: mated by the pawn, or stalemate
}

void SolveKingPawnTables(uint8 *wtm, uint8 *btm) {
  memset(KpkWin, 0, sizeof(KpkWin));
  for (int s = 0; s < 64; s++) {
    KING_STEPS[s] = 0;
    for (int t = 0; t < 64; t++)
      if (Adjacent(s, t)) KING_STEPS[s] |= 1ULL << t;
  }
  // Pawn moves only go forward, so each pawn square is solved once the squares ahead are.
  for (int p = H7; p >= A2; p--) {
    if (FILE_OF(p) > FD) continue;  // files e-h are the mirror of files a-d
    for (bool changed = true; changed;) {
      changed = false;
      for (int wk = 0; wk < 64; wk++)
        for (int bk = 0; bk < 64; bk++) {
          if (!KpkWin[PAWN_SIDE][wk][bk][p] && Legal(PAWN_SIDE, wk, bk, p) && PawnSideWins(wk, bk, p))
            KpkWin[PAWN_SIDE][wk][bk][p] = 1, changed = true;
          if (!KpkWin[DEFENDER][wk][bk][p] && Legal(DEFENDER, wk, bk, p) && DefenderLoses(wk, bk, p))
            KpkWin[DEFENDER][wk][bk][p] = 1, changed = true;
        }
    }
  }
  memset(wtm, 0, KPK_TABLE_SIZE);
  memset(btm, 0, KPK_TABLE_SIZE);
  for (int wk = 0; wk < 64; wk++)
    for (int bk = 0; bk < 64; bk++)
      for (int p = A2; p <= H7; p++) {
        int m = FILE_OF(p) > FD ? 7 : 0;  // file mirror
        int idx = KpkIndex(wk, bk, p);
        wtm[idx] |= KpkWin[PAWN_SIDE][wk ^ m][bk ^ m][p ^ m] << FILE_OF(p);
        btm[idx] |= KpkWin[DEFENDER][wk ^ m][bk ^ m][p ^ m] << FILE_OF(p);
      }
}
