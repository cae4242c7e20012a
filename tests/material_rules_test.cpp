// Material table against its rules: the unscaled balance recomputed here from the stage values,
// corrections and phase interpolation and compared over every entry where no scale factor can
// apply, every scale-factor rule as one row checked for both colours, and entries reached from
// positions (phase count, index, value, token, flags).
#include <gtest/gtest.h>

#include <string>

#include "position_fixture.h"

namespace {

struct Army {
  int P, N, L, D, R, Q;  // pawns, knights, light and dark bishops, rooks, queens
};
int Minors(const Army &a) { return a.N + a.L + a.D; }

// One side's options: pawn, knight, light bishop, dark bishop, rook, queen, bishop pair.
struct Options {
  int pawn, knight, light, dark, rook, queen, pair;
};
const Options Defaults = {100, 300, 310, 310, 500, 950, 45};

void SetOptions(const Options &w, const Options &b, int weighting = 1024) {
  UCI_White_Pawn_Scale = w.pawn, UCI_White_Knight_Scale = w.knight, UCI_White_Light_Scale = w.light;
  UCI_White_Dark_Scale = w.dark, UCI_White_Rook_Scale = w.rook, UCI_White_Queen_Scale = w.queen;
  UCI_White_Bishops_Scale = w.pair;
  UCI_Black_Pawn_Scale = b.pawn, UCI_Black_Knight_Scale = b.knight, UCI_Black_Light_Scale = b.light;
  UCI_Black_Dark_Scale = b.dark, UCI_Black_Rook_Scale = b.rook, UCI_Black_Queen_Scale = b.queen;
  UCI_Black_Bishops_Scale = b.pair;
  UCI_MATERIAL_WEIGHTING = weighting;
  InitMaterialValue();
}

// Stage values at phase counts 32, 24, 8, 0: option * base / default of the option.
int Stage(int option, const int *base, int def, int stage) { return option * base[stage] / def; }
const int PawnBase[4] = {80, 90, 110, 125}, KnightBase[4] = {265, 280, 320, 355};
const int BishopBase[4] = {280, 295, 325, 360}, RookBase[4] = {405, 450, 550, 610};
const int QueenBase[4] = {800, 875, 1025, 1150}, PairBase[4] = {35, 40, 50, 55};

// One side's material at one stage, its fixed corrections included.
int SideSum(const Army &a, const Army &o, const Options &x, int st) {
  static const int TwoRooks[4] = {-16, -20, -28, -32}, Majors[4] = {-8, -10, -14, -16};
  static const int MoreMinors[4] = {20, 15, 10, 5}, RookPawns[4] = {-5, -4, -2, 0}, KnightPawns[4] = {0, 2, 4, 5};
  int v = a.P * Stage(x.pawn, PawnBase, 100, st) + a.N * Stage(x.knight, KnightBase, 300, st) +
          a.L * Stage(x.light, BishopBase, 310, st) + a.D * Stage(x.dark, BishopBase, 310, st) +
          a.R * Stage(x.rook, RookBase, 500, st) + a.Q * Stage(x.queen, QueenBase, 950, st);
  if (a.L && a.D) v += Stage(x.pair, PairBase, 45, st);
  if (a.R == 2) v += TwoRooks[st];
  if (a.R + a.Q >= 2) v += Majors[st];
  if (Minors(a) > Minors(o)) v += MoreMinors[st];
  v += a.R * (a.P - 5) * RookPawns[st] + a.N * (a.P - 5) * KnightPawns[st];
  return v;
}

int Phase(const Army &w, const Army &b) {
  int p = Minors(w) + Minors(b) + 3 * (w.R + b.R) + 6 * (w.Q + b.Q);
  return p > 32 ? 32 : p;
}

// The balance before any scale factor, White's view.
int Unscaled(const Army &w, const Army &b, const Options &wo, const Options &bo) {
  int s[4];
  for (int st = 0; st < 4; st++) s[st] = SideSum(w, b, wo, st) - SideSum(b, w, bo, st);
  const int p = Phase(w, b);
  if (p < 8) return (s[3] * (8 - p) + s[2] * p) / 8;
  if (p < 24) return (s[2] * (24 - p) + s[1] * (p - 8)) / 16;
  return (s[1] * (32 - p) + s[0] * (p - 24)) / 8;
}

int Index(const Army &w, const Army &b) {
  return w.Q + 2 * b.Q + 4 * w.R + 12 * b.R + 36 * w.L + 72 * w.D + 144 * b.L + 288 * b.D + 576 * w.N +
         1728 * b.N + 5184 * w.P + 46656 * b.P;
}

// "RNL" = a rook, a knight and a light-squared bishop (D dark-squared, Q queen).
Army ArmyOf(const char *pieces, int pawns) {
  Army a = {pawns, 0, 0, 0, 0, 0};
  for (const char *c = pieces; *c; c++) switch (*c) {
      case 'N': a.N++; break;
      case 'L': a.L++; break;
      case 'D': a.D++; break;
      case 'R': a.R++; break;
      case 'Q': a.Q++; break;
    }
  return a;
}

class MaterialRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FixtureTables(); }
  void TearDown() override { SetOptions(Defaults, Defaults); }
};

// Hand-worked anchors of the balance above.
TEST_F(MaterialRules, HandWorkedBalances) {
  SetOptions(Defaults, Defaults);
  // Rook and pawn against rook, phase 6 (< 8): stages 0 and 8.
  // Stage 0: 125 (pawn) + rook pawns: White's rook (1 - 5) * 0, Black's (0 - 5) * 0 = 125.
  // Stage 8: 110 + (1 - 5) * -2 = 118, minus Black's rook correction (0 - 5) * -2 = 10: 108.
  // v = (125 * 2 + 108 * 6) / 8 = 898 / 8 = 112; one pawn against weight 2 rook: factor 8,
  // 112 * 8 / 10 = 89.
  const Army krp = ArmyOf("R", 1), kr = ArmyOf("R", 0);
  EXPECT_EQ(Unscaled(krp, kr, Defaults, Defaults), 112);
  EXPECT_EQ(MATERIAL[Index(krp, kr)].Value, 89);
  // Queen against two rooks, phase 12: stages 8 and 24.
  // Stage 8: 1025 - (2 * 550 - 28 - 14 + 2 * (0 - 5) * -2) = 1025 - 1078 = -53.
  // Stage 24: 875 - (900 - 20 - 10 + 40) = -35. v = (-53 * 12 + -35 * 4) / 16 = -776 / 16 = -48;
  // Black's two rooks against a queen: factor 1, -48 / 10 = -4.
  const Army q = ArmyOf("Q", 0), rr = ArmyOf("RR", 0);
  EXPECT_EQ(Unscaled(q, rr, Defaults, Defaults), -48);
  EXPECT_EQ(MATERIAL[Index(q, rr)].Value, -4);
  // Full armies but a White knight, phase 31: stages 24 and 32.
  // Stage 32: -265 - 20 (Black's minor majority) - knight's (8 - 5) * 0 = -285.
  // Stage 24: -280 - 15 - 3 * 2 = -301. v = (-301 * 1 + -285 * 7) / 8 = -2296 / 8 = -287.
  const Army full = ArmyOf("NNLDRRQ", 8), less = ArmyOf("NLDRRQ", 8);
  EXPECT_EQ(Unscaled(less, full, Defaults, Defaults), -287);
  EXPECT_EQ(MATERIAL[Index(less, full)].Value, -287);
}

// Wherever both sides have two pawns or more no scale factor applies: every such entry is the
// balance, weighted. Checked with the defaults and with every option moved to its own value
// (so that an option read for the wrong piece, stage or side shows).
TEST_F(MaterialRules, UnscaledEntriesEqualTheBalance) {
  const Options odd_white = {120, 333, 287, 351, 555, 1111, 70};
  const Options odd_black = {91, 270, 340, 299, 468, 870, 20};
  struct Setting {
    Options w, b;
    int weighting;
  } settings[] = {{Defaults, Defaults, 1024}, {odd_white, odd_black, 700}};
  for (const Setting &set : settings) {
    SetOptions(set.w, set.b, set.weighting);
    int compared = 0;
    for (int i = 0; i < MATERIAL_TABLE_SIZE; i++) {
      int x = i;
      Army w, b;
      w.Q = x % 2, x /= 2, b.Q = x % 2, x /= 2, w.R = x % 3, x /= 3, b.R = x % 3, x /= 3;
      w.L = x % 2, x /= 2, w.D = x % 2, x /= 2, b.L = x % 2, x /= 2, b.D = x % 2, x /= 2;
      w.N = x % 3, x /= 3, b.N = x % 3, x /= 3, w.P = x % 9, b.P = x / 9;
      if (w.P < 2 || b.P < 2) continue;
      ASSERT_EQ(Index(w, b), i);
      const int want = (set.weighting * Unscaled(w, b, set.w, set.b)) >> 10;
      ASSERT_EQ(MATERIAL[i].Value, want) << "entry " << i << ", weighting " << set.weighting;
      compared++;
    }
    EXPECT_EQ(compared, 419904 / 81 * 49);
  }
}

// One row per scale-factor rule: S's pieces and pawns, O's pieces and pawns, S's factor (and
// Black's where it differs). Each row is tried with S as White and with S as Black; S's options
// are set high and O's low so that S is ahead and its own factor is the one used.
struct FactorRule {
  const char *s;
  int sPawns;
  const char *o;
  int oPawns, factor, blackFactor;  // blackFactor -1: as White's
};
const FactorRule FactorRules[] = {
    // S without pawns. A lone minor.
    {"N", 0, "", 0, 0, -1}, {"L", 0, "", 3, 0, -1}, {"D", 0, "N", 0, 0, -1},
    // Weight 2 against no piece: two knights 3 against a pawn (Black: 0), else 0; others 10.
    {"NN", 0, "", 1, 3, 0}, {"NN", 0, "", 0, 0, -1}, {"LD", 0, "", 0, 10, -1}, {"R", 0, "", 2, 10, -1},
    {"NL", 0, "", 0, 10, -1},
    // Weight 2 against weight 1: 1, two bishops against a knight 8, rook against a knight 2.
    {"R", 0, "L", 0, 1, -1}, {"NN", 0, "D", 0, 1, -1}, {"LD", 0, "N", 0, 8, -1}, {"LD", 0, "L", 0, 1, -1},
    {"R", 0, "N", 0, 2, -1}, {"NL", 0, "N", 0, 1, -1},
    // Weight 2 against weight 2.
    {"R", 0, "R", 0, 1, -1}, {"NN", 0, "R", 0, 1, -1},
    // Rook and minor.
    {"RN", 0, "R", 0, 1, -1}, {"RL", 0, "NN", 0, 6, -1}, {"RN", 0, "NN", 0, 2, -1}, {"RL", 0, "ND", 0, 7, -1},
    {"RD", 0, "NL", 0, 7, -1}, {"RL", 0, "NL", 0, 2, -1}, {"RN", 0, "NL", 0, 2, -1}, {"RN", 0, "LD", 0, 2, -1},
    {"RN", 0, "RL", 0, 2, -1}, {"RL", 0, "NLD", 0, 2, -1}, {"RN", 0, "N", 0, 10, -1}, {"RL", 0, "", 0, 10, -1},
    // Three minors.
    {"NLD", 0, "R", 0, 7, -1}, {"NNL", 0, "R", 0, 2, -1}, {"NLD", 0, "NN", 0, 4, -1}, {"NLD", 0, "NL", 0, 2, -1},
    {"NNL", 0, "NN", 0, 2, -1}, {"NND", 0, "RN", 0, 2, -1}, {"NLD", 0, "N", 0, 10, -1},
    // A queen alone.
    {"Q", 0, "R", 0, 7, -1}, {"Q", 0, "LD", 0, 7, -1}, {"Q", 0, "NL", 0, 8, -1}, {"Q", 0, "NN", 0, 2, -1},
    {"Q", 0, "RN", 0, 1, -1}, {"Q", 0, "RR", 0, 1, -1}, {"Q", 0, "Q", 0, 1, -1}, {"Q", 0, "N", 0, 10, -1},
    // Two rooks.
    {"RR", 0, "NL", 0, 7, -1}, {"RR", 0, "RN", 0, 2, -1}, {"RR", 0, "Q", 0, 1, -1}, {"RR", 0, "R", 0, 10, -1},
    // Rook and two minors.
    {"RNL", 0, "RN", 0, 3, -1}, {"RNL", 0, "NLD", 0, 2, -1}, {"RNN", 0, "Q", 0, 2, -1}, {"RNN", 0, "R", 0, 10, -1},
    // Four minors.
    {"NNLD", 0, "RN", 0, 4, -1}, {"NNLD", 0, "NLD", 0, 2, -1}, {"NNLD", 0, "Q", 0, 8, -1},
    {"NNLD", 0, "RR", 0, 1, -1},
    // Queen and minor.
    {"QL", 0, "RR", 0, 7, -1}, {"QN", 0, "RR", 0, 3, -1}, {"QN", 0, "Q", 0, 2, -1}, {"QL", 0, "RNN", 0, 2, -1},
    {"QN", 0, "QL", 0, 1, -1}, {"QN", 0, "R", 0, 10, -1},
    // Two rooks and minor.
    {"RRN", 0, "Q", 0, 7, -1}, {"RRL", 0, "Q", 0, 8, -1}, {"RRN", 0, "RR", 0, 3, -1}, {"RRN", 0, "RNL", 0, 2, -1},
    {"RRN", 0, "NNLD", 0, 1, -1}, {"RRN", 0, "QN", 0, 1, -1}, {"RRN", 0, "RN", 0, 10, -1},
    // Rook and three minors.
    {"RNLD", 0, "Q", 0, 9, -1}, {"RNLD", 0, "RR", 0, 7, -1}, {"RNLD", 0, "RNN", 0, 3, -1},
    {"RNLD", 0, "NNLD", 0, 1, -1}, {"RNLD", 0, "QN", 0, 2, -1}, {"RNLD", 0, "R", 0, 10, -1},
    // Queen and rook.
    {"QR", 0, "NNLD", 0, 2, -1}, {"QR", 0, "RR", 0, 3, -1}, {"QR", 0, "RNN", 0, 6, -1}, {"QR", 0, "Q", 0, 10, -1},
    {"QR", 0, "QN", 0, 1, -1}, {"QR", 0, "RRN", 0, 1, -1}, {"QR", 0, "RNLD", 0, 1, -1}, {"QR", 0, "QR", 0, 1, -1},
    // Queen and two minors.
    {"QNN", 0, "NNLD", 0, 5, -1}, {"QNL", 0, "QN", 0, 2, -1}, {"QNL", 0, "RRL", 0, 2, -1},
    {"QNN", 0, "RNLD", 0, 1, -1}, {"QNN", 0, "QR", 0, 1, -1}, {"QNN", 0, "Q", 0, 10, -1},
    // Two rooks and two minors.
    {"RRNN", 0, "QN", 0, 7, -1}, {"RRNL", 0, "RRN", 0, 2, -1}, {"RRNN", 0, "RNLD", 0, 1, -1},
    {"RRNL", 0, "QR", 0, 1, -1}, {"RRNN", 0, "Q", 0, 10, -1},
    // Rook and four minors.
    {"RNNLD", 0, "QL", 0, 9, -1}, {"RNNLD", 0, "RRN", 0, 3, -1}, {"RNNLD", 0, "RNLD", 0, 2, -1},
    {"RNNLD", 0, "QNN", 0, 2, -1}, {"RNNLD", 0, "QR", 0, 4, -1}, {"RNNLD", 0, "RRNN", 0, 1, -1},
    {"RNNLD", 0, "Q", 0, 10, -1},
    // Weight 7 or more, by the points S has more (QRN = 17): 5 or more 9, 4: 7, 3: 4, 2: 2, 1 or less 1.
    {"QRN", 0, "", 0, 9, -1}, {"QRN", 0, "QN", 0, 9, -1}, {"QRN", 0, "RRL", 0, 7, -1}, {"QRN", 0, "QR", 0, 4, -1},
    {"QRN", 0, "QNN", 0, 2, -1}, {"QRN", 0, "RRNN", 0, 1, -1}, {"QRN", 0, "QRL", 0, 1, -1},
    // S with one pawn against weight 1: weight 1 3, two knights 5 (O with a pawn) or 3, a rook 7.
    {"N", 1, "L", 0, 3, -1}, {"NN", 1, "L", 1, 5, -1}, {"NN", 1, "N", 0, 3, -1}, {"R", 1, "N", 0, 7, -1},
    {"LD", 1, "N", 0, 10, -1}, {"", 1, "N", 0, 10, -1},
    // One pawn against weight 2: rook against rook 8, weight 2 against two minors 4.
    {"R", 1, "R", 0, 8, -1}, {"NN", 1, "NL", 0, 4, -1}, {"R", 1, "LD", 0, 4, -1}, {"LD", 1, "R", 0, 10, -1},
    {"RN", 1, "R", 0, 10, -1},
    // One pawn, the same weight 3 or more: 3 with a minor on O's side, else 5; a queen alone on
    // O's side against weight 4: 7.
    {"RN", 1, "RL", 0, 3, -1}, {"RL", 1, "NNL", 0, 3, -1}, {"RR", 1, "RR", 0, 5, -1}, {"RR", 1, "Q", 0, 7, -1},
    {"Q", 1, "Q", 0, 7, -1}, {"QN", 1, "QN", 0, 3, -1}, {"QR", 1, "QR", 0, 5, -1}, {"RR", 1, "RN", 0, 10, -1},
    {"N", 1, "", 0, 10, -1},
    // Two pawns or more: no scaling.
    {"N", 2, "", 0, 10, -1}, {"Q", 3, "Q", 0, 10, -1},
};

TEST_F(MaterialRules, ScaleFactorRules) {
  const Options high = {200, 500, 500, 500, 700, 1500, 150}, low = {50, 150, 150, 150, 300, 500, 1};
  for (int black = 0; black < 2; black++) {
    const Options &wo = black ? low : high, &bo = black ? high : low;
    SetOptions(wo, bo);
    for (const FactorRule &rule : FactorRules) {
      const Army S = ArmyOf(rule.s, rule.sPawns), O = ArmyOf(rule.o, rule.oPawns);
      const Army &w = black ? O : S, &b = black ? S : O;
      const int v = Unscaled(w, b, wo, bo);
      const int factor = black && rule.blackFactor >= 0 ? rule.blackFactor : rule.factor;
      SCOPED_TRACE(std::string("K") + rule.s + std::string(rule.sPawns, 'P') + " against K" + rule.o +
                   std::string(rule.oPawns, 'P') + (black ? ", S Black" : ", S White") + ", balance " +
                   std::to_string(v));
      ASSERT_TRUE(black ? v <= 0 : v >= 1);  // S is ahead: its own factor is the one used
      EXPECT_EQ(MATERIAL[Index(w, b)].Value, v * factor / 10) << "factor " << factor;
    }
  }
}

// Entries as a position reaches them: the phase count and index in the material word, and the
// entry's value (its arithmetic in the comment), token and flags.
TEST_F(MaterialRules, EntriesOfPositions) {
  SetOptions(Defaults, Defaults);
  struct Case {
    const char *fen, *why;
    int phase, value, token, flags;
  } cases[] = {
      // Knight against bishop, two pawns each, phase 2: stage 0 355 - 360 - 3 * 5 = -20
      // (knight with (2 - 5) pawns), stage 8 320 - 325 - 12 = -17; (-20 * 6 + -17 * 2) / 8 = -19.
      {"4k3/pp6/8/2b5/8/8/PP6/1N2K3 w - - 0 1", "knight against bishop", 2, -19, 128,
       MAT_ENDING_BN | MAT_WHITE_ONE_MINOR | MAT_BLACK_ONE_MINOR},
      // Rook against bishop and knight, no pawns, phase 5. Stage 0: 610 - (355 + 360 + knight
      // (0 - 5) * 5 + minor majority 5) = 610 - 695 = -85; stage 8: 550 + rook (0 - 5) * -2 - (320 +
      // 325 - 20 + 10) = 560 - 635 = -75; (-85 * 3 + -75 * 5) / 8 = -78. Black's two minors against
      // a rook: factor 1, -78 / 10 = -7.
      {"4k3/8/8/2b5/8/5n2/8/R3K3 w - - 0 1", "rook against bishop and knight", 5, -7, 128, 3},
      // Queen against two rooks, pawns 2 and 2 (no factor), phase 12: stage 8 1025 + 220 - (1100
      // - 28 - 14 + 2 * -3 * -2 + 220) = 1245 - 1290 = -45; stage 24 875 + 180 - (900 - 20 - 10 +
      // 24 + 180) = 1055 - 1074 = -19; (-45 * 12 + -19 * 4) / 16 = -616 / 16 = -38.
      {"r3k2r/pp6/8/8/8/8/PP6/3QK3 w - - 0 1", "queen against two rooks", 12, -38, 128, 3},
      // Rook ending, four pawns against three: token 2 * max + 96 = 104; stage 0 125, stage 8 110 +
      // rooks (4 - 5) * -2 - (3 - 5) * -2 = 110 + 2 - 4 = 108; phase 6: (125 * 2 + 108 * 6) / 8 = 112.
      {"r3k3/ppp5/8/8/8/8/PPP1P3/R3K3 w - - 0 1", "rook ending, a pawn up", 6, 112, 104, MAT_ENDING_RR | 3},
      // Queen ending, one pawn each: token max + 112 = 113; balance 0.
      {"3qk3/p7/8/8/8/8/P7/3QK3 b - - 0 1", "queen ending", 12, 0, 113, MAT_ENDING_QQ | 3},
      // Knight ending, five pawns against four: the piece marks stay; token 5 + 128 = 133. Stage 0:
      // 625 + 355 - (500 + 355 + (4 - 5) * 5) = 130; stage 8: 550 + 320 - (440 + 320 - 4) = 114;
      // (130 * 6 + 114 * 2) / 8 = 126.
      {"1n2k3/pppp4/8/8/8/8/PPPPP3/1N2K3 w - - 0 1", "knight ending with five pawns", 2, 126, 133,
       MAT_ENDING_NN | MAT_WHITE_ONE_MINOR | MAT_BLACK_ONE_MINOR | 3},
      // Pawns only, eight against seven: token (24 - 8) * 8 = 128; ending kind 0.
      {"4k3/ppppppp1/8/8/8/8/PPPPPPPP/4K3 w - - 0 1", "pawns only", 0, 125, 128, 0},
      // Bishops of opposite colours and a rook each: token max + 112 = 114.
      {"r3k3/pp3b2/8/8/8/8/PP6/R1B1K3 w - - 0 1", "rook and opposite bishops", 8, 0, 114, 3},
      // The same with bishops of one colour: 128.
      {"r3kb2/pp6/8/8/8/8/PP6/R1B1K3 w - - 0 1", "rook and bishops of one colour", 8, 0, 128, 3},
  };
  for (const Case &c : cases) {
    typePOS *P = FixturePosition(c.fen);
    const uint32 word = P->DYN->material;
    SCOPED_TRACE(std::string(c.why) + ": " + c.fen);
    EXPECT_EQ(MATERIAL_PHASE(word), (uint32)c.phase);
    Army w = {POPCNT(P->bitboard[wEnumP]), POPCNT(P->bitboard[wEnumN]), POPCNT(P->bitboard[wEnumBL]),
              POPCNT(P->bitboard[wEnumBD]), POPCNT(P->bitboard[wEnumR]), POPCNT(P->bitboard[wEnumQ])};
    Army b = {POPCNT(P->bitboard[bEnumP]), POPCNT(P->bitboard[bEnumN]), POPCNT(P->bitboard[bEnumBL]),
              POPCNT(P->bitboard[bEnumBD]), POPCNT(P->bitboard[bEnumR]), POPCNT(P->bitboard[bEnumQ])};
    EXPECT_EQ(MATERIAL_INDEX(word), (uint32)Index(w, b));
    const typeMATERIAL m = MaterialEntry(P);
    EXPECT_EQ(m.Value, c.value);
    EXPECT_EQ(m.token, c.token);
    EXPECT_EQ(m.flags, c.flags);
  }
}

// The piece marks: bit 0 (Black) and bit 1 (White) say a side has a piece, except a lone minor
// while both sides have fewer than five pawns.
TEST_F(MaterialRules, PieceMarksOfLoneMinors) {
  SetOptions(Defaults, Defaults);
  struct Case {
    const char *w;
    int wPawns;
    const char *b;
    int bPawns, flags;
  } cases[] = {
      {"N", 4, "", 4, MAT_WHITE_ONE_MINOR},                       // lone minor, few pawns: no mark
      {"N", 4, "", 5, MAT_WHITE_ONE_MINOR | MAT_WHITE_PIECES},    // five pawns on the other side
      {"", 5, "D", 0, MAT_BLACK_ONE_MINOR | MAT_BLACK_PIECES},    // five pawns on the other side
      {"NL", 0, "", 1, MAT_WHITE_PIECES},                         // two minors: marked
      {"R", 0, "L", 3, MAT_WHITE_PIECES | MAT_BLACK_ONE_MINOR},   // a rook is no minor
      {"NL", 0, "", 0, MAT_WHITE_PIECES | MAT_KBNK},              // bishop and knight, bare king
      {"", 0, "ND", 0, MAT_BLACK_PIECES | MAT_KBNK},
      {"NN", 0, "", 0, MAT_WHITE_PIECES},                         // two knights are not that ending
      {"NL", 0, "N", 0, MAT_WHITE_PIECES | MAT_BLACK_ONE_MINOR},  // the other side has a piece
  };
  for (const Case &c : cases) {
    const Army w = ArmyOf(c.w, c.wPawns), b = ArmyOf(c.b, c.bPawns);
    EXPECT_EQ(MATERIAL[Index(w, b)].flags, c.flags) << c.w << c.wPawns << " v " << c.b << c.bPawns;
  }
}

// One piece a side, three pawns against two: the ending kind names the pair (queens 1, rooks 2,
// bishops of one colour 3, of both colours 4, knights 5, bishop and knight 6, any other pair 0) and
// sets the token (max = 3): queens max + 112, rooks 2 max + 96, bishops of one colour 2 max + 120,
// of both 4 max + 48, knights max + 128, otherwise 128. A lone minor with fewer than five pawns
// a side loses its piece mark.
TEST_F(MaterialRules, EndingKindsAndTokensOfOnePieceEach) {
  SetOptions(Defaults, Defaults);
  const char *pieces = "NLDRQ";
  auto kind = [](char w, char b) {
    auto bishop = [](char c) { return c == 'L' || c == 'D'; };
    if (w == 'Q' && b == 'Q') return 1;
    if (w == 'R' && b == 'R') return 2;
    if (bishop(w) && bishop(b)) return w == b ? 3 : 4;
    if (w == 'N' && b == 'N') return 5;
    if ((bishop(w) && b == 'N') || (w == 'N' && bishop(b))) return 6;
    return 0;
  };
  const int token_of_kind[7] = {128, 3 + 112, 2 * 3 + 96, 2 * 3 + 120, 4 * 3 + 48, 3 + 128, 128};
  for (const char *w = pieces; *w; w++)
    for (const char *b = pieces; *b; b++) {
      const char wp[2] = {*w, 0}, bp[2] = {*b, 0};
      const typeMATERIAL m = MATERIAL[Index(ArmyOf(wp, 3), ArmyOf(bp, 2))];
      const bool w_minor = *w != 'R' && *w != 'Q', b_minor = *b != 'R' && *b != 'Q';
      const int flags = 4 * kind(*w, *b) | (w_minor ? MAT_WHITE_ONE_MINOR : MAT_WHITE_PIECES) |
                        (b_minor ? MAT_BLACK_ONE_MINOR : MAT_BLACK_PIECES);
      EXPECT_EQ(m.flags, flags) << "K" << *w << "PPP against K" << *b << "PP";
      EXPECT_EQ(m.token, token_of_kind[kind(*w, *b)]) << "K" << *w << "PPP against K" << *b << "PP";
    }
  // Bare kings: no piece, no pawn, ending kind 0, token 24 * 8.
  const Army none = ArmyOf("", 0);
  EXPECT_EQ(MATERIAL[Index(none, none)].flags, 0);
  EXPECT_EQ(MATERIAL[Index(none, none)].token, 192);
  EXPECT_EQ(MATERIAL[Index(none, none)].Value, 0);
}

}  // namespace
