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

}  // namespace
