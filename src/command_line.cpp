// The command line. Without arguments the engine speaks UCI; "bench [DEPTH]" runs the benchmark
// the way engine testers' tools (OpenBench and the like) read it; "--help" and "--version" answer
// and end. Anything else is a usage error.
#include <cstdio>
#include <cstring>
#include "control.h"
#include "quorvel.h"

// A few seconds on one thread of an ordinary machine.
#define BENCH_DEFAULT_DEPTH 12

// A depth in plies written as plain decimal digits, below the "no limit" depth; 0 when it is not.
static int ReadDepth(const char *text) {
  int depth = 0;
  for (const char *c = text; *c; c++) {
    if (*c < '0' || *c > '9') return 0;
    depth = depth * 10 + (*c - '0');
    if (depth >= DEPTH_NO_LIMIT) return 0;
  }
  return depth;
}

typeCommandLine ReadCommandLine(int argc, char **argv) {
  typeCommandLine command = {RUN_UCI, BENCH_DEFAULT_DEPTH, argc > 0 ? argv[0] : "quorvel"};
  if (argc <= 1) return command;
  if (argc == 2 && !strcmp(argv[1], "--help")) {
    command.run = RUN_HELP;
  } else if (argc == 2 && !strcmp(argv[1], "--version")) {
    command.run = RUN_VERSION;
  } else if (!strcmp(argv[1], "bench") && argc <= 3) {
    command.run = RUN_BENCH;
    if (argc == 3) command.depth = ReadDepth(argv[2]);
    if (!command.depth) command.run = RUN_BAD_USAGE;
  } else {
    command.run = RUN_BAD_USAGE;
  }
  return command;
}

static void Usage(FILE *to, const char *program) {
  fprintf(to,
          "Usage: %s [bench [DEPTH] | --help | --version]\n"
          "  (none)         speak UCI on standard input and output\n"
          "  bench [DEPTH]  search the %d benchmark positions to DEPTH plies (default %d) on one thread\n"
          "                 with default options; the last line is \"NODES nodes NPS nps\"\n"
          "  --help         show this text\n"
          "  --version      show the version and the commit the engine was built from\n",
          program, BENCHMARK_POSITIONS, BENCH_DEFAULT_DEPTH);
}

int AnswerCommandLine(const typeCommandLine &command, const char *commit) {
  if (command.run == RUN_HELP) {
    Usage(stdout, command.program);
    return 0;
  }
  if (command.run == RUN_VERSION) {
    printf("%s version %s, commit %s\n", ENGINE_NAME, ENGINE_VERSION, commit);
    return 0;
  }
  fprintf(stderr, "%s: unknown arguments\n", command.program);
  Usage(stderr, command.program);
  return 1;
}

int BenchFromCommandLine(typePOS *POSITION, int depth) {
  DetachInput();
  char go[32];
  snprintf(go, sizeof go, "go depth %d", depth);
  typeBenchTotals totals = BenchMark(POSITION, go);
  unsigned long long nps = totals.time ? totals.nodes * 1000000 / totals.time : 0;
  printf("%llu nodes %llu nps\n", (unsigned long long)totals.nodes, nps);
  fflush(stdout);
  return 0;
}
