// The sampling thread of the profile build (see smp_profile.h).
#include "smp_profile.h"
#ifdef QUORVEL_SMP_PROFILE
#include "SMP.h"

// Each thread publishes its state through a pointer to its own slot in MARKS; one detached sampler
// tallies the slots into SAMPLES, and the report turns the tallies into percentages. Everything
// shared is atomic, so no lock is taken.
thread_local std::atomic<uint8> *THREAD_MARK;
std::atomic<uint64> SPLIT_COUNTS[SPLIT_OUTCOMES];
static std::atomic<uint8> MARKS[MAX_THREADS];
static std::atomic<uint64> SAMPLES[THREAD_STATES];

static void *Sampler(void *) {
  for (;;) {
    NANO_SLEEP(100000);
    if (!SMP_HAS_AKTIV.load(std::memory_order_relaxed)) continue;
    int threads = CURR_CPUS;
    // One sample per thread and tick: three threads searching and one idle add 3 and 1, giving 75%
    // and 25%.
    for (int c = 0; c < threads; c++) SAMPLES[MARKS[c].load(std::memory_order_relaxed)]++;
  }
  return nullptr;
}

void MarkThread(int c) {
  static pthread_once_t started = PTHREAD_ONCE_INIT;
  // Only the first call creates the sampler, however many threads arrive together.
  pthread_once(&started, [] {
    pthread_t t;
    pthread_create(&t, nullptr, Sampler, nullptr);
    pthread_detach(t);
  });
  THREAD_MARK = &MARKS[c];
  Mark(THREAD_SEARCHING);
}

void ReportThreadShares() {
  uint64 splits[SPLIT_OUTCOMES], n[THREAD_STATES], total = 0;
  // Reading and clearing in one step loses no concurrent increment.
  for (int k = 0; k < SPLIT_OUTCOMES; k++) splits[k] = SPLIT_COUNTS[k].exchange(0);
  for (int s = 0; s < THREAD_STATES; s++) total += n[s] = SAMPLES[s].exchange(0);
  // Avoids dividing by zero; the split counts, already cleared, go unprinted.
  if (!total) return;
  SEND("info string splits tried %llu, without a helper %llu, without a split point %llu, without a record %llu\n",
       (unsigned long long)splits[SPLIT_TRIED], (unsigned long long)splits[SPLIT_NO_HELPER],
       (unsigned long long)splits[SPLIT_NO_POINT], (unsigned long long)splits[SPLIT_NO_RECORD]);
  SEND("info string threads searching %.1f%% idle %.1f%% global lock %.1f%% other locks %.1f%% (%llu samples)\n",
       100.0 * n[THREAD_SEARCHING] / total, 100.0 * n[THREAD_IDLE] / total, 100.0 * n[THREAD_GLOBAL_LOCK] / total,
       100.0 * n[THREAD_LOCAL_LOCK] / total, (unsigned long long)total);
}
#endif
