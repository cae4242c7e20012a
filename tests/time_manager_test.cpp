// The time rules with their worked values, and the limits the "go" parser derives from a line.
#include <gtest/gtest.h>
#include "position_fixture.h"
#include "quorvel.h"

namespace {

struct Limits {
  long long absolute, desired, easy, battle, ordinary;
};

void ExpectLimits(const Limits &want, const char *what) {
  EXPECT_EQ(ABSOLUTE_TIME, want.absolute) << what;
  EXPECT_EQ(DESIRED_TIME, want.desired) << what;
  EXPECT_EQ(EASY_TIME, want.easy) << what;
  EXPECT_EQ(BATTLE_TIME, want.battle) << what;
  EXPECT_EQ(ORDINARY_TIME, want.ordinary) << what;
}

// Option values and game memory as a fresh engine has them, a few searches into a game.
void Defaults() {
  FixtureTables();
  SetOptionDefaults();
  NEW_GAME = 0;
  SINCE_NEW_GAME = 10;
  moves_in_control = old_mtg = 0;
}

TEST(StandardTimeRule, WorkedValues) {
  struct {
    const char *what;
    long long time, increment;
    int mtg;
    uint8 ponder;
    Limits want;
  } cases[] = {
      {"60 s, no moves to go", 60000000, 0, 0, 0, {14990000, 2400000, 360000, 2400000, 1800000}},
      {"60 s, 40 moves to go", 60000000, 0, 40, 0, {14463917, 2400000, 360000, 2400000, 1800000}},
      {"10 s, last move before the control", 10000000, 0, 1, 0, {8100000, 8100000, 1215000, 8100000, 6075000}},
      {"5 s, last move: tenth taken twice", 5000000, 0, 1, 0, {4050000, 4050000, 607500, 4050000, 3037500}},
      {"60 s and 1 s increment", 60000000, 1000000, 0, 0, {14990000, 3400000, 510000, 3400000, 2550000}},
      {"pondering: the easy factor of pondering", 60000000, 0, 0, 1, {14990000, 2400000, 792000, 2400000, 1800000}},
      {"no time left: one millisecond", 0, 0, 0, 0, {1000, 1000, 150, 1000, 750}},
  };
  for (auto &c : cases) {
    Defaults();
    UCI_PONDER = c.ponder;
    TimeManager(c.time, c.increment, c.mtg);
    ExpectLimits(c.want, c.what);
  }
}

TEST(StandardTimeRule, BookExitTimeForTheFirstSearchesOfAGame) {
  Defaults();
  BOOK_EXIT_MOVES = 10;
  NEW_GAME = 1;  // the first search of the game: twice the time
  TimeManager(60000000, 0, 0);
  EXPECT_EQ(DESIRED_TIME, 4800000);
  NEW_GAME = 0;
  SINCE_NEW_GAME = 4;  // the sixth search: one and a half times
  TimeManager(60000000, 0, 0);
  EXPECT_EQ(DESIRED_TIME, 3600000);
  SINCE_NEW_GAME = 9;  // the eleventh: normal again
  TimeManager(60000000, 0, 0);
  EXPECT_EQ(DESIRED_TIME, 2400000);
  NEW_GAME = 1;  // never above the hard limit
  TimeManager(2000000, 0, 1);
  EXPECT_EQ(DESIRED_TIME, ABSOLUTE_TIME);
}

TEST(AlternativeTimeRule, WorkedValues) {
  struct {
    const char *what;
    long long total, time, increment;
    int mtg, in_control;
    uint8 ponder;
    Limits want;
  } cases[] = {
      // T' = 59.5 s throughout the first group.
      {"on schedule, 40 to go", 59500000, 60000000, 0, 40, 40, 0, {8925000, 1487500, 371875, 1487500, 1115625}},
      {"behind schedule, 40 to go", 119000000, 60000000, 100000, 40, 40, 0,
       {9525000, 1587500, 396875, 1587500, 1190625}},
      {"two to go", 9500000, 10000000, 0, 2, 2, 0, {7125000, 4750000, 1187500, 4750000, 3562500}},
      {"sudden death", 59500000, 60000000, 0, 0, 0, 0, {11900000, 1190000, 297500, 1190000, 892500}},
      {"sudden death, pondering", 59500000, 60000000, 0, 0, 0, 1, {11900000, 1352272, 338068, 1352272, 1014204}},
      {"sudden death, a tenth of the period left", 595000000, 60000000, 0, 0, 0, 0,
       {5950000, 1190000, 297500, 1190000, 892500}},
      {"sudden death, a quarter of the period left", 238000000, 60000000, 0, 0, 0, 0,
       {8925000, 1190000, 297500, 1190000, 892500}},
      {"increment above a twentieth", 9500000, 10000000, 500000, 0, 0, 0, {4750000, 816666, 204166, 816666, 612498}},
      {"under half a second", 360000, 400000, 0, 0, 0, 0, {10000, 5000, 1250, 5000, 3750}},
      {"under a second", 720000, 800000, 0, 0, 0, 0, {36000, 9000, 2250, 9000, 6750}},
      {"under two seconds", 1350000, 1500000, 0, 0, 0, 0, {135000, 27000, 6750, 27000, 20250}},
  };
  for (auto &c : cases) {
    Defaults();
    UCI_PONDER = c.ponder;
    moves_in_control = c.in_control;
    TimeManagerAlternative(c.total, c.time, c.increment, c.mtg);
    ExpectLimits(c.want, c.what);
  }
}

TEST(AlternativeTimeRule, RemembersMovesToGoAndSurvivesAnEmptyPeriod) {
  Defaults();
  moves_in_control = 40;
  TimeManagerAlternative(59500000, 60000000, 0, 30);
  EXPECT_EQ(old_mtg, 30);
  EXPECT_FLOAT_EQ(time_factor, 40.0f / 30.0f);
  // A period total of zero (the clock was at zero when it began) must not divide by zero.
  for (int mtg : {0, 10}) {
    TimeManagerAlternative(0, 5000000, 0, mtg);
    EXPECT_GE(ABSOLUTE_TIME, 10000) << mtg;
    EXPECT_GE(DESIRED_TIME, 5000) << mtg;
    EXPECT_LE(DESIRED_TIME, 5000000) << mtg;
  }
}

// ---------------------------------------------------------------- the "go" line

typePOS *Start(const char *fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1") {
  Defaults();
  return FixturePosition(fen);
}

TEST(GoLine, ClockOfTheSideToMoveLessTheBuffer) {
  typePOS *P = Start();
  BUFFER_TIME = 1000;  // five minutes less one second and the 30 ms reserve: 298.97 s
  ASSERT_EQ(InitSearch(P, "go wtime 300000 btime 300000"), 1);
  EXPECT_EQ(ANALYSING, 0);
  EXPECT_EQ(ABSOLUTE_TIME, 298970000LL * 25 / 100 - 10000);
  EXPECT_EQ(DESIRED_TIME, 298970000LL * 40 / 1000);

  P = Start("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  InitSearch(P, "go wtime 1000 btime 60000 winc 5000 binc 1000");
  EXPECT_EQ(ABSOLUTE_TIME, 59970000LL * 25 / 100 - 10000);
  EXPECT_EQ(INCREMENT, 1000000);
  EXPECT_EQ(DESIRED_TIME, 59970000LL * 40 / 1000 + 1000000);
  InitSearch(P, "go wtime 60000");  // no clock for Black: an analysis
  EXPECT_EQ(ANALYSING, 1);
  EXPECT_EQ(ABSOLUTE_TIME, TIME_NO_LIMIT);
  EXPECT_EQ(DESIRED_TIME, TIME_NO_LIMIT);
}

TEST(GoLine, DepthMovetimeAndFlags) {
  typePOS *P = Start();
  struct {
    const char *line;
    int depth;
    long long absolute;
    uint8 infinite, ponder;
  } cases[] = {
      {"go", DEPTH_NO_LIMIT, TIME_NO_LIMIT, 0, 0},
      {"go depth 0", 1, TIME_NO_LIMIT, 0, 0},
      {"go depth 1", 1, TIME_NO_LIMIT, 0, 0},
      {"go depth 7", 7, TIME_NO_LIMIT, 0, 0},
      {"go depth 100000", DEPTH_NO_LIMIT, TIME_NO_LIMIT, 0, 0},
      {"go movetime 0", DEPTH_NO_LIMIT, 1000, 0, 0},
      {"go movetime 1", DEPTH_NO_LIMIT, 1000, 0, 0},
      {"go movetime 2500", DEPTH_NO_LIMIT, 2500000, 0, 0},
      {"go infinite", DEPTH_NO_LIMIT, TIME_NO_LIMIT, 1, 0},
      {"go ponder depth 9", 9, TIME_NO_LIMIT, 0, 1},
      {"go depth", DEPTH_NO_LIMIT, TIME_NO_LIMIT, 0, 0},          // number missing
      {"go depth deep", DEPTH_NO_LIMIT, TIME_NO_LIMIT, 0, 0},     // not a number
      {"go\tdepth 3\r", 3, TIME_NO_LIMIT, 0, 0},                   // tab and carriage return
      {"go movetime 99999999999999999999999", DEPTH_NO_LIMIT, 1000000000000000, 0, 0},
      {"go movetime 2500.9 depth 3.5", 3, 2500000, 0, 0},         // fractions are dropped
      {"go movetime 25x0", DEPTH_NO_LIMIT, TIME_NO_LIMIT, 0, 0},  // not a number
      {"go movetime 1.2.3", DEPTH_NO_LIMIT, TIME_NO_LIMIT, 0, 0},
  };
  for (auto &c : cases) {
    ASSERT_EQ(InitSearch(P, c.line), 1) << c.line;
    EXPECT_EQ(DEPTH, c.depth) << c.line;
    EXPECT_EQ(ABSOLUTE_TIME, c.absolute) << c.line;
    EXPECT_EQ(DO_INFINITE, c.infinite) << c.line;
    EXPECT_EQ(DO_PONDER, c.ponder) << c.line;
    EXPECT_EQ(ANALYSING, 1) << c.line;
    EXPECT_EQ(STOP, 0) << c.line;
  }
}

TEST(GoLine, NodesAndMate) {
  typePOS *P = Start();
  InitSearch(P, "go nodes 123456");
  EXPECT_EQ(NODE_LIMIT, 123456u);
  EXPECT_EQ(DO_INFINITE, 0);
  InitSearch(P, "go depth 3");
  EXPECT_EQ(NODE_LIMIT, 0u);  // every line starts without limits
  EXPECT_EQ(MATE_LIMIT, 0);
  InitSearch(P, "go mate 3");  // nothing else limits it: it runs as infinite
  EXPECT_EQ(MATE_LIMIT, 3);
  EXPECT_EQ(DO_INFINITE, 1);
  InitSearch(P, "go mate 3 movetime 1000");
  EXPECT_EQ(DO_INFINITE, 0);
  InitSearch(P, "go mate 2 wtime 5000 btime 5000");
  EXPECT_EQ(DO_INFINITE, 0);
  EXPECT_EQ(ANALYSING, 0);
}

// The clock rule applies with a movetime too, but never past it; fractional milliseconds count
// by their whole part; a clock at its reserve moves at once.
TEST(GoLine, MovetimeCapsTheClockAndAnEmptyClockMovesAtOnce) {
  typePOS *P = Start();
  InitSearch(P, "go wtime 600000 btime 600000 movetime 100");
  EXPECT_EQ(ANALYSING, 0);
  EXPECT_EQ(ABSOLUTE_TIME, 100000);
  EXPECT_LE(DESIRED_TIME, 100000);
  EXPECT_LE(BATTLE_TIME, 100000);
  InitSearch(P, "go wtime 600000 btime 600000 movetime 100000000");  // the clock is the tighter limit
  EXPECT_EQ(ABSOLUTE_TIME, 599970000LL * 25 / 100 - 10000);

  InitSearch(P, "go wtime 2906.5 btime 3011.2 winc 100.7 binc 100");
  EXPECT_EQ(ANALYSING, 0);
  EXPECT_EQ(INCREMENT, 100000);
  EXPECT_EQ(ABSOLUTE_TIME, 2876000LL * 25 / 100 - 10000);

  struct {
    const char *line;
    int depth;
  } cases[] = {
      {"go wtime 39 btime 1000", 1},  // 9 ms beyond the 30 ms reserve: nothing to plan with
      {"go wtime 25 btime 1000", 1},  // inside the reserve
      {"go wtime 35 btime 1000 movestogo 1", 1},
      {"go wtime 41 btime 1000", DEPTH_NO_LIMIT},
  };
  for (auto &c : cases) {
    InitSearch(P, c.line);
    EXPECT_EQ(DEPTH, c.depth) << c.line;
    EXPECT_LE(ABSOLUTE_TIME, 20000) << c.line;
  }
}

TEST(GoLine, HugeAndNegativeClocksStayInRange) {
  typePOS *P = Start();
  InitSearch(P, "go wtime 99999999999999999999 btime 99999999999999999999 winc 99999999999999 movestogo 99999999");
  EXPECT_EQ(ANALYSING, 0);
  EXPECT_GT(ABSOLUTE_TIME, 0);
  EXPECT_GT(DESIRED_TIME, 0);
  InitSearch(P, "go wtime -5000 btime 1000 winc -100");  // a flagged clock: as little time as can be
  EXPECT_EQ(ABSOLUTE_TIME, 1000);
  EXPECT_EQ(DESIRED_TIME, 1000);
  EXPECT_EQ(DEPTH, 1);
  for (const char *line : {"go wtime 99999999999999999999 btime 1 movestogo 3",
                           "go wtime 99999999999999999999 btime 1"}) {
    USE_ALTERNATIVE_TIME = 1;
    NEW_GAME = 1;
    InitSearch(P, line);
    EXPECT_GE(ABSOLUTE_TIME, 0) << line;
    EXPECT_GE(DESIRED_TIME, 5000) << line;
  }
  InitSearch(P, "go wtime 0 btime 0 movestogo 5");  // the alternative rule moves at once too
  EXPECT_EQ(ABSOLUTE_TIME, 1000);
  EXPECT_EQ(DEPTH, 1);
}

TEST(GoLine, ANewPeriodKeepsBothClocks) {
  typePOS *P = Start();
  NEW_GAME = 1;
  InitSearch(P, "go wtime 100000 btime 5000 movestogo 40");
  EXPECT_EQ(moves_in_control, 40);
  EXPECT_EQ(total_white_time, 99500000);  // half a second off beats 95 %
  EXPECT_EQ(total_black_time, 4750000);   // 95 % beats half a second off
  NEW_GAME = 0;
  old_mtg = 40;
  InitSearch(P, "go wtime 90000 btime 4000 movestogo 39");  // same period
  EXPECT_EQ(moves_in_control, 40);
  EXPECT_EQ(total_white_time, 99500000);
  InitSearch(P, "go wtime 90000 btime 4000 movestogo 41");  // more moves to go: the next period
  EXPECT_EQ(moves_in_control, 41);
  EXPECT_EQ(total_white_time, 89500000);
}

TEST(GoLine, SearchmovesTakeTheFlagsOfThePosition) {
  // A castling king, an en-passant capture (d6 is the ep square) and a promotion.
  typePOS *P = Start("4k3/P7/8/3pP3/8/8/8/4K2R w K d6 0 1");
  ASSERT_EQ(P->DYN->ep, D6);
  InitSearch(P, "go infinite searchmoves e1g1 e5d6 a7a8q e1e2 depth 4");
  EXPECT_EQ(DO_SEARCH_MOVES, 1);
  EXPECT_EQ(DEPTH, 4);
  const uint32 want[] = {(FLAG_CASTLE << 12) | (E1 << 6) | G1, (FLAG_EP << 12) | (E5 << 6) | D6,
                         (FLAG_PROM_Q << 12) | (A7 << 6) | A8, (E1 << 6) | E2, 0};
  for (int i = 0; i < 5; i++) EXPECT_EQ(SEARCH_MOVES[i], want[i]) << i;
  // Words that are no legal move here are dropped, a1a1 (the move code 0) among them; a list
  // without a legal move restricts nothing.
  InitSearch(P, "go searchmoves a1a1 a7a8 e1f1 d5d4");
  EXPECT_EQ(DO_SEARCH_MOVES, 1);
  EXPECT_EQ(SEARCH_MOVES[0], (uint32)((E1 << 6) | F1));
  EXPECT_EQ(SEARCH_MOVES[1], 0u);
  InitSearch(P, "go searchmoves a1a1 e1c1 zz");
  EXPECT_EQ(DO_SEARCH_MOVES, 0);
  // Far more moves than the list holds: it stays ended inside its bounds.
  std::string line = "go searchmoves";
  for (int i = 0; i < 400; i++) line += " e1e2";
  InitSearch(P, line.c_str());
  EXPECT_EQ(SEARCH_MOVES[SEARCH_MOVES_SIZE - 1], 0u);
}

// ---------------------------------------------------------------- ponder hit and halt

TEST(SearchControl, PonderhitMovesTheHardLimitOnlyWhenPondering) {
  Defaults();
  DO_PONDER = 0;
  PONDER_HIT = 0;
  ABSOLUTE_TIME = 500000;
  ponderhit();
  EXPECT_EQ(PONDER_HIT, 0);
  EXPECT_EQ(ABSOLUTE_TIME, 500000);

  DO_PONDER = 1;
  START_CLOCK = GetClock() - 2000000;  // pondering for two seconds
  ponderhit();
  EXPECT_EQ(DO_PONDER, 0);
  EXPECT_EQ(PONDER_HIT, 1);
  EXPECT_EQ(NEW_PONDERHIT, 1);
  EXPECT_GE(ABSOLUTE_TIME, 2500000);
  EXPECT_LT(ABSOLUTE_TIME, 3500000);
}

TEST(SearchControl, HaltOutsideASearchOnlyRaisesTheFlags) {
  Defaults();
  JUMP_IS_SET = 0;
  DO_PONDER = 1;
  DO_INFINITE = 1;
  STOP = 0;
  HaltSearch(0, 3);  // returns: no search to leave
  EXPECT_EQ(STOP, 1);
  EXPECT_EQ(DO_PONDER, 0);
  EXPECT_EQ(DO_INFINITE, 0);
  EXPECT_EQ(SUPPRESS_INPUT, 1);
  SUPPRESS_INPUT = 0;
}

}  // namespace
