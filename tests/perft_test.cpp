// Move-path counts against published figures: the generators, make/undo and the legality filter
// together must reproduce them exactly.
#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "position_fixture.h"

// The sanitizer build runs several times slower: one ply less everywhere.
#ifdef QUORVEL_SANITIZED
static const int DEPTH_CUT = 1;
#else
static const int DEPTH_CUT = 0;
#endif

struct PerftCase {
  const char *name;
  const char *fen;
  int depth;                    // deepest depth checked in the optimised build
  unsigned long long count[7];  // counts for depths 1, 2, ...
};

// The standard test positions: castling through and out of attacks, en passant with discovered
// checks, promotions with and without capture, and checks of every kind.
static const PerftCase STANDARD[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5,
     {20, 400, 8902, 197281, 4865609}},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 4,
     {48, 2039, 97862, 4085603}},
    {"rook endgame with en passant", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6,
     {14, 191, 2812, 43238, 674624, 11030083}},
    {"promotions and checks", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5,
     {6, 264, 9467, 422333, 15833292}},
    {"promotions and checks, colours mirrored",
     "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 4, {6, 264, 9467, 422333}},
    {"promotion by capture", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 4,
     {44, 1486, 62379, 2103487}},
    {"symmetric middlegame", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 4,
     {46, 2079, 89890, 3894594}},
    // Pinned pawns: the last ply is counted from target sets, a pinned piece on its pin segment.
    {"pawn pinned on a diagonal promotes by taking the pinner", "3n1b1k/4P3/3K4/8/8/8/8/8 w - - 0 1", 4,
     {9, 65, 792, 7609}},
    {"pawn pinned on a file pushes but does not capture", "k3r3/8/8/8/8/3b1b2/4P3/4K3 w - - 0 1", 4,
     {6, 199, 1019, 31046}},
    {"pawn pinned on a diagonal stays", "4k3/8/8/1b6/8/3P4/4K3/8 w - - 0 1", 4, {7, 77, 540, 7071}},
    {"black pawn pinned, promotion by taking the pinner", "7K/8/8/8/8/k7/1p6/N1Q5 b - - 0 1", 4,
     {7, 92, 936, 16421}},
};

TEST(Perft, StandardPositions) {
  for (const PerftCase &c : STANDARD) {
    for (int d = 1; d <= c.depth - DEPTH_CUT; d++) {
      typePOS *P = FixturePosition(c.fen);
      EXPECT_EQ(Perft(P, d), c.count[d - 1]) << c.name << " depth " << d;
    }
  }
}

// Game positions with counts from another engine, three plies deep.
TEST(Perft, GamePositions) {
  std::ifstream in(QUORVEL_TEST_DATA "/perft_positions.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    size_t semi = line.find(';');
    ASSERT_NE(semi, std::string::npos) << line;
    std::string fen = line.substr(0, semi);
    unsigned long long expected = std::stoull(line.substr(semi + 1));
    typePOS *P = FixturePosition(fen.c_str());
    EXPECT_EQ(Perft(P, 3), expected) << fen;
    n++;
  }
  EXPECT_GE(n, 50);
}

// A perft walk leaves the position exactly as it found it.
TEST(Perft, LeavesPositionUnchanged) {
  typePOS *P = FixturePosition("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  typePOS before = *P;
  typeDYNAMIC root = *P->DYN;
  Perft(P, 3);
  EXPECT_EQ(memcmp(P->sq, before.sq, sizeof(P->sq)), 0);
  EXPECT_EQ(memcmp(P->bitboard, before.bitboard, sizeof(P->bitboard)), 0);
  EXPECT_EQ(P->DYN, before.DYN);
  EXPECT_EQ(P->StackHeight, before.StackHeight);
  EXPECT_EQ(P->wtm, before.wtm);
  EXPECT_EQ(memcmp(P->DYN, &root, sizeof(root)), 0);
}

static std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST(PerftCommand, DividesByRootMove) {
  typePOS *P = FixturePosition("8/P6k/8/8/8/8/8/K7 w - - 0 1");
  testing::internal::CaptureStdout();
  PerftCommand(P, "2");
  std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "Nodes searched: 31");
  std::vector<std::string> moves(lines.begin(), lines.begin() + 7);
  std::sort(moves.begin(), moves.end());
  // A new queen or rook on a8 takes g8 and h8 from the king on h7; the other moves leave it five.
  std::vector<std::string> expected = {"a1a2: 5", "a1b1: 5", "a1b2: 5", "a7a8b: 5",
                                       "a7a8n: 5", "a7a8q: 3", "a7a8r: 3"};
  EXPECT_EQ(moves, expected);
}

TEST(PerftCommand, RejectsDepthOutOfRange) {
  typePOS *P = FixturePosition(ORIGINAL_POSITION);
  for (const char *text : {"0", "21", "", "x", "-3"}) {
    testing::internal::CaptureStdout();
    PerftCommand(P, text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "info string perft needs a depth from 1 to 20\n")
        << "'" << text << "'";
  }
}
