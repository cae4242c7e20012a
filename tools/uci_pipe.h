// The engine as a child process behind two pipes, for the measuring tools: start it through
// /bin/sh, send it lines, and read its answers up to a word or a deadline.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

static long long NowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

struct Engine {
  pid_t pid = -1;
  int to = -1, from = -1;
  std::string pending;  // output read but not yet split into lines
};

static bool Start(Engine *e, const std::string &command) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
  std::string shell_line = "exec " + command;
  e->pid = fork();
  if (e->pid < 0) return false;
  if (e->pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execl("/bin/sh", "sh", "-c", shell_line.c_str(), (char *)nullptr);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  e->to = in[1];
  e->from = out[0];
  return true;
}

static void Send(Engine *e, const std::string &line) {
  std::string bytes = line + "\n";
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(e->to, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += (size_t)n;
  }
}

// Reads output until a line starting with word (word "" matches nothing: just drains) or until
// deadline_us, keeping every line read in *lines when given. Returns the time the line was read,
// -1 at the deadline or end of output.
static long long Await(Engine *e, const char *word, long long deadline_us,
                       std::vector<std::string> *lines = nullptr) {
  size_t len = strlen(word);
  for (;;) {
    for (size_t nl; (nl = e->pending.find('\n')) != std::string::npos;) {
      std::string line = e->pending.substr(0, nl);
      e->pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (lines) lines->push_back(line);
      if (len && line.compare(0, len, word) == 0 && (line.size() == len || line[len] == ' ')) return NowUs();
    }
    long long left = deadline_us - NowUs();
    if (left <= 0 || e->from < 0) return -1;
    struct pollfd p = {e->from, POLLIN, 0};
    if (poll(&p, 1, (int)((left + 999) / 1000)) <= 0) continue;
    char chunk[65536];
    ssize_t n = read(e->from, chunk, sizeof chunk);
    if (n <= 0) {
      close(e->from);
      e->from = -1;
      continue;
    }
    e->pending.append(chunk, (size_t)n);
  }
}

// Sends "quit" and waits up to a second for the engine to end, then kills it.
static void Quit(Engine *e) {
  Send(e, "quit");
  int status;
  for (int i = 0; i < 1000 && waitpid(e->pid, &status, WNOHANG) == 0; i++) usleep(1000);
  if (waitpid(e->pid, &status, WNOHANG) == 0) {
    kill(e->pid, SIGKILL);
    waitpid(e->pid, &status, 0);
  }
}
