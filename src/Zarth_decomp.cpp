// Decompression of one total-base slice: Huffman code with a transmitted code table, run-length
// and move-to-front, inverse Burrows-Wheeler transform, final run-length stage. The slices come
// from files the user names, so every read stays inside the slice (bytes past its end read as 0)
// and every write inside the 64 KB output block or this call's work buffers.
#include <cstdlib>
#include <cstring>
#include "ZarthTotalBase.h"

enum { SLICE_BYTES = 65536, RUN_CAP = 1 << 20 };
static const uint32 CODE_ONE = 0x1000000;  // (length 1 << 24) | symbol 0: unfilled table entries

// Byte i of the stream, 0 past its end.
static inline uint32 ByteAt(const uint8 *I, int64_t length, int64_t i) { return i < length ? I[i] : 0; }

// Adds one bijective base-2 digit (1 or 2) of weight 2^k to the run r; beyond any slice the run
// only needs to stay too long, so it saturates instead of overflowing.
static inline void RunDigit(uint32 &r, int &k, uint32 digit) {
  if (k < 21) r += digit << k, k++;
  else r = RUN_CAP;
}

int huffman_annul_n(const unsigned char *I, int length, unsigned char *O, int cap) {
  int64_t len = length < 0 ? 0 : length;
  uint32 n = ByteAt(I, len, 0) | ByteAt(I, len, 1) << 8 | ByteAt(I, len, 2) << 16 | ByteAt(I, len, 3) << 24;
  int b = (int)ByteAt(I, len, 4);
  int sym[255], lun[255];
  uint32 code[255];
  for (int i = 0; i < b; i++) {
    sym[i] = (int)ByteAt(I, len, 7 + 2 * i);
    lun[i] = (int)ByteAt(I, len, 8 + 2 * i);
    if (lun[i] > 24) {
      printf("huffman_annul lun %d %d\n", i, lun[i]);
      return -1;
    }
    if (lun[i] == 0) return -1;  // would consume nothing and read as a table number
  }

  // The codes, each with its own length, lowest unread bit first; then on to a whole byte.
  int64_t pos = 7 + 2 * b;
  uint64 buf = 0;
  int bits = 0;
  for (int i = 0; i < b; i++) {
    while (bits < lun[i]) buf |= (uint64)ByteAt(I, len, pos++) << bits, bits += 8;
    code[i] = (uint32)(buf & ((1u << lun[i]) - 1));
    buf >>= lun[i];
    bits -= lun[i];
  }
  buf = 0;
  bits = 0;

  // Lookup tables: slot 0 is indexed by the next 8 bits, further tables by bits 8-15 or 16-23.
  // An entry is a code, (length << 24) | symbol, or the number t of the table in slot t + 1.
  uint32(*tab)[256] = (uint32(*)[256])malloc(256 * sizeof *tab);
  if (!tab) return -1;
  for (int e = 0; e < 256; e++) tab[0][e] = CODE_ONE;
  int ntab = 0;  // further tables
  bool refused = false;
  auto new_table = [&]() -> int {
    if (ntab == 255) {
      refused = true;
      return -1;
    }
    ntab++;
    for (int e = 0; e < 256; e++) tab[ntab][e] = CODE_ONE;
    return ntab - 1;
  };
  bool low_byte[256] = {};
  for (int i = 0; i < b; i++) {
    if (lun[i] <= 8)
      for (uint32 e = code[i]; e < 256; e += 1u << lun[i]) tab[0][e] = (uint32)lun[i] << 24 | sym[i];
    else low_byte[code[i] & 255] = true;
  }
  for (int lb = 0; lb < 256 && !refused; lb++)
    if (low_byte[lb]) {
      int t = new_table();
      if (t >= 0) tab[0][lb] = (uint32)t;
    }
  for (int i = 0; i < b && !refused; i++)
    if (lun[i] > 8 && lun[i] <= 16) {
      uint32 *t1 = tab[tab[0][code[i] & 255] + 1];
      for (uint32 e = code[i] >> 8; e < 256; e += 1u << (lun[i] - 8)) t1[e] = (uint32)lun[i] << 24 | sym[i];
    }
  for (int i = 0; i < b && !refused; i++)
    if (lun[i] > 16) {
      uint32 *t1 = tab[tab[0][code[i] & 255] + 1];
      uint32 x = (code[i] >> 8) & 255;
      if (t1[x] >= CODE_ONE) {
        int t = new_table();
        if (t < 0) break;
        t1[x] = (uint32)t;
      }
      uint32 *t2 = tab[t1[x] + 1];
      for (uint32 e = code[i] >> 16; e < 256; e += 1u << (lun[i] - 16)) t2[e] = (uint32)lun[i] << 24 | sym[i];
    }
  if (refused) {
    free(tab);
    return -1;
  }

  // Every table number stored above names a table that exists, and codes longer than 16 bits sit
  // only in the tables of the last level: a symbol never takes more than three lookups.
  uint32 count = n < (uint32)cap ? n : (uint32)(cap < 0 ? 0 : cap);
  for (uint32 s = 0; s < count; s++) {
    if (bits < 24) {
      if (pos + 8 <= len) {
        while (bits <= 56) buf |= (uint64)I[pos++] << bits, bits += 8;
      } else {
        while (bits <= 56) buf |= (uint64)ByteAt(I, len, pos++) << bits, bits += 8;
      }
    }
    uint32 e = tab[0][buf & 255];
    if (e < CODE_ONE) {
      e = tab[e + 1][(buf >> 8) & 255];
      if (e < CODE_ONE) {
        e = tab[e + 1][(buf >> 16) & 255];
        if (e < CODE_ONE) e = CODE_ONE;
      }
    }
    O[s] = (uint8)e;
    buf >>= e >> 24;
    bits -= (int)(e >> 24);
  }
  free(tab);
  return (int)count;
}

uint32 huffman_annul(unsigned char *I, unsigned char *O) {
  // The stream's own extent: header, 255 pairs, 255 codes of 24 bits, 64 K symbols of 24 bits.
  const int extent = 7 + 2 * 255 + 3 * 255 + 3 * SLICE_BYTES + 8;
  int n = huffman_annul_n(I, extent, O, SLICE_BYTES);
  return n < 0 ? 0xFFFFFFFF : (uint32)n;
}

// The last stage: 251 and 252 are digits of the next literal's run length.
static int FinalRuns(unsigned char *O, const uint8 *W, int m) {
  uint32 r = 1;
  int k = 0, out = 0;
  for (int j = 0; j < m && out < SLICE_BYTES; j++) {
    uint32 d = W[j];
    if (d == 251 || d == 252) {
      RunDigit(r, k, d - 250);
      continue;
    }
    uint32 room = (uint32)(SLICE_BYTES - out), c = r < room ? r : room;
    memset(O + out, (int)d, c);
    out += (int)c;
    r = 1;
    k = 0;
  }
  return out;
}

// Run-length and move-to-front: W[0] is the list size A, W[1..A] the list, then positions and the
// run digits 253 and 254 that follow a symbol (or, leading, repeat the list's front entry).
static int FrontRuns(unsigned char *O, const uint8 *W, int n) {
  if (n <= 0) return 0;
  uint8 L[256] = {};
  int A = W[0];
  for (int j = 1; j <= A && j < n; j++) L[j - 1] = W[j];
  uint32 r = 0;
  int k = 0, m = 0;
  for (int j = A + 1; j < n; j++) {
    uint32 c = W[j];
    if (c == 253 || c == 254) {
      RunDigit(r, k, c - 252);
      continue;
    }
    uint32 room = (uint32)(SLICE_BYTES - m), w = r < room ? r : room;
    memset(O + m, L[0], w);
    m += (int)w;
    if (m == SLICE_BYTES) return m;  // the rest could only be clipped
    uint8 x = L[c];
    memmove(L + 1, L, c);
    L[0] = x;
    r = 1;
    k = 0;
  }
  uint32 room = (uint32)(SLICE_BYTES - m), w = r < room ? r : room;
  memset(O + m, L[0], w);
  return m + (int)w;
}

// The block of m bytes whose sorted cyclic rotations end in the bytes of B, rotation P first.
static bool InverseBWT(uint8 *W, const uint8 *B, int m, uint32 P) {
  uint32 *T = (uint32 *)malloc(4 * (size_t)m);
  uint8 *F = (uint8 *)malloc((size_t)m);
  if (!T || !F) {
    free(T);
    free(F);
    return false;
  }
  uint32 start[256] = {};
  for (int j = 0; j < m; j++) start[B[j]]++;
  uint32 s = 0;
  for (int v = 0; v < 256; v++) {
    uint32 c = start[v];
    memset(F + s, v, c);
    start[v] = s;
    s += c;
  }
  for (int j = 0; j < m; j++) T[start[B[j]]++] = (uint32)j;
  uint32 f = P;
  for (int k = 0; k < m; k++) {
    W[k] = F[f];
    f = T[f];
  }
  free(T);
  free(F);
  return true;
}

int blocco_decompressa(unsigned char *O, unsigned char *I, int length, int TYPE) {
  if (length < 0) return -1;
  uint8 *W = (uint8 *)malloc(SLICE_BYTES);
  if (!W) return -1;
  int result;
  if (TYPE == 5) {
    uint32 P = ByteAt(I, length, 0) | ByteAt(I, length, 1) << 8 | ByteAt(I, length, 2) << 16 |
               ByteAt(I, length, 3) << 24;
    int n = huffman_annul_n(I + (length < 4 ? length : 4), length < 4 ? 0 : length - 4, W, SLICE_BYTES);
    int m = n < 0 ? -1 : FrontRuns(O, W, n);
    if (m < 0 || (m > 0 && P >= (uint32)m)) result = -1;  // bad code table or primary index
    else if (m > 0 && !InverseBWT(W, O, m, P)) result = -1;
    else result = FinalRuns(O, W, m);
  } else {
    int n = huffman_annul_n(I, length, W, SLICE_BYTES);
    result = n < 0 ? -1 : FinalRuns(O, W, n);
  }
  free(W);
  return result;
}
