// Pawn structure evaluation, king shelter and the pawn hash: structures worked out by hand,
// the colour mirror over positions from real games, and the hash's sizing and torn-slot rule.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "eval_fixture.h"

namespace {

class PawnEvalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FixtureTables();
    InitPawns();
    InitMaterialValue();
    InitPawnHash(2);
  }
};

int Opening(uint32 score) {
  int endgame = (sint16)(score & 0xffff);
  return ((sint32)score - endgame) >> 16;
}
int Endgame(uint32 score) { return (sint16)(score & 0xffff); }

typePawnEval Evaluate(const char *fen) {
  typePawnEval r;
  PawnEval(FixturePosition(fen), &r);
  return r;
}

struct Structure {
  const char *fen, *what;
  int opening, endgame;
  int wPassed, bPassed, wFiles, bFiles, open, wDraw, bDraw, wLight, wDark, bLight, bDark;
};

// Each score summed by hand term by term (islands, pawn classes, passed-pawn values and king
// distances, the nearest-king term, kings next to loose pawns, castling rights).
const Structure Structures[] = {
    {"7k/8/8/8/4P3/8/8/K7 w - - 0 1", "isolated passed pawn, open file", -5, -7,
     0x10, 0, 1, 0, 7, 25, 36, 5, 0, 0, 0},
    {"7k/8/1p6/3P4/8/2P5/8/7K w - - 0 1", "backward pawn (stop two ahead), outside passer", 27, 71,
     0x08, 0, 2, 1, 5, 16, 25, 5, 3, 0, 2},
    {"k7/8/8/7p/3p2K1/3P4/1P1P4/8 w - - 0 1", "doubled isolated behind a blocker, gap, loose pawn",
     -24, 11, 0x02, 0x80, 2, 2, 5, 20, 20, 6, 3, 1, 10},
    {"k7/6P1/1p6/2P5/1P6/8/8/K7 w - - 0 1", "protected passer past a sentry, seventh-rank passer",
     87, 255, 0x44, 0, 3, 1, 5, 12, 30, 0, 6, 0, 2},
    {"k7/8/5P2/4P3/8/8/8/K7 w - - 0 1", "connected passers", 92, 235,
     0x30, 0, 2, 0, 6, 16, 36, 0, 8, 0, 0},
    {"k7/8/4P3/3P1P2/8/8/8/K7 w - - 0 1", "passer connected on both sides", 129, 284,
     0x38, 0, 3, 0, 5, 9, 36, 11, 0, 0, 0},
    {"k7/8/8/5pp1/3P3P/2P3P1/2P5/K7 w - - 0 1", "doubled (closed and open), closed backward, sentry",
     4, 52, 0x8c, 0, 4, 2, 3, 6, 20, 2, 11, 3, 2},
    {"7k/8/4p3/8/3P4/8/8/K7 w - - 0 1", "candidate pawn", 5, 5, 0, 0, 1, 1, 6, 25, 25, 0, 5, 3, 0},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQ - 0 1", "no pawns: castling rights only", 10, 0,
     0, 0, 0, 0, 8, 36, 36, 0, 0, 0, 0},
};

TEST_F(PawnEvalTest, HandWorkedStructures) {
  for (const Structure &s : Structures) {
    typePawnEval r = Evaluate(s.fen);
    SCOPED_TRACE(std::string(s.what) + ": " + s.fen);
    EXPECT_EQ(Opening(r.SCORE), s.opening);
    EXPECT_EQ(Endgame(r.SCORE), s.endgame);
    EXPECT_EQ(r.wPassedFiles, s.wPassed);
    EXPECT_EQ(r.bPassedFiles, s.bPassed);
    EXPECT_EQ(r.wPfile_count, s.wFiles);
    EXPECT_EQ(r.bPfile_count, s.bFiles);
    EXPECT_EQ(r.OpenFileCount, s.open);
    EXPECT_EQ(r.wDrawWeight, s.wDraw);
    EXPECT_EQ(r.bDrawWeight, s.bDraw);
    EXPECT_EQ(r.wPlight, s.wLight);
    EXPECT_EQ(r.wPdark, s.wDark);
    EXPECT_EQ(r.bPlight, s.bLight);
    EXPECT_EQ(r.bPdark, s.bDark);
  }
}

TEST_F(PawnEvalTest, HalfPawnsWeightingFloorsEachHalf) {
  UCI_PAWNS_WEIGHTING = 512;
  typePawnEval a = Evaluate(Structures[0].fen), b = Evaluate(Structures[1].fen);
  UCI_PAWNS_WEIGHTING = 1024;
  EXPECT_EQ(Opening(a.SCORE), -3);  // -5 / 2 floored
  EXPECT_EQ(Endgame(a.SCORE), -4);  // -7 / 2 floored
  EXPECT_EQ(Opening(b.SCORE), 13);
  EXPECT_EQ(Endgame(b.SCORE), 35);
}

TEST_F(PawnEvalTest, KingShelterAndStorm) {
  struct Case {
    const char *fen;
    bool white;
    int square, danger;
  } cases[] = {
      // empty shelter sum replaced by 10, storms 5 + 10 + 10, f2 on the long diagonal worth 0
      {"6k1/8/8/8/8/8/5PPP/6K1 w - - 0 1", true, G1, 35},
      {"6k1/8/8/8/8/7P/5PP1/6K1 w - - 0 1", true, G1, 30},
      // h4 storms in full (15); g3 stands right in front of g2 and storms at half (25)
      {"6k1/8/8/8/7p/6p1/5PPP/6K1 w - - 0 1", true, G1, 60},
      // g3 shelter 15; the pawn on g4 blocked by it storms at half (10)
      {"6k1/8/8/8/6p1/6P1/5P1P/6K1 w - - 0 1", true, G1, 40},
      {"6k1/5ppp/8/8/8/8/8/6K1 w - - 0 1", false, G8, 35},
      {"6k1/5ppp/6P1/7P/8/8/8/6K1 w - - 0 1", false, G8, 60},
      // no pawn at all around e1: 30 + 55 + 30, diagonal 4, storms 5 + 10 + 10
      {"4k3/8/8/8/8/8/5PPP/4K2R w - - 0 1", true, E1, 114},
  };
  for (const Case &c : cases) {
    typePOS *P = FixturePosition(c.fen);
    int d = c.white ? WhiteKingDanger(P, c.square) : BlackKingDanger(P, c.square);
    EXPECT_EQ(d, c.danger) << c.fen;
  }
}

TEST_F(PawnEvalTest, CastlingRightCreditsReachableShelter) {
  typePawnEval stuck = Evaluate("4k3/8/8/8/8/8/5PPP/4K2R w - - 0 1");
  typePawnEval castles = Evaluate("4k3/8/8/8/8/8/5PPP/4K2R w K - 0 1");
  EXPECT_EQ(stuck.wKdanger, 114u << 16);
  EXPECT_EQ(castles.wKdanger, (35u + 5) << 16);  // the g1 shelter plus 5
  // Black's bare e8: 115 + 4, storms 0 (f2 is six ranks away) + 10 + 10.
  EXPECT_EQ(stuck.bKdanger, 139u << 16);
  EXPECT_EQ(Opening(castles.SCORE) - Opening(stuck.SCORE), 5);
  // Castling short would leave e1's shelter d2 e2 f2 (35) for an empty g1 (110 + 5).
  EXPECT_EQ(Evaluate("4k3/8/8/8/8/8/3PPP2/4K2R w K - 0 1").wKdanger, 35u << 16);
}

TEST_F(PawnEvalTest, ColourMirrorNegatesTheScore) {
  std::vector<std::string> fens = ReadLines("game_positions.fen");
  ASSERT_GT(fens.size(), 100u);
  for (const std::string &fen : fens) {
    typePawnEval a = Evaluate(fen.c_str());
    std::string mirrored = MirrorFen(fen);
    typePawnEval b = Evaluate(mirrored.c_str());
    SCOPED_TRACE(fen + "  /  " + mirrored);
    ASSERT_EQ(Opening(a.SCORE), -Opening(b.SCORE));
    ASSERT_EQ(Endgame(a.SCORE), -Endgame(b.SCORE));
    ASSERT_EQ(a.wKdanger, b.bKdanger);
    ASSERT_EQ(a.bKdanger, b.wKdanger);
    // Reversing the ranks turns light squares dark.
    ASSERT_EQ(a.wPlight, b.bPdark);
    ASSERT_EQ(a.wPdark, b.bPlight);
    ASSERT_EQ(a.wPassedFiles, b.bPassedFiles);
    ASSERT_EQ(a.bPassedFiles, b.wPassedFiles);
    ASSERT_EQ(a.wPfile_count, b.bPfile_count);
    ASSERT_EQ(a.wDrawWeight, b.bDrawWeight);
    ASSERT_EQ(a.OpenFileCount, b.OpenFileCount);
  }
}

TEST_F(PawnEvalTest, HashHitEqualsFreshEvaluation) {
  std::vector<std::string> fens = ReadLines("game_positions.fen");
  ASSERT_FALSE(fens.empty());
  for (const std::string &fen : fens) {
    typePOS *P = FixturePosition(fen.c_str());
    PawnHashReset();
    typePawnEval fresh, cached;
    EXPECT_FALSE(PawnHashProbe(P, &cached)) << "zeroed table must miss: " << fen;
    PawnEval(P, &fresh);
    EXPECT_EQ(fresh.PAWN_HASH, P->DYN->PAWN_HASH);
    ASSERT_TRUE(PawnHashProbe(P, &cached)) << fen;
    EXPECT_EQ(cached.PAWN_HASH, P->DYN->PAWN_HASH);
    EXPECT_EQ(memcmp((const char *)&fresh + 8, (const char *)&cached + 8, 24), 0) << fen;
  }
}

TEST_F(PawnEvalTest, TornSlotReadsAsMiss) {
  typePawnEval other = Evaluate(Structures[3].fen);
  typePOS *P = FixturePosition(Structures[1].fen);
  typePawnEval mine, probe;
  PawnEval(P, &mine);
  uint64 *slot = (uint64 *)(PawnHash + (P->DYN->PAWN_HASH & (PawnHashSize - 1)));
  uint64 saved[4], foreign[4];
  memcpy(saved, slot, 32);
  memcpy(foreign, (const void *)&other, 32);
  for (int w = 1; w < 4; w++) {
    ASSERT_NE(saved[w], foreign[w]) << "word " << w;
    slot[w] = foreign[w];  // one word from another writer
    EXPECT_FALSE(PawnHashProbe(P, &probe)) << "word " << w;
    slot[w] = saved[w];
  }
  EXPECT_TRUE(PawnHashProbe(P, &probe));
}

TEST_F(PawnEvalTest, InitPawnHashRoundsToPowersOfTwo) {
  struct Case {
    int asked, used;
  } cases[] = {{1, 1}, {2, 2}, {3, 2}, {100, 64}, {0, 1}, {-7, 1}, {5000, 1024}};
  for (const Case &c : cases) {
    EXPECT_EQ(InitPawnHash(c.asked), c.used) << c.asked;
    EXPECT_EQ(PawnHashSize, (uint64)c.used << 15) << c.asked;  // 32-byte entries
    EXPECT_EQ((uintptr_t)PawnHash % 64, 0u);
    const uint64 *w = (const uint64 *)PawnHash;
    EXPECT_EQ(w[0] | w[PawnHashSize * 4 - 1], 0u) << "table zeroed";
  }
  InitPawnHash(2);
  EXPECT_EQ(PawnHashSize, 65536u);
}

}  // namespace
