// Search control: the "go" parser, the two time rules, the periodic check of clock, limits and
// standard input during a search, the halt and the ponder hit.
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include "quorvel.h"

uint64 NODE_CHECK;  // the node count at which the search polls next

// The search polls the clock and standard input about this often, whatever its speed, so that
// the hard limit is kept and "stop" and "isready" are answered within about a millisecond. The
// number of nodes to the next poll follows the speed measured between the last two polls.
#define POLL_INTERVAL 500  // microseconds
#define POLL_NODES_MIN 16
#define POLL_NODES_MAX 65536
static uint64 poll_nodes = 1024, last_poll_nodes, last_poll_clock;
// A search is never left before the root has a move to answer with: until then the leave is
// only noted, and the next poll takes it.
static bool leave_pending;

void StartPolling(uint64 now) {
  last_poll_clock = now;
  last_poll_nodes = 0;
  poll_nodes = 1024;
  NODE_CHECK = NODE_LIMIT && NODE_LIMIT < poll_nodes ? NODE_LIMIT : poll_nodes;
  leave_pending = false;
}

// Sets the node count of the next poll. A node limit is polled exactly where it falls.
static void ScheduleNextPoll(typePOS *POSITION, uint64 now) {
  uint64 nodes = POSITION->nodes, done = nodes - last_poll_nodes, spent = now - last_poll_clock;
  if (now > last_poll_clock && nodes > last_poll_nodes) {
    uint64 wanted = done * POLL_INTERVAL / spent;
    poll_nodes = std::clamp<uint64>(wanted, POLL_NODES_MIN, POLL_NODES_MAX);
  } else if (nodes > last_poll_nodes) {
    poll_nodes = std::min<uint64>(poll_nodes * 2, POLL_NODES_MAX);  // faster than the clock ticks
  }
  last_poll_nodes = nodes;
  last_poll_clock = now;
  NODE_CHECK = nodes + poll_nodes;
  if (NODE_LIMIT && NODE_CHECK > NODE_LIMIT) NODE_CHECK = std::max<uint64>(NODE_LIMIT, nodes + 1);
}

std::atomic<uint8> STOP, DO_PONDER, DO_INFINITE, PONDER_HIT;
std::atomic<uint8> NEW_PONDERHIT;
int DEPTH = DEPTH_NO_LIMIT;
uint64 NODE_LIMIT;
int MATE_LIMIT;
std::atomic<sint64> ABSOLUTE_TIME = TIME_NO_LIMIT;
sint64 DESIRED_TIME = TIME_NO_LIMIT;
sint64 EASY_TIME = TIME_NO_LIMIT, BATTLE_TIME = TIME_NO_LIMIT, ORDINARY_TIME = TIME_NO_LIMIT;
sint64 INCREMENT;
std::atomic<sint64> LAST_MESSAGE;
int moves_in_control, old_mtg;
sint64 total_white_time, total_black_time;
float time_factor = 1.0f;
uint8 INCREASED_DEPTH;
uint8 ANALYSING;
uint8 DO_SEARCH_MOVES;
uint32 SEARCH_MOVES[SEARCH_MOVES_SIZE];
uint8 NEW_GAME;
int SINCE_NEW_GAME;
uint64 START_CLOCK;
sint64 INIT_CLOCK;

// "mate N" without any other limit runs as "infinite", but a mate found ends it with "bestmove"
// at once, unlike an explicit "infinite", which still waits for "stop".
static uint8 INFINITE_BY_MATE;

// Microseconds of the clock kept back on every move, below which the engine moves at once, and
// the limit of such a move.
#define TIME_RESERVE 30000
#define TIME_EMERGENCY 10000
#define TIME_EMERGENCY_SEARCH 1000

// Clock values beyond this many milliseconds (about 31 years) are taken as this, so that no
// product of the time rules can overflow.
#define MS_MAX 1000000000000LL

// ---------------------------------------------------------------- time rules

static sint64 Min(sint64 a, sint64 b) { return a < b ? a : b; }
static sint64 Max(sint64 a, sint64 b) { return a > b ? a : b; }

void TimeManager(sint64 TIME, sint64 INCREMENT, int mtg) {
  if (mtg > 0) {
    sint64 m = Min(mtg, 25);
    DESIRED_TIME = TIME / m + INCREMENT;
    ABSOLUTE_TIME = TIME * m / (4 * m - 3) - (TIME <= 9999999 ? TIME / 10 : 1000000);
    if (m == 1) ABSOLUTE_TIME -= ABSOLUTE_TIME > 9999999 ? 1000000 : ABSOLUTE_TIME / 10;
    ABSOLUTE_TIME = Max(ABSOLUTE_TIME, 1000);
  } else {
    ABSOLUTE_TIME = Max(TIME * ABSOLUTE_PERCENT / 100 - 10000, 1000);
    DESIRED_TIME = TIME * DESIRED_MILLIS / 1000 + INCREMENT;
  }
  // Leaving the opening book: the first searches of a game get more time. The count is the one
  // this search will have (0 for the first search after a new game).
  int since = NEW_GAME ? 0 : SINCE_NEW_GAME + 1;
  if (since < BOOK_EXIT_MOVES) DESIRED_TIME += DESIRED_TIME * (BOOK_EXIT_MOVES - since) / BOOK_EXIT_MOVES;
  DESIRED_TIME = Max(Min(DESIRED_TIME, ABSOLUTE_TIME), 1000);
  EASY_TIME = DESIRED_TIME * (UCI_PONDER ? EASY_FACTOR_PONDER : EASY_FACTOR) / 100;
  BATTLE_TIME = DESIRED_TIME * BATTLE_FACTOR / 100;
  ORDINARY_TIME = DESIRED_TIME * ORDINARY_FACTOR / 100;
}

// Products are taken in 128 bits: the squares of long clocks exceed 64 bits.
typedef __int128 wide;

void TimeManagerAlternative(sint64 TOTAL_TIME, sint64 TIME, sint64 INCREMENT, int mtg) {
  sint64 T = Max(TIME * 9 / 10, TIME - 500000);
  // A period total that is not positive (a clock at zero or below) says nothing about the
  // schedule; the remaining time itself stands in for it.
  if (TOTAL_TIME <= 0) TOTAL_TIME = Max(T, 1);
  sint64 D, A;
  if (mtg > 0) {
    old_mtg = mtg;
    time_factor = ((float)moves_in_control * (float)T) / ((float)TOTAL_TIME * (float)mtg);
    if (time_factor >= 1.0f)
      D = (sint64)std::min((float)T, time_factor * time_factor * (float)T / (float)mtg + (float)INCREMENT);
    else
      D = T / mtg + INCREMENT;
    if (time_factor >= 1.2f || mtg <= 2)
      A = (sint64)((wide)(mtg + 1) * T / (mtg + 2));
    else
      A = (sint64)std::min((float)T * time_factor * (float)(mtg + 2) / (float)(mtg + 3), 6.0f * (float)D);
    ABSOLUTE_TIME = Max(A, 10000);
  } else {
    sint64 S = T / 20;
    if (INCREMENT < S) {
      DESIRED_TIME = (sint64)((wide)S * T / ((UCI_PONDER ? 44 : 50) * (wide)S - 20 * (wide)INCREMENT)) + INCREMENT;
      A = (sint64)((wide)S * T / (5 * (wide)S - 3 * (wide)INCREMENT));
    } else {
      A = T / 2;
      DESIRED_TIME = T / (UCI_PONDER ? 24 : 30) + INCREMENT;
    }
    float r = ((float)T + 20.0f * (float)INCREMENT) / (float)TOTAL_TIME;
    if (6.0f * r < 1.0f)
      A /= 2;
    else if (3.0f * r < 1.0f)
      A = (sint64)((float)A * 3.0f * r);
    ABSOLUTE_TIME = A;
    if (T <= 499999) {
      ABSOLUTE_TIME = 10000;
      DESIRED_TIME = 5000;
    }
    if (T >= 500000 && T <= 999999 && INCREMENT <= 499999) {
      ABSOLUTE_TIME = S;
      D = T / 80;
    } else {
      D = DESIRED_TIME;
    }
    if (T >= 1000000 && T <= 1999999 && INCREMENT <= 499999) ABSOLUTE_TIME = T / 10;
  }
  DESIRED_TIME = Max(D, 5000);
  BATTLE_TIME = DESIRED_TIME;
  EASY_TIME = DESIRED_TIME / 4;
  ORDINARY_TIME = 3 * (DESIRED_TIME / 4);
}

// ---------------------------------------------------------------- "go" parser

static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One blank-separated word of the line.
struct typeWord {
  const char *text;
  int length;
};

static const char *NextWord(const char *p, typeWord *w) {
  while (IsBlank(*p)) p++;
  w->text = p;
  while (*p && !IsBlank(*p)) p++;
  w->length = (int)(p - w->text);
  return p;
}

static bool WordIs(const typeWord *w, const char *s) {
  return (int)strlen(s) == w->length && !strncmp(w->text, s, w->length);
}

// A whole word of decimal digits with an optional sign and an optional fraction, which is
// dropped ("2906.5" reads 2906: some controllers send fractional milliseconds); values beyond
// +-10^15 saturate.
static bool WordNumber(const typeWord *w, sint64 *value) {
  int i = 0, digits = 0;
  bool negative = false;
  if (w->length > 0 && (w->text[0] == '-' || w->text[0] == '+')) negative = w->text[i++] == '-';
  sint64 n = 0;
  for (; i < w->length && w->text[i] != '.'; i++, digits++) {
    char c = w->text[i];
    if (c < '0' || c > '9') return false;
    if (n < 1000000000000000LL) n = n * 10 + (c - '0');
  }
  if (i < w->length) i++;  // the point
  for (; i < w->length; i++, digits++)
    if (w->text[i] < '0' || w->text[i] > '9') return false;
  if (!digits) return false;
  *value = negative ? -n : n;
  return true;
}

static void IgnoredWord(const typeWord *w) { SEND("info string ignored go token %.*s\n", w->length, w->text); }

static sint64 Clamp(sint64 v, sint64 lo, sint64 hi) { return v < lo ? lo : v > hi ? hi : v; }

// A move of "searchmoves": only a legal move of the position counts.
static bool WordMove(typePOS *POSITION, const typeWord *w, uint32 *move) {
  char word[8];
  if (w->length > 5) return false;
  memcpy(word, w->text, w->length);
  word[w->length] = 0;
  *move = LegalMove(POSITION, word);
  return *move != 0;
}

uint8 InitSearch(typePOS *POSITION, const char *text) {
  STOP = 0;
  DO_INFINITE = 0;
  DO_PONDER = 0;
  NEW_PONDERHIT = 0;
  DO_SEARCH_MOVES = 0;
  INFINITE_BY_MATE = 0;
  LAST_MESSAGE = 0;
  DEPTH = DEPTH_NO_LIMIT;
  NODE_LIMIT = 0;
  MATE_LIMIT = 0;
  ABSOLUTE_TIME = DESIRED_TIME = TIME_NO_LIMIT;
  sint64 wtime = TIME_NO_LIMIT, btime = TIME_NO_LIMIT, winc = 0, binc = 0;
  int mtg = 0, listed = 0;
  sint64 movetime = TIME_NO_LIMIT;

  typeWord w;
  const char *p = NextWord(text, &w);  // "go"
  for (;;) {
    p = NextWord(p, &w);
    if (!w.length) break;
    if (WordIs(&w, "infinite")) {
      DO_INFINITE = 1;
      continue;
    }
    if (WordIs(&w, "ponder")) {
      DO_PONDER = 1;
      continue;
    }
    if (WordIs(&w, "searchmoves")) {
      DO_SEARCH_MOVES = 1;
      continue;
    }
    static const char *const numbered[] = {"depth", "movetime", "wtime", "btime", "winc",
                                           "binc",  "movestogo", "nodes", "mate", "perft"};
    int key = -1;
    for (int k = 0; k < (int)(sizeof numbered / sizeof numbered[0]); k++)
      if (WordIs(&w, numbered[k])) key = k;
    if (key < 0) {
      uint32 move;
      if (DO_SEARCH_MOVES && listed < SEARCH_MOVES_SIZE - 1 && WordMove(POSITION, &w, &move))
        SEARCH_MOVES[listed++] = move;
      else
        IgnoredWord(&w);
      continue;
    }
    // A keyword without its number is ignored; the word after it is read on its own.
    typeWord arg;
    const char *after = NextWord(p, &arg);
    sint64 n;
    if (!WordNumber(&arg, &n)) {
      IgnoredWord(&w);
      continue;
    }
    p = after;
    switch (key) {
      case 0: DEPTH = (int)Clamp(n, 1, DEPTH_NO_LIMIT); break;
      case 1:
        ABSOLUTE_TIME = movetime = n <= 1 ? 1000 : Min(n, MS_MAX) * 1000;
        break;
      case 2: wtime = Clamp(n, -MS_MAX, MS_MAX) * 1000; break;
      case 3: btime = Clamp(n, -MS_MAX, MS_MAX) * 1000; break;
      case 4: winc = Clamp(n, 0, MS_MAX) * 1000; break;
      case 5: binc = Clamp(n, 0, MS_MAX) * 1000; break;
      case 6: mtg = (int)Clamp(n, 0, 1000000); break;
      case 7: NODE_LIMIT = (uint64)Max(n, 1); break;
      case 8: MATE_LIMIT = (int)Clamp(n, 1, 10000); break;
      case 9: PerftCommand(POSITION, arg.text); return 0;
    }
  }

  EASY_TIME = BATTLE_TIME = ORDINARY_TIME = TIME_NO_LIMIT;
  time_factor = 1.0f;
  INCREASED_DEPTH = 0;

  if (NEW_GAME || old_mtg < mtg) {
    moves_in_control = mtg;
    total_white_time = wtime >= TIME_NO_LIMIT ? TIME_NO_LIMIT : Max(wtime * 95 / 100, wtime - 500000);
    total_black_time = btime >= TIME_NO_LIMIT ? TIME_NO_LIMIT : Max(btime * 95 / 100, btime - 500000);
  }
  sint64 clock = POSITION->wtm ? wtime : btime;
  if (clock >= TIME_NO_LIMIT) {
    ANALYSING = 1;
  } else {
    // A reserve is never planned for: it pays for the engine's own latency on every move (the
    // controller's clock runs from "go" to "bestmove"), so the clock never runs out however
    // long the game lasts.
    sint64 TIME = Max(clock - (sint64)BUFFER_TIME * 1000 - TIME_RESERVE, 0);
    INCREMENT = POSITION->wtm ? winc : binc;
    if (USE_ALTERNATIVE_TIME)
      TimeManagerAlternative(POSITION->wtm ? total_white_time : total_black_time, TIME, INCREMENT, mtg);
    else
      TimeManager(TIME, INCREMENT, mtg);
    // Nearly out of time: the shallowest search, answered at once.
    if (TIME < TIME_EMERGENCY) {
      DEPTH = 1;
      ABSOLUTE_TIME = DESIRED_TIME = EASY_TIME = BATTLE_TIME = ORDINARY_TIME = TIME_EMERGENCY_SEARCH;
    }
    ANALYSING = 0;
  }
  if (MATE_LIMIT && !DO_INFINITE && ANALYSING && movetime == TIME_NO_LIMIT && DEPTH == DEPTH_NO_LIMIT && !NODE_LIMIT) {
    DO_INFINITE = 1;
    INFINITE_BY_MATE = 1;
  }
  // With a clock as well, the clock's limits apply too, but never past the movetime.
  ABSOLUTE_TIME = Min(ABSOLUTE_TIME, movetime);
  DESIRED_TIME = Min(DESIRED_TIME, movetime);
  EASY_TIME = Min(EASY_TIME, movetime);
  BATTLE_TIME = Min(BATTLE_TIME, movetime);
  ORDINARY_TIME = Min(ORDINARY_TIME, movetime);
  // A list without one legal move restricts nothing: all moves are searched.
  if (DO_SEARCH_MOVES && !listed) DO_SEARCH_MOVES = 0;
  if (DO_SEARCH_MOVES) SEARCH_MOVES[listed] = 0;
  return 1;
}

// ---------------------------------------------------------------- halting

// Leaves a running search: the single-thread search through its abort point (the poll runs
// before the make routine changes anything, so the position is whole at that moment); the
// parallel search by stopping every thread when the input thread asks (d = 0), or by the root's
// own stop flag when the root asks after an iteration.
static void LeaveSearch(typePOS *POSITION, int d) {
  SUPPRESS_INPUT = 1;
  if (SMP_HAS_AKTIV) {
    if (d == 0)
      zund_end_smp();
    else
      SetStop(POSITION, 1);
    return;
  }
  if (!JUMP_IS_SET) return;
  if (ROOT_BEST_MOVE) longjmp(J, 1);
  leave_pending = true;
}

void HaltSearch(int d, int code) {
  STOP = 1;
  DO_PONDER = 0;
  DO_INFINITE = 0;
  if (SMP_HAS_AKTIV && d) {  // the root itself asks: STOP ends its iterations
    SUPPRESS_INPUT = 1;
    return;
  }
  LeaveSearch(&ROOT_POSIZIONE0, d);
}

// A limit of the search itself (depth, nodes, mate) was reached. A ponder or infinite search
// still must not answer before "ponderhit" or "stop": it ends its work and waits for them.
static void LimitReached(typePOS *POSITION, int d) {
  if (DO_PONDER || (DO_INFINITE && !INFINITE_BY_MATE))
    LeaveSearch(POSITION, d);
  else
    HaltSearch(d, 2);
}

void ponderhit() {
  if (!DO_PONDER) return;
  PONDER_HIT = 1;
  NEW_PONDERHIT = 1;
  DO_PONDER = 0;
  // The hard limit counts from now; the soft limits keep counting from the start.
  ABSOLUTE_TIME += (sint64)(GetClock() - START_CLOCK);
}

// ---------------------------------------------------------------- the periodic check

static void CheckLimits(typePOS *POSITION, int d) {
  if (d && d == DEPTH) LimitReached(POSITION, d);
  if (NODE_LIMIT && NodeTotal(POSITION) >= NODE_LIMIT) LimitReached(POSITION, d);
  // Mate in MATE_LIMIT moves or fewer for the side to move, proven by a finished iteration.
  if (d && MATE_LIMIT && ROOT_BEST_MOVE && ROOT_SCORE > 27952 && (30001 - ROOT_SCORE) / 2 <= MATE_LIMIT)
    LimitReached(POSITION, d);
}

// The soft limits, read after an iteration or at the first poll after a ponder hit.
static bool SoftLimitReached(sint64 x) {
  return (!BAD_MOVE && x >= BATTLE_TIME) || (EASY_MOVE && x >= EASY_TIME) ||
         (!BATTLE_MOVE && !BAD_MOVE && x >= ORDINARY_TIME);
}

template <bool Alternative> static void Check(typePOS *POSITION, int d, uint64 now) {
  sint64 x = (sint64)(now - START_CLOCK);
  CheckLimits(POSITION, d);
  if (x - LAST_MESSAGE > 1000000) Info(x);
  if (!DO_PONDER && !DO_INFINITE && !(d >= 1 && d <= 7)) {
    if (x > ABSOLUTE_TIME) HaltSearch(d, 1);
    if (d || NEW_PONDERHIT) {
      if (Alternative) {
        SEND("DebugTimeA: NEW_PONDERHIT %d INCREASED_DEPTH %d time_factor %f ", (int)NEW_PONDERHIT, INCREASED_DEPTH,
             (double)time_factor);
        SEND("MOVES: EASY %d BATTLE %d BAD %d ", (int)EASY_MOVE, (int)BATTLE_MOVE, (int)BAD_MOVE);
        SEND(" TIMES: EASY %lld BATTLE %lld ORDINARY %lld CLOCK %lld\n", (long long)EASY_TIME,
             (long long)BATTLE_TIME, (long long)ORDINARY_TIME, (long long)x);
      }
      NEW_PONDERHIT = 0;
      if (SoftLimitReached(x)) {
        if (Alternative && !INCREASED_DEPTH && time_factor > 1.05f)
          INCREASED_DEPTH = 1;  // ahead of schedule: one more iteration
        else
          HaltSearch(d, 1);
      }
    }
  }
  // The parallel search reads input only in its input thread (d = 0), and only while the search
  // owes its answer (the halt above may just have ended the parallel phase).
  if (ParallelSearch()) {
    if (!d)
      while (InputWhileSearching(POSITION)) {}
    return;
  }
  while (TryInput()) Input(POSITION);
}

// The alternative rule may grant one more iteration when it is ahead of schedule.
static void CheckDoneAlternative(typePOS *POSITION, int d, uint64 now) { Check<true>(POSITION, d, now); }

void CheckDone(typePOS *POSITION, int d) {
  uint64 now = GetClock();
  if (!d && !ParallelSearch()) ScheduleNextPoll(POSITION, now);
  if (leave_pending && JUMP_IS_SET && ROOT_BEST_MOVE) longjmp(J, 1);
  if (SUPPRESS_INPUT || !(JUMP_IS_SET || SMP_HAS_AKTIV)) return;
  if (USE_ALTERNATIVE_TIME)
    CheckDoneAlternative(POSITION, d, now);
  else
    Check<false>(POSITION, d, now);
}
