// Where the threads of a parallel search spend their time, for a profile build
// (-DQUORVEL_SMP_PROFILE=ON): each thread marks whether it searches, waits for work or waits for
// a lock of the parallel search, and a sampling thread counts the marks every 100 microseconds
// while a parallel search runs. The shares go out as an info string when the search ends. In
// every other build the marks are empty and cost nothing.
#pragma once
#include <pthread.h>
#include <atomic>
#include "quorvel.h"

// Waiting for the global lock of the parallel search, or for a split point's or a node's own.
enum { THREAD_SEARCHING, THREAD_IDLE, THREAD_GLOBAL_LOCK, THREAD_LOCAL_LOCK, THREAD_STATES };
extern pthread_mutex_t SMP_ZUND;

// Split attempts, and those that found no helper, no free split point or no free record.
enum { SPLIT_TRIED, SPLIT_NO_HELPER, SPLIT_NO_POINT, SPLIT_NO_RECORD, SPLIT_OUTCOMES };

#ifdef QUORVEL_SMP_PROFILE
extern std::atomic<uint64> SPLIT_COUNTS[SPLIT_OUTCOMES];
static inline void CountSplit(int outcome) { SPLIT_COUNTS[outcome].fetch_add(1, std::memory_order_relaxed); }
extern thread_local std::atomic<uint8> *THREAD_MARK;
// The marks of thread c from now on (called by the thread itself when it starts).
void MarkThread(int c);
static inline void Mark(uint8 state) {
  if (THREAD_MARK) THREAD_MARK->store(state, std::memory_order_relaxed);
}
static inline uint8 CurrentMark() { return THREAD_MARK ? THREAD_MARK->load(std::memory_order_relaxed) : 0; }
// Prints "info string splits ..." and "info string threads searching S% idle I% global lock G%
// other locks L% (N samples)" for the search that ended, and starts counting afresh.
void ReportThreadShares();
#else
static inline void CountSplit(int) {}
static inline void MarkThread(int) {}
static inline void Mark(uint8) {}
static inline uint8 CurrentMark() { return 0; }
static inline void ReportThreadShares() {}
#endif

// The locks of the parallel search, taken through here so that a profile sees their waits.
static inline void SmpLock(pthread_mutex_t *m) {
#ifdef QUORVEL_SMP_PROFILE
  if (pthread_mutex_trylock(m) == 0) return;
  uint8 was = CurrentMark();
  Mark(m == &SMP_ZUND ? THREAD_GLOBAL_LOCK : THREAD_LOCAL_LOCK);
  pthread_mutex_lock(m);
  Mark(was);
#else
  pthread_mutex_lock(m);
#endif
}
