// Writes src/evaluation_kpk_data.cpp, the king-and-pawn tables as initialised data, from the
// solver: build/kpk_data > src/evaluation_kpk_data.cpp
#include <cstdio>
#include "evaluation_terms.h"

// Solves both tables in memory, then prints them to standard output as C++ array definitions.
static uint8 wtm[KPK_TABLE_SIZE], btm[KPK_TABLE_SIZE];

// Each row prints 24 entries with no end check, so KPK_TABLE_SIZE must be a multiple of 24.
static void Table(const char *name, const uint8 *t) {
  printf("\nconst uint8 %s[KPK_TABLE_SIZE] = {\n", name);
  for (int i = 0; i < KPK_TABLE_SIZE; i += 24) {
    printf("   ");
    for (int j = i; j < i + 24; j++) printf(" %d,", t[j]);
    printf("\n");
  }
  printf("};\n");
}

// The solver must run before Table, or the static arrays would print as zeros.
int main() {
  SolveKingPawnTables(wtm, btm);
  printf("// King and pawn against king, solved by SolveKingPawnTables and written by tools/kpk_data.\n");
  printf("// Layout in evaluation_terms.h; a test checks that this is still the solver's result.\n");
  printf("#include \"evaluation_terms.h\"\n");
  Table("VorpaWTM", wtm);
  Table("VorpaBTM", btm);
  return 0;
}
