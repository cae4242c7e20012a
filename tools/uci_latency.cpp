// uci_latency: how quickly an engine answers through its pipes. Measures the delay from "stop"
// to "bestmove" and from "isready" to "readyok" while "go infinite" searches a middlegame, and
// how far "go movetime 50" and "go movetime 1000" run past their time.
//
//   uci_latency --engine PATH [--runs N]
//
// Prints one line per figure (median and worst of N runs, default 20). The engine command runs
// through /bin/sh. An answer that takes over 10 s counts as missing; exit status 1 when the engine
// then does not answer "stop" or "isready" at all.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#define LATENCY_FEN "r1bq1rk1/pp2bppp/2n1pn2/2pp4/2PP4/2N1PN2/PP2BPPP/R1BQ1RK1 w - - 0 8"
#define LATENCY_TIMEOUT_US 10000000LL
#define MISSING LLONG_MIN  // a run without an answer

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
// deadline_us. Returns the time the line was read, -1 at the deadline or end of output.
static long long Await(Engine *e, const char *word, long long deadline_us) {
  size_t len = strlen(word);
  for (;;) {
    for (size_t nl; (nl = e->pending.find('\n')) != std::string::npos;) {
      std::string line = e->pending.substr(0, nl);
      e->pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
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

// Sends the line and returns the microseconds until the answer word is read, MISSING after 10 s.
static long long Time(Engine *e, const std::string &line, const char *answer) {
  long long sent = NowUs();
  Send(e, line);
  long long read = Await(e, answer, sent + LATENCY_TIMEOUT_US);
  return read < 0 ? MISSING : read - sent;
}

static void Expect(Engine *e, const std::string &line, const char *answer) {
  if (Time(e, line, answer) != MISSING) return;
  fprintf(stderr, "uci_latency: no \"%s\" after \"%s\" within 10 s\n", answer, line.c_str());
  exit(1);
}

// Median and worst of the answered runs.
static void Print(const std::string &label, std::vector<long long> us) {
  size_t runs = us.size();
  us.erase(std::remove(us.begin(), us.end(), MISSING), us.end());
  std::sort(us.begin(), us.end());
  size_t n = us.size();
  printf("%-36s ", label.c_str());
  if (n) {
    double median = n % 2 ? us[n / 2] : (us[n / 2 - 1] + us[n / 2]) / 2.0;
    printf("median %8.2f ms, worst %8.2f ms", median / 1000, us.back() / 1000.0);
  }
  printf(" (%zu runs", runs);
  if (n < runs) printf(", %zu without an answer in 10 s", runs - n);
  printf(")\n");
  fflush(stdout);
}

int main(int argc, char **argv) {
  signal(SIGPIPE, SIG_IGN);
  std::string engine;
  int runs = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--engine")) engine = argv[i + 1];
    else if (!strcmp(argv[i], "--runs")) runs = atoi(argv[i + 1]);
    else runs = 0;  // unknown flag
  }
  if (engine.empty() || runs < 1 || argc % 2 == 0) {
    fprintf(stderr, "usage: uci_latency --engine PATH [--runs N]\n");
    return 2;
  }
  Engine e;
  if (!Start(&e, engine)) return 1;
  Expect(&e, "uci", "uciok");
  Expect(&e, "isready", "readyok");
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> busy_ms(100, 600);

  // A busy search, answered by the given line after 100-600 ms; then back to idle.
  auto during_search = [&](const std::string &line, const char *answer) {
    Send(&e, "position fen " LATENCY_FEN);
    Send(&e, "go infinite");
    Await(&e, "", NowUs() + busy_ms(rng) * 1000LL);  // drop the search output meanwhile
    long long us = Time(&e, line, answer);
    if (us == MISSING || strcmp(answer, "bestmove")) Expect(&e, "stop", "bestmove");
    Expect(&e, "isready", "readyok");
    if (us == MISSING) Await(&e, "", NowUs() + 300000);  // late answers to the missed line
    return us;
  };
  std::vector<long long> stop, ready, over[2];
  for (int i = 0; i < runs; i++) stop.push_back(during_search("stop", "bestmove"));
  Print("stop to bestmove (go infinite):", stop);
  const int movetime[2] = {50, 1000};
  for (int k = 0; k < 2; k++) {
    for (int i = 0; i < runs; i++) {
      Send(&e, "position fen " LATENCY_FEN);
      std::string go = "go movetime " + std::to_string(movetime[k]);
      long long us = Time(&e, go, "bestmove");
      if (us == MISSING) Expect(&e, "stop", "bestmove");
      over[k].push_back(us == MISSING ? MISSING : us - movetime[k] * 1000LL);
      Expect(&e, "isready", "readyok");
    }
    Print("go movetime " + std::to_string(movetime[k]) + " overshoot:", over[k]);
  }
  for (int i = 0; i < runs; i++) ready.push_back(during_search("isready", "readyok"));
  Print("isready to readyok (go infinite):", ready);

  Send(&e, "quit");
  int status;
  for (int i = 0; i < 1000 && waitpid(e.pid, &status, WNOHANG) == 0; i++) usleep(1000);
  if (waitpid(e.pid, &status, WNOHANG) == 0) {
    kill(e.pid, SIGKILL);
    waitpid(e.pid, &status, 0);
  }
  return 0;
}
