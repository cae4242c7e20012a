// How the evaluation combines its parts: the blend of the opening and ending halves by phase,
// the material score and multiplier, the draw weights, the lazy exit at its exact margins, and
// the evaluation noise drawn from a seeded generator.
#include "eval_fixture.h"

namespace {

class Combination : public EvaluationTest {};

TEST_F(Combination, BlendOfTheTwoHalvesByPhase) {
  struct Case {
    int opening, endgame, phase, blended;
  } cases[] = {
      {100, -50, 0, -50},  // bare ending: the endgame half
      {100, -50, 32, 100},  // full board: the opening half (read back +1 under a negative endgame half)
      {100, -50, 40, 100},  // the phase count is capped at 32
      {100, -50, 16, 25},   // (1600 - 800) / 32
      {100, -50, 5, -26},   // (500 - 1350) / 32 = -26.6, toward zero
      {-7, 3, 1, 2},        // (-7 + 93) / 32 = 2.7
      {-7, -3, 31, -6},     // (-217 - 3) / 32 = -6.9
      {-300, 200, 24, -175},  // (-7200 + 1600) / 32
  };
  for (const Case &c : cases)
    EXPECT_EQ(Interpolate(Pack(c.opening, c.endgame), c.phase), c.blended)
        << "(" << c.opening << "," << c.endgame << ") at phase " << c.phase;
}

// The value from its parts: v = blend(pawn score + piece-square sum + piece terms + passed-pawn
// terms), then ((v + M) * token) / 128, then the draw weight of the side ahead (its share of the
// first 100 centipawns, in 64ths). Over positions from games, at every phase, and a few endings
// with a multiplier other than 128.
TEST_F(Combination, ValueFromItsParts) {
  std::vector<std::string> fens = {
      "r3k3/pp3ppp/2b5/8/8/2B5/PP3PPP/R3K3 w - - 0 1",  // rook and bishops of opposite colours: 5 + 112
      "3rk3/pp3ppp/8/8/8/8/PP3PPP/3RK3 w - - 0 1",      // rook against rook: 2 * 5 + 96
      "2q1k3/pp4pp/8/8/8/8/PP4PP/2Q1K3 b - - 0 1",      // queen against queen: 4 + 112
      "r3k3/1p3pp1/8/8/8/8/1PP2PP1/R3K1N1 w - - 0 1",   // a knight up
  };
  for (const std::string &fen : ReadLines("game_positions.fen")) fens.push_back(fen);
  int checked = 0;
  for (const std::string &fen : fens) {
    typePOS *P = FixturePosition(fen.c_str());
    const typeMATERIAL m = MaterialEntry(P);
    const int phase = MATERIAL_PHASE(P->DYN->material);
    // Positions the ending rules after the combination may change are another test's.
    if (phase == 0 || (m.flags & (32 | 64 | 128)) || (m.flags & 3) != 3 || P->DYN->reversible > 50) continue;
    typePawnEval pawn;
    PawnEval(P, &pawn);
    sint32 V = pawn.SCORE + P->DYN->STATIC;
    V += PieceTerms(P, &pawn);
    V += PassedPawnTerms(P, &pawn, (m.flags >> 2) & 7);
    int v = ((Interpolate(V, phase) + m.Value) * m.token) / 128;
    if (v <= 0) v += (std::min(-v, 100) * pawn.bDrawWeight) >> 6;
    else v -= (std::min(v, 100) * pawn.wDrawWeight) >> 6;
    EXPECT_EQ(WhiteView(fen.c_str()), v) << fen << " token " << (int)m.token << " phase " << phase;
    checked++;
  }
  EXPECT_GE(checked, 200);
}

// A position after a move, as the search leaves it: the previous ply with the given positional
// part and count of lazy plies in a row, the cache empty.
typePOS *AfterMove(const char *fen, const char *text, int previous_positional, int previous_lazy, int *move) {
  typePOS *P = FixturePosition(fen);
  Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);
  P->DYN->PositionalValue = previous_positional;
  P->DYN->lazy = (uint8)previous_lazy;
  *move = (int)LegalMove(P, text);
  EXPECT_NE(*move, 0) << fen << " " << text;
  Make(P, (uint32)*move);
  EvalHashClear();
  PawnHashReset();
  return P;
}

// The estimate the lazy test makes (White's view): the piece-square change of the move, blended
// by phase, plus the previous positional part, plus the material score.
int Estimate(typePOS *P, int move, int previous_positional, int *positional) {
  const int from = MOVE_FROM(move), to = MOVE_TO(move), piece = P->sq[to];
  sint32 d = PieceSquareValue[piece][to] - PieceSquareValue[piece][from];
  if (P->DYN->cp) d -= PieceSquareValue[P->DYN->cp][to];
  *positional = Interpolate(d, MATERIAL_PHASE(P->DYN->material)) + previous_positional;
  return *positional + MaterialEntry(P).Value;
}

// The lazy exit is taken when the estimate lies more than 16 per previous lazy ply outside the
// window, seen from the side that just moved, and not at the margin itself.
TEST_F(Combination, LazyExitAtItsMargins) {
  struct Case {
    const char *fen, *move;
  } cases[] = {
      {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", "f1b5"},  // White moves
      {"r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3", "g8f6"},  // Black moves
      {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", "e4d5"},      // a capture
  };
  for (const Case &c : cases)
    for (int L : {0, 1, 3}) {
      const int previous = 37;
      int move, positional;
      typePOS *P = AfterMove(c.fen, c.move, previous, L, &move);
      const int T = Estimate(P, move, previous, &positional);
      const bool white_moved = !P->wtm;
      const int t = white_moved ? T : -T;  // the estimate from the mover's side
      struct Window {
        int min, max;
        bool lazy;
      } windows[] = {
          {t + 16 * L + 1, t + 16 * L + 500, true},    // estimate just below min - 16L
          {t + 16 * L, t + 16 * L + 500, false},       // at the margin: full evaluation
          {t - 16 * L - 500, t - 16 * L - 1, true},    // just above max + 16L
          {t - 16 * L - 500, t - 16 * L, false},
      };
      for (const Window &w : windows) {
        P = AfterMove(c.fen, c.move, previous, L, &move);
        Eval(P, w.min, w.max, move);
        const typeDYNAMIC *D = P->DYN;
        SCOPED_TRACE(testing::Message() << c.fen << " " << c.move << " lazy plies " << L << " window " << w.min
                                        << ".." << w.max << " estimate " << t);
        if (w.lazy) {
          EXPECT_EQ(D->lazy, L + 1);
          EXPECT_EQ(D->Value, P->wtm ? T : -T);
          EXPECT_EQ(D->PositionalValue, positional);
        } else {
          EXPECT_EQ(D->lazy, 0);
        }
      }
    }
}

// Where the ending rules may still call the position a draw, no window makes the evaluation lazy:
// a lone minor with at most one pawn file, and king, bishop and knight against king.
TEST_F(Combination, NoLazyExitWhereAnEndingRuleMayDraw) {
  struct Case {
    const char *fen, *move, *mirrored_move;
    bool lazy;
  } cases[] = {
      {"4k3/8/8/8/8/8/5PP1/3BK3 w - - 0 1", "d1c2", "d8c7", true},   // bishop and two pawn files
      {"4k3/8/8/8/8/8/6P1/3BK3 w - - 0 1", "d1c2", "d8c7", false},   // one pawn file
      {"4k3/8/8/8/8/8/8/2NBK3 w - - 0 1", "d1c2", "d8c7", false},    // bishop and knight
  };
  for (const Case &c : cases)
    for (bool mirrored : {false, true}) {
      const std::string fen = mirrored ? MirrorFen(c.fen) : c.fen;
      int move;
      typePOS *P = AfterMove(fen.c_str(), mirrored ? c.mirrored_move : c.move, mirrored ? -4000 : 4000, 0, &move);
      Eval(P, -50, 50, move);
      EXPECT_EQ(P->DYN->lazy, c.lazy ? 1 : 0) << fen;
    }
}

// The noise of "RandomCount" terms of "RandomBits" bits: for a seed, the sums the generator
// gives evaluation after evaluation (worked out from the generator's steps), added to the quiet
// value; a count of 0 adds nothing and leaves the generator where it was.
TEST_F(Combination, NoiseSequenceForAFixedSeed) {
  const char *fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  const int quiet = FreshFen(fen);
  struct Case {
    uint64 seed;
    int count, bits;
    int noise[8];
  } cases[] = {
      {12345, 3, 2, {-1, -1, 1, 2, -3, 0, -5, 2}},
      {2026, 8, 3, {-12, -10, -2, 3, -14, -8, -8, 19}},
      {31, 5, 2, {1, -4, 4, 4, -6, -1, 2, 4}},
      {7, 1, 1, {-1, 0, 0, 0, 0, 1, 0, -1}},
  };
  for (const Case &c : cases) {
    RANDOM_COUNT = c.count;
    RANDOM_BITS = c.bits;
    InitRandom32(c.seed);
    for (int i = 0; i < 8; i++)
      EXPECT_EQ(FreshFen(fen) - quiet, c.noise[i]) << "seed " << c.seed << " count " << c.count << " bits " << c.bits
                                                   << " draw " << i;
  }
  RANDOM_COUNT = 0;
  InitRandom32(12345);
  const uint64 state = Rand[0].RandKey;
  for (int i = 0; i < 4; i++) EXPECT_EQ(FreshFen(fen), quiet);
  EXPECT_EQ(Rand[0].RandKey, state);
}

}  // namespace
