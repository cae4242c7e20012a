// The total bases' block cache and probe: a position becomes a base number and index, the 64 K
// slice holding it is found in a four-way cache (or read and decompressed), and its byte is the
// value: 1 the side to move wins, 2 draw, 3 + n it is mated after n of its moves, 0 unknown.
#include <cstdlib>
#include <cstring>
#include "ZarthTotalBase.h"

#define SLICE 65536
#define READ_BUFFER (1048576 + 128)  // a whole block, and the decoder's read-ahead
#define MAX_OPEN_DATA_FILES 63

int TB_CACHE_COUNT;
uint32 espul_conto;
static uint64 *CACHE_INFO[4];
static uint8 **TotalBaseCache[4];
static uint8 *BLOCCO;
static int fc;  // data files opened since the last mass close

static const uint64 EMPTY_TAG = 0xFFFFFFFF;

static void FreeCache() {
  for (int w = 0; w < 4; w++) {
    if (TotalBaseCache[w])
      for (int i = 0; i < TB_CACHE_COUNT; i++) free(TotalBaseCache[w][i]);
    free(TotalBaseCache[w]);
    free(CACHE_INFO[w]);
    TotalBaseCache[w] = nullptr;
    CACHE_INFO[w] = nullptr;
  }
}

int SetTotalBaseCache(int mb) {
  if (mb < 1) mb = 1;
  if (mb > 1024) mb = 1024;
  int M = 1;
  while (M * 2 <= mb) M *= 2;
  // The old slices are released with their arrays: a resize must not leave them behind.
  FreeCache();
  TB_CACHE_COUNT = 4 * M;
  for (int w = 0; w < 4; w++) {
    CACHE_INFO[w] = (uint64 *)malloc(TB_CACHE_COUNT * sizeof(uint64));
    TotalBaseCache[w] = (uint8 **)calloc(TB_CACHE_COUNT, sizeof(uint8 *));
    if (!CACHE_INFO[w] || !TotalBaseCache[w]) ERROR_END("no memory for the endgame-table cache\n");
    for (int i = 0; i < TB_CACHE_COUNT; i++) CACHE_INFO[w][i] = EMPTY_TAG;
  }
  printf("TotalBaseCache is %dmb + (1mb)\n", M);
  return M;
}

void InitInitTotalBaseCache(unsigned mb) {
  BLOCCO = (uint8 *)malloc(READ_BUFFER);
  if (!BLOCCO) ERROR_END("no memory for the endgame-table cache\n");
  SetTotalBaseCache((int)mb);
}

// The file offset of index entry j: the 32-bit offsets wrapped at the blocks listed in supp_indice.
static uint64 BlockOffset(const ZarthTotalBase *tb, uint32 j) {
  uint64 o = tb->indici[j];
  for (int w = 0; w < 8; w++)
    if (tb->supp_indice[w] != 0xFFFFFFFF && tb->supp_indice[w] <= j) o += 1ULL << 32;
  return o;
}

static FILE *DataFile(ZarthTotalBase *tb) {
  if (tb->Fdata) return tb->Fdata;
  if (fc + 1 >= MAX_OPEN_DATA_FILES + 1) {
    for (int i = 0; i < NUM_TOTAL_BASES; i++)
      if (TABLE_TOTAL_BASES[i].Fdata) {
        fclose(TABLE_TOTAL_BASES[i].Fdata);
        TABLE_TOTAL_BASES[i].Fdata = nullptr;
      }
    fc = 0;
  }
  char path[sizeof(tb->DIR_NOME) + sizeof(COMPRESSA_PREFISSO) + sizeof(tb->string)];  // room for all three
  snprintf(path, sizeof(path), "%s%s%s", tb->DIR_NOME, COMPRESSA_PREFISSO + 1, tb->string);
  tb->Fdata = fopen(path, "rb");
  if (tb->Fdata) fc++;
  return tb->Fdata;
}

// Reads and decompresses the slice z of the base into O; false when the file cannot give it.
static bool ReadSlice(ZarthTotalBase *tb, uint64 z, uint8 *O) {
  const bool big = tb->BLOCCO_pro == 1048576;
  const uint64 block = big ? z >> 4 : z;
  if (block + 1 >= tb->N) return false;
  const uint64 start = BlockOffset(tb, (uint32)block), end = BlockOffset(tb, (uint32)block + 1);
  const uint32 length = tb->indici[block + 1] - tb->indici[block];
  if (end < start || length > READ_BUFFER - 128) return false;
  FILE *F = DataFile(tb);
  if (!F || fseeko(F, (off_t)start, SEEK_SET) != 0 || fread(BLOCCO, 1, length, F) != length) return false;
  memset(BLOCCO + length, 0, 128);
  uint8 *slice = BLOCCO;
  uint32 slice_length = length;
  if (big) {
    // Sixteen (offset, length) pairs open the block.
    const uint32 j = (uint32)(z & 15);
    if (length < 128) return false;
    const uint8 *d = BLOCCO + 8 * j;
    const uint32 off = (uint32)d[0] | (uint32)d[1] << 8 | (uint32)d[2] << 16 | (uint32)d[3] << 24;
    slice_length = (uint32)d[4] | (uint32)d[5] << 8 | (uint32)d[6] << 16 | (uint32)d[7] << 24;
    if (off > length || slice_length > length - off) return false;
    slice = BLOCCO + off;
  }
  const int n = blocco_decompressa(O, slice, (int)slice_length, tb->TYPE);
  if (n < 0) return false;
  if (n < SLICE) memset(O + n, 0, SLICE - n);  // beyond the base's end: unknown
  return true;
}

uint8 *scopPILA(ZarthTotalBase *tb, uint64 PositionCount) {
  const uint64 z = PositionCount >> 16, N = tb->num, mask = (uint64)TB_CACHE_COUNT - 1;
  const uint64 tag = (N << 32) | z;
  const uint64 slot[4] = {(321 * z + 123 * N) & mask, (557 * z + 179 * N) & mask, (409 * z + 671 * N) & mask,
                          (187 * z + 773 * N) & mask};
  for (int w = 0; w < 4; w++)
    if (CACHE_INFO[w][slot[w]] == tag) return TotalBaseCache[w][slot[w]];
  const uint32 old = espul_conto, c = old + 1;
  espul_conto = c;
  uint32 sum = old + 1;
  for (int s = 1; s <= 15; s++) sum += c >> s;
  const int way = sum & 3;
  uint8 *&B = TotalBaseCache[way][slot[way]];
  if (!B && !(B = (uint8 *)malloc(SLICE))) return nullptr;
  CACHE_INFO[way][slot[way]] = EMPTY_TAG;
  if (tb->TYPE == 1) {
    FILE *F = DataFile(tb);
    if (!F || fseeko(F, (off_t)(PositionCount & ~0xFFFFULL), SEEK_SET) != 0 || fread(B, 1, SLICE, F) != SLICE)
      return nullptr;
  } else if (!ReadSlice(tb, z, B)) {
    // A damaged file must not end a game: the probe answers "unknown", and the user learns of it once.
    if (!tb->faulty) SEND("info string ZarthTotalBase %s%s%s: block %llu unreadable\n", tb->DIR_NOME,
                          COMPRESSA_PREFISSO + 1, tb->string, (unsigned long long)z);
    tb->faulty = true;
    return nullptr;
  }
  CACHE_INFO[way][slot[way]] = tag;
  return B;
}

int tot_valu(ZarthTotalBase *tb, uint64 PositionCount) {
  if (PositionCount >= tb->pro) return 0;
  const uint8 *B = scopPILA(tb, PositionCount);
  return B ? B[PositionCount & 0xFFFF] : 0;
}

// The byte of the described position, 0 when no registered base knows it.
static int ProbeDescribed(type_PiSq *PQ) {
  int tb, rf;
  uint64 ind;
  if (!tot_ind_ott(PQ, &tb, &ind, nullptr, &rf)) return 0;
  ZarthTotalBase *T = &TABLE_TOTAL_BASES[tb];
  return tot_valu(T, (uint64)rf * T->PawnMult + ind);
}

int TotalBaseScore(typePOS *POSITION, int *Value) {
  type_PiSq PQ;
  PQ.Blocked = ZarthFirstBlocked(POSITION);
  *Value = 0;
  if (!BITBORDO_PQ(POSITION, &PQ)) return 0;
  for (;;) {
    const int men = PQ.n;
    type_PiSq Q = PQ;
    const int v = ProbeDescribed(&Q);
    if (v) {
      *Value = v;
      return 1;
    }
    if (!PQ.Blocked || men > 3) return 0;
    PQ.Blocked &= PQ.Blocked - 1;
    if (!BITBORDO_PQ(POSITION, &PQ)) return 0;
  }
}

int ZarthTotalBaseScore(typePOS *POSITION, int *Value) {
  const int ep = POSITION->DYN->ep;
  if (!ep) return TotalBaseScore(POSITION, Value);
  int plain;
  if (!TotalBaseScore(POSITION, &plain)) {
    *Value = 0;
    return 0;
  }
  if (plain == 1) {
    *Value = 1;
    return 1;
  }
  int vb = 255;
  int from[2], n = 0;
  const int pawn = POSITION->wtm ? wEnumP : bEnumP;
  if (POSITION->wtm) {
    if (FILE_OF(ep) != 7) from[n++] = ep - 7;
    if (FILE_OF(ep) != 0) from[n++] = ep - 9;
  } else {
    if (FILE_OF(ep) != 7) from[n++] = ep + 9;
    if (FILE_OF(ep) != 0) from[n++] = ep + 7;
  }
  for (int i = 0; i < n; i++) {
    if (from[i] < 0 || from[i] > 63 || POSITION->sq[from[i]] != pawn) continue;
    const uint32 move = (uint32)(from[i] << 6) | (uint32)ep | (FLAG_EP << 12);
    Make(POSITION, move);
    Mobility(POSITION);
    if (!MoverInCheck(POSITION)) {
      int child = 0;
      TotalBaseScore(POSITION, &child);
      if (child < vb) vb = child;
    }
    Undo(POSITION, move);
  }
  const int converted = vb >= 3 && vb != 255 ? 1 : vb == 1 ? 3 : vb == 255 ? plain : vb;
  *Value = plain < converted ? plain : converted;
  return 1;
}
