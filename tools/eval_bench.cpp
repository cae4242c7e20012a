// Speed of the full positional evaluation: evaluations per second over a fixed set of positions
// from real games, with the evaluation cache bypassed on every call. Reported twice: with the
// pawn cache warm (as in a search, where pawn structures repeat) and with it cleared each time.
//
//   eval_bench [seconds per measurement, default 2]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "arrays.h"
#include "quorvel.h"

static const char *const POSITIONS[] = {
    "1B6/2R3p1/1p6/2k4p/2P2prP/1K6/P1P5/8 b - - 2 44",
    "1r4k1/p5bp/2bQp1p1/4q3/2p1P3/2N1B2P/PPP3P1/R6K w - - 6 25",
    "2kr3r/1ppq2b1/pnB1p1pp/8/3P4/2N1B3/PP3PPP/R2QR1K1 b - - 0 16",
    "3Q4/5kp1/7p/p2p1p2/8/1P2P1KP/P5P1/8 w - - 4 48",
    "4k3/1Q3p2/pNp1p3/3p4/3P2rp/4Pqb1/PP3P2/R3B1K1 w - - 0 26",
    "6k1/1Q2bqp1/1P1pnr1p/2p1p3/2P5/3P1N1P/3B1PP1/4R1K1 w - - 1 33",
    "8/1Q6/p1pppk2/8/3P1r2/8/PPP2P2/2KB3r w - - 3 32",
    "8/5pk1/pN1Qp3/3p4/3P2r1/6pK/PP2q3/R3B3 b - - 3 31",
    "8/B1k1R1p1/1p3p2/7p/6rP/2P5/PKP5/8 b - - 4 37",
    "q4b1r/1b1k4/p1n1p3/3P1pp1/8/P2QP3/1PP1B1Pp/R3K2R b KQ - 0 21",
    "r1bq1rk1/1p1nbppp/p3pn2/P7/2NP4/3BBN2/1P3PPP/R2Q1RK1 w - - 1 14",
    "r1bqr1k1/p1p3pp/1pn5/3p1p2/3PN3/B1P3P1/P1Q1PPBP/R4RK1 b - - 0 13",
    "r3k2r/1b3ppp/2n1p3/pBbq4/2N5/P1p2N1P/2P2PP1/RQ3RK1 b kq - 7 16",
    "r4r2/p3Nk2/2P3p1/7p/2P1Q1b1/4P3/PB3b1P/R3n1NK w - - 1 28",
    "rn1k2nr/pp1b1ppp/8/1N2p3/2pbP3/8/PP2NPPP/3RKB1R w K - 4 12",
    "rnbqk1nr/pp3ppp/8/2b1p3/2pNP3/2N1B3/PP3PPP/R2QKB1R w KQkq - 0 8",
};
#define COUNT (int)(sizeof(POSITIONS) / sizeof(POSITIONS[0]))

static typePOS BOARDS[COUNT];
static typeDYNAMIC RECORDS[COUNT][MAX_PLY_RECORDS];

static double Measure(double seconds, bool cold_pawns, long *evaluations) {
  long n = 0;
  sint64 checksum = 0;
  const uint64 start = GetClock(), limit = start + (uint64)(seconds * 1e6);
  uint64 now = start;
  while (now < limit) {
    for (int round = 0; round < 64; round++)
      for (int i = 0; i < COUNT; i++) {
        typePOS *P = &BOARDS[i];
        EvalHash[P->cpu][P->DYN->HASH & (EVAL_HASH_SIZE - 1)] = 0;  // no key of these positions is 0
        if (cold_pawns) {
          typePawnEval *slot = &PawnHash[P->DYN->PAWN_HASH & (PawnHashSize - 1)];
          slot->PAWN_HASH = slot->PAWN_HASH ^ 1;  // check word no longer matches
        }
        Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);
        checksum += P->DYN->Value;
        n++;
      }
    now = GetClock();
  }
  *evaluations = n;
  if (checksum == 0x7FFFFFFFFFFFLL) printf(" ");  // keeps the work observable
  return n / ((now - start) / 1e6);
}

int main(int argc, char **argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 2.0;
  if (seconds <= 0) seconds = 2.0;
  InitEngineTables();
  for (int i = 0; i < COUNT; i++) {
    memset(&BOARDS[i], 0, sizeof(typePOS));
    BOARDS[i].DYN_ROOT = RECORDS[i];
    BOARDS[i].DYN = RECORDS[i] + 1;
    ReadFEN(&BOARDS[i], POSITIONS[i]);
  }
  long n;
  double warm = Measure(seconds, false, &n);
  printf("full evaluation, pawn cache warm:  %.0f evaluations/s (%ld over %d positions)\n", warm, n, COUNT);
  double cold = Measure(seconds, true, &n);
  printf("full evaluation, pawn cache cold:  %.0f evaluations/s (%ld over %d positions)\n", cold, n, COUNT);
  return 0;
}
