// Piece-square tables rebuilt here from the rules they are made of (per-file, per-rank and
// per-diagonal parts) and compared whole, every piece on every square.
#include <gtest/gtest.h>

#include <cstdlib>

#include "quorvel.h"

namespace {

// The parts, indexed 0-7 by file, rank index or distance from a long diagonal.
const int PF[8] = {-20, -8, -2, 5, 5, -2, -8, -20}, PR[8] = {0, -3, -2, -1, 1, 2, 3, 0};
const int PFe[8] = {-4, -6, -8, -10, -10, -8, -6, -4}, PRe[8] = {0, -3, -3, -2, -1, 0, 2, 0};
const int NF[8] = {-26, -10, 1, 5, 5, 1, -10, -26}, NR[8] = {-32, -10, 6, 15, 21, 19, 10, -11};
const int NFe[8] = {-4, -1, 2, 4, 4, 2, -1, -4}, NRe[8] = {-10, -5, -2, 1, 3, 5, 2, -3};
const int ND[8] = {2, 1, 0, -1, -2, -4, -7, -10};
const int BR[8] = {-5, 0, 0, 0, 0, 0, 0, 0}, BD[8] = {10, 5, 1, -3, -5, -7, -8, -12};
const int BDe[8] = {3, 2, 0, 0, -2, -2, -3, -3};
const int RF[8] = {-4, 0, 4, 8, 8, 4, 0, -4}, RRe[8] = {0, 0, 0, 0, 1, 1, 1, -2};
const int QA[8] = {-2, 0, 1, 2, 2, 1, 0, -2}, QD[8] = {3, 2, 1, 0, -2, -4, -7, -10};
const int QDe[8] = {1, 0, -1, -3, -4, -6, -8, -12};
const int KR[8] = {4, 1, -2, -5, -10, -15, -25, -35}, KF[8] = {40, 45, 15, -5, -5, 15, 45, 40};
const int KFe[8] = {-15, 0, 10, 15, 15, 10, 0, -15}, KRe[8] = {-30, -5, 0, 5, 10, 5, 0, -10};
const int KD[8] = {2, 0, -2, -5, -8, -12, -20, -30};

struct Pair {
  int opening, endgame;
};

// White's entry for piece code p (1-7) on square s.
Pair WhiteEntry(int p, int s) {
  const int f = s % 8, r = s / 8, d1 = abs(f - r), d2 = abs(f + r - 7);
  switch (p) {
    case 1:  // pawn: nothing on the first and last rank
      if (r == 0 || r == 7) return {0, 0};
      return {PF[f] + PR[r], PFe[f] + PRe[r]};
    case 2:  // knight: the two far corners are worse than the formula
      return {(s == 56 || s == 63) ? -120 : NF[f] + NR[r], NFe[f] + NRe[r] + ND[d1] + ND[d2]};
    case 3:
      return {KR[r] + KF[f], KFe[f] + KRe[r] + KD[d1] + KD[d2]};
    case 4:
    case 5:  // both bishops alike
      return {BR[r] + BD[d1] + BD[d2], BDe[d1] + BDe[d2]};
    case 6:
      return {RF[f], RRe[r]};
    case 7:
      return {QA[r] + QA[f] + QD[d1] + QD[d2] - (r == 0 ? 5 : 0), QA[f] + QA[r] + QDe[d1] + QDe[d2]};
  }
  return {0, 0};
}

TEST(PieceSquareRules, EveryEntryFollowsItsRule) {
  InitStatic();
  int compared = 0;
  for (int p = 0; p < 16; p++)
    for (int s = 0; s < 64; s++) {
      // Black's entry is White's on the point-mirrored square, negated.
      Pair w = p < 8 ? WhiteEntry(p, s) : WhiteEntry(p - 8, 63 - s);
      if (p >= 8) w = {-w.opening, -w.endgame};
      const sint32 want = (sint32)(w.opening * 65536 + w.endgame);
      EXPECT_EQ(PieceSquareValue[p][s], want) << "piece " << p << " square " << s << ": (" << w.opening << ", "
                                              << w.endgame << ")";
      compared++;
    }
  EXPECT_EQ(compared, 16 * 64);
  // Anchors worked by hand: knight a1 = (NF[a] + NR[1], NFe[a] + NRe[1] + ND[0] + ND[7])
  // = (-26 - 32, -4 - 10 + 2 - 10) = (-58, -22); queen a1 = (QA[0] + QA[0] + QD[0] + QD[7] - 5,
  // -2 - 2 + 1 - 12) = (-16, -15).
  EXPECT_EQ(PieceSquareValue[wEnumN][A1], -58 * 65536 - 22);
  EXPECT_EQ(PieceSquareValue[wEnumQ][A1], -16 * 65536 - 15);
}

}  // namespace
