// The "position" command, the FEN reader and writer, the rebuild with its validation, the
// new-game reset, move text and the "d" command.
#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include "control.h"
#include "engine_pipe.h"
#include "position_command.h"
#include "position_fixture.h"

static std::string Fen(typePOS *P) {
  char fen[FEN_SIZE];
  return WriteFEN(P, fen);
}

// ---------------------------------------------------------------- fatal errors
struct FatalCase {
  const char *command;
  const char *output;
};

static const FatalCase FATAL[] = {
    // FEN errors
    {"fen rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
     "*** FEN ERR ***\nFEN rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR col: 8 tra: 7 pez: 114\n"},
    {"fen rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
     "*** FEN ERR ***\nFEN rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR col:4 tra:6 pez:120\n"},
    {"fen 4k4/8/8/8/8/8/8/4K3 w - - 0 1", "*** FEN ERR ***\nFEN 4k4/8/8/8/8/8/8/4K3 col: 9 tra: 7\n"},
    {"fen 4k3/8/8/8/8/8/8/4K2/ w - - 0 1", "*** FEN ERR ***\nFEN 4k3/8/8/8/8/8/8/4K2/ col: 0 tra: -1\n"},
    {"fen 4k3/8/8/8/8/8/8/4K3 x - - 0 1", "*** FEN ERR ***\nFEN wb x\n"},
    {"fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w kqKQ - 0 1", "*** FEN ERR ***\nFEN oo kqKQ\n"},
    {"fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KKQkq - 0 1", "*** FEN ERR ***\nFEN oo KKQkq\n"},
    {"fen 4k3/8/8/8/8/8/8/4K3 w - e9 0 1", "*** FEN ERR ***\nFEN ep e9\n"},
    {"fen 4k3/8/8/8/8/8/8/4K3 w - e 0 1", "*** FEN ERR ***\nFEN ep e\n"},
    // impossible positions, in the order the rebuild tests them
    {"fen 8/8/8/8/8/8/8/k7 w - - 0 1", "*** ERRORE ***\nerrore posizionale: re bianco != 1\n"},
    {"fen QQQQQQQQ/QQ6/8/8/8/8/8/8 w - - 0 1", "*** ERRORE ***\nerrore posizionale: re bianco != 1\n"},
    {"fen K7/8/8/8/8/8/8/K6k w - - 0 1", "*** ERRORE ***\nerrore posizionale: re bianco != 1\n"},
    {"fen K7/8/8/8/8/8/8/8 w - - 0 1", "*** ERRORE ***\nerrore posizionale: re nero != 1\n"},
    {"fen QQQQQQQQ/QQ6/8/8/8/8/8/k6K w - - 0 1", "*** ERRORE ***\nerrore posizionale: donna bianca > 9\n"},
    {"fen qqqqqqqq/qq6/8/8/8/8/8/k6K w - - 0 1", "*** ERRORE ***\nerrore posizionale: donna nera > 9\n"},
    {"fen RRRRRRRR/RRR5/8/8/8/8/8/k6K w - - 0 1", "*** ERRORE ***\nerrore posizionale: torre bianco > 10\n"},
    {"fen rrrrrrrr/rrr5/8/8/8/8/8/k6K w - - 0 1", "*** ERRORE ***\nerrore posizionale: torre nero > 10\n"},
    {"fen B1B1B1B1/1B1B1B1B/B1B5/8/8/8/8/k6K w - - 0 1", "*** ERRORE ***\nerrore posizionale: chiaro bianco > 9\n"},
    {"fen b1b1b1b1/1b1b1b1b/b1b5/8/8/8/8/k6K w - - 0 1", "*** ERRORE ***\nerrore posizionale: chiaro nero > 9\n"},
    {"fen 1B1B1B1B/B1B1B1B1/1B1B4/8/8/8/8/k6K w - - 0 1", "*** ERRORE ***\nerrore posizionale: scuro bianco > 9\n"},
    {"fen 1b1b1b1b/b1b1b1b1/1b1b4/8/8/8/8/k6K w - - 0 1", "*** ERRORE ***\nerrore posizionale: scuro nero > 9\n"},
    {"fen B1B1B1B1/B1B1B1B1/B1B1B3/8/8/8/8/k6K w - - 0 1", "*** ERRORE ***\nerrore posizionale: alfiere bianco > 10\n"},
    {"fen b1b1b1b1/b1b1b1b1/b1b1b3/8/8/8/8/k6K w - - 0 1", "*** ERRORE ***\nerrore posizionale: alfiere nero > 10\n"},
    {"fen NNNNNNNN/NNN5/8/8/8/8/8/k6K w - - 0 1", "*** ERRORE ***\nerrore posizionale: cavallo bianco > 10\n"},
    {"fen nnnnnnnn/nnn5/8/8/8/8/8/k6K w - - 0 1", "*** ERRORE ***\nerrore posizionale: cavallo nero > 10\n"},
    {"fen 8/8/8/8/8/P7/PPPPPPPP/k6K w - - 0 1", "*** ERRORE ***\nerrore posizionale: pedone bianco > 8\n"},
    {"fen K6k/pppppppp/p7/8/8/8/8/8 w - - 0 1", "*** ERRORE ***\nerrore posizionale: pedone nero > 8\n"},
    // every kind within its limit, seventeen men in all
    {"fen QQQRRNNN/8/8/8/8/8/PPPPPPPP/k6K w - - 0 1", "*** ERRORE ***\nerrore posizionale: pezzo bianco > 16\n"},
    {"fen qqqrrnnn/8/8/8/8/8/pppppppp/K6k b - - 0 1", "*** ERRORE ***\nerrore posizionale: pezzo nero > 16\n"},
    {"fen P3k3/8/8/8/8/8/8/4K3 w - - 0 1", "*** ERRORE ***\nerrore posizionale: pedone traversa prima o ottava\n"},
    {"fen 4k3/8/8/8/8/8/8/3pK3 w - - 0 1", "*** ERRORE ***\nerrore posizionale: pedone traversa prima o ottava\n"},
    {"fen 4k3/8/8/8/8/8/8/4K3 w K - 0 1", "*** ERRORE ***\nerrore posizionale: arrocco illegale\n"},
    {"fen r3k2r/8/8/8/8/8/8/R4K1R w Q - 0 1", "*** ERRORE ***\nerrore posizionale: arrocco illegale\n"},
    {"fen r3k1r1/8/8/8/8/8/8/R3K2R w KQk - 0 1", "*** ERRORE ***\nerrore posizionale: arrocco illegale\n"},
    {"fen 1r2k2r/8/8/8/8/8/8/R3K2R w KQq - 0 1", "*** ERRORE ***\nerrore posizionale: arrocco illegale\n"},
    {"fen 4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", "*** ERRORE ***\nerrore posizionale: bianco cattura re\n"},
    {"fen 4k3/8/8/8/8/8/4r3/4K3 b - - 0 1", "*** ERRORE ***\nerrore posizionale: nero catture re\n"},
    // moves that are not in the list
    {"startpos moves e2e4 e7e5 e4e5", "*** ERRORE ***\nmoves? e4e5\n"},
    {"startpos moves e2e5", "*** ERRORE ***\nmoves? e2e5\n"},
    {"startpos moves e1g1", "*** ERRORE ***\nmoves? e1g1\n"},
    {"startpos moves e2", "*** ERRORE ***\nmoves? e2\n"},
    {"startpos moves i2i4", "*** ERRORE ***\nmoves? i2i4\n"},
    {"startpos moves a1a1", "*** ERRORE ***\nmoves? a1a1\n"},
    {"fen 8/4P1k1/8/8/8/8/8/4K3 w - - 0 1 moves e7e8", "*** ERRORE ***\nmoves? e7e8\n"},
    {"fen 8/4P1k1/8/8/8/8/8/4K3 w - - 0 1 moves e7e8qq", "*** ERRORE ***\nmoves? e7e8qq\n"},
    // in check, only the evasions are listed
    {"fen 4k3/8/8/8/8/8/3PPP2/r3K3 w - - 0 1 moves d2d4", "*** ERRORE ***\nmoves? d2d4\n"},
    // listed as pseudo-legal, refused as leaving the own king attacked: a pinned piece, a king
    // stepping into an attack, an en-passant capture that opens the rank, a discovered attack
    {"fen 4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1 moves e2d3", "*** ERRORE ***\nmoves? e2d3\n"},
    {"startpos moves e2e4 e7e5 d1h5 f7f6 h5e8", "*** ERRORE ***\nmoves? f7f6\n"},
    {"fen 4k3/8/8/8/8/8/r7/4K3 w - - 0 1 moves e1e2", "*** ERRORE ***\nmoves? e1e2\n"},
    {"fen 8/8/8/K2pP2r/8/8/8/7k w - d6 0 1 moves e5d6", "*** ERRORE ***\nmoves? e5d6\n"},
    {"fen 8/8/8/8/k2Pp2R/8/8/7K b - d3 0 1 moves e4d3", "*** ERRORE ***\nmoves? e4d3\n"},
    {"fen 4k3/3n4/8/1B6/8/8/8/4K3 b - - 0 1 moves d7f6", "*** ERRORE ***\nmoves? d7f6\n"},
};

TEST(PositionCommand, FatalErrorsEndWithStatusOne) {
  for (const FatalCase &c : FATAL) {
    CommandResult r = RunPosition(c.command);
    EXPECT_EQ(r.status, 1) << c.command;
    EXPECT_EQ(r.out, c.output) << c.command;
  }
}

TEST(PositionCommand, OverlongMoveWordIsCutInTheMessage) {
  std::string word(300, 'z');
  CommandResult r = RunPosition("startpos moves " + word);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "*** ERRORE ***\nmoves? " + std::string(255, 'z') + "\n");
}

// ---------------------------------------------------------------- accepted commands
struct PlayCase {
  const char *command;
  const char *output;  // what the command writes, then the resulting FEN
};

static const PlayCase PLAYED[] = {
    {"startpos", "FEN: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"},
    {"startpos moves e2e4 e7e5", "FEN: rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2\n"},
    {"startpos moves  e2e4 \t\t e7e5  ", "FEN: rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2\n"},
    {"startpos moves e2e4 e7e5\r", "FEN: rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2\n"},
    {"startpos moves", "FEN: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"},
    // a word other than "moves" after the position plays nothing
    {"startpos movesx e2e4", "FEN: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"},
    // a FEN without its last two fields, followed by moves: the fields swallowed "moves e2e4"
    {"fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - moves e2e4 e7e5",
     "info string The GUI with you owns not strict FEN compliantcy. Demand anew!\n"
     "FEN: rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2\n"},
    // the same FEN without moves: the missing fields read as 0 and 1
    {"fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
     "FEN: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"},
    {"fen 4k3/8/8/8/8/8/8/4K3", "FEN: 4k3/8/8/8/8/8/8/4K3 w - - 0 1\n"},
    // several blanks between the fields
    {"fen   4k3/8/8/8/8/8/8/4K3   b  -   -  7   40  moves e8d8",
     "FEN: 3k4/8/8/8/8/8/8/4K3 w - - 8 41\n"},
    // any word that starts with "w" or "b" names the side
    {"fen 4k3/8/8/8/8/8/8/4K3 white - - 0 1", "FEN: 4k3/8/8/8/8/8/8/4K3 w - - 0 1\n"},
    {"fen 4k3/8/8/8/8/8/8/4K3 black - - 0 1", "FEN: 4k3/8/8/8/8/8/8/4K3 b - - 0 1\n"},
    // the halfmove count is held at 255
    {"fen 4k3/8/8/8/8/8/8/4K3 w - - 300 90", "FEN: 4k3/8/8/8/8/8/8/4K3 w - - 255 90\n"},
    // castling by the king's two-square step, en passant by the pawn's diagonal step
    {"fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1 e8c8",
     "FEN: 2kr3r/8/8/8/8/8/8/R4RK1 w - - 0 2\n"},
    {"fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1c1 e8g8",
     "FEN: r4rk1/8/8/8/8/8/8/2KR3R w - - 0 2\n"},
    {"startpos moves e2e4 a7a6 e4e5 d7d5 e5d6", "FEN: rnbqkbnr/1pp1pppp/p2P4/8/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 3\n"},
    {"fen 4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1 moves e2e4 d4e3", "FEN: 4k3/8/8/8/8/4p3/8/4K3 w - - 0 2\n"},
    // promotions by the fifth letter, a bishop getting the code of its square
    {"fen 3r2k1/4P3/8/8/8/8/8/4K3 w - - 0 1 moves e7e8q", "FEN: 3rQ1k1/8/8/8/8/8/8/4K3 b - - 0 1\n"},
    {"fen 3r2k1/4P3/8/8/8/8/8/4K3 w - - 0 1 moves e7d8n", "FEN: 3N2k1/8/8/8/8/8/8/4K3 b - - 0 1\n"},
    {"fen 3r2k1/4P3/8/8/8/8/8/4K3 w - - 0 1 moves e7d8b g8f7 d8e7",
     "FEN: 8/4Bk2/8/8/8/8/8/4K3 b - - 2 2\n"},
    {"fen 4k3/8/8/8/8/8/p7/4K3 b - - 0 1 moves a2a1r", "FEN: 4k3/8/8/8/8/8/8/r3K3 w - - 0 2\n"},
    // a first word that places nothing applies the moves to the current position
    {"moves e2e4", "FEN: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1\n"},
};

TEST(PositionCommand, PlaysTheMoveList) {
  for (const PlayCase &c : PLAYED) {
    CommandResult r = RunPosition(c.command);
    EXPECT_EQ(r.status, 0) << c.command;
    EXPECT_EQ(r.out, c.output) << c.command;
  }
}

TEST(PositionCommand, OverlongTextIsCutBetweenMoves) {
  std::string text = "startpos moves";
  while (text.size() < 70000) text += " g1f3 g8f6 f3g1 f6g8";
  CommandResult r = RunPosition(text);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("info string position text cut after ", 0), 0u) << r.out.substr(0, 200);
  EXPECT_NE(r.out.find("\nFEN: "), std::string::npos);
}

// Far more plies than the per-ply array holds: the array must not overrun, and the records the
// repetition look-back reads must still be there.
TEST(PositionCommand, LongGameStaysInsideThePlyRecords) {
  typePOS *P = FixturePosition(ORIGINAL_POSITION);
  uint64 start = P->DYN->HASH;
  std::string text = "startpos moves";
  for (int i = 0; i < 650; i++) text += " g1f3 g8f6 f3g1 f6g8";  // 2600 plies
  InitPosition(P, text.c_str());
  EXPECT_LT(P->DYN - P->DYN_ROOT, MAX_PLY_RECORDS - 20);
  EXPECT_EQ(P->DYN->HASH, start);
  EXPECT_EQ(P->StackHeight, 0u);
  EXPECT_EQ(P->height, 0);
  for (int back = 4; back <= 200; back += 4) ASSERT_EQ((P->DYN - back)->HASH, start) << back;
  EXPECT_EQ(Fen(P), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - " +
                        std::to_string(P->DYN->reversible) + " 1301");
  EXPECT_EQ(Perft(P, 2), 400u);  // the room above the game position is usable
}

// ---------------------------------------------------------------- FEN reader and writer
static std::vector<std::string> ReadLines(const char *path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST(Fen, WriterGivesBackWhatTheReaderRead) {
  std::vector<std::string> fens = ReadLines(QUORVEL_TEST_DATA "/game_positions.fen");
  ASSERT_GE(fens.size(), 300u);
  for (const std::string &fen : fens) EXPECT_EQ(Fen(FixturePosition(fen.c_str())), fen);
}

// After every legal move of real positions, the keys and sums that make/undo kept up to date
// equal those the rebuild computes from the written FEN (which carries the en-passant square).
TEST(Fen, RebuildAgreesWithMovesPlayed) {
  std::vector<std::string> fens = ReadLines(QUORVEL_TEST_DATA "/game_positions.fen");
  fens.push_back("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
  fens.push_back("rnbqkbnr/pp1p1ppp/8/2pPp3/8/8/PPP1PPPP/RNBQKBNR w KQkq c6 0 3");
  fens.push_back("n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1");
  int checked = 0;
  for (const std::string &fen : fens) {
    typePOS *P = FixturePosition(fen.c_str());
    typeMoveList list[512];
    Mobility(P);
    bool check = P->wtm ? P->DYN->wKcheck : P->DYN->bKcheck;
    typeMoveList *end = check ? EvasionMoves(P, list, ~0ULL) : OrdinaryMoves(P, CaptureMoves(P, list, ~0ULL));
    for (typeMoveList *m = list; m < end; m++) {
      uint32 move = m->move & MOVE_CODE_MASK;
      Make(P, move);
      Mobility(P);
      bool legal = !(P->wtm ? P->DYN->bKcheck : P->DYN->wKcheck);
      if (legal) {
        typePOS *R = FixturePosition(Fen(P).c_str(), 1);
        char text[MOVE_TEXT_SIZE];
        SCOPED_TRACE(fen + " " + Notate(move, text));
        EXPECT_EQ(R->DYN->HASH, P->DYN->HASH);
        EXPECT_EQ(R->DYN->PAWN_HASH, P->DYN->PAWN_HASH);
        EXPECT_EQ(R->DYN->material & 0x7FFFFFFF, P->DYN->material & 0x7FFFFFFF);
        EXPECT_EQ(R->DYN->STATIC, P->DYN->STATIC);
        EXPECT_EQ(memcmp(R->sq, P->sq, 64), 0);
        checked++;
      }
      Undo(P, move);
    }
  }
  EXPECT_GT(checked, 5000);
}

TEST(Fen, EnPassantSquareOnlyWhenAPawnCanTake) {
  struct {
    const char *fen;
    int ep;
  } cases[] = {
      {"rnbqkbnr/ppp1pppp/8/3p4/8/8/PPPPPPPP/RNBQKBNR w KQkq d6 0 2", 0},   // no White pawn beside d5
      {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3", D6},  // from e5
      {"4k3/8/8/2Pp4/8/8/8/4K3 w - d6 0 1", D6},                             // from c5
      {"4k3/8/8/Pp6/8/8/8/4K3 w - b6 0 1", B6},
      {"4k3/8/8/p7/7P/8/8/4K3 w - a6 0 1", 0},  // h4 is a6 - 9, but across the board's edge
      {"4k3/8/P7/7p/8/8/8/4K3 w - h6 0 1", 0},  // a6 is h6 - 7, across the edge
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", D3},
      {"4k3/8/8/8/4pP2/8/8/4K3 b - f3 0 1", F3},
      {"4k3/8/8/8/8/8/3P4/4K3 w - e3 0 1", 0},     // wrong rank for White to move
      {"4k3/8/8/3pP3/8/8/8/4K3 b - d6 0 1", 0},    // wrong side to move
      {"4k3/8/3n4/3pP3/8/8/8/4K3 w - d6 0 1", 0},  // the square itself is taken
      {"4k3/8/8/4P3/8/8/8/4K3 w - d6 0 1", 0},     // no pawn that just stepped twice
  };
  for (const auto &c : cases) {
    typePOS *P = FixturePosition(c.fen);
    EXPECT_EQ(P->DYN->ep, c.ep) << c.fen;
    if (c.ep) {
      // The key carries the file of a usable square.
      std::string without = c.fen;
      size_t field = without.find(' ', without.find(' ', without.find(' ') + 1) + 1) + 1;
      without.replace(field, 2, "-");
      EXPECT_EQ(FixturePosition(without.c_str(), 1)->DYN->HASH ^ P->DYN->HASH, ZobristEP[c.ep & 7]) << c.fen;
    }
  }
}

TEST(Fen, CastlingFieldsRoundTrip) {
  static const char *const fields[16] = {"-",  "K",  "Q",  "KQ",  "k",  "Kk",  "Qk",  "KQk",
                                         "q",  "Kq", "Qq", "KQq", "kq", "Kkq", "Qkq", "KQkq"};
  for (int v = 0; v < 16; v++) {
    std::string fen = std::string("r3k2r/8/8/8/8/8/8/R3K2R w ") + fields[v] + " - 0 1";
    typePOS *P = FixturePosition(fen.c_str());
    EXPECT_EQ(P->DYN->oo, v) << fen;
    EXPECT_EQ(Fen(P), fen);
  }
}

TEST(Fen, BishopsTakeTheCodeOfTheirSquare) {
  typePOS *P = FixturePosition("1b2k1B1/8/8/8/8/8/8/Bb2K3 w - - 0 1");
  EXPECT_EQ(P->sq[B8], bEnumBD);
  EXPECT_EQ(P->sq[G8], wEnumBL);
  EXPECT_EQ(P->sq[A1], wEnumBD);
  EXPECT_EQ(P->sq[B1], bEnumBL);
}

// ---------------------------------------------------------------- rebuild and new game
TEST(Rebuild, MaterialOverflowMarkAndSideToMoveKey) {
  typePOS *P = FixturePosition(ORIGINAL_POSITION);
  uint32 sum = 0;
  for (int s = A1; s <= H8; s++) sum += MATERIAL_VALUE[P->sq[s]];
  EXPECT_EQ(P->DYN->material, sum);
  EXPECT_EQ(BOARD_IS_OK, 1);
  uint64 white = P->DYN->HASH;
  P = FixturePosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(white ^ P->DYN->HASH, ZobristWTM);

  // Nine queens are legal for the test but not for the material index.
  P = FixturePosition("QQQQQQQQ/Q7/8/8/8/8/8/k6K b - - 0 1");
  EXPECT_NE(P->DYN->material & 0x80000000U, 0u);
  // Black stands in check with White not to move: accepted.
  P = FixturePosition("4k3/4R3/8/8/8/8/8/4K3 b - - 0 1");
  EXPECT_EQ(BOARD_IS_OK, 1);
  EXPECT_NE(P->DYN->bKcheck, 0u);
}

TEST(NewGame, SetsUpTheInitialPositionInRecordOne) {
  typePOS *F = FixturePosition(ORIGINAL_POSITION, 1);
  typePOS *P = FixturePosition("4k3/8/8/8/8/8/8/4K3 b - - 0 1");
  InitPosition(P, "startpos moves e2e4 e7e5");
  NewGame(P, 0);
  EXPECT_EQ(P->DYN, P->DYN_ROOT + 1);
  EXPECT_EQ(P->wtm, 1);
  EXPECT_EQ(P->StackHeight, 0u);
  EXPECT_EQ(memcmp(P->sq, F->sq, 64), 0);
  EXPECT_EQ(memcmp(P->bitboard, F->bitboard, sizeof(P->bitboard)), 0);
  EXPECT_EQ(P->OccupiedL45, F->OccupiedL45);
  EXPECT_EQ(P->OccupiedR45, F->OccupiedR45);
  EXPECT_EQ(P->OccupiedL90, F->OccupiedL90);
  EXPECT_EQ(memcmp(P->DYN, F->DYN, sizeof(typeDYNAMIC)), 0);
  EXPECT_EQ(Fen(P), ORIGINAL_POSITION);

  EXPECT_EQ(NEW_GAME, 1);

  HISTORY[0][wEnumN][F3] = 0x1234;
  MAX_POSITIONAL_GAIN[0][wEnumN][(G1 << 6 | F3) & 0xFFF] = 77;
  NewGame(P, 0);
  EXPECT_EQ(HISTORY[0][wEnumN][F3], 0x1234);  // a plain reset keeps what was learned
  NewGame(P, 1);
  EXPECT_EQ(HISTORY[0][wEnumN][F3], 0x0800);
  EXPECT_EQ(MAX_POSITIONAL_GAIN[0][wEnumN][(G1 << 6 | F3) & 0xFFF], 0);
}

// The first position after a new game also forgets the positional gains; later ones keep them.
TEST(PositionCommand, ClearsPositionalGainsOnlyAfterANewGame) {
  typePOS *P = FixturePosition(ORIGINAL_POSITION);
  sint16 &gain = MAX_POSITIONAL_GAIN[0][wEnumN][(G1 << 6 | F3) & 0xFFF];
  NEW_GAME = 0;
  gain = 77;
  InitPosition(P, "startpos moves e2e4");
  EXPECT_EQ(gain, 77);
  NEW_GAME = 1;
  InitPosition(P, "startpos moves e2e4");
  EXPECT_EQ(gain, 0);
}

// ---------------------------------------------------------------- move text and "d"
TEST(Notate, WritesSquaresAndPromotionLetter) {
  struct {
    uint32 move;
    const char *text;
  } cases[] = {
      {0, "0000"},  // the protocol's null move
      {E2 << 6 | E4, "e2e4"},
      {0xB0100000 | A1 << 6 | H8, "a1h8"},  // ordering keys are ignored
      {FLAG_CASTLE << 12 | E1 << 6 | G1, "e1g1"},
      {FLAG_EP << 12 | E5 << 6 | D6, "e5d6"},
      {FLAG_PROM_N << 12 | E7 << 6 | E8, "e7e8n"},
      {FLAG_PROM_B << 12 | E7 << 6 | D8, "e7d8b"},
      {FLAG_PROM_R << 12 | B2 << 6 | A1, "b2a1r"},
      {FLAG_PROM_Q << 12 | H7 << 6 | H8, "h7h8q"},
  };
  for (const auto &c : cases) {
    char text[MOVE_TEXT_SIZE];
    EXPECT_STREQ(Notate(c.move, text), c.text);
  }
}

TEST(Display, BoardFenAndKey) {
  typePOS *P = FixturePosition(ORIGINAL_POSITION);
  InitPosition(P, "startpos moves e2e4 a7a6 e4e5 d7d5");
  testing::internal::CaptureStdout();
  DisplayCommand(P);
  std::string out = testing::internal::GetCapturedStdout();
  char key[40];
  snprintf(key, sizeof key, "Key: %016llX\n", (unsigned long long)P->DYN->HASH);
  EXPECT_EQ(out,
            "rnbqkbnr\n"
            ".pp.pppp\n"
            "p.......\n"
            "...pP...\n"
            "........\n"
            "........\n"
            "PPPP.PPP\n"
            "RNBQKBNR\n"
            "Fen: rnbqkbnr/1pp1pppp/p7/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3\n" +
                std::string(key));
}

// ---------------------------------------------------------------- through the engine's command loop
TEST(EngineBinary, PositionDisplayPerftAndFatalEnd) {
  EnginePipe e;
  ASSERT_TRUE(EngineStart(&e));
  EngineSend(&e, "position startpos moves e2e4 e7e5 g1f3");
  EngineSend(&e, "d");
  std::vector<std::string> lines = EngineReadUntil(&e, "Key: ");
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[lines.size() - 2], "Fen: rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2");
  EXPECT_EQ(lines[lines.size() - 10], "rnbqkbnr");

  EngineSend(&e, "position startpos");
  EngineSend(&e, "perft 3");
  lines = EngineReadUntil(&e, "Nodes searched: ");
  ASSERT_GE(lines.size(), 22u);
  EXPECT_EQ(lines.back(), "Nodes searched: 8902");
  EXPECT_EQ(lines[lines.size() - 2], "");

  EngineSend(&e, "position fen 4k3/8/8/8/8/8/8/4K3 w K - 0 1");
  lines = EngineReadUntil(&e, "errore posizionale");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "*** ERRORE ***");
  EXPECT_EQ(lines.back(), "errore posizionale: arrocco illegale");
  EXPECT_EQ(EngineWait(&e), 1);
}
