// Quiescence searches and the conventions every node shares: entry tests, bound clamps, the
// depth guard, table answers, mates and pruned evasions, the null move, and repeatability.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "null_move.h"
#include "search_fixture.h"

namespace {

uint32 Sq(const char *s) { return (s[0] - 'a') + 8 * (s[1] - '1'); }
uint32 Code(const char *s) { return Sq(s + 2) | Sq(s) << 6; }

// Back-rank mate: Kg1 with pawns f2 g2 h2 against Re1.
const char *MATED = "6k1/8/8/8/8/8/5PPP/4r1K1 w - - 0 1";

bool InCheck(typePOS *P) { return (P->wtm ? P->DYN->wKcheck : P->DYN->bKcheck) != 0; }

// The zero-window routine for the side to move (its check variant when in check).
int Zero(typePOS *P, int VALUE, int depth = 0) {
  if (InCheck(P)) return P->wtm ? QsearchWhiteCheck(P, VALUE, depth) : QsearchBlackCheck(P, VALUE, depth);
  return P->wtm ? QsearchWhite(P, VALUE, depth) : QsearchBlack(P, VALUE, depth);
}
int Full(typePOS *P, int ALPHA, int BETA, int depth = 1) {
  if (InCheck(P))
    return P->wtm ? PVQsearchWhiteCheck(P, ALPHA, BETA, depth) : PVQsearchBlackCheck(P, ALPHA, BETA, depth);
  return P->wtm ? PVQsearchWhite(P, ALPHA, BETA, depth) : PVQsearchBlack(P, ALPHA, BETA, depth);
}

// Material swings the quiescence search must see, as a range around the static value.
struct Swing {
  const char *fen;
  int lo, hi;  // the value lies in [Value + lo, Value + hi)
};
const Swing SWINGS[] = {
    {"6k1/5ppp/8/3q4/8/8/5PPP/3R2K1 w - - 0 1", 800, 1200},    // hanging queen
    {"6k1/5ppp/4p3/3n4/4P3/8/5PPP/6K1 w - - 0 1", 120, 350},   // pawn takes a defended knight
    {"6k1/5ppp/2p5/3p4/5N2/8/5PPP/6K1 w - - 0 1", 5, 100},     // knight takes a defended pawn: no
    {"3r2k1/5ppp/8/3r4/8/8/5PPP/3R2K1 w - - 0 1", 5, 100},     // rook takes a doubly defended rook: no
};

}  // namespace

TEST(Quiescence, ResolvesCapturesBothColours) {
  char mirrored[FEN_SIZE];
  for (const Swing &s : SWINGS)
    for (const char *fen : {s.fen, (const char *)MirrorFEN(s.fen, mirrored)}) {
      SCOPED_TRACE(fen);
      typePOS *P = SearchPosition(fen);
      int value = P->DYN->Value;
      int full = RunNode(P, [](typePOS *P) { return Full(P, -VALUE_MATE, VALUE_MATE); }).value;
      EXPECT_GE(full, value + s.lo);
      EXPECT_LT(full, value + s.hi);
      // The zero-window search agrees at both ends of the range.
      P = SearchPosition(fen);
      EXPECT_GE(RunNode(P, [&](typePOS *P) { return Zero(P, value + s.lo); }).value, value + s.lo);
      P = SearchPosition(fen);
      EXPECT_LT(RunNode(P, [&](typePOS *P) { return Zero(P, value + s.hi); }).value, value + s.hi);
    }
}

TEST(Quiescence, StandPatAtTheBoundSearchesAndStoresNothing) {
  typePOS *P = SearchPosition(SWINGS[0].fen);
  int value = P->DYN->Value;
  SearchRun r = RunNode(P, [&](typePOS *P) { return QsearchWhite(P, value + 5, 0); });
  EXPECT_EQ(value + 5, r.value);
  EXPECT_EQ(0u, r.nodes);
  typeHash *H = HashBucket(P->DYN->HASH);
  for (int i = 0; i < 4; i++) EXPECT_NE((uint32)(P->DYN->HASH >> 32), H[i].hash);
  r = RunNode(P, [&](typePOS *P) { return PVQsearchWhite(P, value - 100, value + 5, 1); });
  EXPECT_EQ(value + 5, r.value);
  EXPECT_EQ(0u, r.nodes);
}

namespace {
// Positions that are draws by rule before anything is searched; each is tried in all routines.
struct DrawCase {
  const char *fen, *moves;
};
const DrawCase DRAWS[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "g1f3 g8f6 f3g1 f6g8"},  // repetition
    {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", "e1e2 a1a2 e2e1 a2a1"},                        // in check
    {"6k1/5ppp/8/3q4/8/8/5PPP/3R2K1 w - - 100 80", ""},                                // fifty moves
    {"4k3/8/8/8/8/8/8/r3K3 w - - 100 80", ""},                                         // in check
    {"6k1/5ppp/8/3q4/8/8/5PPP/3R2K1 b - - 100 80", ""},
};
}  // namespace

TEST(Quiescence, DrawsByRuleScoreZeroInEveryRoutine) {
  for (const DrawCase &d : DRAWS)
    for (int bound : {-500, 0, 700}) {
      SCOPED_TRACE(std::string(d.fen) + " " + d.moves + " " + std::to_string(bound));
      typePOS *P = SearchPosition(d.fen, d.moves);
      SearchRun r = RunNode(P, [&](typePOS *P) { return Zero(P, bound, 0); });
      EXPECT_EQ(0, r.value);
      EXPECT_EQ(0u, r.nodes);
      r = RunNode(P, [&](typePOS *P) { return Full(P, bound - 50, bound + 50, 1); });
      EXPECT_EQ(0, r.value);
      EXPECT_EQ(0u, r.nodes);
    }
  // One ply short of the repetition the position is searched.
  typePOS *P = SearchPosition(DRAWS[0].fen, "g1f3 g8f6 f3g1");
  EXPECT_EQ(P->DYN->Value + 5, Zero(P, -500, 0));
}

TEST(Quiescence, BoundsBeyondTheValueRangeAnswerAtOnce) {
  for (const char *fen : {SWINGS[0].fen, MATED}) {
    typePOS *P = SearchPosition(fen);
    struct {
      int got, want;
    } cases[] = {
        {Zero(P, 30000), 29999},
        {Zero(P, 32000), 29999},
        {Zero(P, -30000), -29999},
        {Full(P, -30002, -30001), -30000},
        {Full(P, 30001, 30002), 30000},
    };
    for (auto &c : cases) EXPECT_EQ(c.want, c.got) << fen;
    EXPECT_EQ(0u, P->nodes);
  }
}

// A line as long as the search allows ends in its static value, in every routine.
TEST(Quiescence, DepthGuardReturnsTheStaticValue) {
  for (const char *fen : {SWINGS[0].fen, MATED}) {
    typePOS *P = SearchPosition(fen);
    P->StackHeight = MAX_HEIGHT;
    int value = P->DYN->Value;
    SearchRun r = RunNode(P, [&](typePOS *P) { return Zero(P, value + 500, 0); });
    EXPECT_EQ(value, r.value);
    r = RunNode(P, [&](typePOS *P) { return Full(P, value + 100, value + 500, 1); });
    EXPECT_EQ(value, r.value);
    EXPECT_EQ(0u, r.nodes);
  }
}

TEST(Quiescence, TableAnswers) {
  // A position without legal moves: a draw, or mated when in check.
  for (const char *fen : {SWINGS[0].fen, MATED}) {
    typePOS *P = SearchPosition(fen);
    HashExactNew(P->DYN->HASH, 0, 1, 0, HASH_FLAG_EXACT | HASH_FLAG_NO_MOVE, 0);
    int want = InCheck(P) ? -VALUE_MATE : 0;
    EXPECT_EQ(want, Zero(P, 100));
    EXPECT_EQ(want, Full(P, -100, 100));
    EXPECT_EQ(0u, P->nodes);
  }
  // Bounds: any depth decides the quiescence nodes when it is on the right side of the bound.
  typePOS *P = SearchPosition(SWINGS[1].fen);
  uint64 key = P->DYN->HASH;
  HashLowerNew(key, 0, 1, 400, 0, 0);
  HashUpperNew(key, 1, 600, 0, 0);
  EXPECT_EQ(400, Zero(P, 400));
  EXPECT_EQ(600, Zero(P, 601));
  EXPECT_EQ(400, Full(P, 300, 400));
  EXPECT_EQ(600, Full(P, 600, 700));
  EXPECT_EQ(0u, P->nodes);
  HashExactNew(key, 0, 1, 450, HASH_FLAG_EXACT, 0);
  EXPECT_EQ(450, Full(P, -1000, 1000));
  EXPECT_EQ(0u, P->nodes);
}

namespace {
struct CheckCase {
  const char *fen;
  int offset;  // bound = Value + offset
  int want;    // expected result, relative to Value unless mate
  bool mate;
};
}  // namespace

TEST(QuiescenceInCheck, MateOnlyWithFullEvasions) {
  const CheckCase cases[] = {
      {MATED, 0, -VALUE_MATE, true},    // within 10 of the bound: every evasion generated
      {MATED, -50, -VALUE_MATE, true},  // static value above the bound
      {MATED, 100, 10, false},          // captures only: static value + 10
      {MATED, 500, 210, false},         // pawns left out too: static value + 210
  };
  for (const CheckCase &c : cases) {
    SCOPED_TRACE(c.offset);
    typePOS *P = SearchPosition(c.fen);
    int value = P->DYN->Value, want = c.mate ? c.want : value + c.want;
    EXPECT_EQ(want, RunNode(P, [&](typePOS *P) { return QsearchWhiteCheck(P, value + c.offset, 0); }).value);
    P = SearchPosition(c.fen);
    EXPECT_EQ(want, RunNode(P, [&](typePOS *P) { return PVQsearchWhiteCheck(P, value + c.offset, value + c.offset + 300, 1); }).value);
  }
  // Mated one ply below the root scores one ply less.
  typePOS *P = SearchPosition("r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1");
  Make(P, Code("a8a1"));
  Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, Code("a8a1"));
  EXPECT_EQ(1 - VALUE_MATE, QsearchWhiteCheck(P, P->DYN->Value, 0));
}

// Kh1 with Qd2, g2 h2 against Ra1: the only evasions are queen interpositions that lose her.
TEST(QuiescenceInCheck, PrunedEvasionsForbidAMateClaim) {
  const char *fen = "6k1/8/8/8/8/8/3Q2PP/r6K w - - 0 1";
  typePOS *P = SearchPosition(fen);
  int value = P->DYN->Value;
  typeMoveList list[MAX_MOVES];
  ASSERT_EQ(3, WhiteEvasions(P, list, ~0ULL) - list);
  EXPECT_EQ(value - 1, RunNode(P, [&](typePOS *P) { return QsearchWhiteCheck(P, value, 0); }).value);
  // Against a mate-range bound nothing is pruned, and so the mate is found.
  P = SearchPosition(fen);
  EXPECT_EQ(2 - VALUE_MATE, QsearchWhiteCheck(P, -25000, 0));
  // The full-window routine never prunes: every interposition is mated two plies later.
  P = SearchPosition(fen);
  EXPECT_EQ(2 - VALUE_MATE, RunNode(P, [](typePOS *P) { return PVQsearchWhiteCheck(P, -VALUE_MATE, VALUE_MATE, 1); }).value);
}

// Nf4 takes d5, defended by c6: a losing capture, searched by the full-window routine at its
// first ply only. White has no quiet check here.
TEST(Quiescence, LosingCapturesOnlyAtTheFirstFullWindowPly) {
  const char *fen = SWINGS[2].fen;
  typePOS *P = SearchPosition(fen);
  typeMoveList list[MAX_MOVES];
  ASSERT_EQ(list, QuietChecksWhite(P, list, P->bitboard[bEnumOcc]));
  ASSERT_FALSE(WhiteSEE(P, Code("f4d5")));
  int value = P->DYN->Value;
  for (int depth : {0, -3}) {
    P = SearchPosition(fen);
    EXPECT_EQ(0u, RunNode(P, [&](typePOS *P) { return PVQsearchWhite(P, value + 50, value + 300, depth); }).nodes)
        << depth;
  }
  P = SearchPosition(fen);
  EXPECT_GT(RunNode(P, [&](typePOS *P) { return PVQsearchWhite(P, value + 50, value + 300, 1); }).nodes, 0u);
}

// Far below the bound pawn captures are not generated; the zero-window routine allows for them
// only when it attacks a pawn, the full-window routine always.
TEST(Quiescence, LeftOutPawnCapturesRaiseTheFailLow) {
  struct {
    const char *fen;
    int zero, full;  // results relative to the static value, bound 300 above it
  } cases[] = {
      {"6k1/8/8/1p6/8/N7/8/6K1 w - - 0 1", 165, 165},  // Na3 attacks b5
      {"6k1/8/8/1p6/8/8/8/N5K1 w - - 0 1", 5, 165},    // Na1 does not
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.fen);
    typePOS *P = SearchPosition(c.fen);
    int value = P->DYN->Value;
    EXPECT_EQ(value + c.zero, RunNode(P, [&](typePOS *P) { return QsearchWhite(P, value + 300, 0); }).value);
    P = SearchPosition(c.fen);
    EXPECT_EQ(value + c.full, RunNode(P, [&](typePOS *P) { return PVQsearchWhite(P, value + 300, value + 400, 1); }).value);
  }
}

// Rb7+ leaves only Kh8, and a forced reply costs no depth: the second quiet check, Ra8 or Rh6
// mate, is still tried.
TEST(QuiescenceInCheck, ForcedReplyKeepsTheDepth) {
  typePOS *P = SearchPosition("8/7k/R7/8/8/8/B7/1R4K1 w - - 0 1");
  int value = P->DYN->Value;
  EXPECT_EQ(VALUE_MATE - 3, RunNode(P, [&](typePOS *P) { return QsearchWhite(P, value + 100, 0); }).value);
}

TEST(NullMove, PassesTheMoveAndForbidsASecondOne) {
  typePOS *P = SearchPosition("4k1r1/8/8/8/3pP3/8/8/4K1R1 b - e3 0 1");
  typeDYNAMIC *D = P->DYN;
  ASSERT_EQ(E3, D->ep);
  ASSERT_TRUE(D->flags & MAT_BLACK_PIECES);
  // The key after the pass is the key of the same placement with White to move and no en passant.
  uint64 want = SearchPosition("4k1r1/8/8/8/3pP3/8/8/4K1R1 w - - 1 1", "", 1)->DYN->HASH;
  uint8 flags = D->flags;
  int value = D->Value;
  uint64 stack = P->StackHeight, nodes = P->nodes;

  MakeNull(P);
  EXPECT_EQ(D + 1, P->DYN);
  EXPECT_EQ(1, P->wtm);
  EXPECT_EQ(1, P->height);
  EXPECT_EQ(0, P->DYN->ep);
  EXPECT_EQ(want, P->DYN->HASH);
  EXPECT_EQ(stack + 1, P->StackHeight);
  EXPECT_EQ(want, P->STACK[P->StackHeight]);
  EXPECT_EQ(nodes + 1, P->nodes);
  EXPECT_EQ(1, P->DYN->reversible);
  EXPECT_EQ(-value - 5, P->DYN->Value);
  EXPECT_EQ(0, P->DYN->move);
  EXPECT_EQ(0, P->DYN->flags & (MAT_WHITE_PIECES | MAT_BLACK_PIECES));
  EXPECT_EQ(D->bAtt, P->DYN->bAtt);

  UndoNull(P);
  EXPECT_EQ(D, P->DYN);
  EXPECT_EQ(0, P->wtm);
  EXPECT_EQ(0, P->height);
  EXPECT_EQ(stack, P->StackHeight);
  EXPECT_EQ(flags, D->flags);
  EXPECT_EQ(E3, D->ep);
}

// A fixed search from a fixed state does the same work every time; the colour mirror of a
// position gets the same value.
TEST(Quiescence, RepeatableOverGamePositions) {
  FILE *f = fopen(QUORVEL_TEST_DATA "/qsearch_positions.fen", "r");
  ASSERT_NE(nullptr, f);
  char line[256], mirrored[FEN_SIZE];
  int positions = 0;
  while (fgets(line, sizeof(line), f)) {
    line[strcspn(line, "\r\n")] = 0;
    if (!line[0]) continue;
    SCOPED_TRACE(line);
    positions++;
    typePOS *P = SearchPosition(line);
    int value = P->DYN->Value;
    SearchRun first = RunNode(P, [](typePOS *P) { return Full(P, -VALUE_MATE, VALUE_MATE); });
    P = SearchPosition(line);
    SearchRun zero = RunNode(P, [&](typePOS *P) { return Zero(P, value); });
    P = SearchPosition(line);
    SearchRun again = RunNode(P, [](typePOS *P) { return Full(P, -VALUE_MATE, VALUE_MATE); });
    EXPECT_EQ(first.value, again.value);
    EXPECT_EQ(first.nodes, again.nodes);
    EXPECT_GE(first.value, -VALUE_MATE);
    EXPECT_LE(first.value, VALUE_MATE);
    P = SearchPosition(MirrorFEN(line, mirrored));
    EXPECT_EQ(value, P->DYN->Value);
    EXPECT_EQ(first.value, Full(P, -VALUE_MATE, VALUE_MATE));
    P = SearchPosition(MirrorFEN(line, mirrored));
    EXPECT_EQ(zero.value, Zero(P, value));
  }
  fclose(f);
  EXPECT_GT(positions, 40);
}
