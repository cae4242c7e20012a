// The search entry (one "go" from start to "bestmove") and everything the engine reports about a
// search: the principal-variation lines, the once-a-second status line and the final move.
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include "null_move.h"
#include "quorvel.h"

typeMPV MPV[256];
std::atomic<uint8> DO_OUTPUT;
uint8 SEND_HASH = 1;

#define MATE_REPORT 27952  // scores beyond this are written as moves to mate
#define PV_MAX_MOVES 250
#define PV_TEXT_SIZE 2048
#define REPORT_LINE_SIZE (PV_TEXT_SIZE + 256)
#define HISTORY_MAX_PLIES 110  // game positions loaded for repetitions

// ---------------------------------------------------------------- texts

char *cp_mate(int value, char *buffer) {
  if (value > MATE_REPORT)
    sprintf(buffer, "mate %d", (30001 - value) / 2);
  else if (value < -MATE_REPORT)
    sprintf(buffer, "mate %d", (-30000 - value) / 2);
  else
    sprintf(buffer, "cp %d", value);
  return buffer;
}

char *MODIFIER(int alpha, int value, int beta, char *buffer) {
  if (value <= alpha)
    strcpy(buffer, " upperbound");
  else if (value >= beta)
    strcpy(buffer, " lowerbound");
  else
    buffer[0] = 0;
  return buffer;
}

// Appends formatted text without ever passing the end of the buffer.
struct typeText {
  char *buffer;
  int size, length;
};

__attribute__((format(printf, 2, 3))) static void Append(typeText *t, const char *fmt, ...) {
  if (t->length >= t->size - 1) return;
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(t->buffer + t->length, t->size - t->length, fmt, ap);
  va_end(ap);
  if (n > 0) t->length = n < t->size - t->length ? t->length + n : t->size - 1;
}

// ---------------------------------------------------------------- principal variations

static sint64 Nps(uint64 nodes, sint64 ms) { return ms ? (sint64)(nodes / ms) * 1000 : 0; }

// The move the tables hold for the position with key Z: the PV table first, then the main table.
static uint32 StoredMove(uint64 Z) {
  const typePVHash *pv = PVHashBucket(Z);
  for (int i = 0; i < 4; i++) {
    const typePVHash p = LoadEntry(pv + i);
    if (p.hash == Z && p.move) return p.move;
  }
  const typeHash *H = HashBucket(Z);
  typeHash e;
  for (int i = 0; i < 4; i++)
    if (LoadHashIfTag(H + i, (uint32)(Z >> 32), &e, 0)) return e.move;  // the move alone
  return 0;
}

static bool MoveIsPseudoLegal(typePOS *POSITION, uint32 move) {
  return POSITION->wtm ? WhiteOK(POSITION, move) : BlackOK(POSITION, move);
}

// Writes the text of the line that starts with first: the following moves are read from the
// tables, each made on the board, until a position repeats, no sound move is stored, the line is
// 250 moves long or the fifty-move count runs out. The board is restored afterwards.
static void LineText(typePOS *POSITION, uint32 first, typeText *text) {
  uint64 keys[PV_MAX_MOVES + 1];
  uint32 made[PV_MAX_MOVES];
  int n = 0, stacked = 0;
  char move_text[MOVE_TEXT_SIZE];
  keys[stacked++] = POSITION->DYN->HASH;
  uint32 move = first & MOVE_CODE_MASK;
  for (;;) {
    Make(POSITION, move);
    Eval(POSITION, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, move);
    made[n++] = move;
    // A table move can be pseudo-legal only: one that exposes its own king ends the line unshown.
    if (n > 1 && MoverInCheck(POSITION)) {
      Undo(POSITION, made[--n]);
      break;
    }
    Append(text, n > 1 ? " %s" : "%s", Notate(move, move_text));
    uint64 key = POSITION->DYN->HASH;
    bool repeated = false;
    for (int i = 0; i < stacked; i++) repeated |= keys[i] == key;
    if (repeated) break;
    keys[stacked++] = key;
    if (n >= PV_MAX_MOVES || POSITION->DYN->reversible > 100) break;
    move = StoredMove(key);
    if (!move || !MoveIsPseudoLegal(POSITION, move)) break;
  }
  while (n) Undo(POSITION, made[--n]);
}

static void PVReport(typePOS *POSITION, sint64 time, int alpha, int value, int beta) {
  if (time < (sint64)OUTPUT_DELAY * 1000) return;
  DO_OUTPUT = 1;
  uint64 nodes = NodeTotal(&ROOT_POSIZIONE0), hits = HitTotal(&ROOT_POSIZIONE0);
  sint64 ms = time / 1000;
  if (MULTI_PV < 1) return;
  // The multi-line root's lines are shown only by the search that found them; any other search
  // (the game root, a tablebase answer) reports its own single line.
  const bool several = MULTI_PV > 1 && MPV_START_CLOCK == START_CLOCK;
  if (!several) {
    MPV[0].move = ROOT_BEST_MOVE;
    MPV[0].Value = value;
    MPV[0].alpha = alpha;
    MPV[0].beta = beta;
    MPV[0].depth = ROOT_DEPTH;
  }
  int cpu = POSITION->cpu;
  for (int i = 0; i < (several ? MULTI_PV : 1) && i < 256 && MPV[i].move; i++) {
    char line[REPORT_LINE_SIZE], pv[PV_TEXT_SIZE];
    typeText t = {line, sizeof line, 0}, p = {pv, sizeof pv, 0};
    LineText(POSITION, MPV[i].move, &p);
    Append(&t, "info multipv %d time %lld nodes %lld nps %lld", i + 1, (long long)ms, (long long)nodes,
           (long long)Nps(nodes, ms));
    if (hits) Append(&t, " tbhits %lld", (long long)hits);
    Append(&t, " score %s%s depth %d pv %s\n", cp_mate(MPV[i].Value, STRING2[cpu]),
           MODIFIER(MPV[i].alpha, MPV[i].Value, MPV[i].beta, STRING3[cpu]), (int)(MPV[i].depth / 2), pv);
    SEND("%s", line);
  }
}

void Information(typePOS *POSITION, sint64 time, int alpha, int value, int beta) {
  PVReport(POSITION, time, alpha, value, beta);
}

// The whole window: the final line carries no bound marker.
void FinalInformation(typePOS *POSITION, sint64 time, int value) { PVReport(POSITION, time, -32767, value, 32767); }

// ---------------------------------------------------------------- status line

// Per mille of a thousand pseudo-random main-table entries written in this search.
static int HashUsage(sint64 time, uint64 nodes) {
  uint64 state = (uint64)time + (uint64)clock() + nodes;
  int used = 0;
  for (int i = 0; i < 1000; i++) {
    state = state * 0xeca97530f2468bd1ULL + 0x43218765edcb09afULL;
    int t = HASH_WHICH[state >> 60];
    if (!TABLE_ARR[t]) continue;
    const typeHash e = LoadEntry(TABLE_ARR[t] + (state & (MASK_ARR[t] + 3)));
    if (e.hash && e.age == (uint8)AGE) used++;
  }
  return used;
}

void Info(sint64 time) {
  if (time < (sint64)OUTPUT_DELAY * 1000) return;
  DO_OUTPUT = 1;
  uint64 nodes = NodeTotal(&ROOT_POSIZIONE0), hits = HitTotal(&ROOT_POSIZIONE0);
  int usage = DO_HASH_FULL ? HashUsage(time, nodes) : 0;
  LAST_MESSAGE = time;
  sint64 ms = time / 1000;
  sint64 cpu_us = (sint64)((double)(clock() - INIT_CLOCK) * 1000000.0 / CLOCKS_PER_SEC);
  char line[256];
  typeText t = {line, sizeof line, 0};
  Append(&t, "info time %lld nodes %lld nps %lld", (long long)ms, (long long)nodes, (long long)Nps(nodes, ms));
  if (usage) Append(&t, " hashfull %d", usage);
  if (hits) Append(&t, " tbhits %lld", (long long)hits);
  Append(&t, " cpuload %d\n", time > 0 ? (int)((double)cpu_us / (double)time * 1000.0) : 0);
  SEND("%s", line);
}

// ---------------------------------------------------------------- final move

// The reply expected after the best move: the stored line's next move, or with pondering on the
// result of short searches. 0 when there is no sound one. The best move is on the board.
static uint32 PonderMove(typePOS *POSITION) {
  uint64 Z = POSITION->DYN->HASH;
  uint32 move = 0;
  const typePVHash *pv = PVHashBucket(Z);
  for (int i = 0; i < 4 && !move; i++) {
    const typePVHash p = LoadEntry(pv + i);
    if (p.hash == Z) move = p.move;
  }
  if (!move && UCI_PONDER) {
    int check = (POSITION->wtm ? POSITION->DYN->wKcheck : POSITION->DYN->bKcheck) != 0;
    for (int depth = 2; depth <= 10; depth += 2) {
      if (POSITION->wtm)
        PVNodeWhite(POSITION, -32750, 32750, depth, check);
      else
        PVNodeBlack(POSITION, -32750, 32750, depth, check);
    }
    move = (POSITION->DYN + 1)->move;
  }
  move &= MOVE_CODE_MASK;
  if (!move || !MoveIsPseudoLegal(POSITION, move)) return 0;
  Make(POSITION, move);
  Eval(POSITION, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, move);
  bool exposed = MoverInCheck(POSITION);
  Undo(POSITION, move);
  return exposed ? 0 : move;
}

void OutputBestMove(typePOS *POSITION) {
  uint32 best = ROOT_BEST_MOVE & MOVE_CODE_MASK;
  if (!best) {
    // A root without a legal move still gets its score: mated on the board, or stalemate.
    if (NoLegalMove(POSITION)) SEND((POSITION->wtm ? POSITION->DYN->wKcheck : POSITION->DYN->bKcheck) ? "info depth 0 score mate 0\n" : "info depth 0 score cp 0\n");
    SEND("bestmove 0000\n");
    return;
  }
  int cpu = POSITION->cpu;
  Make(POSITION, best);
  Eval(POSITION, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, best);
  if (SEND_HASH) SEND("info string hash %lld\n", (long long)POSITION->DYN->HASH);
  uint32 ponder = PonderMove(POSITION);
  Undo(POSITION, best);
  if (ponder)
    SEND("bestmove %s ponder %s\n", Notate(best, STRING1[cpu]), Notate(ponder, STRING2[cpu]));
  else
    SEND("bestmove %s\n", Notate(best, STRING1[cpu]));
}

// ---------------------------------------------------------------- the search entry

// Puts the game positions since the last irreversible move on the repetition stack, oldest first,
// the current one last. Only as many as the per-ply records still hold can be loaded.
static void LoadHistory(typePOS *POSITION) {
  typeDYNAMIC *D = POSITION->DYN;
  int plies = D->reversible;
  if (plies > HISTORY_MAX_PLIES) plies = -1;  // too old to matter: an empty stack
  if (plies > D - POSITION->DYN_ROOT) plies = (int)(D - POSITION->DYN_ROOT);
  if (plies < 0) {
    POSITION->STACK[0] = D->HASH;
    POSITION->StackHeight = 0;
    return;
  }
  for (int i = 0; i <= plies; i++) POSITION->STACK[i] = (D - plies + i)->HASH;
  POSITION->StackHeight = plies;
  if (!ANALYSING) return;
  // Analysis: only a position that occurred twice before counts as drawn when reached again.
  uint64 *stack = POSITION->STACK;
  for (int i = 0; i < plies; i++) {
    bool again = false;
    for (int j = i + 2; j < plies && !again; j += 2) again = stack[j] == stack[i];
    if (!again) stack[i] = 0;
  }
  for (int i = 1; i <= plies; i++) (D - plies + i)->move = 0;
}

// Takes back the moves a halted search left on the board, null moves included.
static void Unwind(typePOS *POSITION) {
  while (POSITION->DYN > POSITION->DYN_ROOT + 1) {
    uint32 move = POSITION->DYN->move;
    if (move)
      Undo(POSITION, move);
    else
      UndoNull(POSITION);
  }
}

static void RunRoot(typePOS *POSITION) {
  if (POSITION->wtm)
    TopWhite(POSITION);
  else
    TopBlack(POSITION);
}

void Search(typePOS *POSITION) {
  SEARCH_IS_DONE = 0;
  SUPPRESS_INPUT = 0;
  SINCE_NEW_GAME = NEW_GAME ? 0 : SINCE_NEW_GAME + 1;
  NEW_GAME = 0;
  START_CLOCK = GetClock();
  INIT_CLOCK = (sint64)clock();
  DO_OUTPUT = 0;
  PONDER_HIT = 0;
  POSITION->nodes = 0;
  SetStop(POSITION, 0);
  StartPolling(START_CLOCK);
  ROOT_SCORE = ROOT_DEPTH = 0;
  ROOT_BEST_MOVE = 0;

  LoadHistory(POSITION);
  typeDYNAMIC *records = POSITION->DYN_ROOT;
  if (POSITION->DYN != records + 1) memcpy(records + 1, POSITION->DYN, sizeof(typeDYNAMIC));
  memset(records, 0, sizeof(typeDYNAMIC));
  memset(records + 2, 0, 254 * sizeof(typeDYNAMIC));  // killers and other per-ply state
  POSITION->height = 0;
  POSITION->DYN = records + 1;
  IncrementAge();

  // A root the total bases hold is answered from them, without a search ("searchmoves" asks for
  // a search among the listed moves).
  SEARCH_ZARTH_BASES = 1;
  SUPPRESS_INPUT = 1;
  const bool from_tables = !DO_SEARCH_MOVES && ZarthFare(POSITION);
  SUPPRESS_INPUT = 0;
  const bool parallel = !from_tables && ParallelSearch();
  if (!from_tables) {
    ROOT_PREVIOUS = -30000;
    EASY_MOVE = 0;
    POSITION->tbhits = 0;
    if (parallel) {
      // The root runs on the first record of the main thread; the input thread watches the clock
      // and the commands until "bestmove" has been written.
      RunRoot(STUB_ZUND());
      SUPPRESS_INPUT = 1;
      EndParallelSearch();
    } else {
      JUMP_IS_SET = 1;
      if (!setjmp(J)) RunRoot(POSITION);
      SUPPRESS_INPUT = 1;
      JUMP_IS_SET = 0;
      Unwind(POSITION);
    }
    PREVIOUS_DEPTH = ROOT_DEPTH;
    FinalInformation(POSITION, (sint64)(GetClock() - START_CLOCK), ROOT_SCORE);
  }

  // "infinite" and "ponder" answer only when told to. In the parallel mode the input thread
  // reads the commands that end the wait.
  SUPPRESS_INPUT = 0;
  if (DO_INFINITE && !STOP) {
    INFINITE_LOOP = 1;
    while (!STOP) parallel ? NANO_SLEEP(500000) : Input(POSITION);
  }
  if (DO_PONDER && !STOP && !PONDER_HIT) {
    INFINITE_LOOP = 1;
    while (!PONDER_HIT && !STOP) parallel ? NANO_SLEEP(500000) : Input(POSITION);
  }
  INFINITE_LOOP = 0;
  SUPPRESS_INPUT = 1;
  if (parallel) CloseInputForSearch();
  OutputBestMove(POSITION);
  SUPPRESS_INPUT = 0;
  SEARCH_IS_DONE = 1;
  if (parallel) WaitForInputThread();
  if (UCI_NEW_GAME) {
    UCI_NEW_GAME = 0;
    NewGame(POSITION, 1);
  }
  while (STALL_MODE) NANO_SLEEP(1000000);
}
