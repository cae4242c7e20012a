// The parallel search driven in-process through the search entry, as the "go" command runs it:
// mates at their distance and sane fixed-depth results on 2, 4 and 8 threads, splits and their
// refutations really happening, and after every search (finished, limited by time or nodes, or
// stopped in the middle) every thread back in its wait with no record, split point or work left
// taken.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>
#include "../tools/match_rules.h"
#include "SMP.h"
#include "control.h"
#include "search_fixture.h"

namespace {

#ifdef QUORVEL_SANITIZED
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// Standard input is an open pipe with nothing in it, so that the searches never see its end; the
// tests write commands into it while a search runs.
struct QuietInput {
  int writer = -1;
  QuietInput() {
    int fds[2];
    if (pipe(fds) == 0) {
      dup2(fds[0], 0);
      writer = fds[1];
    }
  }
} quiet_input;

void Type(const char *line) {
  std::string text = std::string(line) + "\n";
  ASSERT_EQ((ssize_t)text.size(), write(quiet_input.writer, text.data(), text.size()));
}

// The game position record as main sets it up, once per process.
void Engine() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  SearchTables();
  memset(&ROOT_POSIZIONE0, 0, sizeof(ROOT_POSIZIONE0));
  ROOT_POSIZIONE0.DYN_ROOT = (typeDYNAMIC *)calloc(MAX_PLY_RECORDS, sizeof(typeDYNAMIC));
  ROOT_POSIZIONE0.DYN = ROOT_POSIZIONE0.DYN_ROOT + 1;
  CPUS_SIZE = 1;
  rp_init();
  NewGame(&ROOT_POSIZIONE0, 1);
  SEARCH_IS_DONE = 1;
}

// What the engine writes while f runs (standard output goes to a file meanwhile).
template <class F> std::string Captured(F f) {
  fflush(stdout);
  FILE *file = tmpfile();
  int saved = dup(1);
  dup2(fileno(file), 1);
  f();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string text;
  rewind(file);
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  fclose(file);
  return text;
}

std::string Option(const std::string &text) {
  Engine();
  return Captured([&] { SetOption(text.c_str()); });
}

// TitanicMode on with n threads; the reply line of the thread count. Beyond the eight threads
// of "TitanicCPUsSizings", "Threads" sets the count.
std::string Threads(int n) {
  if (n > 8) return Option("Threads value " + std::to_string(n));
  if (!TITANIC_MODE) Option("TitanicMode value true");
  return Option("TitanicCPUsSizings value " + std::to_string(n));
}

struct Result {
  std::string output, bestmove, score;  // score: "cp N" or "mate N" of the last report
};

// One "position" and "go" as the command loop runs them.
Result Go(const std::string &fen, const std::string &go, bool new_game = true) {
  Engine();
  Result r;
  r.output = Captured([&] {
    if (new_game) NewGame(&ROOT_POSIZIONE0, 1);
    std::string position = "fen " + fen;
    InitPosition(&ROOT_POSIZIONE0, position.c_str());
    char line[256];
    snprintf(line, sizeof line, "%s", go.c_str());
    if (InitSearch(&ROOT_POSIZIONE0, line)) Search(&ROOT_POSIZIONE0);
  });
  size_t at = r.output.rfind("bestmove ");
  if (at != std::string::npos) {
    size_t end = r.output.find_first_of(" \n", at + 9);
    r.bestmove = r.output.substr(at + 9, end - at - 9);
  }
  at = r.output.rfind(" score ");
  if (at != std::string::npos) {
    size_t kind_end = r.output.find(' ', at + 7), end = r.output.find(' ', kind_end + 1);
    r.score = r.output.substr(at + 7, end - at - 7);
  }
  return r;
}

// The move is legal in the position, by the match referee (which shares no code with the engine).
void ExpectLegal(const std::string &fen, const std::string &move) {
  MatchBoard board;
  std::string error;
  ASSERT_TRUE(MatchParseFen(fen, &board, &error)) << error;
  MatchMove m;
  EXPECT_TRUE(MatchParseMove(board, move, &m)) << "'" << move << "' in " << fen;
}

// Every record free, every split point free, no thread at work, and (within a second) every
// helper back in its wait for work, asleep: a helper that went on polling between searches would
// keep its core busy while the engine does nothing.
void ExpectIdle(const char *what) {
  SCOPED_TRACE(what);
  std::string taken;
  pthread_mutex_lock(&SMP_ZUND);
  for (int c = 0; c < RECORD_ROWS; c++) {
    for (int r = 0; r < RP_PER_CPU; r++)
      if (ROOT_POSITION[c][r].used) taken += " record " + std::to_string(c) + "/" + std::to_string(r);
    if (WORKING[c].load()) taken += " work of thread " + std::to_string(c);
  }
  for (int i = 0; i < SPLIT_POINTS; i++)
    if (ROOT_SP[i].aktiv) taken += " split point " + std::to_string(i);
  pthread_mutex_unlock(&SMP_ZUND);
  EXPECT_EQ("", taken);
  auto missing = [](const std::atomic<uint64> *mask) {
    std::string threads;
    for (int c = 1; c < CURR_CPUS; c++)
      if (!InMask(mask, c)) threads += " " + std::to_string(c);
    return threads;
  };
  // What the last look saw: the input thread's last wake-up sweep of a stop may still rouse a
  // sleeper for a moment after the search has returned, and it goes straight back to sleep.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(SANITIZED ? 5 : 2);
  std::string waiting, asleep;
  while ((waiting = missing(SMP_FREE)) != "" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ("", waiting) << "helpers not waiting";
  while ((asleep = missing(SMP_ASLEEP)) != "" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ("", asleep) << "helpers not asleep";
}

// Beyond eight threads too; 64 threads also on a machine of two cores (slow there, so the
// sanitized builds stop at 16).
#ifdef QUORVEL_SANITIZED
const int THREADS[] = {2, 4, 8, 16};
#else
const int THREADS[] = {2, 4, 8, 16, 64};
#endif

// Quiet middlegames.
const char *const MIDDLEGAMES[] = {
    "r4rk1/ppqbbppp/2nppn2/8/4PP2/1NN1B3/PPP1B1PP/R2Q1RK1 w - - 1 11",
    "r1bq1rk1/pppp1ppp/5n2/4n3/2P5/1PN3P1/P2PPKBP/R1BQ3R b - - 0 8",
    "r2q1rk1/1pp2ppp/p1pbb3/4P3/4NB2/8/PPP2PPP/R2QR1K1 b - - 0 13",
};

// ---------------------------------------------------------------- results

TEST(ParallelSearch, MatesAtTheirDistanceForBothColours) {
  struct {
    const char *fen, *move;
    int moves;
  } mates[] = {
      {"6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - - 0 1", "g2g1", 2},
      {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1", "f6a6", 3},
  };
  for (int threads : THREADS) {
    Threads(threads);
    for (const auto &c : mates)
      for (int mirrored = 0; mirrored < 2; mirrored++) {
        char fen[FEN_SIZE];
        const char *text = mirrored ? MirrorFEN(c.fen, fen) : c.fen;
        std::string move = c.move;
        if (mirrored) move[1] = (char)('1' + '8' - move[1]), move[3] = (char)('1' + '8' - move[3]);
        SCOPED_TRACE(testing::Message() << threads << " threads, " << text);
        // A few plies beyond the mate, as the single-thread search needs.
        Result r = Go(text, "go depth " + std::to_string(2 * c.moves + 6));
        EXPECT_EQ(move, r.bestmove);
        EXPECT_EQ("mate " + std::to_string(c.moves), r.score);
        ExpectIdle("after the mate");
      }
  }
}

TEST(ParallelSearch, FixedDepthSplitsAndGivesALegalMoveAndASaneScore) {
  const int depth = SANITIZED ? 10 : 12;
  for (int threads : THREADS) {
    Threads(threads);
    uint64 splits = SPLITS_DONE.load();
    for (const char *fen : MIDDLEGAMES) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << fen);
      Result r = Go(fen, "go depth " + std::to_string(depth));
      ExpectLegal(fen, r.bestmove);
      ASSERT_EQ("cp", r.score.substr(0, 2)) << r.score;
      EXPECT_LT(abs(atoi(r.score.c_str() + 3)), 300) << r.score;
      ExpectIdle("after the search");
    }
    EXPECT_GT(SPLITS_DONE.load(), splits) << threads << " threads never split";
  }
}

// Both single-line roots share their moves once the first is searched: the analysis root (no
// clock) and the game root (a clock). The move played is the one the last report leads with.
TEST(ParallelSearch, RootsSplitAndReportTheMoveTheyPlay) {
  Threads(4);
  const std::string commands[] = {SANITIZED ? "go depth 10" : "go depth 12", "go wtime 4000 btime 4000"};
  for (const std::string &go : commands) {
    uint64 root_splits = ROOT_SPLITS.load();
    for (const char *fen : MIDDLEGAMES) {
      SCOPED_TRACE(testing::Message() << go << ", " << fen);
      Result r = Go(fen, go);
      ExpectLegal(fen, r.bestmove);
      size_t pv = r.output.rfind(" pv ");
      ASSERT_NE(std::string::npos, pv);
      EXPECT_EQ(r.bestmove, r.output.substr(pv + 4, r.bestmove.size()));
      EXPECT_LT(abs(atoi(r.score.c_str() + 3)), 300) << r.score;
      ExpectIdle("after the search");
    }
    EXPECT_GT(ROOT_SPLITS.load(), root_splits) << go << ": the root never split";
  }
}

// One thread in the parallel mode has no helper: it never splits and searches exactly as the
// plain search does, node for node, also in a sequence of searches on the same tables.
TEST(ParallelSearch, OneThreadSearchesAsThePlainSearch) {
  auto nodes = [](const Result &r) {
    size_t at = r.output.rfind(" nodes ");
    return at == std::string::npos ? -1LL : atoll(r.output.c_str() + at + 7);
  };
  std::vector<long long> plain, titanic;
  Option("TitanicMode value false");
  Option("TitanicCPUsSizings value 1");
  NewGame(&ROOT_POSIZIONE0, 1);
  for (const char *fen : MIDDLEGAMES) plain.push_back(nodes(Go(fen, "go depth 8", false)));
  Option("TitanicMode value true");
  uint64 splits = SPLITS_DONE.load();
  NewGame(&ROOT_POSIZIONE0, 1);
  for (const char *fen : MIDDLEGAMES) titanic.push_back(nodes(Go(fen, "go depth 8", false)));
  EXPECT_EQ(splits, SPLITS_DONE.load());
  EXPECT_EQ(plain, titanic);
  ExpectIdle("after the searches");
}

// "Threads" sets both thread options: more than one thread is the parallel mode on that many
// threads, which splits; one thread is the plain search, node for node (the counts of the two
// options set by hand), also straight after a parallel setting.
TEST(ThreadOptions, ThreadsSetsTheCountAndTheParallelMode) {
  auto nodes = [](const Result &r) {
    size_t at = r.output.rfind(" nodes ");
    return at == std::string::npos ? -1LL : atoll(r.output.c_str() + at + 7);
  };
  const char *fen = MIDDLEGAMES[0];
  Option("TitanicMode value false");
  Option("TitanicCPUsSizings value 1");
  const long long plain = nodes(Go(fen, "go depth 8"));
  const struct {
    const char *value;
    int threads;
  } steps[] = {{"4", 4}, {"1", 1}, {"8", 8}, {"0", 1}, {"20", 20}, {"2", 2}, {"1", 1}};
  for (const auto &step : steps) {
    SCOPED_TRACE(testing::Message() << "Threads " << step.value);
    std::string reply = Option(std::string("Threads value ") + step.value);
    EXPECT_EQ("info string Optional Threads " + std::to_string(step.threads) + "\n", reply);
    const bool parallel = step.threads > 1;
    EXPECT_EQ(step.threads, CPUS_SIZE);
    EXPECT_EQ(step.threads, CURR_CPUS);
    EXPECT_EQ(parallel, (bool)TITANIC_MODE);
    uint64 splits = SPLITS_DONE.load();
    if (parallel) {
      for (const char *middlegame : MIDDLEGAMES)
        ExpectLegal(middlegame, Go(middlegame, SANITIZED ? "go depth 10" : "go depth 12").bestmove);
      EXPECT_GT(SPLITS_DONE.load(), splits);
    } else {
      EXPECT_EQ(plain, nodes(Go(fen, "go depth 8")));
      EXPECT_EQ(splits, SPLITS_DONE.load());
    }
    ExpectIdle("after the searches");
  }
}

// The threads of this process and its resident memory in kB, from /proc.
int ProcessThreads() {
  int n = 0;
  std::string task = "/proc/self/task";
  if (DIR *d = opendir(task.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  return n;
}
long ResidentKB() {
  FILE *f = fopen("/proc/self/status", "r");
  char line[256];
  long kb = -1;
  while (f && fgets(line, sizeof line, f))
    if (!strncmp(line, "VmRSS:", 6)) kb = atol(line + 6);
  if (f) fclose(f);
  return kb;
}

// The thread count up and down between searches: each count builds exactly its threads, records,
// table rows and split points (the split-point pool of eight threads and fewer is sixteen), every
// search leaves them idle, and one thread again leaves no thread or memory of the larger counts
// behind. "TitanicCPUsSizings" keeps its range of 1 to 8.
TEST(ThreadOptions, CountsUpAndDownLeaveNothingBehind) {
  Option("Threads value 1");
  const int base_threads = ProcessThreads();
  const long base_kb = ResidentKB();
  const int counts[] = {64, 3, SANITIZED ? 64 : 256, 1};
  for (int n : counts) {
    SCOPED_TRACE(testing::Message() << n << " threads");
    EXPECT_EQ("info string Optional Threads " + std::to_string(n) + "\n", Option("Threads value " + std::to_string(n)));
    EXPECT_EQ(n, CURR_CPUS);
    EXPECT_EQ(n, RECORD_ROWS);
    EXPECT_EQ(n, THREAD_ROWS);
    EXPECT_EQ(n <= 8 ? 16 : 2 * n, SPLIT_POINTS);
    EXPECT_EQ(base_threads + n - 1, ProcessThreads());  // the input thread was there already
    const char *fen = MIDDLEGAMES[n % 3];
    Result r = Go(fen, n > 64 ? "go depth 7" : "go depth 9");
    ExpectLegal(fen, r.bestmove);
    ExpectIdle("after the search");
  }
  // (AddressSanitizer keeps freed memory in quarantine: the resident size says nothing there.)
  if (!SANITIZED) {
    EXPECT_LT(ResidentKB(), base_kb + 32 * 1024) << "kB resident after returning to one thread";
  }
  EXPECT_NE(std::string::npos, Option("TitanicCPUsSizings value 99").find("TitanicCPUsSizings 8"));
  EXPECT_EQ(8, CURR_CPUS);
  Option("Threads value 1");
}

// ---------------------------------------------------------------- splits and their ends

TEST(ParallelSearch, RefutedSplitPointsEndWithEveryRecordFree) {
  Threads(4);
  const int depth = SANITIZED ? 11 : 14;
  uint64 splits = SPLITS_DONE.load(), fail_highs = SPLIT_FAIL_HIGHS.load();
  for (const char *fen : MIDDLEGAMES) {
    SCOPED_TRACE(fen);
    Result r = Go(fen, "go depth " + std::to_string(depth));
    ExpectLegal(fen, r.bestmove);
    ExpectIdle("after the search");
  }
  EXPECT_GT(SPLITS_DONE.load(), splits);
  EXPECT_GT(SPLIT_FAIL_HIGHS.load(), fail_highs);
}

// "stop" while helpers work at split points: every one of them leaves its work, and the search
// still answers with a legal move.
TEST(ParallelSearch, StopInTheMiddleEndsEveryHelper) {
  for (int threads : THREADS) {
    Threads(threads);
    for (const char *fen : MIDDLEGAMES) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << fen);
      const uint64 splits = SPLITS_DONE.load();
      // The stop is typed once splits have happened and the search has run a while.
      std::thread typist([splits] {
        using namespace std::chrono;
        const auto start = steady_clock::now();
        auto waited = [start] { return steady_clock::now() - start; };
        while (waited() < seconds(10) && (SPLITS_DONE.load() < splits + 20 || waited() < milliseconds(100)))
          std::this_thread::sleep_for(milliseconds(1));
        Type("stop");
      });
      Result r = Go(fen, "go infinite");
      typist.join();
      EXPECT_GE(SPLITS_DONE.load(), splits + 20);
      ExpectLegal(fen, r.bestmove);
      ExpectIdle("after the stop");
    }
  }
}

// Short searches one after another, ended by depth, time and nodes, with the thread count
// changed now and then: none hangs, and each leaves the threads idle.
TEST(ParallelSearch, ManyShortSearchesLeaveNothingTaken) {
  const char *const limits[] = {"go depth 10", "go movetime 10", "go nodes 20000"};
  const int searches = SANITIZED ? 18 : 50;
  for (int i = 0; i < searches; i++) {
    if (i % 6 == 0) {
      int threads = THREADS[(i / 6) % (sizeof(THREADS) / sizeof(THREADS[0]))];
      std::string reply = Threads(threads);
      EXPECT_NE(std::string::npos, reply.find(" " + std::to_string(threads) + "\n")) << reply;
      EXPECT_EQ(threads, CURR_CPUS);
    }
    const char *fen = MIDDLEGAMES[i % 3];
    const char *go = SANITIZED && i % 3 == 0 ? "go depth 8" : limits[i % 3];
    SCOPED_TRACE(testing::Message() << "search " << i << ", " << CURR_CPUS << " threads, " << go << ", " << fen);
    Result r = Go(fen, go, i % 6 == 0);
    ExpectLegal(fen, r.bestmove);
    ExpectIdle("after the search");
  }
}

// Sixteen threads confined to two cores: a search still splits and answers, but no more than two
// threads ever search at once (a watcher samples the work slots meanwhile); more would only take
// turns on the cores and hold up every stop.
TEST(ParallelSearch, MoreThreadsThanCoresSearchNoMoreAtOnceThanCores) {
  cpu_set_t all, two;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one core";
  CPU_ZERO(&two);
  for (int cpu = 0, found = 0; cpu < CPU_SETSIZE && found < 2; cpu++)
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), found++;
  ASSERT_EQ(0, sched_setaffinity(0, sizeof two, &two));  // the threads built from now on inherit it
  Threads(16);
  std::atomic<bool> done{false};
  std::atomic<int> most{0};
  std::thread watcher([&] {
    while (!done) {
      int searching = 0;
      for (int c = 0; c < CURR_CPUS; c++) searching += WORKING[c].load() != nullptr;
      if (searching > most) most = searching;
    }
  });
  uint64 splits = SPLITS_DONE.load();
  for (const char *fen : MIDDLEGAMES) {
    Result r = Go(fen, SANITIZED ? "go depth 12" : "go depth 16");
    ExpectLegal(fen, r.bestmove);
    ExpectIdle("after the search");
  }
  done = true;
  watcher.join();
  ASSERT_EQ(0, sched_setaffinity(0, sizeof all, &all));
  Threads(2);  // rebuilt on every core again
  EXPECT_GT(SPLITS_DONE.load(), splits) << "never split";
  EXPECT_LE(most.load(), 2);
}

}  // namespace
