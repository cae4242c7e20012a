// Material table: worked entries, endgame scale factors, tokens and flags of the special endings,
// the weighting option and the direct valuation of piece counts the table cannot express.
#include <gtest/gtest.h>

#include <vector>

#include "board_text.h"
#include "position_fixture.h"

namespace {

// Checks the material table that InitMaterialValue builds and the answers MaterialEntry gives for
// positions set up from FEN. The option globals and the table are shared by the whole suite and
// prepared once before its first test. A test that changes an option therefore puts it back, and
// rebuilds the table if it had rebuilt it. Positions whose counts fit are read from the table,
// while those marked out of range are valued piece by piece.
class Material : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FixtureTables();
    InitPawns();
    InitMaterialValue();
  }
};

typeMATERIAL EntryOf(const char *fen) { return MaterialEntry(FixturePosition(fen)); }

TEST_F(Material, StartPositionEntry) {
  typePOS *P = FixturePosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  uint32 word = 0;
  // The material word is a plain sum with one term per square, so it depends on which pieces stand
  // on the board and not on where.
  for (int s = 0; s < 64; s++) word += MATERIAL_VALUE[P->sq[s]];
  EXPECT_EQ(word, P->DYN->material);
  EXPECT_EQ(MATERIAL_INDEX(word), 419903u);
  // Consistent with the phases below: bishop and knight give 2, two rooks and a queen 12, so eight
  // minors and twice that heavy set make 8 + 24 = 32.
  EXPECT_EQ(MATERIAL_PHASE(word), 32u);
  EXPECT_EQ(word & MATERIAL_OUT_OF_RANGE, 0u);
  typeMATERIAL m = MaterialEntry(P);
  EXPECT_EQ(m.Value, 0);
  EXPECT_EQ(m.token, 128);
  EXPECT_EQ(m.flags, 3);
}

// Values worked out by hand from the stage values, corrections, interpolation and scale factor.
TEST_F(Material, WorkedValuesAndScaleFactors) {
  // Values are from White's side whoever is to move, and scaling drops the fraction: 112 * 8/10 =
  // 89.6 gives 89. The last three cases put one phase into each interval between the stages 0, 8,
  // 24 and 32.
  struct Case {
    const char *fen, *why;
    int value;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/4KN2 w - - 0 1", "lone knight: factor 0", 0},
      {"4k3/8/8/8/8/8/8/3NKN2 w - - 0 1", "two knights, no pawn against: factor 0", 0},
      {"4k3/4p3/8/8/8/8/8/3NKN2 w - - 0 1", "two knights against a pawn: 530 * 3/10", 159},
      {"3nkn2/8/8/8/8/8/4P3/4K3 w - - 0 1", "Black's two knights against a pawn: factor 0", 0},
      {"r3k3/8/8/8/8/8/4P3/R3K3 w - - 0 1", "rook and pawn against rook: 112 * 8/10", 89},
      {"4k3/8/8/8/8/8/8/3BKN2 w - - 0 1", "bishop and knight: factor 10", 680},
      {"4kn2/8/8/8/8/8/8/R3K3 w - - 0 1", "rook against knight: 262 * 2/10", 52},
      {"4kr2/8/8/8/8/8/8/Q3K3 w - - 0 1", "queen against rook: 461 * 7/10", 322},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "pawn alone, phase 0: ending value", 125},
      {"r3kn2/8/8/8/8/8/4P3/R1B1K3 w - - 0 1", "one pawn, equal weight 3 with a minor: 133 * 3/10", 39},
      {"4k3/4p3/8/8/8/8/8/3BKN2 b - - 0 1", "phase 2: stages 0 and 8", 558},
      {"r3k3/8/8/8/8/8/8/R2QK3 w - - 0 1", "phase 12: stages 8 and 24", 974},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/R1BQKBNR w KQkq - 0 1", "phase 31: stages 24 and 32", -287},
  };
  for (const Case &c : cases) EXPECT_EQ(EntryOf(c.fen).Value, c.value) << c.why << ": " << c.fen;
}

TEST_F(Material, LoneKnightIsZeroWhateverTheOptions) {
  UCI_White_Knight_Scale = 500;
  // An option reaches the table entries only through a rebuild.
  InitMaterialValue();
  EXPECT_EQ(EntryOf("4k3/8/8/8/8/8/8/4KN2 w - - 0 1").Value, 0);
  // A value above the default 680 proves the new scale took effect, so the zero before it comes
  // from the factor and not from a stale table.
  EXPECT_GT(EntryOf("4k3/8/8/8/8/8/8/3BKN2 w - - 0 1").Value, 680);
  UCI_White_Knight_Scale = 300;
  InitMaterialValue();
}

TEST_F(Material, PieceOptionsScaleStageValues) {
  // A pawn at 120 is worth 96 / 108 / 132 / 150; alone with the kings only the ending value counts.
  UCI_White_Pawn_Scale = 120;
  InitMaterialValue();
  EXPECT_EQ(EntryOf("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1").Value, 150);
  // The option belongs to White alone, so Black's single pawn keeps its 125.
  EXPECT_EQ(EntryOf("4k3/4p3/8/8/8/8/8/4K3 w - - 0 1").Value, -125);
  UCI_White_Pawn_Scale = 100;
  InitMaterialValue();
}

TEST_F(Material, TokensAndFlagsOfSpecialEndings) {
  // Flags are compared as a whole, so an extra flag fails as well. A side with only pawns gets no
  // pieces flag, and one pawn beside the bare king is enough to remove MAT_KBNK.
  struct Case {
    const char *fen;
    int token, flags;
  } cases[] = {
      // ending kind 7, no piece at all: token (24 - 1) * 8
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 184, MAT_ENDING_KPK},
      {"4k2r/8/8/8/8/8/4P3/4K3 w - - 0 1", 128, MAT_BLACK_PIECES},
      // opposite bishops, four pawns each: lone minors, bits 0 and 1 cleared
      {"2b1k3/pppp4/8/8/8/8/PPPP4/2B1K3 w - - 0 1", 64,
       MAT_ENDING_BB_OPPOSITE | MAT_WHITE_ONE_MINOR | MAT_BLACK_ONE_MINOR},
      // same-coloured bishops, five pawns against two: pieces kept
      {"4kb2/pp6/8/8/8/8/PPPPP3/2B1K3 w - - 0 1", 130,
       MAT_ENDING_BB_SAME | MAT_WHITE_ONE_MINOR | MAT_BLACK_ONE_MINOR | MAT_WHITE_PIECES |
           MAT_BLACK_PIECES},
      {"3qk3/ppp5/8/8/8/8/PP6/3QK3 w - - 0 1", 115, MAT_ENDING_QQ | 3},
      {"r3k3/pppp4/8/8/8/8/PPPP4/R3K3 w - - 0 1", 104, MAT_ENDING_RR | 3},
      {"1n2k3/ppppp3/8/8/8/8/PP6/1N2K3 w - - 0 1", 133,
       MAT_ENDING_NN | MAT_WHITE_ONE_MINOR | MAT_BLACK_ONE_MINOR | 3},
      {"1n2k3/pp6/8/8/8/8/PP6/2B1K3 w - - 0 1", 128,
       MAT_ENDING_BN | MAT_WHITE_ONE_MINOR | MAT_BLACK_ONE_MINOR},
      {"4k3/pppppp2/8/8/8/8/PP6/4K3 w - - 0 1", 144, 0},
      // rook and bishop each, opposite colours
      {"r1b1k3/ppp5/8/8/8/8/PP6/R1B1K3 w - - 0 1", 115, 3},
      {"r3kb2/ppp5/8/8/8/8/PP6/R1B1K3 w - - 0 1", 128, 3},
      // bishop and knight against a bare king
      {"4k3/8/8/8/8/8/8/3BKN2 w - - 0 1", 128, MAT_KBNK | MAT_WHITE_PIECES},
      {"3bkn2/8/8/8/8/8/8/4K3 w - - 0 1", 128, MAT_KBNK | MAT_BLACK_PIECES},
      {"3bkn2/8/8/8/8/8/P7/4K3 w - - 0 1", 128, MAT_BLACK_PIECES},
  };
  for (const Case &c : cases) {
    typeMATERIAL m = EntryOf(c.fen);
    EXPECT_EQ(m.token, c.token) << c.fen;
    EXPECT_EQ(m.flags, c.flags) << c.fen;
  }
}

TEST_F(Material, HalfWeightingHalvesEveryValueFlooring) {
  std::vector<sint16> full(MATERIAL_TABLE_SIZE);
  // The full-weight values must be copied first, because the rebuild overwrites the table.
  for (int i = 0; i < MATERIAL_TABLE_SIZE; i++) full[i] = MATERIAL[i].Value;
  UCI_MATERIAL_WEIGHTING = 512;
  InitMaterialValue();
  int negativeOdd = 0;
  for (int i = 0; i < MATERIAL_TABLE_SIZE; i++) {
    // The shift rounds down where a division would round towards zero: -287 becomes -144, not
    // -143.
    ASSERT_EQ(MATERIAL[i].Value, full[i] >> 1) << "index " << i;
    if (full[i] < 0 && (full[i] & 1)) negativeOdd++;
  }
  EXPECT_GT(negativeOdd, 0);  // the floor case was exercised
  UCI_MATERIAL_WEIGHTING = 1024;
  InitMaterialValue();
}

TEST_F(Material, OutOfRangeCountsAreValuedDirectly) {
  // Expected values are plain sums without phase or scale factor, for example 1950 + 650 + 50 -
  // 500 - 100 = 2050.
  struct Case {
    const char *fen;
    int value, flags;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/NNN1K3 w - - 0 1", 3 * 325, MAT_WHITE_PIECES},
      // two queens and the bishop pair against a rook and a pawn
      {"r3k3/p7/8/8/8/8/8/QQBBK3 w - - 0 1", 2 * 975 + 2 * 325 + 50 - 500 - 100,
       MAT_WHITE_PIECES | MAT_BLACK_PIECES},
      {"rrr1k3/8/8/8/8/8/PP6/4K3 w - - 0 1", -1500 + 200, MAT_BLACK_PIECES},
  };
  for (const Case &c : cases) {
    typePOS *P = FixturePosition(c.fen);
    // Without the mark the lookup would go to the table and the case would test nothing new.
    ASSERT_TRUE(P->DYN->material & MATERIAL_OUT_OF_RANGE) << c.fen;
    typeMATERIAL m = MaterialEntry(P);
    EXPECT_EQ(m.Value, c.value) << c.fen;
    EXPECT_EQ(m.token, 128) << c.fen;
    EXPECT_EQ(m.flags, c.flags) << c.fen;
    EXPECT_TRUE(P->DYN->material & MATERIAL_OUT_OF_RANGE) << "mark stays: " << c.fen;
  }
  // No rebuild is needed here, since direct valuation reads the weighting at the call: 975 / 2 =
  // 487.5 gives 487.
  UCI_MATERIAL_WEIGHTING = 512;
  EXPECT_EQ(MaterialEntry(FixturePosition("4k3/8/8/8/8/8/8/NNN1K3 w - - 0 1")).Value, 487);
  UCI_MATERIAL_WEIGHTING = 1024;
}

// Beyond the table (three queens a side here) each term counts on its own, for White as given and
// for Black in the mirrored position: the value turns its sign and the piece marks change sides.
TEST_F(Material, OutOfRangeTermsCountForEitherColour) {
  struct Case {
    const char *fen, *term;
    int value;
  } cases[] = {
      {"qqq1k3/8/8/8/8/8/8/QQQ1K3 w - - 0 1", "queens against queens", 0},
      {"qqq1k3/8/8/8/8/8/8/QQQQK3 w - - 0 1", "a fourth queen", 975},
      {"qqq1k3/8/8/8/8/8/8/QQQRK3 w - - 0 1", "a rook", 500},
      {"qqq1k3/8/8/8/8/8/8/QQQNK3 w - - 0 1", "a knight", 325},
      {"qqq1k3/8/8/8/8/8/8/QQQBK3 w - - 0 1", "a light bishop", 325},
      {"qqq1k3/8/8/8/8/8/8/QQQBKB2 b - - 0 1", "two light bishops: no pair", 650},
      {"qqq1k3/8/8/8/8/8/8/QQQBK1B1 w - - 0 1", "the bishop pair", 650 + 50},
      {"qqq1k3/8/8/8/8/8/4P3/QQQ1K3 w - - 0 1", "a pawn", 100},
      {"qqq1k3/p7/8/8/8/8/PPP5/QQQRK1B1 w - - 0 1", "all of them at once", 500 + 325 + 200},
  };
  for (const Case &c : cases)
    for (bool mirrored : {false, true}) {
      const std::string fen = mirrored ? MirroredFen(c.fen) : c.fen;
      typePOS *P = FixturePosition(fen.c_str());
      ASSERT_TRUE(P->DYN->material & MATERIAL_OUT_OF_RANGE) << fen;
      const typeMATERIAL m = MaterialEntry(P);
      EXPECT_EQ(m.Value, mirrored ? -c.value : c.value) << c.term << ": " << fen;
      EXPECT_EQ(m.token, 128) << fen;
      EXPECT_EQ(m.flags, MAT_WHITE_PIECES | MAT_BLACK_PIECES) << fen;
    }
}

TEST_F(Material, MarkIsClearedWhenTheCountsFit) {
  typePOS *P = FixturePosition("r3k3/8/8/8/8/8/4P3/R3K3 w - - 0 1");
  uint32 word = P->DYN->material & ~MATERIAL_OUT_OF_RANGE;
  P->DYN->material = word | MATERIAL_OUT_OF_RANGE;  // as after promoting with the counts still in range
  typeMATERIAL m = MaterialEntry(P);
  // MaterialEntry writes the cleaned word back into the position, so this has to be read after the
  // call.
  EXPECT_EQ(P->DYN->material, word);
  EXPECT_EQ(m.Value, MATERIAL[MATERIAL_INDEX(word)].Value);
  // The scaled table value shows which path was taken, as a plain sum would give 500 + 100 - 500 =
  // 100.
  EXPECT_EQ(m.Value, 89);
}

}  // namespace
