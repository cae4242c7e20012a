// match: plays games between two UCI engines under a clock with increment and referees them.
//
//   match --engine1 CMD [--engine2 CMD] [--games N] [--tc [MOVES/]BASE_MS+INC_MS] [--openings FILE]
//         [--concurrency K] [other flags: see Usage below]
//
// Each engine command runs through /bin/sh. Every move is checked against the referee's own
// legal-move list (match_rules.h); every read from an engine has a deadline, so a silent engine
// cannot stall the runner. Exit status: 0 when no game saw a fault, 1 after any illegal move,
// time loss, crash or hang, 2 for bad arguments or a bad openings file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "match_rules.h"

// ---------------------------------------------------------------- settings

struct EngineSpec {
  std::string command;
  std::string name;                  // from --nameN, else the first word of the engine's "id name"
  std::vector<std::string> options;  // "Name=Value", sent as "setoption" after "uciok"
};

struct Settings {
  EngineSpec engines[2];
  int games = 2;
  long long base_ms = 10000, inc_ms = 100;
  int moves_to_go = 0;          // 0: one period for the game; else BASE is added again every MOVES moves
  int concurrency = 1;
  long long overhead_ms = 50;   // a move may arrive this late after the clock ran out
  long long hang_ms = 1000;     // after a flag fall the engine gets this long to answer "stop"
  long long startup_ms = 10000; // for "uciok" and each "readyok"
  std::string openings_file;
  std::vector<std::string> openings;  // FENs; empty: the start position
  bool verbose = false;
  bool chess960 = false;  // openings read as Chess960 positions; both engines get UCI_Chess960
};

static void Usage(FILE *out) {
  fprintf(out,
          "usage: match --engine1 CMD [--engine2 CMD] [options]\n"
          "  --engine1 CMD, --engine2 CMD  engine command lines (run by /bin/sh); engine2 defaults to engine1\n"
          "  --name1 NAME, --name2 NAME    names in the report (default: first word of \"id name\")\n"
          "  --option1 N=V, --option2 N=V  UCI option for one engine (repeatable); --option N=V for both\n"
          "  --games N                     games to play (default 2)\n"
          "  --tc [MOVES/]BASE+INC         clock per side and increment per move, in ms (default 10000+100);\n"
          "                                with MOVES, BASE is added again after every MOVES moves of a side\n"
          "  --openings FILE               one FEN per line; each is played twice with colours reversed\n"
          "  --concurrency K               games played at once, each by its own engine processes (default 1)\n"
          "  --overhead-ms MS              lateness tolerated before a move counts as a time loss (default 50)\n"
          "  --hang-ms MS                  grace for answering \"stop\" after a time loss; silence is a hang (default 1000)\n"
          "  --startup-ms MS               limit for \"uciok\" and \"readyok\" (default 10000)\n"
          "  --verbose                     print the moves of every game\n"
          "  --chess960                    Chess960 (and double Chess960) games: the openings may give castling\n"
          "                                as Shredder-FEN or X-FEN letters, and UCI_Chess960 is set in both engines\n"
          "exit status: 0 no faults, 1 illegal move, time loss, crash or hang seen, 2 bad arguments\n");
}

static bool ParseCount(const char *text, long long lo, long long hi, long long *value) {
  char *end;
  errno = 0;
  long long v = strtoll(text, &end, 10);
  if (end == text || *end || errno || v < lo || v > hi) return false;
  *value = v;
  return true;
}

static bool ParseTimeControl(const char *text, int *moves_to_go, long long *base, long long *inc) {
  std::string s = text;
  size_t slash = s.find('/');
  *moves_to_go = 0;
  if (slash != std::string::npos) {
    long long moves;
    if (!ParseCount(s.substr(0, slash).c_str(), 1, 10000, &moves)) return false;
    *moves_to_go = (int)moves;
    s.erase(0, slash + 1);
    text = s.c_str();
  }
  size_t plus = s.find('+');
  if (plus == std::string::npos) return ParseCount(text, 1, 86400000, base) && (*inc = 0, true);
  return ParseCount(s.substr(0, plus).c_str(), 1, 86400000, base) &&
         ParseCount(s.substr(plus + 1).c_str(), 0, 3600000, inc);
}

// Reads the openings file: one FEN per line; blank lines and lines starting with '#' are skipped.
static bool ReadOpenings(const std::string &path, bool chess960, std::vector<std::string> *fens) {
  std::ifstream in(path);
  if (!in) {
    fprintf(stderr, "match: cannot read openings file %s\n", path.c_str());
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    size_t a = line.find_first_not_of(" \t\r"), b = line.find_last_not_of(" \t\r");
    if (a == std::string::npos || line[a] == '#') continue;
    std::string fen = line.substr(a, b - a + 1), error;
    MatchBoard board;
    if (!MatchParseFen(fen, &board, &error, chess960)) {
      fprintf(stderr, "match: %s line %d: %s\n", path.c_str(), number, error.c_str());
      return false;
    }
    fens->push_back(fen);
  }
  if (fens->empty()) {
    fprintf(stderr, "match: no FEN in %s\n", path.c_str());
    return false;
  }
  return true;
}

static bool ParseArguments(int argc, char **argv, Settings *s) {
  for (int i = 1; i < argc; i++) {
    std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      Usage(stdout);
      exit(0);
    }
    if (flag == "--verbose") {
      s->verbose = true;
      continue;
    }
    if (flag == "--chess960") {
      s->chess960 = true;
      continue;
    }
    if (i + 1 >= argc) {
      fprintf(stderr, "match: %s needs a value\n", flag.c_str());
      return false;
    }
    const char *value = argv[++i];
    long long n = 0;
    bool ok = true;
    if (flag == "--engine1") s->engines[0].command = value;
    else if (flag == "--engine2") s->engines[1].command = value;
    else if (flag == "--name1") s->engines[0].name = value;
    else if (flag == "--name2") s->engines[1].name = value;
    else if (flag == "--option1" || flag == "--option2" || flag == "--option") {
      ok = strchr(value, '=') != nullptr;
      if (flag != "--option2") s->engines[0].options.push_back(value);
      if (flag != "--option1") s->engines[1].options.push_back(value);
    } else if (flag == "--games") ok = ParseCount(value, 1, 1000000, &n) && (s->games = (int)n, true);
    else if (flag == "--tc") ok = ParseTimeControl(value, &s->moves_to_go, &s->base_ms, &s->inc_ms);
    else if (flag == "--openings") s->openings_file = value;
    else if (flag == "--concurrency") ok = ParseCount(value, 1, 256, &n) && (s->concurrency = (int)n, true);
    else if (flag == "--overhead-ms") ok = ParseCount(value, 0, 600000, &s->overhead_ms);
    else if (flag == "--hang-ms") ok = ParseCount(value, 0, 600000, &s->hang_ms);
    else if (flag == "--startup-ms") ok = ParseCount(value, 1, 600000, &s->startup_ms);
    else {
      fprintf(stderr, "match: unknown flag %s\n", flag.c_str());
      return false;
    }
    if (!ok) {
      fprintf(stderr, "match: bad value '%s' for %s\n", value, flag.c_str());
      return false;
    }
  }
  if (s->engines[0].command.empty()) {
    fprintf(stderr, "match: --engine1 is required\n");
    return false;
  }
  if (s->engines[1].command.empty()) s->engines[1].command = s->engines[0].command;
  if (s->chess960)
    for (EngineSpec &e : s->engines) e.options.push_back("UCI_Chess960=true");
  if (!s->openings_file.empty() && !ReadOpenings(s->openings_file, s->chess960, &s->openings)) return false;
  return true;
}

// ---------------------------------------------------------------- engine processes

static long long NowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

struct Engine {
  pid_t pid = -1;
  int to = -1, from = -1;  // the engine's standard input and output
  std::string pending;     // output read but not yet returned as lines
  std::string id_name;
  std::string ended;       // how the process ended, once it did
};

enum ReadStatus { READ_LINE, READ_TIMEOUT, READ_CLOSED };

// A line longer than this without a newline is cut and returned in pieces.
#define ENGINE_LINE_MAX (1 << 20)

static ReadStatus EngineReadLine(Engine *e, std::string *line, long long deadline_us) {
  for (;;) {
    size_t nl = e->pending.find('\n');
    if (nl != std::string::npos || e->pending.size() >= ENGINE_LINE_MAX) {
      size_t len = nl != std::string::npos ? nl : e->pending.size();
      *line = e->pending.substr(0, len);
      e->pending.erase(0, nl != std::string::npos ? nl + 1 : len);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return READ_LINE;
    }
    if (e->from < 0) return READ_CLOSED;
    long long left = deadline_us - NowUs();
    if (left <= 0) return READ_TIMEOUT;
    struct pollfd p = {e->from, POLLIN, 0};
    int ready = poll(&p, 1, (int)std::min<long long>((left + 999) / 1000, 1 << 30));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return READ_CLOSED;
    if (ready == 0) continue;  // the deadline test above decides
    char chunk[65536];
    ssize_t n = read(e->from, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(e->from);
      e->from = -1;
      continue;
    }
    e->pending.append(chunk, (size_t)n);
  }
}

static bool EngineSend(Engine *e, const std::string &line) {
  if (e->to < 0) return false;
  std::string bytes = line + "\n";
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(e->to, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

static void EngineCloseFds(Engine *e) {
  if (e->to >= 0) close(e->to);
  if (e->from >= 0) close(e->from);
  e->to = e->from = -1;
  e->pending.clear();
}

static std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

// Waits up to wait_ms for the process to end on its own, then kills it. Returns how it ended.
static std::string EngineReap(Engine *e, long long wait_ms) {
  if (e->pid <= 0) return e->ended;
  long long deadline = NowUs() + wait_ms * 1000;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(e->pid, &status, WNOHANG);
    if (r == e->pid) {
      e->ended = DescribeStatus(status);
      break;
    }
    if (r < 0 && errno != EINTR) {
      e->ended = "lost";
      break;
    }
    if (NowUs() >= deadline) {
      kill(e->pid, SIGKILL);
      waitpid(e->pid, &status, 0);
      e->ended = "killed by the runner";
      break;
    }
    usleep(1000);
  }
  e->pid = -1;
  EngineCloseFds(e);
  return e->ended;
}

static void EngineKill(Engine *e) { EngineReap(e, 0); }

// Sends "quit" and lets the engine end by itself for a moment.
static void EngineQuit(Engine *e) {
  if (e->pid <= 0) return;
  EngineSend(e, "quit");
  EngineReap(e, 1000);
}

enum Fault { FAULT_NONE, FAULT_ILLEGAL, FAULT_TIME, FAULT_CRASH, FAULT_HANG };
static const char *FAULT_REASON[] = {"", "illegal-move", "time-forfeit", "crash", "hang"};

// Reads until a line starting with word (and a blank or its end). Other lines are dropped.
static Fault EngineAwait(Engine *e, const char *word, long long deadline_us, std::string *line) {
  size_t len = strlen(word);
  for (;;) {
    ReadStatus r = EngineReadLine(e, line, deadline_us);
    if (r == READ_TIMEOUT) return FAULT_HANG;
    if (r == READ_CLOSED) return FAULT_CRASH;
    if (line->compare(0, len, word) == 0 && (line->size() == len || (*line)[len] == ' ')) return FAULT_NONE;
  }
}

// Starts the engine and takes it through "uci", its options and "isready".
static Fault EngineLaunch(Engine *e, const EngineSpec &setup, const Settings &s, std::string *detail) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return *detail = "no pipe", FAULT_CRASH;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]), close(in[1]);
    return *detail = "no pipe", FAULT_CRASH;
  }
  std::string shell_line = "exec " + setup.command;  // built before the fork: the child only execs
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    return *detail = "cannot fork", FAULT_CRASH;
  }
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execl("/bin/sh", "sh", "-c", shell_line.c_str(), (char *)nullptr);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  e->pid = pid;
  e->to = in[1];
  e->from = out[0];
  e->pending.clear();
  e->ended.clear();
  e->id_name.clear();

  long long deadline = NowUs() + s.startup_ms * 1000;
  std::string line;
  Fault f = EngineSend(e, "uci") ? FAULT_NONE : FAULT_CRASH;
  while (f == FAULT_NONE) {
    ReadStatus r = EngineReadLine(e, &line, deadline);
    if (r != READ_LINE) {
      f = r == READ_TIMEOUT ? FAULT_HANG : FAULT_CRASH;
      break;
    }
    if (line.compare(0, 8, "id name ") == 0) e->id_name = line.substr(8);
    if (line == "uciok") break;
  }
  if (f == FAULT_NONE)
    for (const std::string &option : setup.options) {
      size_t eq = option.find('=');
      EngineSend(e, "setoption name " + option.substr(0, eq) + " value " + option.substr(eq + 1));
    }
  if (f == FAULT_NONE) f = EngineSend(e, "isready") ? EngineAwait(e, "readyok", deadline, &line) : FAULT_CRASH;
  if (f != FAULT_NONE) {
    std::string how = EngineReap(e, 0);
    *detail = f == FAULT_HANG ? "no \"uciok\"/\"readyok\" in time at start-up" : "ended at start-up (" + how + ")";
  }
  return f;
}

// ---------------------------------------------------------------- one game

struct GameRecord {
  int number = 0;
  int white = 0;  // index of the engine playing White
  MatchResult result = MATCH_ONGOING;
  std::string reason;
  int plies = 0;
  Fault fault = FAULT_NONE;
  int fault_engine = -1;
  std::string fault_detail, position;  // the position command at the end of the game
  std::string go;                      // the "go" command of a move that faulted
  long long think_us[2] = {0, 0};      // per engine: time spent on its moves
  int moves[2] = {0, 0};
  long long lowest_clock_ms[2] = {-1, -1};  // lowest clock left after a move, -1 if no move
  long long min_left_us[2] = {0, 0};        // lowest clock after a move's time, before the increment
};

struct Worker {
  const Settings *settings;
  Engine engines[2];
};

static std::string PositionCommand(const std::string &fen, const MatchGame &game) {
  std::string cmd = fen.empty() ? "position startpos" : "position fen ";
  cmd += fen;
  if (!game.moves.empty()) {
    cmd += " moves";
    for (const MatchMove &m : game.moves) {
      cmd += ' ';
      cmd += MatchMoveText(m, game.board.chess960);
    }
  }
  return cmd;
}

// Before a game: a live engine that answers "ucinewgame"/"isready"; a dead or silent one is
// replaced by a fresh process.
static Fault PrepareEngine(Worker *w, int index, std::string *detail) {
  Engine *e = &w->engines[index];
  const Settings &s = *w->settings;
  if (e->pid > 0) {
    std::string line;
    if (EngineSend(e, "ucinewgame") && EngineSend(e, "isready") &&
        EngineAwait(e, "readyok", NowUs() + s.startup_ms * 1000, &line) == FAULT_NONE)
      return FAULT_NONE;
    EngineKill(e);
  }
  Fault f = EngineLaunch(e, s.engines[index], s, detail);
  if (f != FAULT_NONE) return f;
  std::string line;
  if (EngineSend(e, "ucinewgame") && EngineSend(e, "isready") &&
      EngineAwait(e, "readyok", NowUs() + s.startup_ms * 1000, &line) == FAULT_NONE)
    return FAULT_NONE;
  *detail = "no \"readyok\" after \"ucinewgame\"";
  EngineKill(e);
  return FAULT_HANG;
}

static void Forfeit(GameRecord *g, int engine, bool engine_white, Fault f, const std::string &detail) {
  g->result = engine_white ? MATCH_BLACK_WINS : MATCH_WHITE_WINS;
  g->reason = FAULT_REASON[f];
  g->fault = f;
  g->fault_engine = engine;
  g->fault_detail = detail;
}

// Milliseconds with one decimal: time losses often happen with less than a millisecond left.
static std::string Ms(long long us) {
  char text[32];
  snprintf(text, sizeof text, "%.1f", us / 1000.0);
  return text;
}

static GameRecord PlayGame(Worker *w, int number) {
  const Settings &s = *w->settings;
  GameRecord g;
  g.number = number + 1;
  g.white = number % 2;  // engine 1 has White in odd-numbered games
  std::string fen = s.openings.empty() ? "" : s.openings[(number / 2) % s.openings.size()];
  MatchGame game;
  std::string error;
  MatchGameStart(&game, fen.empty() ? MATCH_START_FEN : fen, &error, s.chess960);  // checked when the file was read

  for (int side = 0; side < 2; side++) {  // White's engine first
    int index = side ? 1 - g.white : g.white;
    std::string detail;
    Fault f = PrepareEngine(w, index, &detail);
    if (f != FAULT_NONE) {
      Forfeit(&g, index, side == 0, f, detail);
      g.position = PositionCommand(fen, game);
      return g;
    }
  }

  long long clock_us[2] = {s.base_ms * 1000, s.base_ms * 1000};  // [0] White, [1] Black
  long long inc_us = s.inc_ms * 1000, overhead_us = s.overhead_ms * 1000;
  int made[2] = {0, 0};  // moves played by each side
  for (;;) {
    MatchVerdict v = MatchAdjudicate(game);
    if (v.result != MATCH_ONGOING) {
      g.result = v.result;
      g.reason = v.reason;
      break;
    }
    int side = game.board.white ? 0 : 1;
    int index = side ? 1 - g.white : g.white;
    Engine *e = &w->engines[index];
    std::string go = "go wtime " + std::to_string(clock_us[0] / 1000) + " btime " + std::to_string(clock_us[1] / 1000) +
                     " winc " + std::to_string(s.inc_ms) + " binc " + std::to_string(s.inc_ms);
    if (s.moves_to_go) go += " movestogo " + std::to_string(s.moves_to_go - made[side] % s.moves_to_go);
    std::string line;
    bool sent = EngineSend(e, PositionCommand(fen, game)) && EngineSend(e, go);
    long long start = NowUs();
    Fault f = sent ? EngineAwait(e, "bestmove", start + clock_us[side] + overhead_us, &line) : FAULT_CRASH;
    long long elapsed = NowUs() - start;
    std::string detail;
    if (f == FAULT_HANG) {  // the flag fell; a late answer to "stop" is a time loss, none a hang
      EngineSend(e, "stop");
      Fault late = EngineAwait(e, "bestmove", NowUs() + s.hang_ms * 1000, &line);
      long long answered = NowUs() - start;
      f = late == FAULT_HANG ? FAULT_HANG : FAULT_TIME;
      if (late == FAULT_NONE)
        detail = "answered after " + Ms(answered) + " ms with " + Ms(clock_us[side]) +
                 " ms on the clock";
      else if (late == FAULT_CRASH)
        detail = "no move in " + std::to_string(clock_us[side] / 1000) + " ms, then ended (" + EngineReap(e, 100) + ")";
      else
        detail = "no \"bestmove\" " + std::to_string(s.hang_ms) + " ms after the flag fell; killed";
      if (f == FAULT_HANG) EngineKill(e);
    } else if (f == FAULT_NONE && elapsed > clock_us[side] + overhead_us) {  // read at the edge of the deadline
      f = FAULT_TIME;
      detail = "answered after " + Ms(elapsed) + " ms with " + Ms(clock_us[side]) +
               " ms on the clock";
    }
    if (f == FAULT_CRASH) detail = "ended during its move (" + EngineReap(e, 100) + ")";
    MatchMove move;
    if (f == FAULT_NONE) {
      size_t a = line.find_first_not_of(' ', 8);
      std::string text = a == std::string::npos ? "" : line.substr(a, line.find(' ', a) - a);
      if (!MatchParseMove(game.board, text, &move)) {
        f = FAULT_ILLEGAL;
        detail = "played '" + text + "'";
      }
    }
    if (f != FAULT_NONE) {
      Forfeit(&g, index, side == 0, f, detail);
      g.go = go;
      break;
    }
    g.think_us[index] += elapsed;
    long long left_us = clock_us[side] - elapsed;  // below zero only within the overhead
    if (g.moves[index] == 0 || left_us < g.min_left_us[index]) g.min_left_us[index] = left_us;
    g.moves[index]++;
    clock_us[side] = std::max(0LL, left_us) + inc_us;
    if (s.moves_to_go && ++made[side] % s.moves_to_go == 0) clock_us[side] += s.base_ms * 1000;
    long long left_ms = clock_us[side] / 1000;
    if (g.lowest_clock_ms[index] < 0 || left_ms < g.lowest_clock_ms[index]) g.lowest_clock_ms[index] = left_ms;
    MatchGamePlay(&game, move);
  }
  g.plies = (int)game.moves.size();
  g.position = PositionCommand(fen, game);
  return g;
}

// ---------------------------------------------------------------- the match

struct Tally {
  int wins = 0, draws = 0, losses = 0;
  int faults[5] = {0, 0, 0, 0, 0};
  long long think_us = 0, lowest_clock_ms = -1, min_left_us = 0;
  int moves = 0;
};

static std::mutex REPORT_LOCK;
static std::vector<GameRecord> RECORDS;
static std::atomic<int> NEXT_GAME{0};
static std::string NAMES[2];

static const char *ResultText(MatchResult r) {
  return r == MATCH_WHITE_WINS ? "1-0" : r == MATCH_BLACK_WINS ? "0-1" : "1/2-1/2";
}

static void Report(const Settings &s, const GameRecord &g) {
  std::lock_guard<std::mutex> hold(REPORT_LOCK);
  printf("game %d white=%s black=%s result=%s reason=%s plies=%d\n", g.number, NAMES[g.white].c_str(),
         NAMES[1 - g.white].c_str(), ResultText(g.result), g.reason.c_str(), g.plies);
  if (g.fault != FAULT_NONE)
    printf("  %s by %s: %s\n  at: %s\n", FAULT_REASON[g.fault], NAMES[g.fault_engine].c_str(), g.fault_detail.c_str(),
           g.position.c_str());
  if (!g.go.empty()) printf("  %s\n", g.go.c_str());
  else if (s.verbose)
    printf("  %s\n", g.position.c_str());
  fflush(stdout);
  RECORDS.push_back(g);
}

static void RunWorker(Worker *w) {
  for (;;) {
    int number = NEXT_GAME.fetch_add(1);
    if (number >= w->settings->games) break;
    Report(*w->settings, PlayGame(w, number));
  }
  for (Engine &e : w->engines) EngineQuit(&e);
}

// Report name: the first word of the engine's "id name", else of its command, without path.
static std::string DefaultName(const Engine &e, const EngineSpec &setup) {
  std::string name = e.id_name.empty() ? setup.command : e.id_name;
  name = name.substr(0, name.find(' '));
  if (e.id_name.empty()) name = name.substr(name.rfind('/') + 1);
  return name.empty() ? "engine" : name;
}

int main(int argc, char **argv) {
  signal(SIGPIPE, SIG_IGN);  // a write to an engine that has ended fails instead
  Settings s;
  if (!ParseArguments(argc, argv, &s)) {
    Usage(stderr);
    return 2;
  }
  int workers = std::min(s.concurrency, s.games);
  std::vector<Worker> pool(workers);
  for (Worker &w : pool) w.settings = &s;

  // The first worker's engines are started here, to learn the names before any game is reported.
  for (int i = 0; i < 2; i++) {
    std::string detail;
    Fault f = EngineLaunch(&pool[0].engines[i], s.engines[i], s, &detail);
    NAMES[i] = s.engines[i].name.empty() ? DefaultName(pool[0].engines[i], s.engines[i]) : s.engines[i].name;
    if (f != FAULT_NONE) fprintf(stderr, "match: engine%d (%s): %s\n", i + 1, s.engines[i].command.c_str(), detail.c_str());
  }
  if (NAMES[0] == NAMES[1]) NAMES[0] += "#1", NAMES[1] += "#2";
  std::string moves = s.moves_to_go ? std::to_string(s.moves_to_go) + "/" : "";
  printf("match: %s vs %s, %d games, %s%lld+%lld ms, %s, concurrency %d\n", NAMES[0].c_str(), NAMES[1].c_str(), s.games,
         moves.c_str(), s.base_ms, s.inc_ms,
         s.openings.empty() ? "start position" : (std::to_string(s.openings.size()) + " openings").c_str(), workers);
  fflush(stdout);

  long long start = NowUs();
  std::vector<std::thread> threads;
  for (Worker &w : pool) threads.emplace_back(RunWorker, &w);
  for (std::thread &t : threads) t.join();

  Tally tally[2];
  int faults[5] = {0, 0, 0, 0, 0};
  for (const GameRecord &g : RECORDS) {
    for (int i = 0; i < 2; i++) {
      Tally &t = tally[i];
      bool white = g.white == i;
      if (g.result == MATCH_DRAW) t.draws++;
      else if ((g.result == MATCH_WHITE_WINS) == white) t.wins++;
      else t.losses++;
      t.think_us += g.think_us[i];
      if (g.moves[i] && (t.moves == 0 || g.min_left_us[i] < t.min_left_us)) t.min_left_us = g.min_left_us[i];
      t.moves += g.moves[i];
      if (g.lowest_clock_ms[i] >= 0 && (t.lowest_clock_ms < 0 || g.lowest_clock_ms[i] < t.lowest_clock_ms))
        t.lowest_clock_ms = g.lowest_clock_ms[i];
    }
    if (g.fault != FAULT_NONE) {
      tally[g.fault_engine].faults[g.fault]++;
      faults[g.fault]++;
    }
  }
  for (int i = 0; i < 2; i++) {
    const Tally &t = tally[i];
    int played = t.wins + t.draws + t.losses;
    printf("engine%d %s: %d wins, %d draws, %d losses, score %.1f%%, %d faults, %d moves", i + 1, NAMES[i].c_str(), t.wins,
           t.draws, t.losses, played ? 100.0 * (t.wins + 0.5 * t.draws) / played : 0.0,
           t.faults[1] + t.faults[2] + t.faults[3] + t.faults[4], t.moves);
    if (t.moves) printf(" averaging %lld ms, lowest clock %lld ms", t.think_us / t.moves / 1000, t.lowest_clock_ms);
    printf("\n");
  }
  printf("min clock left:");
  for (int i = 0; i < 2; i++) {
    long long us = tally[i].min_left_us;  // whole milliseconds, rounded down (also below zero)
    if (tally[i].moves) printf("%s %s %lld ms", i ? "," : "", NAMES[i].c_str(), (us - (us < 0 ? 999 : 0)) / 1000);
    else printf("%s %s -", i ? "," : "", NAMES[i].c_str());
  }
  printf("\n");
  int total = faults[1] + faults[2] + faults[3] + faults[4];
  printf("faults: %d illegal moves, %d time losses, %d crashes, %d hangs\n", faults[FAULT_ILLEGAL], faults[FAULT_TIME],
         faults[FAULT_CRASH], faults[FAULT_HANG]);
  printf("%d games in %.1f s: %s\n", (int)RECORDS.size(), (NowUs() - start) / 1e6, total ? "FAILED" : "ok");
  return total ? 1 : 0;
}
