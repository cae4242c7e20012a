// Geometry tables and Zobrist keys, checked against slow definitions from board geometry.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>

#include "arrays.h"
#include "quorvel.h"

namespace {

uint64 Set(std::initializer_list<int> squares) {
  uint64 b = 0;
  for (int s : squares) b |= 1ULL << s;
  return b;
}

bool On(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }

// Slider attacks by walking the rays square by square over a plain occupancy.
uint64 WalkRays(int s, uint64 occ, const int (*dirs)[2]) {
  uint64 att = 0;
  for (int i = 0; i < 4; i++)
    for (int f = s % 8 + dirs[i][0], r = s / 8 + dirs[i][1]; On(f, r); f += dirs[i][0], r += dirs[i][1]) {
      att |= 1ULL << (8 * r + f);
      if (occ >> (8 * r + f) & 1) break;
    }
  return att;
}
const int kDiagonal[4][2] = {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
const int kStraight[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// A position record holding only an occupancy in its four orientations.
typePOS *Occupancy(uint64 occ) {
  static typePOS P;
  P.OccupiedBW = occ;
  P.OccupiedL90 = P.OccupiedL45 = P.OccupiedR45 = 0;
  for (int s = 0; s < 64; s++)
    if (occ >> s & 1) {
      P.OccupiedL90 |= 1ULL << Left90[s];
      P.OccupiedL45 |= 1ULL << Left45[s];
      P.OccupiedR45 |= 1ULL << Right45[s];
    }
  return &P;
}

uint64 FlipRanks(uint64 b) { return __builtin_bswap64(b); }

class ArraysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitArrays(); }
};

// Rotation tables, shifts and LineMask all at once: the looked-up attacks must equal the walked
// ones for every square under sparse, dense and edge-heavy occupancies.
TEST_F(ArraysTest, LineAttacksMatchRayWalking) {
  std::mt19937_64 rng(20240611);
  const uint64 edges = RankArray[R1] | RankArray[R8] | FileArray[FA] | FileArray[FH];
  for (int s = 0; s < 64; s++)
    for (int trial = 0; trial < 3000; trial++) {
      uint64 occ = rng();
      switch (trial % 4) {
        case 1: occ &= rng() & rng(); break;  // sparse
        case 2: occ |= rng(); break;           // dense
        case 3: occ &= edges; break;           // blockers on the edge squares
      }
      if (trial & 8) occ |= 1ULL << s;
      typePOS *P = Occupancy(occ);
      ASSERT_EQ(AttB(P, s), WalkRays(s, occ, kDiagonal)) << "square " << s << " occ " << std::hex << occ;
      ASSERT_EQ(AttR(P, s), WalkRays(s, occ, kStraight)) << "square " << s << " occ " << std::hex << occ;
    }
}

TEST_F(ArraysTest, LineMaskEdgesAndOneSquareDiagonals) {
  EXPECT_EQ(LineShift[0][H8], 64);
  EXPECT_EQ(LineShift[1][A8], 64);
  for (int k = 0; k < 64; k++) {
    EXPECT_EQ(LineMask[0][A1][k], 0u);
    EXPECT_EQ(LineMask[0][H8][k], 0u);
    EXPECT_EQ(LineMask[1][H1][k], 0u);
    EXPECT_EQ(LineMask[1][A8][k], 0u);
  }
  EXPECT_EQ(LineMask[2][A1][0], Set({B1, C1, D1, E1, F1, G1, H1}));
  EXPECT_EQ(LineMask[2][A1][63], Set({B1}));
  EXPECT_EQ(LineMask[2][H8][63], Set({G8}));
  // Direction 1 from D4: positions run by file, so F6 is position 5 (bit 4 of the index).
  EXPECT_EQ(LineMask[1][D4][1 << 4], Set({E5, F6, C3, B2, A1}));
  // Files are numbered from rank 8: a rook on E8 blocked on E5 (position 3, bit 2).
  EXPECT_EQ(LineMask[3][E8][1 << 2], Set({E7, E6, E5}));
}

TEST_F(ArraysTest, LineDirections) {
  struct { int a, b, d; } cases[] = {
      {E4, E4, 37}, {A1, H8, 1}, {A8, H1, 0}, {A1, B3, 37}, {A1, H1, 2}, {C2, C7, 3}, {H1, A8, 0}, {G7, B2, 1},
  };
  for (auto &c : cases) EXPECT_EQ(LINE[c.a][c.b], c.d) << c.a << "-" << c.b;
  // Every pair on a line: b lies on a's empty-board line of that direction, and only there.
  for (int a = 0; a < 64; a++)
    for (int b = 0; b < 64; b++) {
      int found = 37;
      for (int d = 0; d < 4; d++)
        if (LineMask[d][a][0] >> b & 1) found = d;
      ASSERT_EQ(LINE[a][b], found) << a << "-" << b;
    }
}

TEST_F(ArraysTest, InterposeAndEvade) {
  EXPECT_EQ(INTERPOSE[E1][E8], Set({E2, E3, E4, E5, E6, E7, E8}));
  EXPECT_EQ(INTERPOSE[E1][F3], Set({F3}));
  EXPECT_EQ(INTERPOSE[E1][E1], Set({E1}));
  EXPECT_EQ(INTERPOSE[A1][H8], Set({B2, C3, D4, E5, F6, G7, H8}));
  EXPECT_EQ(EVADE[E1][E8], Set({D1, F1, D2, F2}));
  EXPECT_EQ(EVADE[E1][E2], Set({D1, F1, D2, E2, F2}));
  EXPECT_EQ(EVADE[E1][E1], 0u);
  EXPECT_EQ(EVADE[A1][H8], Set({A2, B1}));  // B2 stays on the diagonal; the square behind is off board
  EXPECT_EQ(EVADE[E4][F6], AttK[E4]);       // a knight check removes no king step

  for (int k = 0; k < 64; k++)
    for (int c = 0; c < 64; c++) {
      if (k == c) continue;
      if (LINE[k][c] == 37) {
        ASSERT_EQ(EVADE[k][c], AttK[k]);
        ASSERT_EQ(INTERPOSE[k][c], 1ULL << c);
        continue;
      }
      // Between k and c: what each attacks with only the other on the board, plus c.
      uint64 between = WalkRays(k, 1ULL << c, LINE[k][c] < 2 ? kDiagonal : kStraight) &
                       WalkRays(c, 1ULL << k, LINE[k][c] < 2 ? kDiagonal : kStraight);
      ASSERT_EQ(INTERPOSE[k][c], between | 1ULL << c) << k << "-" << c;
      for (int t = 0; t < 64; t++) {
        if (!(AttK[k] >> t & 1)) continue;
        bool allowed = t == c || LINE[k][t] != LINE[k][c];
        ASSERT_EQ((bool)(EVADE[k][c] >> t & 1), allowed) << k << "-" << c << " to " << t;
      }
    }
}

TEST_F(ArraysTest, PointTables) {
  EXPECT_EQ(AttN[A1], Set({B3, C2}));
  EXPECT_EQ(AttN[H8], Set({G6, F7}));
  EXPECT_EQ(AttK[A8], Set({A7, B7, B8}));
  EXPECT_EQ(AttPw[E4], Set({D3, F3}));
  EXPECT_EQ(AttPw[A5], Set({B4}));
  EXPECT_EQ(AttPb[H4], Set({G5}));
  for (int f = 0; f < 8; f++) {
    EXPECT_EQ(AttPw[f], 0u);
    EXPECT_EQ(AttPb[56 + f], 0u);
  }
  for (int s = 0; s < 64; s++) {
    ASSERT_EQ(DIAG[s], WalkRays(s, 0, kDiagonal));
    ASSERT_EQ(ORTHO[s], WalkRays(s, 0, kStraight));
    ASSERT_EQ(NON_DIAG[s] | DIAG[s], ~0ULL);
    ASSERT_EQ(SetL45[s] | ClearL45[s], ~0ULL);
    ASSERT_EQ(SetR45[s], 1ULL << Right45[s]);
    ASSERT_EQ(SetL90[s] & ClearL90[s], 0u);
  }
}

TEST_F(ArraysTest, PawnStructureMasks) {
  EXPECT_EQ(IsolatedFiles[FA], FileArray[FB]);
  EXPECT_EQ(IsolatedFiles[FE], FileArray[FD] | FileArray[FF]);
  EXPECT_EQ(PassedPawnW[E6], Set({D7, E7, F7, D8, E8, F8}));
  EXPECT_EQ(PassedPawnW[A7], Set({A8, B8}));
  EXPECT_EQ(ProtectedPawnW[E2], Set({D1, F1, D2, F2}));
  EXPECT_EQ(OpenFileW[E6], Set({E7, E8}));
  EXPECT_EQ(DOUBLED[E4], FileArray[FE] & ~Set({E4}));
  EXPECT_EQ(ConnectedPawns[A1], Set({B1, B2, B3}));
  EXPECT_EQ(ConnectedPawns[E4], (FileArray[FD] | FileArray[FF]) & ~(RankArray[R1] | RankArray[R7] | RankArray[R8]));
  EXPECT_EQ(InFrontW[R6], RankArray[R7] | RankArray[R8]);
  EXPECT_EQ(NotInFrontW[R6], ~InFrontW[R6]);
  EXPECT_EQ(FilesLeft[FA], 0u);
  EXPECT_EQ(FilesLeft[FC], FileArray[FA] | FileArray[FB]);
  EXPECT_EQ(FilesRight[FH], 0u);
  EXPECT_EQ(LEFT2[C4], Set({A4}));
  EXPECT_EQ(LEFT2[B4], 0u);
  EXPECT_EQ(LONG_DIAG[B1], Set({C2, D3, E4, F5, G6, H7}));
  EXPECT_EQ(LONG_DIAG[G1], Set({F2, E3, D4, C5, B6, A7}));
  EXPECT_EQ(LONG_DIAG[D4], Set({E5, F6, G7, H8, E3, F2, G1}));
  EXPECT_EQ(LONG_DIAG[E5], Set({D6, C7, B8, D4, C3, B2, A1}));
}

TEST_F(ArraysTest, QuadrantAndShepherd) {
  // A pawn on A2 runs as if from A3: a king on F8 catches it with White to move, G8 does not.
  EXPECT_FALSE(QuadrantBKwtm[A2] >> F8 & 1);
  EXPECT_TRUE(QuadrantBKwtm[A2] >> G8 & 1);
  EXPECT_FALSE(QuadrantBKbtm[A2] >> G8 & 1);
  EXPECT_TRUE(QuadrantBKbtm[A2] >> H8 & 1);
  // Pawn on E5: the king on A8 is outside the square with White to move, inside with Black to move.
  EXPECT_TRUE(QuadrantBKwtm[E5] >> A8 & 1);
  EXPECT_FALSE(QuadrantBKwtm[E5] >> B8 & 1);
  EXPECT_FALSE(QuadrantBKbtm[E5] >> A8 & 1);
  EXPECT_EQ(ShepherdWK[E6], Set({D7, E7, F7, D8, E8, F8}));
  EXPECT_EQ(ShepherdWK[E8], ShepherdWK[E6]);
  EXPECT_EQ(ShepherdWK[E5], Set({D7, E7, F7}));
  EXPECT_EQ(ShepherdWK[E4], 0u);
  EXPECT_EQ(ShepherdWK[A6], Set({B7, B8}));
  EXPECT_EQ(ShepherdWK[H7], Set({G7, G8}));
  EXPECT_EQ(ShepherdBK[D4], Set({C2, D2, E2}));
}

// Black's masks are White's with the ranks flipped.
TEST_F(ArraysTest, BlackMasksMirrorWhite) {
  for (int s = 0; s < 64; s++) {
    int m = s ^ 56;
    ASSERT_EQ(PassedPawnB[s], FlipRanks(PassedPawnW[m])) << s;
    ASSERT_EQ(ProtectedPawnB[s], FlipRanks(ProtectedPawnW[m])) << s;
    ASSERT_EQ(OpenFileB[s], FlipRanks(OpenFileW[m])) << s;
    ASSERT_EQ(QuadrantWKbtm[s], FlipRanks(QuadrantBKwtm[m])) << s;
    ASSERT_EQ(QuadrantWKwtm[s], FlipRanks(QuadrantBKbtm[m])) << s;
    ASSERT_EQ(ShepherdBK[s], FlipRanks(ShepherdWK[m])) << s;
    ASSERT_EQ(AttPb[s], FlipRanks(AttPw[m])) << s;
  }
  for (int r = 0; r < 8; r++) ASSERT_EQ(InFrontB[r], FlipRanks(InFrontW[7 - r]));
}

TEST_F(ArraysTest, CastlingKeysCombineByXor) {
  EXPECT_EQ(ZobristCastling[0], 0u);
  EXPECT_EQ(ZobristCastling[15], ZobristCastling[1] ^ ZobristCastling[2] ^ ZobristCastling[4] ^ ZobristCastling[8]);
  for (int a = 0; a < 16; a++)
    for (int b = 0; b < 16; b++) ASSERT_EQ(ZobristCastling[a ^ b], ZobristCastling[a] ^ ZobristCastling[b]);
}

// The keys come from a fixed generator in a fixed order; replay it independently.
TEST_F(ArraysTest, KeysFollowTheGeneratorSequence) {
  uint64 state = 1;
  auto draw = [&state]() {
    uint64 key = 0;
    for (int i = 0; i < 4; i++) {
      state = state * 0x79A51220A173D66DULL + 1234567891ULL;
      key = key << 16 | (state >> 32 & 0xFFFF);
    }
    return key;
  };
  EXPECT_EQ(ZobristWTM, 0x1220ab8c8d92bd3dULL);
  EXPECT_EQ(draw(), ZobristWTM);
  EXPECT_EQ(draw(), ZobristCastling[1]);
  EXPECT_EQ(draw(), ZobristCastling[2]);
  EXPECT_EQ(draw(), ZobristCastling[4]);
  EXPECT_EQ(draw(), ZobristCastling[8]);
  for (int p = 0; p < 16; p++)
    for (int s = 0; s < 64; s++) ASSERT_EQ(draw(), ZOBRIST[p][s]) << p << " " << s;
  for (int f = 0; f < 8; f++) ASSERT_EQ(draw(), ZobristEP[f]);
  EXPECT_EQ(draw(), EVAL_RANDOM_SEED);

  // Building the tables again gives the same keys.
  InitArrays();
  EXPECT_EQ(ZobristWTM, 0x1220ab8c8d92bd3dULL);
}

}  // namespace
