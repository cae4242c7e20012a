// Special endings against their rules: the king-and-pawn tables against a retrograde analysis
// made here, the bishop-and-knight corner steering on both bishop colours, the lone-minor draws
// and their exceptions, and the passed-pawn terms that read pieces and attacks. Every case is
// checked for both colours (the board mirrored).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "board_text.h"
#include "evaluation_terms.h"
#include "position_fixture.h"

namespace {

struct Pair {
  int o, e;  // opening, endgame
};

class EndingRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FixtureTables();
    SetOptionDefaults();
    InitMaterialValue();
  }
};

// ---------------------------------------------------------------- king and pawn against king
// The side with the pawn is White, its pawn moving up; "win" = White wins.
int File(int s) { return s % 8; }
int Rank(int s) { return s / 8; }
bool Near(int a, int b) { return a != b && abs(File(a) - File(b)) <= 1 && abs(Rank(a) - Rank(b)) <= 1; }
bool PawnHits(int p, int s) { return Rank(s) == Rank(p) + 1 && abs(File(s) - File(p)) == 1; }
// The squares next to each square.
struct Neighbours {
  int n[64], sq[64][8];
  Neighbours() {
    for (int a = 0; a < 64; a++) {
      n[a] = 0;
      for (int b = 0; b < 64; b++)
        if (Near(a, b)) sq[a][n[a]++] = b;
    }
  }
};
const Neighbours Around;

struct KpkAnalysis {
  bool rook_promotion = true, double_step = true;
  std::vector<uint8> win = std::vector<uint8>(2 * 64 * 64 * 64);  // [white to move][wk][bk][p]
  uint8 &At(int white_to_move, int wk, int bk, int p) { return win[((white_to_move * 64 + wk) * 64 + bk) * 64 + p]; }
};

bool Legal(bool white_to_move, int wk, int bk, int p) {
  if (wk == bk || wk == p || bk == p || Near(wk, bk) || Rank(p) < 1 || Rank(p) > 6) return false;
  return !(white_to_move && PawnHits(p, bk));
}

// Black to move after the pawn became a queen or rook on q: the ending is won unless Black takes
// the new piece or has no move without being in check.
bool PromotionWins(int wk, int bk, int q, bool queen) {
  bool hit[64] = {};
  const int steps[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (int d = 0; d < (queen ? 8 : 4); d++)
    for (int f = File(q) + steps[d][0], r = Rank(q) + steps[d][1]; f >= 0 && f < 8 && r >= 0 && r < 8;
         f += steps[d][0], r += steps[d][1]) {
      hit[8 * r + f] = true;
      if (8 * r + f == wk) break;  // Black's king does not block the squares behind it
    }
  if (Near(bk, q) && !Near(wk, q)) return false;
  for (int i = 0; i < Around.n[bk]; i++) {
    const int t = Around.sq[bk][i];
    if (t != q && !Near(wk, t) && !hit[t]) return true;
  }
  return hit[bk];  // no move: mate, or stalemate
}

bool WhiteMoveWins(KpkAnalysis &a, int wk, int bk, int p) {
  for (int i = 0; i < Around.n[wk]; i++) {
    const int t = Around.sq[wk][i];
    if (t != p && !Near(t, bk) && a.At(0, t, bk, p)) return true;
  }
  const int q = p + 8;
  if (q == wk || q == bk) return false;
  if (Rank(q) == 7) return PromotionWins(wk, bk, q, true) || (a.rook_promotion && PromotionWins(wk, bk, q, false));
  if (a.At(0, wk, bk, q)) return true;
  return a.double_step && Rank(p) == 1 && p + 16 != wk && p + 16 != bk && a.At(0, wk, bk, p + 16);
}

bool BlackMoveLoses(KpkAnalysis &a, int wk, int bk, int p) {
  bool any = false;
  for (int i = 0; i < Around.n[bk]; i++) {
    const int t = Around.sq[bk][i];
    if (t == wk || Near(t, wk) || PawnHits(p, t)) continue;
    if (t == p) return false;  // takes the pawn
    any = true;
    if (!a.At(1, wk, t, p)) return false;
  }
  return any || PawnHits(p, bk);
}

// Least fixed point of "White can force a win", all files solved alike (advanced pawns first,
// which only shortens the passes).
void Solve(KpkAnalysis &a) {
  for (bool changed = true; changed;) {
    changed = false;
    for (int p = 55; p >= 8; p--)
      for (int wk = 0; wk < 64; wk++)
        for (int bk = 0; bk < 64; bk++)
          for (int w = 0; w < 2; w++) {
            if (a.At(w, wk, bk, p) || !Legal(w, wk, bk, p)) continue;
            if (w ? WhiteMoveWins(a, wk, bk, p) : BlackMoveLoses(a, wk, bk, p)) a.At(w, wk, bk, p) = 1, changed = true;
          }
  }
}

bool TableWins(bool white_to_move, int wk, int bk, int p) {
  const uint8 *t = white_to_move ? VorpaWTM : VorpaBTM;
  return (t[wk * 384 + bk * 6 + Rank(p) - 1] >> File(p)) & 1;
}

// Value of a won king-and-pawn ending, White's view: the pawn's endgame square bonus + 250 + 75
// per rank (negated for Black's pawn).
int KpkWinValue(typePOS *P) {
  const bool white = P->bitboard[wEnumP] != 0;
  const int rank = white ? RANK(BSF(P->bitboard[wEnumP])) : 7 - RANK(BSF(P->bitboard[bEnumP]));
  return EndgameOf((sint32)P->DYN->STATIC) + (white ? 1 : -1) * (250 + 75 * rank);
}

// Runs check(P, sign, fen) on the position and on its colour mirror, where White's view of every
// term changes sign.
template <class F> void BothColours(const char *fen, F check) {
  for (int mirrored = 0; mirrored < 2; mirrored++) {
    const std::string text = mirrored ? MirroredFen(fen) : fen;
    check(FixturePosition(text.c_str()), mirrored ? -1 : 1, text);
  }
}

int WhiteViewFresh(typePOS *P) {
  EvalHashClear();
  PawnHashReset();
  Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);
  return P->wtm ? P->DYN->Value : -P->DYN->Value;
}

TEST_F(EndingRules, KingPawnTablesMatchARetrogradeAnalysis) {
  KpkAnalysis full, no_rook, no_double;
  no_rook.rook_promotion = false;
  no_double.double_step = false;
  Solve(full), Solve(no_rook), Solve(no_double);
  // Known results: White Kd6, Pd5, Black Kd8 wins with either side to move; Ke1, Pe2 against
  // Ke8 wins only with White to move.
  EXPECT_TRUE(full.At(1, D6, D8, D5) && full.At(0, D6, D8, D5));
  EXPECT_TRUE(full.At(1, E1, E8, E2) && !full.At(0, E1, E8, E2));

  int compared = 0, mismatches = 0;
  std::vector<std::string> rook_only, double_only;
  for (int w = 0; w < 2; w++)
    for (int wk = 0; wk < 64; wk++)
      for (int bk = 0; bk < 64; bk++)
        for (int p = 8; p < 56; p++) {
          if (!Legal(w, wk, bk, p)) continue;
          compared++;
          const bool want = full.At(w, wk, bk, p);
          const std::string fen = BoardFen({{'K', wk}, {'k', bk}, {'P', p}}, w ? "w" : "b");
          if (TableWins(w, wk, bk, p) != want && ++mismatches <= 10)
            ADD_FAILURE() << fen << ": the analysis says " << (want ? "win" : "draw");
          if (want && !no_rook.At(w, wk, bk, p)) rook_only.push_back(fen);
          if (want && !no_double.At(w, wk, bk, p)) double_only.push_back(fen);
        }
  EXPECT_EQ(mismatches, 0) << "of " << compared;
  // Positions won only by promoting to a rook, and only by a double step, exist and were compared.
  ASSERT_FALSE(rook_only.empty());
  ASSERT_FALSE(double_only.empty());
  // The evaluation reads the tables for either colour: some of those positions, and their mirror.
  for (const std::vector<std::string> *list : {&rook_only, &double_only})
    for (size_t i = 0; i < list->size(); i += list->size() / 4 + 1)
      for (const std::string &fen : {(*list)[i], MirroredFen((*list)[i])}) {
        typePOS *P = FixturePosition(fen.c_str());
        EXPECT_EQ(WhiteViewFresh(P), KpkWinValue(P)) << fen;
      }
}

// A queen ending with a free passer on the b-file on each rank from the fourth: every term of its
// rank (nothing of the enemy's on or against the file ahead; the queen on h3 holds b3, behind).
TEST_F(EndingRules, FreePasserOfAQueenEndingOnEveryRank) {
  const Pair can_move[8] = {{0, 0}, {0, 0}, {0, 0}, {1, 2}, {2, 3}, {3, 5}, {5, 10}, {0, 0}};
  const Pair own_clear[8] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {3, 5}, {5, 10}, {0, 0}};
  const Pair enemy_clear[8] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {5, 10}, {15, 30}, {25, 50}, {0, 0}};
  const Pair free_file[8] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {5, 10}, {10, 20}, {20, 40}, {0, 0}};
  const Pair queen_rank[8] = {{0, 0}, {0, 0}, {0, 0}, {5, 5}, {10, 10}, {20, 20}, {40, 40}, {0, 0}};
  for (int r = 3; r <= 6; r++) {
    const std::string board = BoardFen({{'K', G1}, {'Q', H1}, {'k', G8}, {'q', H3}, {'P', 8 * r + FB}});
    BothColours(board.c_str(), [&](typePOS *P, int sign, const std::string &fen) {
      typePawnEval pawn;
      PawnEval(P, &pawn);
      const sint32 v = PassedPawnTerms(P, &pawn, (MaterialEntry(P).flags >> 2) & 7);
      const int o = can_move[r].o + own_clear[r].o + enemy_clear[r].o + free_file[r].o + queen_rank[r].o;
      const int e = can_move[r].e + own_clear[r].e + enemy_clear[r].e + free_file[r].e + queen_rank[r].e;
      EXPECT_EQ(OpeningOf(v), sign * o) << fen;
      EXPECT_EQ(EndgameOf(v), sign * e) << fen;
    });
  }
}

// ---------------------------------------------------------------- after the combination
// King, bishop and knight against king: the attacker loses 20 per king step from the nearer
// corner of the bishop's colour and 10 per step from the nearest edge.
TEST_F(EndingRules, BishopKnightCornerSteering) {
  struct Case {
    const char *fen;
    int steering;
    const char *why;
  } cases[] = {
      // Dark-squared bishop h2 (corners a1, h8).
      {"7k/8/8/8/8/6K1/6NB/8 w - - 0 1", 0, "h8: the right corner"},
      {"8/8/8/8/8/6K1/6NB/k7 w - - 0 1", 0, "a1: the other right corner"},
      {"k7/8/8/8/8/6K1/6NB/8 w - - 0 1", 140, "a8: 7 from a1 and h8, on the edge"},
      {"6k1/8/8/8/8/6K1/6NB/8 w - - 0 1", 20, "g8: 1 from h8, on the edge"},
      {"8/8/8/8/8/6K1/1k4NB/8 w - - 0 1", 30, "b2: 1 from a1, 1 from the edge"},
      {"8/8/8/3k4/8/6K1/6NB/8 w - - 0 1", 110, "d5: 4 from both corners, 3 from the edges"},
      {"8/8/2k5/8/8/6K1/6NB/8 w - - 0 1", 120, "c6: 5 from both, 2 from the edges"},
      // Light-squared bishop h1 (corners a8, h1).
      {"k7/8/8/8/8/8/6KN/7B w - - 0 1", 0, "a8"},
      {"7k/8/8/8/8/8/6KN/7B w - - 0 1", 140, "h8: 7 from a8 and h1"},
      {"8/8/8/8/8/8/6KN/k6B w - - 0 1", 140, "a1"},
      {"8/1k6/8/8/8/8/6KN/7B w - - 0 1", 30, "b7: 1 from a8, 1 from the edge"},
      {"8/8/8/3k4/8/8/6KN/7B w - - 0 1", 90, "d5: 3 from a8, 3 from the edges"},
      {"8/8/8/8/8/8/2k3KN/7B w - - 0 1", 110, "c2: 5 from h1, 1 from the edge"},
  };
  for (const Case &c : cases)
    BothColours(c.fen, [&](typePOS *P, int sign, const std::string &fen) {
      const uint8 flags = MaterialEntry(P).flags;
      ASSERT_TRUE(flags & MAT_KBNK) << fen;
      const int v = 500 * sign;  // the attacker's side ahead
      EXPECT_EQ(EndingCorrections(P, v, flags).v, v - sign * c.steering) << c.why << ": " << fen;
    });
}


// A lone minor piece with pawns it cannot promote: a draw, whatever the score says. The side
// ahead is to move (the stalemate guess is for the other side to move).
TEST_F(EndingRules, LoneMinorDraws) {
  struct Case {
    const char *fen;
    bool drawn;
    const char *why;
  } cases[] = {
      {"7k/8/8/7P/8/8/4B3/4K3 w - - 0 1", true, "light bishop, h-pawn, king on h8"},
      {"8/6k1/8/7P/7P/8/4B3/4K3 w - - 0 1", true, "king on g7, next to h8"},
      {"5k2/8/8/7P/8/8/4B3/4K3 w - - 0 1", false, "king on f8, not next to h8"},
      {"7k/8/8/7P/8/8/3PB3/4K3 w - - 0 1", false, "a pawn off the h-file"},
      {"7k/8/8/7P/8/8/8/2B1K3 w - - 0 1", false, "dark bishop covers h8"},
      {"7k/6p1/7p/7P/8/8/4B3/4K3 w - - 0 1", false, "h5 against exactly h6 and g7"},
      {"7k/8/7p/7P/8/8/4B3/4K3 w - - 0 1", true, "h5 against h6 alone"},
      {"7k/6p1/7p/8/7P/8/4B3/4K3 w - - 0 1", true, "h6 and g7 against h4"},
      {"k7/8/8/8/P7/8/8/2B1K3 w - - 0 1", true, "dark bishop, a-pawn, king on a8"},
      {"2k5/8/8/8/P7/8/8/2B1K3 w - - 0 1", false, "king on c8, not next to a8"},
      {"8/1k6/8/8/P7/8/8/2B1K3 w - - 0 1", true, "king on b7"},
      {"k7/1p6/p7/P7/8/8/8/2B1K3 w - - 0 1", false, "a5 against exactly a6 and b7"},
      {"k7/1p6/p7/8/P7/8/8/2B1K3 w - - 0 1", true, "a6 and b7 against a4"},
      {"k7/8/8/8/P7/8/4B3/4K3 w - - 0 1", false, "light bishop covers a8"},
      {"k7/P7/8/8/8/8/8/1N2K3 w - - 0 1", true, "knight, pawn a7, king a8"},
      {"8/Pk6/8/8/8/8/8/1N2K3 w - - 0 1", true, "knight, pawn a7, king b7"},
      {"8/P1k5/8/8/8/8/8/1N2K3 w - - 0 1", false, "knight, pawn a7, king c7"},
      {"7k/7P/8/8/8/8/8/1N2K3 w - - 0 1", true, "knight, pawn h7, king h8"},
      {"8/6kP/8/8/8/8/8/1N2K3 w - - 0 1", true, "knight, pawn h7, king g7"},
      {"k7/P7/8/8/8/8/7P/1N2K3 w - - 0 1", false, "knight, a7 not the only pawn"},
      {"7k/8/8/8/8/8/7p/1N2K3 w - - 0 1", true, "lone knight, no pawn of its own"},
  };
  for (const Case &c : cases)
    BothColours(c.fen, [&](typePOS *P, int sign, const std::string &fen) {
      const uint8 flags = MaterialEntry(P).flags;
      ASSERT_TRUE(flags & (sign > 0 ? MAT_WHITE_ONE_MINOR : MAT_BLACK_ONE_MINOR)) << fen;
      const int v = 300 * sign;
      const typeEnding e = EndingCorrections(P, v, flags);
      EXPECT_EQ(e.v, c.drawn ? 0 : v) << c.why << ": " << fen;
      EXPECT_EQ(e.drawn, c.drawn) << c.why << ": " << fen;
    });
}


// ---------------------------------------------------------------- passed pawns with pieces
// The most advanced pawn of each passed file, from its fourth rank: a free square in front, no
// own and no enemy piece on the file ahead, no square ahead held by the enemy alone; rook and
// queen endings add their own terms.
TEST_F(EndingRules, PassedPawnTermsWithPieces) {
  struct Case {
    const char *fen;
    int opening, endgame;
    const char *sum;
  } cases[] = {
      {"n6k/8/8/3P4/8/8/8/4K3 w - - 0 1", 12, 23, "d5: can move (2, 3), enemy clear (5, 10), free (5, 10)"},
      {"3R4/8/3P3k/8/8/8/8/K7 w - - 0 1", 28, 55,
       "d6 with its rook on d8: can move (3, 5), enemy clear (15, 30), free (10, 20)"},
      {"4r3/3kP3/8/8/8/8/8/4K3 w - - 0 1", 5, 10, "e7 under the rook, e8 held by the king: own file clear (5, 10)"},
      {"1R6/1P4k1/8/8/8/8/7r/4K3 w - - 0 1", -55, -10,
       "rook ending, b7 behind its rook: -(100, 100), enemy clear (25, 50), free (20, 40)"},
      {"1R6/8/1P4k1/8/8/8/7r/4K3 w - - 0 1", 3, 30,
       "rook ending, b6 behind its rook: -(25, 25), can move (3, 5), enemy clear (15, 30), free (10, 20)"},
      {"4k3/K7/8/P7/8/8/7R/1r6 w - - 0 1", 12, 15,
       "rook ending, a5 with its king on a7 cut off by the rook on b1: -(0, 2^3), can move (2, 3), enemy "
       "clear (5, 10), free (5, 10)"},
      {"2Q5/2P5/6k1/8/8/7q/8/4K3 w - - 0 1", 55, 80,
       "queen ending, c7 behind its queen: -(10, 10), rank (40, 40), enemy clear (25, 50); c8 held by the "
       "queen on h3 alone"},
      {"4k3/8/8/7q/P7/8/8/Q3K3 w - - 0 1", 6, 7,
       "queen ending, a4: can move (1, 2), a5 held by the queen on h5 alone, rank (5, 5)"},
      {"8/2K1k3/8/3P4/8/8/8/N7 w - - 0 1", 12, 23,
       "d5: d6 to d8 held by both kings count as free: can move (2, 3), enemy clear (5, 10), free (5, 10)"},
      {"4k3/8/3p4/3P4/8/8/8/4K3 w - - 0 1", 0, 0, "a blocked pawn is not passed"},
      {"4k3/8/8/8/8/2P5/8/4K3 w - - 0 1", 0, 0, "third rank: nothing"},
  };
  for (const Case &c : cases)
    BothColours(c.fen, [&](typePOS *P, int sign, const std::string &fen) {
      typePawnEval pawn;
      PawnEval(P, &pawn);
      const sint32 v = PassedPawnTerms(P, &pawn, (MaterialEntry(P).flags >> 2) & 7);
      EXPECT_EQ(OpeningOf(v), sign * c.opening) << c.sum << ": " << fen;
      EXPECT_EQ(EndgameOf(v), sign * c.endgame) << c.sum << ": " << fen;
    });
}


}  // namespace
