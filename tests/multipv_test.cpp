// Multi-line analysis through the engine binary: the lines every iteration ends with, the margin
// option, more lines wanted than there are moves, and single-line mode left as it was.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include "engine_pipe.h"
#include "search_fixture.h"
#include "control.h"

namespace {


// One "info multipv" line, read back.
struct Line {
  int index = 0, depth = 0, score = 0;
  bool bound = false;
  std::string first;  // the line's first move
};

long long Field(const std::string &line, const std::string &name) {
  size_t at = line.find(" " + name + " ");
  if (at == std::string::npos) return -1;
  return atoll(line.c_str() + at + name.size() + 2);
}

Line Parse(const std::string &text) {
  Line l;
  l.index = (int)Field(text, "multipv");
  l.depth = (int)Field(text, "depth");
  size_t at = text.find(" score ");
  if (text.compare(at + 7, 4, "mate") == 0) {
    int moves = atoi(text.c_str() + at + 12);
    l.score = moves > 0 ? 30000 - 2 * moves : -30000 - 2 * moves;  // order of mate scores kept
  } else
    l.score = atoi(text.c_str() + at + 10);
  l.bound = text.find("bound") != std::string::npos;
  size_t pv = text.find(" pv ");
  std::string rest = text.substr(pv + 4);
  l.first = rest.substr(0, rest.find(' '));
  return l;
}

// The reports of a search: each is a run of lines numbered 1, 2, 3, ...
std::vector<std::vector<Line>> Reports(const std::vector<std::string> &lines) {
  std::vector<std::vector<Line>> reports;
  for (const std::string &text : lines) {
    if (!StartsWith(text, "info multipv ")) continue;
    Line l = Parse(text);
    if (l.index == 1 || reports.empty()) reports.emplace_back();
    reports.back().push_back(l);
  }
  return reports;
}

// The report each iteration ends with: the last one whose first line carries that depth, by depth.
std::vector<std::vector<Line>> IterationEnds(const std::vector<std::string> &lines) {
  std::vector<std::vector<Line>> ends;
  for (const std::vector<Line> &r : Reports(lines)) {
    int d = r[0].depth;
    if ((int)ends.size() < d) ends.resize(d);
    ends[d - 1] = r;
  }
  return ends;
}

void Start(EnginePipe *e, const std::vector<std::string> &options) {
  ASSERT_TRUE(EngineStart(e));
  for (const std::string &o : options) EngineSend(e, "setoption name " + o);
  bool ok = false;
  EngineSync(e, &ok);
  ASSERT_TRUE(ok);
}

std::vector<std::string> Search(EnginePipe *e, const std::string &fen, const std::string &go) {
  EngineSend(e, "position fen " + fen);
  EngineSend(e, go);
  std::vector<std::string> lines = EngineReadUntil(e, "bestmove");
  EXPECT_TRUE(!lines.empty() && StartsWith(lines.back(), "bestmove")) << go << " on " << fen;
  return lines;
}

// Every iteration from 1 to depth ends with `count` (up to `most`) exact lines of distinct moves,
// best first, all of that iteration; the first names the move that "bestmove" plays.
void ExpectIterationEnds(const std::vector<std::string> &lines, int depth, size_t count, size_t most = 0) {
  std::vector<std::vector<Line>> ends = IterationEnds(lines);
  ASSERT_EQ((int)ends.size(), depth);
  for (int d = 1; d <= depth; d++) {
    const std::vector<Line> &r = ends[d - 1];
    if (most) {
      ASSERT_GE(r.size(), count) << "iteration " << d;
      ASSERT_LE(r.size(), most) << "iteration " << d;
    } else
      ASSERT_EQ(r.size(), count) << "iteration " << d;
    std::set<std::string> moves;
    for (size_t i = 0; i < r.size(); i++) {
      EXPECT_EQ(r[i].index, (int)i + 1);
      EXPECT_EQ(r[i].depth, d);
      EXPECT_FALSE(r[i].bound) << "iteration " << d << " line " << i + 1;
      if (i) {
        EXPECT_GE(r[i - 1].score, r[i].score) << "iteration " << d << " line " << i + 1;
      }
      moves.insert(r[i].first);
    }
    EXPECT_EQ(moves.size(), r.size()) << "iteration " << d << " repeats a move";
  }
  EXPECT_EQ(lines.back().substr(9, ends.back()[0].first.size()), ends.back()[0].first);
}

const char *const MIDDLEGAME = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
// White: Ke1 and a pawn on a2 (seven moves); Black: Ke8.
const char *const SEVEN_MOVES = "4k3/8/8/8/8/8/P7/4K3 w - - 0 1";
const std::set<std::string> SEVEN = {"a2a3", "a2a4", "e1d1", "e1d2", "e1e2", "e1f2", "e1f1"};
// Only the knight's capture of the queen keeps White from losing.
const char *const ONE_GOOD_MOVE = "4k3/8/8/4q3/8/5N2/8/4K3 w - - 0 1";
// Knight and bishop both take the queen; anything else leaves a piece to it.
const char *const TWO_GOOD_MOVES = "4k3/8/8/4q3/8/2B2N2/PP6/7K w - - 0 1";

TEST(MultiPV, ThreeLinesEndEveryIteration) {
  EnginePipe e;
  Start(&e, {"MultiPV value 3"});
  std::vector<std::string> lines = Search(&e, MIDDLEGAME, "go depth 9");
  ExpectIterationEnds(lines, 9, 3);
  // Black to move as well: the mirrored root.
  lines = Search(&e, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 3 3", "go depth 7");
  ExpectIterationEnds(lines, 7, 3);
  EXPECT_EQ(EngineQuit(&e), 0);
}

// While an iteration runs, its new lines stand above the old ones not yet searched again; a line
// that joins takes the place of an old one, which must not leave the same move listed twice.
// With a small margin lines come and go between iterations, which is where that happens.
TEST(MultiPV, NoReportListsAMoveTwice) {
  const struct {
    const char *fen;
    const char *margin;
  } cases[] = {{MIDDLEGAME, "20"}, {"r4rk1/ppqbbppp/2nppn2/8/4PP2/1NN1B3/PPP1B1PP/R2Q1RK1 w - - 1 11", "5"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fen);
    EnginePipe e;
    Start(&e, {"MultiPV value 4", std::string("MultiCentiPawnPV value ") + c.margin});
    std::vector<std::string> lines = Search(&e, c.fen, "go depth 13");
    for (const std::vector<Line> &r : Reports(lines)) {
      std::set<std::string> moves;
      for (const Line &l : r) moves.insert(l.first);
      EXPECT_EQ(moves.size(), r.size()) << "at depth " << r[0].depth;
    }
    EXPECT_EQ(EngineQuit(&e), 0);
  }
}

TEST(MultiPV, MoreLinesThanMovesListsEveryMoveOnce) {
  EnginePipe e;
  Start(&e, {"MultiPV value 10"});
  std::vector<std::string> lines = Search(&e, SEVEN_MOVES, "go depth 6");
  ExpectIterationEnds(lines, 6, SEVEN.size());
  for (const std::vector<Line> &r : IterationEnds(lines)) {
    std::set<std::string> moves;
    for (const Line &l : r) moves.insert(l.first);
    EXPECT_EQ(moves, SEVEN);
  }
  // Two legal moves (the king on h1 is checked along its rank), three lines wanted: two lines.
  EngineSend(&e, "setoption name MultiPV value 3");
  lines = Search(&e, "8/8/8/8/5k2/8/8/r6K w - - 0 1", "go depth 4");
  ExpectIterationEnds(lines, 4, 2);
  for (const std::vector<Line> &r : IterationEnds(lines))
    EXPECT_EQ((std::set<std::string>{r[0].first, r[1].first}), (std::set<std::string>{"h1g2", "h1h2"}));
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(MultiPV, MarginKeepsOnlyMovesAsGoodAsTheBest) {
  EnginePipe e;
  Start(&e, {"MultiPV value 4"});
  std::vector<std::string> lines = Search(&e, ONE_GOOD_MOVE, "go depth 6");
  ExpectIterationEnds(lines, 6, 4);  // the default margin lets every move in until four lines exist

  EngineSend(&e, "ucinewgame");
  EngineSend(&e, "setoption name MultiCentiPawnPV value 1");
  lines = Search(&e, ONE_GOOD_MOVE, "go depth 6");
  ExpectIterationEnds(lines, 6, 1);
  EXPECT_EQ(IterationEnds(lines).back()[0].first, "f3e5");

  // Two captures win the queen, every other move loses a piece to it: a margin of three pawns
  // keeps the two captures and nothing else.
  EngineSend(&e, "ucinewgame");
  EngineSend(&e, "setoption name MultiCentiPawnPV value 300");
  lines = Search(&e, TWO_GOOD_MOVES, "go depth 6");
  ExpectIterationEnds(lines, 6, 2);
  for (const std::vector<Line> &r : IterationEnds(lines))
    EXPECT_EQ((std::set<std::string>{r[0].first, r[1].first}), (std::set<std::string>{"f3e5", "c3e5"}));

  // Margin 1 from the iterations that centre each line on its last score: the second capture's
  // window then lies below the floor the first one set; it is tested against the floor and joins
  // only if it is at least as good.
  EngineSend(&e, "ucinewgame");
  EngineSend(&e, "setoption name MultiCentiPawnPV value 1");
  lines = Search(&e, TWO_GOOD_MOVES, "go depth 10");
  ExpectIterationEnds(lines, 10, 1, 2);
  for (const std::vector<Line> &r : IterationEnds(lines))
    for (const Line &l : r) EXPECT_TRUE(l.first == "f3e5" || l.first == "c3e5") << l.first;
  EXPECT_EQ(EngineQuit(&e), 0);
}

// The output of a search with times and speeds blanked, for comparing two runs.
std::vector<std::string> WithoutTimes(const std::vector<std::string> &lines) {
  std::vector<std::string> kept;
  for (std::string l : lines) {
    // The status line depends on the clock only; the option echo is not part of the search.
    if (StartsWith(l, "info time") || StartsWith(l, "info string")) continue;
    for (const char *field : {" time ", " nps "}) {
      size_t at = l.find(field);
      if (at == std::string::npos) continue;
      size_t end = l.find(' ', at + strlen(field));
      l.erase(at + strlen(field), end - at - strlen(field));
    }
    kept.push_back(l);
  }
  return kept;
}

TEST(MultiPV, SingleLineModeIsUnchangedByAnEarlierMultiLineSearch) {
  EnginePipe a, b;
  Start(&a, {});
  std::vector<std::string> plain = Search(&a, MIDDLEGAME, "go depth 8");
  for (const std::string &l : plain) EXPECT_FALSE(StartsWith(l, "info multipv 2")) << l;

  Start(&b, {"MultiPV value 3"});
  Search(&b, MIDDLEGAME, "go depth 6");
  EngineSend(&b, "ucinewgame");
  EngineSend(&b, "setoption name MultiPV value 1");
  std::vector<std::string> again = Search(&b, MIDDLEGAME, "go depth 8");
  EXPECT_EQ(WithoutTimes(again), WithoutTimes(plain));
  EXPECT_EQ(EngineQuit(&a), 0);
  EXPECT_EQ(EngineQuit(&b), 0);
}

TEST(MultiPV, ClockedSearchReportsItsOwnSingleLine) {
  EnginePipe e;
  Start(&e, {"MultiPV value 3"});
  Search(&e, SEVEN_MOVES, "go depth 5");  // leaves seven lines behind
  std::vector<std::string> lines = Search(&e, MIDDLEGAME, "go wtime 2000 btime 2000 depth 5");
  std::vector<std::vector<Line>> reports = Reports(lines);
  ASSERT_FALSE(reports.empty());
  for (const std::vector<Line> &r : reports) {
    EXPECT_EQ(r.size(), 1u);
    EXPECT_EQ(SEVEN.count(r[0].first), 0u) << "a line of the earlier position";
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

// ---------------------------------------------------------------- one iteration, in-process

uint32 Move(const char *text) {
  int from = (text[0] - 'a') + 8 * (text[1] - '1'), to = (text[2] - 'a') + 8 * (text[3] - '1');
  return (uint32)(from << 6 | to);
}

// An analysis iteration without reports, with the given root moves in this order.
void IterationSetup(std::initializer_list<uint32> moves, int lines, int margin) {
  ANALYSING = 1;
  DO_SEARCH_MOVES = 0;
  DO_OUTPUT = 0;
  OUTPUT_DELAY = 60000;
  JUMP_IS_SET = 0;
  START_CLOCK = GetClock();
  MULTI_PV = lines;
  MULTI_CENTI_PAWN_PV = margin;
  int i = 0;
  for (uint32 m : moves) ROOT_MOVE_LIST[i++] = {m, 0, 0};
  ROOT_MOVE_LIST[i].move = 0;
}

int LineValue(uint32 move) {
  for (int i = 0; i < 256 && MPV[i].move; i++)
    if (MPV[i].move == move) return MPV[i].Value;
  return VALUE_NONE;
}

// A line whose last score lies so far below the best line that its whole window is under the
// admission floor is tested at the floor itself (an empty window would tell nothing): a move that
// now scores well above the floor joins.
TEST(MultiPVIteration, CentreBelowTheFloorStillAdmitsTheBetterMove) {
  const uint32 knight = Move("f3e5"), bishop = Move("c3e5");
  typePOS *P = SearchPosition(TWO_GOOD_MOVES);
  // Depth 14 without old lines: both captures get exact scores.
  for (typeMPV &l : MPV) l.move = 0;
  IterationSetup({knight, bishop}, 2, 65535);
  WhiteMultiPV(P, 14);
  int k = LineValue(knight), b = LineValue(bishop);
  ASSERT_NE(k, VALUE_NONE);
  ASSERT_NE(b, VALUE_NONE);
  ASSERT_NE(k, b) << "the fixture needs one capture to be better";
  const uint32 better = k > b ? knight : bishop, worse = k > b ? bishop : knight;
  const int better_value = k > b ? k : b, worse_value = k > b ? b : k;

  // Again from fresh tables, the worse capture first with its score as centre, the better one
  // centred 500 below it: with a margin of 100 the floor lies above the better one's whole window
  // but far below what it scores.
  FreshSearchState();
  MPV[0] = {worse, worse_value, -30000, 30000, 12, 0};
  MPV[1] = {better, better_value - 500, -30000, 30000, 12, 0};
  MPV[2].move = 0;
  IterationSetup({worse, better}, 2, 100);
  int best = WhiteMultiPV(P, 14);
  EXPECT_EQ(best, MPV[0].Value);
  ASSERT_NE(LineValue(better), VALUE_NONE) << "the better capture was left out";
  EXPECT_GT(LineValue(better), worse_value - 100);
  EXPECT_EQ(MPV[2].move, 0u);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(MPV[i].alpha, -30000);
    EXPECT_EQ(MPV[i].beta, 30000);
    EXPECT_EQ(MPV[i].depth, 14u);
    EXPECT_EQ(ROOT_MOVE_LIST[i].move, MPV[i].move);  // the lines lead the list
  }
  MULTI_PV = 1;
  MULTI_CENTI_PAWN_PV = 65535;
}

}  // namespace
