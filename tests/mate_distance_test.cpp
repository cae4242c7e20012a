// Mate distances through the engine binary: a forced mate is never reported shorter than it is,
// and is reported exactly once the search is deep enough, with the default table and a small one,
// on one thread and on four. The transpositions of these endings are what once let a mate found
// on one path be read with that path's distance on a longer one.
//
// The distances are the oracles': Gaviota's tables for the three-man positions, Stockfish's
// "go mate N" (which finds the N-move mate, and no shorter one exists in the searches of both
// engines) for the others. Moves for the side to move; negative when it is mated.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "engine_pipe.h"

namespace {

#ifdef QUORVEL_SANITIZED
constexpr bool SANITIZED = true;  // several times slower: only the searches of 20 plies or fewer
#else
constexpr bool SANITIZED = false;
#endif

struct MateCase {
  const char *fen;
  int moves;  // the true distance
  int depth;  // in plies, deep enough for the exact distance with the default table
};

const MateCase MATES[] = {
    {"8/8/8/8/3k4/8/8/R3K3 w - - 0 1", 14, 40},                    // KRK, the winner to move
    {"8/k2R4/8/8/8/8/2K5/8 b - - 0 1", -11, 30},                   // KRK, the lone king to move
    {"8/8/8/8/4k3/8/8/Q3K3 b - - 0 1", -8, 30},                    // KQK
    {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 11, 24},                   // KPK: promotes, then mates
    {"8/2Q5/8/1K2B3/2P1k3/8/P7/8 w - - 1 67", 6, 20},              // queen and bishop
    {"8/8/8/2nb3K/pk1b4/8/8/8 b - - 3 62", 6, 20},                 // Black's minor pieces mate
    {"8/6k1/6p1/1p5P/7P/p7/6rK/4r3 w - - 0 44", -7, 20},           // White's king is hunted down
    {"1R6/2r4k/7P/8/4Q3/R7/8/6K1 b - - 4 62", -3, 16},             // Black mated in the corner
};

struct Setup {
  int hash_mb, threads;
};

// The mate distances of the exact reports of a search (bound lines and centipawn scores left
// out), in the order they came; empty when no "bestmove" arrived.
std::vector<int> ReportedMates(const MateCase &c, const Setup &s) {
  EnginePipe e;
  EXPECT_TRUE(EngineStart(&e));
  EngineSend(&e, "setoption name Hash value " + std::to_string(s.hash_mb));
  if (s.threads > 1) {
    EngineSend(&e, "setoption name TitanicMode value true");
    EngineSend(&e, "setoption name TitanicCPUsSizings value " + std::to_string(s.threads));
  }
  bool ok = false;
  EngineSync(&e, &ok);
  EXPECT_TRUE(ok);
  EngineSend(&e, std::string("position fen ") + c.fen);
  EngineSend(&e, "go depth " + std::to_string(c.depth));
  std::vector<std::string> lines = EngineReadUntil(&e, "bestmove", 600000);
  EXPECT_EQ(EngineQuit(&e), 0);
  std::vector<int> mates;
  if (lines.empty() || !StartsWith(lines.back(), "bestmove")) return mates;
  for (const std::string &l : lines) {
    size_t at = l.find(" score mate ");
    if (!StartsWith(l, "info multipv") || at == std::string::npos || l.find("bound") != std::string::npos) continue;
    mates.push_back(atoi(l.c_str() + at + 12));
  }
  return mates;
}

// Every exact report names the right side and is no shorter than the truth; with exact set the
// last one is the truth itself. Searches deeper than max_depth plies are left out.
void CheckMates(const Setup &s, bool exact, int max_depth) {
  for (const MateCase &c : MATES) {
    if (c.depth > max_depth || (SANITIZED && c.depth > 20)) continue;
    SCOPED_TRACE(std::string(c.fen) + " at depth " + std::to_string(c.depth));
    const std::vector<int> mates = ReportedMates(c, s);
    ASSERT_FALSE(mates.empty()) << "no mate reported";
    for (int m : mates) {
      EXPECT_EQ(m > 0, c.moves > 0) << "mate " << m << ": the wrong side";
      EXPECT_GE(abs(m), abs(c.moves)) << "mate " << m << " is shorter than the true " << c.moves;
    }
    if (exact) {
      EXPECT_EQ(mates.back(), c.moves);
    }
  }
}

TEST(MateDistance, ExactWithTheDefaultTableOnOneThread) { CheckMates({32, 1}, true, 40); }

// Four threads share the table, and which of them finishes a move first varies from run to run
// (and with the machine's load): an iteration may end on a longer mate than one thread finds at
// the same depth, never on a shorter one.
TEST(MateDistance, NeverShorterWithTheDefaultTableOnFourThreads) { CheckMates({32, 4}, false, 40); }

// A table of 2 MB overwrites much of what it learnt: the search may not finish a mate, but
// what it reports is never shorter. (The 40-ply search would take minutes with it.)
TEST(MateDistance, NeverShorterWithASmallTableOnOneThread) { CheckMates({2, 1}, false, 30); }

TEST(MateDistance, NeverShorterWithASmallTableOnFourThreads) { CheckMates({2, 4}, false, 30); }

}  // namespace
