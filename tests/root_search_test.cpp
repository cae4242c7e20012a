// The PV nodes and the two roots, driven in-process: mates found with the right value and move for
// both colours, positions without moves, "searchmoves", fixed-depth determinism, the instant move,
// the table rules of PV nodes and the stores of one root iteration.
#include <fcntl.h>
#include <unistd.h>
#include <csetjmp>
#include "search_fixture.h"
#include "control.h"

namespace {

// The search polls standard input between iterations: give it an open pipe with nothing in it.
struct QuietInput {
  QuietInput() {
    int fds[2];
    if (pipe(fds) == 0) dup2(fds[0], 0);
  }
} quiet_input;

uint32 Move(const char *text) {
  int from = (text[0] - 'a') + 8 * (text[1] - '1'), to = (text[2] - 'a') + 8 * (text[3] - '1');
  return (uint32)(from << 6 | to);
}
// The same move on the board turned over.
uint32 MirrorMove(uint32 move) { return (uint32)((MOVE_FROM(move) ^ 56) << 6 | (MOVE_TO(move) ^ 56)); }

struct RootRun {
  uint32 best;
  int score, depth;
  uint64 nodes;
};

// Limits of a search without clock limits, stopped by the depth limit (plies) as the search entry
// stops it: through the abort point, armed here.
void Limits(int depth_plies, bool analysis) {
  ANALYSING = analysis;
  ALWAYS_ANALYZE = 0;
  DEPTH = depth_plies;
  NODE_LIMIT = 0;
  MATE_LIMIT = 0;
  ABSOLUTE_TIME = DESIRED_TIME = EASY_TIME = BATTLE_TIME = ORDINARY_TIME = TIME_NO_LIMIT;
  STOP = 0;
  DO_PONDER = 0;
  DO_INFINITE = 0;
  SUPPRESS_INPUT = 0;
  DO_OUTPUT = 0;
  OUTPUT_DELAY = 60000;  // no reports
  MULTI_PV = 1;
}

RootRun RunTop(typePOS *P, int depth_plies, bool analysis) {
  Limits(depth_plies, analysis);
  START_CLOCK = GetClock();
  LAST_MESSAGE = 0;
  ROOT_BEST_MOVE = 0;
  ROOT_SCORE = ROOT_DEPTH = 0;
  ROOT_PREVIOUS = -30000;
  EASY_MOVE = 0;
  P->nodes = 0;
  typeDYNAMIC *root = P->DYN;
  uint64 key = root->HASH;
  JUMP_IS_SET = 1;
  if (!setjmp(J)) {
    if (P->wtm)
      TopWhite(P);
    else
      TopBlack(P);
  }
  JUMP_IS_SET = 0;
  SUPPRESS_INPUT = 0;
  EXPECT_EQ(root, P->DYN);
  EXPECT_EQ(key, P->DYN->HASH);
  EXPECT_EQ(0, P->height);
  return {ROOT_BEST_MOVE, ROOT_SCORE, ROOT_DEPTH, P->nodes};
}

// ---------------------------------------------------------------- mates

struct MateCase {
  const char *fen;  // the mating side to move
  const char *move;
  int moves;  // mate in this many moves
};
const MateCase MATES[] = {
    {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "d1d8", 1},
    {"6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - - 0 1", "g2g1", 2},
    {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1", "f6a6", 3},
    {"2r3k1/p4p2/3Rp2p/1p2P1pK/8/1P4P1/P3Q2P/1q6 b - - 0 1", "b1g6", 3},
};

TEST(RootMates, BothRootsFindTheMateWithItsValueForBothColours) {
  for (const MateCase &c : MATES)
    for (int mirrored = 0; mirrored < 2; mirrored++)
      for (int analysis = 0; analysis < 2; analysis++) {
        char fen[FEN_SIZE];
        const char *text = mirrored ? MirrorFEN(c.fen, fen) : c.fen;
        SCOPED_TRACE(testing::Message() << text << (analysis ? " analysis" : " game"));
        typePOS *P = SearchPosition(text);
        // The low-depth nodes give up on bounds near a mate, so the shortest mate shows only once
        // cut nodes search its scout: a few plies beyond the mate itself.
        RootRun r = RunTop(P, 2 * c.moves + 6, analysis);
        uint32 want = mirrored ? MirrorMove(Move(c.move)) : Move(c.move);
        EXPECT_EQ(want, r.best);
        EXPECT_EQ(VALUE_MATE - (2 * c.moves - 1), r.score);
        EXPECT_EQ(2 * (2 * c.moves + 6), r.depth);
      }
}

// The PV node leaves its best move in the next record, where internal deepening reads it.
TEST(PVNode, LeavesItsBestMoveInTheNextRecord) {
  typePOS *P = SearchPosition(MATES[0].fen);
  SearchRun r = RunNode(P, [](typePOS *P) { return PVNodeWhite(P, -VALUE_MATE, VALUE_MATE, 6, 0); });
  EXPECT_EQ(VALUE_MATE - 1, r.value);
  EXPECT_EQ(Move("d1d8"), (P->DYN + 1)->move);
}

// ---------------------------------------------------------------- no legal move

TEST(RootWithoutMoves, MatedAndStalematedRootsGiveNoMove) {
  struct {
    const char *fen;
    int score;
  } cases[] = {
      {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", -VALUE_MATE},
      {"rnbqkbnr/ppppp2p/5p2/6pQ/4P3/2N5/PPPP1PPP/R1B1KBNR b KQkq - 1 3", -VALUE_MATE},
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0},
      {"8/8/8/8/8/6k1/5q2/7K w - - 0 1", 0},
  };
  for (const auto &c : cases)
    for (int analysis = 0; analysis < 2; analysis++) {
      SCOPED_TRACE(testing::Message() << c.fen << (analysis ? " analysis" : " game"));
      typePOS *P = SearchPosition(c.fen);
      RootRun r = RunTop(P, 4, analysis);
      EXPECT_EQ(0u, r.best);
      EXPECT_EQ(c.score, r.score);
      EXPECT_EQ(0, r.depth);
      EXPECT_EQ(0u, ROOT_MOVE_LIST[0].move);
    }
}

// Mated PV nodes store an exact no-move entry with the mate value, stalemated ones with 0.
TEST(PVNode, NoLegalMoveStoresAnExactNoMoveEntry) {
  struct {
    const char *fen;
    int check, value;
  } cases[] = {
      {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", 1, -VALUE_MATE},
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fen);
    typePOS *P = SearchPosition(c.fen);
    int check = c.check;
    SearchRun r = RunNode(P, [check](typePOS *P) {
      return P->wtm ? PVNodeWhite(P, -100, 100, 10, check) : PVNodeBlack(P, -100, 100, 10, check);
    });
    EXPECT_EQ(c.value, r.value);
    uint64 key = P->DYN->HASH;
    typeHash *H = HashBucket(key);
    int found = 0;
    for (int i = 0; i < 4; i++, H++)
      if (H->hash == (uint32)(key >> 32)) {
        found++;
        EXPECT_EQ(HASH_FLAG_EXACT | HASH_FLAG_NO_MOVE, H->flags);
        EXPECT_EQ(0, H->move);
        EXPECT_EQ(c.value, H->ValueLower);
      }
    EXPECT_EQ(1, found);
  }
}

// ---------------------------------------------------------------- table rules of the PV node

TEST(PVNode, TrustsOnlyExactEntriesAndBoundsOfPVNodes) {
  const char *start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const int ALPHA = -300, BETA = 300, depth = 10;
  ANALYSING = 0;
  typePOS *P = SearchPosition(start);
  const int searched = PVNodeWhite(P, ALPHA, BETA, depth, 0);
  ASSERT_GT(searched, ALPHA);
  ASSERT_LT(searched, BETA);
  ASSERT_NE(123, searched);
  // SEARCHED: the node searches (a shallow entry still steers its internal deepening, so only a
  // deep unusable entry is sure to give the same value as no entry).
  enum { SEARCHED = 99999, SEARCHED_ANY = 99998 };
  struct {
    const char *name;
    int kind;  // 0 exact, 1 lower, 2 upper
    int flags, stored_depth, value, analysing, want;
  } cases[] = {
      {"deep exact", 0, HASH_FLAG_EXACT, 20, 123, 0, 123},
      {"deep exact in analysis", 0, HASH_FLAG_EXACT, 20, 123, 1, SEARCHED},
      {"shallow exact", 0, HASH_FLAG_EXACT, 9, 123, 0, SEARCHED_ANY},
      {"zero-window lower bound", 1, 0, 30, 500, 0, SEARCHED},
      {"PV lower bound", 1, HASH_FLAG_PV_LOWER, 30, 500, 0, BETA},
      {"shallow PV lower bound", 1, HASH_FLAG_PV_LOWER, 9, 500, 0, SEARCHED_ANY},
      {"zero-window upper bound", 2, 0, 30, -500, 0, SEARCHED},
      {"PV upper bound", 2, HASH_FLAG_PV_UPPER, 30, -500, 0, ALPHA},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    P = SearchPosition(start);
    uint64 key = P->DYN->HASH;
    if (c.kind == 0) HashExactNew(key, 0, c.stored_depth, c.value, c.flags, 0);
    if (c.kind == 1) HashLowerNew(key, 0, c.stored_depth, c.value, c.flags, 0);
    if (c.kind == 2) HashUpperNew(key, c.stored_depth, c.value, c.flags, 0);
    ANALYSING = c.analysing;
    SearchRun r = RunNode(P, [&](typePOS *P) { return PVNodeWhite(P, ALPHA, BETA, depth, 0); });
    ANALYSING = 0;
    if (c.want == SEARCHED_ANY) {
      EXPECT_GT(r.nodes, 0u);
      EXPECT_LT(r.value, BETA);
      EXPECT_NE(c.value, r.value);
    } else {
      EXPECT_EQ(c.want == SEARCHED ? searched : c.want, r.value);
      EXPECT_EQ(c.want == SEARCHED, r.nodes > 0);
    }
  }
}

// ---------------------------------------------------------------- one root iteration

// Mate in one: a window below the mate fails high on the mating move and stores it as a PV lower
// bound; a window above it fails low, leaves the best move alone and stores a PV upper bound.
TEST(RootIteration, FailHighAndFailLowStores) {
  typePOS *P = SearchPosition(MATES[0].fen);
  RunTop(P, 1, false);  // prepares and orders the root moves
  const uint64 key = P->DYN->HASH;
  auto root_entry = [key](int flag) -> typeHash * {
    typeHash *H = HashBucket(key);
    for (int i = 0; i < 4; i++, H++)
      if (H->hash == (uint32)(key >> 32) && (H->flags & flag)) return H;
    return nullptr;
  };

  FreshSearchState();
  ROOT_BEST_MOVE = 0;
  SearchRun high = RunNode(P, [](typePOS *P) { return RootWhite(P, -100, -90, 4); });
  EXPECT_GE(high.value, -90);
  EXPECT_EQ(Move("d1d8"), ROOT_BEST_MOVE);
  EXPECT_EQ(Move("d1d8"), ROOT_MOVE_LIST[0].move);  // the fail-high move comes first next time
  typeHash *lower = root_entry(HASH_FLAG_PV_LOWER);
  ASSERT_NE(nullptr, lower);
  EXPECT_EQ(Move("d1d8"), lower->move);
  EXPECT_EQ(nullptr, root_entry(HASH_FLAG_EXACT));

  FreshSearchState();
  ROOT_BEST_MOVE = 0;
  SearchRun low = RunNode(P, [](typePOS *P) { return RootWhite(P, VALUE_MATE - 1, VALUE_MATE, 4); });
  EXPECT_LE(low.value, VALUE_MATE - 1);
  EXPECT_EQ(0u, ROOT_BEST_MOVE);
  typeHash *upper = root_entry(HASH_FLAG_PV_UPPER);
  ASSERT_NE(nullptr, upper);
  EXPECT_EQ(VALUE_MATE - 1, upper->ValueUpper);
  EXPECT_EQ(nullptr, root_entry(HASH_FLAG_EXACT));
  EXPECT_EQ(nullptr, root_entry(HASH_FLAG_PV_LOWER));
}

// ---------------------------------------------------------------- searchmoves

TEST(AnalysisRoot, SearchMovesRestrictTheRootAndItsStores) {
  // Without the restriction d1d8 mates at once.
  typePOS *P = SearchPosition(MATES[0].fen);
  SEARCH_MOVES[0] = Move("g2g3");
  SEARCH_MOVES[1] = Move("h2h4");
  SEARCH_MOVES[2] = 0;
  DO_SEARCH_MOVES = 1;
  RootRun r = RunTop(P, 5, true);
  EXPECT_TRUE(r.best == Move("g2g3") || r.best == Move("h2h4"));
  EXPECT_LT(r.score, 25000);
  EXPECT_EQ(10, r.depth);
  int listed = 0;
  for (; ROOT_MOVE_LIST[listed].move; listed++)
    EXPECT_TRUE(ROOT_MOVE_LIST[listed].move == Move("g2g3") || ROOT_MOVE_LIST[listed].move == Move("h2h4"));
  EXPECT_EQ(2, listed);
  uint64 key = P->DYN->HASH;
  typeHash *H = HashBucket(key);
  for (int i = 0; i < 4; i++, H++)
    if (H->hash == (uint32)(key >> 32)) {
      EXPECT_EQ(0, H->flags & (HASH_FLAG_EXACT | HASH_FLAG_PV_UPPER));
    }

  // Only moves that are not legal here: no root move at all.
  P = SearchPosition(MATES[0].fen);
  SEARCH_MOVES[0] = Move("e2e4");
  SEARCH_MOVES[1] = 0;
  r = RunTop(P, 3, true);
  EXPECT_EQ(0u, r.best);

  // A game search (with a clock) keeps to the list as well, and stores no bound of the position
  // from it.
  P = SearchPosition(MATES[0].fen);
  SEARCH_MOVES[0] = Move("g2g3");
  SEARCH_MOVES[1] = 0;
  r = RunTop(P, 3, false);
  EXPECT_EQ(Move("g2g3"), r.best);
  key = P->DYN->HASH;
  H = HashBucket(key);
  for (int i = 0; i < 4; i++, H++)
    if (H->hash == (uint32)(key >> 32)) {
      EXPECT_EQ(0, H->flags & (HASH_FLAG_EXACT | HASH_FLAG_PV_UPPER));
    }
  DO_SEARCH_MOVES = 0;
}

// ---------------------------------------------------------------- determinism and depth

TEST(IterativeDeepening, FixedDepthSearchesAreRepeatable) {
  const char *fens[] = {
      "1Q1r3k/2B1p1bp/6p1/3n4/3N4/1PP5/1P3PPP/2K1R3 w - - 5 28",
      "1B6/2R3p1/1p6/2k4p/2P2prP/1K6/P1P5/8 b - - 2 44",
      "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
  };
  for (const char *fen : fens)
    for (int analysis = 0; analysis < 2; analysis++) {
      SCOPED_TRACE(testing::Message() << fen << (analysis ? " analysis" : " game"));
      RootRun first = RunTop(SearchPosition(fen), 8, analysis);
      uint32 order[ROOT_MOVE_LIST_SIZE];
      for (int i = 0; i < ROOT_MOVE_LIST_SIZE; i++) order[i] = ROOT_MOVE_LIST[i].move;
      RootRun again = RunTop(SearchPosition(fen), 8, analysis);
      EXPECT_NE(0u, first.best);
      EXPECT_EQ(16, first.depth);
      EXPECT_EQ(first.best, again.best);
      EXPECT_EQ(first.score, again.score);
      EXPECT_EQ(first.nodes, again.nodes);
      for (int i = 0; i < ROOT_MOVE_LIST_SIZE && order[i]; i++) EXPECT_EQ(order[i], ROOT_MOVE_LIST[i].move) << i;
    }
}

// A single legal reply still runs every iteration; a root whose children are all known results
// runs through to the deepest iteration and ends there.
TEST(IterativeDeepening, SingleReplyIteratesAndTheDeepestIterationEnds) {
  RootRun r = RunTop(SearchPosition("k7/8/8/8/8/8/1q6/K7 w - - 0 1"), 6, false);
  EXPECT_EQ(Move("a1b2"), r.best);
  EXPECT_EQ(12, r.depth);

  r = RunTop(SearchPosition("8/8/8/4k3/8/8/3K4/8 w - - 0 1"), DEPTH_NO_LIMIT, false);
  EXPECT_NE(0u, r.best);
  EXPECT_EQ(0, r.score);
  EXPECT_EQ(ROOT_MAX_DEPTH, r.depth);
}

// ---------------------------------------------------------------- instant move

// After a deep search, the same position is answered from the table when its move is singular,
// but never twice in a row.
TEST(GameRoot, InstantMoveFromTheTableOnlyAfterANormalSearch) {
  const char *fen = "4k3/8/8/8/3q4/4P3/8/4K3 w - - 0 1";  // exd4 wins the queen
  UCI_PONDER = 0;
  ALLOW_INSTANT_MOVE = 1;
  PREVIOUS_FAST = 0;
  PREVIOUS_DEPTH = 1000;
  typePOS *P = SearchPosition(fen);
  RootRun deep = RunTop(P, 10, false);
  ASSERT_EQ(Move("e3d4"), deep.best);
  EXPECT_EQ(1, PREVIOUS_FAST);
  PREVIOUS_DEPTH = ROOT_DEPTH;

  IncrementAge();  // a new search on the same tables
  RootRun instant = RunTop(P, 10, false);
  EXPECT_EQ(Move("e3d4"), instant.best);
  EXPECT_EQ(0, PREVIOUS_FAST);
  EXPECT_LT(instant.nodes, deep.nodes / 2);
  PREVIOUS_DEPTH = ROOT_DEPTH;

  IncrementAge();
  RootRun searched = RunTop(P, 10, false);
  EXPECT_EQ(Move("e3d4"), searched.best);
  EXPECT_EQ(1, PREVIOUS_FAST);
  EXPECT_EQ(20, searched.depth);

  // Switched off by its option.
  ALLOW_INSTANT_MOVE = 0;
  PREVIOUS_DEPTH = ROOT_DEPTH;
  IncrementAge();
  RootRun off = RunTop(P, 10, false);
  EXPECT_EQ(1, PREVIOUS_FAST);
  EXPECT_EQ(20, off.depth);
  ALLOW_INSTANT_MOVE = 1;
}

// An entry of another position with the same tag may name a move that is pseudo-legal here but
// leaves the king in check (the pinned knight taking the queen): it is never played as an instant
// move, however bad every other move is.
TEST(GameRoot, InstantMoveIsNeverAnIllegalMove) {
  UCI_PONDER = 0;
  ALLOW_INSTANT_MOVE = 1;
  typePOS *P = SearchPosition("4k3/4r3/8/8/5q2/8/4N3/4K3 w - - 0 1");
  const uint32 pinned = Move("e2f4");
  ASSERT_TRUE(WhiteOK(P, pinned));
  HashExactNew(P->DYN->HASH, pinned, 30, 0, HASH_FLAG_EXACT, 0);
  PREVIOUS_FAST = 1;
  PREVIOUS_DEPTH = 30;
  RootRun r = RunTop(P, 3, false);
  EXPECT_NE(0u, r.best);
  EXPECT_NE(pinned, r.best);
  EXPECT_EQ(6, r.depth);
}

}  // namespace
