// The endgame tables through the engine binary: the answer of a root the total bases hold (won,
// drawn and lost roots, infinite and ponder searches, roots they cannot answer), games played out
// against an engine without tables, and the search with the triple bases alone.
//
// The writer builds the bases once per build directory (next to this test binary, rebuilt when
// the writer changes); every expectation about a position is computed here from the same files,
// probed through the engine library in this process, with the referee of tools/match_rules.h
// giving the moves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "ZarthTotalBase.h"
#include "engine_pipe.h"
#include "position_fixture.h"

namespace fs = std::filesystem;

#ifndef QUORVEL_TBGEN
#define QUORVEL_TBGEN "quorvel-tbgen"
#endif

namespace {

// The endings built beside every 3-man one; the writer adds the smaller endings they reach.
const char *const ENDINGS = "KQKR KRKR";

// ---------------------------------------------------------------- the bases on disk

std::string Shell(const std::string &s) { return "'" + s + "'"; }

// The directory of the bases, built on first use. A stamp names the writer it came from, so a
// rebuilt writer builds them anew; a lock keeps test processes run side by side from racing.
const std::string &BaseDirectory() {
  static std::string dir;
  if (!dir.empty()) return dir;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string home = n > 0 ? fs::path(std::string(self, (size_t)n)).parent_path().string() : fs::temp_directory_path().string();
  const std::string root = home + "/tb_play_bases";
  struct stat writer;
  if (stat(QUORVEL_TBGEN, &writer) != 0) {
    ADD_FAILURE() << "no writer at " << QUORVEL_TBGEN;
    return dir;
  }
  const std::string stamp = std::to_string(writer.st_size) + " " + std::to_string(writer.st_mtim.tv_sec) + "." +
                            std::to_string(writer.st_mtim.tv_nsec) + " " + ENDINGS;
  int lock = open((root + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    ADD_FAILURE() << "cannot lock " << root << ".lock";
    return dir;
  }
  std::string found;
  if (FILE *f = fopen((root + "/stamp").c_str(), "r")) {
    char line[512] = "";
    if (fgets(line, sizeof line, f)) found = line;
    fclose(f);
  }
  bool ready = found == stamp;
  if (!ready) {
    fs::remove_all(root);
    const std::string writer_cmd = Shell(QUORVEL_TBGEN) + " --threads 4 ";
    const std::string quiet = " > " + Shell(root + ".log") + " 2>&1";
    ready = system((writer_cmd + "--men 3 " + Shell(root) + quiet).c_str()) == 0 &&
            system((writer_cmd + Shell(root) + " " + ENDINGS + quiet).c_str()) == 0;
    if (ready)
      if (FILE *f = fopen((root + "/stamp").c_str(), "w")) {
        fputs(stamp.c_str(), f);
        fclose(f);
      }
  }
  flock(lock, LOCK_UN);
  close(lock);
  if (!ready) {
    ADD_FAILURE() << "the writer failed: see " << root << ".log";
    return dir;
  }
  return dir = root;
}

// The value byte of a position in the total bases, read in this process: 1 the side to move
// wins, 2 draw, 3 + n it is mated after n of its own moves, 0 not in the bases.
int Byte(const std::string &fen) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    FixtureTables();
    testing::internal::CaptureStdout();
    total_iniz();
    snprintf(ZARTH_TOTAL_DIR, sizeof(ZARTH_TOTAL_DIR), "%s", BaseDirectory().c_str());
    RegisterZarthTotalBases(0);
    testing::internal::GetCapturedStdout();
  }
  int value = 0;
  return ZarthTotalBaseScore(FixturePosition(fen.c_str()), &value) ? value : 0;
}

// ---------------------------------------------------------------- boards

MatchBoard Board(const std::string &fen) {
  MatchBoard b;
  std::string error;
  EXPECT_TRUE(MatchParseFen(fen, &b, &error)) << fen << ": " << error;
  return b;
}


// Moves of the winner's fastest mate after move m of a lost root: the smallest distance left
// over the winner's replies, in the loser's own moves.
int DefenceLength(const MatchBoard &root, const MatchMove &m) {
  MatchBoard child = MatchAfter(root, m);
  int fastest = 255;
  for (const MatchMove &r : MatchLegalMoves(child)) {
    int g = Byte(MatchBoardFen(MatchAfter(child, r)));
    if (g >= 3) fastest = std::min(fastest, g);
  }
  return fastest;
}

// ---------------------------------------------------------------- the engine

enum Tables { NO_TABLES = 0, TOTAL = 1, TRIPLE = 2 };

void Start(EnginePipe *e, int tables) {
  ASSERT_TRUE(EngineStart(e));
  const std::string &dir = BaseDirectory();
  ASSERT_FALSE(dir.empty());
  if (tables & TOTAL) {
    EngineSend(e, "setoption name ZarthTotalBaseDirectory value " + dir);
    EngineSend(e, "setoption name RegisterZarthTotalBases");
  }
  if (tables & TRIPLE) {
    EngineSend(e, "setoption name ZarthTripleBaseDirectory value " + dir);
    EngineSend(e, "setoption name LoadZarthTripleBases");
  }
  bool ok = false;
  std::vector<std::string> lines = EngineSync(e, &ok);
  ASSERT_TRUE(ok);
  auto said = [&](const std::string &what) {
    for (const std::string &l : lines)
      if (l.find(what) != std::string::npos) return true;
    return false;
  };
  if (tables & TOTAL) {
    ASSERT_TRUE(said("ZarthTotalBases registered")) << "no total bases registered";
  }
  if (tables & TRIPLE) {
    ASSERT_TRUE(said("ZarthTripleBases (")) << "no triple bases loaded";
  }
}

std::vector<std::string> Ask(EnginePipe *e, const std::string &position, const std::string &go) {
  EngineSend(e, position);
  EngineSend(e, go);
  return EngineReadUntil(e, "bestmove");
}

bool Answered(const std::vector<std::string> &lines) { return Reached(lines, "bestmove"); }

std::string BestMove(const std::vector<std::string> &lines) {
  if (!Answered(lines)) return "";
  std::vector<std::string> w = EngineWords(lines.back());
  return w.size() >= 2 ? w[1] : "";
}

// The tables' answer: the "info depth 0" line, or "" when there is none.
std::string TableLine(const std::vector<std::string> &lines) {
  for (const std::string &l : lines)
    if (StartsWith(l, "info depth 0 ")) return l;
  return "";
}

bool Searched(const std::vector<std::string> &lines) {
  for (const std::string &l : lines)
    if (StartsWith(l, "info multipv")) return true;
  return false;
}

// The "score mate N" of a line; false when it has none.
bool MateMoves(const std::string &line, int *moves) {
  size_t at = line.find(" score mate ");
  if (at == std::string::npos) return false;
  *moves = atoi(line.c_str() + at + 12);
  return true;
}

// The "score cp N" of a line; false when it has none (a mate score, say).
bool Centipawns(const std::string &line, int *cp) {
  size_t at = line.find(" score cp ");
  if (at == std::string::npos) return false;
  *cp = atoi(line.c_str() + at + 10);
  return true;
}

// The score of the search's last full report.
bool LastSearchScore(const std::vector<std::string> &lines, int *cp) {
  for (size_t i = lines.size(); i-- > 0;)
    if (StartsWith(lines[i], "info multipv") && lines[i].find("bound") == std::string::npos)
      return Centipawns(lines[i], cp);
  return false;
}

MatchMove Parse(const MatchBoard &b, const std::string &text) {
  MatchMove m{};
  EXPECT_TRUE(MatchParseMove(b, text, &m)) << text << " in " << MatchBoardFen(b);
  return m;
}

// ---------------------------------------------------------------- the root answered by the total bases

struct RootCase {
  const char *fen;
  int kind;  // 1 won, 2 drawn, 3 lost
};

const RootCase ROOTS[] = {
    {"8/8/8/4k3/8/8/8/1Q2K3 w - - 0 1", 1},   // KQK
    {"8/8/8/3k4/8/8/8/R3K3 w - - 0 1", 1},    // KRK
    {"8/8/8/3r4/8/8/3Q4/K6k w - - 0 1", 1},   // KQKR, the rook hangs
    {"8/8/8/8/8/k1K5/8/1Q1r4 w - - 0 1", 1},  // KQKR: the rook is taken although Qb3 mates
    {"8/8/3k4/8/8/3r4/8/R3K3 b - - 0 1", 2},  // KRKR
    {"8/8/8/8/8/4k3/4P3/4K3 w - - 0 1", 2},   // KPK, the king in front
    {"8/8/8/3k4/8/8/8/R3K3 b - - 0 1", 3},    // KRK, the lone king to move
    {"8/8/8/4k3/8/8/8/1Q2K3 b - - 0 1", 3},   // KQK
    {"8/8/8/2k5/8/8/1R6/2K5 b - - 0 1", 3},   // KRK, the kings face each other
};

// The move and score a root must get, from the children's bytes: the fastest win (a capture or
// promotion that keeps the win first), a move that keeps the draw, or the longest defence.
void CheckRootAnswer(const RootCase &c, const std::vector<std::string> &lines) {
  ASSERT_TRUE(Answered(lines)) << c.fen;
  const std::string table = TableLine(lines);
  ASSERT_NE(table, "") << c.fen << ": no table answer";
  EXPECT_FALSE(Searched(lines)) << c.fen << ": searched although the tables answered";
  const std::string best = BestMove(lines);
  EXPECT_NE(table.find(" pv " + best), std::string::npos) << table << " / " << lines.back();
  const MatchBoard root = Board(c.fen);
  const MatchMove played = Parse(root, best);
  const int got = Byte(MatchBoardFen(MatchAfter(root, played)));
  // The score is the mate the bases promise: for a win the line played (a byte 3 + n after the
  // move is a mate with the winner's (n + 1)-th move), for a loss the root's own byte 3 + n.
  int mate = 0;
  if (c.kind != 2) {
    ASSERT_TRUE(MateMoves(table, &mate)) << table;
  }
  if (c.kind == 1) {
    int fastest = 255, conversions = 0;
    for (const MatchMove &m : MatchLegalMoves(root)) {
      const int b = Byte(MatchBoardFen(MatchAfter(root, m)));
      if (b >= 3) fastest = std::min(fastest, b), conversions += MatchConversion(root, m);
    }
    ASSERT_LT(fastest, 255) << c.fen << ": no winning move in the bases";
    EXPECT_GE(got, 3) << c.fen << ": " << best << " gives up the win";
    if (conversions)
      EXPECT_TRUE(MatchConversion(root, played)) << c.fen << ": " << best << " is not the winning capture";
    else
      EXPECT_EQ(got, fastest) << c.fen << ": " << best << " is not a fastest win";
    EXPECT_EQ(mate, got - 2) << table;
    if (!conversions) {
      EXPECT_EQ(mate, fastest - 2) << table;
    }
  } else if (c.kind == 2) {
    EXPECT_EQ(got, 2) << c.fen << ": " << best << " does not keep the draw";
    EXPECT_EQ(table, "info depth 0 score cp 0 pv " + best);
  } else {
    int longest = -1, count_longest = 0, shortest = 256;
    for (const MatchMove &m : MatchLegalMoves(root)) {
      ASSERT_FALSE(MatchConversion(root, m));
      const int d = DefenceLength(root, m);
      shortest = std::min(shortest, d);
      if (d > longest) longest = d, count_longest = 0;
      count_longest += d == longest;
    }
    ASSERT_LT(shortest, longest) << c.fen << ": every defence is as long; the case proves nothing";
    EXPECT_EQ(DefenceLength(root, played), longest) << c.fen << ": " << best << " is not a longest defence";
    EXPECT_EQ(mate, -(Byte(c.fen) - 3)) << table;
    EXPECT_EQ(mate, -(longest - 2)) << table;  // the winner's fastest mate after the longest defence
  }
}

TEST(TablesAtTheRoot, WonDrawnAndLostRootsAnswerAtOnceWithTheTableMove) {
  for (const RootCase &c : ROOTS) {
    const int b = Byte(c.fen);
    ASSERT_EQ(b >= 3 ? 3 : b, c.kind) << c.fen << ": the fixture's result is not in the bases";
  }
  EnginePipe e;
  Start(&e, TOTAL);
  for (const RootCase &c : ROOTS) CheckRootAnswer(c, Ask(&e, std::string("position fen ") + c.fen, "go wtime 60000 btime 60000"));
  EXPECT_EQ(EngineQuit(&e), 0);
}

// "go infinite" and "go ponder" get the table line at once and the move only when told.
TEST(TablesAtTheRoot, InfiniteAndPonderAnswerOnlyWhenTold) {
  struct {
    RootCase root;
    const char *go, *release;
  } cases[] = {{ROOTS[0], "go infinite", "stop"},
               {ROOTS[4], "go infinite", "stop"},
               {ROOTS[6], "go ponder wtime 60000 btime 60000", "ponderhit"},
               {ROOTS[2], "go ponder wtime 60000 btime 60000", "stop"}};
  EnginePipe e;
  Start(&e, TOTAL);
  for (auto &c : cases) {
    EngineSend(&e, std::string("position fen ") + c.root.fen);
    EngineSend(&e, c.go);
    std::vector<std::string> lines = EngineReadUntil(&e, "info depth 0 ");
    ASSERT_TRUE(Reached(lines, "info depth 0 ")) << c.go << " " << c.root.fen;
    std::vector<std::string> early = EngineReadUntil(&e, "bestmove", 300);
    EXPECT_FALSE(Answered(early)) << c.go << ": answered before '" << c.release << "'";
    lines.insert(lines.end(), early.begin(), early.end());
    if (!Answered(early)) {
      EngineSend(&e, c.release);
      std::vector<std::string> rest = EngineReadUntil(&e, "bestmove");
      lines.insert(lines.end(), rest.begin(), rest.end());
    }
    CheckRootAnswer(c.root, lines);
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

// Castling rights, more men than any base registered, and more men than the tables ever hold:
// the engine searches.
TEST(TablesAtTheRoot, RootsTheTablesCannotAnswerAreSearched) {
  const char *fens[] = {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", "r3k3/8/8/8/8/8/8/3QK3 b q - 0 1",
                        "8/8/3k4/8/8/3r4/1P6/R3K3 w - - 0 1", "4k3/ppp5/8/8/8/8/PPP5/4K3 w - - 0 1"};
  EnginePipe e;
  Start(&e, TOTAL | TRIPLE);
  for (const char *fen : fens) {
    std::vector<std::string> lines = Ask(&e, std::string("position fen ") + fen, "go depth 4");
    ASSERT_TRUE(Answered(lines)) << fen;
    EXPECT_EQ(TableLine(lines), "") << fen;
    EXPECT_TRUE(Searched(lines)) << fen;
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

// ---------------------------------------------------------------- games against an engine without tables

// The tables' move in a game, given as FEN and moves; checks that the tables answered.
std::string TableMove(EnginePipe *e, const std::string &position) {
  std::vector<std::string> lines = Ask(e, position, "go wtime 60000 btime 60000");
  EXPECT_TRUE(Answered(lines)) << position;
  EXPECT_NE(TableLine(lines), "") << position << ": the tables did not answer";
  return BestMove(lines);
}

std::string GamePosition(const std::string &fen, const MatchGame &g) {
  std::string line = "position fen " + fen;
  if (!g.moves.empty()) line += " moves";
  for (const MatchMove &m : g.moves) line += ' ' + MatchMoveText(m);
  return line;
}

#ifdef QUORVEL_SANITIZED
const char *const OPPONENT_GO = "go depth 5";
#else
const char *const OPPONENT_GO = "go depth 7";
#endif

// Won positions are mated: every move of the tables keeps the win, a quiet one brings the mate a
// move nearer, and the game ends in mate within the table's distance (counted again from a
// capture, which the tables take as soon as it keeps the win).
TEST(TablesPlayOut, WonPositionsAreMatedWithinTheTableDistance) {
  const char *fens[] = {"3k4/8/8/8/8/8/r7/4K2Q w - - 0 1", "8/8/8/8/2k5/8/1r6/4K1Q1 w - - 0 1",
                        "8/8/8/8/8/2k5/8/R3K3 w - - 0 1"};
  EnginePipe tables, opponent;
  Start(&tables, TOTAL);
  Start(&opponent, NO_TABLES);
  for (const char *fen : fens) {
    ASSERT_EQ(Byte(fen), 1) << fen;
    MatchGame game;
    std::string error;
    ASSERT_TRUE(MatchGameStart(&game, fen, &error)) << error;
    const bool winner = game.board.white;
    int moves = 0, budget = 0, left = -1;
    MatchVerdict verdict = {MATCH_ONGOING, ""};
    while (verdict.result == MATCH_ONGOING && moves <= 120) {
      const bool tables_move = game.board.white == winner;
      const std::string text =
          tables_move ? TableMove(&tables, GamePosition(fen, game)) : BestMove(Ask(&opponent, GamePosition(fen, game), OPPONENT_GO));
      MatchMove m;
      ASSERT_TRUE(MatchParseMove(game.board, text, &m)) << text << " after " << GamePosition(fen, game);
      const bool conversion = MatchConversion(game.board, m);
      MatchGamePlay(&game, m);
      if (tables_move) {
        moves++;
        const int b = Byte(MatchBoardFen(game.board));
        ASSERT_GE(b, 3) << GamePosition(fen, game) << ": the win is gone";
        const int now = b - 3;  // the loser's moves before the mate
        if (!conversion && left >= 0) {
          EXPECT_LT(now, left) << GamePosition(fen, game) << ": the mate came no nearer";
        }
        if (conversion || left < 0) budget = std::max(budget, moves + now);
        left = now;
      }
      verdict = MatchAdjudicate(game);
    }
    EXPECT_STREQ(verdict.reason, "checkmate") << GamePosition(fen, game);
    EXPECT_EQ(verdict.result, winner ? MATCH_WHITE_WINS : MATCH_BLACK_WINS) << GamePosition(fen, game);
    EXPECT_LE(moves, budget) << GamePosition(fen, game);
  }
  EXPECT_EQ(EngineQuit(&tables), 0);
  EXPECT_EQ(EngineQuit(&opponent), 0);
}

// Drawn positions: the side with the tables never plays into a loss, and the game is not lost.
TEST(TablesPlayOut, DrawnPositionsAreNeverLost) {
  struct {
    const char *fen;
    bool tables_white;
    int plies;
  } cases[] = {{"8/8/8/8/8/4k3/4P3/4K3 w - - 0 1", false, 40},  // the tables defend against the pawn
               {"8/8/3k4/8/8/3r4/8/R3K3 w - - 0 1", true, 40},   // KRKR
               {"8/8/3k4/8/8/3r4/8/R3K3 w - - 0 1", false, 40}};
  EnginePipe tables, opponent;
  Start(&tables, TOTAL);
  Start(&opponent, NO_TABLES);
  for (auto &c : cases) {
    ASSERT_EQ(Byte(c.fen), 2) << c.fen;
    MatchGame game;
    std::string error;
    ASSERT_TRUE(MatchGameStart(&game, c.fen, &error)) << error;
    MatchVerdict verdict = {MATCH_ONGOING, ""};
    for (int ply = 0; ply < c.plies && verdict.result == MATCH_ONGOING; ply++) {
      const bool tables_move = game.board.white == c.tables_white;
      const std::string text = tables_move ? TableMove(&tables, GamePosition(c.fen, game))
                                           : BestMove(Ask(&opponent, GamePosition(c.fen, game), OPPONENT_GO));
      MatchMove m;
      ASSERT_TRUE(MatchParseMove(game.board, text, &m)) << text << " after " << GamePosition(c.fen, game);
      MatchGamePlay(&game, m);
      if (tables_move) {
        const int b = Byte(MatchBoardFen(game.board));
        EXPECT_NE(b, 1) << GamePosition(c.fen, game) << ": the tables played into a loss";
      }
      verdict = MatchAdjudicate(game);
    }
    EXPECT_NE(verdict.result, c.tables_white ? MATCH_BLACK_WINS : MATCH_WHITE_WINS) << GamePosition(c.fen, game);
  }
  EXPECT_EQ(EngineQuit(&tables), 0);
  EXPECT_EQ(EngineQuit(&opponent), 0);
}

// ---------------------------------------------------------------- the triple bases alone

// A root the triple bases hold has its moves filtered by them and is searched without them; a
// root they cannot read (castling rights) is searched with them, and its score is the tables'
// score once the search reaches them. Either way the move keeps the result.
TEST(TripleBasesAlone, TheSearchKeepsTheResult) {
  struct {
    const char *fen;
    int kind;        // 1 won, 2 drawn
    bool tb_score;   // the score is a tablebase score
  } cases[] = {{"8/8/8/4k3/8/8/8/1Q2K3 w - - 0 1", 1, false},
               {"3k4/8/8/8/8/8/r7/4K2Q w - - 0 1", 1, false},
               {"8/8/3k4/8/8/3r4/8/R3K3 b - - 0 1", 2, false},
               {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", 1, true},
               {"8/8/8/8/r2k4/8/8/4K2R w K - 0 1", 1, true}};  // Rh4+ wins the rook
  EnginePipe e;
  Start(&e, TRIPLE);
  for (auto &c : cases) {
    std::vector<std::string> lines = Ask(&e, std::string("position fen ") + c.fen, "go depth 8");
    ASSERT_TRUE(Answered(lines)) << c.fen;
    EXPECT_EQ(TableLine(lines), "") << c.fen << ": no total bases are registered";
    const MatchBoard root = Board(c.fen);
    const int b = Byte(MatchBoardFen(MatchAfter(root, Parse(root, BestMove(lines)))));
    if (c.kind == 1)
      EXPECT_GE(b, 3) << c.fen << ": " << BestMove(lines) << " gives up the win";
    else
      EXPECT_EQ(b, 2) << c.fen << ": " << BestMove(lines) << " gives up the draw";
    int cp = 0;
    if (c.tb_score) {
      ASSERT_TRUE(LastSearchScore(lines, &cp)) << c.fen;
      // The tables' score: 21000 less a little per man and per ply.
      EXPECT_GT(cp, 20000) << c.fen;
      EXPECT_LT(cp, 22000) << c.fen;
    }
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

}  // namespace
