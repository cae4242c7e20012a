// The engine under the faults a controller brings, through the binary with the controller's exact
// bytes: end of input and "quit" whatever runs, lines that arrive in pieces or end in CR LF,
// numbers with a fraction, illegal moves in the move list, roots without a move, a hash that
// cannot be had in full, search limits and lists that mix legal and illegal words.
// Every "bestmove" read here is checked for legality by engine_pipe.h; on top of that no line the
// engine writes may contain "NULL".
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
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


// No move the engine writes is "NULL". The "uci" reply's string options announce their empty
// default with that word; those lines are no moves.
void ExpectNoNull(const std::vector<std::string> &lines) {
  for (const std::string &l : lines)
    if (!StartsWith(l, "option name ")) {
      EXPECT_EQ(l.find("NULL"), std::string::npos) << l;
    }
}

std::vector<std::string> ReadUntil(EnginePipe *e, const std::string &prefix, int timeout_ms = ENGINE_TIMEOUT_MS) {
  std::vector<std::string> lines = EngineReadUntil(e, prefix, timeout_ms);
  ExpectNoNull(lines);
  return lines;
}


// Sends "isready"; the lines before "readyok", and whether it came.
std::vector<std::string> Sync(EnginePipe *e, bool *ok, int timeout_ms = ENGINE_TIMEOUT_MS) {
  std::vector<std::string> lines = EngineSync(e, ok, timeout_ms);
  ExpectNoNull(lines);
  return lines;
}

void Start(EnginePipe *e, const EngineSetup &setup = EngineSetup()) {
  ASSERT_TRUE(EngineStart(e, QUORVEL_BIN, setup));
  bool ok = false;
  Sync(e, &ok);  // also reads the banner
  ASSERT_TRUE(ok);
}

// Sends the lines and reads up to and including "bestmove".
std::vector<std::string> Exchange(EnginePipe *e, const std::vector<std::string> &commands,
                                  int timeout_ms = ENGINE_TIMEOUT_MS) {
  for (const std::string &c : commands) EngineSend(e, c);
  return ReadUntil(e, "bestmove", timeout_ms);
}

// The word after "bestmove", "" when no "bestmove" came.
std::string BestMove(const std::vector<std::string> &lines) {
  if (!Reached(lines, "bestmove ")) return "";
  std::string s = lines.back().substr(9);
  return s.substr(0, s.find(' '));
}

// Value of a numeric field of an "info" line ("nodes 500" -> 500), -1 when absent.
long long Field(const std::string &line, const std::string &name) {
  size_t at = line.find(" " + name + " ");
  if (at == std::string::npos) return -1;
  return atoll(line.c_str() + at + name.size() + 2);
}

std::string LastPVLine(const std::vector<std::string> &lines) {
  std::string last;
  for (const std::string &l : lines)
    if (StartsWith(l, "info multipv")) last = l;
  return last;
}

// ---------------------------------------------------------------- the end of input and "quit"

// A long command running; "isready" is answered meanwhile, and the end of input or "quit" ends
// the process at once with status 0. Every command here would run for seconds or forever.
TEST(LongCommand, AnswersIsreadyAndEndsAtEndOfInputOrQuit) {
  struct Case {
    std::vector<std::string> commands;
    bool quit;  // end with "quit" instead of closing the input
  } cases[] = {
      {{"position startpos", "go"}, false},
      {{"position startpos", "go btime 1000"}, false},  // White to move has no clock: an analysis
      {{"position startpos", "go infinite"}, false},
      {{"position startpos", "go ponder"}, false},
      {{"setoption name MultiPV value 3", "position startpos", "go depth 30"}, false},
      {{"benchmark"}, false},
      {{"benchmark go infinite"}, false},
      {{"benchmark go ponder"}, false},
      {{"position startpos", "go perft 7"}, false},
      {{"position startpos", "perft 7"}, false},
      {{"position startpos", "makeundo"}, false},
      {{"position startpos", "go perft 7"}, true},
      {{"position startpos", "makeundo"}, true},
  };
  for (const Case &c : cases) {
    std::string name = c.commands.back() + (c.quit ? ", then quit" : ", then end of input");
    SCOPED_TRACE(name);
    EnginePipe e;
    Start(&e);
    for (const std::string &command : c.commands) EngineSend(&e, command);
    // The lines are read in order: this "readyok" comes while the command runs.
    bool ok = false;
    Sync(&e, &ok, 5000 * SLOW);
    EXPECT_TRUE(ok) << "no readyok while it runs";
    if (c.quit) {
      EngineSend(&e, "quit");
    } else {
      EngineCloseInput(&e);
    }
    EXPECT_EQ(EngineWait(&e, 5000 * SLOW), 0);
  }
}

// ---------------------------------------------------------------- the benchmark's own command

TEST(Benchmark, KeepsItsSearchCommandWhateverLinesArrive) {
  // Sent in one piece, so that the engine holds these lines before the first search starts and
  // reads them at its first poll. The last would read "go depth 3 ..." where the benchmark's
  // command began, ten characters into the line.
  const std::string junk = "xxxxxxxxx go depth 3 movetime 99999 " + std::string(200, 'x');
  EnginePipe e;
  Start(&e);
  EngineSendRaw(&e, "benchmark go depth 2\nponderhit\nisready x\n" + junk + "\n");
  std::vector<std::string> lines = ReadUntil(&e, "Total NPS:", 20000 * SLOW);
  ASSERT_TRUE(Reached(lines, "Total NPS:")) << (lines.empty() ? "no output" : lines.back());
  int positions = 0, deeper = 0;
  std::string first_deeper;
  for (const std::string &l : lines) {
    if (StartsWith(l, "Position ")) {
      EXPECT_EQ(l.find("Position " + std::to_string(++positions) + ": Nodes: "), 0u) << l;
    }
    if (StartsWith(l, "info ") && Field(l, "depth") > 2 && !deeper++) first_deeper = l;
    EXPECT_NE(l, "readyok");  // "isready x" is no command
  }
  EXPECT_EQ(positions, 16);
  EXPECT_EQ(deeper, 0) << "first: " << first_deeper;
  EXPECT_EQ(EngineQuit(&e), 0);
}

// ---------------------------------------------------------------- the move list of "position"

TEST(PositionMoves, AnIllegalMoveEndsTheEngineNamingIt) {
  struct Case {
    const char *position, *word;
  } cases[] = {
      // f7f6 opens the diagonal from h5 to the king on e8
      {"position startpos moves e2e4 e7e5 d1h5 f7f6 h5e8", "f7f6"},
      {"position fen 4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1 moves e2c3", "e2c3"},  // pinned knight
      {"position fen 4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1 moves e2d3", "e2d3"},  // pinned bishop
      {"position fen 3rk3/8/8/8/8/8/8/4K3 w - - 0 1 moves e1d1", "e1d1"},     // king into check
      {"position fen 4k3/8/8/8/8/8/8/3qK3 w - - 0 1 moves e1f1", "e1f1"},     // along the queen's rank
      // en passant takes both pawns off the fifth rank and uncovers the king to the rook
      {"position fen 8/2p5/8/KP5r/8/8/8/4k3 b - - 0 1 moves c7c5 b5c6", "b5c6"},
      {"position fen 4kr2/8/8/8/8/8/8/4K2R w K - 0 1 moves e1g1", "e1g1"},  // through check
      {"position fen 4k3/4r3/8/8/8/8/8/4K2R w K - 0 1 moves e1g1", "e1g1"},  // out of check
      {"position fen r3k3/8/8/8/8/8/8/2R1K3 b q - 0 1 moves e8c8", "e8c8"},  // into check
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.position);
    EnginePipe e;
    Start(&e);
    EngineSend(&e, c.position);
    EngineSend(&e, "isready");  // answered only by an engine that took the move
    std::vector<std::string> lines;
    std::string line;
    while (EngineReadLine(&e, &line) && line != "readyok") lines.push_back(line);
    ExpectNoNull(lines);
    if (line == "readyok") {
      ADD_FAILURE() << "the move was taken";
      continue;
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "*** ERRORE ***");
    EXPECT_EQ(lines[1], std::string("moves? ") + c.word);
    EXPECT_EQ(EngineWait(&e), 1);
  }
}

// The board the moves lead to: placement, side to move, castling rights, en passant square (the
// move counters are not what is tested here).
TEST(PositionMoves, LegalCastlingEnPassantAndPromotionArePlayed) {
  struct Case {
    const char *position, *fen;
  } cases[] = {
      {"position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1 e8c8", "2kr3r/8/8/8/8/8/8/R4RK1 w - -"},
      {"position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1c1 e8g8", "r4rk1/8/8/8/8/8/8/2KR3R w - -"},
      {"position startpos moves e2e4 a7a6 e4e5 d7d5 e5d6", "rnbqkbnr/1pp1pppp/p2P4/8/8/8/PPPP1PPP/RNBQKBNR b KQkq -"},
      // the same capture as the illegal one above, with no rook on the rank
      {"position fen 8/2p5/8/KP6/8/8/8/4k2r b - - 0 1 moves c7c5 b5c6", "8/8/2P5/K7/8/8/8/4k2r b - -"},
      {"position fen 8/P6k/8/8/8/8/8/K7 w - - 0 1 moves a7a8n", "N7/7k/8/8/8/8/8/K7 b - -"},
      {"position fen 7k/8/8/8/8/8/1p6/R6K b - - 0 1 moves b2a1r", "7k/8/8/8/8/8/8/r6K w - -"},
  };
  EnginePipe e;
  Start(&e);
  for (const Case &c : cases) {
    EngineSend(&e, c.position);
    EngineSend(&e, "d");
    std::vector<std::string> lines = ReadUntil(&e, "Fen: ");
    ASSERT_TRUE(Reached(lines, "Fen: ")) << c.position;
    std::string fen = lines.back().substr(5);
    for (int counters = 0; counters < 2 && fen.rfind(' ') != std::string::npos; counters++) fen.erase(fen.rfind(' '));
    EXPECT_EQ(fen, c.fen) << c.position;
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

// ---------------------------------------------------------------- lines in pieces and in CR LF

TEST(PartialLine, NeverHoldsUpTheSearch) {
  EnginePipe e;
  Start(&e);
  // The rest of the line is written only once "bestmove" is there (or the time is up).
  EngineSend(&e, "position startpos");
  EngineSend(&e, "go movetime 300");
  EngineSendRaw(&e, "isr");
  std::vector<std::string> lines = ReadUntil(&e, "bestmove", 400 + 250 * SLOW);
  EXPECT_TRUE(Reached(lines, "bestmove")) << "no answer while a line was unfinished";
  EngineSendRaw(&e, "eady\n");
  lines = ReadUntil(&e, "readyok");
  EXPECT_TRUE(Reached(lines, "readyok"));

  // "stop" in two pieces: nothing before the newline, the answer at once after it.
  EngineSend(&e, "go infinite");
  bool ok = false;
  Sync(&e, &ok);
  ASSERT_TRUE(ok);
  EngineSendRaw(&e, "sto");
  lines = ReadUntil(&e, "bestmove", 300);
  EXPECT_FALSE(Reached(lines, "bestmove")) << "answered before the line was complete";
  EngineSendRaw(&e, "p\n");
  lines = ReadUntil(&e, "bestmove", 500 * SLOW);
  EXPECT_TRUE(Reached(lines, "bestmove"));
  EXPECT_EQ(EngineQuit(&e), 0);
}

// One carriage return before the newline is dropped, whatever the command. Each case on an
// engine of its own, so that a command not run leaves no search behind for the next.
TEST(CrLf, EveryCommandIsRead) {
  struct Case {
    const char *first;  // sent first; alone it must not bring the reply
    const char *then;   // sent next, "" for none
    const char *reply;  // the line whose beginning is awaited; nullptr: the engine ends with 0
    const char *exact;  // that whole line, nullptr when only its beginning counts
  } cases[] = {
      {"uci\r\n", "", "uciok", nullptr},
      {"isready\r\n", "", "readyok", nullptr},
      {"position startpos moves e2e4\nucinewgame\r\nd\n", "", "Fen: ",
       "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      // the pipe's check finds a White move illegal here
      {"position startpos moves e2e4\r\ngo depth 3\r\n", "", "bestmove", nullptr},
      {"go infinite\r\n", "stop\r\n", "bestmove", nullptr},
      // the time counts from "ponderhit" on, and only then may the search end by itself
      {"go ponder movetime 200\r\n", "ponderhit\r\n", "bestmove", nullptr},
      {"setoption name MultiPV value 2\r\n", "", "info string Optional", "info string Optional MultiPV 2"},
      {"quit\r\n", "", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.first);
    EnginePipe e;
    Start(&e);
    EngineSendRaw(&e, c.first);
    if (!c.reply) {
      EXPECT_EQ(EngineWait(&e, 5000 * SLOW), 0);
      continue;
    }
    std::vector<std::string> lines;
    if (*c.then) {
      lines = ReadUntil(&e, c.reply, 300);
      EXPECT_FALSE(Reached(lines, c.reply)) << "answered before " << c.then;
      EngineSendRaw(&e, c.then);
    }
    lines = ReadUntil(&e, c.reply, 2000 * SLOW);
    if (!Reached(lines, c.reply)) {
      ADD_FAILURE() << "not run";
      continue;
    }
    if (c.exact) {
      EXPECT_EQ(lines.back(), c.exact);
    }
    EXPECT_EQ(EngineQuit(&e), 0);
  }
}

// ---------------------------------------------------------------- numbers and limits

TEST(GoNumbers, FractionsReadAsTheirWholePart) {
  EnginePipe e;
  Start(&e);
  struct Case {
    const char *go;
    int within_ms;
  } cases[] = {
      {"go wtime 2906.5 btime 3011.2 winc 100 binc 100", 2000},
      {"go movetime 100.9", 1000},
      {"go wtime 600000 btime 600000 movetime 100", 1000},  // the movetime caps the clock
  };
  for (const Case &c : cases) {
    std::vector<std::string> lines = Exchange(&e, {"position startpos", c.go}, c.within_ms * SLOW);
    EXPECT_TRUE(Reached(lines, "bestmove")) << c.go << ": no answer within " << c.within_ms * SLOW << " ms";
    for (const std::string &l : lines) EXPECT_FALSE(StartsWith(l, "info string ignored go token")) << c.go << ": " << l;
    if (!Reached(lines, "bestmove")) {  // let it end before the next case
      EngineSend(&e, "stop");
      ReadUntil(&e, "bestmove");
    }
  }
  EngineSend(&e, "setoption name Hash value 16.7");
  std::vector<std::string> lines = ReadUntil(&e, "info string Optional");
  EXPECT_TRUE(Reached(lines, "info string Optional Hash 16")) << (lines.empty() ? "" : lines.back());
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(GoNumbers, NodesStopAtTheCount) {
  EnginePipe e;
  Start(&e);
  for (long long nodes : {10000LL, 500LL}) {
    EngineSend(&e, "ucinewgame");
    bool ok = false;
    Sync(&e, &ok);
    ASSERT_TRUE(ok);
    std::vector<std::string> lines = Exchange(&e, {"position startpos", "go nodes " + std::to_string(nodes)});
    ASSERT_TRUE(Reached(lines, "bestmove")) << nodes;
    std::string report = LastPVLine(lines);
    ASSERT_FALSE(report.empty()) << nodes;
    EXPECT_GE(Field(report, "nodes"), nodes) << report;
    EXPECT_LE(Field(report, "nodes"), nodes + 300) << report;
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(GoSearchmoves, KeepsOnlyTheLegalWords) {
  struct Case {
    const char *go, *best;  // best nullptr: any legal move
  } cases[] = {
      {"go depth 3 searchmoves a1a1 b1c3", "b1c3"},
      {"go depth 3 searchmoves a1a1 zz9", nullptr},  // none legal: every move is searched
      {"go depth 3 searchmoves e2e5 g1f3 e7e5", "g1f3"},
      {"go wtime 2000 btime 2000 searchmoves a2a3", "a2a3"},  // under a clock as well
      {"go wtime 2000 btime 2000 movetime 200 searchmoves h2h3 a1a1", "h2h3"},
  };
  EnginePipe e;
  Start(&e);
  for (const Case &c : cases) {
    std::vector<std::string> lines = Exchange(&e, {"position startpos", c.go});
    ASSERT_TRUE(Reached(lines, "bestmove")) << c.go;
    if (c.best) {
      EXPECT_EQ(BestMove(lines), c.best) << c.go;
    } else {
      EXPECT_NE(BestMove(lines), "0000") << c.go;
    }
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

// ---------------------------------------------------------------- roots without a move

TEST(NoLegalMove, Bestmove0000WithoutPonder) {
  struct Case {
    const char *fen, *go;
  } cases[] = {
      {"R5k1/5ppp/8/8/8/8/8/7K b - - 0 1", "go depth 5"},                // Black mated
      {"7k/8/8/8/8/8/5PPP/r5K1 w - - 0 1", "go movetime 200"},           // White mated
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "go wtime 1000 btime 1000"},    // Black stalemated
      {"8/8/8/8/8/6k1/5q2/7K w - - 0 1", "go nodes 1000"},               // White stalemated
  };
  EnginePipe e;
  Start(&e);
  EngineSend(&e, "setoption name Ponder value true");  // a ponder move would be asked for
  for (const Case &c : cases) {
    std::vector<std::string> lines = Exchange(&e, {std::string("position fen ") + c.fen, c.go});
    ASSERT_TRUE(Reached(lines, "bestmove")) << c.fen;
    EXPECT_EQ(lines.back(), "bestmove 0000") << c.fen;
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

// ---------------------------------------------------------------- counting commands

TEST(Counting, MovesAfterADoubleStepOfBlack) {
  EnginePipe e;
  Start(&e);
  EngineSend(&e, "position startpos moves e2e4 d7d5");
  EngineSend(&e, "perft 1");
  std::vector<std::string> lines = ReadUntil(&e, "Nodes searched: ");
  EXPECT_TRUE(Reached(lines, "Nodes searched: 31")) << (lines.empty() ? "" : lines.back());
  EngineSend(&e, "makeundo");
  lines = ReadUntil(&e, "", 5000 * SLOW);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "31 psudo-legal moves");
  EXPECT_EQ(EngineQuit(&e, 5000 * SLOW), 0);
}

// ---------------------------------------------------------------- a hash that cannot be had

TEST(Hash, ObtainsLessThanAskedAndSaysSo) {
  EngineSetup setup;
#ifdef QUORVEL_SANITIZED
  // The sanitizer's allocator cannot run under a cap on the address space; it refuses large
  // blocks instead.
  setup.environment.push_back("ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=300");
#else
  setup.address_space = (rlim_t)800 << 20;
#endif
  EnginePipe e;
  Start(&e, setup);
  EngineSend(&e, "setoption name Hash value 4096");
  std::vector<std::string> lines = ReadUntil(&e, "info string Optional Hash ");
  ASSERT_TRUE(Reached(lines, "info string Optional Hash ")) << (lines.empty() ? "no output" : lines.back());
  int obtained = atoi(lines.back().c_str() + strlen("info string Optional Hash "));
  EXPECT_GE(obtained, 1);
  EXPECT_LT(obtained, 4096);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "info string Hash obtained " + std::to_string(obtained) + " MB of the 4096 MB asked");
  lines = Exchange(&e, {"position startpos", "go depth 4"});
  EXPECT_TRUE(Reached(lines, "bestmove"));
  EXPECT_EQ(EngineQuit(&e), 0);
}

// ---------------------------------------------------------------- what the engine says it is

// The comments name what the build has: the parallel search and the endgame tables.
TEST(IdComment, ClaimsOnlyWhatTheBuildHas) {
  EnginePipe e;
  Start(&e);
  EngineSend(&e, "uci");
  std::vector<std::string> lines = ReadUntil(&e, "uciok");
  ASSERT_TRUE(Reached(lines, "uciok"));
  int comments = 0;
  bool parallel = false, tables = false;
  for (std::string l : lines) {
    if (!StartsWith(l, "id comment")) continue;
    comments++;
    std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return (char)tolower(c); });
    parallel |= l.find("parallel search") != std::string::npos;
    tables |= l.find("endgame tables") != std::string::npos;
    EXPECT_EQ(l.find("no endgame table"), std::string::npos) << l;
  }
  EXPECT_TRUE(parallel);
  EXPECT_TRUE(tables);
  EXPECT_GE(comments, 1);
  EXPECT_EQ(EngineQuit(&e), 0);
}

}  // namespace
