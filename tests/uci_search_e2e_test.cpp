// Searching as a GUI drives it, through pipes: the "go" limits, the commands answered during a
// search, the waits of infinite and ponder searches, the reports and the clock.
#include <gtest/gtest.h>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>
#include "engine_pipe.h"

namespace {

#ifdef QUORVEL_SANITIZED
constexpr int SLOW = 4;  // sanitized engines are several times slower
#else
constexpr int SLOW = 1;
#endif


void Start(EnginePipe *e) {
  ASSERT_TRUE(EngineStart(e));
  bool ok = false;
  EngineSync(e, &ok);  // also reads the banner
  ASSERT_TRUE(ok);
}

// Sends the lines and reads up to and including "bestmove"; the last line is not "bestmove" when
// none came in time.
std::vector<std::string> Exchange(EnginePipe *e, const std::vector<std::string> &commands,
                             int timeout_ms = ENGINE_TIMEOUT_MS) {
  for (const std::string &c : commands) EngineSend(e, c);
  return EngineReadUntil(e, "bestmove", timeout_ms);
}

bool Answered(const std::vector<std::string> &lines) { return !lines.empty() && StartsWith(lines.back(), "bestmove"); }

// Nothing that begins with "bestmove" arrives within ms milliseconds.
void ExpectSilence(EnginePipe *e, int ms) {
  std::vector<std::string> lines = EngineReadUntil(e, "bestmove", ms);
  EXPECT_FALSE(Answered(lines)) << "answered early: " << lines.back();
}

// The word after "bestmove".
std::string BestMove(const std::vector<std::string> &lines) {
  if (!Answered(lines)) return "";
  std::string s = lines.back().substr(9);
  return s.substr(0, s.find(' '));
}

// Value of a numeric field of an "info" line ("depth 5" -> 5), -1 when absent.
long long Field(const std::string &line, const std::string &name) {
  size_t at = line.find(" " + name + " ");
  if (at == std::string::npos) return -1;
  return atoll(line.c_str() + at + name.size() + 2);
}

std::vector<std::string> PVLines(const std::vector<std::string> &lines) {
  std::vector<std::string> pv;
  for (const std::string &l : lines)
    if (StartsWith(l, "info multipv")) pv.push_back(l);
  return pv;
}

std::string FirstPVMove(const std::string &line) {
  size_t at = line.find(" pv ");
  if (at == std::string::npos) return "";
  std::string rest = line.substr(at + 4);
  return rest.substr(0, rest.find(' '));
}


// The FEN line of the "d" command.
std::string CurrentFen(EnginePipe *e) {
  EngineSend(e, "d");
  std::vector<std::string> lines = EngineReadUntil(e, "Fen: ");
  return lines.empty() ? "" : lines.back();
}

const char *const START_FEN_LINE = "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// ---------------------------------------------------------------- limits

TEST(GoLimits, DepthReportsThatDepthLastAndAnswers) {
  struct {
    const char *go;
    int depth;
  } cases[] = {{"go depth 1", 1}, {"go depth 0", 1}, {"go depth 4", 4}, {"go depth 6", 6}};
  EnginePipe e;
  Start(&e);
  for (auto &c : cases) {
    std::vector<std::string> lines = Exchange(&e, {"position startpos", c.go});
    ASSERT_TRUE(Answered(lines)) << c.go;
    std::vector<std::string> pv = PVLines(lines);
    ASSERT_FALSE(pv.empty()) << c.go;
    for (const std::string &l : pv) EXPECT_LE(Field(l, "depth"), c.depth) << l;
    EXPECT_EQ(Field(pv.back(), "depth"), c.depth) << pv.back();
    // The final line is the whole-window report: no bound marker.
    EXPECT_EQ(pv.back().find("bound"), std::string::npos) << pv.back();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(StartsWith(lines[lines.size() - 2], "info string hash ")) << lines[lines.size() - 2];
    EXPECT_EQ(BestMove(lines).size(), 4u) << lines.back();
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(GoLimits, MovetimeAnswersWithinTheTimeAndAMargin) {
  EnginePipe e;
  Start(&e);
  for (int movetime : {300, 1000}) {
    long long start = EngineNowMs();
    std::vector<std::string> lines = Exchange(&e, {"position startpos", "go movetime " + std::to_string(movetime)});
    long long took = EngineNowMs() - start;
    ASSERT_TRUE(Answered(lines));
    EXPECT_GE(took, movetime - 20) << "stopped before its time";
    EXPECT_LE(took, movetime + 200 * SLOW);
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(GoLimits, NodesStopsNearTheCount) {
  EnginePipe e;
  Start(&e);
  for (long long nodes : {1LL, 30000LL, 300000LL}) {
    std::vector<std::string> lines = Exchange(&e, {"position startpos", "go nodes " + std::to_string(nodes)});
    ASSERT_TRUE(Answered(lines)) << nodes;
    EXPECT_NE(BestMove(lines), "0000");
    std::vector<std::string> pv = PVLines(lines);
    ASSERT_FALSE(pv.empty());
    // The count is checked every 4,096 White moves and after every iteration.
    EXPECT_LE(Field(pv.back(), "nodes"), nodes + 40000) << pv.back();
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

// ---------------------------------------------------------------- waiting for "stop" and "ponderhit"

TEST(GoInfinite, AnswersOnlyAfterStopAndReadyokMeanwhile) {
  EnginePipe e;
  Start(&e);
  EngineSend(&e, "position startpos");
  EngineSend(&e, "go infinite");
  ExpectSilence(&e, 600);
  long long start = EngineNowMs();
  bool ok = false;
  std::vector<std::string> before = EngineSync(&e, &ok, 5000);
  EXPECT_TRUE(ok);
  EXPECT_LE(EngineNowMs() - start, 200 * SLOW) << "readyok waited for the search";
  for (const std::string &l : before) EXPECT_FALSE(StartsWith(l, "bestmove")) << l;
  std::vector<std::string> lines = Exchange(&e, {"stop"}, 2000 * SLOW);
  ASSERT_TRUE(Answered(lines));
  EXPECT_NE(BestMove(lines), "0000");
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(GoInfinite, SearchThatEndsByItselfStillWaitsForStop) {
  // A depth limit or a mated root ends the work early; the answer still waits for "stop".
  struct {
    const char *position, *go, *best;
  } cases[] = {{"position startpos", "go infinite depth 2", nullptr},
               {"position fen R5k1/5ppp/8/8/8/8/8/7K b - - 0 1", "go infinite", "0000"}};
  EnginePipe e;
  Start(&e);
  for (auto &c : cases) {
    EngineSend(&e, c.position);
    EngineSend(&e, c.go);
    ExpectSilence(&e, 500);
    std::vector<std::string> lines = Exchange(&e, {"stop"}, 2000 * SLOW);
    ASSERT_TRUE(Answered(lines)) << c.go;
    if (c.best) {
      EXPECT_EQ(BestMove(lines), c.best);
    }
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(GoPonder, PonderhitGoesOnUnderTheClockUntilStop) {
  EnginePipe e;
  Start(&e);
  EngineSend(&e, "position startpos moves e2e4");
  EngineSend(&e, "go ponder wtime 600000 btime 600000");
  ExpectSilence(&e, 500);
  EngineSend(&e, "ponderhit");
  ExpectSilence(&e, 500);  // a ten-minute clock leaves seconds for this move
  std::vector<std::string> lines = Exchange(&e, {"stop"}, 2000 * SLOW);
  ASSERT_TRUE(Answered(lines));
  EXPECT_NE(BestMove(lines), "0000");
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(GoPonder, ClockStartsAtPonderhit) {
  // Two seconds left: the hard limit is about half a second, which a ponder search ignores; after
  // "ponderhit" it counts from there and the engine answers by itself.
  EnginePipe e;
  Start(&e);
  EngineSend(&e, "position startpos moves e2e4");
  EngineSend(&e, "go ponder wtime 2000 btime 2000");
  ExpectSilence(&e, 1000);
  long long start = EngineNowMs();
  std::vector<std::string> lines = Exchange(&e, {"ponderhit"}, 3000 * SLOW);
  ASSERT_TRUE(Answered(lines));
  EXPECT_LE(EngineNowMs() - start, 490 + 250 * SLOW);
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(GoPonder, StopWhilePonderingAnswersWithoutPonderhit) {
  EnginePipe e;
  Start(&e);
  EngineSend(&e, "position startpos");
  EngineSend(&e, "go ponder depth 2");  // finishes at once, then waits
  ExpectSilence(&e, 400);
  std::vector<std::string> lines = Exchange(&e, {"stop"}, 2000 * SLOW);
  ASSERT_TRUE(Answered(lines));
  EXPECT_NE(BestMove(lines), "0000");
  EXPECT_EQ(EngineQuit(&e), 0);
}

// ---------------------------------------------------------------- other commands during a search

TEST(DuringSearch, QuitEndsTheProcessWithoutBestmove) {
  EnginePipe e;
  Start(&e);
  EngineSend(&e, "position startpos");
  EngineSend(&e, "go infinite");
  ExpectSilence(&e, 300);
  EngineSend(&e, "quit");
  std::vector<std::string> lines = EngineReadUntil(&e, "bestmove", 3000 * SLOW);
  EXPECT_FALSE(Answered(lines));
  EXPECT_EQ(EngineWait(&e), 0);
}

TEST(DuringSearch, UcinewgameAnswersThenLeavesTheInitialPosition) {
  EnginePipe e;
  Start(&e);
  EngineSend(&e, "position startpos moves e2e4 e7e5 g1f3");
  EngineSend(&e, "go infinite");
  ExpectSilence(&e, 300);
  std::vector<std::string> lines = Exchange(&e, {"ucinewgame"}, 2000 * SLOW);
  ASSERT_TRUE(Answered(lines));
  EXPECT_NE(BestMove(lines), "0000");
  EXPECT_EQ(CurrentFen(&e), START_FEN_LINE);
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(DuringSearch, PositionAndGoAreIgnoredWhileSearchingOrWaiting) {
  EnginePipe e;
  Start(&e);
  for (const char *go : {"go infinite", "go infinite depth 1"}) {  // running, and finished but waiting
    EngineSend(&e, "position startpos");
    EngineSend(&e, go);
    ExpectSilence(&e, 300);
    EngineSend(&e, "position startpos moves e2e4 e7e5");
    EngineSend(&e, "go depth 1");
    ExpectSilence(&e, 300);
    std::vector<std::string> lines = Exchange(&e, {"stop"}, 2000 * SLOW);
    ASSERT_TRUE(Answered(lines)) << go;
    std::string best = BestMove(lines);
    EXPECT_TRUE(best[1] == '1' || best[1] == '2') << "not a White move of the start: " << best;
    ExpectSilence(&e, 300);  // the ignored "go" started nothing
    EXPECT_EQ(CurrentFen(&e), START_FEN_LINE) << go;
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(DuringSearch, EndOfInputEndsTheProcessAtOnce) {
  // As "quit": no search runs on to its limit, and none waits for a "stop" that cannot come.
  for (const char *go : {"go depth 60", "go infinite", "go movetime 600000"}) {
    EnginePipe e;
    Start(&e);
    EngineSend(&e, "position startpos");
    EngineSend(&e, go);
    EngineCloseInput(&e);
    EXPECT_EQ(EngineWait(&e, 5000 * SLOW), 0) << go;
  }
}

TEST(DuringSearch, StopAndPonderhitWhileIdleSayNothing) {
  EnginePipe e;
  Start(&e);
  EngineSend(&e, "stop");
  EngineSend(&e, "ponderhit");
  bool ok = false;
  std::vector<std::string> before = EngineSync(&e, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(before.empty()) << before.front();
  EXPECT_EQ(EngineQuit(&e), 0);
}

// ---------------------------------------------------------------- go tokens

TEST(GoTokens, SearchmovesRestrictsTheRoot) {
  EnginePipe e;
  Start(&e);
  const std::set<std::string> allowed = {"a2a3", "h2h3"};
  std::vector<std::string> lines = Exchange(&e, {"position startpos", "go depth 5 searchmoves a2a3 h2h3"});
  ASSERT_TRUE(Answered(lines));
  EXPECT_TRUE(allowed.count(BestMove(lines))) << lines.back();
  std::vector<std::string> pv = PVLines(lines);
  ASSERT_FALSE(pv.empty());
  for (const std::string &l : pv) EXPECT_TRUE(allowed.count(FirstPVMove(l))) << l;
  // Keywords still count after the list, and a word that is no move is skipped.
  lines = Exchange(&e, {"position startpos", "go searchmoves g1f3 xyz depth 2"});
  ASSERT_TRUE(Answered(lines));
  EXPECT_TRUE(Contains(lines, "info string ignored go token xyz"));
  EXPECT_EQ(BestMove(lines), "g1f3");
  // Only illegal moves listed: the list is dropped and every move searched.
  lines = Exchange(&e, {"position startpos", "go depth 3 searchmoves e2e5"});
  ASSERT_TRUE(Answered(lines));
  EXPECT_NE(BestMove(lines), "0000");
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(GoTokens, MateStopsAtTheMateAndOtherwiseRunsInfinite) {
  EnginePipe e;
  Start(&e);
  std::vector<std::string> lines = Exchange(&e, {"position fen k7/8/2K5/8/8/8/8/7R w - - 0 1", "go mate 2"});
  ASSERT_TRUE(Answered(lines));
  std::set<std::string> mating = {"c6b6", "c6c7"};
  EXPECT_TRUE(mating.count(BestMove(lines))) << lines.back();
  std::vector<std::string> pv = PVLines(lines);
  ASSERT_FALSE(pv.empty());
  EXPECT_NE(pv.back().find(" score mate 2 "), std::string::npos) << pv.back();

  EngineSend(&e, "position startpos");
  EngineSend(&e, "go mate 1");
  ExpectSilence(&e, 500);
  lines = Exchange(&e, {"stop"}, 2000 * SLOW);
  EXPECT_TRUE(Answered(lines));
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(GoTokens, PerftRunsInsteadOfASearch) {
  EnginePipe e;
  Start(&e);
  EngineSend(&e, "position startpos");
  EngineSend(&e, "go perft 3");
  bool ok = false;
  std::vector<std::string> lines = EngineSync(&e, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(Contains(lines, "Nodes searched: 8902"));
  for (const std::string &l : lines) EXPECT_FALSE(StartsWith(l, "bestmove")) << l;
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(GoTokens, UnknownWordsAndMissingNumbersAreSkipped) {
  struct {
    const char *go, *ignored;
  } cases[] = {
      {"go depth 2 wibble", "wibble"},
      {"go frobnicate 7 depth 2", "frobnicate"},  // its number is then a word of its own
      {"go depth 2 movetime", "movetime"},
      {"go movetime 200 depth", "depth"},
      {"go depth 2 wtime", "wtime"},
      {"go depth nine depth 2", "depth"},
      {"go depth 2 nodes", "nodes"},
      {"go depth 2 mate", "mate"},
  };
  EnginePipe e;
  Start(&e);
  for (auto &c : cases) {
    std::vector<std::string> lines = Exchange(&e, {"position startpos", c.go}, 5000 * SLOW);
    ASSERT_TRUE(Answered(lines)) << c.go;
    EXPECT_TRUE(Contains(lines, std::string("info string ignored go token ") + c.ignored)) << c.go;
    EXPECT_NE(BestMove(lines), "0000") << c.go;
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

// ---------------------------------------------------------------- results

TEST(Results, MatesAreReportedWithTheirDistanceAndMove) {
  struct {
    const char *fen, *score;
    std::set<std::string> moves;
  } cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R6K w - - 0 1", "mate 1", {"a1a8"}},
      {"K7/8/2k5/8/8/8/8/7r b - - 0 1", "mate 2", {"c6b6", "c6c7"}},
      {"1k6/8/8/2K5/8/8/8/7R w - - 0 1", "mate 3", {"c5b6", "c5c6"}},
  };
  EnginePipe e;
  Start(&e);
  for (auto &c : cases) {
    std::vector<std::string> lines = Exchange(&e, {std::string("position fen ") + c.fen, "go depth 12"});
    ASSERT_TRUE(Answered(lines)) << c.fen;
    EXPECT_TRUE(c.moves.count(BestMove(lines))) << c.fen << ": " << lines.back();
    std::vector<std::string> pv = PVLines(lines);
    ASSERT_FALSE(pv.empty());
    EXPECT_NE(pv.back().find(std::string(" score ") + c.score + " "), std::string::npos) << pv.back();
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

// A GUI shows the result of a finished game from the score line before "bestmove 0000".
TEST(Results, MatedOrStalematedRootSaysSoBeforeBestmove0000) {
  struct {
    const char *fen, *score;
  } cases[] = {
      {"R5k1/5ppp/8/8/8/8/8/7K b - - 0 1", "info depth 0 score mate 0"},
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "info depth 0 score cp 0"},
      {"8/8/8/8/8/5k2/5q2/5K2 w - - 0 1", "info depth 0 score mate 0"},  // White mated by the king's guard
  };
  EnginePipe e;
  Start(&e);
  for (auto &c : cases)
    for (const char *go : {"go depth 5", "go wtime 1000 btime 1000"}) {
      std::vector<std::string> lines = Exchange(&e, {std::string("position fen ") + c.fen, go});
      ASSERT_TRUE(Answered(lines)) << c.fen;
      ASSERT_EQ(lines.size(), 2u) << c.fen << ": " << lines.front();
      EXPECT_EQ(lines.front(), c.score) << c.fen;
      EXPECT_EQ(lines.back(), "bestmove 0000");
    }
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(Results, RepeatingAGamePositionDrawsInPlayButNotInAnalysis) {
  // Black, a queen down, can go back to b8, where it stood two moves ago. Playing under a clock,
  // that repetition is a draw; an analysis counts only positions the game has seen twice.
  const char *position = "position fen k7/8/8/8/8/8/8/2K1Q3 b - - 0 1 moves a8b8 e1e2 b8a8 e2e1";
  EnginePipe e;
  Start(&e);
  std::vector<std::string> lines = Exchange(&e, {position, "go wtime 2000 btime 2000"});
  ASSERT_TRUE(Answered(lines));
  EXPECT_EQ(BestMove(lines), "a8b8");
  std::vector<std::string> pv = PVLines(lines);
  ASSERT_FALSE(pv.empty());
  EXPECT_NE(pv.back().find(" score cp 0 "), std::string::npos) << pv.back();

  lines = Exchange(&e, {position, "go depth 6"});
  ASSERT_TRUE(Answered(lines));
  pv = PVLines(lines);
  ASSERT_FALSE(pv.empty());
  EXPECT_LT(Field(pv.back(), "cp"), -200) << pv.back();
  EXPECT_EQ(EngineQuit(&e), 0);
}

// ---------------------------------------------------------------- the clock

// Plays the engine against itself under a clock and checks that no answer uses up the time its
// side had left. The bound is only a safety net: the time rule gives far less than that.
void PlayUnderClock(long long start_ms, long long inc_ms, int moves_to_go, int plies) {
  EnginePipe e;
  Start(&e);
  EngineSend(&e, "ucinewgame");
  long long left[2] = {start_ms, start_ms};
  std::string moves;
  for (int ply = 0; ply < plies; ply++) {
    int side = ply & 1;
    std::string go = "go wtime " + std::to_string(left[0]) + " btime " + std::to_string(left[1]) + " winc " +
                     std::to_string(inc_ms) + " binc " + std::to_string(inc_ms);
    if (moves_to_go) go += " movestogo " + std::to_string(moves_to_go - ply / 2);
    long long start = EngineNowMs();
    std::vector<std::string> lines =
        Exchange(&e, {"position startpos" + (moves.empty() ? "" : " moves" + moves), go}, left[side] + 2000);
    long long took = EngineNowMs() - start;
    ASSERT_TRUE(Answered(lines)) << go;
    std::string best = BestMove(lines);
    ASSERT_NE(best, "0000") << go;
    EXPECT_LT(took, left[side]) << "ply " << ply << ": " << go;
    left[side] += inc_ms - took;
    ASSERT_GT(left[side], 0);
    moves += " " + best;
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(Clock, TenSecondsWithIncrement) { PlayUnderClock(10000, 100, 0, 8); }
TEST(Clock, FortyMovesInTwoSeconds) { PlayUnderClock(2000, 0, 40, 16); }

}  // namespace
