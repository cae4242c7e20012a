// Drives the built engine as a child process through pipes, as a chess GUI does.
//
//   EnginePipe e;
//   ASSERT_TRUE(EngineStart(&e));
//   EngineSend(&e, "isready");
//   std::string line;
//   ASSERT_TRUE(EngineReadLine(&e, &line));   // false on timeout or end of output
//   EXPECT_EQ(EngineQuit(&e), 0);             // sends "quit", returns the exit status
//
// Nothing here can hang a test: every read and wait has a time-out, and a child still running at
// a time-out or when the record goes out of scope is killed.
//
// Every "bestmove X [ponder Y]" a test reads is checked against the referee of tools/match_rules.h,
// which shares no code with the engine: X must be legal in the position of the search ("0000" only
// when it has no legal move) and Y legal after X. A violation is a test failure wherever it is
// read. The helper follows the lines sent to learn the position; where it cannot tell what the
// engine holds (a benchmark, a position sent while a search may or may not have ended, a command
// it cannot read) it checks nothing until the next "position" sent while the engine is idle.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
#include "../tools/match_rules.h"

#ifndef QUORVEL_BIN
#define QUORVEL_BIN "quorvel"
#endif

// Sanitized engines start and run several times slower.
#ifdef QUORVEL_SANITIZED
inline constexpr int ENGINE_TIMEOUT_MS = 60000;
#else
inline constexpr int ENGINE_TIMEOUT_MS = 20000;
#endif

// The position the engine holds, as far as the lines sent tell.
struct EngineBoard {
  bool known = false;
  MatchBoard board;
  std::string command;  // the line that set it, for messages
};

struct EnginePipe {
  pid_t pid = -1;
  int to_engine = -1;    // the child's standard input
  int from_engine = -1;  // the child's standard output
  std::string pending;   // bytes read but not yet returned as a line
  int status = -1;       // exit status once reaped
  // What the move check follows of the lines sent.
  std::string unsent_line;     // bytes written after the last newline
  EngineBoard position;        // the board the next "go" searches
  EngineBoard searched;        // the board of the search that owes its "bestmove"
  bool search_owed = false;    // a "go" was sent and its "bestmove" not read yet
  bool search_waits = false;   // that search cannot end before "stop" or "ponderhit" is sent
  bool benchmark_runs = false; // "benchmark" sent, its "Total NPS:" line not read yet
  ~EnginePipe();
};

// How the child is started beyond the binary: a cap on its address space (0: none),
// environment entries "NAME=value" added to the test's own, and command-line arguments.
struct EngineSetup {
  rlim_t address_space = 0;
  std::vector<std::string> environment;
  std::vector<std::string> arguments;
};

// Line helpers shared by the tests that read the engine's output.
inline bool StartsWith(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
// The lines end with one that begins with prefix (a reply that came, not a time-out).
inline bool Reached(const std::vector<std::string> &lines, const std::string &prefix) {
  return !lines.empty() && StartsWith(lines.back(), prefix);
}
inline bool Contains(const std::vector<std::string> &lines, const std::string &line) {
  for (const std::string &l : lines)
    if (l == line) return true;
  return false;
}

inline long long EngineNowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// ---------------------------------------------------------------- the move check

inline std::vector<std::string> EngineWords(const std::string &line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isspace((unsigned char)line[i])) i++;
    size_t j = i;
    while (j < line.size() && !isspace((unsigned char)line[j])) j++;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

// The board of a "position" line as the engine reads it; unknown for anything the referee cannot
// follow: a FEN it rejects, a move it finds illegal (the engine then ends), a FEN short of its
// counters followed by "moves" (the engine takes "moves" and the first move as the counters), or
// other words where "moves" belongs.
inline EngineBoard EngineParsePosition(const std::string &line) {
  EngineBoard result;
  result.command = line;
  std::vector<std::string> w = EngineWords(line);
  if (w.empty() || w[0] != "position" || w.size() < 2) return result;
  size_t i = 2;
  std::string fen;
  if (w[1] == "startpos") {
    fen = MATCH_START_FEN;
  } else if (w[1] == "fen") {
    size_t fields = 0;
    for (; i < w.size() && w[i] != "moves"; i++, fields++) fen += (fields ? " " : "") + w[i];
    if (fields < 4 || fields > 6 || (fields < 6 && i < w.size())) return result;
  } else {
    return result;
  }
  std::string error;
  if (!MatchParseFen(fen, &result.board, &error)) return result;
  if (i < w.size()) {
    if (w[i] != "moves") return result;
    for (i++; i < w.size(); i++) {
      MatchMove m;
      if (!MatchParseMove(result.board, w[i], &m)) return result;
      MatchMakeMove(&result.board, m);
    }
  }
  result.known = true;
  return result;
}

inline bool EngineSameBoard(const EngineBoard &a, const EngineBoard &b) {
  return a.known && b.known && MatchRepetitionKey(a.board) == MatchRepetitionKey(b.board);
}

// Follows one whole line sent, as the engine reads it: one carriage return before the newline is
// dropped, and a line longer than the engine's buffer is ignored whole.
inline void EngineFollowSent(EnginePipe *e, std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > 65534) return;
  std::vector<std::string> w = EngineWords(line);
  if (line.compare(0, 9, "benchmark") == 0) {  // searches boards of its own and leaves the last one
    e->benchmark_runs = true;
    e->position.known = e->searched.known = false;
  } else if (line == "ucinewgame") {  // also ends a search
    if (e->benchmark_runs)
      e->position.known = false;
    else
      e->position = EngineParsePosition("position startpos");
    e->search_waits = false;
  } else if (line == "stop" || line == "ponderhit") {
    e->search_waits = false;  // after "ponderhit" a ponder search runs under the clock and may end
  } else if (line.compare(0, 8, "position") == 0) {
    // A search ignores it; one that may have ended by itself meanwhile may not have.
    if (e->benchmark_runs || (e->search_owed && !e->search_waits))
      e->position.known = false;
    else if (!e->search_owed)
      e->position = EngineParsePosition(line);
  } else if (line.compare(0, 2, "go") == 0) {
    for (size_t i = 1; i + 1 < w.size(); i++)
      if (w[i] == "perft" && w[i + 1].find_first_not_of("0123456789") == std::string::npos) return;
    if (e->benchmark_runs) return;
    if (!e->search_owed) {
      e->search_owed = true;
      e->searched = e->position;
      e->search_waits = false;
      for (size_t i = 1; i < w.size(); i++) e->search_waits |= w[i] == "infinite" || w[i] == "ponder";
    } else if (!e->search_waits && !EngineSameBoard(e->position, e->searched)) {
      e->searched.known = false;  // perhaps a second search, of another board
    }
  }
}

// Checks a "bestmove" line against the board of its search.
inline void EngineCheckBestmove(EnginePipe *e, const std::string &line) {
  const EngineBoard &at = e->searched;
  e->search_owed = e->search_waits = false;
  if (!at.known) return;
  std::vector<std::string> w = EngineWords(line);
  std::vector<MatchMove> legal = MatchLegalMoves(at.board);
  if (w.size() < 2) {
    ADD_FAILURE() << "'" << line << "' names no move, after '" << at.command << "'";
    return;
  }
  if (w[1] == "0000") {
    if (!legal.empty()) ADD_FAILURE() << "'" << line << "' with legal moves, after '" << at.command << "'";
    if (w.size() > 2) ADD_FAILURE() << "'" << line << "': words after 0000, after '" << at.command << "'";
    return;
  }
  MatchMove best;
  if (!MatchParseMove(at.board, w[1], &best)) {
    ADD_FAILURE() << "'" << line << "': " << w[1] << " is not legal after '" << at.command << "'";
    return;
  }
  if (w.size() == 2) return;
  MatchBoard after = at.board;
  MatchMakeMove(&after, best);
  MatchMove reply;
  if (w.size() != 4 || w[2] != "ponder")
    ADD_FAILURE() << "'" << line << "' is not 'bestmove X [ponder Y]', after '" << at.command << "'";
  else if (!MatchParseMove(after, w[3], &reply))
    ADD_FAILURE() << "'" << line << "': ponder " << w[3] << " is not legal after '" << at.command << "' and "
                  << w[1];
}

inline void EngineFollowRead(EnginePipe *e, const std::string &line) {
  if (line.compare(0, 9, "bestmove ") == 0 || line == "bestmove") EngineCheckBestmove(e, line);
  if (e->benchmark_runs && line.compare(0, 10, "Total NPS:") == 0) e->benchmark_runs = false;
}

// ---------------------------------------------------------------- the child process

// Starts the engine binary (by default the one just built). The child's standard error stays the
// test's, so sanitizer reports show up in the test log.
inline bool EngineStart(EnginePipe *e, const char *binary = QUORVEL_BIN, const EngineSetup &setup = EngineSetup()) {
  signal(SIGPIPE, SIG_IGN);  // writing to an engine that has ended must not end the test
  // The environment is built before the fork: the child only calls what is safe there.
  std::vector<std::string> env_text;
  for (char **v = environ; *v; v++) env_text.push_back(*v);
  for (const std::string &add : setup.environment) {
    std::string name = add.substr(0, add.find('=') + 1);
    env_text.erase(std::remove_if(env_text.begin(), env_text.end(),
                                  [&](const std::string &v) { return v.compare(0, name.size(), name) == 0; }),
                   env_text.end());
    env_text.push_back(add);
  }
  std::vector<char *> envp;
  for (std::string &v : env_text) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_text = setup.arguments;
  std::vector<char *> argv = {(char *)binary};
  for (std::string &a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    dup2(in[0], 0);  // the copies lose close-on-exec, the originals close at exec
    dup2(out[1], 1);
    if (setup.address_space) {
      struct rlimit limit = {setup.address_space, setup.address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execve(binary, argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  e->pid = pid;
  e->to_engine = in[1];
  e->from_engine = out[0];
  e->pending.clear();
  e->status = -1;
  e->unsent_line.clear();
  e->position = EngineParsePosition("position startpos");
  e->searched = EngineBoard();
  e->search_owed = e->search_waits = e->benchmark_runs = false;
  return true;
}

// Writes the bytes as they are (no newline added).
inline bool EngineSendRaw(EnginePipe *e, const std::string &bytes) {
  for (char c : bytes) {
    if (c != '\n') {
      e->unsent_line += c;
      continue;
    }
    EngineFollowSent(e, e->unsent_line);
    e->unsent_line.clear();
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(e->to_engine, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

// Sends one command line; the newline is added.
inline bool EngineSend(EnginePipe *e, const std::string &line) { return EngineSendRaw(e, line + "\n"); }

// Closes the engine's standard input (end of input).
inline void EngineCloseInput(EnginePipe *e) {
  if (e->to_engine >= 0) close(e->to_engine);
  e->to_engine = -1;
}

// Next output line without its newline. False if none arrived in time or the engine's output ended.
inline bool EngineReadLine(EnginePipe *e, std::string *line, int timeout_ms = ENGINE_TIMEOUT_MS) {
  long long deadline = EngineNowMs() + timeout_ms;
  for (;;) {
    size_t newline = e->pending.find('\n');
    if (newline != std::string::npos) {
      *line = e->pending.substr(0, newline);
      e->pending.erase(0, newline + 1);
      EngineFollowRead(e, *line);
      return true;
    }
    if (e->from_engine < 0) return false;
    long long left = deadline - EngineNowMs();
    if (left <= 0) return false;
    struct pollfd p = {e->from_engine, POLLIN, 0};
    int ready = poll(&p, 1, (int)left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[4096];
    ssize_t n = read(e->from_engine, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(e->from_engine);
      e->from_engine = -1;
      continue;  // a last line without newline is not returned
    }
    e->pending.append(chunk, (size_t)n);
  }
}

// Reads lines until one begins with prefix; returns every line read, that one last. The result
// does not end with such a line when the time ran out or the output ended first.
inline std::vector<std::string> EngineReadUntil(EnginePipe *e, const std::string &prefix,
                                                int timeout_ms = ENGINE_TIMEOUT_MS) {
  std::vector<std::string> lines;
  long long deadline = EngineNowMs() + timeout_ms;
  std::string line;
  while (EngineReadLine(e, &line, (int)std::max(0LL, deadline - EngineNowMs()))) {
    lines.push_back(line);
    if (line.compare(0, prefix.size(), prefix) == 0) break;
  }
  return lines;
}

// Every line the engine writes until its output ends; false if it had not ended in time.
inline bool EngineReadToEnd(EnginePipe *e, std::vector<std::string> *lines, int timeout_ms = ENGINE_TIMEOUT_MS) {
  long long deadline = EngineNowMs() + timeout_ms;
  std::string line;
  while (EngineReadLine(e, &line, (int)std::max(0LL, deadline - EngineNowMs()))) lines->push_back(line);
  return e->from_engine < 0;
}

// Sends "isready" and returns the lines that came before "readyok" ("readyok" itself is not in
// the result). Sets *ok to whether "readyok" arrived.
inline std::vector<std::string> EngineSync(EnginePipe *e, bool *ok, int timeout_ms = ENGINE_TIMEOUT_MS) {
  EngineSend(e, "isready");
  std::vector<std::string> lines = EngineReadUntil(e, "readyok", timeout_ms);
  *ok = !lines.empty() && lines.back() == "readyok";
  if (*ok) lines.pop_back();
  return lines;
}

inline void EngineKill(EnginePipe *e) {
  if (e->pid > 0) {
    kill(e->pid, SIGKILL);
    waitpid(e->pid, nullptr, 0);
    e->pid = -1;
  }
}

// Waits for the engine to end: its exit status, 128 + signal if a signal ended it, or -1 if it was
// still running at the time-out (it is then killed).
inline int EngineWait(EnginePipe *e, int timeout_ms = ENGINE_TIMEOUT_MS) {
  if (e->pid <= 0) return e->status;
  long long deadline = EngineNowMs() + timeout_ms;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(e->pid, &status, WNOHANG);
    if (r == e->pid) {
      e->pid = -1;
      e->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return e->status;
    }
    if (r < 0 && errno != EINTR) return -1;
    if (EngineNowMs() >= deadline) {
      EngineKill(e);
      e->status = -1;
      return -1;
    }
    usleep(1000);
  }
}

// Sends "quit" and returns the exit status as EngineWait does.
inline int EngineQuit(EnginePipe *e, int timeout_ms = ENGINE_TIMEOUT_MS) {
  EngineSend(e, "quit");
  return EngineWait(e, timeout_ms);
}

inline EnginePipe::~EnginePipe() {
  EngineKill(this);
  if (to_engine >= 0) close(to_engine);
  if (from_engine >= 0) close(from_engine);
}
