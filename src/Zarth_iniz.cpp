// The total-base registry: start-up of both families, and the shape of a base (its slots, their
// ranges after merging identical men, its size) from its name.
#include <cstdlib>
#include <cstring>
#include "ZarthTripleBase.h"

ZarthTotalBase *TABLE_TOTAL_BASES;
// Indexed by four slot codes; -1 means that no base covers the quadruple.
typeBaseTable TotalBaseTable;
int NUM_TOTAL_BASES;
uint64 TOT_INDICI;
uint8 SEARCH_ZARTH_BASES = 1;
char TOTAL_BASE_DIRECTORY[1024] = "ZarthTotalBase", COMPRESSA_PREFISSO[1024] = "iCOMP.";

// Equal codes merge only when they stand in neighbouring slots. tot_ind_ott makes the same test,
// and the two must agree or an index would miss its byte. Two N slots give 64 * 63 / 2 = 2016 in
// the first and 1 in the second.
void ZarthTotal_shape(ZarthTotalBase *tb, const char *name) {
  char norm[5] = {};
  ZarthNormalName(name, norm);
  strcpy(tb->string, norm);
  uint64 r[4];
  for (int j = 0; j < 4; j++) {
    tb->p[j] = (uint8)ZarthLetterCode(norm[j]);
    r[j] = (uint64)ZarthSlotRange(tb->p[j]);
    tb->m[j] = r[j];
  }
  const uint8 *p = tb->p;
  auto same = [&](int a, int b) { return p[a] && p[a] == p[b]; };
  if (same(0, 1) && same(1, 2) && same(2, 3)) {
    tb->m[0] = Binomial(r[0], 4);
    tb->m[1] = tb->m[2] = tb->m[3] = 1;
  } else if (same(0, 1) && same(1, 2)) {
    tb->m[0] = Binomial(r[0], 3);
    tb->m[1] = tb->m[2] = 1;
  } else if (same(1, 2) && same(2, 3)) {
    tb->m[1] = Binomial(r[1], 3);
    tb->m[2] = tb->m[3] = 1;
  } else {
    // Triples were handled above, so matches cannot overlap here: NNnn becomes 2016, 1, 2016, 1.
    for (int j = 0; j < 3; j++)
      if (same(j, j + 1)) {
        tb->m[j] = Binomial(r[j], 2);
        tb->m[j + 1] = 1;
      }
  }
  tb->PawnMult = tb->m[0] * tb->m[1] * tb->m[2] * tb->m[3];
  tb->PEDONE = 0;
  for (int j = 0; j < 4; j++)
    if (p[j] == 1 || p[j] == TB_BLOCKED || p[j] == 9) tb->PEDONE = 1;
  // The factor is the count of king pairs numbered in RE_pedone or RE_normale; pawns leave fewer
  // symmetries, hence more pairs.
  tb->pro = tb->PawnMult * (tb->PEDONE ? 1806 : 462);
}

void total_iniz() {
  InitTotalBaseUtility(0);
  NUM_TOTAL_BASES = 0;
  // Filling with 0xFF bytes makes every entry -1.
  memset(TotalBaseTable, 0xFF, sizeof(TotalBaseTable));
  TABLE_TOTAL_BASES = (ZarthTotalBase *)calloc(MAX_TOTAL_BASES, sizeof(ZarthTotalBase));
  if (!TABLE_TOTAL_BASES) ERROR_END("no memory for the endgame-table records\n");
  InitInitTotalBaseCache(1);
  TOT_INDICI = 0;
  READY_TRIPLE_BASE();
  NUM_TRIPLE_BASES = 0;
}

void ZarthTotal_add(ZarthTotalBase *tb, char *name, char *dir) {
  tb->TYPE = 5;
  tb->num = (uint32)NUM_TOTAL_BASES;
  ZarthTotal_shape(tb, name);
  SEND("info string Register ZarthTotalBase #%d %s\n", NUM_TOTAL_BASES, tb->string);
  snprintf(tb->DIR_NOME, sizeof(tb->DIR_NOME), "%s/", dir);
  const int p[4] = {tb->p[0], tb->p[1], tb->p[2], tb->p[3]};
  ZarthTableEnter(TotalBaseTable, p, NUM_TOTAL_BASES, false);
  // Counted last, so that num, the record's position and the table entries agree.
  NUM_TOTAL_BASES++;
}

void ZarthTotalReset() {
  for (int i = 0; i < NUM_TOTAL_BASES; i++) {
    ZarthTotalBase *tb = &TABLE_TOTAL_BASES[i];
    if (tb->Fdata) fclose(tb->Fdata);
    free(tb->indici);
    memset(tb, 0, sizeof(*tb));
  }
  NUM_TOTAL_BASES = 0;
  TOT_INDICI = 0;
  memset(TotalBaseTable, 0xFF, sizeof(TotalBaseTable));
  // The size stays the same but every slice is dropped: cache tags contain the base number, and
  // the next registration hands out the same numbers again.
  SetTotalBaseCache(TB_CACHE_COUNT / 4);
}
