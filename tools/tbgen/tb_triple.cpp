// quorvel-tbgen: triple bases. The inverse of the engine's index (index -> position), and the
// encoder that turns one result per index into the run-length coded blocks the engine loads.
#include "tb_triple.h"
#include "tb_parallel.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// The index tables the engine builds at start-up; the writer builds them for itself.
static void TablesReady() {
  static bool built = false;
  if (built) return;
  built = true;
  InitTotalBaseUtility(0);
  if (!TABLE_TRIPLE_BASES) READY_TRIPLE_BASE();  // never again once the engine has loaded bases
}

bool TripleBaseShape(const char *name, ZarthTripleBase *shape) {
  TablesReady();
  char norm[5];
  TripleNormalName(name, norm);
  for (int j = 0; j < 4; j++)
    if (!strchr("PNBRQZpnbrq0", norm[j])) return false;
  memset(shape, 0, sizeof(*shape));
  TripleShape(shape, norm);
  return true;
}

uint64 TripleBaseCount(const char *name) {
  ZarthTripleBase shape;
  return TripleBaseShape(name, &shape) ? TripleCount(&shape) : 0;
}

void TripleFileName(const char *name, char out[5]) {
  TripleNormalName(name, out);
  int n = 4;
  while (n > 1 && out[n - 1] == '0') n--;
  out[n] = 0;
}

// ---------------------------------------------------------------- the inverse index

static bool PawnBase(const ZarthTripleBase *s) {
  for (int j = 0; j < 4; j++)
    if (s->p[j] == 1 || s->p[j] == TB_BLOCKED || s->p[j] == 9) return true;
  return false;
}

// Combination number -> its two or three numbers, by the range of the men's code.
static const uint8 *Pair(int code, uint64 k) {
  if (code == 1 || code == 9) return k < 1128 ? Sq2Pawn[k] : nullptr;
  if (code == TB_BLOCKED) return k < 780 ? Sq2Blocked[k] : nullptr;
  return k < 2016 ? Sq2Normal[k] : nullptr;
}
static const uint8 *Triple(int code, uint64 k) {
  if (code == 1 || code == 9) return k < 17296 ? quad_tre_pedone[k] : nullptr;
  if (code == TB_BLOCKED) return k < 9880 ? quad_tre_blocked[k] : nullptr;
  return k < 41664 ? quad_tre_normale[k] : nullptr;
}

struct Man {
  int code, sq;
};

// Men in ascending square order into PQ, as the probe's description lists them.
static void Describe(Man *men, int n, int wK, int bK, int wtm, type_PiSq *PQ) {
  for (int i = 1; i < n && i < 4; i++)  // insertion sort of at most four men
    for (int j = i; j > 0 && men[j].sq < men[j - 1].sq; j--) std::swap(men[j], men[j - 1]);
  memset(PQ, 0, sizeof(*PQ));
  for (int j = 0; j < n; j++) {
    PQ->pi[j] = men[j].code;
    PQ->sq[j] = men[j].sq;
    if (men[j].code == 1 || men[j].code == TB_BLOCKED || men[j].code == 9) PQ->pedone = 1;
    if (men[j].code == TB_BLOCKED) PQ->Blocked |= 1ULL << men[j].sq;
  }
  PQ->n = n;
  PQ->wK = wK;
  PQ->bK = bK;
  PQ->wtm = wtm;
}

bool TripleIndexToPosition(const ZarthTripleBase *shape, uint64 index, type_PiSq *PQ) {
  TablesReady();
  uint64 s[4], x = index;
  for (int j = 3; j >= 0; j--) {
    s[j] = x % shape->m[j];
    x /= shape->m[j];
  }
  const bool pawn = PawnBase(shape);
  if (x >= (pawn ? 1806u : 462u)) return false;
  const int K = pawn ? inverso_pedone_re[x] : inverso_normale_re[x];
  const int K1 = K >> 6, K2 = K & 63;
  const sint8 *p = shape->p;
  auto same = [&](int a, int b) { return p[a] && p[a] == p[b]; };
  int num[4] = {(int)s[0], (int)s[1], (int)s[2], (int)s[3]};
  if (same(0, 1) && same(1, 2)) {
    const uint8 *t = Triple(p[0], s[0]);
    if (!t) return false;
    num[0] = t[0], num[1] = t[1], num[2] = t[2];
  } else if (same(0, 1)) {
    const uint8 *t = Pair(p[0], s[0]);
    if (!t) return false;
    num[0] = t[0], num[1] = t[1];
  } else if (same(1, 2)) {
    const uint8 *t = Pair(p[1], s[1]);
    if (!t) return false;
    num[1] = t[0], num[2] = t[1];
  }
  uint64 occupied = 1ULL << K1 | 1ULL << K2;
  Man men[4];
  int n = 0;
  for (int j = 0; j < 4; j++) {
    if (!p[j]) continue;
    const int sq = TripleNumberSquare(p[j], num[j]);
    if (sq < 0 || ((occupied >> sq) & 1)) return false;
    occupied |= 1ULL << sq;
    men[n++] = {p[j], sq};
  }
  for (int j = 0; j < n; j++)  // the Black pawn of a blocked pair stands in front of its White pawn
    if (men[j].code == TB_BLOCKED) {
      const int front = men[j].sq + 8;
      if ((occupied >> front) & 1) return false;
      occupied |= 1ULL << front;
    }
  Describe(men, n, K1, K2, 1, PQ);
  return true;
}

// The base lookup of the probe for this base alone: its man j is taken from the looked-up slot
// that the last matching ordering (in the order the table is filled) names.
bool TripleIndexOfPosition(const ZarthTripleBase *shape, const type_PiSq *PQ, uint64 *index) {
  TablesReady();
  int c[4];
  for (int j = 0; j < 4; j++) c[j] = PQ->wtm ? PQ->pi[j] : col_scamb[PQ->pi[j] & 15];
  // the orderings keep the fourth man last; the last match in rising order is the first in falling
  int found[4] = {2, 1, 0, 3};
  bool match;
  do {
    match = true;
    for (int j = 0; j < 4; j++) match = match && c[found[j]] == shape->p[j];
  } while (!match && std::prev_permutation(found, found + 3));
  if (!match) return false;
  type_PiSq Q = *PQ;
  for (int j = 0; j < 4; j++) {
    Q.pi[j] = c[found[j]];
    Q.sq[j] = PQ->sq[found[j]];
  }
  return TripleIndexOf(shape, &Q, index) != 0;
}

bool TripleIndexReadable(const ZarthTripleBase *shape, uint64 index) {
  type_PiSq C;
  uint64 at;
  if (!TripleIndexToPosition(shape, index, &C)) return false;
  if (TripleIndexOfPosition(shape, &C, &at) && at == index) return true;
  // The same placement seen from every orientation and from the other side: the probe may meet
  // it in a form whose men come in another order.
  const bool pawn = C.pedone != 0;
  for (int g = 0; g < (pawn ? 2 : 8); g++)
    for (int flip = 0; flip < 2; flip++) {
      const uint8 *map = pawn ? (g ? lanc_oriz : lanc_pedone[0]) : lanc_norm[g];
      auto place = [&](int s) { return flip && pawn ? lanc_vert[map[s]] : map[s]; };
      Man men[4];
      for (int j = 0; j < C.n; j++) {
        const int code = C.pi[j];
        int sq = place(C.sq[j]);
        if (code == TB_BLOCKED && flip) sq = place(C.sq[j] + 8);  // its other pawn becomes the White one
        men[j] = {flip ? col_scamb[code] : code, sq};
      }
      type_PiSq Q;
      const int mover = place(C.wK), other = place(C.bK);
      Describe(men, C.n, flip ? other : mover, flip ? mover : other, !flip, &Q);
      if (TripleIndexOfPosition(shape, &Q, &at) && at == index) return true;
    }
  return false;
}

// ---------------------------------------------------------------- the encoder

// Allowed stored values of an index as a set of bits 1 << code.
static int Allowed(int r) {
  switch (r) {
    case TRIPLE_ANY: return 14;
    case TRIPLE_WIN: case TRIPLE_DRAW: case TRIPLE_LOSS: return 1 << r;
    case TRIPLE_AT_MOST_DRAW: return 12;
    default: return 0;
  }
}

static int Lowest(int set) { return __builtin_ctz((unsigned)set); }

// Picks one value per index: the current value while it is allowed, else the allowed value that
// stays allowed longest (fewest runs). v holds the sets on entry and the values on return.
static void Resolve(std::vector<uint8> &v) {
  const uint64 n = v.size();
  int cur = 0;
  for (uint64 i = 0; i < n; i++) {
    if (cur && (v[i] >> cur & 1)) {
      v[i] = (uint8)cur;
      continue;
    }
    int candidates = v[i];
    for (uint64 j = i + 1; j < n && __builtin_popcount(candidates) > 1; j++) {
      const int both = candidates & v[j];
      if (!both) break;
      candidates = both;
    }
    cur = Lowest(candidates);
    v[i] = (uint8)cur;
  }
}

static int CodeSize(uint64 L) {
  int n = 1;
  for (L >>= 5; L; L >>= 7) n++;
  return n;
}

// One code: against current value r, value c (exception: one position of c, else a switch to c),
// then L positions of the current value.
static int PutCode(uint8 *out, int r, int c, bool exception, uint64 L) {
  int k = 0;
  out[k++] = (uint8)((L & 31) | (NX[r][0] == c ? 0 : 0x40) | (exception ? 0x20 : 0) | (L > 31 ? 0x80 : 0));
  for (L >>= 5; L; L >>= 7) out[k++] = (uint8)((L & 127) | (L > 127 ? 0x80 : 0));
  return k;
}

struct Coded {
  std::vector<uint32> dir;
  std::vector<uint8> data;
};

// Run-length codes the values into blocks of `size` bytes. A block's directory entry gives the
// value the first code is read against: a block opens with a switch to its first run, or with an
// exception when a single position comes before a run.
static void Encode(const std::vector<uint8> &v, unsigned size, Coded *out) {
  const uint64 n = v.size();
  auto run = [&](uint64 i) {
    uint64 j = i + 1;
    while (j < n && v[j] == v[i]) j++;
    return j - i;
  };
  uint64 pos = 0;
  while (pos < n) {
    const uint64 base = out->data.size();
    out->data.resize(base + size, 0);
    uint8 *block = out->data.data() + base;
    unsigned used = 0;
    int r = 0;
    for (bool first = true; pos < n; first = false) {
      const int c = v[pos];
      const uint64 l = run(pos);
      bool exception = false;
      uint64 L = l;
      if (l == 1 && pos + 1 < n && (first || v[pos + 1] == r)) {
        if (first) r = v[pos + 1];
        exception = true;
        L = run(pos + 1);
      } else if (first) {
        r = NX[c][0];
      }
      if (first) out->dir.push_back((uint32)(pos << 2) | (uint32)r);
      if (used + CodeSize(L) > size) break;
      used += PutCode(block + used, r, c, exception, L);
      pos += exception ? 1 + L : L;
      if (!exception) r = c;
    }
  }
}

static void Put32(uint8 *b, uint32 x) {
  for (int i = 0; i < 4; i++) b[i] = (uint8)(x >> (8 * i));
}

bool WriteTripleBase(const char *dir, const char *name, uint64 count, int (*result_of)(uint64 index, void *ctx),
                     void *ctx, unsigned block_size, int threads) {
  ZarthTripleBase shape;
  if (!TripleBaseShape(name, &shape) || count != TripleCount(&shape) || count == 0 || count >= TRIPLE_MAX_COUNT)
    return false;
  if (block_size < 8 || block_size > 65535) return false;
  std::vector<uint8> v(count);
  std::atomic<int> common{14};
  std::atomic<bool> failed{false};
  TbParallel(threads, count, 1 << 18, [&](uint64 from, uint64 to, int) {
    int mine = 14;
    for (uint64 i = from; i < to && !failed; i++) {
      const int a = Allowed(result_of(i, ctx));
      if (!a) failed = true;
      v[i] = (uint8)a;
      mine &= a;
    }
    common &= mine;
  });
  if (failed) return false;
  uint8 header[16] = {0};
  Coded coded;
  const int one = common.load();
  if (one) {  // one result serves every index: no directory, no data
    header[0] = (uint8)(one & 4 ? 2 : Lowest(one));
    Put32(header + 8, (uint32)count);
  } else {
    // Stored value k means result k: the coding treats the three values alike (each code reaches
    // either of the two others), so no order of them codes shorter than another.
    header[0] = 1, header[1] = 2, header[2] = 3;
    Resolve(v);
    Encode(v, block_size, &coded);
    if (coded.data.size() >= (1ULL << 32)) return false;
    Put32(header + 4, (uint32)coded.data.size());
    Put32(header + 8, (uint32)count);
    header[12] = (uint8)block_size;
    header[13] = (uint8)(block_size >> 8);
  }
  char file[5], temp[2200], path[2200];
  TripleFileName(name, file);
  if ((size_t)snprintf(path, sizeof(path), "%s/TRIPLE.%s", dir, file) >= sizeof(path)) return false;
  snprintf(temp, sizeof(temp), "%s/.TRIPLE.%s.part", dir, file);  // not a name the loader picks up
  FILE *F = fopen(temp, "wb");
  if (!F) return false;
  bool ok = fwrite(header, 1, 16, F) == 16;
  std::vector<uint8> d(4 * coded.dir.size());
  for (size_t i = 0; i < coded.dir.size(); i++) Put32(d.data() + 4 * i, coded.dir[i]);
  if (!d.empty()) ok = ok && fwrite(d.data(), 1, d.size(), F) == d.size();
  if (!coded.data.empty()) ok = ok && fwrite(coded.data.data(), 1, coded.data.size(), F) == coded.data.size();
  ok = (fclose(F) == 0) && ok;
  if (!ok || rename(temp, path) != 0) {
    remove(temp);
    return false;
  }
  return true;
}
