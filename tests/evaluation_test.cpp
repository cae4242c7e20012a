// Positional evaluation: colour symmetry over positions from real games, the caches and the lazy
// exit, the noise, the attack maps, hand-worked piece terms and the special endings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "eval_fixture.h"

namespace {

class Evaluation : public EvaluationTest {};

// Squares where a rook is shut in by its king on b1, c1, f1, g1 (or b8, c8, f8, g8).
uint64 RookTrappedFor(int king) {
  auto bits = [](std::initializer_list<int> squares, bool top) {
    uint64 b = 0;
    for (int s : squares) b |= 1ULL << (top ? s ^ 56 : s);
    return b;
  };
  bool top = RANK(king) == R8;
  if (RANK(king) != R1 && !top) return 0;
  switch (FILE_OF(king)) {
    case FB: return bits({A1, A2}, top);
    case FC: return bits({A1, B1, A2, B2}, top);
    case FF: return bits({G1, H1, G2, H2}, top);
    case FG: return bits({H1, H2}, top);
  }
  return 0;
}

// Cases where the evaluation treats the colours differently on purpose.
bool ColoursTreatedDifferently(typePOS *P) {
  const uint64 *bb = P->bitboard;
  // Two knights without pawns against pawns alone: White's pair keeps a small scale factor,
  // Black's pair scores nothing.
  auto pieces = [&](int own) {
    return bb[wEnumN + own] | bb[wEnumBL + own] | bb[wEnumBD + own] | bb[wEnumR + own] | bb[wEnumQ + own];
  };
  if (POPCNT(bb[wEnumN]) == 2 && pieces(0) == bb[wEnumN] && !bb[wEnumP] && !pieces(8)) return true;
  if (POPCNT(bb[bEnumN]) == 2 && pieces(8) == bb[bEnumN] && !bb[bEnumP] && !pieces(0)) return true;
  // Two rooks shut in by their king: White looks at the lower one, Black at the higher one.
  if (POPCNT(bb[wEnumR] & RookTrappedFor(P->wKsq)) >= 2) return true;
  if (POPCNT(bb[bEnumR] & RookTrappedFor(P->bKsq)) >= 2) return true;
  return false;
}

TEST_F(Evaluation, ColourMirrorGivesTheSameValue) {
  std::vector<std::string> fens = ReadLines("game_positions.fen");
  ASSERT_GE(fens.size(), 300u);
  int compared = 0;
  for (const std::string &fen : fens) {
    std::string mirror = MirrorFen(fen);
    typePOS *P = FixturePosition(fen.c_str(), 0);
    typePOS *Q = FixturePosition(mirror.c_str(), 1);
    if (ColoursTreatedDifferently(P)) continue;
    int v = Fresh(P), w = Fresh(Q);
    EXPECT_EQ(v, w) << fen << "  vs  " << mirror;
    compared++;
  }
  EXPECT_GE(compared, 290);
}

// The full evaluation builds the same attack, check and x-ray maps as the mobility pass.
TEST_F(Evaluation, FullEvaluationLeavesTheMobilityMaps) {
  for (const std::string &fen : ReadLines("game_positions.fen")) {
    typePOS *P = FixturePosition(fen.c_str());
    Mobility(P);
    const typeDYNAMIC want = *P->DYN;
    uint8 xw[64], xb[64];
    memcpy(xw, P->XRAYw, 64);
    memcpy(xb, P->XRAYb, 64);
    memset(P->XRAYw, 0xFF, 64);
    memset(P->XRAYb, 0xFF, 64);
    Fresh(P);
    const typeDYNAMIC *D = P->DYN;
    if (MATERIAL_PHASE(D->material) == 0) continue;  // pawn endings keep no x-rays
    EXPECT_EQ(D->wAtt, want.wAtt) << fen;
    EXPECT_EQ(D->bAtt, want.bAtt) << fen;
    EXPECT_EQ(D->wKcheck, want.wKcheck) << fen;
    EXPECT_EQ(D->bKcheck, want.bKcheck) << fen;
    EXPECT_EQ(D->wXray, want.wXray) << fen;
    EXPECT_EQ(D->bXray, want.bXray) << fen;
    for (uint64 x = D->wXray; x; BitClear(x)) EXPECT_EQ(P->XRAYw[BSF(x)], xw[BSF(x)]) << fen;
    for (uint64 x = D->bXray; x; BitClear(x)) EXPECT_EQ(P->XRAYb[BSF(x)], xb[BSF(x)]) << fen;
  }
}

// Second evaluations come from the caches and must not differ from a fresh one.
TEST_F(Evaluation, CacheHitsGiveTheFreshValue) {
  for (const std::string &fen : ReadLines("game_positions.fen")) {
    typePOS *P = FixturePosition(fen.c_str());
    const int fresh = Fresh(P);
    const int positional = P->DYN->PositionalValue;
    const uint64 att = P->DYN->wAtt | P->DYN->bAtt;
    Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);  // evaluation-cache hit
    EXPECT_EQ(P->DYN->Value, fresh) << fen;
    EXPECT_EQ(P->DYN->lazy, 0) << fen;
    EXPECT_EQ(P->DYN->exact, 0) << fen;
    EXPECT_EQ(P->DYN->wAtt | P->DYN->bAtt, att) << fen;
    if (MATERIAL_PHASE(P->DYN->material)) {
      EXPECT_EQ(P->DYN->PositionalValue, positional) << fen;
    }
    EvalHashClear();  // pawn-cache hit only
    Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);
    EXPECT_EQ(P->DYN->Value, fresh) << fen;
  }
}

// A known result is cached as found at the root and read at the reader's height: 64 less for a
// win and 64 more for a loss per ply of height, as the triple bases' scores count distance.
TEST_F(Evaluation, CachedValueBeyondOrdinaryRangeIsExactAtTheReadersHeight) {
  typePOS *P = FixturePosition("8/8/4k3/8/8/3QK3/8/8 w - - 0 1");
  const uint64 key = P->DYN->HASH;
  struct Case {
    int stored, height, value, exact;
  } cases[] = {{21000, 0, 21000, 1}, {-20000, 0, -20000, 1}, {15001, 0, 15001, 1}, {15000, 0, 15000, 0},
               {-15000, 0, -15000, 0}, {350, 0, 350, 0},  {21000, 7, 21000 - 448, 1}, {-20000, 3, -20000 + 192, 1},
               {15000, 9, 15000, 0},  {-350, 9, -350, 0}};
  for (const Case &c : cases) {
    EvalHash[0][key & (EVAL_HASH_SIZE - 1)] = (key & 0xFFFFFFFFFFFF0000ULL) | (uint16)c.stored;
    P->height = (uint16)c.height;
    Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);
    EXPECT_EQ(P->DYN->Value, c.value) << c.stored << " at height " << c.height;
    EXPECT_EQ(P->DYN->exact, c.exact) << c.stored;
  }
  P->height = 0;
  // A slot of another position (same slot, other upper bits) is not taken.
  EvalHash[0][key & (EVAL_HASH_SIZE - 1)] = ((key ^ (1ULL << 40)) & 0xFFFFFFFFFFFF0000ULL) | 21000;
  Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);
  EXPECT_NE(P->DYN->Value, 21000);
  EXPECT_EQ(P->DYN->exact, 0);
}

// Plays a move from the fixture's record onto the next one; the previous ply gets the given
// positional part and lazy count.
typePOS *AfterMove(const char *fen, int from, int to, int previous_positional, int previous_lazy) {
  typePOS *P = FixturePosition(fen);
  Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);
  P->DYN->PositionalValue = previous_positional;
  P->DYN->lazy = (uint8)previous_lazy;
  Make(P, (uint32)(from << 6 | to));
  EvalHashClear();
  return P;
}

TEST_F(Evaluation, LazyExitOnlyOutsideANarrowWindow) {
  const char *fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  // Widest window: always the full evaluation, however many lazy plies came before.
  for (int lazy : {0, 1, 5, 200}) {
    typePOS *P = AfterMove(fen, F1, B5, 4000, lazy);
    Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, F1 << 6 | B5);
    EXPECT_EQ(P->DYN->lazy, 0) << lazy;
    EXPECT_LT(abs(P->DYN->Value), 500) << lazy;
  }
  // White just moved; the estimate (about 4000 for White) lies far above a window around 0.
  typePOS *P = AfterMove(fen, F1, B5, 4000, 2);
  Eval(P, -50, 50, F1 << 6 | B5);
  EXPECT_EQ(P->DYN->lazy, 3);
  EXPECT_LT(P->DYN->Value, -3900);  // Black to move
  EXPECT_EQ(P->DYN->bAtt & (1ULL << E7), 1ULL << E7);  // maps filled for the search
  // The same estimate inside the window: full evaluation.
  P = AfterMove(fen, F1, B5, 4000, 2);
  Eval(P, 3900, 4100, F1 << 6 | B5);
  EXPECT_EQ(P->DYN->lazy, 0);
  // Margin: 16 per lazy ply in a row. An estimate of about 4000 against a window ending 40 lower
  // exits with no lazy ply before it, not with three.
  P = AfterMove(fen, F1, B5, 4000, 0);
  Eval(P, -50, 50, F1 << 6 | B5);
  const int T = -P->DYN->Value;  // the estimate, White's view
  P = AfterMove(fen, F1, B5, 4000, 0);
  Eval(P, T - 100, T - 40, F1 << 6 | B5);
  EXPECT_EQ(P->DYN->lazy, 1);
  P = AfterMove(fen, F1, B5, 4000, 3);
  Eval(P, T - 100, T - 40, F1 << 6 | B5);
  EXPECT_EQ(P->DYN->lazy, 0);
}

TEST_F(Evaluation, NoiseIsOffByDefaultAndBoundedWhenOn) {
  const char *fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  const int quiet = FreshFen(fen);
  for (int i = 0; i < 5; i++) EXPECT_EQ(FreshFen(fen), quiet);
  struct Case {
    int count, bits;
  } cases[] = {{1, 1}, {3, 2}, {8, 3}};
  for (const Case &c : cases) {
    RANDOM_COUNT = c.count;
    RANDOM_BITS = c.bits;
    const int bound = c.count * ((1 << c.bits) - 1);
    InitRandom32(12345);
    std::vector<int> first;
    bool varied = false;
    for (int i = 0; i < 200; i++) {
      int v = FreshFen(fen);
      EXPECT_LE(abs(v - quiet), bound) << c.count << " " << c.bits;
      varied |= v != quiet;
      first.push_back(v);
    }
    EXPECT_TRUE(varied) << c.count << " " << c.bits;
    InitRandom32(12345);  // the same seed draws the same noise
    for (int i = 0; i < 200; i++) EXPECT_EQ(FreshFen(fen), first[i]);
  }
}

TEST_F(Evaluation, PositionalGainOfQuietMoves) {
  const char *fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
  const int move = F1 << 6 | B5;
  sint16 &slot = MAX_POSITIONAL_GAIN[0][wEnumBL][move & 4095];
  slot = 0;
  typePOS *P = AfterMove(fen, F1, B5, -30, 0);
  Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, move);
  const int gain = P->DYN->PositionalValue + 30;  // White moved: gain = now - before
  EXPECT_EQ(slot, gain);
  // A smaller gain only lets the entry decay by one.
  P = AfterMove(fen, F1, B5, -30 + 50, 0);
  Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, move);
  EXPECT_EQ(slot, gain - 1);
  // No update after a lazy ply.
  P = AfterMove(fen, F1, B5, -30 + 50, 1);
  Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, move);
  EXPECT_EQ(slot, gain - 1);
  // Black's gain is the drop of White's positional part; captures are not counted.
  const char *capture = "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2";
  sint16 &pawn_slot = MAX_POSITIONAL_GAIN[0][wEnumP][(E4 << 6 | D5) & 4095];
  pawn_slot = 7;
  P = AfterMove(capture, E4, D5, 0, 0);
  Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, E4 << 6 | D5);
  EXPECT_EQ(pawn_slot, 7);
  const char *black = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
  sint16 &knight_slot = MAX_POSITIONAL_GAIN[0][bEnumN][(G8 << 6 | F6) & 4095];
  knight_slot = -500;
  P = AfterMove(black, G8, F6, 100, 0);
  Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, G8 << 6 | F6);
  EXPECT_EQ(knight_slot, 100 - P->DYN->PositionalValue);
}

TEST_F(Evaluation, EvalCommandPrintsWhitesViewAndChangesNothing) {
  struct Case {
    const char *fen;
  } cases[] = {{"1Q1r3k/2B1p1bp/6p1/3n4/3N4/1PP5/1P3PPP/2K1R3 w - - 5 28"},
               {"1Q1r3k/2B1p1bp/6p1/3n4/3N4/1PP5/1P3PPP/2K1R3 b - - 5 28"},
               {"8/8/8/4k3/8/8/4P3/4K3 b - - 0 1"}};
  for (const Case &c : cases) {
    const int white = WhiteView(c.fen);
    typePOS *P = FixturePosition(c.fen);
    ClearCaches();
    RANDOM_COUNT = 8;  // even the noise generator is left where it was
    const typeDYNAMIC before = *P->DYN;
    const uint64 noise = Rand[0].RandKey;
    std::vector<uint64> cache(EvalHash[0], EvalHash[0] + EVAL_HASH_SIZE);
    testing::internal::CaptureStdout();
    EvalCommand(P);
    std::string out = testing::internal::GetCapturedStdout();
    RANDOM_COUNT = 0;
    int printed = 0;
    ASSERT_EQ(sscanf(out.c_str(), "Total evaluation: %d (white side)\n", &printed), 1) << out;
    EXPECT_EQ(out, "Total evaluation: " + std::to_string(printed) + " (white side)\n");
    EXPECT_LE(abs(printed - white), 8) << c.fen;
    EXPECT_EQ(memcmp(&before, P->DYN, sizeof before), 0) << c.fen;
    EXPECT_EQ(Rand[0].RandKey, noise);
    EXPECT_TRUE(std::equal(cache.begin(), cache.end(), EvalHash[0])) << c.fen;
  }
}

// Piece terms worked out by hand; the shelter dangers come from the pawn entry. In every case
// at most one White piece touches the Black king zone (multiplier 1) and nothing touches the
// White one; each king's safety is scaled by the number of the other side's rooks and minors
// (neither side has a queen).
TEST_F(Evaluation, HandWorkedPieceTerms) {
  struct Case {
    const char *fen, *why;
    int opening, endgame;  // without king safety
    int black_zone_weight, white_pieces, black_pieces;
  } cases[] = {
      {"k7/8/8/8/8/8/8/3R3K w - - 0 1", "open file (23,16), 14 squares (2,3), beside own king (3,1)", 54, 59, 0,
       1, 0},
      {"k7/4p3/3n4/8/8/8/8/3R3K w - - 0 1",
       "pawn-defended knight in front, no pawn of ours to chase it (13,6), 11 squares; knight: four squares "
       "forward (6,8), beside its king (4,2)",
       38 - 28, 40 - 34, 0, 1, 1},
      {"k7/4p3/3n4/8/8/8/2P5/3R3K w - - 0 1", "the same with a pawn of ours below the knight (18,11)", 43 - 28,
       45 - 34, 0, 1, 1},
      {"7k/B1p5/1p6/8/8/8/8/7K w - - 0 1",
       "bishop a7 shut in by b6 and c7 -(80,80), one square forward (5,5), pawns on its colour -(2,2)", 5 - 2 - 80,
       5 - 2 - 80, 0, 1, 0},
      {"7k/8/8/8/8/8/6R1/K7 w - - 0 1", "rook beside the cornered king: zone weight 25, cramp (5,20)", 54 + 5,
       59 + 20, 25, 1, 0},
  };
  for (const Case &c : cases) {
    typePOS *P = FixturePosition(c.fen);
    typePawnEval pawn;
    PawnEval(P, &pawn);
    const int white_danger = (int)(pawn.wKdanger >> 16), black_danger = (int)(pawn.bKdanger >> 16);
    const int on_black = (((c.black_zone_weight >> 3) + black_danger) * c.white_pieces) >> 3;
    const int on_white = (white_danger * c.black_pieces) >> 3;
    const sint32 V = PieceTerms(P, &pawn);
    EXPECT_EQ(OpeningOf(V), c.opening + on_black - on_white) << c.why << ": " << c.fen;
    EXPECT_EQ(EndgameOf(V), c.endgame) << c.why << ": " << c.fen;
  }
}

// Rook, bishop and knight on the zone of a king sheltered by f2 g2 h2 (danger 35): 3 hits of
// weight 55, S = ((55 * 9) >> 3) + 35 = 96, times 4 attacking pieces / 8 = 48 at the default
// weighting and 96 at twice the weighting.
TEST_F(Evaluation, KingSafetyCountsZoneAttackers) {
  typePOS *P = FixturePosition("5r1k/8/n7/2b5/4n3/8/5PPP/6K1 w - - 0 1");
  typePawnEval pawn;
  PawnEval(P, &pawn);
  ASSERT_EQ(pawn.wKdanger >> 16, 35u);
  const sint32 normal = PieceTerms(P, &pawn);
  UCI_KING_SAFETY_WEIGHTING = 2048;
  const sint32 doubled = PieceTerms(P, &pawn);
  EXPECT_EQ(normal - doubled, Pack(48, 0));
}

// Pawn endings: the exact king-and-pawn table, its mirror for Black, and the rook-pawn corner.
TEST_F(Evaluation, KingAndPawnEndings) {
  struct Case {
    const char *fen;
    bool win;
  } cases[] = {
      {"3k4/8/3K4/3P4/8/8/8/8 w - - 0 1", true},  {"3k4/8/3K4/3P4/8/8/8/8 b - - 0 1", true},
      {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", true},  {"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", false},
      {"8/8/8/8/8/3k4/3P4/3K4 w - - 0 1", false}, {"k7/8/1K6/P7/8/8/8/8 w - - 0 1", false},
      {"2k5/8/8/8/3K4/8/6P1/8 b - - 0 1", true},
      {"4k3/8/8/5K2/8/8/P7/8 w - - 0 1", false},
  };
  for (const Case &c : cases) {
    for (const std::string &fen : {std::string(c.fen), MirrorFen(c.fen)}) {
      typePOS *P = FixturePosition(fen.c_str());
      const int v = Fresh(P);
      const bool white_pawn = P->bitboard[wEnumP] != 0;
      const int rank = white_pawn ? RANK(BSF(P->bitboard[wEnumP])) : 7 - RANK(BSF(P->bitboard[bEnumP]));
      const int win = EndgameOf((sint32)P->DYN->STATIC) + (white_pawn ? 1 : -1) * (250 + 75 * rank);
      EXPECT_EQ(P->wtm ? v : -v, c.win ? win : 0) << fen;
      EXPECT_EQ(P->DYN->lazy, 1) << fen;
    }
  }
  // Two rook pawns against the king in the corner or next to it: a draw whatever the material
  // says; one step further it is not.
  EXPECT_EQ(FreshFen("k7/8/8/8/8/P7/P7/K7 w - - 0 1"), 0);
  EXPECT_EQ(FreshFen("7k/8/8/8/8/7P/6KP/8 b - - 0 1"), 0);
  for (const char *fen : {"8/6k1/8/7P/7P/8/8/K7 w - - 0 1", "1k6/8/8/P7/P7/8/8/7K b - - 0 1"}) {
    EXPECT_EQ(FreshFen(fen), 0) << fen;
    EXPECT_EQ(FreshFen(MirrorFen(fen).c_str()), 0) << fen;
  }
  EXPECT_GT(WhiteView("8/5k2/8/7P/7P/8/8/K7 w - - 0 1"), 100);
}

// A passer on the seventh rank outside the enemy king's square: 150 + 50 * 6 on top of the
// static score, but not when the king, moving first, gets to it, nor when the other side
// queens as fast.
TEST_F(Evaluation, UnstoppablePassedPawn) {
  struct Case {
    const char *fen;
    int bonus;  // White's view
  } cases[] = {
      {"2k5/P7/8/8/8/8/7P/2K5 w - - 0 1", 450},
      {"2k5/P7/8/8/8/8/7P/2K5 b - - 0 1", 0},
      {"3k4/P7/8/8/8/8/7p/4K3 w - - 0 1", 0},
      {"3k4/P7/8/8/8/8/7p/4K3 b - - 0 1", 0},
      // b5 (150 + 50 * 4): Black's h7 never counts and stands too high to take the bonus away.
      {"8/7p/8/1P5k/8/8/8/4K3 w - - 0 1", 350},  // h5 is 6 steps from b8, 3 needed
      {"8/7p/8/1P5k/8/8/8/4K3 b - - 0 1", 350},  // still a step short with Black to move
      {"8/7p/8/1P3k2/8/8/8/4K3 w - - 0 1", 350},  // f5: 4 steps, White to move
      {"8/7p/8/1P3k2/8/8/8/4K3 b - - 0 1", 0},    // f5, Black to move, catches it
      {"8/7p/1K6/1P3k2/8/8/8/8 w - - 0 1", 0},    // own king in front, not escorting
      {"8/1K5p/8/1P3k2/8/8/8/8 b - - 0 1", 350},  // own king on b7 escorts it
      {"8/8/8/1P5k/8/7p/8/4K3 w - - 0 1", 0},     // a Black pawn on h3, below b5's rank
      {"8/8/7p/1P5k/8/8/8/4K3 w - - 0 1", 350},   // one on h6 does not stop it
      {"8/8/8/1P5k/7p/8/8/4K3 w - - 0 1", 0},     // h4: below rank index 8 - 4
      {"8/8/8/1P4kp/8/8/8/4K3 b - - 0 1", 0},     // Black to move: h5 is below rank index 9 - 4
      // c2 (150 + 50 * 6) outside the White king's square.
      {"k6K/8/8/8/8/8/P1p5/8 b - - 0 1", -450},
      {"k6K/8/8/8/8/8/P1p5/8 w - - 0 1", -450},
      {"k6K/8/5P2/8/8/8/2p5/8 w - - 0 1", 0},     // f6 against c2: a rank behind, but first to move
      {"k6K/8/5P2/8/8/8/2p5/8 b - - 0 1", -450},  // f6 against c2 with Black to move
      {"3k3K/3P4/8/8/8/8/2p5/8 b - - 0 1", 0},    // d7 (held by the king) above rank index 6 - 1
      {"7K/3k4/3P4/8/8/8/2p5/8 w - - 0 1", 0},    // White to move: d6 above rank index 6 - 2
  };
  for (const Case &c : cases) {
    for (int mirrored = 0; mirrored < 2; mirrored++) {
      const std::string fen = mirrored ? MirrorFen(c.fen) : c.fen;
      typePOS *P = FixturePosition(fen.c_str());
      const int v = Fresh(P);
      typePawnEval pawn;
      PawnEval(P, &pawn);
      const typeMATERIAL m = MaterialEntry(P);
      const int base = ((EndgameOf((sint32)(pawn.SCORE + P->DYN->STATIC)) + m.Value) * m.token) / 128;
      EXPECT_EQ(P->wtm ? v : -v, base + (mirrored ? -c.bonus : c.bonus)) << fen;
    }
  }
}

// Endings the combination step turns into draws, and what it must leave alone.
TEST_F(Evaluation, DrawnEndingsAndScaling) {
  struct Case {
    const char *fen, *why;
    bool drawn;
  } cases[] = {
      {"7k/8/8/7P/7P/8/8/3BK3 w - - 0 1", "light bishop cannot cover h8", true},
      {"7k/8/8/7P/7P/8/8/2B1K3 w - - 0 1", "dark bishop covers h8", false},
      {"k7/8/8/P7/P7/8/8/2B1K3 w - - 0 1", "dark bishop cannot cover a8", true},
      {"7k/6p1/7p/7P/8/8/8/3BK3 w - - 0 1", "h5 against h6 and g7: the bishop can still win", false},
      {"k7/P7/8/8/8/8/8/1N2K3 w - - 0 1", "knight and a7 against the cornered king", true},
      {"k7/8/P7/8/8/8/8/1N2K3 w - - 0 1", "knight and a6: not recognised", false},
      {"4k3/8/8/8/8/8/8/1N2K3 w - - 0 1", "lone minor, no pawns", true},
      {"8/8/8/n7/8/6pp/5k1P/7K w - - 0 1", "White to move can take hxg3: no stalemate", false},
      {"8/8/8/n7/8/6pp/5k1P/7K b - - 0 1", "Black to move", false},
  };
  for (const Case &c : cases) {
    for (const std::string &fen : {std::string(c.fen), MirrorFen(c.fen)}) {
      const int v = FreshFen(fen.c_str());
      if (c.drawn) {
        EXPECT_EQ(v, 0) << c.why << ": " << fen;
      } else {
        EXPECT_GT(abs(v), 50) << c.why << ": " << fen;
      }
    }
  }
}

TEST_F(Evaluation, ReversibleMovesDampTheScore) {
  const std::string board = "4k3/8/8/8/8/8/4P3/R3K3 w - - ";
  const int base = FreshFen((board + "0 1").c_str());
  ASSERT_GT(base, 50);
  struct Case {
    int reversible, numerator;
  } cases[] = {{50, 64}, {51, 63}, {80, 34}, {100, 14}, {113, 1}, {114, 0}, {200, 0}};
  for (const Case &c : cases) {
    // The evaluation cache does not see the counter, hence a fresh evaluation each time.
    EXPECT_EQ(FreshFen((board + std::to_string(c.reversible) + " 1").c_str()), base * c.numerator / 64)
        << c.reversible;
  }
}

// King, bishop and knight: the bare king is worth more to the attacker in a corner of the
// bishop's colour than in the wrong corner (20 per step from the right corner) or the centre.
TEST_F(Evaluation, BishopKnightMateSteersToTheRightCorner) {
  const int right = WhiteView("7k/8/8/8/8/2K5/8/1NB5 w - - 0 1");  // dark bishop, h8
  const int wrong = WhiteView("k7/8/8/8/8/2K5/8/1NB5 w - - 0 1");
  const int centre = WhiteView("8/8/8/4k3/8/2K5/8/1NB5 w - - 0 1");
  EXPECT_GT(right, wrong + 100);
  EXPECT_GT(right, centre);
  EXPECT_EQ(WhiteView(MirrorFen("7k/8/8/8/8/2K5/8/1NB5 w - - 0 1").c_str()), -right);
}

}  // namespace
