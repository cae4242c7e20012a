// The triple bases in memory: start-up, loading a directory of "TRIPLE." files on request, and
// releasing them before the next load. A file is checked whole before its base is entered in the
// table, so that a probe never meets a base that was only half read.
#include <dirent.h>
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include "ZarthTripleBase.h"

// Keeps the triple bases as an array of records plus a lookup table that maps four slot codes to a
// record number. A load first empties both, then reads a main directory and its subdirectories
// file by file. For each file the name gives the shape, the shape gives the expected position
// count, and the header, directory and data must agree with it. Only then are the base's codes
// entered and the base count raised, so the next free record is the one at NUM_TRIPLE_BASES. The
// record array has to be allocated before a file can be loaded.
ZarthTripleBase *TABLE_TRIPLE_BASES;
typeBaseTable TRIPLE_BASE_TABLE;
int NUM_TRIPLE_BASES;
char TRIPLE_DIR[1024];
uint8 ZARTH_LOAD;
uint64 indTRIPLE, indTRIPLEx, bytesTRIPLE;

// Knights, rooks and queens: by quadrant, so that mirrored squares lie close together.
const uint8 ENUMn[64] = {0,  8,  1,  9,  16, 24, 17, 25, 2,  10, 3,  11, 18, 26, 19, 27,
                         56, 48, 57, 49, 40, 32, 41, 33, 58, 50, 59, 51, 42, 34, 43, 35,
                         7,  15, 6,  14, 23, 31, 22, 30, 5,  13, 4,  12, 21, 29, 20, 28,
                         63, 55, 62, 54, 47, 39, 46, 38, 61, 53, 60, 52, 45, 37, 44, 36};
// Bishops: along the diagonals, light and dark squares apart.
const uint8 ENUM_ALF[64] = {0,  16, 9,  2,  32, 25, 18, 11, 4,  48, 41, 34, 27, 20, 13, 6,
                            57, 50, 43, 36, 29, 22, 15, 59, 52, 45, 38, 31, 61, 54, 47, 63,
                            7,  23, 14, 5,  39, 30, 21, 12, 3,  55, 46, 37, 28, 19, 10, 1,
                            62, 53, 44, 35, 26, 17, 8,  60, 51, 42, 33, 24, 58, 49, 40, 56};
const uint8 ENUM_BI_PED[48] = {8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                               24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
                               40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55};
// The squares of ENUM_BI_PED with the ranks flipped: entry i is ENUM_BI_PED[i] ^ 56, so 8 becomes
// 48 and 55 becomes 15.
const uint8 ENUM_NE_PED[48] = {48, 49, 50, 51, 52, 53, 54, 55, 40, 41, 42, 43, 44, 45, 46, 47,
                               32, 33, 34, 35, 36, 37, 38, 39, 24, 25, 26, 27, 28, 29, 30, 31,
                               16, 17, 18, 19, 20, 21, 22, 23, 8,  9,  10, 11, 12, 13, 14, 15};
// Only 40 squares, 8 to 47: the pair is numbered by its White pawn, and the Black pawn one rank
// ahead must still fit on 16 to 55.
const uint8 ENUM_BLOCKED[40] = {8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,
                                36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
uint8 nMUNE[64], alfMUNE[64], bipedMUNE[64], nepedMUNE[64], BLOCKED_MUNE[64];
// Row k holds the two values of 1, 2, 3 other than k, in rising order; row 0 is filler.
const uint8 NX[4][2] = {{0, 0}, {2, 3}, {1, 3}, {1, 2}};

static void Inverse(const uint8 *enumeration, int n, uint8 *inverse) {
  memset(inverse, 0, 64);  // squares a man of that kind never stands on read as number 0
  // For example ENUMn[8] is 2, so nMUNE[2] becomes 8.
  for (int i = 0; i < n; i++) inverse[enumeration[i]] = (uint8)i;
}

// Bytes of 0xFF make each sint32 entry -1, which means "no base" here, because 0 is the number of
// the first base.
static void TableEmpty() { memset(TRIPLE_BASE_TABLE, 0xFF, sizeof(TRIPLE_BASE_TABLE)); }

void READY_TRIPLE_BASE() {
  Inverse(ENUMn, 64, nMUNE);
  Inverse(ENUM_ALF, 64, alfMUNE);
  Inverse(ENUM_BI_PED, 48, bipedMUNE);
  Inverse(ENUM_NE_PED, 48, nepedMUNE);
  Inverse(ENUM_BLOCKED, 40, BLOCKED_MUNE);
  if (TABLE_TRIPLE_BASES) {  // called again: keep the records, drop what they hold
    CleanupTriple();
    return;
  }
  TableEmpty();
  TABLE_TRIPLE_BASES = (ZarthTripleBase *)calloc(MAX_TRIPLE_BASES, sizeof(ZarthTripleBase));
  NUM_TRIPLE_BASES = 0;
}

void CleanupTriple() {
  // The table is emptied before the memory goes, so no entry is left pointing at a freed base. The
  // record array itself stays allocated for the next load.
  TableEmpty();
  if (TABLE_TRIPLE_BASES)
    for (int i = 0; i < NUM_TRIPLE_BASES; i++) {
      TableFree(TABLE_TRIPLE_BASES[i].ind);  // a single-result base holds none: free(nullptr)
      TableFree(TABLE_TRIPLE_BASES[i].data);
      memset(&TABLE_TRIPLE_BASES[i], 0, sizeof(ZarthTripleBase));
    }
  NUM_TRIPLE_BASES = 0;
  indTRIPLE = indTRIPLEx = bytesTRIPLE = 0;
}

// ---------------------------------------------------------------- names and shapes

void TripleNormalName(const char *name, char out[5]) {
  int n = 0;
  if (name[0] == 'k' || name[0] == 'K') {
    // Requiring both characters keeps the step of two from jumping over the terminator; a lone
    // last letter is dropped. "kwqbr" is read as w+q and b+r, giving "Qr" and then "Qr00" after
    // padding.
    for (const char *c = name + 1; c[0] && c[1] && n < 4; c += 2) {
      char x = c[1];
      if (c[0] == 'w' && x >= 'a' && x <= 'z') x = (char)(x - 'a' + 'A');
      else if (c[0] == 'b' && x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
      else if (c[0] != 'w' && c[0] != 'b') x = '0';
      out[n++] = x;
    }
  } else {
    for (const char *c = name; *c && n < 4; c++) out[n++] = *c;
  }
  while (n < 4) out[n++] = '0';
  out[4] = 0;
}

void TripleShape(ZarthTripleBase *tb, const char *norm) {
  memcpy(tb->nome, norm, 4);
  tb->nome[4] = 0;
  int r[4];
  for (int j = 0; j < 4; j++) {
    tb->p[j] = (sint8)ZarthLetterCode(norm[j]);
    r[j] = ZarthSlotRange(tb->p[j]);
  }
  // Empty slots must not count as identical men: their range is 1, and Binomial(1, 2) is 0, which
  // would make the whole position count 0.
  auto same = [&](int a, int b) { return tb->p[a] && tb->p[a] == tb->p[b]; };
  // Identical men are interchangeable, so they are counted as sets. Only neighbours among the
  // first three slots merge; the fourth keeps its own range. "RRr" gives 2016, 1, 64, 1, since 64
  // * 63 / 2 is 2016.
  if (same(0, 1) && same(1, 2)) {
    r[0] = (int)Binomial(r[0], 3);
    r[1] = r[2] = 1;
  } else if (same(0, 1)) {
    r[0] = (int)Binomial(r[0], 2);
    r[1] = 1;
  } else if (same(1, 2)) {
    r[1] = (int)Binomial(r[1], 2);
    r[2] = 1;
  }
  // The largest merged range, three like pieces on 64 squares, is 41664 and still fits 16 bits.
  for (int j = 0; j < 4; j++) tb->m[j] = (uint16)r[j];
}

uint64 TripleCount(const ZarthTripleBase *tb) {
  bool pawn = false;
  for (int j = 0; j < 4; j++)
    if (tb->p[j] == 1 || tb->p[j] == TB_BLOCKED || tb->p[j] == 9) pawn = true;
  // Pawns allow fewer board symmetries, hence more king pairs. The cast comes first because four
  // different pieces give 462 * 64^4, about 7.75 billion, which overflows 32 bits. "RRr" has 462 *
  // 2016 * 64 = 59609088 positions.
  return (uint64)(pawn ? 1806 : 462) * tb->m[0] * tb->m[1] * tb->m[2] * tb->m[3];
}

void zarth_triple_utilita(ZarthTripleBase *tb, char *name) {
  TripleShape(tb, name);
  int p[4];
  for (int j = 0; j < 4; j++) p[j] = tb->p[j];
  // Enters the current NUM_TRIPLE_BASES, so the caller must raise that count afterwards, not
  // before.
  ZarthTableEnter(TRIPLE_BASE_TABLE, p, NUM_TRIPLE_BASES, true);
}

// ---------------------------------------------------------------- one file

static uint32 Read32(const uint8 *b) { return b[0] | b[1] << 8 | b[2] << 16 | (uint32)b[3] << 24; }

// The common way out of a failed read: it closes the file, releases what was allocated and zeroes
// the record so that the next file can take it. It returns false so that a caller can return its
// result directly.
static bool Refuse(FILE *F, ZarthTripleBase *tb, const char *path, const char *why) {
  printf("Bad file %s: %s\n", path, why);
  if (F) fclose(F);
  TableFree(tb->ind);
  TableFree(tb->data);
  memset(tb, 0, sizeof(ZarthTripleBase));
  return false;
}

// Reads the header, directory and data of an opened file into tb (shape already set); false,
// with tb emptied, when the file does not hold a whole base of that shape.
static bool ReadTripleFile(FILE *F, ZarthTripleBase *tb, const char *path, uint64 size) {
  uint8 h[16];
  if (size < 2 || fread(h, 1, 2, F) != 2) return Refuse(F, tb, path, "truncated header");
  tb->w[1] = h[0];
  tb->w[2] = h[1];
  // A base with one result for all positions needs just these two bytes. Its cnt, ind and data
  // stay zero.
  if (tb->w[2] == 0) {
    if (tb->w[1] < 1 || tb->w[1] > 3) return Refuse(F, tb, path, "no such result");
    tb->w[3] = 0;
    tb->wi[tb->w[1]] = 1;
    fclose(F);
    return true;
  }
  if (size < 16 || fread(h + 2, 1, 14, F) != 14) return Refuse(F, tb, path, "truncated header");
  tb->w[3] = h[2];
  if (tb->w[1] < 1 || tb->w[1] > 3 || tb->w[2] < 1 || tb->w[2] > 3 || tb->w[3] < 1 || tb->w[3] > 3 ||
      tb->w[1] == tb->w[2] || tb->w[1] == tb->w[3] || tb->w[2] == tb->w[3])
    return Refuse(F, tb, path, "the three results are not 1, 2, 3");
  // The three codes are distinct by now, so wi is a full inverse of w.
  for (int k = 1; k <= 3; k++) tb->wi[tb->w[k]] = (uint8)k;
  tb->by = Read32(h + 4);
  tb->cnt = Read32(h + 8);
  tb->prop_ind = h[12] | h[13] << 8;
  // Compared in 64 bits, so a shape with 2^32 positions or more cannot match by wrapping round.
  if (tb->cnt != TripleCount(tb)) return Refuse(F, tb, path, "position count does not fit the name");
  // The limit leaves two bits for the result code and keeps the padding value 4 * cnt within 32
  // bits.
  if (tb->cnt >= TRIPLE_MAX_COUNT) return Refuse(F, tb, path, "too many positions");
  if (tb->prop_ind == 0) return Refuse(F, tb, path, "block size 0");
  const uint64 k = tb->by / tb->prop_ind;
  if (k == 0 || k * tb->prop_ind != tb->by) return Refuse(F, tb, path, "data size is no whole number of blocks");
  if (k > tb->cnt) return Refuse(F, tb, path, "more blocks than positions");
  // Checked against the real file size before allocating, so a damaged header cannot ask for far
  // more memory than the file accounts for.
  if (16 + 4 * k + (uint64)tb->by > size) return Refuse(F, tb, path, "truncated directory or data");
  uint64 D = 2;
  while (D <= k) D <<= 1;
  tb->ind = (uint32 *)TableAlloc(D * sizeof(uint32));  // big bases get huge pages: a probe misses the TLB less
  tb->data = (uint8 *)TableAlloc(tb->by);
  if (!tb->ind || !tb->data) return Refuse(F, tb, path, "out of memory");
  // The directory is decoded in place: each entry is read as four little-endian bytes before the
  // same four bytes are overwritten.
  uint8 *raw = (uint8 *)tb->ind;
  if (fread(raw, 4, k, F) != k) return Refuse(F, tb, path, "truncated directory");
  for (uint64 i = 0; i < k; i++) {
    const uint32 e = Read32(raw + 4 * i);
    const uint32 start = e >> 2, previous = i ? tb->ind[i - 1] >> 2 : 0;
    // The first block must start at position 0 and later ones may not go backwards, so every
    // position has a block starting at or before it. Equal starts are accepted.
    if ((e & 3) == 0 || start >= tb->cnt || start < previous || (i == 0 && start != 0))
      return Refuse(F, tb, path, "directory out of order");
    tb->ind[i] = e;
  }
  // Padding entries start at cnt, one past the last position, so the directory stays sorted up to
  // its full size.
  for (uint64 i = k; i < D; i++) tb->ind[i] = 4 * tb->cnt;
  if (fread(tb->data, 1, tb->by, F) != tb->by) return Refuse(F, tb, path, "truncated data");
  fclose(F);
  tb->index = (uint32)(D - 1);
  // Gives log2(D) - 2: D = 2 ends at -1, D = 8 at 1.
  tb->bs = -2;
  for (uint64 d = D; d > 1; d >>= 1) tb->bs++;
  // The totals grow only after a complete read, so a refused file needs no correction. indTRIPLEx
  // counts entries from files, indTRIPLE includes the padding.
  indTRIPLEx += k;
  indTRIPLE += D;
  bytesTRIPLE += tb->by;
  return true;
}

void load_triple(char *name, char *dir) {
  char norm[5], path[2200];
  TripleNormalName(name, norm);
  // snprintf returns the length it needed, so a result of sizeof(path) or more means the path was
  // cut.
  if ((size_t)snprintf(path, sizeof(path), "%s/TRIPLE.%s", dir, name) >= sizeof(path)) {
    printf("No file %s\n", path);
    return;
  }
  struct stat st;
  FILE *F = stat(path, &st) == 0 && S_ISREG(st.st_mode) ? fopen(path, "rb") : nullptr;
  if (!F) {
    printf("No file %s\n", path);
    return;
  }
  if (!TABLE_TRIPLE_BASES || NUM_TRIPLE_BASES >= MAX_TRIPLE_BASES) {
    printf("Too many ZarthTripleBases: %s left out\n", path);
    fclose(F);
    return;
  }
  ZarthTripleBase *tb = TABLE_TRIPLE_BASES + NUM_TRIPLE_BASES;
  memset(tb, 0, sizeof(ZarthTripleBase));
  TripleShape(tb, norm);
  const sint8 *p = tb->p;
  if (TRIPLE_BASE_TABLE[p[0]][p[1]][p[2]][p[3]] != -1) {  // the same ending from another file
    fclose(F);
    memset(tb, 0, sizeof(ZarthTripleBase));
    return;
  }
  // The file is already closed and the record emptied on failure, and the count is unchanged.
  if (!ReadTripleFile(F, tb, path, (uint64)st.st_size)) return;
  zarth_triple_utilita(tb, norm);
  NUM_TRIPLE_BASES++;
}

// ---------------------------------------------------------------- directories

void GetTripleBase(char *dir) {
  SEND("info string Reading directory %s\n", dir);
  DIR *d = opendir(dir);
  if (!d) {
    SEND("info string Directory %s not found\n", dir);
    return;
  }
  while (struct dirent *e = readdir(d))
    if (!strncmp(e->d_name, "TRIPLE.", 7) || !strncmp(e->d_name, "triple.", 7)) {
      char name[256];
      snprintf(name, sizeof(name), "%s", e->d_name + 7);
      load_triple(name, dir);
    }
  closedir(d);
}

void triple_statistica() {
  SEND("info string %d ZarthTripleBases (%dmb): %lld data %lld+%lld indici\n", NUM_TRIPLE_BASES,
       (int)(NUM_TRIPLE_BASES / 256 + ((bytesTRIPLE + 4 * indTRIPLE) >> 20) + 1), (long long)bytesTRIPLE,
       (long long)indTRIPLE, (long long)indTRIPLEx);
}

int LoadZarthTripleBases(int) {
  ZARTH_LOAD = 1;
  if (!TABLE_TRIPLE_BASES) READY_TRIPLE_BASE();
  snprintf(TRIPLE_DIR, sizeof(TRIPLE_DIR), "%s", ZARTH_TRIPLE_DIR);
  // Drops the bases of the previous load, so that the new directory replaces them instead of
  // adding to them.
  CleanupTriple();
  // The order matters when an ending occurs in several directories: the first one successfully
  // loaded is kept.
  static const char *const SUB[6] = {"", "/2", "/3", "/4", "/5", "/Z"};
  // No directory loads nothing (its subdirectories would otherwise be looked for at "/").
  for (const char *s : SUB) {
    if (!TRIPLE_DIR[0]) break;
    char dir[1100];
    snprintf(dir, sizeof(dir), "%s%s", TRIPLE_DIR, s);
    GetTripleBase(dir);
  }
  triple_statistica();
  // Returns 1 even when no base was loaded; the statistics line shows how many there are.
  return 1;
}
