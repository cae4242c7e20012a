// The command loop: reading one line from standard input and dispatching it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/select.h>
#include <unistd.h>
#include "quorvel.h"

// ---------------------------------------------------------------- shell globals
typePOS ROOT_POSIZIONE0;
static char InputLine[INPUT_BUFFER_SIZE];
char *INPUT_BUFFER = InputLine;
std::atomic<uint8> SUPPRESS_INPUT = 0, SEARCH_IS_DONE = 1, JUMP_IS_SET = 0, INFINITE_LOOP = 0, STALL_MODE = 0,
    UCI_NEW_GAME = 0, IO_AWAKE = 0;
jmp_buf J;
pthread_cond_t WAKEUP_IO = PTHREAD_COND_INITIALIZER;
pthread_mutex_t WAKEUP_LOCK_IO = PTHREAD_MUTEX_INITIALIZER;

// "quit" and the end of input end the process at once, also while other threads search: the
// output is flushed and the process leaves without running exit handlers under their feet.
[[noreturn]] static void QuitEngine() {
  fflush(stdout);
#ifdef QUORVEL_PROFILE_TRAINING
  exit(0);  // the exit handlers write the profile; training runs one thread
#endif
  _exit(0);
}

// Standard input is read in chunks into a buffer of our own, and lines are cut from it. While a
// search runs, TryInput reads only what the system already holds, so a controller that writes a
// line in pieces never blocks the search; the line runs once its newline has arrived. When idle,
// Input blocks until a whole line is there. A line too long for INPUT_BUFFER is read to its
// newline and then dropped whole: a cut command could do something the sender never asked for.
// End of input acts as "quit", whatever runs; a last line without a newline is not run.
#define INPUT_CHUNK_SIZE 4096
static char InputChunk[INPUT_CHUNK_SIZE];
static int chunk_start, chunk_end;          // bytes read from descriptor 0 and not yet taken
static char LineUnderWay[INPUT_BUFFER_SIZE];  // the line being collected
static int line_length;
static bool line_overlong, line_complete, input_ended;

// Moves bytes from the chunk into the line under way, up to and including a newline.
static void CollectLine() {
  while (!line_complete && chunk_start < chunk_end) {
    char c = InputChunk[chunk_start++];
    if (c == '\n')
      line_complete = true;
    else if (line_length < INPUT_LINE_MAX)
      LineUnderWay[line_length++] = c;
    else
      line_overlong = true;
  }
}

// One read of descriptor 0; with block unset only when select says it will not wait.
static void FillChunk(bool block) {
  if (!block) {
    fd_set readfds;
    FD_ZERO(&readfds);
    FD_SET(0, &readfds);
    struct timeval tv = {0, 0};
    if (select(1, &readfds, nullptr, nullptr, &tv) <= 0 || !FD_ISSET(0, &readfds)) return;
  }
  for (;;) {
    ssize_t got = read(0, InputChunk, sizeof InputChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0)
      input_ended = true;
    else
      chunk_start = 0, chunk_end = (int)got;
    return;
  }
}

// A whole line (or the end of input) is waiting; reads what is there without blocking.
static bool LineWaiting() {
  for (;;) {
    CollectLine();
    if (line_complete || input_ended) return true;
    FillChunk(false);  // the chunk is used up: take what the system holds, if anything
    if (!input_ended && chunk_start == chunk_end) return false;
  }
}

// A benchmark run from the command line reads no commands: its standard input may be a terminal,
// a file or already closed, and none of that may end or disturb it.
static bool INPUT_DETACHED;

void DetachInput() { INPUT_DETACHED = true; }

uint8 TryInput() {
  if (SUPPRESS_INPUT || INPUT_DETACHED) return 0;
  return LineWaiting();
}

// Hands the collected line over to INPUT_BUFFER, without its newline and one carriage return
// before it, followed by two zeros so that handlers may look one character past the end.
static void ReadLine() {
  for (CollectLine(); !line_complete; CollectLine()) {
    if (input_ended) QuitEngine();
    FillChunk(true);
  }
  int length = line_overlong ? 0 : line_length;
  if (length > 0 && LineUnderWay[length - 1] == '\r') length--;
  memcpy(INPUT_BUFFER, LineUnderWay, length);
  INPUT_BUFFER[length] = 0;
  INPUT_BUFFER[length + 1] = 0;
  line_length = 0;
  line_overlong = line_complete = false;
}

// While a command other than a search runs long (perft, the make/undo test), the lines that
// arrive are answered as during a search where that makes sense: "quit" and the end of input
// end the process, "isready" is answered, everything else is dropped.
void BusyInput() {
  while (TryInput()) {
    ReadLine();
    if (!strcmp(INPUT_BUFFER, "quit")) QuitEngine();
    if (!strcmp(INPUT_BUFFER, "isready")) SEND("readyok\n");
  }
}

static bool WholeLine(const char *line, const char *word) { return strcmp(line, word) == 0; }
static bool BeginsWith(const char *line, const char *word) { return strncmp(line, word, strlen(word)) == 0; }

// "stop" or "ucinewgame" while a search runs. A search that has finished and only waits for
// "stop" ends by itself once halted; otherwise another thread is still searching, so this one
// holds still until "bestmove" has been written and then gives the input back.
static void EndRunningSearch() {
  HaltSearch(0, 3);  // leaves a search in progress at once; returns when it only waits
  // Returned while this very thread searches: the search has not got a move to answer with yet
  // and leaves as soon as it has.
  if (INFINITE_LOOP || JUMP_IS_SET) return;
  STALL_MODE = 1;
  while (!SEARCH_IS_DONE) NANO_SLEEP(1000000);
  STALL_MODE = 0;
  SUPPRESS_INPUT = 0;
}

static void UciCommand() {
  SEND("id name %s version %s\n", ENGINE_NAME, ENGINE_VERSION);
  SEND("id author Quorvel developers\n");
  SEND("id comment UCI chess engine for 64-bit Linux, written in C++20\n");
  SEND("id comment parallel search on up to 1024 threads (Threads); endgame tables from quorvel-tbgen\n");
  uciNew();
}

// The commands that are answered at any time, also while a search runs. Returns 1 if the line
// was one of them.
static bool AnytimeCommand(typePOS *POSITION, const char *line) {
  if (WholeLine(line, "quit")) QuitEngine();
  if (WholeLine(line, "stop")) {
    if (!SEARCH_IS_DONE) EndRunningSearch();
    return true;
  }
  if (WholeLine(line, "isready")) {
    SEND("readyok\n");
    return true;
  }
  if (WholeLine(line, "ponderhit")) {
    ponderhit();  // does nothing unless pondering
    return true;
  }
  if (WholeLine(line, "ucinewgame")) {
    if (SEARCH_IS_DONE) {
      NewGame(POSITION, 1);
    } else {
      UCI_NEW_GAME = 1;
      EndRunningSearch();
    }
    return true;
  }
  return false;
}

// The commands that are only taken while no search runs; at most one applies.
static void IdleCommand(typePOS *POSITION, const char *line) {
  if (WholeLine(line, "benchmark")) {
    BenchMark(POSITION, "go movetime 1000");
  } else if (BeginsWith(line, "benchmark ")) {
    BenchMark(POSITION, line + 10);
  } else if (WholeLine(line, "makeundo")) {
    MakeUndoSpeed(POSITION);
  } else if (BeginsWith(line, "go")) {
    if (InitSearch(POSITION, line) && BOARD_IS_OK) Search(POSITION);
  } else if (BeginsWith(line, "position")) {
    InitPosition(POSITION, line + 9);
  } else if (BeginsWith(line, "perft ")) {
    PerftCommand(POSITION, line + 6);
  } else if (WholeLine(line, "d")) {
    DisplayCommand(POSITION);
  } else if (WholeLine(line, "eval")) {
    EvalCommand(POSITION);
  } else if (BeginsWith(line, "setoption name")) {
    SetOption(line + 15);
  } else if (WholeLine(line, "uci")) {
    UciCommand();
  }
}

static void Dispatch(typePOS *POSITION) {
  const char *line = INPUT_BUFFER;
  UCI_NEW_GAME = 0;
  if (AnytimeCommand(POSITION, line)) return;
  // A search ignores everything else, also while it waits for "stop" or "ponderhit": a new
  // position or search then would pull the board from under the answer still owed.
  if (!SEARCH_IS_DONE) return;
  IdleCommand(POSITION, line);
  SUPPRESS_INPUT = 0;
}

void Input(typePOS *POSITION) {
  if (SUPPRESS_INPUT) return;
  ReadLine();
  Dispatch(POSITION);
}

// The input thread of the parallel search reads only lines that arrive before the search has
// answered: the main thread closes the input under the lock before it writes "bestmove", so a
// line sent in reply to the answer (or behind a "stop") is left for the command loop.
static pthread_mutex_t TAKE_LOCK = PTHREAD_MUTEX_INITIALIZER;
static std::atomic<uint8> INPUT_OPEN;

void OpenInputForSearch() { INPUT_OPEN = 1; }

void CloseInputForSearch() {
  pthread_mutex_lock(&TAKE_LOCK);
  INPUT_OPEN = 0;
  pthread_mutex_unlock(&TAKE_LOCK);
}

bool InputOpenForSearch() { return INPUT_OPEN; }

bool InputWhileSearching(typePOS *POSITION) {
  pthread_mutex_lock(&TAKE_LOCK);
  bool taken = INPUT_OPEN && TryInput();
  if (taken) ReadLine();
  pthread_mutex_unlock(&TAKE_LOCK);
  if (taken) Dispatch(POSITION);
  return taken;
}

// ---------------------------------------------------------------- option variables
// Each starts at the default of its row below; SetOptionDefaults restores them.
volatile uint8 TITANIC_MODE = 0;
int CPUS_SIZE = 1;
uint8 UCI_PONDER = 0, VERIFY_NULL = 1, USE_ALTERNATIVE_TIME = 0, ALLOW_INSTANT_MOVE = 1;
int BUFFER_TIME = 0, OUTPUT_DELAY = 0;
char ZARTH_TRIPLE_DIR[UCI_STRING_SIZE], ZARTH_TOTAL_DIR[UCI_STRING_SIZE];
int MULTI_PV = 1, MULTI_CENTI_PAWN_PV = 65535, RANDOM_COUNT = 0, RANDOM_BITS = 1;
int UCI_White_Bishops_Scale = 45, UCI_White_Pawn_Scale = 100, UCI_White_Knight_Scale = 300,
    UCI_White_Light_Scale = 310, UCI_White_Dark_Scale = 310, UCI_White_Rook_Scale = 500,
    UCI_White_Queen_Scale = 950;
int UCI_Black_Bishops_Scale = 45, UCI_Black_Pawn_Scale = 100, UCI_Black_Knight_Scale = 300,
    UCI_Black_Light_Scale = 310, UCI_Black_Dark_Scale = 310, UCI_Black_Rook_Scale = 500,
    UCI_Black_Queen_Scale = 950;
int UCI_MATERIAL_WEIGHTING = 1024, UCI_KING_SAFETY_WEIGHTING = 1024, UCI_PAWNS_WEIGHTING = 1024;
uint8 ALWAYS_ANALYZE = 0, TRY_PV_IN_ANALYSIS = 1, SEND_CURR_MOVE = 0, DO_HASH_FULL = 1;
int EASY_FACTOR = 15, EASY_FACTOR_PONDER = 33, BATTLE_FACTOR = 100, ORDINARY_FACTOR = 75, ABSOLUTE_PERCENT = 25,
    DESIRED_MILLIS = 40, BOOK_EXIT_MOVES = 0;
uint8 EXTEND_IN_CHECK = 0;

// ---------------------------------------------------------------- option table
// Rows without an action only set their variable; the table ends with a row of type -1.
#define SPIN(name, min, max, def, var, action) {name, UCI_SPIN, min, max, def, var, action}
#define CHECK(name, def, var, action) {name, UCI_CHECK, 0, 0, def, (void *)(var), action}
#define BUTTON(name, action) {name, UCI_BUTTON, 0, 0, 0, nullptr, action}
#define STRING(name, var) {name, UCI_STRING, 0, 0, 0, var, nullptr}

UCI_type UCI_OPTIONS[256] = {
    SPIN("Hash", 1, 65536, 32, nullptr, InitHash),
    SPIN("PawnsHash", 1, 1024, 2, nullptr, InitPawnHash),
    SPIN("PVHash", 1, 1024, 1, nullptr, InitPVHash),
    CHECK("TitanicMode", 0, &TITANIC_MODE, zund_init_smp),
    SPIN("TitanicCPUsSizings", 1, TITANIC_MAX_CPUS, 1, &CPUS_SIZE, zund_init_smp),
    CHECK("Ponder", 0, &UCI_PONDER, nullptr),
    CHECK("VerifyNullMove", 1, &VERIFY_NULL, nullptr),
    CHECK("AlternativeTimeUsage", 0, &USE_ALTERNATIVE_TIME, nullptr),
    CHECK("AllowInstantMoveFromHash", 1, &ALLOW_INSTANT_MOVE, nullptr),
    SPIN("BufferTime", 0, 10000, 0, &BUFFER_TIME, nullptr),
    SPIN("OutputDelay", 0, 60000, 0, &OUTPUT_DELAY, nullptr),
    STRING("ZarthTripleBaseDirectory", ZARTH_TRIPLE_DIR),
    BUTTON("LoadZarthTripleBases", LoadZarthTripleBases),
    STRING("ZarthTotalBaseDirectory", ZARTH_TOTAL_DIR),
    BUTTON("RegisterZarthTotalBases", RegisterZarthTotalBases),
    SPIN("ZarthTotalBaseCacheSize", 1, 1024, 1, nullptr, SetTotalBaseCache),
    SPIN("MultiPV", 1, 250, 1, &MULTI_PV, nullptr),
    SPIN("MultiCentiPawnPV", 1, 65535, 65535, &MULTI_CENTI_PAWN_PV, nullptr),
    SPIN("RandomCount", 0, 8, 0, &RANDOM_COUNT, nullptr),
    SPIN("RandomBits", 1, 3, 1, &RANDOM_BITS, nullptr),
    SPIN("WhiteBishopPair", 1, 150, 45, &UCI_White_Bishops_Scale, InitMaterialValue),
    SPIN("WhitePawn", 50, 200, 100, &UCI_White_Pawn_Scale, InitMaterialValue),
    SPIN("WhiteKnight", 150, 500, 300, &UCI_White_Knight_Scale, InitMaterialValue),
    SPIN("WhiteLightBishop", 150, 500, 310, &UCI_White_Light_Scale, InitMaterialValue),
    SPIN("WhiteDarkBishop", 150, 500, 310, &UCI_White_Dark_Scale, InitMaterialValue),
    SPIN("WhiteRook", 300, 700, 500, &UCI_White_Rook_Scale, InitMaterialValue),
    SPIN("WhiteQueen", 500, 1500, 950, &UCI_White_Queen_Scale, InitMaterialValue),
    SPIN("BlackBishopPair", 1, 150, 45, &UCI_Black_Bishops_Scale, InitMaterialValue),
    SPIN("BlackPawn", 50, 200, 100, &UCI_Black_Pawn_Scale, InitMaterialValue),
    SPIN("BlackKnight", 150, 500, 300, &UCI_Black_Knight_Scale, InitMaterialValue),
    SPIN("BlackLightBishop", 150, 500, 310, &UCI_Black_Light_Scale, InitMaterialValue),
    SPIN("BlackDarkBishop", 150, 500, 310, &UCI_Black_Dark_Scale, InitMaterialValue),
    SPIN("BlackRook", 300, 700, 500, &UCI_Black_Rook_Scale, InitMaterialValue),
    SPIN("BlackQueen", 500, 1500, 950, &UCI_Black_Queen_Scale, InitMaterialValue),
    SPIN("MaterialWeighting", 512, 2048, 1024, &UCI_MATERIAL_WEIGHTING, InitMaterialValue),
    SPIN("KingSafetyWeighting", 512, 2048, 1024, &UCI_KING_SAFETY_WEIGHTING, nullptr),
    SPIN("PawnsWeighting", 512, 2048, 1024, &UCI_PAWNS_WEIGHTING, PawnHashReset),
    CHECK("AlwaysAnalyze", 0, &ALWAYS_ANALYZE, nullptr),
    CHECK("TryPVinAnalysis", 1, &TRY_PV_IN_ANALYSIS, nullptr),
    CHECK("SendCurrmove", 0, &SEND_CURR_MOVE, nullptr),
    CHECK("DoHashFull", 1, &DO_HASH_FULL, nullptr),
    SPIN("TimeEasyFactor", 10, 100, 15, &EASY_FACTOR, nullptr),
    SPIN("TimeEasyFactorPonder", 10, 100, 33, &EASY_FACTOR_PONDER, nullptr),
    SPIN("TimeBattleFactor", 10, 500, 100, &BATTLE_FACTOR, nullptr),
    SPIN("TimeOrdinaryFactor", 10, 500, 75, &ORDINARY_FACTOR, nullptr),
    SPIN("TimeAbsolutePercent", 10, 100, 25, &ABSOLUTE_PERCENT, nullptr),
    SPIN("TimeDesiredMillis", 10, 1000, 40, &DESIRED_MILLIS, nullptr),
    SPIN("TimeBookExitMoves", 0, 20, 0, &BOOK_EXIT_MOVES, nullptr),
    CHECK("ExtraExtendInCheck", 0, &EXTEND_IN_CHECK, nullptr),
    // The name testers' tools set; it drives the two thread options above.
    SPIN("Threads", 1, MAX_THREADS, 1, nullptr, SetThreads),
    CHECK("UCI_Chess960", 0, &UCI_CHESS960, nullptr),
    {"", -1, 0, 0, 0, nullptr, nullptr},
};

void SetOptionDefaults() {
  for (UCI_type *row = UCI_OPTIONS; row->type != -1; row++) {
    if (!row->var) continue;
    if (row->type == UCI_SPIN) *(int *)row->var = row->def;
    if (row->type == UCI_CHECK) *(uint8 *)row->var = (uint8)row->def;
    if (row->type == UCI_STRING) ((char *)row->var)[0] = 0;
  }
}

void uciNew() {
  for (const UCI_type *row = UCI_OPTIONS; row->type != -1; row++) {
    switch (row->type) {
      case UCI_SPIN:
        SEND("option name %s type spin min %d max %d default %d\n", row->name, row->min, row->max, row->def);
        break;
      case UCI_CHECK:
        SEND("option name %s type check default %s\n", row->name, row->def ? "true" : "false");
        break;
      case UCI_BUTTON:
        SEND("option name %s type button\n", row->name);
        break;
      case UCI_STRING:
        SEND("option name %s type string default NULL\n", row->name);
        break;
    }
  }
  SEND("uciok\n");
}

// A decimal number as the GUI sent it; no digits read as 0, and values beyond the int range stop
// at its ends before the row's own bounds are applied.
static int ReadSpinValue(const char *text) {
  long n = strtol(text, nullptr, 10);
  if (n > 2147483647L) return 2147483647;
  if (n < -2147483647L - 1) return -2147483647 - 1;
  return (int)n;
}

// The word "value" after the option's name, in any case; null when there is none.
static const char *ValueWord(const char *text) {
  for (const char *p = text; (p = strcasestr(p, "value")); p += 5)
    if ((p == text || p[-1] == ' ') && (p[5] == ' ' || p[5] == 0)) return p;
  return nullptr;
}

// Option names, and the words true and false, are matched in any case, as the protocol asks;
// the text of a string option keeps its case.
void SetOption(const char *text) {
  UCI_type *row = UCI_OPTIONS;
  size_t name_length = 0;
  for (; row->type != -1; row++) {
    name_length = strlen(row->name);
    if (!strncasecmp(text, row->name, name_length) && (text[name_length] == ' ' || text[name_length] == 0)) break;
  }
  if (row->type == -1) {
    SEND("info string Optional unknown: %s\n", text);
    return;
  }
  if (row->type == UCI_BUTTON) {
    int worked = row->action ? row->action(0) : 0;
    SEND("info string Button %s pushed, action worked %s\n", row->name, worked ? "true" : "false");
    return;
  }
  const char *value = ValueWord(text + name_length);
  if (!value) return;
  value += 5;
  if (*value) value++;  // the separator after the word

  if (row->type == UCI_STRING) {
    // The default the option line announces, sent back by a GUI, and an empty text: no directory.
    char *var = (char *)row->var;
    if (!strcasecmp(value, "NULL")) value = "";
    strncpy(var, value, UCI_STRING_SIZE - 1);  // a longer text is cut to what the variable holds
    var[UCI_STRING_SIZE - 1] = 0;
    SEND("info string Optional %s %s\n", row->name, var[0] ? var : "NULL");
  } else if (row->type == UCI_CHECK) {
    uint8 *var = (uint8 *)row->var;
    bool known = true;
    if (!strcasecmp(value, "false"))
      *var = 0;
    else if (!strcasecmp(value, "true"))
      *var = 1;
    else
      known = false;
    if (known && row->action) row->action(0);
    SEND("info string Optional %s %s\n", row->name, *var ? "true" : "false");
  } else {
    int n = ReadSpinValue(value);
    if (n < row->min) n = row->min;
    if (n > row->max) n = row->max;
    if (row->var) *(int *)row->var = n;
    if (row->action) {
      int result = row->action(n);
      if (result) n = result;
    }
    SEND("info string Optional %s %d\n", row->name, n);
  }
}
