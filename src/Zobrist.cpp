// The transposition table (bounds in four-entry buckets, split over up to three sub-tables)
// and the PV table (exact scores under the full key): sizing, clearing, ageing and storing.
// Probes are made inline by the search; the tables are shared by all threads without locks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include "quorvel.h"

#define HASH_MB_MAX 65536
#define PV_HASH_MB_MAX 1024
#define ENTRIES_PER_MB (1 << 16)  // 16-byte entries

// Used when not even one megabyte can be allocated, and before the first sizing, so that a
// store or probe always finds a table.
alignas(64) static typeHash HASH_FALLBACK[ENTRIES_PER_MB];
alignas(64) static typePVHash PV_HASH_FALLBACK[ENTRIES_PER_MB];

typeHash *TABLE_ARR[3] = {HASH_FALLBACK, nullptr, nullptr};
uint64 MASK_ARR[3] = {ENTRIES_PER_MB - 4, 0, 0};
uint8 HASH_WHICH[16];
uint8 FLAG_HASH_INIT;
uint64 AGE;
typePVHash *PVHashTable = PV_HASH_FALLBACK;
uint64 PV_HASH_SIZE = ENTRIES_PER_MB, PVHashMask = ENTRIES_PER_MB - 4;
uint8 PV_FLAG_HASH_INIT;

// ---------------------------------------------------------------- sizing

// Keeps the three most significant bits of the size, so that it splits into at most three
// power-of-two sub-tables, and shares the key space out roughly in proportion to their sizes.
// A 1 MB part (totals of 3, 5 and 7 MB) gets its share like any other sub-table.
void HashLayout(int mb, typeHashLayout *layout) {
  if (mb < 1) mb = 1;
  if (mb > HASH_MB_MAX) mb = HASH_MB_MAX;
  if (mb >= 4) {
    int k = BSR((uint64)mb);
    mb = (mb >> (k - 2)) << (k - 2);
  }
  memset(layout, 0, sizeof(*layout));
  layout->kept_mb = mb;
  uint64 bits = (uint64)mb;
  while (bits) {
    int e = BSR(bits);
    bits ^= 1ULL << e;
    layout->entries[layout->tables++] = (uint64)ENTRIES_PER_MB << e;
  }
  int first_of_1 = 16, first_of_2 = 16;  // top-four-bit values from which tables 1 and 2 serve
  if (layout->tables == 2) first_of_1 = layout->entries[0] == 2 * layout->entries[1] ? 11 : 13;
  if (layout->tables == 3) first_of_1 = 9, first_of_2 = 14;
  for (int v = 0; v < 16; v++) layout->which[v] = v >= first_of_2 ? 2 : v >= first_of_1 ? 1 : 0;
}

int PVHashSizeMB(int mb) {
  if (mb < 1) mb = 1;
  if (mb > PV_HASH_MB_MAX) mb = PV_HASH_MB_MAX;
  return 1 << BSR((uint64)mb);
}

static void FreeMainTables() {
  for (int t = 0; t < 3; t++) {
    if (TABLE_ARR[t] != HASH_FALLBACK) TableFree(TABLE_ARR[t]);
    TABLE_ARR[t] = nullptr;
    MASK_ARR[t] = 0;
  }
}

// Allocates every sub-table of the layout, or none of them.
static bool AllocateMainTables(const typeHashLayout *layout) {
  for (int t = 0; t < layout->tables; t++) {
    TABLE_ARR[t] = (typeHash *)TableAlloc(layout->entries[t] * sizeof(typeHash));
    if (!TABLE_ARR[t]) {
      FreeMainTables();
      return false;
    }
    MASK_ARR[t] = layout->entries[t] - 4;
  }
  return true;
}

// The table never takes more than half of the memory the machine (or the control group the
// engine runs in) has, so that a careless size cannot push the rest of the system out.
static uint64 MemoryLimitMB() {
  uint64 bytes = (uint64)sysconf(_SC_PHYS_PAGES) * (uint64)sysconf(_SC_PAGE_SIZE);
  static const char *const limits[] = {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"};
  for (const char *path : limits) {
    FILE *f = fopen(path, "r");
    if (!f) continue;
    unsigned long long limit;
    if (fscanf(f, "%llu", &limit) == 1 && limit > 0 && limit < bytes) bytes = limit;  // "max" reads nothing
    fclose(f);
  }
  uint64 mb = bytes / 2 >> 20;
  return mb ? mb : 1;
}

// When memory is short the size is halved until an allocation succeeds; the size returned is
// the one in use, and a size below the one asked for is said in an "info string".
int InitHash(int mb) {
  const int asked = mb;
  typeHashLayout wanted;
  HashLayout(mb, &wanted);
  if ((uint64)mb > MemoryLimitMB()) mb = (int)MemoryLimitMB();
  AGE = 0;
  FreeMainTables();
  FLAG_HASH_INIT = 1;
  memset(HASH_WHICH, 0, sizeof(HASH_WHICH));
  typeHashLayout layout;
  for (;;) {
    HashLayout(mb, &layout);
    if (AllocateMainTables(&layout)) break;
    if (layout.kept_mb == 1) {
      HashLayout(1, &layout);
      TABLE_ARR[0] = HASH_FALLBACK;
      MASK_ARR[0] = ENTRIES_PER_MB - 4;
      break;
    }
    mb = layout.kept_mb / 2;
  }
  memcpy(HASH_WHICH, layout.which, sizeof(HASH_WHICH));
  HashClear();
  if (layout.kept_mb < wanted.kept_mb) SEND("info string Hash obtained %d MB of the %d MB asked\n", layout.kept_mb, asked);
  return layout.kept_mb;
}

int InitPVHash(int mb) {
  int size = PVHashSizeMB(mb);
  if (PVHashTable != PV_HASH_FALLBACK) TableFree(PVHashTable);
  PVHashTable = nullptr;
  while (!PVHashTable) {
    PVHashTable = (typePVHash *)TableAlloc((uint64)size << 20);
    if (!PVHashTable && size == 1) PVHashTable = PV_HASH_FALLBACK;
    if (!PVHashTable) size /= 2;
  }
  PV_HASH_SIZE = (uint64)ENTRIES_PER_MB * size;
  PVHashMask = PV_HASH_SIZE - 4;
  PVHashClear();
  PV_FLAG_HASH_INIT = 1;
  return size;
}

// ---------------------------------------------------------------- clearing and ageing

// An emptied entry carries age 128 so that it looks long out of date to the replacement rule.
static void ClearEntries(void *table, uint64 begin, uint64 end) {
  typeHash empty;
  memset(&empty, 0, sizeof(empty));
  empty.age = 128;
  typeHash *e = (typeHash *)table + begin, *stop = (typeHash *)table + end;
  while (e < stop) *e++ = empty;
}

void HashClear() {
  for (int t = 0; t < 3; t++) {
    if (!TABLE_ARR[t]) continue;
    uint64 entries = MASK_ARR[t] + 4;
    FillInParallel(entries, entries * sizeof(typeHash), ClearEntries, TABLE_ARR[t]);
  }
  AGE = 0;
}

void PVHashClear() { ZeroInParallel(PVHashTable, PV_HASH_SIZE * sizeof(typePVHash)); }

void IncrementAge() { AGE = (AGE + 1) & 255; }

// ---------------------------------------------------------------- stores

// Depth 0 marks an absent bound and a byte holds at most 255.
static inline uint8 StoredDepth(int depth) { return depth < 1 ? 1 : depth > 255 ? 255 : (uint8)depth; }
static inline sint16 StoredValue(int v) { return v < -32767 ? -32767 : v > 32767 ? 32767 : (sint16)v; }

static inline int Generations(int age) { return (int)((AGE - (uint64)age) & 255); }

// A store chooses its entry by the first words of the bucket and reads an entry's second word
// only to update it in place.

// Oldest generation first, then shallowest; ties go to the lowest index.
static int Victim(const typeHash *head) {
  int victim = 0;
  int best = -1;
  for (int i = 0; i < 4; i++) {
    const typeHash *e = head + i;
    int deepest = e->DepthLower > e->DepthUpper ? e->DepthLower : e->DepthUpper;
    int score = 256 * Generations(e->age) + 255 - deepest;
    if (score > best) best = score, victim = i;
  }
  return victim;
}

static inline typeHash LowerEntry(uint32 tag, int move, uint8 depth, sint16 value, int flags) {
  typeHash e{};
  e.hash = tag;
  e.DepthLower = depth;
  e.move = (uint16)move;
  e.ValueLower = value;
  e.age = (uint8)AGE;
  e.flags = (uint8)flags;
  return e;
}

static inline typeHash UpperEntry(uint32 tag, uint8 depth, sint16 value, int flags) {
  typeHash e{};
  e.hash = tag;
  e.DepthUpper = depth;
  e.ValueUpper = value;
  e.age = (uint8)AGE;
  e.flags = (uint8)flags;
  return e;
}

void HashLowerNew(uint64 Z, int move, int depth, int Value, int FLAGS, int height) {
  typeHash *bucket = HashBucket(Z);
  typeHash head[4];
  uint32 tag = (uint32)(Z >> 32);
  uint8 d = StoredDepth(depth);
  sint16 v = StoredValue(ValueToTable(Value, height));
  move &= MOVE_CODE_MASK;
#pragma GCC unroll 4
  for (int i = 0; i < 4; i++) {
    typeHash e = head[i] = LoadHashFirstWord(bucket + i);
    if (e.hash == tag && !(e.flags & HASH_FLAG_EXACT) && e.DepthLower <= d) {
      LoadHashSecondWord(bucket + i, &e);
      e.DepthLower = d;
      e.move = (uint16)move;
      e.ValueLower = v;
      e.age = (uint8)AGE;
      e.flags = (uint8)(FLAGS | (e.flags & 0x76) | HASH_FLAG_LOWER);
      StoreEntry(bucket + i, e);
      return;
    }
  }
  StoreEntry(bucket + Victim(head), LowerEntry(tag, move, d, v, FLAGS | HASH_FLAG_LOWER));
}

void HashUpperNew(uint64 Z, int depth, int Value, int FLAGS, int height) {
  typeHash *bucket = HashBucket(Z);
  typeHash head[4];
  uint32 tag = (uint32)(Z >> 32);
  uint8 d = StoredDepth(depth);
  sint16 v = StoredValue(ValueToTable(Value, height));
#pragma GCC unroll 4
  for (int i = 0; i < 4; i++) {
    typeHash e = head[i] = LoadHashFirstWord(bucket + i);
    if (e.hash == tag && !(e.flags & HASH_FLAG_EXACT) && e.DepthUpper <= d) {
      LoadHashSecondWord(bucket + i, &e);
      e.ValueUpper = v;
      e.DepthUpper = d;
      e.age = (uint8)AGE;
      e.flags = (uint8)(FLAGS | (e.flags & 0xB9) | HASH_FLAG_UPPER);
      StoreEntry(bucket + i, e);
      return;
    }
  }
  StoreEntry(bucket + Victim(head), UpperEntry(tag, d, v, FLAGS | HASH_FLAG_UPPER));
}

// Only an entry whose lower bound is absent or also came from an all node is updated; otherwise
// the bound goes to a victim, so a bucket may hold two entries of one position.
void HashLowerALLNew(uint64 Z, int move, int depth, int Value, int height) {
  typeHash *bucket = HashBucket(Z);
  typeHash head[4];
  uint32 tag = (uint32)(Z >> 32);
  uint8 d = StoredDepth(depth);
  sint16 v = StoredValue(ValueToTable(Value, height));
  move &= MOVE_CODE_MASK;
#pragma GCC unroll 4
  for (int i = 0; i < 4; i++) {
    typeHash e = head[i] = LoadHashFirstWord(bucket + i);
    if (e.hash == tag && (e.DepthLower == 0 || (e.flags & HASH_FLAG_ALL)) && e.DepthLower <= d) {
      LoadHashSecondWord(bucket + i, &e);
      e.DepthLower = d;
      e.move = (uint16)move;
      e.ValueLower = v;
      e.age = (uint8)AGE;
      e.flags |= HASH_FLAG_LOWER | HASH_FLAG_ALL;
      StoreEntry(bucket + i, e);
      return;
    }
  }
  StoreEntry(bucket + Victim(head), LowerEntry(tag, move, d, v, HASH_FLAG_LOWER | HASH_FLAG_ALL));
}

void HashUpperCUTNew(uint64 Z, int depth, int Value, int height) {
  typeHash *bucket = HashBucket(Z);
  typeHash head[4];
  uint32 tag = (uint32)(Z >> 32);
  uint8 d = StoredDepth(depth);
  sint16 v = StoredValue(ValueToTable(Value, height));
#pragma GCC unroll 4
  for (int i = 0; i < 4; i++) {
    typeHash e = head[i] = LoadHashFirstWord(bucket + i);
    if (e.hash == tag && (e.DepthUpper == 0 || (e.flags & HASH_FLAG_CUT)) && e.DepthUpper <= d) {
      LoadHashSecondWord(bucket + i, &e);
      e.DepthUpper = d;
      e.ValueUpper = v;
      e.age = (uint8)AGE;
      e.flags |= HASH_FLAG_UPPER | HASH_FLAG_CUT;
      StoreEntry(bucket + i, e);
      return;
    }
  }
  StoreEntry(bucket + Victim(head), UpperEntry(tag, d, v, HASH_FLAG_UPPER | HASH_FLAG_CUT));
}

static void PVHashStore(uint64 Z, int move, uint8 depth, int Value) {
  typePVHash *bucket = PVHashBucket(Z);
  typePVHash b[4];
  for (int i = 0; i < 4; i++) b[i] = LoadEntry(bucket + i);
  int target = -1;
  for (int i = 0; i < 4 && target < 0; i++)
    if (b[i].hash == Z) target = i;
  if (target < 0) {
    int best = -1;
    for (int i = 0; i < 4; i++) {
      int score = 256 * Generations(b[i].age) + 255 - b[i].depth;
      if (score > best) best = score, target = i;
    }
  }
  typePVHash e{};
  e.hash = Z;
  e.Value = Value;
  e.move = (uint16)move;
  e.depth = depth;
  e.age = (uint8)AGE;
  StoreEntry(bucket + target, e);
}

static inline typeHash ExactEntry(uint32 tag, int move, uint8 depth, sint16 value, int flags) {
  typeHash e{};
  e.hash = tag;
  e.DepthLower = e.DepthUpper = depth;
  e.ValueLower = e.ValueUpper = value;
  e.move = (uint16)move;
  e.flags = (uint8)flags;
  e.age = (uint8)AGE;
  return e;
}

// The exact result supersedes the position's shallower entries: later ones in the bucket are
// emptied and made the first choice for replacement.
void HashExactNew(uint64 Z, int move, int depth, int Value, int FLAGS, int height) {
  uint8 d = StoredDepth(depth);
  move &= MOVE_CODE_MASK;
  PVHashStore(Z, move, d, ValueToTable(Value, height));
  typeHash *bucket = HashBucket(Z);
  typeHash head[4];
  uint32 tag = (uint32)(Z >> 32);
  sint16 v = StoredValue(ValueToTable(Value, height));
#pragma GCC unroll 4
  for (int i = 0; i < 4; i++) {
    const typeHash e = head[i] = LoadHashFirstWord(bucket + i);
    if (e.hash == tag && e.DepthLower <= d && e.DepthUpper <= d) {
      StoreEntry(bucket + i, ExactEntry(tag, move, d, v, FLAGS));
      for (int j = i + 1; j < 4; j++) {
        const typeHash s = LoadHashFirstWord(bucket + j);
        if (s.hash == tag && s.DepthLower <= d && s.DepthUpper <= d) {
          typeHash empty{};
          empty.age = (uint8)(AGE - 128);
          StoreEntry(bucket + j, empty);
        }
      }
      return;
    }
  }
  StoreEntry(bucket + Victim(head), ExactEntry(tag, move, d, v, FLAGS));
}
