// The thread pool of the parallel search: the records of every thread, building and rebuilding
// the threads when an option changes, preparing a parallel search, stopping every thread, and
// the input thread that watches the clock and standard input while a parallel search runs.
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include "SMP.h"

typePOS (*ROOT_POSITION)[RP_PER_CPU];
SPLITPUNKT *ROOT_SP;
int SPLIT_POINTS;
std::atomic<typePOS *> *WORKING;
// One word serves until the first build, so that the split test can always read the mask.
static std::atomic<uint64> FREE_ONE[1], ASLEEP_ONE[1];
std::atomic<uint64> *SMP_FREE = FREE_ONE, *SMP_ASLEEP = ASLEEP_ONE;
int MASK_WORDS = 1;
pthread_mutex_t SMP_ZUND = PTHREAD_MUTEX_INITIALIZER;
typePOS NULL_PARENT;
int CURR_CPUS;
bool SPIN_WAIT;
int SEARCHERS_MAX;
std::atomic<uint8> SMP_HAS_AKTIV, ZUND_ALL_HALT;
std::atomic<uint64> SPLITS_DONE, SPLIT_FAIL_HIGHS, ROOT_SPLITS;

pthread_mutex_t *SLEEP_LOCK;
pthread_cond_t *SLEEP_COND;
std::atomic<uint8> *DIE;
typePOS **WAITING_AT;

static pthread_t *PTHREAD;
int RECORD_ROWS;
// The per-ply records of every position record, in one mapping: pages the search never reaches
// take no memory, and all of it goes back to the system when the threads are rebuilt.
static typeDYNAMIC *PLY_RECORDS;
static size_t PLY_RECORD_BYTES;
static pthread_t PTHREAD_IO;
static bool io_started;
static std::atomic<int> init_threads;
// The input thread's hand-shake, under WAKEUP_LOCK_IO: a search to watch, or the end.
static bool io_watch, io_destroy;

// A worker may search as deep as the main thread: 800 plies of the largest node frames (a few
// kilobytes each, a picker's move list among them) with a wide margin.
#define WORKER_STACK_SIZE (64u << 20)

static void NoMemory() {
  printf("no memory for the position records of the search threads\n");
  exit(1);
}

static void *Allocate(size_t count, size_t size) {
  void *p = calloc(count, size);
  if (!p) NoMemory();
  return p;
}

// Frees the records and pool tables of the threads (none of which runs).
static void FreeRecords() {
  if (!RECORD_ROWS) return;
  for (int c = 0; c < RECORD_ROWS; c++) {
    for (int r = 0; r < RP_PER_CPU; r++) {
      typePOS *P = &ROOT_POSITION[c][r];
      free(P->children);
      pthread_mutex_destroy(&P->padlock);
    }
    pthread_mutex_destroy(&SLEEP_LOCK[c]);
    pthread_cond_destroy(&SLEEP_COND[c]);
  }
  for (int i = 0; i < SPLIT_POINTS; i++) pthread_mutex_destroy(&ROOT_SP[i].splock);
  munmap(PLY_RECORDS, PLY_RECORD_BYTES);
  free(ROOT_POSITION);
  free(ROOT_SP);
  free(SLEEP_LOCK);
  free(SLEEP_COND);
  free(WAITING_AT);
  free(PTHREAD);
  delete[] WORKING;
  delete[] DIE;
  if (SMP_FREE != FREE_ONE) {
    delete[] SMP_FREE;
    delete[] SMP_ASLEEP;
  }
  SMP_FREE = FREE_ONE;
  SMP_ASLEEP = ASLEEP_ONE;
  MASK_WORDS = 1;
  FREE_ONE[0] = ASLEEP_ONE[0] = 0;
  RECORD_ROWS = 0;
}

// The records, locks, masks and split-point pool of n threads, and n rows of every per-thread
// table; nothing of a larger count is kept.
static void BuildRecords(int n) {
  if (n == RECORD_ROWS) return;
  FreeRecords();
  SizeThreadTables(n);
  ROOT_POSITION = (typePOS(*)[RP_PER_CPU])Allocate((size_t)n, sizeof(ROOT_POSITION[0]));
  PLY_RECORD_BYTES = (size_t)n * RP_PER_CPU * MAX_PLY_RECORDS * sizeof(typeDYNAMIC);
  void *block = mmap(nullptr, PLY_RECORD_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) NoMemory();
  PLY_RECORDS = (typeDYNAMIC *)block;
  for (int c = 0; c < n; c++)
    for (int r = 0; r < RP_PER_CPU; r++) {
      typePOS *P = &ROOT_POSITION[c][r];
      P->DYN_ROOT = PLY_RECORDS + ((size_t)c * RP_PER_CPU + r) * MAX_PLY_RECORDS;
      P->DYN = P->DYN_ROOT;
      P->children = (typePOS **)Allocate((size_t)n, sizeof(typePOS *));
      P->cpu = (uint16)c;
      P->rp = (uint8)r;
      pthread_mutex_init(&P->padlock, nullptr);
    }
  SLEEP_LOCK = (pthread_mutex_t *)Allocate((size_t)n, sizeof(pthread_mutex_t));
  SLEEP_COND = (pthread_cond_t *)Allocate((size_t)n, sizeof(pthread_cond_t));
  for (int c = 0; c < n; c++) {
    pthread_mutex_init(&SLEEP_LOCK[c], nullptr);
    pthread_cond_init(&SLEEP_COND[c], nullptr);
  }
  WAITING_AT = (typePOS **)Allocate((size_t)n, sizeof(typePOS *));
  PTHREAD = (pthread_t *)Allocate((size_t)n, sizeof(pthread_t));
  WORKING = new std::atomic<typePOS *>[n]();
  DIE = new std::atomic<uint8>[n]();
  MASK_WORDS = (n + 63) / 64;
  if (MASK_WORDS > 1) {
    SMP_FREE = new std::atomic<uint64>[MASK_WORDS]();
    SMP_ASLEEP = new std::atomic<uint64>[MASK_WORDS]();
  }
  SPLIT_POINTS = SplitPointsFor(n);
  SPLIT_RULES = SplitRulesFor(n);
  ROOT_SP = (SPLITPUNKT *)Allocate((size_t)SPLIT_POINTS, sizeof(SPLITPUNKT));
  for (int i = 0; i < SPLIT_POINTS; i++) pthread_mutex_init(&ROOT_SP[i].splock, nullptr);
  RECORD_ROWS = n;
}

void rp_init() {
  static bool parent_lock;
  if (!parent_lock) {
    pthread_mutex_init(&NULL_PARENT.padlock, nullptr);
    parent_lock = true;
  }
  if (!RECORD_ROWS) BuildRecords(CPUS_SIZE < 1 ? 1 : CPUS_SIZE > MAX_THREADS ? MAX_THREADS : CPUS_SIZE);
}

// Only a thread that sleeps needs the signal; one that polls sees its work by itself. The caller
// has set what the thread waits for; the look at the asleep bit is a read-modify-write of the
// word the sleeper raises its bit in, so either the sleeper's later look sees what was set, or
// this one sees the bit.
void WakeThread(int c) {
  if (!(SMP_ASLEEP[c >> 6].fetch_or(0) & ThreadBit(c))) return;
  SmpLock(&SLEEP_LOCK[c]);
  pthread_cond_signal(&SLEEP_COND[c]);
  pthread_mutex_unlock(&SLEEP_LOCK[c]);
}

// ---------------------------------------------------------------- the input thread

// While a parallel search runs, this thread keeps the clock and reads the commands; from the end
// of the parallel phase until "bestmove" it still reads them (the main thread only waits then),
// so that one thread alone reads standard input until the search is reported.
static void WatchSearch() {
  while (InputOpenForSearch()) {
    NANO_SLEEP(500000);
    if (SMP_HAS_AKTIV)
      CheckDone(&ROOT_POSIZIONE0, 0);
    else
      while (InputWhileSearching(&ROOT_POSIZIONE0)) {}
  }
}

static void *io_thread(void *) {
  for (;;) {
    pthread_mutex_lock(&WAKEUP_LOCK_IO);
    while (!io_watch && !io_destroy) pthread_cond_wait(&WAKEUP_IO, &WAKEUP_LOCK_IO);
    if (io_destroy) {
      pthread_mutex_unlock(&WAKEUP_LOCK_IO);
      return nullptr;
    }
    io_watch = false;
    IO_AWAKE = 1;
    pthread_mutex_unlock(&WAKEUP_LOCK_IO);
    WatchSearch();
    IO_AWAKE = 0;
  }
}

static void WakeInputThread() {
  pthread_mutex_lock(&WAKEUP_LOCK_IO);
  io_watch = true;
  pthread_cond_signal(&WAKEUP_IO);
  pthread_mutex_unlock(&WAKEUP_LOCK_IO);
}

void WaitForInputThread() {
  for (;;) {
    pthread_mutex_lock(&WAKEUP_LOCK_IO);
    bool busy = io_watch || IO_AWAKE;
    pthread_mutex_unlock(&WAKEUP_LOCK_IO);
    if (!busy) return;
    NANO_SLEEP(100000);
  }
}

// ---------------------------------------------------------------- building the threads

static void *zund_thread(void *arg) {
  int cpu = (int)(intptr_t)arg;
  MarkThread(cpu);
  init_threads++;
  thread_stall(&NULL_PARENT, cpu);
  return nullptr;
}

// Ends every worker and the input thread and reclaims them; their locks are re-created only
// after they are gone.
static void EndThreads() {
  for (int c = 1; c < CURR_CPUS; c++) {
    DIE[c] = 1;
    WakeThread(c);
    pthread_join(PTHREAD[c], nullptr);
    DIE[c] = 0;
  }
  if (io_started) {
    pthread_mutex_lock(&WAKEUP_LOCK_IO);
    io_destroy = true;
    pthread_cond_signal(&WAKEUP_IO);
    pthread_mutex_unlock(&WAKEUP_LOCK_IO);
    pthread_join(PTHREAD_IO, nullptr);
    io_destroy = false;
    io_started = false;
  }
  CURR_CPUS = 0;
}

int zund_init_smp(int) {
  rp_init();
  EndThreads();
  if (CPUS_SIZE < 1) CPUS_SIZE = 1;
  if (CPUS_SIZE > MAX_THREADS) CPUS_SIZE = MAX_THREADS;
  BuildRecords(CPUS_SIZE);
  ZUND_ALL_HALT = 0;
  for (int w = 0; w < MASK_WORDS; w++) SMP_FREE[w] = SMP_ASLEEP[w] = 0;
  for (int c = 0; c < CPUS_SIZE; c++) {
    for (int r = 0; r < RP_PER_CPU; r++) {
      ROOT_POSITION[c][r].used = 0;
      ROOT_POSITION[c][r].nodes = 0;
      ROOT_POSITION[c][r].tbhits = 0;
    }
    WORKING[c] = nullptr;
    DIE[c] = 0;
    WAITING_AT[c] = nullptr;
  }
  for (int i = 0; i < SPLIT_POINTS; i++) ROOT_SP[i].aktiv = 0;
  SetChildCount(&NULL_PARENT, 123);  // the workers' top-level wait never ends by itself

  SPIN_WAIT = CPUS_SIZE <= UsableCores();  // fixed before any thread starts reading it
  SEARCHERS_MAX = CPUS_SIZE > 8 && !SPIN_WAIT ? UsableCores() : CPUS_SIZE;
  pthread_create(&PTHREAD_IO, nullptr, io_thread, nullptr);
  io_started = true;
  init_threads = 1;  // the main thread
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, WORKER_STACK_SIZE);
  for (int c = 1; c < CPUS_SIZE; c++)
    if (pthread_create(&PTHREAD[c], &attr, zund_thread, (void *)(intptr_t)c)) {
      SEND("info string only %d of %d search threads could be started\n", c, CPUS_SIZE);
      CPUS_SIZE = c;  // the system allows no more: search with those there are
    }
  pthread_attr_destroy(&attr);
  while (init_threads < CPUS_SIZE) NANO_SLEEP(100000);
  CURR_CPUS = CPUS_SIZE;
  return CPUS_SIZE;
}

// "Threads": the count goes to TitanicCPUsSizings, and the parallel mode is on exactly when there
// is more than one thread; the threads are rebuilt as either option rebuilds them.
int SetThreads(int n) {
  CPUS_SIZE = n;
  TITANIC_MODE = n > 1;
  return zund_init_smp(0);
}

// ---------------------------------------------------------------- one parallel search

typePOS *STUB_ZUND() {
  rp_init();
  typePOS *R = &ROOT_POSITION[0][0];
  MarkThread(0);
  SmpLock(&SMP_ZUND);
  ZUND_ALL_HALT = 0;
  for (int c = 0; c < CURR_CPUS; c++)
    for (int r = 0; r < RP_PER_CPU; r++) {
      typePOS *P = &ROOT_POSITION[c][r];
      P->used = 0;
      SetStop(P, 0);
      __atomic_store_n(&P->nodes, 0, __ATOMIC_RELAXED);
      __atomic_store_n(&P->tbhits, 0, __ATOMIC_RELAXED);
    }
  COPY_POSITION(R, &ROOT_POSIZIONE0);
  memset(R->DYN_ROOT + 2, 0, 254 * sizeof(typeDYNAMIC));  // killers and other per-ply state, as the search entry clears them
  R->used = 1;
  R->parent = nullptr;
  R->SplitPoint = nullptr;
  SetChildCount(R, 0);
  memset(R->children, 0, (size_t)CURR_CPUS * sizeof(R->children[0]));
  for (int i = 0; i < SPLIT_POINTS; i++) ROOT_SP[i].aktiv = 0;
  for (int c = 0; c < CURR_CPUS; c++) WORKING[c] = nullptr;
  WORKING[0] = R;
  SetChildCount(&NULL_PARENT, 123);
  SMP_HAS_AKTIV = 1;
  pthread_mutex_unlock(&SMP_ZUND);
  OpenInputForSearch();
  WakeInputThread();
  return R;
}

// Stops the record and every work copy below it. Called under SMP_ZUND, which every change of
// the children lists holds too, so the records' own locks need not be taken (a record is a
// parent at one split point and a child at another: taking them nested would only invite an
// order inversion).
void thread_halt(typePOS *POSITION) {
  SetStop(POSITION, 1);
  for (int c = 0; c < CURR_CPUS; c++)
    if (POSITION->children[c]) thread_halt(POSITION->children[c]);
}

void zund_end_smp() {
  ZUND_ALL_HALT = 1;
  for (;;) {
    for (int c = 0; c < CURR_CPUS; c++) {
      for (int r = 0; r < RP_PER_CPU; r++) SetStop(&ROOT_POSITION[c][r], 1);
      WakeThread(c);
    }
    SmpLock(&SMP_ZUND);
    bool active = SMP_HAS_AKTIV;
    pthread_mutex_unlock(&SMP_ZUND);
    if (!active) break;
    NANO_SLEEP(100000);
  }
}

void EndParallelSearch() {
  SmpLock(&SMP_ZUND);
  SMP_HAS_AKTIV = 0;
  ROOT_POSITION[0][0].used = 0;
  WORKING[0] = nullptr;
  pthread_mutex_unlock(&SMP_ZUND);
  ReportThreadShares();
}

// The counters of one search: the position's own, or in the parallel mode those of every record
// of every thread (read while the threads count on, so approximate).
bool ParallelSearch() { return TITANIC_MODE && CURR_CPUS > 0; }

static uint64 Total(const typePOS *POSITION, uint64 typePOS::*counter) {
  if (!ParallelSearch()) return POSITION->*counter;
  uint64 total = 0;
  for (int c = 0; c < CURR_CPUS; c++)
    for (int r = 0; r < RP_PER_CPU; r++) total += __atomic_load_n(&(ROOT_POSITION[c][r].*counter), __ATOMIC_RELAXED);
  return total;
}

uint64 NodeTotal(const typePOS *POSITION) { return Total(POSITION, &typePOS::nodes); }
uint64 HitTotal(const typePOS *POSITION) { return Total(POSITION, &typePOS::tbhits); }
