// The two measuring commands: "benchmark" searches sixteen fixed positions with one search command
// and totals nodes and time; "makeundo" times make and undo over the moves of the current position.
// Their result lines go out with plain printing, flushed so that a controller on a pipe sees them.
#include <cstdio>
#include "quorvel.h"

const char BENCHMARK_POS[BENCHMARK_POSITIONS][128] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkb1r/pppp1ppp/4pn2/8/2PP4/2N5/PP2PPPP/R1BQKBNR b KQkq - 1 3",
    "rnbqkb1r/pp2pppp/1n1p4/8/2PP4/8/PP3PPP/RNBQKBNR w KQkq - 0 6",
    "r1bq1rk1/pppp1ppp/5n2/4n3/2P5/1PN3P1/P2PPKBP/R1BQ3R b - - 0 8",
    "r4rk1/ppqbbppp/2nppn2/8/4PP2/1NN1B3/PPP1B1PP/R2Q1RK1 w - - 1 11",
    "r2q1rk1/1pp2ppp/p1pbb3/4P3/4NB2/8/PPP2PPP/R2QR1K1 b - - 0 13",
    "r4rk1/3np1bp/pq1p2p1/2pP3n/6P1/2N1Bp2/PPQ1BPP1/R4RK1 w - - 0 16",
    "rnb2r2/p1p2pk1/1p1pqn1p/P7/Q1PPp1pP/2P3P1/4PPB1/1RB1K1NR b K - 3 18",
    "4rk1r/1b2pNbp/pq2Bn1p/1ppP4/P1p2Q2/2N4P/1P3PP1/R3K2R w KQ - 8 21",
    "r3r1k1/2p1np1p/1p2p1pB/p1q1P3/P1P1Q3/3R3P/1P3PP1/5RK1 b - - 2 23",
    "r2q1r1k/6np/1p1p1pp1/pNpPn3/P1P1P1P1/1PB1Q2P/5R2/5R1K w - - 0 26",
    "2kn4/ppN1R3/3p4/6rp/2NP3n/2P5/PP5r/4KR2 b - - 4 28",
    "r1br2k1/pp4p1/4p1Bp/4P3/2Rp3N/4n1P1/PP2P2P/R5K1 w - - 8 31",
    "6k1/1p3pp1/p2p4/3P1P2/P1Bpn3/1P2q3/2P4P/5Q1K b - - 0 33",
    "4q3/r4pkp/1p1P4/2n1P1p1/2Q2b2/7P/2R1B1P1/5R1K w - - 0 36",
    "3rr1k1/p4pbp/2bN1p2/8/2B3P1/2P3Bn/P2N4/3R1K2 b - - 1 38",
};

// Work storage of a run. The command is kept in storage of its own: the text passed in lives in
// the command-line buffer, which the lines read during the searches overwrite. The "go" parser
// may cut up the text it is given, so each search gets a fresh copy.
static char BenchPositionText[BENCHMARK_TEXT_SIZE];
static char BenchCommand[BENCHMARK_TEXT_SIZE];
static char BenchGoText[BENCHMARK_TEXT_SIZE];

typeBenchTotals BenchMark(typePOS *POSITION, const char *GoString) {
  uint64 total_time = 0, total_nodes = 0;
  snprintf(BenchCommand, sizeof BenchCommand, "%s", GoString);
  for (int i = 1; i <= BENCHMARK_POSITIONS; i++) {
    snprintf(BenchPositionText, sizeof BenchPositionText, "%s %.127s\n", "fen", BENCHMARK_POS[i - 1]);
    InitPosition(POSITION, BenchPositionText);
    snprintf(BenchGoText, sizeof BenchGoText, "%s", BenchCommand);
    uint64 nodes = 0, start = GetClock();
    // A search command that answers by itself (no search follows) counts no nodes.
    if (InitSearch(POSITION, BenchGoText)) {
      Search(POSITION);
      nodes = NodeTotal(POSITION);
    }
    uint64 elapsed = GetClock() - start;
    printf("Position %d: Nodes: %lld Time: %lldms\n", i, (long long)nodes, (long long)(elapsed / 1000));
    fflush(stdout);
    total_time += elapsed;
    total_nodes += nodes;
  }
  printf("Total Nodes: %lld Time: %lldms\n", (long long)total_nodes, (long long)(total_time / 1000));
  // Whole thousands of nodes per second; a run too quick for the clock reports 0.
  printf("Total NPS: %lld\n", total_time ? (long long)(total_nodes * 1000 / total_time) * 1000 : 0LL);
  fflush(stdout);
  return {total_nodes, total_time};
}

#define MAKE_UNDO_PASSES 10000000
#define MAKE_UNDO_LIST_SIZE 512  // above the pseudo-legal moves of any position with 16 men a side

void MakeUndoSpeed(typePOS *POSITION) {
  typeMoveList LIST[MAKE_UNDO_LIST_SIZE];
  typeMoveList *end = CaptureMoves(POSITION, LIST, ~0ULL);
  end = OrdinaryMoves(POSITION, end);
  int count = (int)(end - LIST);
  printf("%d psudo-legal moves\n", count);
  fflush(stdout);
  uint64 start = GetClock();
  for (int pass = 0; pass < MAKE_UNDO_PASSES; pass++) {
    if ((pass & 4095) == 0) BusyInput();
    for (typeMoveList *m = LIST; m < end; m++) {
      uint32 move = m->move & MOVE_CODE_MASK;
      Make(POSITION, move);
      Undo(POSITION, move);
    }
  }
  uint64 elapsed = GetClock() - start;
  printf("%d0 million MakeUndo in %.3fs\n", count, (double)elapsed / 1000000.0);
  fflush(stdout);
}
