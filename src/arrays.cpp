// Geometry and attack tables, and the Zobrist keys. Everything here is filled once by
// InitArrays at start-up and only read afterwards.
#include "arrays.h"
#include "quorvel.h"

// ---------------------------------------------------------------- constant data

// Bit of each square in the 90-degree rotated occupancy: a file per byte, rank 8 lowest.
const uint8 Left90[64] = {
    7, 15, 23, 31, 39, 47, 55, 63, 6, 14, 22, 30, 38, 46, 54, 62, 5, 13, 21, 29, 37, 45,
    53, 61, 4, 12, 20, 28, 36, 44, 52, 60, 3, 11, 19, 27, 35, 43, 51, 59, 2, 10, 18, 26,
    34, 42, 50, 58, 1, 9, 17, 25, 33, 41, 49, 57, 0, 8, 16, 24, 32, 40, 48, 56};

// Bit of each square in the left 45-degree occupancy: diagonals of constant file + rank.
const uint8 Left45[64] = {
    0, 2, 5, 9, 14, 20, 27, 35, 1, 4, 8, 13, 19, 26, 34, 42, 3, 7, 12, 18, 25, 33,
    41, 48, 6, 11, 17, 24, 32, 40, 47, 53, 10, 16, 23, 31, 39, 46, 52, 57, 15, 22, 30, 38,
    45, 51, 56, 60, 21, 29, 37, 44, 50, 55, 59, 62, 28, 36, 43, 49, 54, 58, 61, 63};

// Bit of each square in the right 45-degree occupancy: diagonals of constant file - rank.
const uint8 Right45[64] = {
    28, 21, 15, 10, 6, 3, 1, 0, 36, 29, 22, 16, 11, 7, 4, 2, 43, 37, 30, 23, 17, 12,
    8, 5, 49, 44, 38, 31, 24, 18, 13, 9, 54, 50, 45, 39, 32, 25, 19, 14, 58, 55, 51, 46,
    40, 33, 26, 20, 61, 59, 56, 52, 47, 41, 34, 27, 63, 62, 60, 57, 53, 48, 42, 35};

const uint64 FileArray[8] = {0x0101010101010101ULL, 0x0202020202020202ULL, 0x0404040404040404ULL,
                             0x0808080808080808ULL, 0x1010101010101010ULL, 0x2020202020202020ULL,
                             0x4040404040404040ULL, 0x8080808080808080ULL};
const uint64 RankArray[8] = {0xFFULL,         0xFF00ULL,         0xFF0000ULL,
                             0xFF000000ULL,   0xFF00000000ULL,   0xFF0000000000ULL,
                             0xFF000000000000ULL, 0xFF00000000000000ULL};

// For a 45-degree bit: the bit at which its diagonal starts, plus one.
const uint8 SHIFT[64] = {1,  2,  2,  4,  4,  4,  7,  7,  7,  7,  11, 11, 11, 11, 11, 16,
                         16, 16, 16, 16, 16, 22, 22, 22, 22, 22, 22, 22, 29, 29, 29, 29,
                         29, 29, 29, 29, 37, 37, 37, 37, 37, 37, 37, 44, 44, 44, 44, 44,
                         44, 50, 50, 50, 50, 50, 55, 55, 55, 55, 59, 59, 59, 62, 62, 64};

// ---------------------------------------------------------------- filled by InitArrays

uint8 LineShift[4][64];
uint64 LineMask[4][64][64];

uint64 SqSet[64], SqClear[64];
uint64 SetL90[64], SetL45[64], SetR45[64];
uint64 ClearL90[64], ClearL45[64], ClearR45[64];
uint64 AttN[64], AttK[64], AttPw[64], AttPb[64];
uint64 DIAG[64], ORTHO[64], NON_DIAG[64], NON_ORTHO[64];
sint8 LINE[64][64];
uint64 INTERPOSE[64][64], EVADE[64][64];

uint64 IsolatedFiles[8];
uint64 InFrontW[8], NotInFrontW[8], InFrontB[8], NotInFrontB[8];
uint64 PassedPawnW[64], PassedPawnB[64];
uint64 ProtectedPawnW[64], ProtectedPawnB[64];
uint64 OpenFileW[64], OpenFileB[64];
uint64 DOUBLED[64], ConnectedPawns[64];
uint64 FilesLeft[8], FilesRight[8];
uint64 LEFT2[64], LONG_DIAG[64];
uint64 QuadrantWKwtm[64], QuadrantBKwtm[64], QuadrantWKbtm[64], QuadrantBKbtm[64];
uint64 ShepherdWK[64], ShepherdBK[64];

uint64 ZOBRIST[16][64], ZobristCastling[16], ZobristEP[8], ZobristWTM;
uint64 randkey = 1;
uint64 EVAL_RANDOM_SEED;

// Only needed while building: length of a 45-degree bit's diagonal and the bit's place in it,
// and the maps from a rotated bit back to its square.
static uint8 LENGTH[64], WHERE[64];
static uint8 LEFT54[64], RIGHT54[64], LEFT09[64];

// ---------------------------------------------------------------- helpers

static int Distance(int a, int b) {
  int df = FILE_OF(a) - FILE_OF(b), dr = RANK(a) - RANK(b);
  if (df < 0) df = -df;
  if (dr < 0) dr = -dr;
  return df > dr ? df : dr;
}

static bool OnBoard(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Squares reached from s by the given (file, rank) steps, one step each.
static uint64 StepSet(int s, const int (*steps)[2], int n) {
  uint64 set = 0;
  for (int i = 0; i < n; i++) {
    int f = FILE_OF(s) + steps[i][0], r = RANK(s) + steps[i][1];
    if (OnBoard(f, r)) set |= 1ULL << (8 * r + f);
  }
  return set;
}

// Squares from s in one direction up to the edge, s excluded.
static uint64 Ray(int s, int df, int dr) {
  uint64 set = 0;
  for (int f = FILE_OF(s) + df, r = RANK(s) + dr; OnBoard(f, r); f += df, r += dr) set |= 1ULL << (8 * r + f);
  return set;
}

// Step (df, dr) of the line through a and b, or false when they share no line.
static bool LineStep(int a, int b, int *df, int *dr) {
  int fa = FILE_OF(a), ra = RANK(a), fb = FILE_OF(b), rb = RANK(b);
  if (a == b) return false;
  int x = fb - fa, y = rb - ra;
  if (x != 0 && y != 0 && x != y && x != -y) return false;
  *df = (x > 0) - (x < 0);
  *dr = (y > 0) - (y < 0);
  return true;
}

// Attack set of a slider on line position p of a line holding len squares (listed in
// rotated bit order) for the occupancy index k: bit i of k blocks position i + 1.
static uint64 LineAttack(const uint8 *line, int len, int p, int k) {
  uint64 set = 0;
  for (int q = p + 1; q < len; q++) {
    set |= SqSet[line[q]];
    if (q <= 6 && (k >> (q - 1)) & 1) break;
  }
  for (int q = p - 1; q >= 0; q--) {
    set |= SqSet[line[q]];
    if (q >= 1 && (k >> (q - 1)) & 1) break;
  }
  return set;
}

// Fills LineMask[d] from the rotation table of direction d: the line of s is the run of
// rotated bits starting at LineShift - 1, mapped back to squares through inverse.
static void BuildLineMasks(int d, const uint8 *rotation, const uint8 *inverse) {
  for (int s = A1; s <= H8; s++) {
    int bit = rotation ? rotation[s] : s;
    int start = (LineShift[d][s] - 1) & 63;
    int len = (d < 2) ? LENGTH[bit] : 8;
    uint8 line[8];
    for (int i = 0; i < len; i++) line[i] = inverse ? inverse[start + i] : (uint8)(start + i);
    for (int k = 0; k < 64; k++) LineMask[d][s][k] = LineAttack(line, len, bit - start, k);
  }
}

// The king distance from any square to target, as a set of the squares farther than limit.
static uint64 FartherThan(int target, int limit) {
  uint64 set = 0;
  for (int r = A1; r <= H8; r++)
    if (Distance(r, target) > limit) set |= SqSet[r];
  return set;
}

// ---------------------------------------------------------------- InitArrays

void InitArrays() {
  for (int s = A1; s <= H8; s++) {
    LineShift[0][s] = SHIFT[Left45[s]];
    LineShift[1][s] = SHIFT[Right45[s]];
    LineShift[2][s] = 8 * RANK(s) + 1;
    LineShift[3][s] = 8 * FILE_OF(s) + 1;
  }
  for (int b = 0; b < 64; b++) {
    WHERE[b] = b - (SHIFT[b] - 1);
    LENGTH[b] = 0;
    for (int c = 0; c < 64; c++)
      if (SHIFT[c] == SHIFT[b]) LENGTH[b]++;
  }
  for (int s = A1; s <= H8; s++) {
    LEFT54[Left45[s]] = s;
    RIGHT54[Right45[s]] = s;
    LEFT09[Left90[s]] = s;
  }
  for (int s = A1; s <= H8; s++) {
    SqSet[s] = 1ULL << s;
    SqClear[s] = ~SqSet[s];
    SetL90[s] = 1ULL << Left90[s];
    SetL45[s] = 1ULL << Left45[s];
    SetR45[s] = 1ULL << Right45[s];
    ClearL90[s] = ~SetL90[s];
    ClearL45[s] = ~SetL45[s];
    ClearR45[s] = ~SetR45[s];
  }

  static const int knight[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
  static const int king[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  static const int wpawn_from[2][2] = {{-1, -1}, {1, -1}};  // a White pawn attacks upwards
  static const int bpawn_from[2][2] = {{-1, 1}, {1, 1}};
  for (int s = A1; s <= H8; s++) {
    AttN[s] = StepSet(s, knight, 8);
    AttK[s] = StepSet(s, king, 8);
    AttPw[s] = StepSet(s, wpawn_from, 2);
    AttPb[s] = StepSet(s, bpawn_from, 2);
  }

  for (int f = FA; f <= FH; f++) {
    IsolatedFiles[f] = (f > FA ? FileArray[f - 1] : 0) | (f < FH ? FileArray[f + 1] : 0);
    FilesLeft[f] = FilesRight[f] = 0;
    for (int g = FA; g < f; g++) FilesLeft[f] |= FileArray[g];
    for (int g = f + 1; g <= FH; g++) FilesRight[f] |= FileArray[g];
  }
  for (int r = R1; r <= R8; r++) {
    InFrontW[r] = InFrontB[r] = 0;
    for (int q = r + 1; q <= R8; q++) InFrontW[r] |= RankArray[q];
    for (int q = R1; q < r; q++) InFrontB[r] |= RankArray[q];
    NotInFrontW[r] = ~InFrontW[r];
    NotInFrontB[r] = ~InFrontB[r];
  }
  for (int s = A1; s <= H8; s++) {
    int f = FILE_OF(s), r = RANK(s);
    uint64 near_ranks = 0;
    for (int q = r - 2; q <= r + 2; q++)
      if (q >= R1 && q <= R8) near_ranks |= RankArray[q];
    ConnectedPawns[s] = IsolatedFiles[f] & near_ranks;
    PassedPawnW[s] = (IsolatedFiles[f] | FileArray[f]) & InFrontW[r];
    PassedPawnB[s] = (IsolatedFiles[f] | FileArray[f]) & InFrontB[r];
    ProtectedPawnW[s] = IsolatedFiles[f] & NotInFrontW[r];
    ProtectedPawnB[s] = IsolatedFiles[f] & NotInFrontB[r];
    OpenFileW[s] = FileArray[f] & InFrontW[r];
    OpenFileB[s] = FileArray[f] & InFrontB[r];
    DOUBLED[s] = FileArray[f] ^ SqSet[s];
    LEFT2[s] = f >= FC ? SqSet[s - 2] : 0;
    LONG_DIAG[s] = f <= FD ? Ray(s, 1, 1) | Ray(s, 1, -1) : Ray(s, -1, 1) | Ray(s, -1, -1);
  }

  BuildLineMasks(2, nullptr, nullptr);
  BuildLineMasks(3, Left90, LEFT09);
  BuildLineMasks(1, Right45, RIGHT54);
  BuildLineMasks(0, Left45, LEFT54);

  // King-and-pawn race: the defending king cannot catch the pawn from squares farther from
  // the promotion square than the pawn's distance to it (one more when the defender moves).
  for (int s = A1; s <= H8; s++) {
    int f = FILE_OF(s), r = RANK(s);
    int pw = (r == R2) ? 5 : 7 - r;
    int pb = (r == R7) ? 5 : r;
    QuadrantBKwtm[s] = FartherThan(H8 - 7 + f, pw);
    QuadrantBKbtm[s] = FartherThan(H8 - 7 + f, pw + 1);
    QuadrantWKbtm[s] = FartherThan(A1 + f, pb);
    QuadrantWKwtm[s] = FartherThan(A1 + f, pb + 1);
  }

  // Squares from which the own king escorts a pawn; on a rook file only the neighbouring
  // file counts, since a king in front of a rook pawn can be shut in.
  for (int s = A1; s <= H8; s++) {
    int f = FILE_OF(s), r = RANK(s);
    uint64 files = (f == FA || f == FH) ? IsolatedFiles[f] : IsolatedFiles[f] | FileArray[f];
    ShepherdWK[s] = r >= R6 ? files & (RankArray[R7] | RankArray[R8]) : r == R5 ? files & RankArray[R7] : 0;
    ShepherdBK[s] = r <= R3 ? files & (RankArray[R1] | RankArray[R2]) : r == R4 ? files & RankArray[R2] : 0;
  }

  for (int k = A1; k <= H8; k++)
    for (int c = A1; c <= H8; c++) {
      int df, dr;
      EVADE[k][c] = 0;
      INTERPOSE[k][c] = SqSet[c];
      if (k == c) continue;
      EVADE[k][c] = AttK[k];
      if (!LineStep(k, c, &df, &dr)) continue;
      // The king may not step along the checking line, except onto the checker itself.
      int fk = FILE_OF(k), rk = RANK(k);
      if (OnBoard(fk + df, rk + dr)) EVADE[k][c] &= SqClear[8 * (rk + dr) + fk + df];
      if (OnBoard(fk - df, rk - dr)) EVADE[k][c] &= SqClear[8 * (rk - dr) + fk - df];
      if (AttK[k] & SqSet[c]) EVADE[k][c] |= SqSet[c];
      for (int t = k + 8 * dr + df; t != c; t += 8 * dr + df) INTERPOSE[k][c] |= SqSet[t];
    }

  for (int s = A1; s <= H8; s++) {
    DIAG[s] = Ray(s, 1, 1) | Ray(s, 1, -1) | Ray(s, -1, 1) | Ray(s, -1, -1);
    ORTHO[s] = Ray(s, 1, 0) | Ray(s, -1, 0) | Ray(s, 0, 1) | Ray(s, 0, -1);
    NON_ORTHO[s] = ~ORTHO[s];
    NON_DIAG[s] = ~DIAG[s];
  }

  for (int a = A1; a <= H8; a++)
    for (int b = A1; b <= H8; b++) {
      int df, dr;
      if (!LineStep(a, b, &df, &dr)) LINE[a][b] = 37;
      else if (dr == 0) LINE[a][b] = 2;
      else if (df == 0) LINE[a][b] = 3;
      else LINE[a][b] = (df == dr) ? 1 : 0;
    }

  InitZobrist();
}

// ---------------------------------------------------------------- Zobrist keys

uint16 RAND16() {
  randkey = randkey * 0x79A51220A173D66DULL + 1234567891ULL;
  return (uint16)(randkey >> 32);
}

uint64 GET_RAND() {
  uint64 key = (uint64)RAND16() << 48;
  key |= (uint64)RAND16() << 32;
  key |= (uint64)RAND16() << 16;
  return key | RAND16();
}

// The order of the draws is fixed: the evaluation noise is seeded by the draw that follows.
// The generator restarts from 1, so the keys are the same however often this runs.
void InitZobrist() {
  randkey = 1;
  ZobristCastling[0] = 0;
  ZobristWTM = GET_RAND();
  ZobristCastling[ooK] = GET_RAND();
  ZobristCastling[ooQ] = GET_RAND();
  ZobristCastling[ook] = GET_RAND();
  ZobristCastling[ooq] = GET_RAND();
  for (int v = 1; v < 16; v++) {
    if (POPCNT(v) < 2) continue;
    uint64 key = 0;
    for (int b = 1; b < 16; b <<= 1)
      if (v & b) key ^= ZobristCastling[b];
    ZobristCastling[v] = key;
  }
  for (int p = 0; p < 16; p++)
    for (int s = A1; s <= H8; s++) ZOBRIST[p][s] = GET_RAND();
  for (int f = FA; f <= FH; f++) ZobristEP[f] = GET_RAND();
  EVAL_RANDOM_SEED = GET_RAND();
}
