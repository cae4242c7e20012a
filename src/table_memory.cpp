// Memory of the big tables (transposition, PV and pawn tables): allocated on 2 MB boundaries
// and marked for transparent huge pages, so that a probe seldom misses the TLB, and filled by
// several threads when large, so that a big "Hash" is ready within seconds.
#include <sched.h>
#include <sys/mman.h>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>
#include "quorvel.h"

#define HUGE_PAGE_BYTES (2ULL << 20)
#define FILL_BYTES_PER_THREAD (64ULL << 20)  // below this a thread costs more than it saves
#define FILL_THREADS_MAX 64

uint8 LARGE_PAGES = 1;

// A table of 2 MB or more starts on a huge-page boundary and is advised for huge pages; a refused
// advice leaves ordinary pages, and a refused aligned block falls back to the plain allocation.
void *TableAlloc(uint64 bytes) {
  void *p = nullptr;
  if (LARGE_PAGES && bytes >= HUGE_PAGE_BYTES) {
    uint64 rounded = (bytes + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    if (posix_memalign(&p, HUGE_PAGE_BYTES, rounded) == 0) {
#ifdef MADV_HUGEPAGE
      madvise(p, rounded, MADV_HUGEPAGE);
#endif
      return p;
    }
    p = nullptr;
  }
  if (posix_memalign(&p, 64, bytes) != 0) return nullptr;
  return p;
}

void TableFree(void *table) { free(table); }

int UsableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? (int)n : 1;
}

struct typeFillRange {
  void (*fill)(void *context, uint64 begin, uint64 end);
  void *context;
  uint64 begin, end;
};

static void *FillRange(void *arg) {
  const typeFillRange *r = (const typeFillRange *)arg;
  r->fill(r->context, r->begin, r->end);
  return nullptr;
}

// Splits [0, count) into one range per thread; the threads are joined before the return, so
// the work is complete (and a table's pages are in memory) when the caller goes on. A range
// whose thread cannot be started is done by the caller.
void InParallel(uint64 count, int threads, void (*work)(void *context, uint64 begin, uint64 end), void *context) {
  if (threads < 1 || count < 2) threads = 1;
  if ((uint64)threads > count) threads = (int)count;
  if (threads > FILL_THREADS_MAX) threads = FILL_THREADS_MAX;
  typeFillRange ranges[FILL_THREADS_MAX];
  pthread_t helpers[FILL_THREADS_MAX];
  bool started[FILL_THREADS_MAX] = {};
  for (int t = 0; t < threads; t++) {
    ranges[t] = {work, context, count * t / threads, count * (t + 1) / threads};
    if (t > 0) started[t] = pthread_create(&helpers[t], nullptr, FillRange, &ranges[t]) == 0;
  }
  for (int t = 0; t < threads; t++)
    if (!started[t]) FillRange(&ranges[t]);
  for (int t = 1; t < threads; t++)
    if (started[t]) pthread_join(helpers[t], nullptr);
}

void FillInParallel(uint64 count, uint64 bytes, void (*fill)(void *context, uint64 begin, uint64 end),
                    void *context) {
  uint64 threads = bytes / FILL_BYTES_PER_THREAD, cores = (uint64)UsableCores();
  InParallel(count, (int)(threads < cores ? threads : cores), fill, context);
}

static void ZeroBytes(void *table, uint64 begin, uint64 end) { memset((uint8 *)table + begin, 0, end - begin); }

void ZeroInParallel(void *table, uint64 bytes) { FillInParallel(bytes, bytes, ZeroBytes, table); }
