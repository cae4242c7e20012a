// Memory of the big tables: huge-page boundaries with the plain allocation as fallback, and the
// work split among threads covering every index exactly once.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "quorvel.h"

namespace {

bool AlignedTo(const void *p, uintptr_t a) { return ((uintptr_t)p & (a - 1)) == 0; }

// The VmFlags line of the mapping that holds p ("hg" marks the huge-page advice).
std::string VmFlagsOf(const void *p) {
  FILE *f = fopen("/proc/self/smaps", "r");
  if (!f) return "";
  char line[512];
  bool inside = false;
  std::string flags;
  while (fgets(line, sizeof(line), f)) {
    unsigned long lo, hi;
    if (sscanf(line, "%lx-%lx ", &lo, &hi) == 2 && strchr(line, '-') < strchr(line, ' ')) {
      inside = (uintptr_t)p >= lo && (uintptr_t)p < hi;
    } else if (inside && !strncmp(line, "VmFlags:", 8)) {
      flags = line + 8;
      break;
    }
  }
  fclose(f);
  return flags;
}

bool KernelHasHugePages() {
  FILE *f = fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
  if (!f) return false;
  char text[128] = {};
  bool ok = fgets(text, sizeof(text), f) && !strstr(text, "[never]");
  fclose(f);
  return ok;
}

TEST(TableMemory, BigTablesStartOnHugePageBoundariesSmallOnesAndTheSwitchGivePlainBlocks) {
  ASSERT_EQ(LARGE_PAGES, 1);
  void *big = TableAlloc(6 << 20);
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(AlignedTo(big, 2 << 20));
  memset(big, 1, 6 << 20);  // every byte asked for is usable
  if (KernelHasHugePages()) {
    EXPECT_NE(VmFlagsOf(big).find(" hg"), std::string::npos) << VmFlagsOf(big);
  }
  TableFree(big);

  void *small = TableAlloc(1 << 20);
  ASSERT_NE(small, nullptr);
  EXPECT_TRUE(AlignedTo(small, 64));
  TableFree(small);

  LARGE_PAGES = 0;
  void *plain = TableAlloc(6 << 20);
  LARGE_PAGES = 1;
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(AlignedTo(plain, 64));
  TableFree(plain);
  TableFree(nullptr);
}

TEST(TableMemory, NoMemoryGivesNull) {
  // More than any machine has: both the aligned and the plain allocation are refused.
  EXPECT_EQ(TableAlloc(1ULL << 62), nullptr);
}

void CountVisits(void *context, uint64 begin, uint64 end) {
  std::vector<int> &visits = *(std::vector<int> *)context;
  for (uint64 i = begin; i < end; i++) visits[i]++;
}

TEST(TableMemory, ParallelWorkCoversEveryIndexOnce) {
  const uint64 counts[] = {0, 1, 7, 1000, 100003};
  const int threads[] = {-1, 1, 3, 8, 64, 1000};
  for (uint64 count : counts)
    for (int t : threads) {
      std::vector<int> visits(count, 0);
      InParallel(count, t, CountVisits, &visits);
      for (uint64 i = 0; i < count; i++) ASSERT_EQ(visits[i], 1) << "count " << count << " threads " << t << " index " << i;
    }
  std::vector<int> visits(3 << 20, 0);
  FillInParallel(visits.size(), 1ULL << 30, CountVisits, &visits);  // a gigabyte's worth of threads
  for (size_t i = 0; i < visits.size(); i++) ASSERT_EQ(visits[i], 1) << i;
}

}  // namespace
