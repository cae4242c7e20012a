// uci_latency: how quickly an engine answers through its pipes. Measures the delay from "stop"
// to "bestmove" and from "isready" to "readyok" while "go infinite" searches a middlegame, and
// how far "go movetime 50" and "go movetime 1000" run past their time.
//
//   uci_latency --engine PATH [--runs N] [--threads N]
//
// Prints one line per figure (median and worst of N runs, default 20). The engine command runs
// through /bin/sh. An answer that takes over 10 s counts as missing; exit status 1 when the engine
// then does not answer "stop" or "isready" at all.
#include <signal.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include "uci_pipe.h"

#define LATENCY_FEN "r1bq1rk1/pp2bppp/2n1pn2/2pp4/2PP4/2N1PN2/PP2BPPP/R1BQ1RK1 w - - 0 8"
#define LATENCY_TIMEOUT_US 10000000LL
#define MISSING LLONG_MIN  // a run without an answer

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
  int runs = 20, threads = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--engine")) engine = argv[i + 1];
    else if (!strcmp(argv[i], "--runs")) runs = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--threads")) threads = atoi(argv[i + 1]);
    else runs = 0;  // unknown flag
  }
  if (engine.empty() || runs < 1 || threads < 1 || argc % 2 == 0) {
    fprintf(stderr, "usage: uci_latency --engine PATH [--runs N] [--threads N]\n");
    return 2;
  }
  Engine e;
  if (!Start(&e, engine)) return 1;
  Expect(&e, "uci", "uciok");
  if (threads > 1) Send(&e, "setoption name Threads value " + std::to_string(threads));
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

  Quit(&e);
  return 0;
}
