// Piece-square tables: known entries, the colour mirror, and the zero sum of the start position.
#include <gtest/gtest.h>
#include "quorvel.h"

namespace {

// A negative endgame half borrows one from the upper half, which is given back here: -58 and -22
// pack to a value whose shift yields -59, and adding 1 restores -58.
int Opening(sint32 v) { return (v >> 16) + ((sint16)(v & 0xFFFF) < 0 ? 1 : 0); }
int Endgame(sint32 v) { return (sint16)(v & 0xFFFF); }

struct Entry {
  int piece, square, opening, endgame;
};

class StaticTest : public ::testing::Test {
 protected:
  // Fills the shared table once, before the first test of the suite reads it.
  static void SetUpTestSuite() { InitStatic(); }
};

TEST_F(StaticTest, KnownEntries) {
  const Entry cases[] = {
      {wEnumN, A1, -58, -22}, {wEnumN, D4, 20, 8},    {wEnumN, A8, -120, -15}, {wEnumK, E1, -1, -28},
      {wEnumK, G1, 49, -50},  {wEnumK, E4, -10, 22},  {wEnumP, D4, 4, -12},    {wEnumP, A7, -17, -2},
      {wEnumR, D8, 8, -2},    {wEnumQ, A1, -16, -15}, {bEnumN, A8, 58, 22},    {wEnumP, E1, 0, 0},
      {bEnumP, E8, 0, 0},     {wEnumN, H8, -120, -15}, {bEnumN, A1, 120, 15},
  };
  for (const Entry &c : cases) {
    sint32 v = PieceSquareValue[c.piece][c.square];
    EXPECT_EQ(Opening(v), c.opening) << "piece " << c.piece << " square " << c.square;
    EXPECT_EQ(Endgame(v), c.endgame) << "piece " << c.piece << " square " << c.square;
  }
}

TEST_F(StaticTest, BlackMirrorsWhiteAndBishopRowsAgree) {
  for (int s = A1; s <= H8; s++) {
    EXPECT_EQ(PieceSquareValue[wEnumOcc][s], 0);
    EXPECT_EQ(PieceSquareValue[bEnumOcc][s], 0);
    EXPECT_EQ(PieceSquareValue[wEnumBL][s], PieceSquareValue[wEnumBD][s]);
    for (int p = wEnumP; p <= wEnumQ; p++) {
      // 63 - s turns the board by half a circle; with the a/h symmetry checked below this equals a
      // plain rank flip. Negating the packed value negates both halves.
      EXPECT_EQ(PieceSquareValue[p + 8][s], -PieceSquareValue[p][63 - s]);
      EXPECT_EQ(PieceSquareValue[p][s], PieceSquareValue[p][s ^ 7]) << "a/h symmetry " << p << " " << s;
    }
  }
}

TEST_F(StaticTest, StartPositionSumsToZero) {
  const int back[8] = {wEnumR, wEnumN, wEnumBD, wEnumQ, wEnumK, wEnumBL, wEnumN, wEnumR};
  // The bishops swap places against White's row because c8 is a light square and c1 a dark one.
  const int black_back[8] = {bEnumR, bEnumN, bEnumBL, bEnumQ, bEnumK, bEnumBD, bEnumN, bEnumR};
  // Unsigned, so that the running sum of packed values may wrap; a final zero means that the
  // opening and endgame halves both cancel.
  uint32 sum = 0;
  for (int f = FA; f <= FH; f++) {
    sum += PieceSquareValue[back[f]][A1 + f] + PieceSquareValue[wEnumP][A2 + f];
    sum += PieceSquareValue[black_back[f]][A8 + f] + PieceSquareValue[bEnumP][A7 + f];
  }
  EXPECT_EQ(sum, 0u);
}

}  // namespace
