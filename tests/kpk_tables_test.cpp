// The king-and-pawn tables the engine reads as data are the solver's result, byte for byte.
#include <gtest/gtest.h>
#include "evaluation_terms.h"

TEST(KingPawnTables, DataIsTheSolversResult) {
  static uint8 wtm[KPK_TABLE_SIZE], btm[KPK_TABLE_SIZE];
  SolveKingPawnTables(wtm, btm);
  const uint8 *data[2] = {VorpaWTM, VorpaBTM}, *solved[2] = {wtm, btm};
  for (int t = 0; t < 2; t++)
    for (int i = 0; i < KPK_TABLE_SIZE; i++)
      if (data[t][i] != solved[t][i]) {
        ADD_FAILURE() << (t ? "VorpaBTM" : "VorpaWTM") << " byte " << i << ": data " << (int)data[t][i]
                      << ", solver " << (int)solved[t][i] << " (rebuild with build/kpk_data)";
        break;
      }
}
