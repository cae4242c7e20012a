// Piece terms, king safety and the passed-pawn terms that depend on pieces, each case worked out
// by hand from the rules of the terms. Every case is also checked with the colours exchanged,
// where the sum must be exactly the negation.
//
// Notation in the comments: (a, b) = opening a, endgame b; "mob n" = n mobility squares; zone =
// the squares next to a king. A rook's or queen's attack set includes the first piece met on each
// line (own pieces too); a bishop's or knight's mobility counts only squares on the ranks in front.
#include "eval_fixture.h"

namespace {

class PieceTermRules : public EvaluationTest {
 protected:
  void TearDown() override {
    UCI_KING_SAFETY_WEIGHTING = 1024;
    EvaluationTest::TearDown();
  }
};

struct Packed {
  int opening, endgame;
};
Packed Unpack(sint32 v) { return {OpeningOf(v), EndgameOf(v)}; }

// The piece terms of the position, and the pawn entry they were computed with.
sint32 PieceTermsOf(typePOS *P, typePawnEval *pawn) {
  PawnEval(P, pawn);
  return PieceTerms(P, pawn);
}

// The piece terms without king safety (its weighting at 0 leaves nothing of it).
Packed WithoutKingSafety(const std::string &fen) {
  typePOS *P = FixturePosition(fen.c_str());
  typePawnEval pawn;
  UCI_KING_SAFETY_WEIGHTING = 0;
  const sint32 v = PieceTermsOf(P, &pawn);
  UCI_KING_SAFETY_WEIGHTING = 1024;
  return Unpack(v);
}

// A position, the arithmetic of its terms and their sum (king safety left out).
struct TermCase {
  const char *fen, *arithmetic;
  int opening, endgame;
};
template <size_t N> void ExpectTerms(const TermCase (&cases)[N]) {
  for (const TermCase &c : cases) {
    const Packed v = WithoutKingSafety(c.fen), m = WithoutKingSafety(MirrorFen(c.fen));
    EXPECT_EQ(v.opening, c.opening) << c.arithmetic << ": " << c.fen;
    EXPECT_EQ(v.endgame, c.endgame) << c.arithmetic << ": " << c.fen;
    EXPECT_EQ(m.opening, -c.opening) << "mirrored: " << c.fen;
    EXPECT_EQ(m.endgame, -c.endgame) << "mirrored: " << c.fen;
  }
}

TEST_F(PieceTermRules, RookTerms) {
  const TermCase cases[] = {
      {"6k1/8/3p4/8/8/8/8/3R2K1 w - - 0 1",
       "mob 11 (22,33); f1 beside own king (3,1); d6 pawn undefended (2,3); half-open, no pawn beside d6 above "
       "it (8,11)",
       35, 48},
      {"6k1/4p3/8/3p4/8/8/8/3R2K1 w - - 0 1",
       "mob 10 (20,30); (3,1); d5 undefended (2,3); half-open, e7 can support d5 (3,6)", 28, 40},
      {"3k4/8/8/8/8/8/8/3R2K1 b - - 0 1", "mob 13 (26,39); (3,1); open file (23,16); king on the file (15,0)", 67,
       56},
      {"6k1/p2R4/8/8/8/8/8/6K1 w - - 0 1",
       "mob 14 (28,42); a7 undefended (2,3); open (23,16); seventh rank with pawn and king behind (10,30)", 63, 91},
      {"6k1/2RR4/8/8/8/8/8/6K1 w - - 0 1",
       "c7: mob 10 (20,30), open (23,16), seventh with a second rook and the king on the eighth (20,50); d7: mob "
       "12 (24,36), open (23,16), (20,50)",
       130, 198},
      {"R5k1/8/8/8/8/8/8/6K1 b - - 0 1", "mob 13 (26,39); open (23,16); eighth rank with the king on it (5,10)", 54,
       65},
      {"6k1/8/R7/8/8/8/8/6K1 w - - 0 1", "mob 14 (28,42); open (23,16); sixth rank, king on the eighth (5,15)", 56,
       73},
      {"6k1/8/8/3R4/2P5/8/8/6K1 w - - 0 1", "mob 14 (28,42); open (23,16); outpost d5 defended by c4 (1,2)", 52,
       60},
      {"8/8/6k1/3R4/2P5/8/8/6K1 w - - 0 1",
       "mob 14 (28,42); open (23,16); outpost whose rank reaches f5 g5 h5 of the king zone (4,6)", 55, 64},
      {"6k1/8/8/8/2p5/3R4/8/6K1 w - - 0 1", "mob 13, b3 taken by c4 (26,39); open (23,16); attacked by c4 -(7,10)",
       42, 45},
      {"3q2k1/8/8/8/8/8/8/3R2K1 w - - 0 1",
       "rook: mob 13 (26,39), (3,1), attacks the queen (5,5), open (23,16) = (57,61); queen d8: mob 19 (38,38), "
       "f8 beside its king (5,2), attacks the rook (4,4) = -(47,44)",
       10, 17},
      {"6k1/8/8/8/8/8/7P/6KR w - - 0 1",
       "h1: mob 1 (g1) (2,3); h2 beside own king (3,1); shut in by the king on g1 behind h2 -(10*(6-1),0)", -45, 4},
      {"6k1/8/8/8/8/7P/7R/6K1 w - - 0 1", "h2: mob 8 (16,24); (3,1); shut in on h2 behind h3 -(10*(6-2),0)", -21,
       25},
      {"6k1/8/8/8/8/P7/R7/1K6 w - - 0 1", "a2: mob 8 (16,24); (3,1); shut in by the king on b1 -(40,0)", -21, 25},
      {"6k1/8/8/8/3n4/8/8/3R2K1 w - - 0 1",
       "rook: mob 9 (18,27), (3,1), attacks the undefended knight (4,5), open (23,16) = (48,49); knight d4: mob "
       "4 (24,32), undefended outpost (2,3) = -(26,35)",
       22, 14},
      {"3q2k1/2P5/8/8/8/8/8/3R2K1 w - - 0 1",
       "rook (57,61) as above with the queen; queen d8: mob 16 (32,32), (5,2), (4,4), attacked by c7 -(8,12) = "
       "-(33,26); the queen attacked twice (15,25)",
       39, 60},
      {"8/8/p1R5/k7/8/8/8/6K1 w - - 0 1",
       "mob 14 (28,42); a6 undefended (2,3); open (23,16); sixth rank with a6 on it (5,15); a6 blocked by its "
       "king +(3,10)",
       61, 86},
      {"6k1/8/8/8/8/3R4/2P5/6K1 w - - 0 1", "mob 14 (28,42); open (23,16); defended on the third: no outpost", 51,
       58},
      {"6k1/3R4/2P5/8/8/8/8/6K1 w - - 0 1", "mob 14 (28,42); open (23,16); seventh (10,30); no outpost there", 61,
       88},
      {"6k1/8/8/R7/1P6/8/8/6K1 w - - 0 1", "mob 14 (28,42); open (23,16); no outpost on the a-file", 51, 58},
      {"6k1/8/2p5/3p4/8/8/8/3R2K1 w - - 0 1",
       "mob 9, d5 is covered by c6 (18,27); (3,1); d5 defended: no (2,3); half-open, c6 behind d5 can support it "
       "(3,6)",
       24, 34},
      {"6k1/8/8/3R4/2P5/4p3/8/6K1 w - - 0 1",
       "mob 13, d2 covered by e3 (26,39); open (23,16); outpost, e3 being behind it (1,2)", 50, 57},
      {"8/4k3/8/3R4/2P5/8/8/6K1 w - - 0 1",
       "mob 14 (28,42); open (23,16); outpost whose rank reaches nothing, its file the king zone (1,2)", 52, 60},
      {"6k1/8/8/P7/1P6/P7/1R6/R1K5 w - - 0 1",
       "a1: mob 3 (6,9), b1 (3,1); b2: mob 9 (18,27), (3,1); the lower rook a1 shut in behind a3 (not a5) -(40,0)",
       -10, 38},
      {"8/pQR5/7k/8/8/8/8/6K1 w - - 0 1",
       "queen b7: mob 16 (32,32), (5,2), a7 (4,4), seventh with the king off the eighth (5,25); rook c7: mob 13 "
       "(26,39), open (23,16), seventh (10,30)",
       105, 148},
      {"7k/6p1/8/8/8/8/6R1/K7 w - - 0 1",
       "mob 13 (26,39); a2 b2 beside own king (3,1); g7 undefended (2,3); half-open, g7 unsupported (8,11); on the "
       "file beside the cornered king, a pawn on it +5",
       39, 59},
  };
  ExpectTerms(cases);
}

TEST_F(PieceTermRules, BishopKnightQueenAndPawnTerms) {
  const TermCase cases[] = {
      {"6k1/8/8/8/8/8/8/2B3K1 w - - 0 1", "bishop c1: mob 7 (35,35)", 35, 35},
      {"6k1/8/8/3p4/3P4/8/8/2B3K1 w - - 0 1",
       "mob 7 (35,35); own blocked pawn on its colour: d4 counts 5 + 5 -(10,10); the blocked pawns -(3,10) and "
       "+(3,10) cancel",
       25, 25},
      {"7k/B7/1p6/8/8/8/8/7K w - - 0 1",
       "a7: mob 1 (b8) (5,5); b6 undefended (3,4); enemy pawns on its colour 2 >> 1 -(1,1); b6 below it on its "
       "colour +2; shut in by b6 -(40,40)",
       -33, -30},
      {"7k/8/8/3B4/2P5/8/8/6K1 w - - 0 1",
       "d5: g2 h1 beside own king (2,1); mob 6 (30,30); c4 on its colour counts 3 -(3,3); outpost reaching g8 of "
       "the king zone (4,6)",
       33, 34},
      {"7k/6p1/8/8/8/8/1B6/6K1 w - - 0 1",
       "b2: mob 5, f6 taken by g7 (25,25); g7 undefended (3,4); pins g7 against h8 (2,5); g7's count 1 >> 1 = 0",
       30, 34},
      {"8/8/8/3B4/2P5/8/8/k5K1 w - - 0 1",
       "d5: g2 h1 (2,1); mob 6 (30,30); c4 on its colour -(3,3); outpost reaching nothing (1,2)", 30, 30},
      {"8/8/8/3B4/2P5/4p3/8/k5K1 w - - 0 1", "the same with e3 behind the outpost (30,30)", 30, 30},
      {"6k1/8/7B/6p1/8/8/8/6K1 w - - 0 1",
       "h6: mob 2 (10,10); g5 undefended (3,4); g5 counts 2 >> 1 -(1,1); g5 below it on its colour +2; shut in by "
       "g5 -(40,40)",
       -28, -25},
      {"6k1/8/8/6n1/3p4/4B3/8/6K1 w - - 0 1",
       "bishop e3: mob 3 (15,15), f2 (2,1), d4 (3,4), knight g5 (5,5), attacked by d4 -(5,7), d4 counts 5 >> 1 "
       "-(2,2) = (18,16); knight g5: mob 3 (18,24), beside its king (4,2), undefended outpost (2,3) = -(24,29)",
       -6, -13},
      {"6kr/7p/8/4B3/8/8/8/6K1 w - - 0 1",
       "bishop e5: mob 6 (30,30), h2 (2,1), attacks the rook (7,10); rook h8: mob 1 (2,3), h7 beside its king "
       "(3,1), shut in by its king behind h7 +(50,0)",
       84, 37},
      {"6k1/8/8/8/2p5/8/3N4/6K1 w - - 0 1", "knight d2: mob 3, b3 taken by c4 (18,24); f1 (4,2); c4 undefended (3,4)",
       25, 30},
      {"k6b/5Np1/8/8/8/8/8/6K1 w - - 0 1",
       "knight f7: mob 2 (h8 d8) (12,16), attacks the undefended bishop (5,5); bishop h8: g7 on its colour "
       "counts 1 +(1,1)",
       18, 22},
      {"6kr/5N1p/8/8/8/8/8/6K1 w - - 0 1",
       "knight f7: mob 2 (12,16), attacks the rook (7,10); rook h8: mob 1 (2,3), (3,1), shut in +(50,0)", 64, 22},
      {"8/p3Q3/7k/8/8/8/8/6K1 w - - 0 1",
       "queen e7: mob 23 (46,46), a7 (4,4), seventh with a7 there, the king not on the eighth (5,25)", 55, 75},
      {"6k1/8/8/2p5/3Q4/8/8/6K1 w - - 0 1",
       "queen d4: mob 23 without b4 and g1 (46,46), f2 (5,2), c5 (4,4), attacked by c5 -(8,12)", 47, 40},
      {"6k1/8/2p5/3n4/8/8/8/3Q2K1 w - - 0 1",
       "queen d1: mob 15 (30,30), f1 (5,2), the knight is defended: no (4,4); knight d5: mob 4 (24,32), defended "
       "outpost reaching nothing (4,6)",
       7, -6},
      {"6k1/8/2p5/3n4/8/1B6/8/6K1 w - - 0 1",
       "bishop b3: mob 3, the defended knight counts (15,15), c6 counts 3 >> 1 -(1,1), pins d5 (2,5); knight d5 "
       "-(28,38)",
       -12, -19},
      {"6k1/8/8/1p6/2p5/8/3N4/6K1 w - - 0 1", "knight d2: mob 2 (12,16); f1 (4,2); c4 defended: no (3,4)", 16, 18},
      {"6k1/8/8/8/8/1N6/8/K7 w - - 0 1", "knight b3: mob 3 (18,24); on its own king a1 (4,2)", 22, 26},
      {"6k1/8/8/4N3/3P1p2/8/8/6K1 w - - 0 1", "the outpost of e5 with f4 behind it: (38,48) as without it", 38, 48},
      {"6k1/8/8/8/8/7p/6p1/6K1 w - - 0 1", "g2 is defended by h3: no +5; g2 blocked by the king +(3,10)", 3, 10},
      {"6k1/8/8/4N3/3P4/8/8/6K1 w - - 0 1",
       "knight e5: mob 4 (24,32); defended outpost reaching f7 of the king zone on the fifth (11,13), centre file "
       "(3,3)",
       38, 48},
      {"6k1/8/8/4N3/8/8/8/6K1 w - - 0 1", "mob 4 (24,32); undefended outpost (2,3)", 26, 35},
      {"k7/8/8/4N3/3P4/8/8/6K1 w - - 0 1", "mob 4 (24,32); defended outpost reaching nothing (4,6)", 28, 38},
      {"6k1/8/5N2/4P3/8/8/8/6K1 b - - 0 1",
       "f6: mob 4 (e8 g8 d7 h7) (24,32); defended outpost on the sixth reaching h7 (9,11)", 33, 43},
      {"6k1/8/8/8/2p5/1N1R4/8/6K1 w - - 0 1",
       "knight b3: mob 3 (18,24), attacked by c4 -(5,7); rook d3: mob 12 (24,36), open (23,16), attacked by c4 "
       "-(7,10); two pieces attacked -(15,25)",
       38, 34},
      {"6k1/8/8/8/8/8/8/Q5K1 w - - 0 1", "queen a1: mob 19, not its own king (38,38); f1 beside own king (5,2)", 43,
       40},
      {"6k1/1QR5/8/8/8/8/8/6K1 w - - 0 1",
       "queen b7: mob 17 (34,34), g2 h1 (5,2), seventh with the rook beside it and the king on the eighth (15,40); "
       "rook c7: mob 13 (26,39), open (23,16), seventh with the queen (20,50)",
       123, 181},
      {"6k1/8/8/8/8/8/6p1/6K1 w - - 0 1",
       "king takes the lone g2 +5; Black's g2 blocked by the king +(3,10)", 3, 15},
  };
  ExpectTerms(cases);
}

// Builds a FEN from placed men, "Ra4 nd4 kg4 Kh2" (upper case White), with the side to move.
std::string Placed(const char *men, char side) {
  char board[8][8] = {};
  for (const char *p = men; *p;) {
    while (*p == ' ') p++;
    if (!*p) break;
    board[p[2] - '1'][p[1] - 'a'] = p[0];
    p += 3;
  }
  std::string fen;
  for (int r = 7; r >= 0; r--) {
    int empty = 0;
    for (int f = 0; f < 8; f++) {
      if (!board[r][f]) {
        empty++;
        continue;
      }
      if (empty) fen += (char)('0' + empty), empty = 0;
      fen += board[r][f];
    }
    if (empty) fen += (char)('0' + empty);
    if (r) fen += '/';
  }
  return fen + " " + side + " - - 0 1";
}

// A slider with one piece between it and the enemy king scores the entry of its table for that
// piece. The term is seen as the difference to the same men with the king just off the line, on
// a square where nothing else changes (where the blocker is an enemy queen, the king on the line
// also takes two squares of its mobility: +(4,4) more).
TEST_F(PieceTermRules, XrayThroughOnePiece) {
  struct Case {
    const char *men, *on_line, *off_line, *why;
    int opening, endgame;
  } cases[] = {
      // Rook a4 along the fourth rank to the king on g4.
      {"Ra4 Nd4 Kh2", "kg4", "kh5", "rook, own knight", 3, 5},
      {"Ra4 Kd4", "kg4", "kh5", "rook, own king", 3, 5},
      {"Ra4 Be4 Kh2", "kg4", "kh5", "rook, own light bishop", 3, 5},
      {"Ra4 Bd4 Kh2", "kg4", "kh5", "rook, own dark bishop", 3, 5},
      {"Ra4 Pd4 Kh2", "kg4", "kh5", "rook, own pawn: nothing", 0, 0},
      {"Ra4 pd4 Kh2", "kg4", "kh5", "rook, enemy pawn", 2, 5},
      {"Ra4 nd4 Kh2", "kg4", "kg5", "rook, enemy knight", 2, 5},
      {"Ra4 be4 Kh2", "kg4", "kg5", "rook, enemy light bishop", 2, 5},
      {"Ra4 bd4 Kh2", "kg4", "kh5", "rook, enemy dark bishop", 2, 5},
      {"Ra4 qd4 Kh2", "kg4", "kh5", "rook, enemy queen (10,20) + (4,4)", 14, 24},
      // Queen a4 along the same rank.
      {"Qa4 Nd4 Kh2", "kg4", "kh5", "queen, own knight", 2, 4},
      {"Qa4 Kd4", "kg4", "kh5", "queen, own king", 2, 4},
      {"Qa4 Be4 Kh2", "kg4", "kh5", "queen, own light bishop", 2, 4},
      {"Qa4 Bd4 Kh2", "kg4", "kh5", "queen, own dark bishop", 2, 4},
      {"Qa4 Pd4 Kh2", "kg4", "kh5", "queen, own pawn: nothing", 0, 0},
      {"Qa4 pd4 Kh2", "kg4", "kh5", "queen, enemy pawn: nothing", 0, 0},
      {"Qa4 nd4 Kh2", "kg4", "kg5", "queen, enemy knight", 2, 5},
      {"Qa4 be4 Kh2", "kg4", "kg5", "queen, enemy light bishop", 2, 5},
      {"Qa4 bd4 Kh2", "kg4", "kh5", "queen, enemy dark bishop", 2, 5},
      // Bishop a1 along the long diagonal to the king on g7.
      {"Ba1 Pd4 Kh2", "kg7", "kf8", "bishop, own pawn", 3, 5},
      {"Ba1 Nd4 Kh2", "kg7", "kf8", "bishop, own knight", 3, 5},
      {"Ba1 Kd4", "kg7", "kf8", "bishop, own king", 3, 5},
      {"Ba1 Rd4 Kh2", "kg7", "kf8", "bishop, own rook", 3, 5},
      {"Ba1 pd4 Kh2", "kg7", "kf8", "bishop, enemy pawn", 2, 5},
      {"Ba1 nd4 Kh2", "kg7", "kf8", "bishop, enemy knight", 2, 5},
      {"Ba1 rd4 Kh2", "kg7", "kf8", "bishop, enemy rook", 15, 25},
      {"Ba1 qd4 Kh2", "kg7", "kf8", "bishop, enemy queen (10,20) + (4,4)", 14, 24},
      // Queen a1 along the same diagonal.
      {"Qa1 Pd4 Kh2", "kg7", "kf8", "queen, own pawn", 1, 2},
      {"Qa1 Nd4 Kh2", "kg7", "kf8", "queen, own knight", 2, 4},
      {"Qa1 Kd4", "kg7", "kf8", "queen, own king", 2, 4},
      {"Qa1 Rd4 Kh2", "kg7", "kf8", "queen, own rook", 2, 4},
      {"Qa1 Bd4 Kh2", "kg7", "kf8", "queen, own bishop: nothing; the bishop checks g7 and misses h8 -(5,5)", -5,
       -5},
      {"Qa1 pd4 Kh2", "kg7", "kf8", "queen, enemy pawn: nothing", 0, 0},
      {"Qa1 nd4 Kh2", "kg7", "kf8", "queen, enemy knight", 2, 5},
      {"Qa1 rd4 Kh2", "kg7", "kf8", "queen, enemy rook", 2, 5},
      {"Qa1 bd4 Kh2", "kg7", "kf8", "queen, enemy bishop: nothing", 0, 0},
  };
  for (const Case &c : cases)
    for (bool mirrored : {false, true}) {
      std::string on = Placed((std::string(c.men) + " " + c.on_line).c_str(), 'b');
      std::string off = Placed((std::string(c.men) + " " + c.off_line).c_str(), 'b');
      if (mirrored) on = MirrorFen(on), off = MirrorFen(off);
      const Packed a = WithoutKingSafety(on), b = WithoutKingSafety(off);
      const int sign = mirrored ? -1 : 1;
      EXPECT_EQ(a.opening - b.opening, sign * c.opening) << c.why << ": " << on << " against " << off;
      EXPECT_EQ(a.endgame - b.endgame, sign * c.endgame) << c.why << ": " << on << " against " << off;
    }
}

// King safety of the Black king against White's pieces; Black has no piece, so White's king
// is safe (no queen and no rook or minor on Black's side scales it to 0). With the shelter danger
// D of the Black king from the pawn entry, S = ((weight * mult[hits]) >> 3) + D, then times the
// weighting / 1024, then, without a White queen, times White's rooks and minors / 8; the opening
// half gains S.
TEST_F(PieceTermRules, KingSafetyFromZoneAttacks) {
  struct Case {
    const char *fen, *arithmetic;
    int attack;   // (weight * mult[hits]) >> 3
    int pieces;   // White's rooks and minors when White has no queen, else 8 (no scaling)
  } cases[] = {
      {"6k1/8/8/6N1/3Q4/8/8/6K1 w - - 0 1", "queen g7 (40) and knight f7 h7 (15): 2 hits, (55 * 4) >> 3", 27, 8},
      {"6k1/8/7P/6N1/3Q4/8/8/6K1 w - - 0 1", "h6 attacks g7: one hit more, (55 * 9) >> 3", 61, 8},
      {"6k1/R7/7P/6N1/3Q4/8/8/6K1 w - - 0 1", "and the rook on the seventh (25): 4 hits, (80 * 16) >> 3", 160, 8},
      {"6k1/8/8/7N/8/8/1B6/5RK1 w - - 0 1", "rook, bishop, knight: 3 hits, (55 * 9) >> 3; no queen: times 3 / 8",
       61, 3},
      {"6k1/R7/7P/6N1/3Q4/8/B7/6K1 b - - 0 1", "pawn, queen, rook, knight, bishop: 5 hits, (95 * 25) >> 3", 296,
       8},
      {"R5k1/2Q5/7P/4N1NB/8/8/B7/5RK1 b - - 0 1", "pawn and seven pieces: 8 hits, (150 * 50) >> 3", 937, 8},
      {"k7/8/1N6/8/4Q3/8/8/6K1 b - - 0 1", "queen b7, and the knight on a8 itself: 2 hits, (55 * 4) >> 3", 27, 8},
  };
  for (const Case &c : cases)
    for (int weighting : {1024, 2048, 512}) {
      typePOS *P = FixturePosition(c.fen);
      typePawnEval pawn;
      UCI_KING_SAFETY_WEIGHTING = 0;
      const sint32 none = PieceTermsOf(P, &pawn);
      UCI_KING_SAFETY_WEIGHTING = weighting;
      const sint32 with = PieceTermsOf(P, &pawn);
      const int D = (int)(pawn.bKdanger >> 16);
      int S = ((c.attack + D) * weighting) >> 10;
      if (c.pieces != 8) S = (S * c.pieces) >> 3;
      EXPECT_EQ(with - none, Pack(S, 0)) << c.arithmetic << " D " << D << " weighting " << weighting << ": " << c.fen;
    }
}

// The option itself: "KingSafetyWeighting" sets the scale the evaluation reads.
TEST_F(PieceTermRules, KingSafetyWeightingOptionScales) {
  const char *fen = "6k1/8/7P/6N1/3Q4/8/8/6K1 w - - 0 1";  // attack 61, as above
  typePOS *P = FixturePosition(fen);
  typePawnEval pawn;
  testing::internal::CaptureStdout();
  SetOption("KingSafetyWeighting value 1536");
  testing::internal::GetCapturedStdout();
  const sint32 with = PieceTermsOf(P, &pawn);
  UCI_KING_SAFETY_WEIGHTING = 0;
  const sint32 none = PieceTermsOf(P, &pawn);
  const int D = (int)(pawn.bKdanger >> 16);
  EXPECT_EQ(with - none, Pack(((61 + D) * 1536) >> 10, 0));
}

// Passed pawns: the terms by the rank of the passer (fourth rank = index 3 ... seventh = 6), on
// the squares in front of it, and the rook and queen ending terms.
TEST_F(PieceTermRules, PassedPawnPieceTerms) {
  struct Case {
    const char *fen, *arithmetic;
    int opening, endgame;
  } cases[] = {
      {"k7/8/4P3/8/8/8/8/4K2R w - - 0 1", "e6: can move (3,5), no own piece (3,5), no enemy (15,30), free (10,20)",
       31, 60},
      {"3k4/8/4P3/8/8/8/8/4K2R w - - 0 1", "e7 e8 covered by the king: not free", 21, 40},
      {"3k4/5K2/4P3/8/8/8/8/7R w - - 0 1", "covered by both kings: free again", 31, 60},
      {"3kn3/8/4P3/8/8/8/8/4K2R w - - 0 1", "knight on e8: can move (3,5), no own piece (3,5), not free", 6, 10},
      {"R7/P4k2/8/8/8/8/6r1/4K3 w - - 0 1",
       "rook ending, own rook in front on the seventh -(100,100); no enemy (25,50), free (20,40)", -55, -10},
      {"Q7/P4k2/8/8/8/8/6q1/4K3 w - - 0 1",
       "queen ending: own queen in front on the seventh -(10,10), no enemy (25,50), seventh (40,40); a8 covered "
       "by the enemy queen only",
       55, 80},
      {"k7/8/8/8/4P3/8/8/4K2R w - - 0 1", "e4, fourth rank: can move (1,2), nothing else yet", 1, 2},
      {"k7/4P3/8/8/8/8/8/4K2R w - - 0 1", "e7: can move (5,10), no own piece (5,10), no enemy (25,50), free (20,40)",
       55, 110},
      {"k7/8/4P3/8/8/4P3/8/4K2R w - - 0 1", "doubled: the front pawn e6 counts, as alone (31,60)", 31, 60},
      {"k7/8/8/8/8/8/8/4K2R w - - 0 1", "no passer: nothing", 0, 0},
      {"R7/7k/P7/8/8/8/7r/4K3 w - - 0 1",
       "rook ending, own rook in front of a6 -(25,25); can move (3,5), no enemy (15,30), free (10,20)", 3, 30},
      {"kq6/8/8/8/4P3/8/7Q/6K1 w - - 0 1", "queen ending, e4: can move (1,2), fourth rank (5,5)", 6, 7},
      {"kq6/8/8/4P3/8/8/7Q/6K1 w - - 0 1",
       "queen ending, e5: can move (2,3), no enemy (5,10), e8 covered by the queen, fifth rank (10,10)", 17, 23},
      {"kq6/8/4P3/8/8/8/7Q/6K1 w - - 0 1",
       "queen ending, e6: can move (3,5), no own piece (3,5), no enemy (15,30), sixth rank (20,20)", 41, 60},
      {"2k3r1/7K/8/7P/8/8/8/R7 w - - 0 1",
       "rook ending, h5: king in front cut off on the g-file -(0,2^3); can move (2,3), no enemy (5,10), free "
       "(5,10)",
       12, 15},
  };
  for (const Case &c : cases)
    for (bool mirrored : {false, true}) {
      const std::string fen = mirrored ? MirrorFen(c.fen) : c.fen;
      typePOS *P = FixturePosition(fen.c_str());
      typePawnEval pawn;
      PieceTermsOf(P, &pawn);  // the attack maps the terms read
      const Packed v = Unpack(PassedPawnTerms(P, &pawn, (MaterialEntry(P).flags >> 2) & 7));
      const int sign = mirrored ? -1 : 1;
      EXPECT_EQ(v.opening, sign * c.opening) << c.arithmetic << ": " << fen;
      EXPECT_EQ(v.endgame, sign * c.endgame) << c.arithmetic << ": " << fen;
    }
}

}  // namespace
