// Transposition and PV tables: sizing, replacement, in-place updates, flags and ageing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include "quorvel.h"

namespace {

// ---------------------------------------------------------------- sizing without allocating

struct LayoutCase {
  int requested, kept;
  int sizes_mb[3];             // 0 when absent
  int first_of_1, first_of_2;  // first top-nibble value served by tables 1 and 2 (16: none)
};

TEST(HashLayout, SplitsIntoUpToThreeSubTablesWithKeyShares) {
  const LayoutCase cases[] = {
      {1, 1, {1, 0, 0}, 16, 16},
      {2, 2, {2, 0, 0}, 16, 16},
      {3, 3, {2, 1, 0}, 11, 16},  // the 1 MB part gets a share of the keys too
      {5, 5, {4, 1, 0}, 13, 16},
      {7, 7, {4, 2, 1}, 9, 14},
      {32, 32, {32, 0, 0}, 16, 16},
      {40, 40, {32, 8, 0}, 13, 16},
      {48, 48, {32, 16, 0}, 11, 16},
      {56, 56, {32, 16, 8}, 9, 14},
      {100, 96, {64, 32, 0}, 11, 16},
      {1000, 896, {512, 256, 128}, 9, 14},
      {65535, 57344, {32768, 16384, 8192}, 9, 14},
      {65536, 65536, {65536, 0, 0}, 16, 16},
      {100000, 65536, {65536, 0, 0}, 16, 16},
      {0, 1, {1, 0, 0}, 16, 16},
  };
  for (const LayoutCase &c : cases) {
    SCOPED_TRACE(c.requested);
    typeHashLayout layout;
    HashLayout(c.requested, &layout);
    EXPECT_EQ(layout.kept_mb, c.kept);
    int tables = 0;
    for (int t = 0; t < 3; t++) {
      EXPECT_EQ(layout.entries[t], (uint64)c.sizes_mb[t] * 65536) << "table " << t;
      tables += c.sizes_mb[t] != 0;
    }
    EXPECT_EQ(layout.tables, tables);
    for (int v = 0; v < 16; v++) {
      int want = v >= c.first_of_2 ? 2 : v >= c.first_of_1 ? 1 : 0;
      EXPECT_EQ(layout.which[v], want) << "top nibble " << v;
    }
  }
}

TEST(HashLayout, PVTableIsClampedToAPowerOfTwoUpTo1024) {
  const int cases[][2] = {{1500, 1024}, {1024, 1024}, {1023, 512}, {3, 2}, {1, 1}, {0, 1}, {-7, 1}};
  for (const auto &c : cases) EXPECT_EQ(PVHashSizeMB(c[0]), c[1]) << c[0];
}

// ---------------------------------------------------------------- real allocation

static bool Aligned64(const void *p) { return ((uintptr_t)p & 63) == 0; }

static void ExpectCleared(const typeHash *table, uint64 entries) {
  for (uint64 i = 0; i < entries; i++)
    if (table[i].hash != 0 || table[i].age != 128 || table[i].DepthLower || table[i].DepthUpper || table[i].flags) {
      ADD_FAILURE() << "entry " << i << " not cleared";
      return;
    }
}

TEST(HashAllocation, SubTablesAreAllocatedClearedAndSelectedByTopBits) {
  ASSERT_EQ(InitHash(7), 7);
  const uint64 sizes[3] = {4 << 16, 2 << 16, 1 << 16};
  for (int t = 0; t < 3; t++) {
    ASSERT_NE(TABLE_ARR[t], nullptr);
    EXPECT_TRUE(Aligned64(TABLE_ARR[t]));
    EXPECT_EQ(MASK_ARR[t], sizes[t] - 4);
    ExpectCleared(TABLE_ARR[t], sizes[t]);
  }
  EXPECT_EQ(AGE, 0u);
  // A store lands in the sub-table its key's top four bits select, at the masked index.
  for (uint64 nibble = 0; nibble < 16; nibble++) {
    uint64 Z = (nibble << 60) | 0x0123456789000ULL | (nibble << 4);  // a bucket of its own
    HashLowerNew(Z, 0, 3, 1, 0, 0);
    int t = nibble >= 14 ? 2 : nibble >= 9 ? 1 : 0;
    EXPECT_EQ(HASH_WHICH[nibble], t);
    EXPECT_EQ(TABLE_ARR[t][Z & MASK_ARR[t]].hash, (uint32)(Z >> 32)) << nibble;
  }

  // Reallocating to a single table drops the others and clears again.
  ASSERT_EQ(InitHash(2), 2);
  EXPECT_EQ(TABLE_ARR[1], nullptr);
  EXPECT_EQ(TABLE_ARR[2], nullptr);
  EXPECT_EQ(MASK_ARR[1], 0u);
  EXPECT_EQ(MASK_ARR[0], (2u << 16) - 4);
  for (int v = 0; v < 16; v++) EXPECT_EQ(HASH_WHICH[v], 0);
  ExpectCleared(TABLE_ARR[0], 2 << 16);
}

TEST(HashAllocation, PVTableIsAllocatedAndZeroed) {
  ASSERT_EQ(InitPVHash(3), 2);
  EXPECT_EQ(PV_HASH_SIZE, 2u << 16);
  EXPECT_EQ(PVHashMask, (2u << 16) - 4);
  EXPECT_TRUE(Aligned64(PVHashTable));
  for (uint64 i = 0; i < PV_HASH_SIZE; i++) ASSERT_EQ(PVHashTable[i].hash, 0u) << i;
  EXPECT_EQ(InitPVHash(1), 1);
  EXPECT_EQ(PV_HASH_SIZE, 1u << 16);
}

// Tables large enough to be cleared by several threads: every entry is cleared, also after the
// search filled it, and the big ones start on huge-page boundaries.
TEST(HashAllocation, BigTablesAreClearedEverywhere) {
  ASSERT_EQ(InitHash(384), 384);  // 256 + 128 MB
  ASSERT_EQ(InitPawnHash(256), 256);
  ASSERT_EQ(InitPVHash(256), 256);
  const uint64 sizes[2] = {256 << 16, 128 << 16};
  for (int t = 0; t < 2; t++) {
    EXPECT_TRUE(((uintptr_t)TABLE_ARR[t] & ((2 << 20) - 1)) == 0) << t;
    ExpectCleared(TABLE_ARR[t], sizes[t]);
    memset((void *)TABLE_ARR[t], 0xA5, sizes[t] * sizeof(typeHash));
  }
  memset((void *)PawnHash, 0xA5, PawnHashSize * sizeof(typePawnEval));
  memset((void *)PVHashTable, 0xA5, PV_HASH_SIZE * sizeof(typePVHash));
  AGE = 77;
  HashClear();
  PawnHashReset();
  PVHashClear();
  EXPECT_EQ(AGE, 0u);
  for (int t = 0; t < 2; t++) ExpectCleared(TABLE_ARR[t], sizes[t]);
  EXPECT_EQ(PawnHashSize, (256u << 20) / sizeof(typePawnEval));
  for (uint64 i = 0; i < PawnHashSize; i++) ASSERT_EQ(PawnHash[i].PAWN_HASH | PawnHash[i].SCORE, 0u) << i;
  for (uint64 i = 0; i < PV_HASH_SIZE; i++) ASSERT_EQ(PVHashTable[i].hash | (uint64)PVHashTable[i].depth, 0u) << i;
  InitHash(32);
  InitPawnHash(2);
  InitPVHash(1);
}

// Under an address-space limit the tables shrink to what can be had instead of failing.
TEST(HashAllocation, ShrinksWhenMemoryIsShort) {
#if defined(QUORVEL_SANITIZED)
  GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    long pages = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f || fscanf(f, "%ld", &pages) != 1) _exit(2);
    fclose(f);
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = (rlim_t)pages * sysconf(_SC_PAGESIZE) + (200ULL << 20);
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(3);
    int got[2] = {InitHash(4096), InitPVHash(1024)};
    // The tables must be usable at the size reported.
    HashLowerNew(0xFEDCBA9876543210ULL, 1, 2, 3, 0, 0);
    HashExactNew(0x0123456789ABCDEFULL, 1, 2, 3, 0x10, 0);
    if (write(fds[1], got, sizeof(got)) != sizeof(got)) _exit(4);
    _exit(0);
  }
  close(fds[1]);
  int got[2] = {0, 0};
  ssize_t n = read(fds[0], got, sizeof(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(n, (ssize_t)sizeof(got));
  EXPECT_GE(got[0], 1);
  EXPECT_LE(got[0], 200);
  EXPECT_GE(got[1], 1);
  EXPECT_LE(got[1], 128);
}

// ---------------------------------------------------------------- one bucket

// A 1 MB table; every key built by Key() lands in the bucket at index BUCKET.
class HashBucketTest : public ::testing::Test {
 protected:
  static constexpr uint64 BUCKET = 0x1230;
  void SetUp() override {
    ASSERT_EQ(InitHash(1), 1);
    ASSERT_EQ(InitPVHash(1), 1);
  }
  static uint64 Key(uint32 tag) { return ((uint64)tag << 32) | BUCKET; }
  static typeHash *B() { return TABLE_ARR[0] + BUCKET; }
  static void Put(int i, uint32 tag, int age, int dl, int du, int flags, int move = 0) {
    typeHash &e = B()[i];
    e.hash = tag;
    e.age = (uint8)age;
    e.DepthLower = (uint8)dl;
    e.DepthUpper = (uint8)du;
    e.flags = (uint8)flags;
    e.move = (uint16)move;
    e.ValueLower = dl ? 11 : 0;
    e.ValueUpper = du ? 22 : 0;
  }
  // Index of the first entry of the bucket from `from` on that carries the tag, -1 if none.
  static int Find(uint32 tag, int from = 0) {
    for (int i = from; i < 4; i++)
      if (B()[i].hash == tag) return i;
    return -1;
  }
};

TEST_F(HashBucketTest, ClearedBucketFillsFromTheFront) {
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(B()[i].age, 128);
    HashLowerNew(Key(100 + i), 0, 5, 0, 0, 0);
    EXPECT_EQ(Find(100 + i), i);
  }
}

struct VictimCase {
  const char *name;
  int AGE;
  int age[4], dl[4], du[4];
  int victim;
};

TEST_F(HashBucketTest, VictimIsOldestThenShallowestThenFirst) {
  const VictimCase cases[] = {
      {"shallowest", 5, {5, 5, 5, 5}, {10, 5, 20, 7}, {0, 0, 0, 0}, 1},
      {"depth is the deeper bound", 5, {5, 5, 5, 5}, {2, 10, 30, 30}, {30, 0, 30, 30}, 1},
      {"ties go first", 5, {5, 5, 5, 5}, {9, 3, 3, 9}, {0, 0, 0, 0}, 1},
      {"old deep before new shallow", 5, {5, 5, 4, 5}, {1, 1, 200, 1}, {0, 0, 0, 0}, 2},
      {"older generation first", 5, {4, 3, 4, 5}, {1, 250, 1, 1}, {0, 0, 0, 0}, 1},
      {"age wraps", 0, {0, 255, 0, 0}, {1, 250, 1, 1}, {0, 0, 0, 0}, 1},
      {"wrapped age beats current", 0, {255, 0, 255, 255}, {9, 1, 3, 9}, {0, 0, 0, 0}, 2},
  };
  for (const VictimCase &c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 4; i++) Put(i, 1 + i, c.age[i], c.dl[i], c.du[i], HASH_FLAG_LOWER);
    AGE = c.AGE;
    for (int op = 0; op < 5; op++) {
      for (int i = 0; i < 4; i++) Put(i, 1 + i, c.age[i], c.dl[i], c.du[i], HASH_FLAG_LOWER);
      uint64 Z = Key(77);
      if (op == 0) HashLowerNew(Z, 0, 1, 0, 0, 0);
      if (op == 1) HashUpperNew(Z, 1, 0, 0, 0);
      if (op == 2) HashLowerALLNew(Z, 0, 1, 0, 0);
      if (op == 3) HashUpperCUTNew(Z, 1, 0, 0);
      if (op == 4) HashExactNew(Z, 0, 1, 0, 0x10, 0);
      EXPECT_EQ(Find(77), c.victim) << "store " << op;
      EXPECT_EQ(B()[c.victim].age, c.AGE);
    }
  }
}

enum StoreOp { LOWER, UPPER, LOWER_ALL, UPPER_CUT, EXACT };

struct InPlaceCase {
  const char *name;
  int flags, dl, du;  // entry 0 of the position before the store
  StoreOp op;
  int depth, FLAGS;
  bool in_place;
  int result_flags;
};

// Entry 0 holds the position (current age); entries 1-3 are empty, so a store that is not made
// in place goes to entry 1.
TEST_F(HashBucketTest, InPlaceRulesAndSurvivingFlags) {
  const InPlaceCase cases[] = {
      {"lower keeps upper bits, drops all-node mark", 0xCE, 4, 6, LOWER, 5, 0, true, 0x47},
      {"lower from a PV node", 0x0E, 4, 6, LOWER, 5, 0x80, true, 0x87},
      {"lower of equal depth", 0x01, 5, 0, LOWER, 5, 0, true, 0x01},
      {"lower shallower than stored", 0x01, 6, 0, LOWER, 5, 0, false, 0x01},
      {"lower never onto an exact entry", 0x10, 3, 3, LOWER, 9, 0, false, 0x01},
      {"upper keeps lower bits, drops cut and PV-upper marks", 0xCD, 6, 4, UPPER, 5, 0, true, 0x8B},
      {"upper from a PV node", 0x09, 6, 4, UPPER, 5, 0x40, true, 0x4B},
      {"upper shallower than stored", 0x02, 0, 6, UPPER, 5, 0, false, 0x02},
      {"upper never onto an exact entry", 0x30, 3, 3, UPPER, 9, 0, false, 0x02},
      {"all-node lower onto an upper-only entry", 0x46, 0, 9, LOWER_ALL, 5, 0, true, 0x4F},
      {"all-node lower onto an all-node lower", 0x09, 4, 0, LOWER_ALL, 5, 0, true, 0x09},
      {"all-node lower not onto an ordinary lower", 0x01, 4, 0, LOWER_ALL, 5, 0, false, 0x09},
      {"all-node lower shallower than stored", 0x09, 6, 0, LOWER_ALL, 5, 0, false, 0x09},
      {"cut-node upper onto a lower-only entry", 0x81, 9, 0, UPPER_CUT, 5, 0, true, 0x87},
      {"cut-node upper onto a cut-node upper", 0x06, 0, 4, UPPER_CUT, 5, 0, true, 0x06},
      {"cut-node upper not onto an ordinary upper", 0x02, 0, 4, UPPER_CUT, 5, 0, false, 0x06},
      {"exact replaces every flag", 0xCF, 5, 5, EXACT, 5, 0x10, true, 0x10},
      {"exact with no legal move", 0x01, 2, 0, EXACT, 5, 0x30, true, 0x30},
      {"exact not over a deeper lower bound", 0x01, 6, 0, EXACT, 5, 0x10, false, 0x10},
      {"exact not over a deeper upper bound", 0x02, 0, 6, EXACT, 5, 0x10, false, 0x10},
  };
  const uint32 tag = 0xABCD0001;
  for (const InPlaceCase &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    AGE = 3;
    Put(0, tag, 3, c.dl, c.du, c.flags, 0x111);
    uint64 Z = Key(tag);
    int move = 0x8000 | 0x222;  // bit 15 must not be stored
    switch (c.op) {
      case LOWER: HashLowerNew(Z, move, c.depth, -40, c.FLAGS, 0); break;
      case UPPER: HashUpperNew(Z, c.depth, -40, c.FLAGS, 0); break;
      case LOWER_ALL: HashLowerALLNew(Z, move, c.depth, -40, 0); break;
      case UPPER_CUT: HashUpperCUTNew(Z, c.depth, -40, 0); break;
      case EXACT: HashExactNew(Z, move, c.depth, -40, c.FLAGS, 0); break;
    }
    const typeHash &e = B()[c.in_place ? 0 : 1];
    const typeHash &untouched = B()[c.in_place ? 1 : 0];
    EXPECT_EQ(e.hash, tag);
    EXPECT_EQ(e.flags, c.result_flags);
    EXPECT_EQ(e.age, 3);
    bool lower = c.op == LOWER || c.op == LOWER_ALL || c.op == EXACT;
    bool upper = c.op == UPPER || c.op == UPPER_CUT || c.op == EXACT;
    if (lower) {
      EXPECT_EQ(e.DepthLower, c.depth);
      EXPECT_EQ(e.ValueLower, -40);
      EXPECT_EQ(e.move, 0x222);
    } else {
      // An upper store leaves the lower bound and its move as they were, or empties them in a new entry.
      EXPECT_EQ(e.DepthLower, c.in_place ? c.dl : 0);
      EXPECT_EQ(e.ValueLower, c.in_place && c.dl ? 11 : 0);
      EXPECT_EQ(e.move, c.in_place ? 0x111 : 0);
    }
    if (upper) {
      EXPECT_EQ(e.DepthUpper, c.depth);
      EXPECT_EQ(e.ValueUpper, -40);
    } else {
      EXPECT_EQ(e.DepthUpper, c.in_place ? c.du : 0);
      EXPECT_EQ(e.ValueUpper, c.in_place && c.du ? 22 : 0);
    }
    if (c.in_place) {
      EXPECT_EQ(untouched.hash, 0u);
    } else {
      EXPECT_EQ(untouched.flags, c.flags);  // the old entry of the position stays
      EXPECT_EQ(untouched.DepthLower, c.dl);
      EXPECT_EQ(untouched.DepthUpper, c.du);
    }
  }
}

TEST_F(HashBucketTest, FlagsAcrossASequenceOfStores) {
  uint64 Z = Key(0x5555);
  HashUpperCUTNew(Z, 5, -10, 0);
  EXPECT_EQ(B()[0].flags, 0x06);
  HashLowerNew(Z, 0x123, 6, 20, 0x80, 0);
  EXPECT_EQ(B()[0].flags, 0x87);
  HashUpperNew(Z, 7, 30, 0x40, 0);  // the cut-node mark goes with the old upper bound
  EXPECT_EQ(B()[0].flags, 0xC3);
  HashLowerNew(Z, 0x124, 8, 25, 0, 0);  // the PV mark goes with the old lower bound
  EXPECT_EQ(B()[0].flags, 0x43);
  EXPECT_EQ(B()[0].move, 0x124);
  EXPECT_EQ(B()[0].DepthUpper, 7);
  EXPECT_EQ(B()[0].ValueUpper, 30);
  // The lower bound now came from an ordinary node: an all-node bound takes a new entry.
  HashLowerALLNew(Z, 0x125, 9, 1, 0);
  EXPECT_EQ(B()[0].move, 0x124);
  EXPECT_EQ(Find(0x5555, 1), 1);
  EXPECT_EQ(B()[1].flags, 0x09);
  // A second all-node bound updates that entry, the first one of the position it may use.
  HashLowerALLNew(Z, 0x126, 10, 2, 0);
  EXPECT_EQ(B()[1].move, 0x126);
  EXPECT_EQ(B()[1].DepthLower, 10);
  EXPECT_EQ(Find(0x5555, 2), -1);
}

TEST_F(HashBucketTest, ExactStoreEmptiesLaterShallowerEntriesOfThePosition) {
  const uint32 tag = 0x7777;
  AGE = 10;
  Put(0, 0x1111, 10, 3, 0, 0x01);   // another position
  Put(1, tag, 10, 2, 4, 0x03);      // written in place
  Put(2, tag, 10, 0, 9, 0x02);      // deeper upper bound: kept
  Put(3, tag, 10, 5, 5, 0x01 | 0x08);  // emptied
  HashExactNew(Key(tag), 0x321, 6, 15, 0x10, 0);
  EXPECT_EQ(B()[0].hash, 0x1111u);
  EXPECT_EQ(B()[1].flags, 0x10);
  EXPECT_EQ(B()[1].DepthLower, 6);
  EXPECT_EQ(B()[1].DepthUpper, 6);
  EXPECT_EQ(B()[1].ValueLower, 15);
  EXPECT_EQ(B()[1].ValueUpper, 15);
  EXPECT_EQ(B()[2].hash, tag);
  EXPECT_EQ(B()[2].DepthUpper, 9);
  const typeHash &gone = B()[3];
  EXPECT_EQ(gone.hash, 0u);
  EXPECT_EQ(gone.flags | gone.DepthLower | gone.DepthUpper | gone.move | gone.ValueLower | gone.ValueUpper, 0);
  EXPECT_EQ(gone.age, (10 - 128) & 255);
  // The emptied entry is the next one replaced.
  HashLowerNew(Key(0x9999), 0, 200, 0, 0, 0);
  EXPECT_EQ(Find(0x9999), 3);

}

TEST_F(HashBucketTest, StoredDepthValueAndMoveStayInTheirFields) {
  HashLowerNew(Key(1), 0xFFFF, 0, 40000, 0, 0);
  EXPECT_EQ(B()[0].DepthLower, 1);  // 0 would mean "no lower bound"
  EXPECT_EQ(B()[0].ValueLower, 32767);
  EXPECT_EQ(B()[0].move, 0x7FFF);
  HashUpperNew(Key(2), 300, -40000, 0, 0);
  EXPECT_EQ(B()[1].DepthUpper, 255);
  EXPECT_EQ(B()[1].ValueUpper, -32767);
  HashExactNew(Key(3), 0x1234, -3, -29990, 0x10, 0);
  EXPECT_EQ(B()[2].DepthLower, 1);
  EXPECT_EQ(B()[2].ValueLower, -29990);
}

// Scores that count distance from the root (mates, tablebase results) are kept relative to the
// storing node: a store at height 6 read at height 10 gives the same distance from the reader's
// node, whatever store wrote it; ordinary scores do not move. The PV table keeps the same form.
TEST_F(HashBucketTest, DistanceScoresAreKeptRelativeToTheNode) {
  struct Case {
    int value, stored, read;  // at height 6; in the table; read at height 10
  } cases[] = {
      {VALUE_MATE - 9, VALUE_MATE - 3, VALUE_MATE - 13},      // mates in 3 plies from the node
      {6 - VALUE_MATE, -VALUE_MATE, 10 - VALUE_MATE},         // mated at the node itself
      {VALUE_MATE_BAND, VALUE_MATE_BAND + 6, VALUE_MATE_BAND - 4},
      {20000, 20000 + 6 * 64, 20000 - 4 * 64},                // a tablebase win
      {-19000, -19000 - 6 * 64, -19000 + 4 * 64},             // a tablebase loss
      {VALUE_KNOWN_BAND, VALUE_KNOWN_BAND, VALUE_KNOWN_BAND},  // ordinary from here down
      {-1234, -1234, -1234},
      {0, 0, 0},
  };
  const uint32 tag = 0x77;
  typeHash e;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    for (int store = 0; store < 5; store++) {
      HashClear();
      if (store == 0) HashLowerNew(Key(tag), 0x101, 8, c.value, 0, 6);
      if (store == 1) HashUpperNew(Key(tag), 8, c.value, 0, 6);
      if (store == 2) HashLowerALLNew(Key(tag), 0x101, 8, c.value, 6);
      if (store == 3) HashUpperCUTNew(Key(tag), 8, c.value, 6);
      if (store == 4) HashExactNew(Key(tag), 0x101, 8, c.value, HASH_FLAG_EXACT, 6);
      const bool lower = store == 0 || store == 2 || store == 4, upper = store == 1 || store == 3 || store == 4;
      ASSERT_EQ(Find(tag), 0) << store;
      if (lower) {
        EXPECT_EQ(B()[0].ValueLower, c.stored) << store;
      }
      if (upper) {
        EXPECT_EQ(B()[0].ValueUpper, c.stored) << store;
      }
      ASSERT_TRUE(LoadHashIfTag(B(), tag, &e, 10));
      if (lower) {
        EXPECT_EQ(e.ValueLower, c.read) << store;
      }
      if (upper) {
        EXPECT_EQ(e.ValueUpper, c.read) << store;
      }
      ASSERT_TRUE(LoadHashIfTag(B(), tag, &e, 6));  // read where it was found: unchanged
      if (lower) {
        EXPECT_EQ(e.ValueLower, c.value) << store;
      }
    }
    bool in_pv_table = false;
    for (int i = 0; i < 4; i++) {
      const typePVHash p = PVHashBucket(Key(tag))[i];
      if (p.hash != Key(tag)) continue;
      in_pv_table = true;
      EXPECT_EQ(p.Value, c.stored);
    }
    EXPECT_TRUE(in_pv_table);
  }
}

// The probes read entries through these word copies and refresh the age in place: a field read
// from the wrong word or an age written over a neighbouring byte would go unnoticed by the search.
TEST_F(HashBucketTest, EntryCopiesAndAgeRefreshKeepEveryField) {
  Put(2, 0xABCD1234, 7, 9, 4, HASH_FLAG_LOWER | HASH_FLAG_UPPER | HASH_FLAG_CUT, 0x1F3C);
  typeHash e;
  EXPECT_FALSE(LoadHashIfTag(B() + 2, 0xABCD1235, &e, 0));
  ASSERT_TRUE(LoadHashIfTag(B() + 2, 0xABCD1234, &e, 0));
  EXPECT_EQ(e.age, 7);
  EXPECT_EQ(e.DepthLower, 9);
  EXPECT_EQ(e.DepthUpper, 4);
  EXPECT_EQ(e.flags, HASH_FLAG_LOWER | HASH_FLAG_UPPER | HASH_FLAG_CUT);
  EXPECT_EQ(e.ValueLower, 11);
  EXPECT_EQ(e.ValueUpper, 22);
  EXPECT_EQ(e.move, 0x1F3C);

  TouchHashAge(B() + 2, 200);
  const typeHash t = LoadEntry(B() + 2);
  EXPECT_EQ(t.age, 200);
  EXPECT_EQ(t.hash, e.hash);
  EXPECT_EQ(t.flags, e.flags);
  EXPECT_EQ(t.DepthLower, e.DepthLower);
  EXPECT_EQ(t.DepthUpper, e.DepthUpper);
  EXPECT_EQ(t.ValueLower, e.ValueLower);
  EXPECT_EQ(t.ValueUpper, e.ValueUpper);
  EXPECT_EQ(t.move, e.move);
  EXPECT_EQ(B()[1].age, 128);  // neighbours untouched
  EXPECT_EQ(B()[3].age, 128);
}

TEST_F(HashBucketTest, AgeWrapsAndClearResetsIt) {
  AGE = 254;
  IncrementAge();
  EXPECT_EQ(AGE, 255u);
  HashLowerNew(Key(1), 0, 250, 0, 0, 0);  // deep, written at 255
  IncrementAge();
  EXPECT_EQ(AGE, 0u);
  // Fill the rest at the new generation with shallower entries: the age-255 entry is one
  // generation old and goes first.
  for (int t = 2; t <= 4; t++) HashLowerNew(Key(t), 0, 1, 0, 0, 0);
  EXPECT_EQ(Find(1), 0);
  HashLowerNew(Key(5), 0, 1, 0, 0, 0);
  EXPECT_EQ(Find(5), 0);

  AGE = 77;
  HashClear();
  EXPECT_EQ(AGE, 0u);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(B()[i].hash, 0u);
    EXPECT_EQ(B()[i].age, 128);
  }
}

// ---------------------------------------------------------------- PV table

static const typePVHash *PVFind(uint64 Z) {
  const typePVHash *b = PVHashBucket(Z);
  for (int i = 0; i < 4; i++)
    if (b[i].hash == Z) return b + i;
  return nullptr;
}

TEST_F(HashBucketTest, PVTableKeepsExactResultsUnderTheFullKey) {
  // Keys that share the bucket and even the 32-bit tag stay apart in the PV table.
  const uint64 base = 0x0DDC0FFEE0000000ULL | BUCKET;
  uint64 keys[5];
  for (int i = 0; i < 5; i++) keys[i] = base + ((uint64)i << 20);
  for (int i = 0; i < 4; i++) HashExactNew(keys[i], 0x100 + i, 10 + i, 50 + i, 0x10, 0);
  for (int i = 0; i < 4; i++) {
    const typePVHash *e = PVFind(keys[i]);
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e - PVHashBucket(keys[i]), i);
    EXPECT_EQ(e->move, 0x100 + i);
    EXPECT_EQ(e->depth, 10 + i);
    EXPECT_EQ(e->Value, 50 + i);
  }
  // The same key is overwritten in place, even by a shallower result.
  HashExactNew(keys[2], 0x8200, 3, -7, 0x10, 0);
  EXPECT_EQ(PVFind(keys[2]) - PVHashBucket(keys[2]), 2);
  EXPECT_EQ(PVFind(keys[2])->depth, 3);
  EXPECT_EQ(PVFind(keys[2])->move, 0x200);
  EXPECT_EQ(PVFind(keys[2])->Value, -7);
  // A new key replaces the shallowest of the generation...
  HashExactNew(keys[4], 0x104, 20, 1, 0x10, 0);
  EXPECT_EQ(PVFind(keys[2]), nullptr);
  EXPECT_EQ(PVFind(keys[4]) - PVHashBucket(keys[4]), 2);
  // ...and an older generation before any deeper or shallower current one.
  IncrementAge();
  HashExactNew(keys[0], 0x100, 1, 0, 0x10, 0);  // refreshes entry 0 to the new age
  HashExactNew(keys[2], 0x102, 30, 0, 0x10, 0);
  EXPECT_EQ(PVFind(keys[2]) - PVHashBucket(keys[2]), 1);  // entry 1 is old, depth 11
  EXPECT_EQ(PVFind(keys[2])->age, 1);

  PVHashClear();
  for (int i = 0; i < 5; i++) EXPECT_EQ(PVFind(keys[i]), nullptr);
}

}  // namespace
