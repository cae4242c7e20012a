// Zero-window nodes above the quiescence search (low-depth, cut, all and exclude nodes and their
// in-check variants): mate distances, draws by rule, stalemate, the razoring and static cut-offs,
// null-move stores, pruned evasions, the singular test and repeatability.
#include <gtest/gtest.h>
#include <cstring>
#include "search_fixture.h"

namespace {

uint32 Sq(const char *s) { return (s[0] - 'a') + 8 * (s[1] - '1'); }
uint32 Code(const char *s) { return Sq(s + 2) | Sq(s) << 6; }
// The move on the board turned over (see MirrorFEN).
uint32 Mirror(uint32 code) { return (code & ~07777u) | ((MOVE_FROM(code) ^ 56) << 6) | (MOVE_TO(code) ^ 56); }

// Game moves with the board turned over; out holds at least as much as text.
char *MirrorMoves(const char *text, char *out) {
  strcpy(out, text);
  for (char *p = out; *p; p++)
    if (*p >= '1' && *p <= '8') *p = (char)('1' + '8' - *p);
  return out;
}

bool InCheck(typePOS *P) { return (P->wtm ? P->DYN->wKcheck : P->DYN->bKcheck) != 0; }

enum Kind { LOW, CUT, ALL, EXCL };
const char *const KIND_NAME[] = {"low-depth", "cut", "all", "exclude"};

// The node of the given kind for the side to move, its in-check variant when in check.
int Node(typePOS *P, Kind kind, int VALUE, int depth, uint32 excluded = 0) {
  const bool w = P->wtm, check = InCheck(P);
  switch (kind) {
    case LOW:
      if (check) return (w ? LowDepthWhiteCheck : LowDepthBlackCheck)(P, VALUE, depth);
      return (w ? LowDepthWhite : LowDepthBlack)(P, VALUE, depth);
    case CUT:
      if (check) return (w ? CutNodeWhiteCheck : CutNodeBlackCheck)(P, VALUE, depth);
      return (w ? CutNodeWhite : CutNodeBlack)(P, VALUE, depth);
    case ALL:
      if (check) return (w ? AllNodeWhiteCheck : AllNodeBlackCheck)(P, VALUE, depth);
      return (w ? AllNodeWhite : AllNodeBlack)(P, VALUE, depth);
    case EXCL:
      if (check) return (w ? ExcludeWhiteCheck : ExcludeBlackCheck)(P, VALUE, depth, excluded);
      return (w ? ExcludeWhite : ExcludeBlack)(P, VALUE, depth, excluded);
  }
  return 0;
}

SearchRun Search(typePOS *P, Kind kind, int VALUE, int depth, uint32 excluded = 0) {
  return RunNode(P, [&](typePOS *P) { return Node(P, kind, VALUE, depth, excluded); });
}

// A position and its colour mirror, with the mirrored game moves and excluded move.
struct Mirrored {
  char fen[FEN_SIZE], moves[64];
  uint32 excluded;
};
Mirrored Turn(const char *fen, const char *moves, uint32 excluded, bool mirror) {
  Mirrored m;
  if (mirror) {
    MirrorFEN(fen, m.fen);
    MirrorMoves(moves, m.moves);
    m.excluded = excluded ? Mirror(excluded) : 0;
  } else {
    strcpy(m.fen, fen);
    strcpy(m.moves, moves);
    m.excluded = excluded;
  }
  return m;
}

// Restores an option byte when the test ends.
struct OptionGuard {
  uint8 *option, saved;
  OptionGuard(uint8 *o, uint8 value) : option(o), saved(*o) { *o = value; }
  ~OptionGuard() { *option = saved; }
};

}  // namespace

// A mate found by a zero-window search comes back as the exact mate score of its distance: the
// mated side at height h scores h - 30000, so the winner at the root sees 30000 - plies.
TEST(SearchNodes, MateScoresAtTheirDistance) {
  struct Case {
    const char *fen;
    Kind kind;
    int depth, plies;
    uint32 excluded;  // a move that does not mate, for the exclude node
  };
  const Case cases[] = {
      // Back-rank mate Ra8.
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", CUT, 10, 1, Code("g1f1")},
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", ALL, 10, 1, 0},
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", EXCL, 10, 1, Code("g1f1")},
      // Rook ladder: Rb7+ and Ra8.
      {"8/6k1/R7/8/8/8/8/1R2K3 w - - 0 1", CUT, 14, 3, 0},
      {"8/6k1/R7/8/8/8/8/1R2K3 w - - 0 1", ALL, 14, 3, 0},
      {"8/6k1/R7/8/8/8/8/1R2K3 w - - 0 1", EXCL, 14, 3, Code("a6a7")},
  };
  for (const Case &c : cases)
    for (bool mirror : {false, true}) {
      Mirrored m = Turn(c.fen, "", c.excluded, mirror);
      SCOPED_TRACE(testing::Message() << KIND_NAME[c.kind] << " " << m.fen);
      const int mate = VALUE_MATE - c.plies;
      // At the mate score the node fails high with exactly that score; one above, it fails low.
      typePOS *P = SearchPosition(m.fen);
      EXPECT_EQ(mate, Search(P, c.kind, mate, c.depth, m.excluded).value);
      P = SearchPosition(m.fen);
      EXPECT_LT(Search(P, c.kind, mate + 1, c.depth, m.excluded).value, mate + 1);
    }
}

// Below the razoring margin the low-depth node proves the mate in one through its checks.
TEST(SearchNodes, LowDepthFindsMateInOne) {
  char mirrored[FEN_SIZE];
  const char *fen = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";
  for (const char *f : {fen, (const char *)MirrorFEN(fen, mirrored)})
    for (int depth : {2, 3, 5, 9}) {
      SCOPED_TRACE(testing::Message() << f << " depth " << depth);
      typePOS *P = SearchPosition(f);
      EXPECT_EQ(VALUE_MATE - 1, Search(P, LOW, P->DYN->Value + 500, depth).value);
    }
}

// A side in check without a legal move is mated at the node's height in every in-check node.
TEST(SearchNodes, CheckmatedSideScoresHeightMinusMate) {
  char mirrored[FEN_SIZE];
  const char *fen = "6k1/8/8/8/8/8/5PPP/4r1K1 w - - 0 1";  // back-rank mate against White
  for (const char *f : {fen, (const char *)MirrorFEN(fen, mirrored)})
    for (Kind kind : {LOW, CUT, ALL, EXCL})
      for (int VALUE : {-100, 0, 100}) {
        SCOPED_TRACE(testing::Message() << KIND_NAME[kind] << " " << f << " bound " << VALUE);
        typePOS *P = SearchPosition(f);
        P->height = 3;  // the score counts from the root
        EXPECT_EQ(3 - VALUE_MATE, Search(P, kind, VALUE, 10, Code("a1a2")).value);
      }
}

// A mate given with the hundredth reversible half-move stands: the mated side scores
// height - 30000 in every in-check routine, also where the count has run past the limit, and a
// node one move before the limit finds the mate in one.
TEST(SearchNodes, MateOnTheFiftyMoveLimitStands) {
  char mirrored[FEN_SIZE];
  for (const char *fen : {"6k1/8/8/8/8/8/5PPP/4r1K1 w - - 100 80", "6k1/8/8/8/8/8/5PPP/4r1K1 w - - 120 90"})
    for (const char *f : {fen, (const char *)MirrorFEN(fen, mirrored)}) {
      auto mated = [&](const char *what, auto node) {
        SCOPED_TRACE(testing::Message() << what << " " << f);
        typePOS *P = SearchPosition(f);
        P->height = 3;
        EXPECT_EQ(3 - VALUE_MATE, RunNode(P, node).value);
      };
      for (Kind kind : {LOW, CUT, ALL, EXCL})
        mated(KIND_NAME[kind], [&](typePOS *P) { return Node(P, kind, 0, 10, Code("a1a2")); });
      mated("quiescence", [](typePOS *P) { return (P->wtm ? QsearchWhiteCheck : QsearchBlackCheck)(P, 0, 0); });
      mated("PV quiescence",
            [](typePOS *P) { return (P->wtm ? PVQsearchWhiteCheck : PVQsearchBlackCheck)(P, -100, 100, 1); });
      mated("PV", [](typePOS *P) { return (P->wtm ? PVNodeWhite : PVNodeBlack)(P, -100, 100, 10, 1); });
    }
  const char *fen = "k7/7Q/1K6/8/8/8/8/8 w - - 99 80";  // Qb7 or Qa7 mates with the hundredth
  for (const char *f : {fen, (const char *)MirrorFEN(fen, mirrored)})
    for (Kind kind : {LOW, CUT, ALL}) {
      SCOPED_TRACE(testing::Message() << KIND_NAME[kind] << " " << f);
      typePOS *P = SearchPosition(f);
      const int bound = kind == LOW ? P->DYN->Value + 500 : VALUE_MATE - 1;  // inside the razoring margin
      EXPECT_EQ(VALUE_MATE - 1, Search(P, kind, bound, kind == LOW ? 4 : 10).value);
    }
}

// A repeated position and the fifty-move rule are draws before anything is searched, in every
// node type and its in-check variant, whatever side of the bound 0 lies on and however far the
// side to move is behind.
TEST(SearchNodes, DrawsByRuleInEveryNode) {
  struct Case {
    const char *fen, *moves;
  };
  const Case cases[] = {
      {"7k/8/8/8/8/8/8/3QK3 w - - 0 1", "d1d2 h8g8 d2d1 g8h8"},  // queen up, repeated
      {"4r2k/8/8/8/8/8/Q7/4K3 w - - 0 1", "e1d1 e8d8 d1e1 d8e8"},  // in check, repeated
      {"7k/8/8/8/8/8/8/3QK3 w - - 100 80", ""},                    // fifty moves
      {"4r2k/8/8/8/8/8/Q7/4K3 w - - 100 80", ""},                  // fifty moves, in check
      // A queen and a rook behind, far below the razoring margin: still a draw.
      {"3qkr2/8/8/8/8/8/8/4K3 w - - 0 1", "e1e2 e8e7 e2e1 e7e8"},
      {"3qkr2/8/8/8/8/8/8/4K3 w - - 0 1", "e1e2 e8e7 e2e1 e7e8 e1e2 e8e7 e2e1 e7e8"},
      {"3qkr2/8/8/8/8/8/8/4K3 w - - 100 80", ""},
  };
  for (const Case &c : cases)
    for (bool mirror : {false, true})
      for (Kind kind : {LOW, CUT, ALL, EXCL})
        for (int VALUE : {-50, 50}) {
          Mirrored m = Turn(c.fen, c.moves, Code("a2a3"), mirror);
          SCOPED_TRACE(testing::Message() << KIND_NAME[kind] << " " << m.fen << " " << m.moves << " bound " << VALUE);
          typePOS *P = SearchPosition(m.fen, m.moves);
          SearchRun r = Search(P, kind, VALUE, kind == LOW ? 4 : 12, m.excluded);
          EXPECT_EQ(0, r.value);
          EXPECT_EQ(0u, r.nodes);
        }
}

// Without the draw rules the same positions are clearly won: the draws above are not accidents.
TEST(SearchNodes, DrawFixturesAreWonOtherwise) {
  for (const char *fen : {"7k/8/8/8/8/8/8/3QK3 w - - 0 1", "4r2k/8/8/8/8/8/Q7/4K3 w - - 0 1"})
    for (Kind kind : {LOW, CUT, ALL}) {
      SCOPED_TRACE(testing::Message() << KIND_NAME[kind] << " " << fen);
      typePOS *P = SearchPosition(fen);
      EXPECT_GE(Search(P, kind, 50, kind == LOW ? 4 : 12).value, 50);
    }
}

// Stalemate is 0 when the full move sequence was searched; far below the bound, where only
// captures and checks are generated, the node cannot tell and returns an upper bound instead.
// (The static value of a bare stalemate is already 0, so the far case pretends a loss.)
TEST(SearchNodes, StalemateScoresZeroOnlyWithTheFullSequence) {
  char mirrored[FEN_SIZE];
  const char *fen = "k7/8/1Q6/8/8/8/8/K7 b - - 0 1";  // Black to move, stalemated
  for (const char *f : {fen, (const char *)MirrorFEN(fen, mirrored)})
    for (Kind kind : {LOW, CUT, ALL}) {
      SCOPED_TRACE(testing::Message() << KIND_NAME[kind] << " " << f);
      const int depth = kind == LOW ? 4 : 10;
      for (int VALUE : {-20, 20}) {
        typePOS *P = SearchPosition(f);
        EXPECT_EQ(0, Search(P, kind, P->DYN->Value + VALUE, depth).value);
      }
      typePOS *P = SearchPosition(f);
      P->DYN->Value = -800;
      const int far = -400;  // beyond the reduced-sequence thresholds of every node
      int v = Search(P, kind, far, depth).value;
      EXPECT_LT(v, far);
      EXPECT_NE(0, v);
    }
}

// Razoring answers before the table is looked at; the static cut-off answers before any move.
TEST(SearchNodes, LowDepthRazoringAndStaticCutoff) {
  typePOS *P = SearchPosition("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
  const int value = P->DYN->Value;
  HashLowerNew(P->DYN->HASH, 0, 9, 5000, 0, 0);  // a deep lower bound far above everything
  EXPECT_EQ(value + 1125, Search(P, LOW, value + 1126, 4).value);
  EXPECT_EQ(5000, Search(P, LOW, value + 1125, 4).value);
  HashClear();
  SearchRun r = Search(P, LOW, value - 110, 4);  // 10 * 4 + 70 below the static value
  EXPECT_EQ(value, r.value);
  EXPECT_EQ(0u, r.nodes);
  r = Search(P, LOW, value - 109, 4);
  EXPECT_GT(r.nodes, 0u);
}

// A null move that fails high is stored as a move-less lower bound only when the table had no
// hash move for the node; with a hash move the node returns without storing.
TEST(SearchNodes, NullMoveFailHighStoredOnlyWithoutHashMove) {
  OptionGuard verify(&VERIFY_NULL, 0);
  const char *fen = "6k1/5ppp/8/8/8/8/5PPP/3QR1K1 w - - 0 1";  // two heavy pieces up
  for (Kind kind : {CUT, ALL}) {
    SCOPED_TRACE(KIND_NAME[kind]);
    typePOS *P = SearchPosition(fen);
    const uint64 key = P->DYN->HASH;
    const int VALUE = P->DYN->Value - 50;
    int v = Search(P, kind, VALUE, 12).value;
    EXPECT_GE(v, VALUE);
    typeHash *H = HashBucket(key);
    int found = 0;
    for (int i = 0; i < 4; i++)
      if (H[i].hash == (uint32)(key >> 32)) {
        found++;
        EXPECT_EQ(12, H[i].DepthLower);
        EXPECT_EQ(0, H[i].move);
        EXPECT_EQ(v, H[i].ValueLower);
        EXPECT_EQ(kind == ALL, (H[i].flags & HASH_FLAG_ALL) != 0);
      }
    EXPECT_EQ(1, found);

    // A shallow lower bound with a move, too low to answer: the null move's fail high leaves it.
    P = SearchPosition(fen);
    HashLowerNew(key, Code("d1d8"), 2, VALUE - 500, 0, 0);
    EXPECT_GE(Search(P, kind, VALUE, 12).value, VALUE);
    for (int i = 0; i < 4; i++)
      if (H[i].hash == (uint32)(key >> 32)) {
        EXPECT_EQ(2, H[i].DepthLower);
        EXPECT_EQ(Code("d1d8"), H[i].move);
      }
  }
}

// The low-depth in-check node does not try interpositions that lose material; if nothing else
// is left it returns VALUE - 1 rather than claim a mate. In mate territory it searches them all.
TEST(SearchNodes, LowDepthCheckDropsLosingInterpositions) {
  char mirrored[FEN_SIZE];
  const char *fen = "7k/6pp/8/8/3Q4/8/1p4PP/r6K w - - 0 1";  // only Qd1 or Qg1 stop Ra1+
  for (const char *f : {fen, (const char *)MirrorFEN(fen, mirrored)}) {
    SCOPED_TRACE(f);
    typePOS *P = SearchPosition(f);
    EXPECT_EQ(-1, Search(P, LOW, 0, 4).value);
    P = SearchPosition(f);
    EXPECT_GE(Search(P, LOW, -25000, 4).value, -25000);  // not mated: Qg1 Rxg1+ Kxg1
    // The nodes that do not prune evasions see the material loss, not a mate.
    for (Kind kind : {CUT, ALL}) {
      P = SearchPosition(f);
      int v = Search(P, kind, 0, 10).value;
      EXPECT_LT(v, 0);
      EXPECT_GT(v, -25000);
    }
  }
}

// The singular test: excluding the only move that reaches the bound fails low, excluding another
// move does not. Its results are kept under the exclusion key, never under the position's own.
// The root asks at shallow depths too, where the depth-scaled margins keep halving.
TEST(SearchNodes, ExcludingTheOnlyGoodMoveFailsLow) {
  struct Case {
    const char *fen;
    uint32 good, other;
  };
  const Case cases[] = {
      {"6k1/5ppp/8/3q4/8/8/5PPP/3R2K1 w - - 0 1", Code("d1d5"), Code("g1f1")},  // the queen hangs
      {"6k1/5ppp/8/8/8/5n2/5PPP/6K1 w - - 0 1", Code("g2f3"), Code("g1h1")},    // in check by a knight
  };
  for (const Case &c : cases)
    for (bool mirror : {false, true})
      for (int depth : {0, 2, 8, 12}) {
        Mirrored good = Turn(c.fen, "", c.good, mirror), other = Turn(c.fen, "", c.other, mirror);
        SCOPED_TRACE(testing::Message() << good.fen << " depth " << depth);
        typePOS *P = SearchPosition(good.fen);
        const int VALUE = P->DYN->Value + 150;
        const uint64 key = P->DYN->HASH;
        EXPECT_LT(Search(P, EXCL, VALUE, depth, good.excluded).value, VALUE);
        typeHash *H = HashBucket(key);
        for (int i = 0; i < 4; i++) EXPECT_NE((uint32)(key >> 32), H[i].hash);
        P = SearchPosition(good.fen);
        EXPECT_GE(Search(P, EXCL, VALUE, depth, other.excluded).value, VALUE);
      }
}

// With its only legal move excluded, the plain exclude node fails low (no stalemate test) and
// the in-check one reports the mate it would be without that move.
TEST(SearchNodes, ExcludingTheOnlyLegalMove) {
  struct Case {
    const char *fen;
    uint32 only;
    bool check;
  };
  const Case cases[] = {
      {"7k/8/8/8/8/7p/7P/7K w - - 0 1", Code("h1g1"), false},   // Kg2 is covered by the pawn
      {"6k1/8/8/8/8/8/6PP/4r1K1 w - - 0 1", Code("g1f2"), true},  // Kf2 is the only evasion
  };
  for (const Case &c : cases)
    for (bool mirror : {false, true}) {
      Mirrored m = Turn(c.fen, "", c.only, mirror);
      SCOPED_TRACE(m.fen);
      typePOS *P = SearchPosition(m.fen);
      const int VALUE = P->DYN->Value - 100;
      EXPECT_EQ(c.check ? -VALUE_MATE : VALUE - 1, Search(P, EXCL, VALUE, 10, m.excluded).value);
      P = SearchPosition(m.fen);
      EXPECT_GE(Search(P, EXCL, VALUE, 10, Code("a7a6")).value, VALUE);  // nothing excluded
    }
}

// A search from a given state is repeatable: same value, same node count.
TEST(SearchNodes, FixedDepthSearchIsDeterministic) {
  const char *fens[] = {
      "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
      "r2q1rk1/pp2bppp/2n1bn2/3p4/3P4/2NBBN2/PP3PPP/R2Q1RK1 b - - 5 11",
  };
  for (const char *fen : fens)
    for (Kind kind : {CUT, ALL, LOW})
      for (uint8 verify : {0, 1}) {
        SCOPED_TRACE(testing::Message() << KIND_NAME[kind] << " " << fen << " verify " << (int)verify);
        OptionGuard guard(&VERIFY_NULL, verify);
        const int depth = kind == LOW ? 9 : 16;
        typePOS *P = SearchPosition(fen);
        const int VALUE = P->DYN->Value + 10;
        const uint8 flags = P->DYN->flags;
        SearchRun first = Search(P, kind, VALUE, depth);
        EXPECT_EQ(flags, P->DYN->flags);  // the null-move bits come back after a verification
        P = SearchPosition(fen);
        SearchRun second = Search(P, kind, VALUE, depth);
        EXPECT_EQ(first.value, second.value);
        EXPECT_EQ(first.nodes, second.nodes);
        EXPECT_GT(first.nodes, 20u);
      }
}

// Near the end of the repetition stack every node answers without making a move, so a line can
// never run past the per-ply records.
TEST(SearchNodes, DepthGuardStopsEveryNode) {
  const char *fens[] = {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
                        "4r2k/8/8/8/8/8/Q7/4K3 w - - 0 1"};
  for (const char *fen : fens)
    for (Kind kind : {LOW, CUT, ALL, EXCL}) {
      SCOPED_TRACE(testing::Message() << KIND_NAME[kind] << " " << fen);
      typePOS *P = SearchPosition(fen);
      P->StackHeight = MAX_HEIGHT;
      SearchRun r = Search(P, kind, P->DYN->Value, 12, Code("a2a3"));
      EXPECT_EQ(0u, r.nodes);
    }
}
