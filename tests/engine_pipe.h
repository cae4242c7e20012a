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
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#ifndef QUORVEL_BIN
#define QUORVEL_BIN "quorvel"
#endif

// Sanitized engines start and run several times slower.
#ifdef QUORVEL_SANITIZED
inline constexpr int ENGINE_TIMEOUT_MS = 60000;
#else
inline constexpr int ENGINE_TIMEOUT_MS = 20000;
#endif

struct EnginePipe {
  pid_t pid = -1;
  int to_engine = -1;    // the child's standard input
  int from_engine = -1;  // the child's standard output
  std::string pending;   // bytes read but not yet returned as a line
  int status = -1;       // exit status once reaped
  ~EnginePipe();
};

inline long long EngineNowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Starts the engine binary (by default the one just built). The child's standard error stays the
// test's, so sanitizer reports show up in the test log.
inline bool EngineStart(EnginePipe *e, const char *binary = QUORVEL_BIN) {
  signal(SIGPIPE, SIG_IGN);  // writing to an engine that has ended must not end the test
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
    execl(binary, binary, (char *)nullptr);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  e->pid = pid;
  e->to_engine = in[1];
  e->from_engine = out[0];
  e->pending.clear();
  e->status = -1;
  return true;
}

// Writes the bytes as they are (no newline added).
inline bool EngineSendRaw(EnginePipe *e, const std::string &bytes) {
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
