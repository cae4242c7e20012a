// Stored-move legality: over game positions and the first plies of well-known ones, every move
// code is accepted exactly when the generators produce it; plus a table of tricky cases.
#include <gtest/gtest.h>
#include <fstream>
#include <set>
#include <string>
#include <vector>
#include "make_undo_walk.h"
#include "position_fixture.h"

namespace {

uint8 MoverOK(typePOS *P, uint32 move) { return P->wtm ? WhiteOK(P, move) : BlackOK(P, move); }

// The code a generator would give the same move: code 2, and a castling code off the castling
// squares, are judged as the plain move of the piece.
uint32 AsGenerated(typePOS *P, uint32 code) {
  int to = MOVE_TO(code);
  bool castle_square = P->wtm ? (to == G1 || to == C1) : (to == G8 || to == C8);
  if (MOVE_FLAG(code) == 2 || (MOVE_FLAG(code) == FLAG_CASTLE && !castle_square)) return code & 0xFFF;
  return code;
}

// Compares the test with the generated list over all 64 x 64 squares and every special code;
// returns a description of the first disagreement, "" when there is none.
std::string Disagreement(typePOS *P) {
  typeMoveList list[MAX_MOVES];
  int n = GenerateAll(P, list);
  std::set<uint32> generated;
  for (int i = 0; i < n; i++) generated.insert(list[i].move & MOVE_CODE_MASK);
  bool check = InCheck(P);
  static const int flags[] = {0, FLAG_CASTLE, 2, FLAG_EP, FLAG_PROM_N, FLAG_PROM_B, FLAG_PROM_R, FLAG_PROM_Q};
  for (int fr = 0; fr < 64; fr++)
    for (int to = 0; to < 64; to++)
      for (int flag : flags) {
        uint32 code = to | fr << 6 | flag << 12;
        bool ok = MoverOK(P, code) != 0, listed = generated.count(AsGenerated(P, code)) != 0;
        bool castling = flag == FLAG_CASTLE && AsGenerated(P, code) == code;
        // In check the list holds only the evasions, a subset of the pseudo-legal moves, and
        // castling must be refused.
        bool wrong = check ? (listed && !ok) || (ok && castling) : ok != listed;
        if (wrong)
          return "code " + std::to_string(code) + " (from " + std::to_string(fr) + " to " + std::to_string(to) +
                 " flag " + std::to_string(flag) + "): test says " + std::to_string(ok) + ", generators " +
                 std::to_string(listed);
      }
  return "";
}

TEST(OkMoveTest, AgreesWithTheGeneratorsOnGamePositions) {
  std::ifstream in(QUORVEL_TEST_DATA "/game_positions.fen");
  ASSERT_TRUE(in.good());
  std::string fen;
  int positions = 0;
  while (std::getline(in, fen)) {
    if (fen.empty()) continue;
    typePOS *P = FixturePosition(fen.c_str());
    EXPECT_EQ(Disagreement(P), "") << fen;
    positions++;
  }
  EXPECT_GT(positions, 250);
}

// The well-known perft positions and every position one legal move from them: castling in all
// its forms, en passant, promotions of both colours, checks and pins.
TEST(OkMoveTest, AgreesWithTheGeneratorsAroundPerftPositions) {
  const char *fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
  };
  for (const char *fen : fens) {
    typePOS *P = FixturePosition(fen);
    EXPECT_EQ(Disagreement(P), "") << fen;
    typeMoveList list[MAX_MOVES];
    int n = GenerateAll(P, list);
    for (int i = 0; i < n; i++) {
      uint32 m = list[i].move;
      Make(P, m);
      if (!MoverInCheck(P)) {
        EXPECT_EQ(Disagreement(P), "") << fen << " after move " << (m & MOVE_CODE_MASK);
      }
      Undo(P, m);
    }
  }
}

struct OkCase {
  const char *fen, *move;
  int flag;
  uint8 expected;
  const char *why;
};

TEST(OkMoveTest, TrickyCases) {
  const OkCase cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "a1a1", 0, 0, "null move"},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", FLAG_CASTLE, 1, "castling"},
      {"4k3/8/8/8/8/8/5r2/4K2R w K - 0 1", "e1g1", FLAG_CASTLE, 0, "castling through an attacked f1"},
      {"4k3/8/8/8/8/8/8/r3K2R w K - 0 1", "e1g1", FLAG_CASTLE, 0, "castling out of check"},
      {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", "e1g1", FLAG_CASTLE, 0, "castling without the right"},
      {"4k3/8/8/8/8/8/8/4KB1R w K - 0 1", "e1g1", FLAG_CASTLE, 0, "castling through a piece"},
      {"4k3/8/8/8/8/8/b7/R3K3 w Q - 0 1", "e1c1", FLAG_CASTLE, 1, "queen side with b1 attacked"},
      {"3rk3/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", FLAG_CASTLE, 0, "queen side with d1 attacked"},
      {"4k3/8/8/8/8/8/8/RN2K3 w Q - 0 1", "e1c1", FLAG_CASTLE, 0, "queen side with b1 occupied"},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1f1", FLAG_CASTLE, 1, "castling code off g1/c1: a king step"},
      {"4k3/8/8/8/8/8/4N3/4K2R w K - 0 1", "e2g1", FLAG_CASTLE, 0, "castling code on a knight move"},
      {"4k3/8/8/8/8/8/4N3/4K2R w K - 0 1", "e2g1", 0, 1, "the knight move itself"},
      {"r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1", "e8g8", FLAG_CASTLE, 1, "Black castling"},
      {"r3k2r/8/B7/8/8/8/8/4K3 b kq - 0 1", "e8c8", FLAG_CASTLE, 0, "Black castling through an attacked c8"},
      {"r3k2r/8/B7/8/8/8/8/4K3 b kq - 0 1", "e8g8", FLAG_CASTLE, 1, "Black castling on the other side"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", FLAG_EP, 1, "en passant"},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0, 0, "plain capture onto the empty en-passant square"},
      {"4k3/8/8/3pPp2/8/8/8/4K3 w - d6 0 1", "e5f6", FLAG_EP, 0, "en-passant code off the en-passant square"},
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", "e4d3", FLAG_EP, 1, "Black en passant"},
      {"4k3/n7/8/7P/8/8/8/4K3 w - - 0 1", "h5a7", 0, 0, "capture wrapping from the h-file"},
      {"4k3/8/8/8/P6n/8/8/4K3 w - - 0 1", "a4h4", 0, 0, "capture wrapping from the a-file"},
      {"4k3/8/8/8/p7/8/7N/4K3 b - - 0 1", "a4h2", 0, 0, "Black capture wrapping from the a-file"},
      {"4k3/8/8/8/N6p/8/8/4K3 b - - 0 1", "h4a4", 0, 0, "Black capture wrapping from the h-file"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8", 0, 0, "reaching the last rank without promoting"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8", FLAG_PROM_Q, 1, "queen promotion"},
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8", FLAG_PROM_B, 1, "bishop promotion"},
      {"2r1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7c8", FLAG_PROM_N, 1, "capturing knight promotion"},
      {"4k3/8/8/8/8/8/p7/4K3 b - - 0 1", "a2a1", FLAG_PROM_R, 1, "Black promotion"},
      {"4k3/8/8/8/8/8/p7/4K3 b - - 0 1", "a2a1", 0, 0, "Black reaching rank 1 without promoting"},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2e3", FLAG_PROM_Q, 0, "promotion code below the last rank"},
      {"3rk3/8/8/Q7/8/8/8/4K3 w - - 0 1", "a5d8", FLAG_PROM_Q, 0, "promotion code on a queen move"},
      {"3rk3/8/8/Q7/8/8/8/4K3 w - - 0 1", "a5d8", 0, 1, "the queen capture itself"},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2e4", 0, 1, "double step"},
      {"4k3/8/8/8/8/4n3/4P3/4K3 w - - 0 1", "e2e4", 0, 0, "double step through a piece"},
      {"4k3/8/8/8/4n3/8/4P3/4K3 w - - 0 1", "e2e4", 0, 0, "double step onto a piece"},
      {"4k3/8/8/8/8/4P3/8/4K3 w - - 0 1", "e3e5", 0, 0, "double step off the second rank"},
      {"4k3/8/8/8/8/3N4/4P3/4K3 w - - 0 1", "e2d3", 0, 0, "pawn capture of its own piece"},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2d3", 0, 0, "pawn capture onto an empty square"},
      {"4k3/4p3/3P4/8/8/8/8/4K3 b - - 0 1", "e7d6", 0, 1, "Black pawn capture"},
      {"4k3/4p3/8/8/8/8/8/4K3 b - - 0 1", "e7e5", 0, 1, "Black double step"},
      {"4k3/8/8/8/8/8/4P3/4KB2 w - - 0 1", "f1a6", 0, 0, "bishop through a pawn"},
      {"4k3/8/8/8/8/8/4P3/4KB2 w - - 0 1", "f1g2", 0, 1, "bishop step"},
      {"8/8/8/3k4/8/3K4/8/8 w - - 0 1", "d3d4", 0, 0, "king beside the enemy king"},
      {"8/8/8/3k4/8/3K4/8/8 w - - 0 1", "d3c3", 0, 1, "king step"},
      {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "e2c3", 0, 1, "pinned knight: pseudo-legal"},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e8e7", 0, 0, "moving the enemy's piece"},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "d4d5", 0, 0, "moving from an empty square"},
  };
  for (const OkCase &c : cases) {
    typePOS *P = FixturePosition(c.fen);
    Mobility(P);
    EXPECT_EQ(MoverOK(P, MoveCode(c.move, c.flag)), c.expected) << c.why << ": " << c.fen << " " << c.move;
  }
}

// No valid position lets the side to move attack the enemy king, so the side to move is flipped
// by hand after the set-up: the capture of the king must still be refused.
TEST(OkMoveTest, NeverCapturesTheKing) {
  typePOS *P = FixturePosition("R3k3/8/8/8/8/8/8/4K3 b - - 0 1");
  P->wtm = 1;
  Mobility(P);
  EXPECT_EQ(WhiteOK(P, MoveCode("a8e8")), 0);
  EXPECT_EQ(WhiteOK(P, MoveCode("a8d8")), 1);
  P = FixturePosition("4k3/8/8/8/8/8/8/r3K3 w - - 0 1");
  P->wtm = 0;
  Mobility(P);
  EXPECT_EQ(BlackOK(P, MoveCode("a1e1")), 0);
  EXPECT_EQ(BlackOK(P, MoveCode("a1b1")), 1);
}

}  // namespace
