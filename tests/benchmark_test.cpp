// The measuring commands through the engine binary: the benchmark's lines and totals, its
// reproducible node counts, "stop" during its searches, the command-line benchmark that testers'
// tools read, and the make/undo speed test.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "engine_pipe.h"

namespace {

#ifdef QUORVEL_SANITIZED
constexpr int SLOW = 10;
#else
constexpr int SLOW = 1;
#endif


void Start(EnginePipe *e) {
  ASSERT_TRUE(EngineStart(e));
  bool ok = false;
  EngineSync(e, &ok);
  ASSERT_TRUE(ok);
}

// The benchmark's own lines, in order.
struct BenchResult {
  std::vector<long long> nodes;  // per position
  long long total_nodes = -1, nps = -1;
  int bestmoves = 0;
};

BenchResult RunBenchmark(EnginePipe *e, const std::string &command) {
  EngineSend(e, command);
  std::vector<std::string> lines = EngineReadUntil(e, "Total NPS: ", 120000 * SLOW);
  BenchResult r;
  int expected = 1;
  for (const std::string &l : lines) {
    if (StartsWith(l, "bestmove")) r.bestmoves++;
    long long nodes, ms;
    int i;
    if (sscanf(l.c_str(), "Position %d: Nodes: %lld Time: %lldms", &i, &nodes, &ms) == 3) {
      EXPECT_EQ(i, expected++);
      EXPECT_EQ(l, "Position " + std::to_string(i) + ": Nodes: " + std::to_string(nodes) + " Time: " +
                       std::to_string(ms) + "ms");
      r.nodes.push_back(nodes);
    }
    if (sscanf(l.c_str(), "Total Nodes: %lld Time: %lldms", &nodes, &ms) == 2) r.total_nodes = nodes;
    if (sscanf(l.c_str(), "Total NPS: %lld", &nodes) == 1) r.nps = nodes;
  }
  return r;
}

TEST(Benchmark, DepthEightSearchesSixteenPositionsReproducibly) {
  EnginePipe a, b;
  Start(&a);
  BenchResult first = RunBenchmark(&a, "benchmark go depth 8");
  ASSERT_EQ(first.nodes.size(), 16u);
  EXPECT_EQ(first.bestmoves, 16);
  long long sum = 0;
  for (long long n : first.nodes) {
    EXPECT_GT(n, 0);
    sum += n;
  }
  EXPECT_EQ(first.total_nodes, sum);
  EXPECT_GT(first.nps, 0);
  EXPECT_EQ(first.nps % 1000, 0);  // whole thousands
  // The game position is the last benchmark position afterwards.
  EngineSend(&a, "d");
  std::vector<std::string> d = EngineReadUntil(&a, "Fen: ");
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.back(), "Fen: 3rr1k1/p4pbp/2bN1p2/8/2B3P1/2P3Bn/P2N4/3R1K2 b - - 1 38");

  Start(&b);
  BenchResult second = RunBenchmark(&b, "benchmark go depth 8");
  EXPECT_EQ(second.nodes, first.nodes);
  EXPECT_EQ(EngineQuit(&a), 0);
  EXPECT_EQ(EngineQuit(&b), 0);
}

// The node total of "benchmark go depth 8" from a fresh engine with default options, one thread:
// the signature of the search and the evaluation. Any change to either changes it; update the
// constant on purpose then, in the same commit as the change and saying so. TitanicMode on one
// thread has no helper to split with, so it must search node for node as the plain search does.
constexpr long long BENCHMARK_DEPTH_8_SIGNATURE = 372144;

TEST(Benchmark, DepthEightSignatureAlsoWithTitanicModeOnOneThread) {
  EnginePipe plain, titanic;
  Start(&plain);
  EXPECT_EQ(RunBenchmark(&plain, "benchmark go depth 8").total_nodes, BENCHMARK_DEPTH_8_SIGNATURE);
  EXPECT_EQ(EngineQuit(&plain), 0);

  Start(&titanic);
  EngineSend(&titanic, "setoption name TitanicMode value true");
  EngineSend(&titanic, "setoption name TitanicCPUsSizings value 1");
  EXPECT_EQ(RunBenchmark(&titanic, "benchmark go depth 8").total_nodes, BENCHMARK_DEPTH_8_SIGNATURE);
  EXPECT_EQ(EngineQuit(&titanic), 0);
}

// "quorvel bench" searches the benchmark to depth 12: its node total is the engine's bench
// signature, the figure testers' tools compare between builds. It changes with every change of
// the search or the evaluation, and only then; update it on purpose as the depth-8 one above.
constexpr long long BENCH_SIGNATURE = 7191162;

// The command line's benchmark reads no commands: standard input closed at once, or holding
// "quit", ends nothing. Its report is the benchmark's, and the last line is "N nodes N nps".
TEST(BenchCommand, PrintsTheSignatureLastWhateverTheInput) {
  struct Case {
    std::vector<std::string> arguments;
    const char *input;  // nullptr: standard input closed
    long long nodes;
  } cases[] = {
      {{"bench"}, nullptr, BENCH_SIGNATURE},
      {{"bench", "8"}, "quit\nstop\nisready\n", BENCHMARK_DEPTH_8_SIGNATURE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments.back());
    EnginePipe e;
    EngineSetup setup;
    setup.arguments = c.arguments;
    ASSERT_TRUE(EngineStart(&e, QUORVEL_BIN, setup));
    if (c.input)
      EngineSendRaw(&e, c.input);
    else
      EngineCloseInput(&e);
    std::vector<std::string> lines;
    ASSERT_TRUE(EngineReadToEnd(&e, &lines, 120000 * SLOW));
    EXPECT_EQ(EngineWait(&e), 0);
    ASSERT_GE(lines.size(), 3u);
    int positions = 0, bestmoves = 0;
    for (const std::string &l : lines) {
      positions += StartsWith(l, "Position ");
      bestmoves += StartsWith(l, "bestmove ");
      EXPECT_NE(l, "readyok");
    }
    EXPECT_EQ(positions, 16);
    EXPECT_EQ(bestmoves, 16);
    EXPECT_TRUE(StartsWith(lines[lines.size() - 3], "Total Nodes: " + std::to_string(c.nodes) + " Time: "))
        << lines[lines.size() - 3];
    long long nodes = -1, nps = -1;
    char rest = 0;
    const std::string &last = lines.back();
    ASSERT_EQ(sscanf(last.c_str(), "%lld nodes %lld nps%c", &nodes, &nps, &rest), 2) << last;
    EXPECT_EQ(last, std::to_string(nodes) + " nodes " + std::to_string(nps) + " nps");
    EXPECT_EQ(nodes, c.nodes);
    EXPECT_GT(nps, 0);
  }
}

TEST(Benchmark, InfiniteSearchesWaitForStopOneByOne) {
  EnginePipe e;
  Start(&e);
  EngineSend(&e, "benchmark go infinite");
  for (int i = 1; i <= 16; i++) {
    std::vector<std::string> lines = EngineReadUntil(&e, "info multipv 1", 10000 * SLOW);
    ASSERT_FALSE(lines.empty());
    ASSERT_TRUE(StartsWith(lines.back(), "info multipv 1")) << "position " << i;
    // Still searching: nothing ends the position by itself.
    lines = EngineReadUntil(&e, "bestmove", 100);
    ASSERT_TRUE(lines.empty() || !StartsWith(lines.back(), "bestmove")) << "position " << i;
    EngineSend(&e, "stop");
    lines = EngineReadUntil(&e, "Position ");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(StartsWith(lines.back(), "Position " + std::to_string(i) + ": Nodes: ")) << lines.back();
  }
  std::vector<std::string> lines = EngineReadUntil(&e, "Total NPS: ");
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(StartsWith(lines.back(), "Total NPS: "));
  EXPECT_EQ(EngineQuit(&e), 0);
}

// The two lines of "makeundo" on the position; the time read from the second.
void MakeUndo(EnginePipe *e, const std::string &position, const std::string &moves, double *seconds) {
  EngineSend(e, "position " + position);
  EngineSend(e, "makeundo");
  std::string line;
  ASSERT_TRUE(EngineReadLine(e, &line));
  EXPECT_EQ(line, moves + " psudo-legal moves");
  ASSERT_TRUE(EngineReadLine(e, &line, 300000 * SLOW));
  std::string head = moves + "0 million MakeUndo in ";
  ASSERT_TRUE(StartsWith(line, head)) << line;
  std::string time = line.substr(head.size());
  ASSERT_EQ(time.back(), 's');
  ASSERT_EQ(time[time.size() - 5], '.') << "three decimals: " << line;
  *seconds = atof(time.c_str());
}

TEST(MakeUndoSpeed, CountsPseudoLegalMovesAndTimesTenMillionPasses) {
  EnginePipe e;
  Start(&e);
  struct Case {
    const char *position, *moves;
  } cases[] = {
      {"startpos", "20"},
      // Stalemate: the king has no square to go to; the passes run over an empty list.
      {"fen k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", "0"},
      // The knight pinned on the e-file still counts its six moves; the king adds four.
      {"fen 4k3/4n3/8/8/8/8/8/3KQ3 b - - 0 1", "10"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.position);
    double seconds = -1;
    MakeUndo(&e, c.position, c.moves, &seconds);
    EXPECT_GE(seconds, 0.0);
  }
  // Every make was taken back: the board is the one set up last.
  EngineSend(&e, "d");
  std::vector<std::string> d = EngineReadUntil(&e, "Fen: ");
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.back(), "Fen: 4k3/4n3/8/8/8/8/8/3KQ3 b - - 0 1");
  EXPECT_EQ(EngineQuit(&e), 0);
}

}  // namespace
