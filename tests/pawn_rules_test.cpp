// Pawn structure against its rules: each class of pawn (doubled, isolated, backward, candidate,
// passed, protected and connected passers) valued on every rank where it earns something, the
// colour counts and draw weights over all their entries, structures summed term by term, the
// shelter tables and shelter dangers on each wing, and the pawns weighting with the pawn hash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "board_text.h"
#include "position_fixture.h"

namespace {

int Opening(uint32 score) { return ((sint32)score - (sint16)(score & 0xffff)) >> 16; }
int Endgame(uint32 score) { return (sint16)(score & 0xffff); }

typePawnEval Evaluate(const std::string &fen) {
  typePawnEval r;
  PawnEval(FixturePosition(fen.c_str()), &r);
  return r;
}

// (opening, endgame) by rank index of the pawn from its owner's side.
struct Pair {
  int o, e;
};
const Pair Passed[8] = {{0, 0}, {0, 0}, {0, 0}, {10, 10}, {20, 25}, {40, 50}, {60, 75}, {0, 0}};
const Pair Protected[8] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {5, 10}, {10, 15}, {15, 25}, {0, 0}};
const Pair Outside[8] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {2, 5}, {5, 10}, {10, 20}, {0, 0}};
const Pair Connected[8] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {5, 10}, {10, 15}, {20, 30}, {0, 0}};
const Pair Candidate[8] = {{0, 0}, {0, 0}, {0, 0}, {5, 5}, {10, 12}, {20, 25}, {0, 0}, {0, 0}};
const int MyKing[8] = {0, 0, 0, 1, 2, 3, 5, 0}, OppKing[8] = {0, 0, 0, 2, 4, 6, 10, 0};

// King distance as the pawn terms count it, to square s for a pawn of the given colour: six per
// file, six per rank, three per rank for a king standing ahead of s in the pawn's travel.
int KingDistance(int s, int king, bool white_pawn) {
  const bool behind = white_pawn ? king <= s : king >= s;
  const int df = 6 * abs(s % 8 - king % 8), dr = (behind ? 6 : 3) * abs(s / 8 - king / 8);
  return df > dr ? df : dr;
}
// Endgame term of a White passer on b with rank index r >= 3, measured to the square in front.
int PasserKingTerm(int b, int r, int wk, int bk) {
  return KingDistance(b + 8, bk, true) * OppKing[r] - KingDistance(b + 8, wk, true) * MyKing[r];
}

bool Touches(int a, int b) { return a != b && abs(a % 8 - b % 8) <= 1 && abs(a / 8 - b / 8) <= 1; }

// A lone pawn on the d-file, on every rank: islands -3, isolated on an open file -(15, 20), passed
// (no enemy pawn), outside (no enemy pawn on either side), the king terms measured to the square
// in front from the fourth rank on, the nearest-king term, and -5 when the enemy king touches it.
TEST(PawnRules, LonePasserOnEveryRank) {
  struct Kings {
    int wk, bk;
  } placements[] = {{H1, A8}, {D1, D8}, {A3, G6}};
  for (const Kings &k : placements)
    for (int r = 1; r <= 6; r++) {
      const int b = 8 * r + FD;
      if (b == k.wk || b == k.bk) continue;
      const std::string fen = BoardFen({{'K', k.wk}, {'k', k.bk}, {'P', b}});
      const typePawnEval p = Evaluate(fen);
      const int o = -15 + Passed[r].o + Outside[r].o;
      int e = -3 - 20 + Passed[r].e + Outside[r].e;
      if (r >= 3) e += PasserKingTerm(b, r, k.wk, k.bk);
      e += KingDistance(b, k.bk, true) - KingDistance(b, k.wk, true);
      if (Touches(k.bk, b)) e -= 5;
      EXPECT_EQ(Opening(p.SCORE), o) << fen;
      EXPECT_EQ(Endgame(p.SCORE), e) << fen;
      EXPECT_EQ(p.wPassedFiles, 1 << FD) << fen;
    }
}

// d-pawn against a Black pawn on e7, which stops it from being passed (on d6 the e7 pawn attacks
// it and no pawn defends it): a candidate on an open file. Both pawns are isolated on open files,
// so their -(15, 20) and their islands cancel; Black's e7 pawn is a candidate on its second rank
// (worth nothing).
TEST(PawnRules, CandidateOnEveryRank) {
  for (int r = 1; r <= 5; r++) {
    const int b = 8 * r + FD, wk = H1, bk = A8;
    const std::string fen = BoardFen({{'K', wk}, {'k', bk}, {'P', b}, {'p', E7}});
    const typePawnEval p = Evaluate(fen);
    const int best_w = std::min(KingDistance(b, wk, true), KingDistance(E7, wk, false));
    const int best_b = std::min(KingDistance(b, bk, true), KingDistance(E7, bk, false));
    EXPECT_EQ(Opening(p.SCORE), Candidate[r].o) << fen;
    EXPECT_EQ(Endgame(p.SCORE), Candidate[r].e + best_b - best_w) << fen;
    EXPECT_EQ(p.wPassedFiles | p.bPassedFiles, 0) << fen;
  }
}

// Two passers, c(r-1) defending d(r), no enemy pawns: both outside; the d-pawn is protected and
// connected with the c-pawn visited before it (both ranks' connected values).
TEST(PawnRules, ProtectedConnectedPassersOnEveryRank) {
  const int wk = H1, bk = H8;
  for (int r = 2; r <= 6; r++) {
    const int c = 8 * (r - 1) + FC, d = 8 * r + FD;
    const std::string fen = BoardFen({{'K', wk}, {'k', bk}, {'P', c}, {'P', d}});
    const typePawnEval p = Evaluate(fen);
    int o = Passed[r - 1].o + Outside[r - 1].o;
    int e = -3 + Passed[r - 1].e + Outside[r - 1].e;
    if (r - 1 >= 3) e += PasserKingTerm(c, r - 1, wk, bk);
    o += Passed[r].o + Protected[r].o + Outside[r].o + Connected[r].o + Connected[r - 1].o;
    e += Passed[r].e + Protected[r].e + Outside[r].e + Connected[r].e + Connected[r - 1].e;
    if (r >= 3) e += PasserKingTerm(d, r, wk, bk);
    const int best_w = std::min(KingDistance(c, wk, true), KingDistance(d, wk, true));
    const int best_b = std::min(KingDistance(c, bk, true), KingDistance(d, bk, true));
    e += best_b - best_w;
    EXPECT_EQ(Opening(p.SCORE), o) << fen;
    EXPECT_EQ(Endgame(p.SCORE), e) << fen;
    EXPECT_EQ(p.wPassedFiles, (1 << FC) | (1 << FD)) << fen;
  }
}

// Structures summed term by term (W: White's terms, B: Black's, subtracted; K: the nearest-king
// term, best Black distance minus best White distance).
struct Structure {
  const char *fen, *why;
  int opening, endgame, wPassed, bPassed;
};
const Structure Structures[] = {
    // W d2 and d4, both doubled and isolated on a closed file: -(9, 16) twice, island -3.
    // B d5 isolated, closed: -(5, 8). Islands cancel. K: Black king a8 is 18 from all three pawns,
    // White's h1 24: -6. (-18 + 5, -32 + 8 - 6)
    {"k7/8/8/3p4/3P4/8/3P4/7K w - - 0 1", "doubled and isolated on a closed file", -13, -30, 0, 0},
    // W c2: doubled (closed) -(2, 4) and backward: d4 stands two ranks up diagonally, so its stop
    // square is c4, attacked by b5: -(5, 5); c4 doubled, closed -(2, 4) (d4 beside it: no test);
    // d4 open, not passed (e6 in front beside it; c5 attacks d4 but is not alone): candidate (5, 5);
    // island -3. B b5: candidate on its fourth rank (c4 attacks it, c2 is in front) (5, 5); c5
    // closed, b5 beside it; e6 isolated on an open file -(15, 20), a candidate on its third rank
    // (0); islands b-c and e: -6. K: 18 - 18.
    // W (-4, -11), B (5 - 15, 5 - 20 - 6).
    {"7k/8/4p3/1pp5/2PP4/8/2P5/7K w - - 0 1", "doubled and backward (stop two ahead) on closed files", 6, 10, 0,
     0},
    // W h4 doubled and isolated, open: -(25, 38), a candidate (g6): (5, 5); h2 the same on a
    // closed file: -(9, 16); island -3. B g6 isolated, open: -(15, 20), island -3. K: 36 - 36.
    {"k7/8/6p1/8/7P/8/7P/K7 w - - 0 1", "doubled and isolated on an open file", -14, -29, 0, 0},
    // W a3 backward at the edge: no pawn on b4, so its stop square is a5 (b5 stands on b+17),
    // attacked by b6; open file: -(10, 15). b5 closed by b6. h3 (on a3's square + 7, no neighbour
    // of it) isolated on an open file -(15, 20) and passed on its third rank (values 0). Islands
    // a-b and h: -6. B b6 isolated, closed: -(5, 8), island -3. K: 18 - 18.
    {"4k3/8/1p6/1P6/8/P6P/8/4K3 w - - 0 1", "backward pawn on the a-file", -20, -30, 0x80, 0},
    // W d5 passed past two sentries (c6, e6) with two defenders (c4, e4): (20, 25) on its fifth
    // rank, protected (5, 10), not outside (Black pawns on both sides); king terms to d6: Black's
    // h8 24 * 4, White's h1 30 * 2 = 36. c4 and e4 closed; e4 has c4 two files over but d5 above
    // the file between: no gap. Island -3. B c6 and e6 isolated, closed: -(5, 8) each, islands -6;
    // e6 has c6 two files over and no Black pawn between: gap -(1, 2). K: 18 - 18.
    // (25 + 10 + 1, 35 + 36 - 3 + 16 + 6 + 2)
    {"7k/8/2p1p3/3P4/2P1P3/8/8/7K w - - 0 1", "passer past as many sentries as defenders", 36, 92, 0x08, 0},
    // The same without e4: two sentries, one defender: a candidate on its fifth rank (10, 12). B e6
    // is now on an open file: -(15, 20), a candidate on its third rank (0); c6 closed -(5, 8); the
    // gap -(1, 2). Islands -3 and -6. (10 + 5 + 15 + 1, 12 - 3 + 8 + 20 + 6 + 2)
    {"7k/8/2p1p3/3P4/2P5/8/8/7K w - - 0 1", "more sentries than defenders", 31, 45, 0, 0},
    // W c2 backward on an open file: no pawn on b3 d3 b4 d4, so its stop square is c5 (three
    // ahead), attacked by b6: -(10, 15); not passed (b6). d5 passed on its fifth rank (20, 25),
    // outside on the right (2, 5), king terms to d6: Black's h8 24 * 4, White's h1 30 * 2 = 36;
    // island -3. B b6 isolated on an open file -(15, 20), island -3. K: 24 - 24.
    // (-10 + 22 + 15, -15 + 30 + 36 - 3 + 20 + 3)
    {"7k/8/1p6/3P4/8/8/2P5/7K w - - 0 1", "backward pawn three squares short of support", 27, 71, 0x08, 0},
    // W c3 has b2 beside it on a lower rank: no backward test (its stop square c6 is attacked by
    // d7); a candidate on its third rank (0). b2 passed on its second rank (0). Island -3. B d7
    // isolated on an open file -(15, 20), island -3. K: 24 - 24.
    {"7k/3p4/8/8/8/2P5/1P6/7K w - - 0 1", "no backward test beside a lower pawn", 15, 20, 0x02, 0},
    // W c3 and e3 defended by d2, all passed on low ranks (values 0); e3 has c3 two files over and
    // the pawn between stands below it: gap -(1, 2). Island -3. K: 15 (Black a8 to c3) - 18
    // (White h1 to e3) = -3.
    {"k7/8/8/8/8/2P1P3/3P4/7K w - - 0 1", "gap over a pawn below", -1, -8, 0x1c, 0},
    // B e5 alone: isolated on an open file -(15, 20) (a king in front does not close it), passed
    // on its fourth rank (10, 10), outside; its king terms to e4 (where White's king stands): 0 * 2
    // - 24 * 1 = -24; island -3. White's king touches the undefended e5: +5. K: 24 - 3.
    // (15 - 10, 20 - 10 + 24 + 3 + 5 + 21)
    {"k7/8/8/4p3/4K3/8/8/8 w - - 0 1", "king against a loose passer", 5, 63, 0, 0x10},
    // The same with f6 defending e5: not isolated, no loose pawn; e5 protected (0 on this rank),
    // f6 a passer on its third rank (0), connected to e5 (0); island -3. K: 24 - 3.
    // (-10, -10 + 24 + 3 + 21)
    {"k7/8/5p2/4p3/4K3/8/8/8 w - - 0 1", "king against a defended passer", -10, 38, 0, 0x30},
    // Castling rights: +5 for White's one, -5 for each of Black's two.
    {"r3k2r/8/8/8/8/8/8/R3K2R w Kkq - 0 1", "castling rights", -5, 0, 0, 0},
};

TEST(PawnRules, StructuresSummedTermByTerm) {
  for (const Structure &s : Structures) {
    const typePawnEval p = Evaluate(s.fen);
    SCOPED_TRACE(std::string(s.why) + ": " + s.fen);
    EXPECT_EQ(Opening(p.SCORE), s.opening);
    EXPECT_EQ(Endgame(p.SCORE), s.endgame);
    EXPECT_EQ(p.wPassedFiles, s.wPassed);
    EXPECT_EQ(p.bPassedFiles, s.bPassed);
  }
}

// Light and dark counts: every square's weight, doubled when an enemy pawn blocks the pawn.
TEST(PawnRules, ColourCountsOnEverySquare) {
  const int row[8][8] = {{0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 2, 2, 2, 2, 1, 1}, {1, 2, 3, 3, 3, 3, 2, 1},
                         {1, 2, 3, 5, 5, 3, 2, 1}, {1, 2, 3, 5, 5, 3, 2, 1}, {1, 2, 3, 3, 3, 3, 2, 1},
                         {1, 1, 2, 2, 2, 2, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0}};
  auto light = [](int s) { return (s % 8 + s / 8) % 2 == 1; };
  for (int b = A2; b <= H7; b++) {
    const int wk = b % 8 < 4 ? H1 : A1, bk = b % 8 < 4 ? H8 : A8;
    for (int blocked = 0; blocked < 2 && (!blocked || b + 8 <= H7); blocked++) {
      std::vector<PlacedMan> men = {{'K', wk}, {'k', bk}, {'P', b}};
      if (blocked) men.push_back({'p', b + 8});
      const std::string fen = BoardFen(men);
      const typePawnEval p = Evaluate(fen);
      const int w = row[b / 8][b % 8] << blocked;
      EXPECT_EQ(p.wPlight, light(b) ? w : 0) << fen;
      EXPECT_EQ(p.wPdark, light(b) ? 0 : w) << fen;
      const int k = blocked ? row[(b + 8) / 8][b % 8] * 2 : 0;
      EXPECT_EQ(p.bPlight, blocked && light(b + 8) ? k : 0) << fen;
      EXPECT_EQ(p.bPdark, blocked && !light(b + 8) ? k : 0) << fen;
    }
  }
}

// Draw weights for n White pawn files against m Black ones (both from the a-file up):
// OpposingPawnsMult[files with no enemy pawn] * PawnCountMult[own pawn files].
TEST(PawnRules, DrawWeightsAndFileCounts) {
  const int mult[9] = {6, 5, 4, 3, 2, 1, 0, 0, 0};
  for (int n = 0; n <= 8; n++)
    for (int m = 0; m <= 8; m++) {
      std::vector<PlacedMan> men = {{'K', E1}, {'k', E8}};
      for (int f = 0; f < n; f++) men.push_back({'P', A2 + f});
      for (int f = 0; f < m; f++) men.push_back({'p', A7 + f});
      const std::string fen = BoardFen(men);
      const typePawnEval p = Evaluate(fen);
      EXPECT_EQ(p.wPfile_count, n) << fen;
      EXPECT_EQ(p.bPfile_count, m) << fen;
      EXPECT_EQ(p.OpenFileCount, 8 - std::max(n, m)) << fen;
      EXPECT_EQ(p.wDrawWeight, mult[std::max(0, n - m)] * mult[n]) << fen;
      EXPECT_EQ(p.bDrawWeight, mult[std::max(0, m - n)] * mult[m]) << fen;
    }
}

TEST(PawnRules, ShelterTablesOfEveryKingFile) {
  InitPawns();
  const uint8 edge[8] = {30, 0, 5, 15, 20, 25, 25, 25}, middle[8] = {55, 0, 15, 40, 50, 55, 55, 55};
  const uint8 center[8] = {30, 0, 10, 20, 25, 30, 30, 30};
  const uint8 storm_edge[8] = {5, 0, 35, 15, 5, 0, 0, 0}, storm[8] = {10, 0, 50, 20, 10, 0, 0, 0};
  const uint8 diag[4][8] = {{10, 0, 2, 4, 6, 8, 10, 10}, {8, 0, 2, 4, 6, 7, 8, 8}, {6, 0, 2, 3, 4, 5, 6, 6},
                            {4, 0, 1, 2, 3, 4, 4, 4}};
  // Shelter files (edge, middle, centre) by king file.
  const int files[8][3] = {{FA, FB, FC}, {FA, FB, FC}, {FB, FC, FD}, {FC, FD, FE},
                           {FF, FE, FD}, {FG, FF, FE}, {FH, FG, FF}, {FH, FG, FF}};
  auto file_mask = [](int f) { return 0x0101010101010101ULL << f; };
  for (int k = 0; k < 8; k++) {
    const typePAWNptr &t = PAWNptr[k];
    SCOPED_TRACE("king file " + std::to_string(k));
    EXPECT_EQ(t.EDGE, file_mask(files[k][0]));
    EXPECT_EQ(t.MIDDLE, file_mask(files[k][1]));
    EXPECT_EQ(t.CENTER, file_mask(files[k][2]));
    const int d = k < 4 ? k : 7 - k;
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(t.ShelterEdge[i], edge[i]) << i;
      EXPECT_EQ(t.ShelterMiddle[i], middle[i]) << i;
      EXPECT_EQ(t.ShelterCenter[i], center[i]) << i;
      EXPECT_EQ(t.StormEdge[i], storm_edge[i]) << i;
      EXPECT_EQ(t.StormMiddle[i], storm[i]) << i;
      EXPECT_EQ(t.StormCenter[i], storm[i]) << i;
      EXPECT_EQ(t.ShelterDiag[i], diag[d][i]) << i;
    }
    EXPECT_EQ(t.ZERO, 0);
    EXPECT_EQ(t.VALU_ZERO, 10);
  }
}

// Shelter danger on each wing: shelter by the own pawn's rank per file (an empty sum counts 10),
// the long diagonal, and storms by the enemy pawn's rank (halved when it stands right in front of
// the shelter pawn).
TEST(PawnRules, ShelterDangerOnEachWing) {
  struct Case {
    const char *fen;
    bool white;
    int square, danger;
    const char *sum;
  } cases[] = {
      {"4k3/8/8/p7/1p6/P1P5/1P6/1K6 w - - 0 1", true, B1, 58,
       "a3 5 + b2 0 + c3 10; nothing on the diagonal c2-h7: 8; storms a5 5, b4 20, none on c 10"},
      {"4k3/8/8/8/3p4/4P3/2P5/3K4 w - - 0 1", true, D1, 104,
       "c2 0 + none on d 55 + e3 10; nothing on e2-h5: 4; storms none on c 5, d4 20, none on e 10"},
      {"4k3/8/8/5p2/7p/7P/6P1/7K w - - 0 1", true, H1, 62,
       "h3 5 + g2 0 + none on f 30; g2 on the diagonal: 0; storms h4 in front of h3 15 / 2 = 7, none on g "
       "10, f5 10"},
      {"4k3/8/8/8/7P/5PK1/6Pp/8 w - - 0 1", true, G3, 108,
       "h4 15 + g2 below the king, not counted, 55 + f3 10; diagonal 8; storms h2 0, 10, 10"},
      {"2k5/1p6/2p5/2PP4/8/8/8/4K3 w - - 0 1", false, C8, 86,
       "b7 0 + c6 15 + none on d 30; diagonal d7-h3 empty 6; storms none on b 5, c5 in front of c6 20 / "
       "2, d5 20"},
      {"4k3/3p4/3Pp3/4P3/8/5P2/8/4K3 w - - 0 1", false, E8, 80,
       "none on f 30 + e6 15 + d7 0; d7 on the diagonal 0; storms f3 0, e5 in front of e6 20 / 2, d6 in "
       "front of d7 50 / 2"},
  };
  for (const Case &c : cases) {
    typePOS *P = FixturePosition(c.fen);
    EXPECT_EQ(c.white ? WhiteKingDanger(P, c.square) : BlackKingDanger(P, c.square), c.danger)
        << c.sum << ": " << c.fen;
  }
}

// A castling right credits the shelter of the castled king plus 5, the better of the two when both
// are there: e1 114 (f2 0 + 55 + 30, diagonal 4, storms 25); g1 35 + 5; c1 with b3 c2 41 + 25 + 5.
TEST(PawnRules, CastlingTakesTheBestReachableShelter) {
  struct Case {
    const char *castling;
    uint32 danger;
  } cases[] = {{"-", 114}, {"K", 40}, {"Q", 71}, {"KQ", 40}};
  for (const Case &c : cases) {
    const std::string fen = BoardFen(
        {{'K', E1}, {'R', A1}, {'R', H1}, {'k', E8}, {'P', B3}, {'P', C2}, {'P', F2}, {'P', G2}, {'P', H2}}, "w",
        c.castling);
    EXPECT_EQ(Evaluate(fen).wKdanger, c.danger << 16) << fen;
  }
}

// "PawnsWeighting" scales both halves (flooring) and empties the pawn hash, so that an entry
// made under the old weighting is never read again.
TEST(PawnRules, PawnsWeightingRescalesAndClearsTheHash) {
  FixtureTables();
  InitPawnHash(2);
  const char *fen = Structures[0].fen;  // (-13, -30)
  typePOS *P = FixturePosition(fen);
  typePawnEval before, probe;
  PawnEval(P, &before);
  ASSERT_TRUE(PawnHashProbe(P, &probe));
  ASSERT_EQ(Opening(probe.SCORE), -13);
  struct Case {
    const char *option;
    int opening, endgame;
  } cases[] = {{"PawnsWeighting value 512", -7, -15},  // -6.5 and -15 floored
               {"PawnsWeighting value 2048", -26, -60},
               {"PawnsWeighting value 1536", -20, -45}};  // -19.5 floored, -45
  for (const Case &c : cases) {
    PawnEval(P, &before);  // the slot holds the entry of the weighting before
    testing::internal::CaptureStdout();
    SetOption(c.option);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(PawnHashProbe(P, &probe)) << c.option;
    EvalHashClear();
    Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);  // the evaluation fills the slot again
    ASSERT_TRUE(PawnHashProbe(P, &probe)) << c.option;
    EXPECT_EQ(Opening(probe.SCORE), c.opening) << c.option;
    EXPECT_EQ(Endgame(probe.SCORE), c.endgame) << c.option;
  }
  testing::internal::CaptureStdout();
  SetOption("PawnsWeighting value 1024");
  testing::internal::GetCapturedStdout();
}

}  // namespace
