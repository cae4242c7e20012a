// fuzz: drives the engine with generated UCI sessions (tools/fuzz.h) and classifies every outcome.
//
//   fuzz --engine PATH [--sessions N] [--seed S] [--jobs K] [--session-ms MS] [--only I]
//        [--verbose] [--keep DIR]
//
// Each session runs one engine process through pipes. While the bytes go out, a model of the
// engine's command reader follows them: which "isready" must be answered, which position each
// search runs on (checked with the referee's own move generator, match_rules.h), which position
// commands must end the engine and which may. Outcomes: a clean exit, an intended fatal exit, and
// the faults (sanitizer report, signal, other status, hang, unanswered "isready", illegal or NULL
// move, a stray "bestmove", a missing or an unexpected fatal exit, status 1 without the fatal
// heading). Exit status 1 when any fault was seen, 2 for bad arguments.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "fuzz.h"

extern char **environ;

// ---------------------------------------------------------------- the engine model

static const size_t LINE_MAX_TAKEN = 65534;  // a longer line is dropped whole

static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

static std::vector<std::string> Words(const std::string &s) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) i++;
    size_t j = i;
    while (j < s.size() && !IsBlank(s[j])) j++;
    if (j > i) words.push_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

static bool BeginsWith(const std::string &s, const char *prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

// A position the engine may be in; unknown after a command the model cannot follow.
struct Candidate {
  bool known;
  MatchBoard board;
};

enum BusyKind { BUSY_GO, BUSY_BENCH, BUSY_PERFT, BUSY_MAKEUNDO };

// A command that runs until its last output line.
struct Busy {
  BusyKind kind;
  std::vector<Candidate> positions;  // a search's possible positions
  std::vector<std::string> only;     // its "searchmoves" words
  std::string line;                  // a search's "go" line
};

struct Model {
  std::string line;         // input line under way
  size_t line_length = 0;   // its full length (the text is not kept past the limit)
  bool stopped = false;     // "quit" or a line that must be fatal went out: no later line runs
  bool lost = false;        // a line the model cannot read for sure went out: no protocol checks
  bool confused = false;    // long commands overlapped: which output ends which is unknown
  bool maybe_fatal = false; // a position command that may end the engine went out
  bool must_fatal = false;  // one that must end it went out while the engine was idle
  int isready_sent = 0;
  int isready_before_end = -1;  // "isready" sent before the first line that may end the engine
  int readyok = 0;
  int checked = 0, unchecked = 0;  // "bestmove" lines checked, and skipped for an unknown position
  bool fatal_heading = false;
  bool chess960 = false;    // UCI_Chess960 is on: positions and moves are read as the variant's
  std::vector<Candidate> positions;
  std::deque<Busy> busy;   // long commands still running, as far as the input side knows
  std::deque<Busy> owed;   // searches ended by "stop" or "ucinewgame" whose "bestmove" is still due
  std::string out_line;  // output line under way
  std::vector<std::string> out_lines;
  std::vector<std::pair<std::string, std::string>> faults;  // class, detail
  Model() { positions.push_back({true, FuzzParse(MATCH_START_FEN)}); }
};

static bool IdleForSure(const Model &m) { return !m.confused && m.busy.empty() && !m.lost; }

static void MayEnd(Model &m) {
  m.maybe_fatal = true;
  if (m.isready_before_end < 0) m.isready_before_end = m.isready_sent;
}

// From now on any result may belong to any command still running or owed an answer: their
// positions join the candidates.
static void Confuse(Model &m) {
  for (const std::deque<Busy> *q : {&m.busy, &m.owed})
    for (const Busy &b : *q) m.positions.insert(m.positions.end(), b.positions.begin(), b.positions.end());
  if (m.positions.size() > 64) m.positions = {{false, {}}};
  m.confused = true;
  m.busy.clear();
  m.owed.clear();
}

// "stop" and "ucinewgame" end a search before the engine reads the next line; its "bestmove"
// may still be on its way.
static void EndSearchFromInput(Model &m) {
  if (!m.confused && m.busy.size() == 1 && m.busy.front().kind == BUSY_GO) {
    m.owed.push_back(m.busy.front());
    m.busy.clear();
  }
}

static void StartBusy(Model &m, Busy b) {
  if (m.confused || !m.busy.empty()) {
    Confuse(m);  // the engine drops a command while another runs; which one ran is unknown
    return;
  }
  m.busy.push_back(std::move(b));
}

static void SetPosition(Model &m, Candidate c, bool clean) {
  if (IdleForSure(m)) m.positions.clear();
  m.positions.push_back(c);
  if (m.positions.size() > 64) m.positions = {{false, {}}};
  if (!clean) MayEnd(m);
}

// A FEN the engine must take as the referee reads it: canonical castling field, rights that
// match the men at home, plain counters, no more men of a kind than the engine's material index
// holds.
static bool FenClean(const std::vector<std::string> &f, const MatchBoard &b) {
  if (MatchCastleField(b) != f[2]) return false;
  for (size_t i = 4; i < f.size(); i++)
    if (f[i].size() > 6 || f[i].find_first_not_of("0123456789") != std::string::npos) return false;
  for (int white = 0; white < 2; white++) {
    std::map<char, int> n;
    int men = 0, bishops = 0;
    for (int s = 0; s < 64; s++)
      if (b.sq[s] != '.' && MatchIsWhite(b.sq[s]) == (bool)white) {
        men++;
        char p = (char)toupper(b.sq[s]);
        if (p == 'B') p = (MatchFile(s) + MatchRank(s)) % 2 ? 'L' : 'D', bishops++;
        n[p]++;
      }
    if (men > 16 || n['P'] > 8 || n['Q'] > 9 || n['R'] > 10 || n['N'] > 10 || n['L'] > 9 || n['D'] > 9 || bishops > 10)
      return false;
  }
  return true;
}

// The engine may read a word whose first four letters make a legal move as that move, unless
// the fifth letter asks for a promotion.
static bool MoveWordAmbiguous(const MatchBoard &b, const std::string &w) {
  MatchMove m;
  if (w.size() == 5 && strchr("nbrq", w[4])) return false;
  return w.size() > 4 && MatchParseMove(b, w.substr(0, 4), &m);
}

static void PositionLine(Model &m, const std::string &line) {
  if (line.size() > 8 && !IsBlank(line[8])) return SetPosition(m, {false, {}}, false);  // "positionX..."
  std::vector<std::string> w = Words(line.size() > 9 ? line.substr(9) : "");
  if (w.empty()) return;  // the position stays
  MatchBoard b;
  bool known = true, clean = true, must = false;
  size_t i = 1;
  if (w[0] == "startpos") {
    b = FuzzParse(MATCH_START_FEN, m.chess960);
  } else if (w[0] == "fen") {
    std::vector<std::string> f;
    for (; i < w.size() && w[i] != "moves"; i++) f.push_back(w[i]);
    std::string fen, error;
    for (const std::string &s : f) fen += s + " ";
    known = clean = f.size() >= 4 && f.size() <= 6 && MatchParseFen(fen, &b, &error, m.chess960);
    if (known) clean = FenClean(f, b);
    must = error == "each side needs exactly one king" || error == "a pawn stands on the first or last rank" ||
           error == "the side not to move is in check";
  } else {
    known = clean = false;
  }
  if (known && i < w.size()) {
    if (w[i] != "moves") known = clean = false;
    for (i++; known && i < w.size(); i++) {
      MatchMove mv;
      if (MatchParseMove(b, w[i], &mv)) {
        MatchMakeMove(&b, mv);
        continue;
      }
      must = clean && !MoveWordAmbiguous(b, w[i]);
      known = clean = false;
    }
  }
  if (must && IdleForSure(m)) {
    MayEnd(m);
    m.must_fatal = m.stopped = true;
    return;
  }
  if (must) clean = false;
  SetPosition(m, {known, b}, clean);
}

// The word after a numbered "go" keyword counts when it is a number: a sign, digits, at most one
// point with digits after it.
static bool GoNumber(const std::string &w) {
  size_t i = w.size() && (w[0] == '-' || w[0] == '+') ? 1 : 0;
  int digits = 0;
  for (; i < w.size() && w[i] != '.'; i++, digits++)
    if (!isdigit((unsigned char)w[i])) return false;
  if (i < w.size()) i++;
  for (; i < w.size(); i++, digits++)
    if (!isdigit((unsigned char)w[i])) return false;
  return digits > 0;
}

static void GoLine(Model &m, const std::string &line) {
  static const std::vector<std::string> numbered = {"depth", "movetime", "wtime", "btime", "winc",
                                                    "binc",  "movestogo", "nodes", "mate", "perft"};
  std::vector<std::string> w = Words(line);
  Busy b{BUSY_GO, m.positions, {}, line};
  bool listing = false;
  for (size_t i = 1; i < w.size(); i++) {
    if (w[i] == "searchmoves") listing = true;
    if (w[i] == "searchmoves" || w[i] == "infinite" || w[i] == "ponder") continue;
    if (std::find(numbered.begin(), numbered.end(), w[i]) != numbered.end()) {
      if (i + 1 < w.size() && GoNumber(w[i + 1])) {
        if (w[i] == "perft") return StartBusy(m, {BUSY_PERFT, {}, {}, line});
        i++;
      }
      continue;
    }
    if (listing) b.only.push_back(w[i]);
  }
  StartBusy(m, b);
}

// One complete input line as the engine reads it.
static void InputLine(Model &m, std::string line) {
  if (m.stopped || line.size() > LINE_MAX_TAKEN) return;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t nul = line.find('\0');
  if (nul != std::string::npos) {
    // What the engine makes of a line cut by a NUL is not the model's business; a command word
    // before it turns the checks off.
    line.resize(nul);
    for (const char *word : {"quit", "stop", "isready", "ponderhit", "ucinewgame", "go", "position", "benchmark", "makeundo",
                             "perft"})
      if (BeginsWith(line, word)) m.lost = true;
    return;
  }
  if (line == "quit") {
    m.stopped = true;
  } else if (line == "isready") {
    m.isready_sent++;
  } else if (line == "stop") {
    EndSearchFromInput(m);
  } else if (line == "ucinewgame") {
    EndSearchFromInput(m);
    SetPosition(m, {true, FuzzParse(MATCH_START_FEN, m.chess960)}, true);
  } else if (line == "setoption name UCI_Chess960 value true" || line == "setoption name UCI_Chess960 value false") {
    // The position stays; its castling moves are written in the other notation from now on.
    m.chess960 = line == "setoption name UCI_Chess960 value true";
    for (Candidate &c : m.positions) c.board.chess960 = m.chess960;
  } else if (line == "benchmark" || BeginsWith(line, "benchmark ")) {
    StartBusy(m, {BUSY_BENCH, {}, {}, line});
    SetPosition(m, {false, {}}, true);  // the benchmark leaves its own last position
  } else if (line == "makeundo") {
    StartBusy(m, {BUSY_MAKEUNDO, {}, {}, line});
  } else if (BeginsWith(line, "go")) {
    GoLine(m, line);
  } else if (BeginsWith(line, "position")) {
    PositionLine(m, line);
  } else if (BeginsWith(line, "perft ")) {
    StartBusy(m, {BUSY_PERFT, {}, {}, line});
  }
}

static void ModelInput(Model &m, const char *bytes, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (bytes[i] == '\n') {
      if (m.line_length > LINE_MAX_TAKEN) m.line.assign(LINE_MAX_TAKEN + 1, 'x');
      InputLine(m, m.line);
      m.line.clear();
      m.line_length = 0;
    } else if (m.line_length++ <= LINE_MAX_TAKEN) {
      m.line += bytes[i];
    }
  }
}

static bool BestmoveLegal(const MatchBoard &b, const std::vector<std::string> &w, const std::vector<std::string> &only) {
  if (w.size() < 2) return false;
  std::vector<MatchMove> legal = MatchLegalMoves(b);
  if (w[1] == "0000") return legal.empty() && w.size() == 2;
  MatchMove best, reply;
  if (!MatchParseMove(b, w[1], &best)) return false;
  // The legal "searchmoves" words, if the model knows them all, restrict the answer.
  std::vector<std::string> listed;
  bool sure = true;
  for (const std::string &o : only) {
    if (MatchParseMove(b, o, &reply)) listed.push_back(o);
    sure = sure && !MoveWordAmbiguous(b, o);
  }
  if (sure && !listed.empty() && std::find(listed.begin(), listed.end(), w[1]) == listed.end()) return false;
  if (w.size() == 2) return true;
  if (w.size() != 4 || w[2] != "ponder") return false;
  MatchBoard after = b;
  MatchMakeMove(&after, best);
  return MatchParseMove(after, w[3], &reply);
}

// A "bestmove" line: legal in one of the positions its search may have run on.
static void CheckBestmove(Model &m, const std::string &line, const std::vector<Candidate> &positions,
                          const std::vector<std::string> &only = {}, const std::string &go = "") {
  std::vector<std::string> w = Words(line);
  for (const Candidate &c : positions)
    if (!c.known) return (void)m.unchecked++;
  m.checked++;
  for (const Candidate &c : positions)
    if (BestmoveLegal(c.board, w, positions.size() == 1 ? only : std::vector<std::string>{})) return;
  std::string detail = "'" + line + "'" + (go.empty() ? "" : " for '" + go + "'") + " in " + (positions.empty() ? std::string("no position") : MatchBoardFen(positions[0].board));
  if (positions.size() > 1) detail += " (or " + std::to_string(positions.size() - 1) + " other positions)";
  m.faults.push_back({"illegal-move", detail});
}

static void EndBusy(Model &m, BusyKind kind) {
  if (m.confused) return;
  if (m.owed.empty() && !m.busy.empty() && m.busy.front().kind == kind) {
    m.busy.pop_front();
  } else {
    Confuse(m);
  }
}

static void OutputLine(Model &m, const std::string &line) {
  m.out_lines.push_back(line);
  std::vector<std::string> w = Words(line);
  if (line == "readyok") m.readyok++;
  if (line == "*** FEN ERR ***" || line == "*** ERRORE ***") m.fatal_heading = true;
  bool move_line = !w.empty() && (w[0] == "bestmove" || (w[0] == "info" && (w.size() < 2 || w[1] != "string")));
  if ((move_line && std::find(w.begin(), w.end(), "NULL") != w.end()) || BeginsWith(line, "NULL"))
    m.faults.push_back({"null-move", "'" + line + "'"});
  if (m.lost && !w.empty() && w[0] == "bestmove") m.unchecked++;
  if (m.lost) return;
  if (!w.empty() && w[0] == "bestmove") {
    if (m.confused) return CheckBestmove(m, line, m.positions);
    if (!m.owed.empty()) {
      Busy b = m.owed.front();
      m.owed.pop_front();
      return CheckBestmove(m, line, b.positions, b.only, b.line);
    }
    if (m.busy.empty()) return m.faults.push_back({"stray-bestmove", "'" + line + "' with no search running"});
    if (m.busy.front().kind == BUSY_BENCH) return;  // one of the benchmark's searches
    if (m.busy.front().kind != BUSY_GO) return EndBusy(m, BUSY_GO);
    Busy b = m.busy.front();
    m.busy.pop_front();
    CheckBestmove(m, line, b.positions, b.only, b.line);
  } else if (BeginsWith(line, "Total NPS")) {
    EndBusy(m, BUSY_BENCH);
  } else if (BeginsWith(line, "Nodes searched") || BeginsWith(line, "info string perft needs")) {
    EndBusy(m, BUSY_PERFT);
  } else if (line.find("MakeUndo in") != std::string::npos) {
    EndBusy(m, BUSY_MAKEUNDO);
  }
}

static void ModelOutput(Model &m, const char *bytes, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (bytes[i] == '\n') {
      OutputLine(m, m.out_line);
      m.out_line.clear();
    } else {
      m.out_line += bytes[i];
    }
  }
}

// ---------------------------------------------------------------- running a session

struct Settings {
  std::string engine;
  int sessions = 300, jobs = 1, session_ms = 4000, only = -1;
  uint64_t seed = 1;
  bool verbose = false;
  std::string keep;
};

struct Outcome {
  std::string exit_class;  // clean, fatal, sanitizer, signal, other-status, hang, status1-no-heading
  std::string exit_detail;
  std::vector<std::pair<std::string, std::string>> faults;
  std::string sent, out, err;
  long long ms = 0;
  int checked = 0, unchecked = 0;
};

static long long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static bool SanitizerReport(const std::string &err) {
  for (const char *mark : {"ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer", "UndefinedBehaviorSanitizer",
                           "AddressSanitizer:DEADLYSIGNAL", "ERROR: ThreadSanitizer"})
    if (err.find(mark) != std::string::npos) return true;
  return false;
}

// Reads what a descriptor holds; false at its end.
static bool Drain(int fd, std::string *into, Model *m) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (m) ModelOutput(*m, buffer, (size_t)n);
      if (into->size() < (64u << 20)) into->append(buffer, (size_t)n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return !(n == 0 || (n < 0 && errno != EAGAIN));
  }
}

static Outcome RunSession(const Settings &s, const FuzzSession &steps) {
  Outcome o;
  Model m;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    o.exit_class = "harness-error";
    o.exit_detail = "pipe failed";
    return o;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  char *argv[] = {(char *)s.engine.c_str(), nullptr};
  pid_t pid;
  long long start = NowMs();
  int spawned = posix_spawn(&pid, s.engine.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    o.exit_class = "harness-error";
    o.exit_detail = std::string("cannot start the engine: ") + strerror(spawned);
    return o;
  }
  for (int fd : {in[1], out[0], err[0]}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  int to_engine = in[1], from_engine = out[0], from_err = err[0];
  size_t step = 0, written = 0, await_from = 0;
  long long step_start = start, waited = 0;  // time of the harness's own pauses and waits
  bool exited = false, hang = false;
  int status = 0;
  long long input_end = -1, exit_time = 0;
  for (;;) {
    long long now = NowMs();
    // Steps that are done give way to the next at once.
    while (to_engine >= 0 && step < steps.size()) {
      const FuzzStep &st = steps[step];
      if (st.kind == STEP_WRITE && written < st.bytes.size()) break;
      if (st.kind == STEP_PAUSE && now < step_start + st.ms) break;
      if (st.kind == STEP_AWAIT && now < step_start + st.ms) {
        bool seen = false;
        for (size_t i = await_from; i < m.out_lines.size() && !seen; i++) seen = BeginsWith(m.out_lines[i], st.bytes.c_str());
        if (!seen) break;
      }
      if (st.kind == STEP_CLOSE) close(to_engine), to_engine = -1, input_end = now;
      if (st.kind == STEP_PAUSE || st.kind == STEP_AWAIT) waited += now - step_start;
      step++, written = 0, step_start = now, await_from = m.out_lines.size();
    }
    if (to_engine >= 0 && step >= steps.size()) close(to_engine), to_engine = -1, input_end = now;
    bool waiting = to_engine >= 0 && step < steps.size() && (steps[step].kind == STEP_PAUSE || steps[step].kind == STEP_AWAIT);
    if (!exited && !hang && now - start - waited - (waiting ? now - step_start : 0) >= s.session_ms) {
      kill(pid, SIGKILL);
      hang = true;
      o.exit_detail = "still running after " + std::to_string(s.session_ms) + " ms (pauses and waits not counted), " +
                      (input_end >= 0 ? "input closed " + std::to_string(now - input_end) + " ms before"
                                      : "input still open at step " + std::to_string(step + 1) + " of " + std::to_string(steps.size()));
    }
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true, exit_time = now;
    if (exited && from_engine < 0 && from_err < 0) break;

    struct pollfd p[3];
    int n = 0;
    bool want_write = to_engine >= 0 && step < steps.size() && steps[step].kind == STEP_WRITE;
    if (want_write) p[n++] = {to_engine, POLLOUT, 0};
    if (from_engine >= 0) p[n++] = {from_engine, POLLIN, 0};
    if (from_err >= 0) p[n++] = {from_err, POLLIN, 0};
    poll(p, (nfds_t)n, exited ? 50 : 2);
    if (want_write) {
      const std::string &bytes = steps[step].bytes;
      ssize_t k = write(to_engine, bytes.data() + written, std::min<size_t>(bytes.size() - written, 65536));
      if (k > 0) {
        ModelInput(m, bytes.data() + written, (size_t)k);
        o.sent.append(bytes, written, (size_t)k);
        written += (size_t)k;
      } else if (k < 0 && errno != EAGAIN && errno != EINTR) {
        close(to_engine);  // the engine has closed its input: nothing more reaches it
        to_engine = -1;
        input_end = now;
      }
    }
    if (from_engine >= 0 && !Drain(from_engine, &o.out, &m)) close(from_engine), from_engine = -1;
    if (from_err >= 0 && !Drain(from_err, &o.err, nullptr)) close(from_err), from_err = -1;
    if (exited && NowMs() - exit_time > 2000) break;  // its output is held open by some other process
  }
  if (to_engine >= 0) close(to_engine);
  if (from_engine >= 0) close(from_engine);
  if (from_err >= 0) close(from_err);
  if (!m.out_line.empty()) OutputLine(m, m.out_line);
  o.ms = NowMs() - start;

  // The exit.
  if (SanitizerReport(o.err)) {
    o.exit_class = "sanitizer";
  } else if (hang) {
    o.exit_class = "hang";
  } else if (WIFSIGNALED(status)) {
    o.exit_class = "signal";
    o.exit_detail = std::string("signal ") + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  } else if (WEXITSTATUS(status) == 0) {
    o.exit_class = "clean";
  } else if (WEXITSTATUS(status) == 1) {
    o.exit_class = m.fatal_heading ? "fatal" : "status1-no-heading";
  } else {
    o.exit_class = "other-status";
    o.exit_detail = "status " + std::to_string(WEXITSTATUS(status));
  }
  // What the model expected of the exit.
  o.faults = m.faults;
  o.checked = m.checked;
  o.unchecked = m.unchecked;
  if (!m.lost && o.exit_class == "clean") {
    if (m.must_fatal) o.faults.push_back({"fatal-missing", "a position that must be refused was taken"});
  }
  if (!m.lost && o.exit_class == "fatal" && !m.maybe_fatal)
    o.faults.push_back({"unexpected-fatal", "every position sent was valid"});
  // Every "isready" the engine read before it ended must have been answered.
  int owed = o.exit_class == "clean" ? m.isready_sent : o.exit_class == "fatal" ? m.isready_before_end : -1;
  if (!m.lost && m.readyok < owed)
    o.faults.push_back({"isready-unanswered", std::to_string(owed) + " isready read, " + std::to_string(m.readyok) + " readyok"});
  return o;
}

// ---------------------------------------------------------------- reporting

static std::string Escape(const std::string &bytes, size_t limit) {
  std::string s;
  for (size_t i = 0; i < bytes.size() && s.size() < limit;) {
    size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) run++;
    if (run >= 24) {  // long runs in short form
      s += "\"[" + std::to_string(run) + " x " + Escape(std::string(1, bytes[i]), 16) + "]\"";
      i += run;
      continue;
    }
    unsigned char c = (unsigned char)bytes[i++];
    char hex[8];
    if (c == '\n') s += "\\n";
    else if (c == '\r') s += "\\r";
    else if (c == '\t') s += "\\t";
    else if (c == '"' || c == '\\') s += '\\', s += (char)c;
    else if (c < 32 || c > 126) snprintf(hex, sizeof hex, "\\x%02x", c), s += hex;
    else s += (char)c;
  }
  if (s.size() >= limit) s += "...";
  return s;
}

static std::string StepsText(const FuzzSession &steps, size_t limit) {
  std::string s;
  for (const FuzzStep &st : steps) {
    switch (st.kind) {
      case STEP_WRITE: s += "  write \"" + Escape(st.bytes, limit) + "\"\n"; break;
      case STEP_PAUSE: s += "  pause " + std::to_string(st.ms) + " ms\n"; break;
      case STEP_AWAIT: s += "  await \"" + st.bytes + "\" up to " + std::to_string(st.ms) + " ms\n"; break;
      case STEP_CLOSE: s += "  close input\n"; break;
    }
  }
  return s;
}

static void WriteFile(const std::string &path, const std::string &bytes) {
  if (FILE *f = fopen(path.c_str(), "wb")) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
}

static const std::vector<std::string> GOOD_CLASSES = {"clean", "fatal"};
static const std::vector<std::string> FAULT_CLASSES = {
    "sanitizer", "signal", "other-status", "hang", "status1-no-heading", "isready-unanswered", "illegal-move",
    "null-move", "stray-bestmove", "fatal-missing", "unexpected-fatal", "harness-error"};

static bool IsFault(const Outcome &o) { return !o.faults.empty() || (o.exit_class != "clean" && o.exit_class != "fatal"); }

static void Report(const Settings &s, int index, const FuzzSession &steps, const Outcome &o) {
  std::string text = "FAULT session " + std::to_string(index) + ": exit " + o.exit_class;
  if (!o.exit_detail.empty()) text += " (" + o.exit_detail + ")";
  for (const auto &f : o.faults) text += "\n  " + f.first + ": " + Escape(f.second, 400);
  if (o.exit_class == "sanitizer") {
    size_t at = o.err.find("ERROR:");
    if (at == std::string::npos) at = o.err.find("runtime error:");
    text += "\n  stderr: " + Escape(o.err.substr(at == std::string::npos ? 0 : at, 1500), 1500);
  }
  text += "\n  replay: fuzz --engine " + s.engine + " --seed " + std::to_string(s.seed) + " --only " + std::to_string(index);
  if (s.keep.empty()) {
    text += "\n  steps:\n" + StepsText(steps, 3000);
  } else {
    std::string base = s.keep + "/session-" + std::to_string(index);
    WriteFile(base + ".steps", StepsText(steps, (size_t)-1));
    WriteFile(base + ".in", o.sent);
    WriteFile(base + ".out", o.out);
    WriteFile(base + ".err", o.err);
    text += "\n  kept: " + base + ".{steps,in,out,err}";
  }
  printf("%s\n", text.c_str());
  fflush(stdout);
}

static void Usage() {
  fprintf(stderr,
          "usage: fuzz --engine PATH [--sessions N] [--seed S] [--jobs K] [--session-ms MS] [--only I] [--verbose] [--keep DIR]\n"
          "  --sessions N     sessions to run (default 300), numbered 0 to N-1\n"
          "  --seed S         seed of the generator (default 1); a session depends only on S and its number\n"
          "  --jobs K         sessions run at once (default 1)\n"
          "  --session-ms MS  time limit of a session, the harness's own pauses and waits not counted; a longer\n"
          "                   session is a hang (default 4000)\n"
          "  --only I         run session I alone (with --verbose: its steps and the engine's output)\n"
          "  --verbose        one line per session\n"
          "  --keep DIR       write the steps, input, output and stderr of every faulty session to DIR\n"
          "exit status: 0 no fault, 1 a fault seen, 2 bad arguments\n");
}

static bool ParseArguments(int argc, char **argv, Settings *s) {
  for (int i = 1; i < argc; i++) {
    std::string flag = argv[i];
    if (flag == "--verbose") {
      s->verbose = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char *v = argv[++i];
    char *end;
    long long n = strtoll(v, &end, 10);
    bool number = *v && !*end && n >= 0;
    if (flag == "--engine") s->engine = v;
    else if (flag == "--keep") s->keep = v;
    else if (!number) return false;
    else if (flag == "--sessions") s->sessions = (int)n;
    else if (flag == "--seed") s->seed = (uint64_t)n;
    else if (flag == "--jobs") s->jobs = std::max(1, (int)n);
    else if (flag == "--session-ms") s->session_ms = std::max(100, (int)n);
    else if (flag == "--only") s->only = (int)n;
    else return false;
  }
  return !s->engine.empty();
}

int main(int argc, char **argv) {
  Settings s;
  if (!ParseArguments(argc, argv, &s)) {
    Usage();
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  setenv("ASAN_OPTIONS", "allocator_may_return_null=1:detect_leaks=0", 0);  // unless the caller set it
  if (!s.keep.empty()) mkdir(s.keep.c_str(), 0755);

  std::vector<int> indices;
  if (s.only >= 0) indices.push_back(s.only);
  else
    for (int i = 0; i < s.sessions; i++) indices.push_back(i);
  std::vector<Outcome> outcomes(indices.size());
  std::atomic<size_t> next{0};
  std::mutex print;
  long long start = NowMs();
  auto worker = [&]() {
    for (size_t k; (k = next++) < indices.size();) {
      FuzzSession steps = FuzzMakeSession(s.seed, indices[k]);
      Outcome o = RunSession(s, steps);
      std::lock_guard<std::mutex> lock(print);
      if (s.verbose) {
        printf("session %d: %s", indices[k], o.exit_class.c_str());
        for (const auto &f : o.faults) printf(" %s", f.first.c_str());
        printf(" (%lld ms)\n", o.ms);
        if (s.only >= 0) printf("steps:\n%soutput:\n%s\nstderr:\n%s\n", StepsText(steps, 2000).c_str(), o.out.c_str(), o.err.c_str());
      }
      if (IsFault(o)) Report(s, indices[k], steps, o);
      o.sent.clear(), o.out.clear(), o.err.clear();
      outcomes[k] = std::move(o);
    }
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < std::min<int>(s.jobs, (int)indices.size()); j++) threads.emplace_back(worker);
  for (std::thread &t : threads) t.join();

  // One line per class: the exit classes count sessions, the other faults count sessions that
  // showed them at least once.
  std::map<std::string, int> count;
  int faulty = 0;
  long checked = 0, unchecked = 0;
  for (const Outcome &o : outcomes) {
    checked += o.checked;
    unchecked += o.unchecked;
    count[o.exit_class]++;
    std::vector<std::string> seen;
    for (const auto &f : o.faults)
      if (std::find(seen.begin(), seen.end(), f.first) == seen.end()) seen.push_back(f.first), count[f.first]++;
    faulty += IsFault(o);
  }
  printf("%zu sessions in %.1f s (seed %llu, %d jobs)\n", outcomes.size(), (NowMs() - start) / 1000.0,
         (unsigned long long)s.seed, s.jobs);
  for (const auto &c : GOOD_CLASSES) printf("  %-20s %d\n", c.c_str(), count[c]);
  for (const auto &c : FAULT_CLASSES) printf("  %-20s %d%s\n", c.c_str(), count[c], count[c] ? "  FAULT" : "");
  printf("%ld bestmove lines checked, %ld not (position unknown)\n", checked, unchecked);
  printf("%d faulty sessions\n", faulty);
  return faulty ? 1 : 0;
}
