// The bases to build and the index <-> position mapping of the ZarthTotalBases.
#include "tb_index.h"
#include <algorithm>
#include <cstring>
#include <set>

// ---------------------------------------------------------------- names

static const int MAN_CODES[10] = {7, 6, 4, 2, 1, 15, 14, 12, 10, 9};  // the order names list them

// Bit 8 of a code is the colour, so a white code and its black twin differ by 8. Codes 4 and 5
// share B, as 12 and 13 share b, while 8 is neither side's man but the blocked pair Z. Codes
// without a letter give 0.
static char CodeLetter(int code) {
  switch (code) {
    case 1: return 'P';
    case 2: return 'N';
    case 4: case 5: return 'B';
    case 6: return 'R';
    case 7: return 'Q';
    case 8: return 'Z';
    case 9: return 'p';
    case 10: return 'n';
    case 12: case 13: return 'b';
    case 14: return 'r';
    case 15: return 'q';
    default: return 0;
  }
}

// White first, then by falling code within each colour.
static bool NameOrder(int a, int b) {
  const bool wa = a < 8, wb = b < 8;
  if (wa != wb) return wa;
  return a > b;
}

// The result does not depend on the order of the codes: zeros (empty slots) are dropped, 5 and 13
// are folded into 4 and 12, and the sort does the rest. Codes {9, 1, 6} give "RPp", and no men
// give "".
std::string TbCanonicalName(const int *codes, int n) {
  std::vector<int> c;
  for (int i = 0; i < n; i++) {
    int x = codes[i];
    if (x == 5 || x == 13) x--;
    if (x) c.push_back(x);
  }
  std::sort(c.begin(), c.end(), NameOrder);
  std::string s;
  for (int x : c) s += CodeLetter(x);
  return s;
}

// Letters past the fifth are ignored, which is what lets callers pass an array of five.
static int NameCodes(const std::string &name, int *codes) {
  int n = 0;
  for (char ch : name)
    if (n < 5) codes[n++] = ZarthLetterCode(ch);
  return n;
}

// With a leading king, the second king decides the colour and the letters' own case is ignored:
// "KRPKP" and "KRPkp" both give "RPp". Without one, the case of each letter is its colour. An
// empty string is the refusal: an unknown letter, a blocked pair, a third king, a missing second
// king, or a count of men other than 1 to 3 besides the kings.
std::string TbEndingName(const char *ending) {
  int codes[8], n = 0;
  const bool kings = ending[0] == 'k' || ending[0] == 'K';
  int king_seen = 0;
  for (const char *c = ending + (kings ? 1 : 0); *c; c++) {
    char x = *c;
    if (kings && (x == 'k' || x == 'K')) {
      if (king_seen++) return "";
      continue;
    }
    if (kings) x = king_seen ? (char)tolower(x) : (char)toupper(x);
    // A '0' is an empty slot, so a name padded to four slots is accepted too.
    if (x == '0') continue;
    const int code = ZarthLetterCode(x);
    if (code == 0 || code == TB_BLOCKED || n == 4) return "";
    codes[n++] = code;
  }
  if (kings && !king_seen) return "";
  if (n == 0 || n > 3) return "";
  return TbCanonicalName(codes, n);
}

std::string TbSwapName(const std::string &name) {
  int codes[5];
  const int n = NameCodes(name, codes);
  // A blocked pair holds a pawn of each colour and so keeps its code. Flipping it would give 8 ^ 8
  // = 0, which TbCanonicalName drops.
  for (int i = 0; i < n; i++) codes[i] = codes[i] == TB_BLOCKED ? codes[i] : codes[i] ^ 8;
  return TbCanonicalName(codes, n);
}

TbBase TbMakeBase(const std::string &name) {
  TbBase b;
  memset(&b, 0, sizeof b);
  snprintf(b.name, sizeof b.name, "%s", name.c_str());
  ZarthTotal_shape(&b.shape, b.name);
  b.blocked = !name.empty() && name[0] == 'Z';
  const std::string rest = b.blocked ? name.substr(1) : name;
  // Z is one letter but two pawns: "ZR" has one man in rest, two kings and the pair, so 5 men.
  b.men = (int)rest.size() + 2 + (b.blocked ? 2 : 0);
  if (b.blocked) {
    // The Z is split off before the swap and put back in front, because NameOrder would sort it
    // behind the white men: swapping "Zr" whole would give "RZ".
    snprintf(b.other, sizeof b.other, "Z%s", TbSwapName(rest).c_str());
    snprintf(b.source, sizeof b.source, "%s", TbEndingName(("K" + rest + "Pkp").c_str()).c_str());
    snprintf(b.subdir, sizeof b.subdir, "Z");
  } else {
    snprintf(b.other, sizeof b.other, "%s", TbSwapName(name).c_str());
    snprintf(b.subdir, sizeof b.subdir, "%d", b.men);
  }
  return b;
}

// ---------------------------------------------------------------- lists

static int Pawns(const std::string &name) {
  return (int)std::count(name.begin(), name.end(), 'P') + (int)std::count(name.begin(), name.end(), 'p');
}

// The blocked-pair base read from an ordinary base, or "" when it has no pair of pawns.
static std::string BlockedFrom(const std::string &name) {
  const size_t w = name.find('P'), b = name.find('p');
  if (w == std::string::npos || b == std::string::npos) return "";
  std::string rest = name;
  // In a canonical name P stands before p, so erasing the later letter first keeps w valid. "RPp"
  // becomes "ZR".
  rest.erase(b, 1);
  rest.erase(w, 1);
  return "Z" + rest;
}

std::vector<TbBase> TbBasesUpTo(int men) {
  // Every multiset of k men (k = 1 .. men - 2) of the ten kinds, as balances of two views.
  std::vector<std::string> names;
  for (int k = 1; k <= men - 2 && k <= 3; k++) {
    int idx[3] = {0, 0, 0};
    while (true) {
      int codes[3];
      for (int i = 0; i < k; i++) codes[i] = MAN_CODES[idx[i]];
      names.push_back(TbCanonicalName(codes, k));
      // Advance the rightmost index that is not yet 9 and set those after it to the same value:
      // {0, 0, 9} is followed by {0, 1, 1}. The indexes therefore never fall from left to right,
      // and each multiset comes up once.
      int i = k - 1;
      while (i >= 0 && idx[i] == 9) i--;
      if (i < 0) break;
      idx[i]++;
      for (int j = i + 1; j < k; j++) idx[j] = idx[i];
    }
  }
  // A capture leaves fewer men and a promotion fewer pawns, so with this order the materials
  // TbForEachConversion reaches from a name stand before it in the list. Code that builds bases
  // from their conversions can rely on it.
  std::stable_sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return Pawns(a) < Pawns(b);
  });
  std::vector<TbBase> out;
  std::set<std::string> done;
  for (const std::string &n : names) {
    if (done.count(n)) continue;
    const std::string o = TbSwapName(n);
    // The two views of a material are put side by side. A name that is its own swap, such as "Rr",
    // is listed once.
    std::vector<std::string> views = {n};
    if (o != n) views.push_back(o);
    for (const std::string &v : views) {
      done.insert(v);
      out.push_back(TbMakeBase(v));
    }
    for (const std::string &v : views) {
      const std::string z = BlockedFrom(v);
      // The size of z counts the Z as one, so the second pawn and the two kings add 3. Blocked
      // bases follow both ordinary views.
      if (!z.empty() && (int)z.size() + 3 <= men && !done.count(z)) {
        done.insert(z);
        out.push_back(TbMakeBase(z));
      }
    }
  }
  return out;
}

// Calls f with the codes left after each capture and promotion, and true when White is the side
// that moves. The codes lie in a local array that the next call overwrites, so f must copy what it
// keeps. k is 0 when the only man is captured, and identical men produce repeated calls.
void TbForEachConversion(const std::string &name, const std::function<void(const int *, int, bool)> &f) {
  int codes[5];
  const int n = NameCodes(name, codes);
  for (int i = 0; i < n; i++) {
    int c[5];
    // a capture of man i, by the other colour
    int k = 0;
    for (int j = 0; j < n; j++)
      if (j != i) c[k++] = codes[j];
    f(c, k, (codes[i] & 8) != 0);
    // a promotion of pawn i, perhaps capturing man x of the other colour
    if (codes[i] != 1 && codes[i] != 9) continue;
    const int colour = codes[i] & 8;
    for (int piece : {2, 4, 6, 7})
      for (int x = -1; x < n; x++) {
        if (x == i || (x >= 0 && (codes[x] & 8) == colour)) continue;
        k = 0;
        for (int j = 0; j < n; j++)
          if (j != x) c[k++] = j == i ? piece | colour : codes[j];
        f(c, k, colour == 0);
      }
  }
}

// The materials a base's captures and promotions reach (either side moving), both views.
static void Reach(const std::string &name, std::set<std::string> *set) {
  if (name.empty() || set->count(name)) return;
  // The name goes in before the recursion, otherwise a name and its swap would call each other
  // without end.
  set->insert(name);
  Reach(TbSwapName(name), set);
  TbForEachConversion(name, [&](const int *c, int k, bool) {
    if (k > 0) Reach(TbCanonicalName(c, k), set);
  });
}

bool TbBasesNamed(const std::vector<std::string> &endings, std::vector<TbBase> *out, std::string *err) {
  std::set<std::string> need;
  int most = 3;
  for (const std::string &e : endings) {
    const std::string n = TbEndingName(e.c_str());
    if (n.empty()) {
      if (err) *err = "not an ending of 3 to 5 men: " + e;
      return false;
    }
    // Conversions never add men, so the largest ending asked for bounds the list to build.
    most = std::max(most, (int)n.size() + 2);
    Reach(n, &need);
  }
  out->clear();
  // Filtering the full list keeps its order, conversions first. The set holds no names with Z, so
  // a blocked base is chosen through its source.
  for (const TbBase &b : TbBasesUpTo(most))
    if (need.count(b.blocked ? b.source : b.name)) out->push_back(b);
  return true;
}

void TbInitTables() {
  static bool ready = false;
  if (!ready) InitTotalBaseUtility(0);
  ready = true;
}

void TbEnterBases(const std::vector<TbBase> &bases) {
  TbInitTables();
  sint32 *cell = &TotalBaseTable[0][0][0][0];
  // The four-dimensional table is cleared as one run of 16^4 cells, so entries of an earlier call
  // do not survive. The number entered is the base's position in `bases`, which ties the table to
  // that vector's order.
  for (int i = 0; i < 16 * 16 * 16 * 16; i++) cell[i] = -1;
  for (size_t i = 0; i < bases.size(); i++) {
    const int p[4] = {bases[i].shape.p[0], bases[i].shape.p[1], bases[i].shape.p[2], bases[i].shape.p[3]};
    ZarthTableEnter(TotalBaseTable, p, (int)i, false);
  }
}

// ---------------------------------------------------------------- index <-> position

// Group sizes of a base's slots: g[j] = number of identical men merged from slot j (0 inside a
// group, 1 alone, 0 for an empty slot).
static void Groups(const uint8 *p, int g[4]) {
  // Only neighbouring slots are compared, so identical men must stand side by side. The longest
  // run is tested first. In the last branch no three are equal, so pairs cannot overlap: slots {1,
  // 1, 9, 9} give g = {2, 0, 2, 0}.
  auto same = [&](int a, int b) { return p[a] && p[a] == p[b]; };
  for (int j = 0; j < 4; j++) g[j] = p[j] ? 1 : 0;
  if (same(0, 1) && same(1, 2) && same(2, 3)) {
    g[0] = 4;
    g[1] = g[2] = g[3] = 0;
  } else if (same(0, 1) && same(1, 2)) {
    g[0] = 3;
    g[1] = g[2] = 0;
  } else if (same(1, 2) && same(2, 3)) {
    g[1] = 3;
    g[2] = g[3] = 0;
  } else {
    for (int j = 0; j < 3; j++)
      if (same(j, j + 1)) {
        g[j] = 2;
        g[j + 1] = 0;
      }
  }
}

static bool PawnLike(int code) { return code == 1 || code == 9 || code == TB_BLOCKED; }

// What the encoder needs of a base, worked out once per base and thread.
struct Coder {
  const ZarthTotalBase *base;
  uint64 pro;
  uint8 p[4];  // the base's slots: a record freed and another made at its address is no match
  int g[4], range[4], lower[4];
};

// The coders of the last few bases each thread used: a solve reads its own two views and the
// bases its conversions lead to, in turn.
static const Coder &CoderOf(const ZarthTotalBase &base) {
  // Slots are replaced in rotation, so a returned reference holds only until later misses on the
  // same thread reuse its slot. Being per thread, the cache needs no lock.
  enum { KEPT = 8 };
  thread_local Coder kept[KEPT] = {};
  thread_local unsigned next = 0;
  for (Coder &c : kept)
    if (c.base == &base && c.pro == base.pro && !memcmp(c.p, base.p, 4)) return c;
  Coder &c = kept[next++ % KEPT];
  c.base = &base;
  c.pro = base.pro;
  memcpy(c.p, base.p, 4);
  Groups(base.p, c.g);
  for (int j = 0; j < 4; j++) {
    c.range[j] = ZarthSlotRange(base.p[j]);
    // Pawns and blocked pairs do not stand on squares 0 to 7, so their squares are counted from 8.
    c.lower[j] = PawnLike(base.p[j]) ? 8 : 0;
  }
  return c;
}

// The k numbers (falling) of combination rank r.
static void Unrank(uint64 r, int k, int range, int *out) {
  if (k == 2 && range <= 64) {
    const uint8 *v = range == 64 ? Sq2Normal[r] : range == 48 ? Sq2Pawn[r] : Sq2Blocked[r];
    out[0] = v[0], out[1] = v[1];
    return;
  }
  if (k == 3) {
    const uint8 *v = range == 64 ? quad_tre_normale[r] : range == 48 ? quad_tre_pedone[r] : quad_tre_blocked[r];
    out[0] = v[0], out[1] = v[1], out[2] = v[2];
    return;
  }
  // Greedy inverse of the sum of binomials in Encode: take the largest a whose binomial still
  // fits, subtract it and go on with one man fewer. For k = 4 and r = 7: C(5,4) = 5 leaves 2,
  // C(3,3) = 1 leaves 1, C(2,2) = 1 leaves 0, so the numbers are 5, 3, 2, 0.
  for (int i = 0; i < k; i++) {
    int a = k - i - 1;
    while (Binomial(a + 1, k - i) <= r) a++;
    out[i] = a;
    r -= Binomial(a, k - i);
  }
}

// The men of an index with their codes (blocked pairs kept as code 8); false for a bad index.
static bool DecodeMen(const ZarthTotalBase &base, uint64 index, int *K1, int *K2, int *code, int *sq, int *n) {
  if (index >= base.pro || base.PawnMult == 0) return false;
  // An index is the king pair's number times PawnMult plus the number of the men's placement.
  const uint64 rf = index / base.PawnMult;
  uint64 ind = index % base.PawnMult;
  const int kk = base.PEDONE ? inverso_pedone_re[rf] : inverso_normale_re[rf];
  *K1 = kk >> 6;
  *K2 = kk & 63;
  uint64 s[4];
  // Encode multiplies up from slot 0, so the last slot is the lowest digit and comes off first.
  for (int j = 3; j >= 0; j--) {
    s[j] = ind % base.m[j];
    ind /= base.m[j];
  }
  const int *g = CoderOf(base).g;
  *n = 0;
  for (int j = 0; j < 4; j++) {
    if (!g[j]) continue;
    const int c = base.p[j], range = ZarthSlotRange(c);
    int v[4];
    if (g[j] == 1) v[0] = (int)s[j];
    else Unrank(s[j], g[j], range, v);
    for (int i = 0; i < g[j]; i++) {
      code[*n] = c;
      sq[(*n)++] = v[i] + (PawnLike(c) ? 8 : 0);
    }
  }
  return true;
}

bool TbDecode(const ZarthTotalBase &base, uint64 index, TbPosition *pos) {
  int K1, K2, code[4], sq[4], n;
  if (!DecodeMen(base, index, &K1, &K2, code, sq, &n)) return false;
  pos->wK = K1;
  pos->bK = K2;
  pos->n = 0;
  // Not every index is a position: the numbering lets men share a square with each other or with a
  // king. Such an index returns false, with pos already partly filled.
  uint64 used = (1ULL << K1) | (1ULL << K2);
  for (int i = 0; i < n; i++) {
    const bool pair = code[i] == TB_BLOCKED;
    const int parts = pair ? 2 : 1;
    for (int h = 0; h < parts; h++) {
      const int s = sq[i] + 8 * h;
      if ((used >> s) & 1) return false;
      used |= 1ULL << s;
      // The pair's square is that of the white pawn, and the black pawn stands 8 higher.
      pos->code[pos->n] = pair ? (h ? 9 : 1) : code[i];
      pos->sq[pos->n++] = s;
    }
  }
  return true;
}

bool TbDecodePiSq(const ZarthTotalBase &base, uint64 index, type_PiSq *PQ) {
  TbPosition pos;
  if (!TbDecode(base, index, &pos)) return false;
  // TbDecode above served as the validity check. The men are decoded again because pos has the
  // pair split into two pawns, while PQ wants it as one man with code 8.
  int K1, K2, code[4], sq[4], n;
  DecodeMen(base, index, &K1, &K2, code, sq, &n);
  n = std::min(n, 4);
  int order[4] = {0, 1, 2, 3};
  for (int i = 1; i < n; i++)  // at most four men: insertion by square
    for (int j = i; j > 0 && sq[order[j]] < sq[order[j - 1]]; j--) std::swap(order[j], order[j - 1]);
  memset(PQ, 0, sizeof *PQ);
  for (int i = 0; i < n; i++) {
    PQ->pi[i] = code[order[i]];
    PQ->sq[i] = sq[order[i]];
    if (PawnLike(PQ->pi[i])) PQ->pedone = 1;
    if (PQ->pi[i] == TB_BLOCKED) PQ->Blocked |= 1ULL << PQ->sq[i];
  }
  PQ->n = n;
  PQ->wK = K1;
  PQ->bK = K2;
  PQ->wtm = 1;
  return true;
}

// Returns ~0 when the position has no index in this base. `transpose` mirrors the men but not the
// kings, so it only makes sense once a first call has reported both kings on the diagonal, where
// the mirror leaves them in place.
static uint64 Encode(const ZarthTotalBase &base, const TbPosition &pos, bool transpose, bool *diagonal) {
  const uint64 NONE = ~0ULL;
  const Coder &cd = CoderOf(base);
  int man[4], sq[4];
  if (!TbSlotMen(base, pos, man)) return NONE;
  for (int j = 0; j < 4; j++) sq[j] = man[j] >= 0 ? pos.sq[man[j]] : 0;
  int K1 = pos.wK, K2 = pos.bK, rf;
  if (!base.PEDONE) {
    const uint8 *t = lanc_norm[oLANC[K1][K2]];
    for (int j = 0; j < 4; j++) sq[j] = base.p[j] ? (transpose ? lanc_diag[t[sq[j]]] : t[sq[j]]) : 0;
    K1 = t[K1];
    K2 = t[K2];
    // both kings on the long diagonal: the position and its mirror in it are two entries
    if (diagonal) *diagonal = FILE_OF(K1) == RANK(K1) && FILE_OF(K2) == RANK(K2);
    rf = RE_normale[K1 * 64 + K2];
  } else {
    // With pawns on the board the map depends only on which half of the files K2 stands in.
    const uint8 *t = lanc_pedone[FILE_OF(K2) >= 4 ? 2 : 0];
    for (int j = 0; j < 4; j++) sq[j] = base.p[j] ? t[sq[j]] - cd.lower[j] : 0;
    rf = RE_pedone[t[K1] * 64 + t[K2]];
  }
  // A pawn on squares 0 to 7 is negative here after the subtraction of lower. These tests must
  // come before the table lookups and the cast of rf to unsigned.
  for (int j = 0; j < 4; j++)
    if (sq[j] < 0 || sq[j] >= cd.range[j]) return NONE;
  if (rf < 0) return NONE;
  const int *g = cd.g;
  uint64 ind = 0;
  for (int j = 0; j < 4; j++) {
    uint64 s = 0;
    if (g[j] == 1) s = (uint64)sq[j];
    else if (g[j] == 2) s = STESSO2[sq[j]][sq[j + 1]];
    else if (g[j] == 3) s = STESSO3[sq[j]][sq[j + 1]][sq[j + 2]];
    else if (g[j] == 4) {
      int v[4] = {sq[0], sq[1], sq[2], sq[3]};
      // The binomial sum is a valid rank only for falling numbers, and identical men may arrive in
      // any order.
      std::sort(v, v + 4, [](int a, int b) { return a > b; });
      s = Binomial(v[0], 4) + Binomial(v[1], 3) + Binomial(v[2], 2) + v[3];
    }
    // Mixed-radix number with slot 0 highest: m = {64, 64, 1, 1} and s = {3, 5, 0, 0} give 3 * 64
    // + 5 = 197, which DecodeMen takes apart again.
    ind = ind * base.m[j] + s;
  }
  return (uint64)rf * base.PawnMult + ind;
}

uint64 TbEncode(const ZarthTotalBase &base, const TbPosition &pos) { return Encode(base, pos, false, nullptr); }

// Returns how many entries of idx are distinct indexes of the position: 0 when it has none, 2 when
// both kings are on the diagonal and the mirrored men give another index. If the mirror maps the
// men onto themselves, the count stays 1.
int TbEncodeAll(const ZarthTotalBase &base, const TbPosition &pos, uint64 idx[2]) {
  bool diagonal = false;
  idx[0] = Encode(base, pos, false, &diagonal);
  if (idx[0] == ~0ULL) return 0;
  if (!diagonal) return 1;
  idx[1] = Encode(base, pos, true, nullptr);
  return idx[1] == idx[0] ? 1 : 2;
}
