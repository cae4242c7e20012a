// Draws the evaluation recognises by itself: the stalemate guess for a side left with king and
// pawns, and that a recognised draw stays exactly 0 whatever the evaluation noise.
#include "eval_fixture.h"

namespace {

class DrawRules : public EvaluationTest {};

// White (king and pawns, to move) is stalemated only when no pawn can step forward or take and
// every square beside the king is covered. Black is far ahead in every case, so a position the
// guess lets through scores well below 0. Each case is also played with the colours exchanged.
TEST_F(DrawRules, StalemateGuessNeedsNoPawnMoveAtAll) {
  struct Case {
    const char *fen, *why;
    bool stalemate;
  } cases[] = {
      {"8/8/8/8/8/5n1p/5k1P/7K w - - 0 1", "g1 g2 covered by the king and knight, h2 by the knight, h2 blocked",
       true},
      {"8/8/8/n7/8/6pp/5k1P/7K w - - 0 1", "h2xg3 takes a pawn", false},
      {"8/8/8/8/8/5nbp/5k1P/7K w - - 0 1", "h2xg3 takes a bishop", false},
      {"8/8/4p3/3pP3/8/5n1p/5k1P/7K w - d6 0 2", "e5xd6 en passant", false},
      {"8/8/4p3/3pP3/8/5n1p/5k1P/7K w - - 0 2", "the same without the en-passant right", true},
      {"8/p7/8/8/8/5n2/5k1P/7K w - - 0 1", "h2-h3 steps forward", false},
  };
  for (const Case &c : cases)
    for (const std::string &fen : {std::string(c.fen), MirrorFen(c.fen)}) {
      const int v = WhiteView(fen.c_str());
      const bool white_weak = fen.find(" w ") != std::string::npos;
      if (c.stalemate) {
        EXPECT_EQ(v, 0) << c.why << ": " << fen;
      } else {
        EXPECT_TRUE(white_weak ? v < -100 : v > 100) << c.why << ": " << fen << " scores " << v;
      }
    }
}

// With the widest noise a recognised draw still scores exactly 0, however often it is drawn
// again; a position next to it that no rule calls drawn does vary.
TEST_F(DrawRules, RecognisedDrawsTakeNoNoise) {
  const char *drawn[] = {
      "8/8/8/8/8/5n1p/5k1P/7K w - - 0 1",      // stalemate guess
      "7k/8/8/7P/7P/8/8/3BK3 w - - 0 1",       // light bishop and h-pawns, king in the corner
      "k7/P7/8/8/8/8/8/1N2K3 w - - 0 1",       // knight and a7, king in the corner
      "4k3/8/8/8/8/8/8/1N2K3 w - - 0 1",       // lone minor, no pawns
      "4k3/8/8/8/8/8/4P3/R3K3 w - - 114 1",    // the reversible count leaves nothing
      "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1",       // king and pawn, defender to move: a draw
  };
  RANDOM_COUNT = 8;
  RANDOM_BITS = 3;
  InitRandom32(777);
  for (const char *fen : drawn)
    for (const std::string &f : {std::string(fen), MirrorFen(fen)})
      for (int i = 0; i < 40; i++) ASSERT_EQ(FreshFen(f.c_str()), 0) << f << " draw " << i;
  bool varied = false;
  const int first = FreshFen("8/p7/8/8/8/5n2/5k1P/7K w - - 0 1");
  for (int i = 0; i < 40; i++) varied |= FreshFen("8/p7/8/8/8/5n2/5k1P/7K w - - 0 1") != first;
  EXPECT_TRUE(varied);
}

}  // namespace
