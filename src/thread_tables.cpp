// The per-thread tables: one row per search thread built. One thread uses the rows below, in the
// engine's own data; more threads get rows of their own from the heap, so an engine on one thread
// holds no more than that one row and one on n threads holds n.
#include <cstdlib>
#include <cstring>
#include "quorvel.h"

static uint16 HISTORY_ONE[1][16][64];
static sint16 GAIN_ONE[1][16][4096];
alignas(64) static uint64 EVAL_HASH_ONE[1][EVAL_HASH_SIZE];
alignas(64) static RAND RAND_ONE[1];
static char TEXT_ONE[3][1][64];

int THREAD_ROWS = 1;
uint16 (*HISTORY)[16][64] = HISTORY_ONE;
sint16 (*MAX_POSITIONAL_GAIN)[16][4096] = GAIN_ONE;
uint64 (*EvalHash)[EVAL_HASH_SIZE] = EVAL_HASH_ONE;
RAND *Rand = RAND_ONE;
char (*STRING1)[64] = TEXT_ONE[0], (*STRING2)[64] = TEXT_ONE[1], (*STRING3)[64] = TEXT_ONE[2];

// Table *t (rows of row_bytes each) resized from old_rows to rows: the static row for one, heap
// rows (cache-line aligned) otherwise; the rows both have are kept, the new ones zero.
template <class Row> static void Resize(Row *&t, Row *one, int old_rows, int rows) {
  Row *fresh = one;
  if (rows > 1) {
    size_t bytes = ((size_t)rows * sizeof(Row) + 63) & ~(size_t)63;
    fresh = (Row *)aligned_alloc(64, bytes);
    if (!fresh) {
      printf("no memory for the tables of %d search threads\n", rows);
      exit(1);
    }
    memset((void *)fresh, 0, bytes);
  }
  if (fresh != t) memcpy((void *)fresh, (void *)t, (size_t)(old_rows < rows ? old_rows : rows) * sizeof(Row));
  if (t != one) free((void *)t);
  t = fresh;
}

void SizeThreadTables(int n) {
  if (n < 1) n = 1;
  if (n > MAX_THREADS) n = MAX_THREADS;
  const int old = THREAD_ROWS;
  if (n == old) return;
  Resize(HISTORY, HISTORY_ONE, old, n);
  Resize(MAX_POSITIONAL_GAIN, GAIN_ONE, old, n);
  Resize(EvalHash, EVAL_HASH_ONE, old, n);
  Resize(Rand, RAND_ONE, old, n);
  Resize(STRING1, TEXT_ONE[0], old, n);
  Resize(STRING2, TEXT_ONE[1], old, n);
  Resize(STRING3, TEXT_ONE[2], old, n);
  THREAD_ROWS = n;
  // New rows start as a new game leaves them.
  for (int c = old; c < n; c++) {
    for (int p = 0; p < 16; p++)
      for (int s = 0; s < 64; s++) HISTORY[c][p][s] = 0x0800;
    Rand[c].RandKey = RandomSeedOfRow(c);
  }
}
