// The triple bases: the index of a position and the result stored for an index.
#include "ZarthTripleBase.h"

int TripleSquareNumber(int c, int s) {
  switch (c) {
    case 0: return 0;
    case 1: return bipedMUNE[s];
    case 9: return nepedMUNE[s];
    case TB_BLOCKED: return BLOCKED_MUNE[s];
    case 4: case 12: return alfMUNE[s];
    default: return nMUNE[s];
  }
}

int TripleNumberSquare(int c, int n) {
  switch (c) {
    case 0: return -1;
    case 1: return n < 48 ? ENUM_BI_PED[n] : -1;
    case 9: return n < 48 ? ENUM_NE_PED[n] : -1;
    case TB_BLOCKED: return n < 40 ? ENUM_BLOCKED[n] : -1;
    case 4: case 12: return n < 64 ? ENUM_ALF[n] : -1;
    default: return n < 64 ? ENUMn[n] : -1;
  }
}

// ZarthKingPair rewrites the squares in PQ, so it has to run before they are turned into numbers.
// The index is a mixed-radix number with the king pair as its highest digit and slot 3 as its
// lowest.
int TripleIndexOf(const ZarthTripleBase *tb, type_PiSq *PQ, uint64 *ind) {
  const int rf = ZarthKingPair(PQ);
  if (rf < 0) return 0;
  uint64 s[4];
  for (int j = 0; j < 4; j++) s[j] = (uint64)TripleSquareNumber(PQ->pi[j], PQ->sq[j]);
  const sint8 *p = tb->p;
  auto same = [&](int a, int b) { return p[a] && p[a] == p[b]; };
  // Identical neighbours share one number, because exchanging them gives the same position. The
  // emptied digits are 0 to match the range of 1 that TripleShape gives those slots.
  if (same(0, 1) && same(1, 2)) {
    s[0] = STESSO3[s[0]][s[1]][s[2]];
    s[1] = s[2] = 0;
  } else if (same(0, 1)) {
    s[0] = STESSO2[s[0]][s[1]];
    s[1] = 0;
  } else if (same(1, 2)) {
    s[1] = STESSO2[s[1]][s[2]];
    s[2] = 0;
  }
  *ind = (((rf * (uint64)tb->m[0] + s[0]) * tb->m[1] + s[1]) * tb->m[2] + s[2]) * tb->m[3] + s[3];
  return 1;
}

int TRIPLE_opera(type_PiSq *PQ, int *tb, uint64 *ind) {
  if (!ZarthLookup(PQ, TRIPLE_BASE_TABLE, tb)) return 0;
  if (*tb < 0 || *tb >= NUM_TRIPLE_BASES) return 0;
  const ZarthTripleBase *T = TABLE_TRIPLE_BASES + *tb;
  if (T->w[2] == 0) {
    *ind = 0;
    return 1;
  }
  return TripleIndexOf(T, PQ, ind);
}

// ---------------------------------------------------------------- decoding

static inline uint64 Start(const ZarthTripleBase *tb, uint32 i) { return tb->ind[i] >> 2; }

int TripleResult(const ZarthTripleBase *tb, uint64 n) {
  if (tb->w[2] == 0) return tb->w[1];
  // The block: the last directory entry whose start is at most n.
  uint32 i = 0;
  if (tb->bs >= 0) {
    // For 8 entries bs is 1: j starts at 3 and moves by 2, then 1, ending on 0, 2, 4 or 6. The
    // loops below correct the last step.
    sint64 j = ((sint64)1 << (tb->bs + 1)) - 1;
    for (sint64 step = (sint64)1 << tb->bs; step; step >>= 1) j += n >= Start(tb, (uint32)j) ? step : -step;
    i = (uint32)j;
    while (i > 0 && Start(tb, i) > n) i--;
    while (i < tb->index && Start(tb, i + 1) <= n) i++;
  }
  const uint32 blocks = tb->by / tb->prop_ind;
  if (i >= blocks) i = blocks - 1;  // past the last position: the loader never lets an index get here
  const uint32 e = tb->ind[i];
  int r = tb->wi[e & 3];
  sint64 left = (sint64)(n - (e >> 2));
  const uint8 *c = tb->data + (uint64)i * tb->prop_ind, *end = c + tb->prop_ind;
  for (;;) {
    if (left < 0 || c >= end) return tb->w[r];
    const uint8 code = *c++;
    uint64 L = code & 31;
    if (code & 0x80)
      for (int s = 5; c < end; s += 7) {
        const uint8 b = *c++;
        if (s < 57) L += (uint64)(b & 0x7F) << s;
        if (!(b & 0x80)) break;
      }
    const int C = NX[r][(code >> 6) & 1];
    // With 0x20 one position has result C and the next L return to r; without it the next L all
    // have C. From r = 1, byte 0x23 gives 2 at offset 0 and 1 at offsets 1 to 3, then 0x45 gives 3
    // at offsets 4 to 8.
    if (code & 0x20) {
      if (left == 0) return tb->w[C];
      left--;
    } else {
      r = C;
    }
    // The clamp keeps a huge run from wrapping the signed subtraction.
    left -= L > (uint64)1 << 40 ? (sint64)1 << 40 : (sint64)L;
  }
}
