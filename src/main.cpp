// Start-up: builds every table and default, then serves UCI commands until "quit" or end of input,
// or runs what the command line asks for.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "arrays.h"
#include "quorvel.h"

// The commit the binary is built from: written at build time into a source of the build directory.
extern const char BUILD_COMMIT[];

int main(int argc, char **argv) {
  typeCommandLine command = ReadCommandLine(argc, argv);
  if (command.run != RUN_UCI && command.run != RUN_BENCH) return AnswerCommandLine(command, BUILD_COMMIT);

  // Unflushed on purpose: the banner reaches the reader together with the first reply.
  printf("%s VERSION %s\n", ENGINE_NAME, ENGINE_VERSION);
  printf("Capitalist multicore mode compiled\n");
  printf("ZarthBases enabled by compile\n");

  memset(&ROOT_POSIZIONE0, 0, sizeof(ROOT_POSIZIONE0));
  typeDYNAMIC *records = (typeDYNAMIC *)calloc(MAX_PLY_RECORDS, sizeof(typeDYNAMIC));
  if (!records) {
    printf("no memory for the position records\n");
    return 1;
  }
  ROOT_POSIZIONE0.DYN_ROOT = records;
  ROOT_POSIZIONE0.DYN = records + 1;
  ROOT_POSIZIONE0.stop = 0;

  CPUS_SIZE = 1;  // no worker thread exists until an option asks for them
  rp_init();

  InitHash(32);
  InitPVHash(1);
  InitEngineTables();
  total_iniz();
  NewGame(&ROOT_POSIZIONE0, 1);
  SINCE_NEW_GAME = 0;

  SEARCH_IS_DONE = 1;
  INFINITE_LOOP = 0;
  SUPPRESS_INPUT = 0;
  STALL_MODE = 0;

  if (command.run == RUN_BENCH) return BenchFromCommandLine(&ROOT_POSIZIONE0, command.depth);
  for (;;) Input(&ROOT_POSIZIONE0);
}
