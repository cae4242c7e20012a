// Work shared out over threads in chunks taken in turn, for the writer's passes over every index.
#pragma once
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#include "quorvel.h"

// fn(begin, end, thread) for every chunk of [0, count); thread 0 is the caller. No more threads
// are started than there are chunks, so a small base or a short ply starts none.
template <class F> void TbParallel(int threads, uint64 count, uint64 chunk, F &&fn) {
  std::atomic<uint64> next{0};
  auto work = [&](int tid) {
    for (;;) {
      const uint64 b = next.fetch_add(chunk);
      if (b >= count) return;
      fn(b, std::min(count, b + chunk), tid);
    }
  };
  const uint64 chunks = (count + chunk - 1) / chunk;
  std::vector<std::thread> pool;
  for (int i = 1; i < threads && (uint64)i < chunks; i++) pool.emplace_back(work, i);
  work(0);
  for (auto &th : pool) th.join();
}
