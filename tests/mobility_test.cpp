// Attack maps, checkers and x-rays of the mobility pass: hand-made cases and a slow
// square-walking reference over positions from real games.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "arrays.h"
#include "quorvel.h"

namespace {

typePOS P;
typeDYNAMIC D[2];

uint64 Set(std::initializer_list<int> squares) {
  uint64 b = 0;
  for (int s : squares) b |= 1ULL << s;
  return b;
}

// Places the board field of a FEN on P and fills everything the mobility pass reads.
void Place(const char *board) {
  static const char letters[] = ".PNKBBRQ.pnkbbrq";
  memset(&P, 0, sizeof P);
  memset(D, 0, sizeof D);
  P.DYN_ROOT = D;
  P.DYN = D + 1;
  int file = 0, rank = 7;
  for (const char *c = board; *c && *c != ' '; c++) {
    if (*c == '/') { rank--; file = 0; continue; }
    if (*c >= '1' && *c <= '8') { file += *c - '0'; continue; }
    const char *hit = strchr(letters + 1, *c);
    ASSERT_TRUE(hit && file < 8 && rank >= 0) << board;
    int s = 8 * rank + file++, p = (int)(hit - letters);
    if ((p & 7) == wEnumBL && (DARK_SQUARES >> s & 1)) p++;  // dark-square bishop
    P.sq[s] = p;
    P.bitboard[p] |= 1ULL << s;
    P.bitboard[p & 8] |= 1ULL << s;
    P.OccupiedBW |= 1ULL << s;
    P.OccupiedL90 |= SetL90[s];
    P.OccupiedL45 |= SetL45[s];
    P.OccupiedR45 |= SetR45[s];
    if (p == wEnumK) P.wKsq = s;
    if (p == bEnumK) P.bKsq = s;
  }
}

// ---------------------------------------------------------------- slow reference

bool On(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }
const int kDirs[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
const int kKnight[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};

bool MovesAlong(int piece, int dir) {  // dirs 0-3 straight, 4-7 diagonal
  int t = piece & 7;
  return t == wEnumQ || (dir < 4 ? t == wEnumR : (t == wEnumBL || t == wEnumBD));
}

uint64 PieceAttacks(int s) {
  int p = P.sq[s], t = p & 7, f = s % 8, r = s / 8;
  uint64 att = 0;
  auto add = [&att](int ff, int rr) { if (On(ff, rr)) att |= 1ULL << (8 * rr + ff); };
  if (t == wEnumP) {
    int fwd = p == wEnumP ? 1 : -1;
    add(f - 1, r + fwd);
    add(f + 1, r + fwd);
  } else if (t == wEnumN) {
    for (auto &k : kKnight) add(f + k[0], r + k[1]);
  } else if (t == wEnumK) {
    for (auto &d : kDirs) add(f + d[0], r + d[1]);
  } else {
    for (int i = 0; i < 8; i++) {
      if (!MovesAlong(p, i)) continue;
      for (int ff = f + kDirs[i][0], rr = r + kDirs[i][1]; On(ff, rr); ff += kDirs[i][0], rr += kDirs[i][1]) {
        att |= 1ULL << (8 * rr + ff);
        if (P.sq[8 * rr + ff]) break;
      }
    }
  }
  return att;
}

struct Maps {
  uint64 att[2], checkers[2], xray[2];  // [0] White, [1] Black; checkers[0] attack the Black king
  uint8 behind[2][64];
};

// Walks out of each king: a lone piece followed by an enemy slider of the right kind is an x-ray.
Maps Reference() {
  Maps m = {};
  for (int s = 0; s < 64; s++) {
    if (!P.sq[s]) continue;
    int c = P.sq[s] >> 3;
    uint64 a = PieceAttacks(s);
    m.att[c] |= a;
    if (a >> (c ? P.wKsq : P.bKsq) & 1) m.checkers[c] |= 1ULL << s;
  }
  for (int c = 0; c < 2; c++) {
    int k = c ? P.wKsq : P.bKsq;
    for (int i = 0; i < 8; i++) {
      int first = -1;
      for (int f = k % 8 + kDirs[i][0], r = k / 8 + kDirs[i][1]; On(f, r); f += kDirs[i][0], r += kDirs[i][1]) {
        int s = 8 * r + f, p = P.sq[s];
        if (!p) continue;
        if (first < 0) { first = s; continue; }
        if ((p >> 3) == c && MovesAlong(p, i)) {
          m.xray[c] |= 1ULL << first;
          m.behind[c][first] = s;
        }
        break;
      }
    }
  }
  return m;
}

void ExpectMatchesReference(const char *fen) {
  Maps m = Reference();
  typeDYNAMIC *d = P.DYN;
  EXPECT_EQ(d->wAtt, m.att[0]) << fen;
  EXPECT_EQ(d->bAtt, m.att[1]) << fen;
  EXPECT_EQ(d->bKcheck, m.checkers[0]) << fen;
  EXPECT_EQ(d->wKcheck, m.checkers[1]) << fen;
  EXPECT_EQ(d->wXray, m.xray[0]) << fen;
  EXPECT_EQ(d->bXray, m.xray[1]) << fen;
  for (uint64 x = m.xray[0]; x; x &= x - 1) EXPECT_EQ(P.XRAYw[BSF(x)], m.behind[0][BSF(x)]) << fen;
  for (uint64 x = m.xray[1]; x; x &= x - 1) EXPECT_EQ(P.XRAYb[BSF(x)], m.behind[1][BSF(x)]) << fen;
}

class MobilityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitArrays(); }
};

// ---------------------------------------------------------------- cases

TEST_F(MobilityTest, XrayThroughALonePiece) {
  Place("8/8/8/8/8/4k3/3p4/2B1K3");  // bishop c1, Black pawn d2, Black king e3
  Mobility(&P);
  EXPECT_EQ(P.DYN->wXray, Set({D2}));
  EXPECT_EQ(P.XRAYw[D2], C1);
  EXPECT_EQ(P.DYN->bKcheck, 0u);
  ExpectMatchesReference("c1-d2-e3");

  // Black queen pinning a White knight on the file; an own piece in front is a discovery.
  Place("4q2k/8/8/8/8/8/4N3/4K2R");
  Mobility(&P);
  EXPECT_EQ(P.DYN->bXray, Set({E2}));
  EXPECT_EQ(P.XRAYb[E2], E8);
  Place("7k/8/8/8/8/K7/1N6/Q7");
  Mobility(&P);
  EXPECT_EQ(P.DYN->wXray, Set({B2}));  // the queen's diagonal through the own knight
}

TEST_F(MobilityTest, XrayNeedsExactlyOneBlockerOnTheSharedLine) {
  Place("4k3/8/4p3/8/4P3/8/8/K3R3");
  Mobility(&P);
  EXPECT_EQ(P.DYN->wXray, 0u);
  EXPECT_EQ(P.DYN->bKcheck, 0u);
  // A queen sharing a diagonal with the king is judged on that diagonal only: its file ray
  // meets the king's other diagonal on A7, which is no pin.
  Place("8/8/8/8/3k4/8/1p6/Q3K3");
  Mobility(&P);
  EXPECT_EQ(P.DYN->wXray, Set({B2}));
  EXPECT_EQ(P.XRAYw[B2], A1);
  ExpectMatchesReference("queen a1, pawn b2, king d4");
}

TEST_F(MobilityTest, CheckersOfEveryKind) {
  struct { const char *board; uint64 bKcheck, wKcheck; } cases[] = {
      {"4k3/8/3N4/8/8/8/8/4K3", Set({D6}), 0},               // knight
      {"4k3/3P4/8/8/8/8/8/4K3", Set({D7}), 0},               // pawn
      {"4k3/8/8/8/8/8/8/R3K2R", 0, 0},                        // rooks not on the king's line
      {"4k3/8/8/b7/8/8/8/4K3", 0, Set({A5})},                 // bishop, long range
      {"4k3/8/8/8/8/8/3p1q2/4K3", 0, Set({D2, F2})},          // double check by pawn and queen
      {"7k/8/8/8/8/8/8/K6R", Set({H1}), 0},                   // rook along the file
      {"r3k3/8/8/8/8/8/8/R3K3", 0, 0},                        // rooks facing each other only
      {"8/8/8/8/8/5k2/8/4K3", 0, 0},
  };
  for (auto &c : cases) {
    Place(c.board);
    Mobility(&P);
    EXPECT_EQ(P.DYN->bKcheck, c.bKcheck) << c.board;
    EXPECT_EQ(P.DYN->wKcheck, c.wKcheck) << c.board;
    ExpectMatchesReference(c.board);
  }
}

TEST_F(MobilityTest, CheckingSliderHasNoXray) {
  // The rook checks through an empty file; the rook behind it on the same file x-rays
  // through the first one, which is a discovered-check candidate.
  Place("4k3/8/8/8/8/4R3/8/4R1K1");
  Mobility(&P);
  EXPECT_EQ(P.DYN->bKcheck, Set({E3}));
  EXPECT_EQ(P.DYN->wXray, Set({E3}));
  EXPECT_EQ(P.XRAYw[E3], E1);
}

TEST_F(MobilityTest, PawnAttacksDoNotWrap) {
  Place("4k3/p6p/8/8/8/8/P6P/4K3");
  Mobility(&P);
  EXPECT_EQ(P.DYN->wAtt & Set({B3, G3, H3, A3}), Set({B3, G3}));
  EXPECT_EQ(P.DYN->bAtt & Set({B6, G6, A6, H6}), Set({B6, G6}));
  ExpectMatchesReference("edge pawns");
}

// Every field against the slow reference over positions from real play.
TEST_F(MobilityTest, GamePositionsMatchReference) {
  FILE *f = fopen(QUORVEL_TEST_DATA "/game_positions.fen", "r");
  ASSERT_NE(f, nullptr);
  char line[256];
  int n = 0;
  while (fgets(line, sizeof line, f)) {
    Place(line);
    P.DYN->wXray = P.DYN->bXray = ~0ULL;  // must be cleared by the pass
    Mobility(&P);
    ExpectMatchesReference(line);
    n++;
  }
  fclose(f);
  EXPECT_GT(n, 100);
}

}  // namespace
