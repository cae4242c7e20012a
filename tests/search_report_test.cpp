// The search reports: score texts, the lines rebuilt from the tables, the status line and the
// final move with its ponder move. The reports are written to standard output, which these tests
// capture.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <unistd.h>
#include "search_fixture.h"

namespace {

// Runs f with standard output going to a temporary file and returns what was written.
template <class F> std::string Captured(F f) {
  // Text already waiting in the stdio buffer has to go to the real output first, or it would be
  // flushed into the temporary file and counted as f's.
  fflush(stdout);
  FILE *tmp = tmpfile();
  int saved = dup(1);
  dup2(fileno(tmp), 1);
  f();
  // What f printed may still sit in the buffer, so it is flushed while descriptor 1 still leads to
  // the file.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string out;
  // The duplicated descriptor shares its file offset with tmp, which now stands behind the written
  // text.
  rewind(tmp);
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, tmp)) > 0) out.append(chunk, n);
  fclose(tmp);
  return out;
}

// Squares count from a1 = 0 to h8 = 63, with the origin above the six target bits: "g1f3" is 6 and
// 21, so 6 << 6 | 21 = 405. A promotion letter would be ignored.
uint32 Move(const char *text) {
  int fr = (text[1] - '1') * 8 + (text[0] - 'a'), to = (text[3] - '1') * 8 + (text[2] - 'a');
  return (uint32)(fr << 6 | to);
}

// Stores next as the PV-table move of the position reached by the moves of line.
void StorePV(typePOS *P, std::initializer_list<const char *> line, const char *next) {
  // The line is played only to learn the key of its last position, then undone in reverse order so
  // that P is back where it was. next itself is never played, so it may be illegal.
  for (const char *m : line) Make(P, Move(m));
  uint64 key = P->DYN->HASH;
  for (size_t i = line.size(); i > 0; i--) Undo(P, Move(line.begin()[i - 1]));
  typePVHash *e = PVHashBucket(key);
  e->hash = key;
  e->move = (uint16)Move(next);
  e->depth = 10;
  e->age = (uint8)AGE;
}

// The same through the main table's lower-bound store.
void StoreHash(typePOS *P, std::initializer_list<const char *> line, const char *next) {
  for (const char *m : line) Make(P, Move(m));
  uint64 key = P->DYN->HASH;
  for (size_t i = line.size(); i > 0; i--) Undo(P, Move(line.begin()[i - 1]));
  HashLowerNew(key, Move(next), 10, 0, 0, 0);
}

// Gives the moves between " pv " and the end of that line, or an empty string when the report has
// no such part.
std::string PVOf(const std::string &report) {
  size_t at = report.find(" pv ");
  return at == std::string::npos ? "" : report.substr(at + 4, report.find('\n', at) - at - 4);
}

// These globals outlive a test, and some tests leave them changed (MULTI_PV and DO_HASH_FULL end
// at 0), so each test that prints reports starts here.
void Reset() {
  OUTPUT_DELAY = 0;
  MULTI_PV = 1;
  UCI_PONDER = 0;
  DO_HASH_FULL = 1;
  ROOT_POSIZIONE0.nodes = 0;
  ROOT_POSIZIONE0.tbhits = 0;
  ROOT_DEPTH = 10;
}

TEST(ScoreText, CentipawnsMatesAndBounds) {
  // Mates count in moves from 30000: 29997 is 3 plies away, (3 + 1) / 2 = 2, while -29996 is 4
  // plies, 4 / 2 = 2. At 2047 plies the two signs round differently, to 1024 and -1023; one point
  // further is centipawns.
  struct {
    int value;
    const char *text;
  } scores[] = {{29999, "mate 1"},  {29997, "mate 2"},   {-29998, "mate -1"}, {-29996, "mate -2"},
                {27953, "mate 1024"}, {27952, "cp 27952"}, {-27952, "cp -27952"}, {-27953, "mate -1023"},
                {0, "cp 0"},          {-15, "cp -15"}};
  char buffer[64];
  for (auto &s : scores) EXPECT_STREQ(cp_mate(s.value, buffer), s.text) << s.value;
  // Both edges belong to the bounds: a value equal to alpha is an upper bound, one equal to beta a
  // lower bound.
  struct {
    int alpha, value, beta;
    const char *text;
  } bounds[] = {{-10, -10, 10, " upperbound"}, {-10, -20, 10, " upperbound"}, {-10, 10, 10, " lowerbound"},
                {-10, 0, 10, ""}};
  for (auto &b : bounds) EXPECT_STREQ(MODIFIER(b.alpha, b.value, b.beta, buffer), b.text) << b.value;
}

TEST(PVLine, FollowsBothTablesAndEndsWhereThePositionRepeats) {
  Reset();
  typePOS *P = SearchPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  uint64 key = P->DYN->HASH;
  StorePV(P, {"g1f3"}, "g8f6");
  // Only the main table knows this move, so the line gets past g8f6 only if both tables are asked.
  StoreHash(P, {"g1f3", "g8f6"}, "f3g1");
  StorePV(P, {"g1f3", "g8f6", "f3g1"}, "f6g8");
  StorePV(P, {"g1f3", "g8f6", "f3g1", "f6g8"}, "g1f3");  // back at the root: the line ends there
  ROOT_BEST_MOVE = Move("g1f3");
  std::string out = Captured([&] { Information(P, 1500000, -30000, 35, 30000); });
  EXPECT_EQ(PVOf(out), "g1f3 g8f6 f3g1 f6g8");
  // Rebuilding the line plays moves on P itself; the record pointer and the key show that all were
  // taken back.
  EXPECT_EQ(P->DYN, P->DYN_ROOT + 1);
  EXPECT_EQ(P->DYN->HASH, key);
}

TEST(PVLine, ATableMoveThatExposesItsKingEndsTheLine) {
  Reset();
  // The e2 bishop is pinned by the e7 rook; e2d3 is pseudo-legal only.
  typePOS *P = SearchPosition("4k3/4r3/8/8/8/8/4B3/4K2R w - - 0 1");
  StorePV(P, {"h1h2"}, "e8d8");
  StorePV(P, {"h1h2", "e8d8"}, "e2d3");
  ROOT_BEST_MOVE = Move("h1h2");
  std::string out = Captured([&] { Information(P, 1000, -30000, 0, 30000); });
  EXPECT_EQ(PVOf(out), "h1h2 e8d8");
}

TEST(PVLine, ReportFieldsDelayAndBounds) {
  Reset();
  typePOS *P = SearchPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  ROOT_BEST_MOVE = Move("e2e4");
  // 3000000 nodes in 1500000 microseconds give 2000000 per second; the depth of 5 comes from
  // ROOT_DEPTH 10.
  ROOT_POSIZIONE0.nodes = 3000000;
  EXPECT_EQ(Captured([&] { Information(P, 1500000, -30000, 35, 30000); }),
            "info multipv 1 time 1500 nodes 3000000 nps 2000000 score cp 35 depth 5 pv e2e4\n");
  EXPECT_EQ(Captured([&] { Information(P, 1500000, 35, 35, 100); }),
            "info multipv 1 time 1500 nodes 3000000 nps 2000000 score cp 35 upperbound depth 5 pv e2e4\n");
  ROOT_POSIZIONE0.tbhits = 7;
  // 500 microseconds round down to 0 ms, for which the speed is given as 0. The tbhits field
  // appears only now that its count is not zero.
  EXPECT_EQ(Captured([&] { Information(P, 500, -30000, 35, 35); }),
            "info multipv 1 time 0 nodes 3000000 nps 0 tbhits 7 score cp 35 lowerbound depth 5 pv e2e4\n");
  // The final report has a window wider than any score: never a bound marker.
  for (int value : {-30000, 0, 30000}) {
    std::string out = Captured([&] { FinalInformation(P, 1500000, value); });
    EXPECT_EQ(PVOf(out), "e2e4");
    EXPECT_EQ(out.find("bound"), std::string::npos) << out;
  }

  // The delay is in milliseconds and the times in microseconds: 999999 is still too early, 1000000
  // is just enough. DO_OUTPUT turns 1 only with a report that is printed.
  OUTPUT_DELAY = 1000;
  DO_OUTPUT = 0;
  EXPECT_EQ(Captured([&] { Information(P, 999999, -30000, 35, 30000); }), "");
  EXPECT_EQ(Captured([&] { Info(999999); }), "");
  EXPECT_EQ(DO_OUTPUT, 0);
  EXPECT_NE(Captured([&] { Information(P, 1000000, -30000, 35, 30000); }), "");
  EXPECT_EQ(DO_OUTPUT, 1);
  OUTPUT_DELAY = 0;
  MULTI_PV = 0;
  EXPECT_EQ(Captured([&] { Information(P, 1500000, -30000, 35, 30000); }), "");
}

TEST(StatusLine, FieldsAndTableUsage) {
  Reset();
  SearchPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");  // fresh tables
  ROOT_POSIZIONE0.nodes = 3000000;
  std::string out = Captured([&] { Info(1500000); });
  // Only the start is compared because the load varies from run to run. With nothing stored,
  // cpuload follows nps directly, without a hashfull field.
  EXPECT_EQ(out.rfind("info time 1500 nodes 3000000 nps 2000000 cpuload ", 0), 0u) << out;
  EXPECT_EQ(LAST_MESSAGE, 1500000);
  // Every entry written in this generation: the usage is full.
  for (int t = 0; t < 3; t++)
    if (TABLE_ARR[t])
      for (uint64 i = 0; i < MASK_ARR[t] + 4; i++) {
        TABLE_ARR[t][i].hash = 1;
        TABLE_ARR[t][i].age = (uint8)AGE;
      }
  // The usage is in thousandths, so full tables read 1000.
  out = Captured([&] { Info(2000000); });
  EXPECT_NE(out.find(" hashfull 1000 cpuload "), std::string::npos) << out;
  DO_HASH_FULL = 0;
  out = Captured([&] { Info(2000000); });
  EXPECT_EQ(out.find("hashfull"), std::string::npos) << out;
  // Removes the made-up entries so that no later search meets them.
  HashClear();
}

TEST(FinalMove, BestAndPonderMoves) {
  Reset();
  typePOS *P = SearchPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  ROOT_BEST_MOVE = 0;
  EXPECT_EQ(Captured([&] { OutputBestMove(P); }), "bestmove 0000\n");

  ROOT_BEST_MOVE = Move("g1f3");
  std::string out = Captured([&] { OutputBestMove(P); });
  Make(P, Move("g1f3"));
  // The hash line shows the key after the best move as a signed number, so a key with its top bit
  // set prints as negative.
  std::string hash = "info string hash " + std::to_string((long long)P->DYN->HASH) + "\n";
  Undo(P, Move("g1f3"));
  EXPECT_EQ(out, hash + "bestmove g1f3\n");  // no reply known: no ponder part
  StorePV(P, {"g1f3"}, "d7d5");
  EXPECT_EQ(Captured([&] { OutputBestMove(P); }), hash + "bestmove g1f3 ponder d7d5\n");
  EXPECT_EQ(P->DYN, P->DYN_ROOT + 1);

  // A stored reply that would expose its own king is not offered.
  P = SearchPosition("4k3/4r3/8/8/8/8/4B3/4K2R b - - 0 1");
  // After e8d8 the bishop on e2 still shields its king from the e7 rook, so e2d3 must be refused.
  StorePV(P, {"e8d8"}, "e2d3");
  ROOT_BEST_MOVE = Move("e8d8");
  out = Captured([&] { OutputBestMove(P); });
  // The line break right after the move is what proves that no ponder part follows.
  EXPECT_NE(out.find("bestmove e8d8\n"), std::string::npos) << out;
}

TEST(FinalMove, PonderingSearchesForAReplyWhenTheTableHasNone) {
  Reset();
  typePOS *P = SearchPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  UCI_PONDER = 1;
  ROOT_BEST_MOVE = Move("e2e4");
  std::string out = Captured([&] { OutputBestMove(P); });
  // Switched off before the assertions, since a failing ASSERT leaves the test at once.
  UCI_PONDER = 0;
  size_t at = out.find("bestmove e2e4 ponder ");
  ASSERT_NE(at, std::string::npos) << out;
  // 21 is the length of "bestmove e2e4 ponder ": 9 + 5 + 7.
  std::string ponder = out.substr(at + 21, out.find('\n', at) - at - 21);
  EXPECT_NE(ponder, "0000");
  EXPECT_TRUE(ponder[1] == '7' || ponder[1] == '8') << "not a Black move: " << ponder;
  EXPECT_EQ(P->DYN, P->DYN_ROOT + 1);
}

}  // namespace
