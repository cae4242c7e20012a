// The evaluation of Chess960 positions: colour symmetry over the start positions and over short
// random games from them (castling rights kept, castling played), and the terms that read the
// castling setup.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "eval_fixture.h"
#include "make_undo_walk.h"

namespace {

class Chess960Eval : public EvaluationTest {
 protected:
  void SetUp() override { UCI_CHESS960 = 1; }
  void TearDown() override {
    UCI_CHESS960 = 0;
    EvaluationTest::TearDown();
  }
};

// The start positions of the match openings (Chess960 and double Chess960).
std::vector<std::string> StartPositions() {
  std::vector<std::string> fens;
  for (const std::string &line : ReadLines("chess960_openings.fen"))
    if (line[0] != '#') fens.push_back(line);
  return fens;
}

// Positions reached by a few random legal moves from fen, castling whenever it is legal, with
// the FEN of each ply (the ply count grows from 1 to plies).
std::vector<std::string> RandomGame(const std::string &fen, int plies, uint64 seed) {
  std::vector<std::string> out;
  typePOS *P = FixturePosition(fen.c_str(), 2);
  for (int ply = 0; ply < plies; ply++) {
    typeMoveList list[256];
    int n = GenerateAll(P, list), legal = 0;
    uint32 moves[256], castle = 0;
    for (int i = 0; i < n && legal < 256; i++) {
      uint32 m = list[i].move & 0x7FFF;
      MakeCounted(P, m);
      bool ok = !MoverInCheck(P);
      if (P->wtm) UndoBlack(P, m);
      else UndoWhite(P, m);
      if (!ok) continue;
      moves[legal++] = m;
      if (MOVE_FLAG(m) == FLAG_CASTLE) castle = m;
    }
    if (!legal) break;
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    uint32 m = castle ? castle : moves[(seed >> 33) % legal];
    MakeCounted(P, m);
    char text[FEN_SIZE];
    out.push_back(WriteFEN(P, text));
  }
  return out;
}

std::string CastlingField(const std::string &fen) {
  char board[100], stm[4], castle[8] = "-";
  sscanf(fen.c_str(), "%99s %3s %7s", board, stm, castle);
  return castle;
}

// White's view of a fresh evaluation; each position is set up alone, since the castling setup
// of the game is shared by every slot.
int WhiteEval(const std::string &fen) {
  typePOS *P = FixturePosition(fen.c_str(), 0);
  int v = Fresh(P);
  return P->wtm ? v : -v;
}

TEST_F(Chess960Eval, ColourMirrorGivesTheOppositeValue) {
  std::vector<std::string> starts = StartPositions();
  ASSERT_GE(starts.size(), 80u);
  int compared = 0, with_rights = 0;
  uint64 seed = 1;
  for (const std::string &start : starts) {
    std::vector<std::string> fens = {start};
    for (const std::string &f : RandomGame(start, 24, seed++)) fens.push_back(f);
    for (const std::string &fen : fens) {
      const std::string mirror = MirrorFen(fen);
      EXPECT_EQ(WhiteEval(fen), -WhiteEval(mirror)) << fen << "  vs  " << mirror;
      compared++;
      if (CastlingField(fen) != "-") with_rights++;
    }
  }
  EXPECT_GE(compared, 1500);
  EXPECT_GE(with_rights, 300);
}

// The piece terms of fen without king safety (its weighting at 0 leaves nothing of it), opening
// half, White's view.
int PieceTermsOpening(const std::string &fen) {
  typePOS *P = FixturePosition(fen.c_str());
  typePawnEval pawn;
  PawnEval(P, &pawn);
  UCI_KING_SAFETY_WEIGHTING = 0;
  const sint32 v = PieceTerms(P, &pawn);
  UCI_KING_SAFETY_WEIGHTING = 1024;
  return OpeningOf(v);
}

// A Chess960 king that starts beside its rook does not shut it in while it may castle with it:
// castling takes the king past the rook. Once the right is gone the rook is shut in behind its
// pawn on the second rank, 10 * (6 - 1) = 50 in the opening.
TEST_F(Chess960Eval, RookBesideAKingThatMayCastleIsNotShutIn) {
  struct Case {
    const char *board, *with_right, *without;
  } cases[] = {
      {"1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w", "HBhb", "Bhb"},    // king g1, rook h1
      {"r4kr1/pppppppp/8/8/8/8/PPPPPPPP/R4KR1 w", "GAga", "Aga"},    // king f1, rook g1
      {"rk4r1/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w", "GAga", "Gga"},    // king b1, rook a1
      {"1rk3r1/pppppppp/8/8/8/8/PPPPPPPP/1RK3R1 w", "GBgb", "Ggb"},  // king c1, rook b1
      {"nrk2r2/pppppppp/8/8/8/8/PPPPPPPP/NRK2R2 w", "FBfb", "Ffb"},  // king c1, rook b1, knight a1
  };
  for (const Case &c : cases) {
    const std::string kept = std::string(c.board) + " " + c.with_right + " - 0 1";
    const std::string lost = std::string(c.board) + " " + c.without + " - 0 1";
    EXPECT_EQ(PieceTermsOpening(kept) - PieceTermsOpening(lost), 50) << kept;
    EXPECT_EQ(PieceTermsOpening(MirrorFen(kept)) - PieceTermsOpening(MirrorFen(lost)), -50) << kept;
  }
}

}  // namespace
