// The retrograde solver of the table writer: the value byte of every position of a material's
// bases, from the bases its captures and promotions lead to.
//
// Values inside the writer are 16-bit: TB_UNKNOWN while solving (a draw once solving ends),
// TB_DRAW, TB_INVALID (no position, or the side not to move in check), and TB_PLIES + p for a
// position decided p plies before the mate: odd p the side to move wins (mates on its (p+1)/2-th
// move), even p it loses (is mated after p/2 of its own moves; 0: mated now). The value byte the
// tables hold: 1 win, 2 draw, 3 + p/2 loss.
#pragma once
#include <functional>
#include <new>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "tb_index.h"

// Memory for the solver's big per-position arrays: on huge pages where the system grants them,
// since the solver reads them at random and would otherwise miss the address cache on nearly
// every read.
template <class T> struct TbHugeAllocator {
  typedef T value_type;
  TbHugeAllocator() = default;
  template <class U> TbHugeAllocator(const TbHugeAllocator<U> &) {}
  T *allocate(size_t n) {
    void *p = TableAlloc(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return (T *)p;
  }
  void deallocate(T *p, size_t) { TableFree(p); }
  template <class U> bool operator==(const TbHugeAllocator<U> &) const { return true; }
};
template <class T> using TbHugeVector = std::vector<T, TbHugeAllocator<T>>;

enum : uint16 { TB_UNKNOWN = 0, TB_DRAW = 1, TB_INVALID = 2, TB_PLIES = 3 };
#define TB_MAX_LOSS 247  // the longest loss a value byte can hold (3 + 247 = 250)

// The values of one solved base, one byte per index: the 16-bit value itself when it is below
// 255, else 255 with the value in `far` (sorted by index; only the longest mates get there). The
// bytes live in memory or, for the big bases, in a mapping of an unlinked file, which the system
// can page out: the bases of five men do not fit in memory together.
struct TbStoredValues {
  const uint8 *v = nullptr;
  uint64 count = 0;
  std::vector<std::pair<uint64, uint16>> far;
  std::shared_ptr<void> backing;  // frees the memory or unmaps the file
  uint16 operator[](uint64 i) const;
  uint64 size() const { return count; }
};

// The solved bases, by name (a blocked-pair base is never stored; it is derived from its source
// base when written). Bases of more than spill_above positions are kept in files under spill_dir
// when it is set.
struct TbStore {
  std::map<std::string, TbStoredValues> values;
  std::map<std::string, TbBase> bases;
  std::string spill_dir;
  uint64 spill_above = 16ULL << 20;
};
// Puts a base's count 16-bit values into the store, on threads threads; false with a message when
// a spill file fails.
bool TbStorePut(TbStore *store, const TbBase &base, const uint16 *values, uint64 count, std::string *err,
                int threads = 1);

struct TbProgress {
  const char *name;  // the material's first base
  int level;         // plies decided so far
  uint64 done, total;  // positions with a known value, positions of the material's bases
  double elapsed, left;  // seconds; left is estimated from the share done
};
// Called once a ply is decided, on the thread that called TbSolve (never from its workers).
typedef std::function<void(const TbProgress &)> TbProgressFn;

// Solves one material: a and its other view b (nullptr when the material is symmetric, like
// "Rr"). Every base the captures and promotions of a or b reach must be in the store. On success
// the values of a (and b) are added to the store and their value bytes are returned in *bytes_a
// (and *bytes_b), one per index; positions that are no position get the byte of the index before.
// threads >= 1. false with a message in *err (a missing base, a loss beyond TB_MAX_LOSS).
bool TbSolve(const TbBase &a, const TbBase *b, TbStore *store, int threads, const TbProgressFn &progress,
             std::vector<uint8> *bytes_a, std::vector<uint8> *bytes_b, std::string *err);
// The value bytes of a blocked-pair base, read from its source base in the store.
bool TbDeriveBlocked(const TbBase &z, const TbStore &store, std::vector<uint8> *bytes, std::string *err,
                     int threads = 1);
// The value bytes of a stored base.
bool TbStoredBytes(const TbStore &store, const std::string &name, std::vector<uint8> *bytes, std::string *err);
// Drops from the store every base that none of the bases still to build (rest) reads.
void TbStoreTrim(TbStore *store, const std::vector<TbBase> &rest);
// The bases a material's captures and promotions lead to, in the views they are read in (not the
// material itself): what its solving reads.
std::vector<std::string> TbChildBases(const std::string &name);
