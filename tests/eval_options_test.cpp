// Options that change the evaluation: a piece value or "MaterialWeighting" rebuilds the material
// table, and the next evaluation (none kept in the cache) sees the new entry.
#include "eval_fixture.h"

namespace {

class EvaluationOptions : public EvaluationTest {
 protected:
  void TearDown() override {
    EvaluationTest::TearDown();
    InitMaterialValue();  // the table of the default values again
  }
};

void Set(const char *text) {
  testing::internal::CaptureStdout();
  SetOption(text);
  testing::internal::GetCapturedStdout();
}

// Every piece but one queen: phase 26, so v = (s24 * 6 + s32 * 2) / 8 of the queen's stage values
// (the corrections cancel); the side with the queen has pawns, factor 10; Value =
// floor(weighting * v / 1024).
TEST_F(EvaluationOptions, PieceValueAndWeightingRebuildTheTable) {
  const char *white_queen = "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const char *black_queen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq - 0 1";
  struct Case {
    const char *options[2], *arithmetic;
    int white, black;  // the entry with White's queen, with Black's
  } cases[] = {
      {{"", ""}, "(875 * 6 + 800 * 2) / 8 = 856", 856, -856},
      {{"WhiteQueen value 1100", ""}, "800 and 875 times 1100 / 950: 926, 1013; (6078 + 1852) / 8 = 991", 991, -856},
      {{"BlackQueen value 500", ""}, "421, 460: (2760 + 842) / 8 = 450", 856, -450},
      {{"MaterialWeighting value 512", ""}, "856 * 512 / 1024", 428, -428},
      {{"MaterialWeighting value 1000", ""}, "856000 / 1024 = 835.9, floored both ways", 835, -836},
      {{"WhiteQueen value 1100", "MaterialWeighting value 1000"}, "991000 / 1024 = 967.8", 967, -836},
      {{"WhiteBishopPair value 90", ""}, "White's pair 35 / 40 doubled: 70, 80 against 35, 40; (915 * 6 + 835 * 2) / 8 = 895 "
       "and (-835 * 6 - 765 * 2) / 8 = -817",
       895, -817},
  };
  for (const Case &c : cases) {
    SetOptionDefaults();
    InitMaterialValue();
    typePOS *P = FixturePosition(white_queen);
    Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);  // a cached value the rebuild must not leave behind
    const int before = P->DYN->Value;
    for (const char *o : c.options)
      if (*o) Set(o);
    EXPECT_EQ(MaterialEntry(P).Value, c.white) << c.arithmetic;
    EXPECT_EQ(MaterialEntry(FixturePosition(black_queen, 1)).Value, c.black) << c.arithmetic;
    Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);
    EXPECT_EQ(P->DYN->Value - before, c.white - 856) << c.arithmetic;
  }
}

// A pawn down for Black on a full board (phase 32: the opening stage values): 80 for the pawn
// and, for the rooks, -5 per own pawn above five (White's two rooks -30, Black's -20): 70. With
// "WhitePawn" at 120 White's eight pawns are worth 96 each: 768 - 560 - 10 = 198.
TEST_F(EvaluationOptions, PawnValue) {
  typePOS *P = FixturePosition("rnbqkbnr/ppppppp1/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(MaterialEntry(P).Value, 70);
  Set("WhitePawn value 120");
  EXPECT_EQ(MaterialEntry(P).Value, 198);
}

}  // namespace
