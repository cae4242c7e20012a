// Make and undo: at every node of perft walks over well-known positions, undo restores the record
// exactly and the incrementally kept state equals a rebuild from scratch; single moves with
// known effects; the node count and poll counter; long games that outgrow the fixed arrays.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "make_undo_walk.h"
#include "position_fixture.h"

namespace {

// The fields that define a position, and the current per-ply record as a whole (Make writes
// only the next record, so the current one must come back byte for byte).
struct Snapshot {
  uint8 sq[64];
  uint64 bitboard[16];
  uint64 occupied[4];
  uint8 wtm, wKsq, bKsq;
  uint16 height;
  typeDYNAMIC *DYN;
  uint64 StackHeight;
  typeDYNAMIC current;
  uint64 stack[STACK_SIZE];
};

void Take(const typePOS *P, Snapshot *s) {
  memset(s, 0, sizeof(*s));
  memcpy(s->sq, P->sq, sizeof(s->sq));
  memcpy(s->bitboard, P->bitboard, sizeof(s->bitboard));
  s->occupied[0] = P->OccupiedBW, s->occupied[1] = P->OccupiedL90;
  s->occupied[2] = P->OccupiedL45, s->occupied[3] = P->OccupiedR45;
  s->wtm = P->wtm, s->wKsq = P->wKsq, s->bKsq = P->bKsq, s->height = P->height;
  s->DYN = P->DYN;
  s->StackHeight = P->StackHeight;
  s->current = *P->DYN;
  for (uint64 i = 0; i <= P->StackHeight && i < STACK_SIZE; i++) s->stack[i] = P->STACK[i];
}

bool Same(const Snapshot &a, const Snapshot &b) { return memcmp(&a, &b, sizeof(a)) == 0; }

// Rebuilds a copy of the position from its board, side, rights and en-passant square, and
// reports the first field in which the incremental state differs ("" when none does).
std::string RebuildDifference(typePOS *P) {
  static typePOS copy;
  static typeDYNAMIC records[2];
  memcpy(&copy, P, sizeof(copy));
  records[1] = *P->DYN;
  copy.DYN_ROOT = records;
  copy.DYN = records + 1;
  InitBitboards(&copy);
  const typeDYNAMIC *inc = P->DYN, *ref = copy.DYN;
  if (memcmp(copy.bitboard, P->bitboard, sizeof(P->bitboard))) return "bitboards";
  if (copy.OccupiedBW != P->OccupiedBW) return "OccupiedBW";
  if (copy.OccupiedL90 != P->OccupiedL90) return "OccupiedL90";
  if (copy.OccupiedL45 != P->OccupiedL45) return "OccupiedL45";
  if (copy.OccupiedR45 != P->OccupiedR45) return "OccupiedR45";
  if (copy.wKsq != P->wKsq || copy.bKsq != P->bKsq) return "king squares";
  if (((P->bitboard[wEnumBL] | P->bitboard[bEnumBL]) & DARK_SQUARES) ||
      ((P->bitboard[wEnumBD] | P->bitboard[bEnumBD]) & ~DARK_SQUARES))
    return "bishop code against square colour";
  if (ref->HASH != inc->HASH) return "HASH";
  if (ref->PAWN_HASH != inc->PAWN_HASH) return "PAWN_HASH";
  if (ref->STATIC != inc->STATIC) return "STATIC";
  // The out-of-range mark is conservative: a promotion may set it where the rebuild would not,
  // but never the other way round.
  if ((ref->material & ~MATERIAL_OUT_OF_RANGE) != (inc->material & ~MATERIAL_OUT_OF_RANGE)) return "material";
  if ((ref->material & MATERIAL_OUT_OF_RANGE) && !(inc->material & MATERIAL_OUT_OF_RANGE))
    return "material mark";
  return "";
}

std::string MoveText(uint32 m) {
  char buffer[8];
  snprintf(buffer, sizeof(buffer), "%c%c%c%c/%d", 'a' + (MOVE_FROM(m) & 7), '1' + (MOVE_FROM(m) >> 3),
           'a' + (MOVE_TO(m) & 7), '1' + (MOVE_TO(m) >> 3), MOVE_FLAG(m));
  return buffer;
}

// Perft with the checks at every node; stops at the first fault, naming the line that led to it.
struct Walker {
  typePOS *P;
  std::string fault;
  std::string line;

  uint64 Walk(int depth) {
    typeMoveList list[MAX_MOVES];
    int n = GenerateAll(P, list);
    uint64 count = 0;
    for (int i = 0; i < n && fault.empty(); i++) {
      uint32 m = list[i].move;
      Snapshot before, after;
      Take(P, &before);
      MakeCounted(P, m);
      std::string here = line + " " + MoveText(m);
      if (P->DYN != before.DYN + 1 || P->DYN->move != (m & 0xFFFF) || P->height != before.height + 1 ||
          P->StackHeight != before.StackHeight + 1 || P->STACK[P->StackHeight] != P->DYN->HASH)
        fault = here + ": per-ply bookkeeping";
      if (fault.empty() && !MoverInCheck(P)) {
        std::string d = RebuildDifference(P);
        if (!d.empty()) fault = here + ": " + d + " differs from the rebuild";
        if (depth > 1 && fault.empty()) {
          std::string saved = line;
          line = here;
          count += Walk(depth - 1);
          line = saved;
        } else {
          count++;
        }
      }
      Undo(P, m);
      Take(P, &after);
      if (fault.empty() && !Same(before, after)) fault = here + ": undo did not restore the record";
    }
    return count;
  }
};

struct PerftCase {
  const char *name, *fen;
  int depth;
  uint64 nodes;
};

TEST(MakeUndoTest, EveryNodeOfPerftRestoresAndMatchesRebuild) {
  const PerftCase cases[] = {
      {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 4, 197281},
      {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3, 97862},
      {"en passant and pins", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 4, 43238},
      {"promotions", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3, 9467},
      {"promotions, Black", "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 3, 9467},
      {"checks and under-promotion", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379},
      {"middlegame", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 3, 89890},
  };
  for (const PerftCase &c : cases) {
    Walker w{FixturePosition(c.fen), "", ""};
    uint64 nodes = w.Walk(c.depth);
    EXPECT_EQ(w.fault, "") << c.name;
    EXPECT_EQ(nodes, c.nodes) << c.name;
  }
}

// Chess960 castling with the king or the rook standing still, the king landing on its rook,
// the rook crossing the king's square, and X-FEN inner rooks; counts from Stockfish.
TEST(MakeUndoTest, Chess960NodesRestoreAndMatchRebuild) {
  const PerftCase cases[] = {
      {"start position", "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", 3, 12189},
      {"king onto its rook", "r3k2r/8/8/8/8/8/8/R4KR1 w GAha - 0 1", 3, 12669},
      {"king stays, Black", "rk5r/8/8/8/8/8/8/RK4R1 b GAha - 0 1", 3, 11405},
      {"inner rooks", "rr2k1rr/8/8/8/8/8/8/RR2K1RR w GBgb - 0 1", 3, 43057},
  };
  FixtureTables();  // start-up sets the options to their defaults
  UCI_CHESS960 = 1;
  for (const PerftCase &c : cases) {
    Walker w{FixturePosition(c.fen), "", ""};
    uint64 nodes = w.Walk(c.depth);
    EXPECT_EQ(w.fault, "") << c.name;
    EXPECT_EQ(nodes, c.nodes) << c.name;
  }
  UCI_CHESS960 = 0;
  FixturePosition(ORIGINAL_POSITION);  // the standard castling squares again
}

// One move with known effects on the per-ply record.
struct MoveCase {
  const char *fen, *move;
  int flag;
  int oo, ep, cp, reversible;
  int piece_on_to;
  bool out_of_range, pawn_hash_changes;
};

TEST(MakeUndoTest, SingleMovesUpdateRightsCountersAndKeys) {
  const MoveCase cases[] = {
      // e2e4 beside no Black pawn leaves no en-passant square; beside one it does.
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2e4", 0, KQkq, 0, 0, 0, wEnumP, false, true},
      {"rnbqkbnr/ppp1pppp/8/8/3p4/8/PPPPPPPP/RNBQKBNR w KQkq - 0 3", "e2e4", 0, KQkq, E3, 0, 0, wEnumP, false, true},
      // Taking the rook on h8 drops Black's king-side right (and White's, the rook left h1).
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 1", "h1h8", 0, ooQ | ooq, 0, bEnumR, 0, wEnumR, false, true},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 1", "e1g1", FLAG_CASTLE, kq, 0, 0, 0, wEnumK, false, true},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 3 1", "e8c8", FLAG_CASTLE, KQ, 0, 0, 0, bEnumK, false, true},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 1", "a1a2", 0, ooK | kq, 0, 0, 4, wEnumR, false, true},
      // A knight move leaves the pawn key alone; a king move changes it.
      {"4k3/8/8/8/8/8/8/4K1N1 w - - 5 1", "g1f3", 0, 0, 0, 0, 6, wEnumN, false, false},
      {"4k3/8/8/8/8/8/8/4K1N1 w - - 5 1", "e1d1", 0, 0, 0, 0, 6, wEnumK, false, true},
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", FLAG_EP, 0, 0, 0, 0, wEnumP, false, true},
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", "e4d3", FLAG_EP, 0, 0, 0, 0, bEnumP, false, true},
      // A second knight may overflow its digit of the material index; a first one cannot.
      {"4k3/1P6/8/8/8/8/8/4K1N1 w - - 0 1", "b7b8", FLAG_PROM_N, 0, 0, 0, 0, wEnumN, true, true},
      {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8", FLAG_PROM_N, 0, 0, 0, 0, wEnumN, false, true},
      // A promoted bishop takes the code of its square's colour.
      {"4k3/7P/8/8/8/8/8/4K3 w - - 0 1", "h7h8", FLAG_PROM_B, 0, 0, 0, 0, wEnumBD, false, true},
      {"4k3/6P1/8/8/8/8/8/4K3 w - - 0 1", "g7g8", FLAG_PROM_B, 0, 0, 0, 0, wEnumBL, false, true},
      {"4k3/8/8/8/8/8/p7/1R2K3 b - - 0 1", "a2b1", FLAG_PROM_Q, 0, 0, wEnumR, 0, bEnumQ, false, true},
      {"4k3/8/8/8/8/8/6p1/4K3 b - - 0 1", "g2g1", FLAG_PROM_B, 0, 0, 0, 0, bEnumBD, false, true},
  };
  for (const MoveCase &c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.move);
    typePOS *P = FixturePosition(c.fen);
    Mobility(P);
    Snapshot before, after;
    Take(P, &before);
    uint32 m = MoveCode(c.move, c.flag);
    Make(P, m);
    const typeDYNAMIC *D = P->DYN;
    EXPECT_EQ(D->oo, c.oo);
    EXPECT_EQ(D->ep, c.ep);
    EXPECT_EQ(D->cp, c.cp);
    EXPECT_EQ(D->reversible, c.reversible);
    EXPECT_EQ(P->sq[MOVE_TO(m)], c.piece_on_to);
    EXPECT_EQ((D->material & MATERIAL_OUT_OF_RANGE) != 0, c.out_of_range);
    EXPECT_EQ(D->PAWN_HASH != before.current.PAWN_HASH, c.pawn_hash_changes);
    EXPECT_EQ(RebuildDifference(P), "");
    Undo(P, m);
    Take(P, &after);
    EXPECT_TRUE(Same(before, after));
  }
}

TEST(MakeUndoTest, CastlingMovesTheRookAndEnPassantRemovesThePawn) {
  typePOS *P = FixturePosition("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1");
  Make(P, MoveCode("e8g8", FLAG_CASTLE));
  EXPECT_EQ(P->sq[F8], bEnumR);
  EXPECT_EQ(P->sq[H8], 0);
  EXPECT_EQ(P->bKsq, G8);
  Make(P, MoveCode("e1c1", FLAG_CASTLE));
  EXPECT_EQ(P->sq[D1], wEnumR);
  EXPECT_EQ(P->sq[A1], 0);
  EXPECT_EQ(P->wKsq, C1);
  EXPECT_EQ(RebuildDifference(P), "");

  P = FixturePosition("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
  uint32 material = P->DYN->material;
  Make(P, MoveCode("e5d6", FLAG_EP));
  EXPECT_EQ(P->sq[D5], 0);
  EXPECT_EQ(P->DYN->material, material - MATERIAL_VALUE[bEnumP]);
}

// Moves made outside the tree count no node and never poll; tree moves of both colours count a
// node each and poll once the count reaches NODE_CHECK, which the poll then moves on.
TEST(MakeUndoTest, NodeAndPollCounting) {
  typePOS *P = FixturePosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  uint64 nodes = P->nodes;
  NODE_CHECK = nodes + 2;
  Make(P, MoveCode("e2e4"));
  Make(P, MoveCode("e7e5"));
  EXPECT_EQ(P->nodes, nodes);
  EXPECT_EQ(NODE_CHECK, nodes + 2);
  MakeWhite(P, MoveCode("g1f3"));
  EXPECT_EQ(NODE_CHECK, nodes + 2);  // one node short of the poll
  MakeBlack(P, MoveCode("b8c6"));
  EXPECT_GT(NODE_CHECK, nodes + 2);  // polled: the next poll lies ahead
  EXPECT_EQ(P->nodes, nodes + 2);
}

// A game longer than the per-ply array and the repetition stack: Make stays inside both, keeps
// the latest plies undoable and the stack height exact (it lies right behind the stack, so an
// overrun would clobber it).
TEST(MakeUndoTest, LongGameStaysInsideTheFixedArrays) {
  typePOS *P = FixturePosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  const uint32 shuffle[4] = {MoveCode("g1f3"), MoveCode("g8f6"), MoveCode("f3g1"), MoveCode("f6g8")};
  const int plies = 3 * MAX_PLY_RECORDS / 2;
  static uint64 keys[3 * MAX_PLY_RECORDS / 2 + 1];
  keys[0] = P->DYN->HASH;
  uint64 height = P->StackHeight;
  for (int i = 0; i < plies; i++) {
    Make(P, shuffle[i % 4]);
    ASSERT_GT(P->DYN, P->DYN_ROOT);
    ASSERT_LT(P->DYN, P->DYN_ROOT + MAX_PLY_RECORDS);
    ASSERT_EQ(P->StackHeight, height + i + 1);
    if (P->StackHeight < STACK_SIZE) {
      ASSERT_EQ(P->STACK[P->StackHeight], P->DYN->HASH);
    }
    keys[i + 1] = P->DYN->HASH;
  }
  EXPECT_EQ(P->DYN->reversible, 255);  // saturated, not wrapped
  EXPECT_EQ(RebuildDifference(P), "");
  for (int i = plies; i > plies - MAX_PLY_RECORDS / 4; i--) {
    Undo(P, shuffle[(i - 1) % 4]);
    ASSERT_EQ(P->DYN->HASH, keys[i - 1]);
  }
  EXPECT_EQ(RebuildDifference(P), "");
}

}  // namespace
