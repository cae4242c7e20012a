// The protocol layer as a GUI sees it: banner, "uci" reply, option handling, silence where the
// protocol wants it, line reading limits and exit status. Most tests talk to the built engine
// through pipes; the option-variable test calls the option handler in this process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "engine_pipe.h"
#include "quorvel.h"

namespace {

// Every option in the order of the "uci" reply, with the variable "setoption" must change.
struct OptionRow {
  const char *line;
  void *var;
};
const OptionRow OPTIONS[] = {
    {"option name Hash type spin min 1 max 65536 default 32", nullptr},
    {"option name PawnsHash type spin min 1 max 1024 default 2", nullptr},
    {"option name PVHash type spin min 1 max 1024 default 1", nullptr},
    {"option name TitanicMode type check default false", (void *)&TITANIC_MODE},
    {"option name TitanicCPUsSizings type spin min 1 max 8 default 1", &CPUS_SIZE},
    {"option name Ponder type check default false", &UCI_PONDER},
    {"option name VerifyNullMove type check default true", &VERIFY_NULL},
    {"option name AlternativeTimeUsage type check default false", &USE_ALTERNATIVE_TIME},
    {"option name AllowInstantMoveFromHash type check default true", &ALLOW_INSTANT_MOVE},
    {"option name BufferTime type spin min 0 max 10000 default 0", &BUFFER_TIME},
    {"option name OutputDelay type spin min 0 max 60000 default 0", &OUTPUT_DELAY},
    {"option name ZarthTripleBaseDirectory type string default NULL", ZARTH_TRIPLE_DIR},
    {"option name LoadZarthTripleBases type button", nullptr},
    {"option name ZarthTotalBaseDirectory type string default NULL", ZARTH_TOTAL_DIR},
    {"option name RegisterZarthTotalBases type button", nullptr},
    {"option name ZarthTotalBaseCacheSize type spin min 1 max 1024 default 1", nullptr},
    {"option name MultiPV type spin min 1 max 250 default 1", &MULTI_PV},
    {"option name MultiCentiPawnPV type spin min 1 max 65535 default 65535", &MULTI_CENTI_PAWN_PV},
    {"option name RandomCount type spin min 0 max 8 default 0", &RANDOM_COUNT},
    {"option name RandomBits type spin min 1 max 3 default 1", &RANDOM_BITS},
    {"option name WhiteBishopPair type spin min 1 max 150 default 45", &UCI_White_Bishops_Scale},
    {"option name WhitePawn type spin min 50 max 200 default 100", &UCI_White_Pawn_Scale},
    {"option name WhiteKnight type spin min 150 max 500 default 300", &UCI_White_Knight_Scale},
    {"option name WhiteLightBishop type spin min 150 max 500 default 310", &UCI_White_Light_Scale},
    {"option name WhiteDarkBishop type spin min 150 max 500 default 310", &UCI_White_Dark_Scale},
    {"option name WhiteRook type spin min 300 max 700 default 500", &UCI_White_Rook_Scale},
    {"option name WhiteQueen type spin min 500 max 1500 default 950", &UCI_White_Queen_Scale},
    {"option name BlackBishopPair type spin min 1 max 150 default 45", &UCI_Black_Bishops_Scale},
    {"option name BlackPawn type spin min 50 max 200 default 100", &UCI_Black_Pawn_Scale},
    {"option name BlackKnight type spin min 150 max 500 default 300", &UCI_Black_Knight_Scale},
    {"option name BlackLightBishop type spin min 150 max 500 default 310", &UCI_Black_Light_Scale},
    {"option name BlackDarkBishop type spin min 150 max 500 default 310", &UCI_Black_Dark_Scale},
    {"option name BlackRook type spin min 300 max 700 default 500", &UCI_Black_Rook_Scale},
    {"option name BlackQueen type spin min 500 max 1500 default 950", &UCI_Black_Queen_Scale},
    {"option name MaterialWeighting type spin min 512 max 2048 default 1024", &UCI_MATERIAL_WEIGHTING},
    {"option name KingSafetyWeighting type spin min 512 max 2048 default 1024", &UCI_KING_SAFETY_WEIGHTING},
    {"option name PawnsWeighting type spin min 512 max 2048 default 1024", &UCI_PAWNS_WEIGHTING},
    {"option name AlwaysAnalyze type check default false", &ALWAYS_ANALYZE},
    {"option name TryPVinAnalysis type check default true", &TRY_PV_IN_ANALYSIS},
    {"option name SendCurrmove type check default false", &SEND_CURR_MOVE},
    {"option name DoHashFull type check default true", &DO_HASH_FULL},
    {"option name TimeEasyFactor type spin min 10 max 100 default 15", &EASY_FACTOR},
    {"option name TimeEasyFactorPonder type spin min 10 max 100 default 33", &EASY_FACTOR_PONDER},
    {"option name TimeBattleFactor type spin min 10 max 500 default 100", &BATTLE_FACTOR},
    {"option name TimeOrdinaryFactor type spin min 10 max 500 default 75", &ORDINARY_FACTOR},
    {"option name TimeAbsolutePercent type spin min 10 max 100 default 25", &ABSOLUTE_PERCENT},
    {"option name TimeDesiredMillis type spin min 10 max 1000 default 40", &DESIRED_MILLIS},
    {"option name TimeBookExitMoves type spin min 0 max 20 default 0", &BOOK_EXIT_MOVES},
    {"option name ExtraExtendInCheck type check default false", &EXTEND_IN_CHECK},
    // After the engine's own 49: the name testers' tools set, which drives the two thread options
    // (smp_test.cpp and smp_e2e_test.cpp test it).
    {"option name Threads type spin min 1 max 1024 default 1", nullptr},
    // Chess960 castling (chess960_test.cpp).
    {"option name UCI_Chess960 type check default false", &UCI_CHESS960},
};
constexpr int OPTION_COUNT = sizeof(OPTIONS) / sizeof(OPTIONS[0]);
static_assert(OPTION_COUNT == 51);

// Reads the three banner lines that precede the first reply, and the size of the endgame-table
// cache that start-up makes.
void ExpectBanner(EnginePipe *e) {
  const char *banner[] = {"Quorvel-Beta VERSION 418206c-Beta", "Capitalist multicore mode compiled",
                          "ZarthBases enabled by compile", "TotalBaseCache is 1mb + (1mb)"};
  for (const char *expected : banner) {
    std::string line;
    ASSERT_TRUE(EngineReadLine(e, &line));
    EXPECT_EQ(line, expected);
  }
}

// A started engine whose banner and first "readyok" have been read.
void StartReady(EnginePipe *e) {
  ASSERT_TRUE(EngineStart(e));
  EngineSend(e, "isready");
  ExpectBanner(e);
  std::string line;
  ASSERT_TRUE(EngineReadLine(e, &line));
  ASSERT_EQ(line, "readyok");
}

// Sends the lines, then "isready"; returns everything the engine wrote before "readyok".
std::vector<std::string> Replies(EnginePipe *e, const std::vector<std::string> &commands) {
  for (const std::string &c : commands) EngineSend(e, c);
  bool ok = false;
  std::vector<std::string> lines = EngineSync(e, &ok);
  EXPECT_TRUE(ok) << "no readyok after " << (commands.empty() ? "" : commands.back().substr(0, 80));
  return lines;
}

TEST(UciE2E, UciReplyListsIdLinesAndAllOptionsInOrder) {
  EnginePipe e;
  ASSERT_TRUE(EngineStart(&e));
  EngineSend(&e, "uci");
  ExpectBanner(&e);
  std::vector<std::string> lines = EngineReadUntil(&e, "uciok");
  ASSERT_EQ((int)lines.size(), 4 + OPTION_COUNT + 1);
  EXPECT_EQ(lines[0], "id name Quorvel-Beta version 418206c-Beta");
  EXPECT_EQ(lines[1], "id author Quorvel developers");
  EXPECT_EQ(lines[2].substr(0, 11), "id comment ");
  EXPECT_EQ(lines[3].substr(0, 11), "id comment ");
  for (int i = 0; i < OPTION_COUNT; i++) EXPECT_EQ(lines[4 + i], OPTIONS[i].line) << "option " << i;
  EXPECT_EQ(lines.back(), "uciok");
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(UciE2E, SetoptionReplies) {
  EnginePipe e;
  StartReady(&e);
  struct Case {
    const char *command;
    const char *reply;  // nullptr: no reply at all
  };
  const Case cases[] = {
      {"setoption name Hash value 0", "info string Optional Hash 1"},
      {"setoption name Hash value 16", "info string Optional Hash 16"},
      {"setoption name PawnsHash value 3", "info string Optional PawnsHash 2"},
      {"setoption name PVHash value 2", "info string Optional PVHash 2"},
      {"setoption name MultiPV value 0", "info string Optional MultiPV 1"},
      {"setoption name BufferTime value 99999999999", "info string Optional BufferTime 10000"},
      {"setoption name RandomBits value -7", "info string Optional RandomBits 1"},
      {"setoption name TimeEasyFactor value many", "info string Optional TimeEasyFactor 10"},
      {"setoption name TimeEasyFactorPonder value 50", "info string Optional TimeEasyFactorPonder 50"},
      {"setoption name OutputDelay value 250", "info string Optional OutputDelay 250"},
      {"setoption name Foo value 3", "info string Optional unknown: Foo value 3"},
      {"setoption name Hashes value 3", "info string Optional unknown: Hashes value 3"},
      {"setoption name Ponder value maybe", "info string Optional Ponder false"},
      {"setoption name Ponder value true", "info string Optional Ponder true"},
      {"setoption name Ponder value TRUE", "info string Optional Ponder true"},
      {"setoption name Ponder value false", "info string Optional Ponder false"},
      {"setoption name ZarthTotalBaseDirectory value /data/tb two words",
       "info string Optional ZarthTotalBaseDirectory /data/tb two words"},
      // Names and the words value, true and false in any case; a string keeps its own.
      {"setoption name hash value 64", "info string Optional Hash 64"},
      {"setoption name MULTIPV VALUE 3", "info string Optional MultiPV 3"},
      {"setoption name ponder Value True", "info string Optional Ponder true"},
      {"setoption name zarthtotalbasedirectory value /Data/TB", "info string Optional ZarthTotalBaseDirectory /Data/TB"},
      {"setoption name hashes value 3", "info string Optional unknown: hashes value 3"},
      // The announced default sent back, or nothing: no directory.
      {"setoption name ZarthTotalBaseDirectory value NULL", "info string Optional ZarthTotalBaseDirectory NULL"},
      {"setoption name ZarthTripleBaseDirectory value /tb", "info string Optional ZarthTripleBaseDirectory /tb"},
      {"setoption name ZarthTripleBaseDirectory value", "info string Optional ZarthTripleBaseDirectory NULL"},
      {"setoption name ZarthTripleBaseDirectory value NULLS", "info string Optional ZarthTripleBaseDirectory NULLS"},
      {"setoption name Hash", nullptr},
      {"setoption name Ponder", nullptr},
  };
  for (const Case &c : cases) {
    std::vector<std::string> lines = Replies(&e, {c.command});
    if (c.reply) {
      ASSERT_EQ(lines.size(), 1u) << c.command;
      EXPECT_EQ(lines[0], c.reply) << c.command;
    } else {
      EXPECT_TRUE(lines.empty()) << c.command << " answered " << lines[0];
    }
  }
  // A button without a value runs its action: the scan of the (empty) directory reports its
  // lines, and the button's own line comes last.
  std::vector<std::string> lines = Replies(&e, {"setoption name LoadZarthTripleBases"});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "info string Button LoadZarthTripleBases pushed, action worked true");
  EXPECT_TRUE(Contains(lines, "info string 0 ZarthTripleBases (1mb): 0 data 0+0 indici"));
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(UciE2E, StringOptionLongerThanItsVariableIsCut) {
  EnginePipe e;
  StartReady(&e);
  std::vector<std::string> lines =
      Replies(&e, {"setoption name ZarthTripleBaseDirectory value " + std::string(3000, 'd')});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "info string Optional ZarthTripleBaseDirectory " + std::string(UCI_STRING_SIZE - 1, 'd'));
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(UciE2E, SilentWhereNoReplyIsDue) {
  EnginePipe e;
  StartReady(&e);
  const std::vector<std::string> silent = {
      "stop", "ponderhit", "ucinewgame", "hello engine", "", "   ", "\r", "isready\r\r", "uci\r\r", "uci ",
      "quit\r\r", "quit now", "quit \r", "Isready", "setoptionname Hash value 8",
  };
  for (const std::string &command : silent) {
    std::vector<std::string> lines = Replies(&e, {command});
    EXPECT_TRUE(lines.empty()) << "'" << command << "' answered '" << lines[0] << "'";
  }
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(UciE2E, OverlongLineIsDroppedWhole) {
  const std::string command = "setoption name OutputDelay value 7";
  const std::string reply = "info string Optional OutputDelay 7";
  EnginePipe e;
  StartReady(&e);
  // The longest line the buffer keeps is still taken.
  std::vector<std::string> lines = Replies(&e, {command + std::string(INPUT_LINE_MAX - command.size(), ' ')});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], reply);
  // One character more, or far more, and the line is ignored; the next line is read normally.
  for (size_t extra : {size_t(1), size_t(300000)}) {
    lines = Replies(&e, {command + std::string(INPUT_LINE_MAX - command.size() + extra, ' ')});
    EXPECT_TRUE(lines.empty()) << "overlong by " << extra << " answered " << lines[0];
  }
  lines = Replies(&e, {command});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], reply);
  EXPECT_EQ(EngineQuit(&e), 0);
}

TEST(UciE2E, ExitStatusIsZeroAfterQuitAndAtEndOfInput) {
  {
    EnginePipe e;
    ASSERT_TRUE(EngineStart(&e));
    EXPECT_EQ(EngineQuit(&e), 0);
  }
  {
    EnginePipe e;
    StartReady(&e);
    EngineSendRaw(&e, "isready");  // an unfinished last line is never dispatched
    EngineCloseInput(&e);
    std::string line;
    EXPECT_FALSE(EngineReadLine(&e, &line)) << "wrote " << line;
    EXPECT_EQ(EngineWait(&e), 0);
  }
  {
    // An engine that does not end in time is reported as such and killed.
    EnginePipe e;
    StartReady(&e);
    EXPECT_EQ(EngineWait(&e, 100), -1);
    EXPECT_EQ(e.pid, -1);
  }
}

// The value of each row's variable as text, "" for rows without one.
std::vector<std::string> OptionValues() {
  std::vector<std::string> values;
  for (const OptionRow &row : OPTIONS) {
    std::string v;
    if (row.var && strstr(row.line, "type spin")) v = std::to_string(*(int *)row.var);
    if (row.var && strstr(row.line, "type check")) v = *(uint8 *)row.var ? "true" : "false";
    if (row.var && strstr(row.line, "type string")) v = std::string("'") + (char *)row.var + "'";
    values.push_back(v);
  }
  return values;
}

// The default a row announces, in the form OptionValues writes it.
std::string AnnouncedDefault(const OptionRow &row) {
  if (!row.var) return "";
  if (strstr(row.line, "type string")) return "''";
  return strstr(row.line, "default ") + 8;
}

// Every variable starts at the default its row announces, and every row reaches its own variable
// and no other. Runs the handler in this process, with its replies sent to /dev/null.
TEST(UciOptions, VariablesStartAtDefaultsAndEachRowSetsItsOwn) {
  std::vector<std::string> initial = OptionValues();
  for (int i = 0; i < OPTION_COUNT; i++) EXPECT_EQ(initial[i], AnnouncedDefault(OPTIONS[i])) << OPTIONS[i].line;

  int saved_stdout = dup(1);
  int null_fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(saved_stdout, 0);
  ASSERT_GE(null_fd, 0);
  fflush(stdout);
  dup2(null_fd, 1);

  std::vector<std::string> failures;
  for (int i = 0; i < OPTION_COUNT; i++) {
    const OptionRow &row = OPTIONS[i];
    if (!row.var) continue;
    char name[64];
    int min = 0, max = 0;
    sscanf(row.line, "option name %63s", name);
    std::string value, expected;  // what is sent, and how OptionValues shows it afterwards
    if (sscanf(row.line, "%*s %*s %*s %*s %*s min %d max %d", &min, &max) == 2)
      value = expected = std::to_string(initial[i] == std::to_string(max) ? min : max);
    else if (strstr(row.line, "type check"))
      value = expected = initial[i] == "true" ? "false" : "true";
    else
      value = "/some/dir", expected = "'/some/dir'";
    std::string command = std::string(name) + " value " + value;
    SetOption(command.c_str());
    std::vector<std::string> now = OptionValues();
    int changed = 0;
    for (int j = 0; j < OPTION_COUNT; j++) changed += now[j] != initial[j];
    if (changed != 1 || now[i] != expected) failures.push_back(command);
    SetOptionDefaults();
  }
  // A GUI sends the announced default "NULL" back: no directory, like the start.
  for (const char *command : {"ZarthTripleBaseDirectory value NULL", "ZarthTotalBaseDirectory value null"}) {
    SetOption(command);
    if (OptionValues() != initial) failures.push_back(command);
  }
  std::vector<std::string> restored = OptionValues();

  fflush(stdout);
  dup2(saved_stdout, 1);
  close(saved_stdout);
  close(null_fd);
  EXPECT_EQ(restored, initial);
  EXPECT_TRUE(failures.empty()) << failures.size() << " options miswired, first: " << failures[0];
}

}  // namespace
