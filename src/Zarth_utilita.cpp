// What both table families share: piece letters, the symmetry and combination tables built at
// start-up, the position as the tables describe it and the king-pair step of every index.
#include <algorithm>
#include <cstring>
#include "ZarthTotalBase.h"

uint8 col_scamb[16];
uint8 lanc_oriz[64], lanc_vert[64], lanc_diag[64], lanc_norm[8][64], oLANC[64][64];
sint16 RE_normale[64 * 64], RE_pedone[64 * 64];
uint8 lanc_pedone[4][64];
uint32 STESSO2[64][64], STESSO3[64][64][64];
uint8 Sq2Normal[2016][2], Sq2Pawn[1128][2], Sq2Blocked[780][2];
uint8 quad_tre_normale[41664][3], quad_tre_pedone[17296][3], quad_tre_blocked[9880][3];
sint16 inverso_normale_re[462], inverso_pedone_re[1806];

// A Black man's code is the White one plus 8, which col_scamb relies on. Any other character gives
// 0, the code of an empty slot.
int ZarthLetterCode(char c) {
  switch (c) {
    case 'P': return 1;
    case 'N': return 2;
    case 'B': return 4;
    case 'R': return 6;
    case 'Q': return 7;
    case 'Z': return 8;
    case 'p': return 9;
    case 'n': return 10;
    case 'b': return 12;
    case 'r': return 14;
    case 'q': return 15;
    default: return 0;
  }
}

// Pawns stand on ranks 2 to 7, 48 squares. A blocked pair is placed by its White pawn, which
// cannot be on rank 7 with a Black pawn in front, so 40 remain. An empty slot counts 1 and leaves
// products unchanged.
int ZarthSlotRange(int code) {
  if (code == 0) return 1;
  if (code == 1 || code == 9) return 48;
  if (code == TB_BLOCKED) return 40;
  return 64;
}

// A name that opens with a king is split at the second king: letters before it become upper case,
// letters after it lower case, so krpkr gives RPr. Other names are copied as they are, and both
// ways keep at most four letters.
void ZarthNormalName(const char *name, char out[5]) {
  memset(out, 0, 5);  // every slot past the name is empty
  int n = 0;
  if (name[0] == 'k' || name[0] == 'K') {
    int king = 0;
    for (const char *c = name + 1; *c && n < 4; c++) {
      if (*c == 'k' || *c == 'K') {
        king = 1;
        continue;
      }
      char x = *c;
      if (x >= 'a' && x <= 'z' && !king) x = (char)(x - 'a' + 'A');
      else if (x >= 'A' && x <= 'Z' && king) x = (char)(x - 'A' + 'a');
      out[n++] = x;
    }
  } else {
    for (const char *c = name; *c && n < 4; c++) out[n++] = *c;
  }
  out[n] = 0;
}

// ---------------------------------------------------------------- tables

static bool KingsTouch(int a, int b) {
  // File and rank are compared separately because square numbers wrap: h1 is 7 and a2 is 8, yet
  // they do not touch.
  int df = FILE_OF(a) - FILE_OF(b), dr = RANK(a) - RANK(b);
  return df >= -1 && df <= 1 && dr >= -1 && dr <= 1;
}

// Numbers a > b (> c) as the combinatorial number system counts them, from each number's list of
// smaller ones.
static void InverseCombinations(int range, uint8 (*pairs)[2], uint8 (*triples)[3]) {
  // Needs STESSO2 and STESSO3 already filled. Only strictly falling squares are visited, so each
  // number is written once: the pair 5, 2 has number 10 + 2 = 12 and entry 12 gets 5, 2 back.
  for (int a = 1; a < range; a++)
    for (int b = 0; b < a; b++) {
      uint32 k = STESSO2[a][b];
      pairs[k][0] = (uint8)a;
      pairs[k][1] = (uint8)b;
      for (int c = 0; c < b; c++) {
        uint32 t = STESSO3[a][b][c];
        triples[t][0] = (uint8)a;
        triples[t][1] = (uint8)b;
        triples[t][2] = (uint8)c;
      }
    }
}

void InitTotalBaseUtility(int build4) {
  // The empty slot and the blocked pair have no colour to swap: seen from the other side, a pair
  // is still a pair.
  for (int c = 0; c < 16; c++) col_scamb[c] = (c == 0 || c == 8) ? (uint8)c : (uint8)(c ^ 8);
  for (int s = 0; s < 64; s++) {
    lanc_oriz[s] = (uint8)(RANK(s) * 8 + 7 - FILE_OF(s));
    lanc_vert[s] = (uint8)((7 - RANK(s)) * 8 + FILE_OF(s));
    lanc_diag[s] = (uint8)(FILE_OF(s) * 8 + RANK(s));
  }
  // The order of the mirrors is fixed: files, then ranks, then the diagonal. oLANC chooses its
  // bits in the same order, and they do not commute with the diagonal step.
  for (int t = 0; t < 8; t++)
    for (int s = 0; s < 64; s++) {
      int x = s;
      if (t & 4) x = lanc_oriz[x];
      if (t & 2) x = lanc_vert[x];
      if (t & 1) x = lanc_diag[x];
      lanc_norm[t][s] = (uint8)x;
    }
  // Brings the second king to files a to d and ranks 1 to 4, on or below the long diagonal. If it
  // lands on the diagonal, the first king decides: a3 with a1 sets bit 1 and becomes c1 with a1.
  for (int k1 = 0; k1 < 64; k1++)
    for (int k2 = 0; k2 < 64; k2++) {
      int t = 0, a = k1, b = k2;
      if (FILE_OF(b) >= 4) {
        t |= 4;
        a = lanc_oriz[a];
        b = lanc_oriz[b];
      }
      if (RANK(b) >= 4) {
        t |= 2;
        a = lanc_vert[a];
        b = lanc_vert[b];
      }
      if (RANK(b) > FILE_OF(b) || (RANK(b) == FILE_OF(b) && RANK(a) > FILE_OF(a))) t |= 1;
      oLANC[k1][k2] = (uint8)t;
    }
  // The running numbers are the high part of a position's place in the data, so the loop order and
  // the tests below must not change. Pairs left at -1 are touching kings or ones that a mirror
  // should have moved first.
  int normal = 0, pawn = 0;
  for (int k2 = 0; k2 < 64; k2++)
    for (int k1 = 0; k1 < 64; k1++) {
      const bool bad = k1 == k2 || KingsTouch(k1, k2);
      const bool triangle = RANK(k2) <= FILE_OF(k2) && FILE_OF(k2) <= 3;
      const bool above = RANK(k2) == FILE_OF(k2) && RANK(k1) > FILE_OF(k1);
      RE_normale[k1 * 64 + k2] = -1;
      if (!bad && triangle && !above) {
        inverso_normale_re[normal] = (sint16)(k1 * 64 + k2);
        RE_normale[k1 * 64 + k2] = (sint16)normal++;
      }
      RE_pedone[k1 * 64 + k2] = -1;
      if (!bad && FILE_OF(k2) <= 3) {
        inverso_pedone_re[pawn] = (sint16)(k1 * 64 + k2);
        RE_pedone[k1 * 64 + k2] = (sint16)pawn++;
      }
    }
  // Indexed as ZarthKingPair computes it: 1 turns the ranks for Black to move, 2 mirrors the
  // files, 3 does both.
  for (int s = 0; s < 64; s++) {
    lanc_pedone[0][s] = (uint8)s;
    lanc_pedone[1][s] = lanc_vert[s];
    lanc_pedone[2][s] = lanc_oriz[s];
    lanc_pedone[3][s] = lanc_vert[lanc_oriz[s]];
  }
  for (int a = 0; a < 64; a++)
    for (int b = 0; b < 64; b++) {
      int x = a > b ? a : b, y = a > b ? b : a;
      // The order of the arguments does not matter. Equal squares get 0, which is also the number
      // of 1, 0, so callers must pass distinct squares.
      STESSO2[a][b] = a == b ? 0 : (uint32)(Binomial(x, 2) + y);
      for (int c = 0; c < 64; c++) {
        // Three compare-and-swap steps sort the squares downwards. For 2, 5, 9 the number is 84 +
        // 10 + 2 = 96.
        int v[3] = {a, b, c};
        if (v[0] < v[1]) std::swap(v[0], v[1]);
        if (v[1] < v[2]) std::swap(v[1], v[2]);
        if (v[0] < v[1]) std::swap(v[0], v[1]);
        STESSO3[a][b][c] =
            (v[0] == v[1] || v[1] == v[2]) ? 0 : (uint32)(Binomial(v[0], 3) + Binomial(v[1], 2) + v[2]);
      }
    }
  InverseCombinations(64, Sq2Normal, quad_tre_normale);
  InverseCombinations(48, Sq2Pawn, quad_tre_pedone);
  InverseCombinations(40, Sq2Blocked, quad_tre_blocked);
  (void)build4;  // four identical men need six men in all: no base of the engine has them
}

// ---------------------------------------------------------------- the position

uint64 ZarthFirstBlocked(const typePOS *POSITION) {
  // Marks White pawns blocked by a Black pawn and picks, from each run of neighbours on a rank,
  // the first and the third. Pairs on c4, d4, e4 and f4 yield c4 and e4. Masking file A stops the
  // shift from carrying h into the next rank.
  const uint64 FileA = 0x0101010101010101ULL;
  const uint64 C = POSITION->bitboard[wEnumP] & (POSITION->bitboard[bEnumP] >> 8);
  const uint64 L1 = C & ((C << 1) & ~FileA);
  const uint64 L2 = L1 & ((L1 << 1) & ~FileA);
  const uint64 L3 = L2 & ((L2 << 1) & ~FileA);
  return (C & ~L1) | (L2 & ~L3);
}

// The caller sets Blocked first. Returns 0 when the men other than kings need more than four
// slots, a chosen pair taking only one; the slots are then partly filled.
int BITBORDO_PQ(typePOS *POSITION, type_PiSq *PQ) {
  uint64 men = POSITION->OccupiedBW & ~POSITION->bitboard[wEnumK] & ~POSITION->bitboard[bEnumK];
  // Only a White pawn with a Black pawn right in front of it can be a pair.
  const uint64 blocked = PQ->Blocked & POSITION->bitboard[wEnumP] & (POSITION->bitboard[bEnumP] >> 8);
  men &= ~(blocked << 8);  // the Black pawn of a blocked pair is part of the pair
  int n = 0;
  PQ->pedone = 0;
  for (int j = 0; j < 4; j++) PQ->pi[j] = PQ->sq[j] = 0;
  // Men come out in rising square order, not by kind; ZarthLookup later puts them in the order of
  // the base.
  for (; men; men &= men - 1) {
    if (n == 4) return 0;
    const int s = BSF(men);
    int code = POSITION->sq[s];
    if ((blocked >> s) & 1) code = TB_BLOCKED;
    if (code == wEnumBD || code == bEnumBD) code--;
    if (code == 1 || code == 8 || code == 9) PQ->pedone = 1;
    PQ->pi[n] = code;
    PQ->sq[n++] = s;
  }
  PQ->n = n;
  PQ->wK = POSITION->wKsq;
  PQ->bK = POSITION->bKsq;
  PQ->wtm = POSITION->wtm;
  return 1;
}

// ---------------------------------------------------------------- the shared index step

int ZarthLookup(type_PiSq *PQ, const typeBaseTable &table, int *tb) {
  // Bases are stored as if White were to move, so Black to move swaps the colours of the codes. On
  // success PQ keeps the swapped codes while wtm is unchanged, so a second call on the same PQ
  // would swap again; TotalBaseScore therefore probes with a copy.
  int c[4];
  for (int j = 0; j < 4; j++) c[j] = PQ->wtm ? PQ->pi[j] : col_scamb[PQ->pi[j]];
  const sint32 v = table[c[0]][c[1]][c[2]][c[3]];
  if (v == -1) return 0;
  int pi[4], sq[4];
  // Bits 16 to 23 hold, two bits for each slot, where the base's man stands in the position. The
  // result goes through local arrays because moving in place would overwrite men still to be read.
  for (int j = 0; j < 4; j++) {
    const int from = (v >> (16 + 2 * j)) & 3;
    pi[j] = c[from];
    sq[j] = PQ->sq[from];
  }
  for (int j = 0; j < 4; j++) {
    PQ->pi[j] = pi[j];
    PQ->sq[j] = sq[j];
  }
  *tb = v & 0xFFFF;
  return 1;
}

// K1 is the king of the side to move, and wK and bK leave here as K1 and K2 whatever their colour.
// Must follow ZarthLookup, whose codes it expects. Returns -1 for touching kings.
int ZarthKingPair(type_PiSq *PQ) {
  int K1 = PQ->wtm ? PQ->wK : PQ->bK, K2 = PQ->wtm ? PQ->bK : PQ->wK;
  if (!PQ->pedone) {
    const int s = oLANC[K1][K2];
    for (int j = 0; j < 4; j++) PQ->sq[j] = lanc_norm[s][PQ->sq[j]];
    K1 = lanc_norm[s][K1];
    K2 = lanc_norm[s][K2];
    PQ->wK = K1;
    PQ->bK = K2;
    return RE_normale[K1 * 64 + K2];
  }
  const int t = 2 * (FILE_OF(K2) >= 4) + (PQ->wtm ? 0 : 1);
  for (int j = 0; j < 4; j++) {
    PQ->sq[j] = lanc_pedone[t][PQ->sq[j]];
    // Turning the ranks swaps the pawns of a pair, and the square must again be that of the lower
    // one. With pawns on e4 and e5, e4 (28) turns to 36, and minus 8 gives 28, where the e5 pawn
    // landed.
    if (!PQ->wtm && PQ->pi[j] == TB_BLOCKED) PQ->sq[j] -= 8;
  }
  K1 = lanc_pedone[t][K1];
  K2 = lanc_pedone[t][K2];
  PQ->wK = K1;
  PQ->bK = K2;
  return RE_pedone[K1 * 64 + K2];
}

// ---------------------------------------------------------------- base tables

void ZarthTableEnter(typeBaseTable &table, const int p[4], int num, bool fix_last) {
  // Every ordering o of the base's slots: the looked-up quadruple holds the base's man j in slot o[j].
  int o[4] = {0, 1, 2, 3};
  // The orderings start sorted, so next_permutation runs through all 24 and then ends the loop;
  // continue still advances, as it jumps to the loop condition. Identical men write the same cell
  // more than once, and either order serves.
  do {
    if (fix_last && o[3] != 3) continue;
    int q[4];
    uint32 fields = 0;
    for (int j = 0; j < 4; j++) {
      q[o[j]] = p[j];
      // A base R, P, r found as P, r, R, empty has o = 2, 0, 1, 3 and fields 2 + 0 + 16 + 192 =
      // 210. The entry stays positive and cannot be mistaken for -1.
      fields |= (uint32)o[j] << (2 * j);
    }
    table[q[0]][q[1]][q[2]][q[3]] = (sint32)((fields << 16) | (uint32)num);
  } while (std::next_permutation(o, o + 4));
}

void ZarthTableWithdraw(typeBaseTable &table, int num) {
  sint32 *cell = &table[0][0][0][0];
  // The test for -1 comes first because its low 16 bits would read as number 65535.
  for (int i = 0; i < 16 * 16 * 16 * 16; i++)
    if (cell[i] != -1 && (cell[i] & 0xFFFF) == num) cell[i] = -1;
}

// ---------------------------------------------------------------- the total-base index

int tot_ind_ott(type_PiSq *PQ, int *tb, uint64 *ind, uint64 *second, int *rf) {
  if (second) *second = ~0ULL;
  // The lookup must come before the king step, which needs the swapped codes and then mirrors the
  // squares in the base's slot order.
  if (!ZarthLookup(PQ, TotalBaseTable, tb)) return 0;
  const int r = ZarthKingPair(PQ);
  if (r < 0) return 0;
  // Slot numbers and ranges follow from the codes alone (pawns and pairs count from rank 2).
  const int *p = PQ->pi;
  // These become the digits and ranges of one mixed number, slot 0 weighing most: digits 12, 8, 0,
  // 0 with ranges 2016, 48, 1, 1 give 12 * 48 + 8 = 584.
  uint64 s[4], m[4];
  for (int j = 0; j < 4; j++) {
    const int code = p[j];
    m[j] = (uint64)ZarthSlotRange(code);
    // An empty slot is forced to 0, since the mirrors may have moved its dummy square.
    int x = code ? PQ->sq[j] : 0;
    if (code == 1 || code == 9 || code == TB_BLOCKED) x -= 8;
    if (x < 0 || (uint64)x >= m[j]) return 0;
    s[j] = (uint64)x;
  }
  // The merging cases must mirror those of ZarthTotal_shape, so that the index stays below
  // PawnMult.
  auto same = [&](int a, int b) { return p[a] && p[a] == p[b]; };
  if (same(0, 1) && same(1, 2) && same(2, 3)) {
    uint64 v[4] = {s[0], s[1], s[2], s[3]};
    std::sort(v, v + 4, [](uint64 a, uint64 b) { return a > b; });
    s[0] = Binomial(v[0], 4) + Binomial(v[1], 3) + Binomial(v[2], 2) + v[3];
    m[0] = Binomial(m[0], 4);
    s[1] = s[2] = s[3] = 0;
    m[1] = m[2] = m[3] = 1;
  } else if (same(0, 1) && same(1, 2)) {
    s[0] = STESSO3[s[0]][s[1]][s[2]];
    m[0] = Binomial(m[0], 3);
    s[1] = s[2] = 0;
    m[1] = m[2] = 1;
  } else if (same(1, 2) && same(2, 3)) {
    s[1] = STESSO3[s[1]][s[2]][s[3]];
    m[1] = Binomial(m[1], 3);
    s[2] = s[3] = 0;
    m[2] = m[3] = 1;
  } else {
    for (int j = 0; j < 3; j++)
      if (same(j, j + 1)) {
        s[j] = STESSO2[s[j]][s[j + 1]];
        m[j] = Binomial(m[j], 2);
        s[j + 1] = 0;
        m[j + 1] = 1;
      }
  }
  *ind = ((s[0] * m[1] + s[1]) * m[2] + s[2]) * m[3] + s[3];
  *rf = r;
  return 1;
}
