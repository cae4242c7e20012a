// The match runner's referee (its own board, move reading and game endings) and the runner's
// handling of engines that misbehave, driven through small scripted engines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include "../tools/match_rules.h"

namespace {

uint64_t RefereePerft(const MatchBoard &b, int depth) {
  std::vector<MatchMove> moves = MatchLegalMoves(b);
  if (depth <= 1) return moves.size();
  uint64_t count = 0;
  for (const MatchMove &m : moves) {
    MatchBoard next = b;
    MatchMakeMove(&next, m);
    count += RefereePerft(next, depth - 1);
  }
  return count;
}

// Published perft counts; together they reach castling through and out of check, en passant
// (also the discovered-check case), promotions and captures of castling rooks.
TEST(MatchReferee, LegalMovesAgreeWithPerftCounts) {
  struct Row {
    const char *fen;
    int depth;
    uint64_t nodes;
  } rows[] = {
      {MATCH_START_FEN, 4, 197281},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3, 97862},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 5, 674624},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3, 9467},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379},
      {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 3, 89890},
  };
  for (const Row &row : rows) {
    MatchBoard b;
    std::string error;
    ASSERT_TRUE(MatchParseFen(row.fen, &b, &error)) << row.fen << ": " << error;
    EXPECT_EQ(RefereePerft(b, row.depth), row.nodes) << row.fen;
  }
}

// Chess960 and double Chess960 (Stockfish's counts): castling onto the rook, with the king or the
// rook standing still, the b-file rook before an enemy queen, X-FEN inner rooks.
TEST(MatchReferee, Chess960LegalMovesAgreeWithPerftCounts) {
  struct Row {
    const char *fen;
    uint64_t nodes;  // at depth 3
  } rows[] = {
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 12189},
      {"nrbbqknr/pppppppp/8/8/8/8/PPPPPPPP/RKRNBBQN w CAhb - 0 1", 7805},
      {"qrkrbbnn/pppppppp/8/8/8/8/PPPPPPPP/QRKRBBNN w KQkq - 0 1", 7638},
      {"1r2k3/8/8/8/8/8/8/qR1K3R w HBb - 0 1", 9372},
      {"Qr1k3r/8/8/8/8/8/8/1R2K3 b hb - 0 1", 9215},
      {"r3k2r/8/8/8/8/8/8/R4KR1 w GAha - 0 1", 12669},
      {"1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1", 10954},
      {"rk5r/8/8/8/8/8/8/RK4R1 b GAha - 0 1", 11405},
      {"4k3/8/8/8/8/5b2/8/R3KR2 w FA - 0 1", 5779},
      {"rr2k1rr/8/8/8/8/8/8/RR2K1RR w GBgb - 0 1", 43057},
      {"rr2k1rr/8/8/8/8/8/8/RR2K1RR b GQkb - 0 1", 42023},
  };
  for (const Row &row : rows) {
    MatchBoard b;
    std::string error;
    ASSERT_TRUE(MatchParseFen(row.fen, &b, &error, true)) << row.fen << ": " << error;
    EXPECT_EQ(RefereePerft(b, 3), row.nodes) << row.fen;
  }
}

// Castling is the king taking its own rook in Chess960, the king's step to g or c otherwise; the
// rights after it and the FEN the board writes.
TEST(MatchReferee, Chess960CastlingText) {
  struct Row {
    const char *fen;
    bool chess960;
    const char *text, *after;  // after: the FEN once the move is played, or nullptr: refused
  } rows[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, "e1h1", nullptr},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1h1", "r3k2r/8/8/8/8/8/8/R4RK1 b ha - 1 1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, "e1g1", nullptr},
      {"r3k2r/8/8/8/8/8/8/R4KR1 w GAha - 0 1", true, "f1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b ha - 1 1"},
      {"1r4kr/8/8/8/8/8/8/1R4KR b HBhb - 0 1", true, "g8b8", "2kr3r/8/8/8/8/8/8/1R4KR w HB - 1 2"},
      {"1r2k3/8/8/8/8/8/8/qR1K3R w HBb - 0 1", true, "d1b1", nullptr},
  };
  for (const Row &row : rows) {
    MatchBoard b;
    std::string error;
    ASSERT_TRUE(MatchParseFen(row.fen, &b, &error, row.chess960)) << row.fen << ": " << error;
    MatchMove m;
    bool legal = MatchParseMove(b, row.text, &m);
    EXPECT_EQ(legal, row.after != nullptr) << row.fen << " " << row.text;
    if (legal && row.after) {
      EXPECT_EQ(MatchBoardFen(MatchAfter(b, m)), row.after) << row.fen << " " << row.text;
    }
  }
}

TEST(MatchReferee, ReadsOnlyLegalMovesInUciText) {
  struct Row {
    const char *fen, *text;
    bool legal;
  } rows[] = {
      {MATCH_START_FEN, "e2e4", true},
      {MATCH_START_FEN, "g1f3", true},
      {MATCH_START_FEN, "e2e5", false},
      {MATCH_START_FEN, "e7e5", false},  // not the side to move
      {MATCH_START_FEN, "E2E4", false},
      {MATCH_START_FEN, "e2e4 ", false},
      {MATCH_START_FEN, "", false},
      {MATCH_START_FEN, "0000", false},
      {MATCH_START_FEN, "(none)", false},
      {MATCH_START_FEN, "i2i4", false},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", true},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n", true},
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8", false},   // promotion piece missing
      {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8k", false},
      {"4k3/8/8/8/8/8/P7/4K3 w - - 0 1", "a2a3q", false},  // promotion piece on a plain move
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", true},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", true},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1", false},  // castling is the king's step
      {"r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", "e1g1", false},   // right lost
      {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", "e1g1", false},  // f1 attacked
      {"r3k2r/8/8/8/8/8/4r3/R3K2R w KQkq - 0 1", "e1c1", false},  // in check
      {"r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1", "e1c1", false},   // b1 occupied
      {"r3k2r/8/8/8/8/8/1r6/R3K2R w KQkq - 0 1", "e1c1", true},   // only b1 attacked: allowed
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", true},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", "e5d6", false},
      {"8/8/8/K2pP2r/8/8/8/4k3 w - d6 0 1", "e5d6", false},  // en passant would expose the king
      {"4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", "e1e2", true},
      {"4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", "e1e2", false},  // into check
  };
  for (const Row &row : rows) {
    MatchBoard b;
    std::string error;
    ASSERT_TRUE(MatchParseFen(row.fen, &b, &error)) << row.fen << ": " << error;
    MatchMove m;
    EXPECT_EQ(MatchParseMove(b, row.text, &m), row.legal) << row.fen << " '" << row.text << "'";
    if (row.legal) {
      EXPECT_EQ(MatchMoveText(m), row.text);
    }
  }
}

TEST(MatchReferee, RejectsBrokenFens) {
  const char *fens[] = {
      "",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",            // fields missing
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1",  // short rank
      "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",   // seven ranks
      "rnbqkbnr/pppppppp/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQxq - 0 1",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e4 0 1",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - -1 1",
      "8/8/8/8/8/8/8/4K3 w - - 0 1",           // no Black king
      "4k3/8/8/8/8/8/8/3KK3 w - - 0 1",        // two White kings
      "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",        // pawn on the last rank
      "4k3/8/8/8/8/8/8/4R2K w - - 0 1",        // Black in check with White to move
  };
  for (const char *fen : fens) {
    MatchBoard b;
    std::string error;
    EXPECT_FALSE(MatchParseFen(fen, &b, &error)) << "'" << fen << "'";
    EXPECT_FALSE(error.empty()) << "'" << fen << "'";
  }
}

// Plays the moves from the FEN and returns the verdict after each one.
std::vector<MatchVerdict> Play(const char *fen, const std::vector<std::string> &moves) {
  MatchGame g;
  std::string error;
  EXPECT_TRUE(MatchGameStart(&g, fen, &error)) << error;
  std::vector<MatchVerdict> verdicts;
  for (const std::string &text : moves) {
    MatchMove m;
    EXPECT_TRUE(MatchParseMove(g.board, text, &m)) << text;
    MatchGamePlay(&g, m);
    verdicts.push_back(MatchAdjudicate(g));
  }
  return verdicts;
}

// Checks that only the last verdict ends the game, with the expected result and reason.
void ExpectEndsAtLast(const std::vector<MatchVerdict> &v, MatchResult result, const std::string &reason) {
  ASSERT_FALSE(v.empty());
  for (size_t i = 0; i + 1 < v.size(); i++) EXPECT_EQ(v[i].result, MATCH_ONGOING) << "ply " << i + 1 << ": " << v[i].reason;
  EXPECT_EQ(v.back().result, result);
  EXPECT_EQ(v.back().reason, reason);
}

TEST(MatchReferee, EndsGamesByMateAndStalemate) {
  ExpectEndsAtLast(Play(MATCH_START_FEN, {"f2f3", "e7e5", "g2g4", "d8h4"}), MATCH_BLACK_WINS, "checkmate");
  ExpectEndsAtLast(Play("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", {"a1a8"}), MATCH_WHITE_WINS, "checkmate");
  ExpectEndsAtLast(Play("k7/8/8/1Q6/8/8/8/7K w - - 0 1", {"b5b6"}), MATCH_DRAW, "stalemate");
  // Mate on the move that completes fifty moves counts as mate.
  ExpectEndsAtLast(Play("6k1/5ppp/8/8/8/8/8/R5K1 w - - 99 80", {"a1a8"}), MATCH_WHITE_WINS, "checkmate");
}

TEST(MatchReferee, ThreefoldRepetitionCountsEqualPositionsOnly) {
  // Knights out and back twice: the start position stands on the board for the third time.
  ExpectEndsAtLast(Play(MATCH_START_FEN, {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"}),
                   MATCH_DRAW, "threefold-repetition");
  // The first position had a castling right that the king's walk gave up, so it is not equal
  // to the later ones: not the position after ply 8 but the one after ply 9 is the third.
  ExpectEndsAtLast(Play("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1",
                        {"e1d1", "e8d8", "d1e1", "d8e8", "e1d1", "e8d8", "d1e1", "d8e8", "e1d1"}),
                   MATCH_DRAW, "threefold-repetition");
  // An en passant square no pawn can use does not make the position different.
  ExpectEndsAtLast(Play("4k3/8/8/8/8/8/4P3/4K1N1 w - - 0 1", {"e2e4", "e8d8", "g1f3", "d8e8", "f3g1", "e8d8", "g1f3",
                                                              "d8e8", "f3g1"}),
                   MATCH_DRAW, "threefold-repetition");
  // A usable en passant capture does make it different.
  std::vector<MatchVerdict> v = Play("4k3/8/8/8/5p2/8/4P3/4K1N1 w - - 0 1",
                                     {"e2e4", "e8d8", "g1f3", "d8e8", "f3g1", "e8d8", "g1f3", "d8e8", "f3g1"});
  EXPECT_EQ(v.back().result, MATCH_ONGOING);
}

TEST(MatchReferee, FiftyMoveRuleAndItsReset) {
  ExpectEndsAtLast(Play("4k3/8/8/8/8/8/4P3/R3K3 w - - 98 70", {"a1a2", "e8d8"}), MATCH_DRAW, "fifty-move-rule");
  // A pawn move or a capture on the hundredth ply starts the count again.
  EXPECT_EQ(Play("4k3/8/8/8/8/8/4P3/R3K3 w - - 99 70", {"e2e3"}).back().result, MATCH_ONGOING);
  EXPECT_EQ(Play("4k3/8/8/8/8/8/r3P3/R3K3 w - - 99 70", {"a1a2"}).back().result, MATCH_ONGOING);
}

TEST(MatchReferee, InsufficientMaterial) {
  struct Row {
    const char *fen;
    bool dead;
  } rows[] = {
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", true},
      {"4k3/8/8/8/8/8/8/4KN2 w - - 0 1", true},
      {"4k3/8/8/8/8/8/8/4KB2 b - - 0 1", true},
      {"4kb2/8/8/8/8/8/8/2B1K3 w - - 0 1", true},   // both bishops on dark squares
      {"4k3/8/8/8/8/8/8/1BB1K3 w - - 0 1", false},  // two bishops of both colours mate
      {"4kb2/8/8/8/8/8/8/3BK3 w - - 0 1", false},   // opposite colours: mate is possible
      {"4kn2/8/8/8/8/8/8/4KN2 w - - 0 1", false},
      {"4k3/8/8/8/8/8/8/3NKN2 w - - 0 1", false},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", false},
      {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", false},
  };
  for (const Row &row : rows) {
    MatchGame g;
    std::string error;
    ASSERT_TRUE(MatchGameStart(&g, row.fen, &error)) << error;
    MatchVerdict v = MatchAdjudicate(g);
    EXPECT_EQ(v.result, row.dead ? MATCH_DRAW : MATCH_ONGOING) << row.fen;
    if (row.dead) {
      EXPECT_STREQ(v.reason, "insufficient-material");
    }
  }
  // Reached by a capture.
  ExpectEndsAtLast(Play("4k3/8/8/8/8/8/1r6/K7 w - - 0 1", {"a1b2"}), MATCH_DRAW, "insufficient-material");
}

// ---------------------------------------------------------------- the runner against scripted engines

std::string MatchBinary() {
  std::string engine = QUORVEL_BIN;
  return engine.substr(0, engine.rfind('/') + 1) + "match";
}

struct RunResult {
  int status;
  std::string out;
};

// Temporary files of this process, removed when the tests end.
std::vector<std::string> TEMP_FILES;
struct TempFileCleanup : testing::Environment {
  void TearDown() override {
    for (const std::string &path : TEMP_FILES) unlink(path.c_str());
  }
};
testing::Environment *const CLEANUP = testing::AddGlobalTestEnvironment(new TempFileCleanup);

std::string TempPath(const std::string &name) {
  // Per process: ctest runs the tests of this file side by side.
  std::string path = testing::TempDir() + "match_" + std::to_string(getpid()) + "_" + name;
  TEMP_FILES.push_back(path);
  return path;
}

// Writes a scripted engine to a temporary file. The script answers the handshake; its "go" branch
// is the given shell code, with $n set to the number of moves already played in the game.
std::string WriteEngine(const std::string &name, const std::string &on_go) {
  std::string path = TempPath(name + ".sh");
  std::ofstream f(path);
  f << "#!/bin/sh\n"
       "n=0\n"
       "while read -r line; do\n"
       "  case \"$line\" in\n"
       "    uci) echo 'id name " << name << "'; echo uciok ;;\n"
       "    isready) echo readyok ;;\n"
       "    position*) set -- $line; n=$(($# - 3)); [ $n -lt 0 ] && n=0 ;;\n"
       "    go*) " << on_go << " ;;\n"
       "    quit) exit 0 ;;\n"
       "  esac\n"
       "done\n";
  f.close();
  chmod(path.c_str(), 0755);
  return path;
}

RunResult RunMatch(const std::string &args) {
  std::string command = "timeout 120 " + MatchBinary() + " " + args + " 2>&1";
  RunResult r{-1, ""};
  FILE *p = popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Plays Fool's mate whichever colour it has: "position startpos moves ..." has 3 + n words.
const char *FOOLS_MATE = "case $n in 0) m=f2f3;; 1) m=e7e5;; 2) m=g2g4;; *) m=d8h4;; esac; echo \"info depth 1\"; echo \"bestmove $m\"";

TEST(MatchRunner, PlaysGamesAlternatingColoursAndSummarises) {
  std::string e = WriteEngine("fool", FOOLS_MATE);
  RunResult r = RunMatch("--engine1 " + e + " --engine2 " + e + " --games 2 --tc 5000+100");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("game 1 white=fool#1 black=fool#2 result=0-1 reason=checkmate plies=4"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("game 2 white=fool#2 black=fool#1 result=0-1 reason=checkmate plies=4"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fool#1: 1 wins, 0 draws, 1 losses"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("faults: 0 illegal moves, 0 time losses, 0 crashes, 0 hangs"), std::string::npos) << r.out;
}

TEST(MatchRunner, FaultsLoseTheGameAndFailTheRun) {
  struct Row {
    const char *name, *on_go, *tc, *reason, *faults;
  } rows[] = {
      {"illegal", "echo 'bestmove e2e5'", "5000+0", "reason=illegal-move", "1 illegal moves, 0 time losses, 0 crashes, 0 hangs"},
      {"garbage", "echo 'bestmove'", "5000+0", "reason=illegal-move", "1 illegal moves, 0 time losses, 0 crashes, 0 hangs"},
      {"crash", "exit 3", "5000+0", "reason=crash", "0 illegal moves, 0 time losses, 1 crashes, 0 hangs"},
      {"slow", "sleep 1; echo 'bestmove e2e4'", "300+0", "reason=time-forfeit", "0 illegal moves, 1 time losses, 0 crashes, 0 hangs"},
      {"hang", ":", "300+0", "reason=hang", "0 illegal moves, 0 time losses, 0 crashes, 1 hangs"},
  };
  std::string good = WriteEngine("fool", FOOLS_MATE);
  for (const Row &row : rows) {
    std::string bad = WriteEngine(row.name, row.on_go);
    // One game: engine 1 has White and fails on its first move.
    RunResult r = RunMatch("--engine1 " + bad + " --engine2 " + good + " --games 1 --tc " + row.tc + " --hang-ms 2000");
    EXPECT_EQ(r.status, 1) << row.name << "\n" << r.out;
    EXPECT_NE(r.out.find(std::string("result=0-1 ") + row.reason), std::string::npos) << row.name << "\n" << r.out;
    EXPECT_NE(r.out.find(std::string("faults: ") + row.faults), std::string::npos) << row.name << "\n" << r.out;
  }
}

// "movestogo" counts down to the next control, where the mover's clock gets the base again.
TEST(MatchRunner, MovesToGoCountsDownAndRefillsTheClock) {
  struct Row {
    const char *tc, *first, *second;  // White's first and second "movestogo", "" for none
    bool refilled;                    // whether White's second clock is above the base
  } rows[] = {
      {"1000+0", "", "", false},
      {"2/1000+0", " movestogo 2", " movestogo 1", false},
      {"1/1000", " movestogo 1", " movestogo 1", true},
  };
  for (const Row &row : rows) {
    std::string log = TempPath("go.log");
    unlink(log.c_str());
    std::string e = WriteEngine("fool", "echo \"$line\" >> " + log + "; " + FOOLS_MATE);
    RunResult r = RunMatch("--engine1 " + e + " --games 1 --tc " + row.tc);
    EXPECT_EQ(r.status, 0) << row.tc << "\n" << r.out;
    std::ifstream in(log);
    std::vector<std::string> go;  // one line per ply: White, Black, White, Black
    for (std::string line; std::getline(in, line);) go.push_back(line);
    ASSERT_EQ(go.size(), 4u) << row.tc << "\n" << r.out;
    EXPECT_EQ(go[0], std::string("go wtime 1000 btime 1000 winc 0 binc 0") + row.first) << row.tc;
    long long wtime = 0;
    ASSERT_EQ(sscanf(go[2].c_str(), "go wtime %lld", &wtime), 1) << go[2];
    EXPECT_EQ(wtime > 1000, row.refilled) << row.tc << ": " << go[2];
    EXPECT_TRUE(go[2].ends_with(std::string("binc 0") + row.second)) << row.tc << ": " << go[2];
  }
}

// With no grace margin a late move loses; the summary shows the lowest clock before the increment
// (a first move of at least 300 ms from 1000 ms leaves at most 700 ms).
TEST(MatchRunner, NoGraceMarginAndLowestClockLeft) {
  std::string sleepy = WriteEngine("sleepy", std::string("sleep 0.3; ") + FOOLS_MATE);
  RunResult r = RunMatch("--engine1 " + sleepy + " --games 1 --tc 1000+500 --overhead-ms 0");
  EXPECT_EQ(r.status, 0) << r.out;
  long long left[2] = {-1, -1};
  size_t at = r.out.find("min clock left: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  ASSERT_EQ(sscanf(r.out.c_str() + at, "min clock left: sleepy#1 %lld ms, sleepy#2 %lld ms", &left[0], &left[1]), 2) << r.out;
  for (long long ms : left) {
    EXPECT_GE(ms, 0) << r.out;
    EXPECT_LE(ms, 700) << r.out;  // counting the increment would give more than 1000
  }
  std::string slow = WriteEngine("slow", "sleep 0.3; echo 'bestmove e2e4'");
  r = RunMatch("--engine1 " + slow + " --engine2 " + sleepy + " --games 1 --tc 250+0 --overhead-ms 0");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("result=0-1 reason=time-forfeit"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  go wtime 250 btime 250 winc 0 binc 0\n"), std::string::npos) << r.out;
}

TEST(MatchRunner, RestartsAnEngineAfterACrash) {
  // Crashes only in its first game (a marker file remembers), then plays Fool's mate.
  std::string marker = TempPath("crashed");
  unlink(marker.c_str());
  std::string once = WriteEngine("once", "if [ ! -e " + marker + " ]; then touch " + marker + "; exit 1; fi; " + FOOLS_MATE);
  std::string good = WriteEngine("fool", FOOLS_MATE);
  RunResult r = RunMatch("--engine1 " + once + " --engine2 " + good + " --games 2 --tc 5000+0");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("game 1 white=once black=fool result=0-1 reason=crash"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("game 2 white=fool black=once result=0-1 reason=checkmate plies=4"), std::string::npos) << r.out;
}

TEST(MatchRunner, RejectsBadArgumentsAndOpenings) {
  std::string good = WriteEngine("fool", FOOLS_MATE);
  std::string openings = TempPath("bad_openings.fen");
  std::ofstream(openings) << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1\n";
  for (const std::string &args : {std::string("--games 2"), "--engine1 " + good + " --tc 5000+x", "--engine1 " + good + " --tc 0/5000+0",
                                   "--engine1 " + good + " --games x",
                                   "--engine1 " + good + " --openings " + openings,
                                   "--engine1 " + good + " --openings /nonexistent/file"}) {
    RunResult r = RunMatch(args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
  }
}

}  // namespace
