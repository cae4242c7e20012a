// Speed of the endgame-table probes: the average time of a ZarthTotalBase probe (TotalBaseScore)
// whose slice is already in the block cache, and of a TripleBase probe (TRIPLE_VALUE), over
// random legal positions of the 4- and 5-man endings of a directory the writer filled.
//
//   tb_bench DIR [--positions N] [--cache MB] [--triple] [ENDING...]
//
// ENDING names an ending as KRPKR (White's men after the first K, Black's after the second);
// without one, every 4- and 5-man ending registered in DIR is measured. N positions in all
// (default 1,000,000) are shared out among the endings. A first pass over the positions fills
// the block cache (its time is shown as the cold figure), the second pass is the cached figure.
// The cache defaults to the decompressed size of the bases measured, so that every slice fits.
// --triple measures the triple bases alone. Each ending's line ends with the wins, draws and
// losses the triple probes found, so that two builds' answers can be compared.
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "ZarthTotalBase.h"
#include "ZarthTripleBase.h"
#include "arrays.h"
#include "quorvel.h"
#include "tb_endings.h"

namespace {

// A position record for the probes: the probes make at most a few moves (captures and evasions
// resolved before the table is read), so a short stack of per-ply records is enough.
struct Slot {
  typePOS P;
  typeDYNAMIC D[16];
};

constexpr int BATCH = 256;  // positions set up at a time, small enough to stay in the caches

typePOS SETUP;  // ReadFEN clears 256 per-ply records below its position
typeDYNAMIC *SETUP_RECORDS;

void SetUp(Slot *slot, const std::string &fen) {
  ReadFEN(&SETUP, fen.c_str());
  memcpy(&slot->P, &SETUP, sizeof(typePOS));
  memcpy(slot->D, SETUP.DYN_ROOT, 2 * sizeof(typeDYNAMIC));
  slot->P.DYN_ROOT = slot->D;
  slot->P.DYN = slot->D + 1;
}

struct Tally {
  uint64 probes = 0, found = 0, micros = 0;
  uint64 outcome[3] = {};  // losses, draws and wins found, for comparing two builds' answers
  uint64 reads = 0;        // table reads (the probe's hits), captures and evasions searched included
  double Ns() const { return probes ? 1000.0 * (double)micros / (double)probes : 0; }
};

enum Probe { TOTAL_PROBE, TRIPLE_PROBE };

// One pass of `count` positions of the ending through one probe; only the probes are timed.
void Pass(const Ending &e, uint64 seed, uint64 count, Probe probe, std::vector<Slot> &slots, Tally *t,
          sint64 *checksum) {
  Random r = {seed};
  for (uint64 done = 0; done < count;) {
    const int n = (int)std::min<uint64>(BATCH, count - done);
    for (int i = 0; i < n; i++) SetUp(&slots[i], RandomFen(e, &r));
    const uint64 start = GetClock();
    for (int i = 0; i < n; i++) {
      int v = 0, found;
      if (probe == TOTAL_PROBE)
        found = TotalBaseScore(&slots[i].P, &v);
      else
        found = TRIPLE_VALUE(&slots[i].P, &v);
      t->found += found != 0;
      if (found && v >= -1 && v <= 1) t->outcome[v + 1]++;
      t->reads += slots[i].P.tbhits;
      *checksum += v;
    }
    t->micros += GetClock() - start;
    t->probes += (uint64)n;
    done += (uint64)n;
  }
}

int Usage() {
  fprintf(stderr, "usage: tb_bench DIR [--positions N] [--cache MB] [--triple] [ENDING...]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage();
  const char *dir = argv[1];
  uint64 positions = 1000000;
  int cache_mb = 0;
  bool triple_only = false;
  std::vector<Ending> endings;
  for (int i = 2; i < argc; i++) {
    Ending e;
    if (!strcmp(argv[i], "--positions") && i + 1 < argc)
      positions = strtoull(argv[++i], nullptr, 10);
    else if (!strcmp(argv[i], "--cache") && i + 1 < argc)
      cache_mb = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--triple"))
      triple_only = true;
    else if (ParseEnding(argv[i], &e))
      endings.push_back(e);
    else
      return Usage();
  }
  if (positions == 0) return Usage();

  InitEngineTables();
  SETUP_RECORDS = (typeDYNAMIC *)calloc(MAX_PLY_RECORDS, sizeof(typeDYNAMIC));
  if (!SETUP_RECORDS) return 1;
  SETUP.DYN_ROOT = SETUP_RECORDS;
  SETUP.DYN = SETUP_RECORDS + 1;

  Quietly([&] {
    total_iniz();
    snprintf(ZARTH_TOTAL_DIR, sizeof(ZARTH_TOTAL_DIR), "%s", dir);
    RegisterZarthTotalBases(0);
    snprintf(ZARTH_TRIPLE_DIR, sizeof(ZARTH_TRIPLE_DIR), "%s", dir);
    LoadZarthTripleBases(0);
  });
  SEARCH_ZARTH_BASES = 0;  // the evaluation that sets a position up must not probe (and warm) the tables
  printf("%s: %d total bases, %d triple bases\n", dir, NUM_TOTAL_BASES, NUM_TRIPLE_BASES);

  // The endings of the registered bases, and the slices they fill.
  uint64 bytes = 0;
  endings = RegisteredEndings(endings, &bytes);
  // Named endings that no base holds are measured all the same (their probes find nothing).
  if (endings.empty()) {
    fprintf(stderr, "tb_bench: no 4- or 5-man total bases in %s\n", dir);
    return 1;
  }
  if (cache_mb <= 0) {
    const uint64 mb = (bytes >> 20) + 1;
    cache_mb = 1;
    while ((uint64)cache_mb < mb && cache_mb < 1024) cache_mb *= 2;
  }
  Quietly([&] { cache_mb = SetTotalBaseCache(cache_mb); });
  printf("block cache %d MB for %.1f MB of slices\n", cache_mb, (double)bytes / 1048576.0);

  std::vector<Slot> slots(BATCH);
  const uint64 each = std::max<uint64>(1, positions / endings.size());
  Tally cold_all, warm_all, triple_all;
  sint64 checksum = 0;
  printf("%-8s %9s %12s %12s %8s %12s %8s %5s  %s\n", "ending", "positions", "cold ns", "cached ns", "found",
         "triple ns", "found", "reads", "triple results");
  for (size_t k = 0; k < endings.size(); k++) {
    const Ending &e = endings[k];
    const uint64 seed = 0x5eed0000ULL + k;
    Tally cold, warm, triple;
    if (!triple_only) {
      Pass(e, seed, each, TOTAL_PROBE, slots, &cold, &checksum);  // fills the cache
      Pass(e, seed, each, TOTAL_PROBE, slots, &warm, &checksum);
    }
    Pass(e, seed, each, TRIPLE_PROBE, slots, &triple, &checksum);
    printf("%-8s %9llu %12.1f %12.1f %7.1f%% %12.1f %7.1f%% %5.2f  W %llu D %llu L %llu\n", e.Name().c_str(),
           (unsigned long long)each, cold.Ns(), warm.Ns(), 100.0 * (double)warm.found / (double)(warm.probes + !warm.probes),
           triple.Ns(), 100.0 * (double)triple.found / (double)triple.probes,
           (double)triple.reads / (double)triple.probes, (unsigned long long)triple.outcome[2],
           (unsigned long long)triple.outcome[1], (unsigned long long)triple.outcome[0]);
    for (auto [all, one] : {std::pair{&cold_all, &cold}, {&warm_all, &warm}, {&triple_all, &triple}}) {
      all->probes += one->probes;
      all->found += one->found;
      all->micros += one->micros;
    }
  }
  if (!triple_only)
    printf("ZarthTotalBase probe, slice cached: %.1f ns per probe (%llu probes, %.1f%% found; first pass %.1f ns)\n",
         warm_all.Ns(), (unsigned long long)warm_all.probes, 100.0 * (double)warm_all.found / (double)warm_all.probes,
         cold_all.Ns());
  printf("TripleBase probe: %.1f ns per probe (%llu probes, %.1f%% found)\n", triple_all.Ns(),
         (unsigned long long)triple_all.probes, 100.0 * (double)triple_all.found / (double)triple_all.probes);
  if (checksum == 0x7FFFFFFFFFFFLL) printf(" ");  // keeps the probes' results observable
  return 0;
}
