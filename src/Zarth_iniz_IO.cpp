// Registering the total bases of a directory: every "iCOMP." index file found is read (its block
// offsets), and its data file must be there; the data itself is read block by block when probed.
#include <dirent.h>
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include "ZarthTotalBase.h"

static const uint8 INDEX_MAGIC[4] = {202, 127, 11, 170};

static bool ReadWord(FILE *F, uint32 *w) {
  uint8 b[4];
  if (fread(b, 1, 4, F) != 4) return false;
  *w = (uint32)b[0] | (uint32)b[1] << 8 | (uint32)b[2] << 16 | (uint32)b[3] << 24;
  return true;
}

// Reads the index file of a base just entered; false (with the message printed) when it is
// missing or not an index the probes can use.
static bool ReadIndex(ZarthTotalBase *tb, const char *path) {
  FILE *F = fopen(path, "rb");
  if (!F) {
    printf("FOPEN failed %s\n", path);
    return false;
  }
  uint8 magic[4];
  uint32 W = 0, unused = 0, N = 0;
  bool ok = fread(magic, 1, 4, F) == 4 && !memcmp(magic, INDEX_MAGIC, 4) && ReadWord(F, &W) &&
            ReadWord(F, &unused) && ReadWord(F, &N);
  tb->BWT = W >> 28;
  tb->BLOCCO_pro = W & 0x0FFFFFFF;
  // The probes find block k between offsets k and k + 1: the index must cover every block.
  const uint64 blocks = ok && tb->BLOCCO_pro ? (tb->pro + tb->BLOCCO_pro - 1) / tb->BLOCCO_pro : 0;
  ok = ok && (tb->BLOCCO_pro == 65536 || tb->BLOCCO_pro == 1048576) && N >= blocks + 1 && N <= blocks + 1 + 16;
  if (ok) {
    tb->indici = (uint32 *)malloc((size_t)N * sizeof(uint32));
    ok = tb->indici != nullptr;
    for (uint32 j = 0; ok && j < N; j++) ok = ReadWord(F, &tb->indici[j]);
  }
  int wraps = 0;
  for (int j = 0; j < 8; j++) tb->supp_indice[j] = 0xFFFFFFFF;
  for (uint32 j = 1; ok && j < N; j++)
    if (tb->indici[j] < tb->indici[j - 1]) {
      if (wraps == 8) ok = false;  // beyond 36 GB: not supported
      else tb->supp_indice[wraps++] = j;
    }
  fclose(F);
  if (!ok) {
    printf("DATA failed %s\n", path);
    free(tb->indici);
    tb->indici = nullptr;
    return false;
  }
  tb->N = N;
  TOT_INDICI += N;
  return true;
}

int ZarthTotal_registro(char *name, char *dir) {
  char norm[5] = {};
  ZarthNormalName(name, norm);
  int c[4] = {0, 0, 0, 0};
  for (int j = 0; norm[j]; j++) c[j] = ZarthLetterCode(norm[j]);
  if (TotalBaseTable[c[0]][c[1]][c[2]][c[3]] != -1) return 0;
  if (NUM_TOTAL_BASES >= MAX_TOTAL_BASES) return 0;
  ZarthTotalBase *tb = &TABLE_TOTAL_BASES[NUM_TOTAL_BASES];
  memset(tb, 0, sizeof(*tb));
  ZarthTotal_add(tb, name, dir);
  char path[2200];
  snprintf(path, sizeof(path), "%s%s%s", tb->DIR_NOME, COMPRESSA_PREFISSO, tb->string);
  bool ok = ReadIndex(tb, path);
  if (ok) {
    struct stat st;
    snprintf(path, sizeof(path), "%s%s%s", tb->DIR_NOME, COMPRESSA_PREFISSO + 1, tb->string);
    ok = stat(path, &st) == 0;
    if (!ok) printf("STAT failed %s\n", path);
  }
  if (!ok) {
    // No probe may find a base it cannot read.
    ZarthTableWithdraw(TotalBaseTable, (int)tb->num);
    free(tb->indici);
    tb->indici = nullptr;
    NUM_TOTAL_BASES--;  // the record is the last one: the next base takes it
    return 0;
  }
  tb->usable = true;
  return 1;
}

void GetTotalBase(char *dir) {
  SEND("info string Reading directory %s\n", dir);
  DIR *D = opendir(dir);
  if (!D) {
    SEND("info string Directory %s not found\n", dir);
    return;
  }
  for (struct dirent *e; (e = readdir(D));)
    if (!strncmp(e->d_name, "iCOMP.", 6) || !strncmp(e->d_name, "icomp.", 6)) {
      char name[256];
      snprintf(name, sizeof(name), "%s", e->d_name + 6);
      ZarthTotal_registro(name, dir);
    }
  closedir(D);
}

int RegisterZarthTotalBases(int) {
  snprintf(TOTAL_BASE_DIRECTORY, sizeof(TOTAL_BASE_DIRECTORY), "%s", ZARTH_TOTAL_DIR);
  char dir[1100];
  // No directory registers nothing (its subdirectories would otherwise be looked for at "/").
  if (TOTAL_BASE_DIRECTORY[0]) GetTotalBase(TOTAL_BASE_DIRECTORY);
  for (const char *sub : {"3", "4", "5", "6", "Z"}) {
    if (!TOTAL_BASE_DIRECTORY[0]) break;
    snprintf(dir, sizeof(dir), "%s/%s", TOTAL_BASE_DIRECTORY, sub);
    GetTotalBase(dir);
  }
  SEND("info string %d ZarthTotalBases registered with %lld indici %dmb\n", NUM_TOTAL_BASES, (long long)TOT_INDICI,
       (int)((TOT_INDICI * 4) >> 20));
  return 1;
}
