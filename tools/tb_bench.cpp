// Speed of the endgame-table probes: the average time of a ZarthTotalBase probe (TotalBaseScore)
// whose slice is already in the block cache, and of a TripleBase probe (TRIPLE_VALUE), over
// random legal positions of the 4- and 5-man endings of a directory the writer filled.
//
//   tb_bench DIR [--positions N] [--cache MB] [ENDING...]
//
// ENDING names an ending as KRPKR (White's men after the first K, Black's after the second);
// without one, every 4- and 5-man ending registered in DIR is measured. N positions in all
// (default 1,000,000) are shared out among the endings. A first pass over the positions fills
// the block cache (its time is shown as the cold figure), the second pass is the cached figure.
// The cache defaults to the decompressed size of the bases measured, so that every slice fits.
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
#include "match_rules.h"
#include "quorvel.h"

namespace {

struct Ending {
  std::string white, black;  // the men besides the kings, as FEN letters (upper, lower case)
  std::string Name() const {
    std::string n = "K";
    for (char c : white) n += (char)toupper(c);
    n += "K";
    for (char c : black) n += (char)toupper(c);
    return n;
  }
};

// "KRPKR" -> white "RP", black "r"; false when it is not K, men, K, men with at most three men.
bool ParseEnding(const char *text, Ending *e) {
  std::string s = text;
  for (char &c : s) c = (char)toupper(c);
  if (s.size() < 2 || s[0] != 'K') return false;
  size_t second = s.find('K', 1);
  if (second == std::string::npos) return false;
  e->white = s.substr(1, second - 1);
  e->black = s.substr(second + 1);
  for (char &c : e->black) c = (char)tolower(c);
  if (e->white.size() + e->black.size() > 3 || e->white.size() + e->black.size() < 1) return false;
  for (char c : e->white + e->black)
    if (!strchr("PNBRQpnbrq", c)) return false;
  return true;
}

// The ending of a registered base's name ("RPr"), or false for blocked-pair bases and names of
// another size; colours exchanged count once, with the stronger side's letters first.
bool EndingOfBase(const char *name, Ending *e) {
  e->white.clear();
  e->black.clear();
  for (const char *p = name; *p; p++) {
    if (strchr("PNBRQ", *p)) e->white += *p;
    else if (strchr("pnbrq", *p)) e->black += *p;
    else return false;
  }
  const size_t men = e->white.size() + e->black.size();
  return men == 2 || men == 3;
}

int Value(const std::string &men) {
  int v = 0;
  for (char c : men) v += c == 'P' || c == 'p' ? 1 : strchr("NBnb", c) ? 3 : strchr("Rr", c) ? 5 : 9;
  return v;
}

std::string Key(const Ending &e) {
  std::string w = e.white, b = e.black;
  for (char &c : b) c = (char)toupper(c);
  std::sort(w.begin(), w.end());
  std::sort(b.begin(), b.end());
  return std::min(w + "/" + b, b + "/" + w);
}

// A small fixed-seed generator: both passes see the same positions.
struct Random {
  uint64 s;
  uint64 Next() {
    s += 0x9e3779b97f4a7c15ULL;
    uint64 z = s;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  int Below(int n) { return (int)(Next() % (uint64)n); }
};

// A random legal position of the ending: pawns on ranks 2-7, kings apart, the side not to move
// not in check, no castling and no en passant.
std::string RandomFen(const Ending &e, Random *r) {
  for (;;) {
    MatchBoard b;
    for (char &c : b.sq) c = '.';
    b.castle = 0;
    b.ep = -1;
    b.halfmove = 0;
    b.fullmove = 1;
    b.white = r->Below(2) == 0;
    const std::string men = "Kk" + e.white + e.black;
    for (char m : men) {
      int s;
      do s = r->Below(64);
      while (b.sq[s] != '.' || ((m == 'P' || m == 'p') && (s < 8 || s >= 56)));
      b.sq[s] = m;
    }
    const int wk = MatchKingSquare(b, true), bk = MatchKingSquare(b, false);
    if (abs(MatchFile(wk) - MatchFile(bk)) <= 1 && abs(MatchRank(wk) - MatchRank(bk)) <= 1) continue;
    if (MatchAttacked(b, b.white ? bk : wk, b.white)) continue;
    std::string fen;
    for (int rank = 7; rank >= 0; rank--) {
      int empty = 0;
      for (int f = 0; f < 8; f++) {
        const char c = b.sq[8 * rank + f];
        if (c == '.') {
          empty++;
          continue;
        }
        if (empty) fen += (char)('0' + empty), empty = 0;
        fen += c;
      }
      if (empty) fen += (char)('0' + empty);
      if (rank) fen += '/';
    }
    return fen + (b.white ? " w - - 0 1" : " b - - 0 1");
  }
}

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
      *checksum += v;
    }
    t->micros += GetClock() - start;
    t->probes += (uint64)n;
    done += (uint64)n;
  }
}

// Standard output of the registration and loading, which name every file, goes to /dev/null.
template <class F>
void Quietly(F f) {
  fflush(stdout);
  const int saved = dup(1);
  FILE *null = fopen("/dev/null", "w");
  if (null) dup2(fileno(null), 1);
  f();
  fflush(stdout);
  if (saved >= 0) dup2(saved, 1), close(saved);
  if (null) fclose(null);
}

int Usage() {
  fprintf(stderr, "usage: tb_bench DIR [--positions N] [--cache MB] [ENDING...]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage();
  const char *dir = argv[1];
  uint64 positions = 1000000;
  int cache_mb = 0;
  std::vector<Ending> endings;
  for (int i = 2; i < argc; i++) {
    Ending e;
    if (!strcmp(argv[i], "--positions") && i + 1 < argc)
      positions = strtoull(argv[++i], nullptr, 10);
    else if (!strcmp(argv[i], "--cache") && i + 1 < argc)
      cache_mb = atoi(argv[++i]);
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
  const bool named = !endings.empty();
  uint64 bytes = 0;
  std::vector<std::string> keys;
  for (int i = 0; i < NUM_TOTAL_BASES; i++) {
    Ending e;
    if (!TABLE_TOTAL_BASES[i].usable || !EndingOfBase(TABLE_TOTAL_BASES[i].string, &e)) continue;
    bool wanted = !named;
    for (const Ending &w : endings) wanted |= Key(w) == Key(e);
    if (!wanted) continue;
    bytes += TABLE_TOTAL_BASES[i].pro;
    if (named || std::find(keys.begin(), keys.end(), Key(e)) != keys.end()) continue;
    keys.push_back(Key(e));
    if (std::pair(e.white.size(), Value(e.white)) < std::pair(e.black.size(), Value(e.black)))
      std::swap(e.white, e.black);  // the stronger side White
    for (char &c : e.white) c = (char)toupper(c);
    for (char &c : e.black) c = (char)tolower(c);
    if (!named) endings.push_back(e);
  }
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
  printf("%-8s %9s %12s %12s %8s %12s %8s\n", "ending", "positions", "cold ns", "cached ns", "found", "triple ns",
         "found");
  for (size_t k = 0; k < endings.size(); k++) {
    const Ending &e = endings[k];
    const uint64 seed = 0x5eed0000ULL + k;
    Tally cold, warm, triple;
    Pass(e, seed, each, TOTAL_PROBE, slots, &cold, &checksum);  // fills the cache
    Pass(e, seed, each, TOTAL_PROBE, slots, &warm, &checksum);
    Pass(e, seed, each, TRIPLE_PROBE, slots, &triple, &checksum);
    printf("%-8s %9llu %12.1f %12.1f %7.1f%% %12.1f %7.1f%%\n", e.Name().c_str(), (unsigned long long)each, cold.Ns(),
           warm.Ns(), 100.0 * (double)warm.found / (double)warm.probes, triple.Ns(),
           100.0 * (double)triple.found / (double)triple.probes);
    for (auto [all, one] : {std::pair{&cold_all, &cold}, {&warm_all, &warm}, {&triple_all, &triple}}) {
      all->probes += one->probes;
      all->found += one->found;
      all->micros += one->micros;
    }
  }
  printf("ZarthTotalBase probe, slice cached: %.1f ns per probe (%llu probes, %.1f%% found; first pass %.1f ns)\n",
         warm_all.Ns(), (unsigned long long)warm_all.probes, 100.0 * (double)warm_all.found / (double)warm_all.probes,
         cold_all.Ns());
  printf("TripleBase probe: %.1f ns per probe (%llu probes, %.1f%% found)\n", triple_all.Ns(),
         (unsigned long long)triple_all.probes, 100.0 * (double)triple_all.found / (double)triple_all.probes);
  if (checksum == 0x7FFFFFFFFFFFLL) printf(" ");  // keeps the probes' results observable
  return 0;
}
