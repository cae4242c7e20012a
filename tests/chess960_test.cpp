// Chess960 and double Chess960: perft against Stockfish's counts, the castling field in its three
// forms, castling moves read and written in the notation of each mode, and searches whose answers
// are legal moves of the variant.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>
#include "engine_pipe.h"
#include "position_command.h"
#include "position_fixture.h"

#ifdef QUORVEL_SANITIZED
static const int DEPTH_CUT = 1;
#else
static const int DEPTH_CUT = 0;
#endif

namespace {

// ---------------------------------------------------------------- perft
struct PerftCase {
  const char *name, *fen;
  unsigned long long count[4];  // depths 1 to 4, from Stockfish with UCI_Chess960 on
};

const PerftCase PERFT[] = {
    {"start position, Shredder letters", "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
     {21, 528, 12189, 326672}},
    {"double Chess960", "nrbbqknr/pppppppp/8/8/8/8/PPPPPPPP/RKRNBBQN w CAhb - 0 1", {19, 361, 7805, 168250}},
    {"double Chess960, other setups", "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w CAhf - 0 1",
     {20, 400, 9014, 202136}},
    {"start position, KQkq as the outermost rooks", "qrkrbbnn/pppppppp/8/8/8/8/PPPPPPPP/QRKRBBNN w KQkq - 0 1",
     {19, 361, 7638, 160965}},
    // The b1 rook shields c1 from the a1 queen: castling long would leave the king attacked.
    {"rook on b1 before an enemy queen", "1r2k3/8/8/8/8/8/8/qR1K3R w HBb - 0 1", {18, 483, 9372, 274608}},
    {"rook on b8 before an enemy queen, Black", "Qr1k3r/8/8/8/8/8/8/1R2K3 b hb - 0 1", {18, 468, 9215, 267009}},
    {"king castles onto its rook", "r3k2r/8/8/8/8/8/8/R4KR1 w GAha - 0 1", {25, 527, 12669, 291462}},
    {"king stays, rook crosses", "1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1", {24, 479, 10954, 237166}},
    {"rook crosses the king's square, Black", "rk5r/8/8/8/8/8/8/RK4R1 b GAha - 0 1", {23, 491, 11405, 253890}},
    {"king stays on c1", "2k5/8/8/8/8/8/8/R1K4R w HA - 0 1", {26, 114, 3228, 16295}},
    {"destination attacked", "4k3/8/8/8/8/8/2r5/R3K2R w HA - 0 1", {22, 375, 8292, 134340}},
    {"path attacked", "4k3/8/8/8/8/5b2/8/R3KR2 w FA - 0 1", {17, 242, 5779, 65481}},
    {"in check", "4k3/4r3/8/8/8/8/8/R3K2R w HA - 0 1", {4, 68, 1654, 26787}},
    {"inner rooks by X-FEN letters", "rr2k1rr/8/8/8/8/8/8/RR2K1RR w GBgb - 0 1", {37, 1171, 43057, 1480754}},
    {"outer rooks by KQkq", "rr2k1rr/8/8/8/8/8/8/RR2K1RR w KQkq - 0 1", {36, 1106, 40625, 1398255}},
    {"inner and outer rooks mixed", "rr2k1rr/8/8/8/8/8/8/RR2K1RR b GQkb - 0 1", {37, 1140, 42023, 1440537}},
};

TEST(Chess960, PerftMatchesStockfish) {
  FixtureTables();  // start-up sets the options to their defaults
  UCI_CHESS960 = 1;
  for (const PerftCase &c : PERFT)
    for (int d = 1; d <= 4 - DEPTH_CUT; d++) EXPECT_EQ(Perft(FixturePosition(c.fen), d), c.count[d - 1]) << c.name << " depth " << d;
  UCI_CHESS960 = 0;
  FixturePosition(ORIGINAL_POSITION);
}

// ---------------------------------------------------------------- the position command
struct PositionCase {
  bool chess960;
  const char *command;
  const char *fen;  // the position reached, or nullptr: refused with the message
  const char *message;
};

const PositionCase POSITIONS[] = {
    // The castling field in each form, written back as Shredder letters or as KQkq.
    {true, "startpos", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", nullptr},
    {true, "fen rr2k1rr/8/8/8/8/8/8/RR2K1RR w KQkq - 0 1", "rr2k1rr/8/8/8/8/8/8/RR2K1RR w HAha - 0 1", nullptr},
    {true, "fen rr2k1rr/8/8/8/8/8/8/RR2K1RR w GQkb - 0 1", "rr2k1rr/8/8/8/8/8/8/RR2K1RR w GAhb - 0 1", nullptr},
    {true, "fen nrbbqknr/pppppppp/8/8/8/8/PPPPPPPP/RKRNBBQN w CAhb - 0 1",
     "nrbbqknr/pppppppp/8/8/8/8/PPPPPPPP/RKRNBBQN w CAhb - 0 1", nullptr},
    {true, "fen nrbbqknr/pppppppp/8/8/8/8/PPPPPPPP/RKRNBBQN w bhAC - 0 1",
     "nrbbqknr/pppppppp/8/8/8/8/PPPPPPPP/RKRNBBQN w CAhb - 0 1", nullptr},
    {false, "fen r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", nullptr},
    {false, "fen r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1", nullptr},
    // Castling as the king taking its own rook with the option on, as the king's step without.
    {true, "fen r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1 moves e1h1 e8a8", "2kr3r/8/8/8/8/8/8/R4RK1 w - - 0 2",
     nullptr},
    {false, "fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1 e8c8", "2kr3r/8/8/8/8/8/8/R4RK1 w - - 0 2",
     nullptr},
    {true, "fen r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1 moves e1g1", nullptr, "*** ERRORE ***\nmoves? e1g1\n"},
    {false, "fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1h1", nullptr, "*** ERRORE ***\nmoves? e1h1\n"},
    // The king onto its rook's square, the king staying put, the rook crossing the king's square.
    {true, "fen r3k2r/8/8/8/8/8/8/R4KR1 w GAha - 0 1 moves f1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b ha - 0 1", nullptr},
    {true, "fen 1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1 moves g1h1 g8h8", "1r3rk1/8/8/8/8/8/8/1R3RK1 w - - 0 2",
     nullptr},
    {true, "fen rk5r/8/8/8/8/8/8/RK4R1 b GAha - 0 1 moves b8a8", "2kr3r/8/8/8/8/8/8/RK4R1 w GA - 0 2", nullptr},
    // A plain king step to g1 stays a plain move.
    {true, "fen 4k3/8/8/8/8/8/8/R4K1R w HA - 0 1 moves f1g1", "4k3/8/8/8/8/8/8/R5KR b - - 1 1", nullptr},
    // A rook that moves or is taken loses its right, the king's move both.
    {true, "fen r3k1r1/8/8/8/8/8/8/1R2K1R1 w GBga - 0 1 moves b1b8", "rR2k1r1/8/8/8/8/8/8/4K1R1 b Gga - 1 1",
     nullptr},
    {true, "fen r3k1r1/8/8/8/8/8/8/1R2K1R1 w GBga - 0 1 moves g1g8", "r3k1R1/8/8/8/8/8/8/1R2K3 b Ba - 0 1",
     nullptr},
    {true, "fen r3k1r1/8/8/8/8/8/8/1R2K1R1 w GBga - 0 1 moves e1f1", "r3k1r1/8/8/8/8/8/8/1R3KR1 b ga - 1 1",
     nullptr},
    // Refused castling: through, out of and into an attack, past a man, without the right.
    {true, "fen 1r2k3/8/8/8/8/8/8/qR1K3R w HBb - 0 1 moves d1b1", nullptr, "*** ERRORE ***\nmoves? d1b1\n"},
    {true, "fen 4k3/8/8/8/8/8/2r5/R3K2R w HA - 0 1 moves e1a1", nullptr, "*** ERRORE ***\nmoves? e1a1\n"},
    {true, "fen 4k3/8/8/8/8/5b2/8/R3KR2 w FA - 0 1 moves e1a1", nullptr, "*** ERRORE ***\nmoves? e1a1\n"},
    {true, "fen 4k3/4r3/8/8/8/8/8/R3K2R w HA - 0 1 moves e1h1", nullptr, "*** ERRORE ***\nmoves? e1h1\n"},
    {true, "fen 4k3/8/8/8/8/8/8/RN2K2R w HA - 0 1 moves e1a1", nullptr, "*** ERRORE ***\nmoves? e1a1\n"},
    {true, "fen 4k3/8/8/8/8/8/8/R3K2R w H - 0 1 moves e1a1", nullptr, "*** ERRORE ***\nmoves? e1a1\n"},
    {true, "fen 4k3/8/8/8/8/8/8/R4KR1 w A - 0 1 moves f1g1", nullptr, "*** ERRORE ***\nmoves? f1g1\n"},
    // A right whose king or rook is not on its square; letters that name no right.
    {true, "fen 4k3/8/8/8/8/8/8/R3K3 w K - 0 1", nullptr, "*** ERRORE ***\nerrore posizionale: arrocco illegale\n"},
    {true, "fen 4k3/8/8/8/8/8/8/R3K2R w G - 0 1", nullptr, "*** ERRORE ***\nerrore posizionale: arrocco illegale\n"},
    {true, "fen 4k3/8/8/8/8/8/4K3/R6R w H - 0 1", nullptr, "*** ERRORE ***\nerrore posizionale: arrocco illegale\n"},
    {false, "fen 4k3/8/8/8/8/8/8/R4KR1 w K - 0 1", nullptr, "*** ERRORE ***\nerrore posizionale: arrocco illegale\n"},
    {true, "fen 4k3/8/8/8/8/8/8/R3K2R w E - 0 1", nullptr, "*** FEN ERR ***\nFEN oo E\n"},
    {true, "fen 4k3/8/8/8/8/8/8/R3K2R w HK - 0 1", nullptr, "*** FEN ERR ***\nFEN oo HK\n"},
    {true, "fen 4k3/8/8/8/8/8/8/R3K2R w I - 0 1", nullptr, "*** FEN ERR ***\nFEN oo I\n"},
    {false, "fen r3k2r/8/8/8/8/8/8/R3K2R w AH - 0 1", nullptr, "*** FEN ERR ***\nFEN oo AH\n"},
};

TEST(Chess960, PositionCommandReadsCastlingInEachNotation) {
  for (const PositionCase &c : POSITIONS) {
    CommandResult r = RunPosition(c.command, c.chess960);
    std::string where = std::string(c.chess960 ? "Chess960: " : "standard: ") + c.command;
    if (c.fen) {
      EXPECT_EQ(r.status, 0) << where;
      EXPECT_EQ(r.out, std::string("FEN: ") + c.fen + "\n") << where;
    } else {
      EXPECT_EQ(r.status, 1) << where;
      EXPECT_EQ(r.out, c.message) << where;
    }
  }
}

// ---------------------------------------------------------------- the engine
// The moves of "go perft 1" (the legal moves, in the engine's notation).
std::set<std::string> PerftMoves(EnginePipe *e) {
  std::set<std::string> moves;
  EXPECT_TRUE(EngineSend(e, "go perft 1"));
  for (const std::string &line : EngineReadUntil(e, "Nodes searched"))
    if (line.size() > 5 && line.find(": ") != std::string::npos && !StartsWith(line, "Nodes")) moves.insert(line.substr(0, line.find(':')));
  return moves;
}

std::string Bestmove(EnginePipe *e, const std::string &go) {
  EXPECT_TRUE(EngineSend(e, go));
  std::vector<std::string> lines = EngineReadUntil(e, "bestmove");
  if (lines.empty() || !StartsWith(lines.back(), "bestmove ")) return "";
  std::vector<std::string> w = EngineWords(lines.back());
  return w.size() > 1 ? w[1] : "";
}

TEST(Chess960, CastlingIsWrittenInTheModesNotation) {
  const std::string board = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w ";
  EnginePipe e;
  ASSERT_TRUE(EngineStart(&e));
  ASSERT_TRUE(EngineSend(&e, "position fen " + board + "KQkq - 0 1"));
  std::set<std::string> standard = PerftMoves(&e);
  EXPECT_TRUE(standard.count("e1g1") && standard.count("e1c1") && !standard.count("e1h1"));
  ASSERT_TRUE(EngineSend(&e, "setoption name UCI_Chess960 value true"));
  // (Shredder letters: the pipe's standard-chess referee leaves the answers of this board alone.)
  ASSERT_TRUE(EngineSend(&e, "position fen " + board + "HAha - 0 1"));
  std::set<std::string> chess960 = PerftMoves(&e);
  EXPECT_TRUE(chess960.count("e1h1") && chess960.count("e1a1") && !chess960.count("e1g1"));
  EXPECT_EQ(Bestmove(&e, "go depth 3 searchmoves e1a1"), "e1a1");
  // The line played after castling: the engine holds the board the notation names.
  ASSERT_TRUE(EngineSend(&e, "position fen 1r4kr/8/8/8/8/8/8/1R4KR w HBhb - 0 1 moves g1h1 g8h8"));
  ASSERT_TRUE(EngineSend(&e, "d"));
  std::vector<std::string> shown = EngineReadUntil(&e, "Fen:");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "Fen: 1r3rk1/8/8/8/8/8/8/1R3RK1 w - - 0 2");
}

// Searches of Chess960 positions on one and on four threads answer with a legal move.
TEST(Chess960, SearchesAnswerLegalMoves) {
  const char *fens[] = {
      "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
      "r3k2r/8/8/8/8/8/8/R4KR1 w GAha - 0 1",
      "1r4kr/8/8/8/8/8/8/1R4KR b HBhb - 0 1",
  };
  for (int threads : {1, 4}) {
    EnginePipe e;
    ASSERT_TRUE(EngineStart(&e));
    ASSERT_TRUE(EngineSend(&e, "setoption name UCI_Chess960 value true"));
    ASSERT_TRUE(EngineSend(&e, "setoption name Threads value " + std::to_string(threads)));
    for (const char *fen : fens) {
      ASSERT_TRUE(EngineSend(&e, std::string("position fen ") + fen));
      std::set<std::string> legal = PerftMoves(&e);
      std::string best = Bestmove(&e, "go depth 9");
      EXPECT_TRUE(legal.count(best)) << fen << " on " << threads << " threads: " << best;
    }
  }
}

}  // namespace
