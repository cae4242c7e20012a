// The parallel search through the engine binary, as a controller drives it: "isready", "stop",
// "ponderhit", "quit" and the end of input while its threads search, and the thread options
// switched back and forth between searches. engine_pipe.h checks every "bestmove" for legality.
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine_pipe.h"

namespace {

#ifdef QUORVEL_SANITIZED
constexpr int SLOW = 10;  // sanitized engines are several times slower, ThreadSanitizer most
#else
constexpr int SLOW = 1;
#endif

const char *const MIDDLEGAME = "r4rk1/ppqbbppp/2nppn2/8/4PP2/1NN1B3/PPP1B1PP/R2Q1RK1 w - - 1 11";




// The lines before "readyok"; *ok tells whether it came.
std::vector<std::string> Sync(EnginePipe *e, bool *ok, int timeout_ms = ENGINE_TIMEOUT_MS) {
  std::vector<std::string> lines = EngineSync(e, ok, timeout_ms);
  EXPECT_TRUE(*ok) << "no readyok";
  return lines;
}

// The option line; true when its reply came.
bool Set(EnginePipe *e, const std::string &name, const std::string &value) {
  EngineSend(e, "setoption name " + name + " value " + value);
  bool ok = false;
  bool replied = Contains(Sync(e, &ok), "info string Optional " + name + " " + value);
  EXPECT_TRUE(replied) << name << " " << value;
  return ok && replied;
}

bool StartParallel(EnginePipe *e, int threads) {
  bool ok = false;
  if (!EngineStart(e)) return false;
  Sync(e, &ok);  // also reads the banner
  if (threads > 8) return ok && Set(e, "Threads", std::to_string(threads));  // beyond TitanicCPUsSizings
  return ok && Set(e, "TitanicMode", "true") && Set(e, "TitanicCPUsSizings", std::to_string(threads));
}

// Reads up to "bestmove"; whether it came in time.
bool Answered(EnginePipe *e, int timeout_ms = ENGINE_TIMEOUT_MS) {
  return Reached(EngineReadUntil(e, "bestmove", timeout_ms), "bestmove");
}

// Lines read for a while: the search must still be running, so no "bestmove" among them.
void ExpectStillSearching(EnginePipe *e, int ms) {
  std::vector<std::string> lines = EngineReadUntil(e, "bestmove", ms);
  EXPECT_FALSE(Reached(lines, "bestmove")) << lines.back();
}

// 64 threads also on a machine of two cores; the sanitized builds stop at 16.
#ifdef QUORVEL_SANITIZED
const int THREADS[] = {2, 4, 8, 16};
#else
const int THREADS[] = {2, 4, 8, 16, 64};
#endif

TEST(ParallelSearchCommands, IsreadyStopAndPonderhitDuringTheSearch) {
  for (int threads : THREADS) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    EnginePipe e;
    ASSERT_TRUE(StartParallel(&e, threads));

    // An infinite search answers "isready" at once and only "stop" ends it.
    EngineSend(&e, std::string("position fen ") + MIDDLEGAME);
    EngineSend(&e, "go infinite");
    ExpectStillSearching(&e, 300);
    bool ok = false;
    std::vector<std::string> before = Sync(&e, &ok, 1000 * SLOW);
    EXPECT_FALSE(Reached(before, "bestmove"));
    ExpectStillSearching(&e, 100);
    EngineSend(&e, "stop");
    ASSERT_TRUE(Answered(&e, 1000 * SLOW)) << "no bestmove after stop";

    // A ponder search waits for "ponderhit" and then answers by the clock.
    EngineSend(&e, "position startpos moves e2e4 e7e5 g1f3");
    EngineSend(&e, "go ponder wtime 3000 btime 3000");
    ExpectStillSearching(&e, 300);
    EngineSend(&e, "ponderhit");
    ASSERT_TRUE(Answered(&e, 3000 * SLOW)) << "no bestmove after ponderhit";

    // The threads are ready for the next search.
    EngineSend(&e, "go depth 10");
    ASSERT_TRUE(Answered(&e)) << "no bestmove after go depth 10";
    Sync(&e, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(0, EngineQuit(&e));
  }
}

// A controller often sends "stop" and the next commands in one burst: the commands after "stop"
// wait until "bestmove" has been written, and then run as they do on an idle engine.
struct Burst {
  const char *lines;  // after "stop"
  const char *then;   // sent once the stopped search has answered
  int bestmoves;      // "bestmove" lines owed after the burst and "then", the stopped search's included
};

void StopWithBurst(const Burst &c) {
  EnginePipe e;
  ASSERT_TRUE(StartParallel(&e, 4));
  EngineSend(&e, std::string("position fen ") + MIDDLEGAME);
  EngineSend(&e, "go infinite");
  ExpectStillSearching(&e, 200);
  EngineSendRaw(&e, std::string("stop\n") + c.lines);
  ASSERT_TRUE(Answered(&e, 1000 * SLOW)) << "no bestmove after stop";
  if (*c.then) {
    ExpectStillSearching(&e, 200);
    EngineSend(&e, c.then);
  }
  for (int i = 1; i < c.bestmoves; i++) ASSERT_TRUE(Answered(&e, 3000 * SLOW)) << "no bestmove " << i + 1;
  bool ok = false;
  Sync(&e, &ok, 3000 * SLOW);
  ASSERT_TRUE(ok);
  EXPECT_EQ(0, EngineQuit(&e, 5000 * SLOW));
}

TEST(ParallelSearchCommands, CommandsRightBehindStopRunAfterTheAnswer) {
  const Burst bursts[] = {
      {"position startpos moves e2e4\ngo depth 10\n", "", 2},
      {"position startpos moves e2e4\ngo ponder wtime 3000 btime 3000\n", "ponderhit", 2},
      {"setoption name TitanicCPUsSizings value 2\n", "", 1},
      {"ucinewgame\nposition startpos\ngo movetime 100\n", "", 2},
  };
  for (const Burst &c : bursts) {
    SCOPED_TRACE(c.lines);
    StopWithBurst(c);
  }
}

TEST(ParallelSearchCommands, QuitOrEndOfInputDuringTheSearchEndsTheProcess) {
  for (bool quit : {true, false})
    for (const char *go : {"go infinite", "go depth 60", "go ponder wtime 60000 btime 60000"})
      for (int threads : THREADS) {
        SCOPED_TRACE(testing::Message() << threads << " threads, " << go << (quit ? ", quit" : ", end of input"));
        EnginePipe e;
        ASSERT_TRUE(StartParallel(&e, threads));
        EngineSend(&e, std::string("position fen ") + MIDDLEGAME);
        EngineSend(&e, go);
        ExpectStillSearching(&e, 100);
        if (quit)
          EngineSend(&e, "quit");
        else
          EngineCloseInput(&e);
        EXPECT_EQ(0, EngineWait(&e, 2000 * SLOW));
      }
}

// Each change rebuilds the threads; a search right after it runs on what was built.
TEST(ThreadOptions, SwitchedBetweenSearches) {
  EnginePipe e;
  ASSERT_TRUE(EngineStart(&e));
  bool ok = false;
  Sync(&e, &ok);
  ASSERT_TRUE(ok);
  const struct {
    const char *name, *value;
  } steps[] = {
      {"TitanicMode", "true"},        {"TitanicCPUsSizings", "4"},  // 1 thread, then 4
      {"TitanicCPUsSizings", "2"},    {"TitanicCPUsSizings", "2"},  // fewer, then the same again
      {"TitanicCPUsSizings", "1"},    {"TitanicMode", "false"},     // on with one thread, then off
      {"TitanicMode", "true"},        {"TitanicCPUsSizings", "8"},  // on again, then the most
      {"TitanicMode", "false"},       {"TitanicMode", "true"},
      {"TitanicCPUsSizings", "3"},
  };
  const char *const searches[] = {"go depth 12", "go movetime 50", "go nodes 50000"};
  int i = 0;
  for (const auto &s : steps) {
    SCOPED_TRACE(testing::Message() << s.name << " " << s.value);
    ASSERT_TRUE(Set(&e, s.name, s.value));
    for (int twice = 0; twice < 2; twice++, i++) {
      EngineSend(&e, std::string("position fen ") + MIDDLEGAME);
      EngineSend(&e, searches[i % 3]);
      ASSERT_TRUE(Answered(&e)) << searches[i % 3];
    }
  }
  EXPECT_EQ(0, EngineQuit(&e));
}

// The threads the engine process runs, as the system lists them.
int SystemThreads(const EnginePipe &e) {
  std::string dir = "/proc/" + std::to_string(e.pid) + "/task";
  DIR *d = opendir(dir.c_str());
  if (!d) return -1;
  int count = 0;
  while (struct dirent *entry = readdir(d)) count += entry->d_name[0] != '.';
  closedir(d);
  return count;
}

// "Threads" N runs what "TitanicMode" (on for N > 1) and "TitanicCPUsSizings" N run: the threads
// of one thread's setting (the main and the input thread, and any a sanitizer starts with the
// first of them) and N - 1 helpers; and a search right after it answers.
TEST(ThreadOptions, ThreadsRunsWhatTheTwoOptionsRun) {
  EnginePipe by_threads, by_two;
  bool ok = false;
  for (EnginePipe *e : {&by_threads, &by_two}) {
    ASSERT_TRUE(EngineStart(e));
    Sync(e, &ok);
    ASSERT_TRUE(ok);
  }
  int one = -1;  // the threads of a one-thread setting
  for (int threads : {1, 4, 1, 8, 2, 1}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const std::string n = std::to_string(threads);
    ASSERT_TRUE(Set(&by_threads, "Threads", n));
    ASSERT_TRUE(Set(&by_two, "TitanicMode", threads > 1 ? "true" : "false"));
    ASSERT_TRUE(Set(&by_two, "TitanicCPUsSizings", n));
    if (one < 0) one = SystemThreads(by_threads);
    EXPECT_EQ(one + threads - 1, SystemThreads(by_threads));
    EXPECT_EQ(SystemThreads(by_two), SystemThreads(by_threads));
    for (EnginePipe *e : {&by_threads, &by_two}) {
      EngineSend(e, std::string("position fen ") + MIDDLEGAME);
      EngineSend(e, "go depth 10");
      ASSERT_TRUE(Answered(e));
    }
  }
  EXPECT_GE(one, 2);
  // Beyond eight only "Threads" goes: TitanicCPUsSizings is pulled to its end of 8.
  EngineSend(&by_two, "setoption name TitanicCPUsSizings value 64");
  EXPECT_TRUE(Contains(Sync(&by_two, &ok), "info string Optional TitanicCPUsSizings 8"));
  EXPECT_EQ(one + 7, SystemThreads(by_two));
  for (int threads : {64, 3}) {
    ASSERT_TRUE(Set(&by_threads, "Threads", std::to_string(threads)));
    EXPECT_EQ(one + threads - 1, SystemThreads(by_threads));
    EngineSend(&by_threads, std::string("position fen ") + MIDDLEGAME);
    EngineSend(&by_threads, "go depth 10");
    ASSERT_TRUE(Answered(&by_threads));
  }
  EXPECT_EQ(0, EngineQuit(&by_threads));
  EXPECT_EQ(0, EngineQuit(&by_two));
}

}  // namespace
