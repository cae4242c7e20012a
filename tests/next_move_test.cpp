// Move picker: the order of each sequence on fixed positions, the colour mirror, the deferred-
// capture store at its limit, and the history, killer and reversal helpers the nodes share.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <vector>
#include "search_fixture.h"

namespace {

uint32 Sq(const char *s) { return (s[0] - 'a') + 8 * (s[1] - '1'); }
// Bare move code from text: "d1d3".
uint32 Code(const char *s) { return Sq(s + 2) | Sq(s) << 6; }
uint32 MirrorCode(uint32 m) { return m ^ (56 | 56 << 6); }

struct Picked {
  uint32 word;
  int phase;  // phase after the word was handed out
};

std::vector<Picked> Drain(typePOS *P, typeNEXT *N) {
  std::vector<Picked> out;
  for (int guard = 0; guard < 600; guard++) {
    uint32 w = P->wtm ? NextWhite(P, N) : NextBlack(P, N);
    if (!w) break;
    out.push_back({w, N->phase});
  }
  return out;
}

void Start(typeNEXT *N, int phase, uint32 trans_move, uint64 target = 0, int mask = 0) {
  memset(N, 0, sizeof(*N));
  N->phase = phase;
  N->trans_move = trans_move;
  N->TARGET = target;
  N->mask = mask;
}

std::vector<uint32> Codes(const std::vector<Picked> &v, int phase) {
  std::vector<uint32> out;
  for (const Picked &p : v)
    if (p.phase == phase) out.push_back(p.word & MOVE_CODE_MASK);
  return out;
}

// White: Qd1, Rh1, Nf3, Pd4, Ke1. Black: Nc5, pawns a4 b5 d6 e5 h4, Ke8.
// Captures by key: dxc5, dxe5, Nxe5 (loses: d6 defends), Nxh4, Rxh4, Qxa4 (loses: b5 defends).
const char *BUSY = "4k3/8/3p4/1pn1p3/p2P3p/5N2/8/3QK2R w K - 0 1";

typeNEXT N;

}  // namespace

TEST(Picker, FullSequenceOrder) {
  typePOS *P = SearchPosition(BUSY);
  HISTORY[0][wEnumK][F2] = 0xF000;  // Ke1-f2 leads the quiet moves
  P->DYN->killer1 = Code("f3e5");   // a capture here: comes with the captures, not as a killer
  P->DYN->killer2 = Code("h1h3");
  Start(&N, TRANS, Code("d1d3"));
  std::vector<Picked> got = Drain(P, &N);

  ASSERT_FALSE(got.empty());
  EXPECT_EQ(Code("d1d3"), got[0].word);  // bare move, no key bits
  std::vector<uint32> caps = Codes(got, CAPTURE_MOVES);
  std::vector<uint32> want_caps = {Code("d4c5"), Code("d4e5"), Code("f3h4"), Code("h1h4")};
  EXPECT_EQ(want_caps, caps);
  EXPECT_EQ(std::vector<uint32>{Code("h1h3")}, Codes(got, KILLER2));
  EXPECT_TRUE(Codes(got, KILLER1).empty());
  std::vector<uint32> bad = {Code("f3e5"), Code("d1a4")};  // in the order they were deferred
  EXPECT_EQ(bad, Codes(got, BAD_CAPS));

  // Quiet moves by descending word, led by the history favourite, without hash move or killers.
  std::vector<Picked> quiet;
  for (const Picked &p : got)
    if (p.phase == ORDINARY_MOVES) quiet.push_back(p);
  ASSERT_FALSE(quiet.empty());
  EXPECT_EQ(Code("e1f2"), quiet[0].word & MOVE_CODE_MASK);
  for (size_t i = 1; i < quiet.size(); i++) EXPECT_GE(quiet[i - 1].word, quiet[i].word);

  // Every pseudo-legal move exactly once, nothing else.
  typeMoveList list[MAX_MOVES];
  typeMoveList *end = WhiteOrdinary(P, WhiteCaptures(P, list, P->bitboard[bEnumOcc]));
  std::vector<uint32> all, picked;
  for (typeMoveList *m = list; m < end; m++) all.push_back(m->move & MOVE_CODE_MASK);
  for (const Picked &p : got) picked.push_back(p.word & MOVE_CODE_MASK);
  std::sort(all.begin(), all.end());
  std::sort(picked.begin(), picked.end());
  EXPECT_EQ(all, picked);
  EXPECT_EQ(0u, NextWhite(P, &N));  // stays exhausted
}

TEST(Picker, KillersOnlyWhenQuietLegalAndNew) {
  typePOS *P = SearchPosition(BUSY);
  const uint32 castle = Code("e1g1") | FLAG_CASTLE << 12;
  struct Case {
    uint32 killer1, killer2;
    std::vector<uint32> offered;
  } cases[] = {
      {Code("h1h3"), Code("e1f1"), {Code("h1h3"), Code("e1f1")}},
      {Code("d1d3"), Code("h1h3"), {Code("h1h3")}},  // the hash move: offered once, as hash move
      {Code("b1c3"), Code("h1h2"), {Code("h1h2")}},  // no piece on b1
      {Code("f3e5"), Code("d1a4"), {}},              // captures here
      {castle, Code("d1d5"), {castle}},              // castling passes; d1d5 is blocked
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.killer1);
    P->DYN->killer1 = c.killer1;
    P->DYN->killer2 = c.killer2;
    Start(&N, TRANS, Code("d1d3"));
    std::vector<Picked> got = Drain(P, &N);
    std::vector<uint32> killers = Codes(got, KILLER1), k2 = Codes(got, KILLER2);
    killers.insert(killers.end(), k2.begin(), k2.end());
    EXPECT_EQ(c.offered, killers);
    // Each move still comes exactly once.
    std::vector<uint32> picked;
    for (const Picked &p : got) picked.push_back(p.word & MOVE_CODE_MASK);
    std::sort(picked.begin(), picked.end());
    EXPECT_EQ(picked.end(), std::adjacent_find(picked.begin(), picked.end()));
  }
}

// A Chess960 king that castles onto its own rook's square (f1 to g1) or stays where it stands
// (g1): the ordinary moves leave the killers out, so such a castling killer must be offered as a
// killer, and it earns history and killers as the quiet move it is.
TEST(Picker, Chess960CastlingOntoItsRookIsAQuietKiller) {
  struct Case {
    const char *fen, *king_to;
  } cases[] = {
      {"r4kr1/pppppppp/8/8/8/8/PPPPPPPP/R4KR1 w GAga - 0 1", "f1g1"},
      {"1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w HBhb - 0 1", "g1g1"},
  };
  UCI_CHESS960 = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fen);
    typePOS *P = SearchPosition(c.fen);
    const uint32 castle = Code(c.king_to) | FLAG_CASTLE << 12;
    uint16 &h = HISTORY[0][wEnumK][G1];
    h = 0x0800;
    P->DYN->killer1 = P->DYN->killer2 = 0;
    HistoryGoodKillers(P, castle, 16);
    EXPECT_EQ(castle, P->DYN->killer1);
    EXPECT_GT(h, 0x0800);
    Start(&N, TRANS, 0);
    std::vector<Picked> got = Drain(P, &N);
    EXPECT_EQ(std::vector<uint32>{castle}, Codes(got, KILLER1));
    std::vector<uint32> picked;
    for (const Picked &p : got) picked.push_back(p.word & MOVE_CODE_MASK);
    EXPECT_EQ(1, std::count(picked.begin(), picked.end(), castle));
  }
  UCI_CHESS960 = 0;
  FixturePosition(ORIGINAL_POSITION);
}

TEST(Picker, StaleHashMoveIsNeverHandedOut) {
  typePOS *P = SearchPosition(BUSY);
  for (const char *hash : {"b1c3", "d1d5"}) {  // no piece there / blocked by the own pawn
    Start(&N, TRANS, Code(hash));
    for (const Picked &p : Drain(P, &N)) EXPECT_NE(Code(hash), p.word & MOVE_CODE_MASK) << hash;
  }
  // A hash move that is a capture comes first and is skipped among the captures.
  Start(&N, TRANS, Code("h1h4"));
  std::vector<Picked> got = Drain(P, &N);
  EXPECT_EQ(Code("h1h4"), got[0].word);
  std::vector<uint32> caps = Codes(got, CAPTURE_MOVES);
  EXPECT_EQ(caps.end(), std::find(caps.begin(), caps.end(), Code("h1h4")));
}

TEST(Picker, DeferredCapturesNeverOverrunTheirStore) {
  typePOS *P = SearchPosition(BUSY);
  struct {
    typeNEXT N;
    uint32 canary[4];
  } guarded;
  for (uint32 &c : guarded.canary) c = 0xDEADBEEF;
  Start(&guarded.N, TRANS, 0);
  // As if 62 losing captures had already been deferred: one slot is left before the terminator.
  for (int i = 0; i < 62; i++) guarded.N.BAD_CAPS[i] = Code("e1d2");
  guarded.N.bc = 62;
  std::vector<Picked> got = Drain(P, &guarded.N);
  // The second losing capture finds the store full and is handed out with the good ones.
  std::vector<uint32> caps = Codes(got, CAPTURE_MOVES);
  EXPECT_EQ(Code("d1a4"), caps.back());
  EXPECT_EQ(63, guarded.N.bc);
  EXPECT_EQ(Code("f3e5"), guarded.N.BAD_CAPS[62] & MOVE_CODE_MASK);
  EXPECT_EQ(0u, guarded.N.BAD_CAPS[63]);
  EXPECT_EQ(63u, Codes(got, BAD_CAPS).size());
  for (uint32 c : guarded.canary) EXPECT_EQ(0xDEADBEEFu, c);
}

// White: Qd1, Ke1. Black: Ke8, pawns d5 (defended by e6) e6. Quiet checks: Qa4, Qh5.
const char *CHECKS = "4k3/8/4p3/3p4/8/8/8/3QK3 w - - 0 1";

TEST(Picker, ReducedSequence) {
  typePOS *P = SearchPosition(CHECKS);
  typeMoveList list[MAX_MOVES];
  uint64 black = P->bitboard[bEnumOcc];
  QuietChecksWhite(P, list, black);
  std::vector<uint32> checks;
  for (typeMoveList *m = list; m->move; m++) checks.push_back(m->move & MOVE_CODE_MASK);
  ASSERT_EQ(2u, checks.size());

  // A hash move that is a quiet check comes twice; the losing capture comes without any test.
  Start(&N, TRANS2, Code("d1h5"), black);
  std::vector<Picked> got = Drain(P, &N);
  EXPECT_EQ(Code("d1h5"), got[0].word);
  EXPECT_EQ(std::vector<uint32>{Code("d1d5")}, Codes(got, CAPTURE_MOVES2));
  EXPECT_EQ(checks, Codes(got, QUIET_CHECKS));
  EXPECT_EQ(1 + 1 + checks.size(), got.size());

  // Pawns out of the target: no capture of d5.
  Start(&N, TRANS2, 0, black & ~P->bitboard[bEnumP]);
  got = Drain(P, &N);
  EXPECT_TRUE(Codes(got, CAPTURE_MOVES2).empty());
  EXPECT_EQ(checks, Codes(got, QUIET_CHECKS));
}

TEST(Picker, LowDepthSequence) {
  typePOS *P = SearchPosition(CHECKS);
  MAX_POSITIONAL_GAIN[0][wEnumQ][Code("d1d3")] = 50;
  MAX_POSITIONAL_GAIN[0][wEnumK][Code("e1e2")] = 30;
  MAX_POSITIONAL_GAIN[0][wEnumK][Code("e1f1")] = 19;  // below the mask
  typeMoveList list[MAX_MOVES];
  PositionalMovesWhite(P, list, 20);
  std::vector<uint32> positional;
  for (typeMoveList *m = list; m->move; m++) positional.push_back(m->move & MOVE_CODE_MASK);
  EXPECT_EQ((std::vector<uint32>{Code("d1d3"), Code("e1e2")}), positional);

  Start(&N, TRANS3, Code("d1a4"), 0, 20);
  std::vector<Picked> got = Drain(P, &N);
  EXPECT_EQ(Code("d1a4"), got[0].word);
  EXPECT_EQ(std::vector<uint32>{Code("d1d5")}, Codes(got, CAPTURE_MOVES3));
  EXPECT_EQ((std::vector<uint32>{Code("d1a4"), Code("d1h5")}), Codes(got, QUIET_CHECKS3));
  EXPECT_EQ(positional, Codes(got, POSITIONAL_GAIN_PHASE));
}

TEST(Picker, EvadePhaseAndExhaustedPhases) {
  typePOS *P = SearchPosition(CHECKS);
  Start(&N, EVADE_PHASE, 0);
  N.LIST[0].move = 0x80000000 | Code("e1e2");
  N.LIST[1].move = Code("e1f2");
  N.LIST[2].move = 0;
  std::vector<Picked> got = Drain(P, &N);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(0x80000000 | Code("e1e2"), got[0].word);
  EXPECT_EQ(Code("e1f2"), got[1].word);

  for (int phase : {(int)FASE_0, 18, 255, -1}) {
    Start(&N, phase, Code("d1d5"));
    for (int i = 0; i < 3; i++) EXPECT_EQ(0u, NextWhite(P, &N)) << phase;
  }
}

// NextBlack on the mirrored position hands out the mirrored moves in the same phases.
TEST(Picker, BlackMirrorsWhite) {
  char fen[FEN_SIZE];
  for (const char *white_fen : {BUSY, CHECKS}) {
    SCOPED_TRACE(white_fen);
    typePOS *W = SearchPosition(white_fen, "", 0);
    typePOS *B = SearchPosition(MirrorFEN(white_fen, fen), "", 1);
    HISTORY[0][wEnumK][F2] = HISTORY[0][bEnumK][F7] = 0xF000;
    MAX_POSITIONAL_GAIN[0][wEnumQ][Code("d1d3")] = MAX_POSITIONAL_GAIN[0][bEnumQ][MirrorCode(Code("d1d3"))] = 40;
    W->DYN->killer2 = Code("e1f1");
    B->DYN->killer2 = MirrorCode(Code("e1f1"));
    for (int phase : {TRANS, TRANS2, TRANS3}) {
      typeNEXT NW, NB;
      Start(&NW, phase, Code("d1d2"), W->bitboard[bEnumOcc], 10);
      Start(&NB, phase, MirrorCode(Code("d1d2")), B->bitboard[wEnumOcc], 10);
      std::vector<Picked> gw = Drain(W, &NW), gb = Drain(B, &NB);
      ASSERT_EQ(gw.size(), gb.size()) << phase;
      // Same phases and keys move by move; within a phase the same moves (ties on the key and the
      // square-order generators may order mirrored squares differently).
      std::vector<uint32> cw, cb;
      for (size_t i = 0; i < gw.size(); i++) {
        EXPECT_EQ(gw[i].phase, gb[i].phase) << phase << " " << i;
        EXPECT_EQ(gw[i].word >> 16, gb[i].word >> 16) << phase << " " << i;
        cw.push_back(gw[i].phase << 16 | MirrorCode(gw[i].word & MOVE_CODE_MASK));
        cb.push_back(gb[i].phase << 16 | (gb[i].word & MOVE_CODE_MASK));
      }
      std::sort(cw.begin(), cw.end());
      std::sort(cb.begin(), cb.end());
      EXPECT_EQ(cw, cb) << phase;
    }
  }
}

// Ke1 in check from Re8. Evasions: Nxe8, the interpositions Nd6-e4 and Bd2-e3, Kd1, Kf1, Kf2.
TEST(EvasionOrder, CapturesKillersHistoryAndTheHashMove) {
  typePOS *P = SearchPosition("4r1k1/8/3N4/8/8/8/3B4/4K3 w - - 0 1");
  P->DYN->killer1 = Code("e1f1");
  P->DYN->killer2 = Code("e1d1");
  HISTORY[0][wEnumK][F2] = 0x3000;
  HISTORY[0][wEnumN][E4] = 0x1000;
  struct {
    int order;
    std::vector<const char *> want;  // after ordering, up to the end of the list
  } cases[] = {
      {EVASION_ORDER_NODE, {"d6e8", "e1f1", "e1d1", "e1f2", "d6e4"}},
      {EVASION_ORDER_PV, {"d2e3", "d6e8", "e1f1", "e1d1", "e1f2", "d6e4"}},
      {EVASION_ORDER_LOW_DEPTH, {"d6e8", "e1f1", "e1d1", "e1f2", "d6e4"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.order);
    typeMoveList list[MAX_MOVES];
    typeMoveList *end = WhiteEvasions(P, list, ~0ULL);
    ASSERT_EQ(6, end - list);
    uint32 generated = 0;  // the generator's word of Kf2
    for (typeMoveList *m = list; m < end; m++)
      if ((m->move & MOVE_CODE_MASK) == Code("e1f2")) generated = m->move;
    OrderEvasions(P, list, end, Code("d2e3"), c.order);
    std::vector<uint32> got, want;
    for (typeMoveList *m = list; m < end && m->move; m++) got.push_back(m->move & MOVE_CODE_MASK);
    for (const char *w : c.want) want.push_back(Code(w));
    EXPECT_EQ(want, got);
    for (typeMoveList *m = list; m + 1 < end; m++) EXPECT_GE(m->move, (m + 1)->move);
    uint32 kf2 = 0;
    for (typeMoveList *m = list; m < end; m++)
      if ((m->move & MOVE_CODE_MASK) == Code("e1f2")) kf2 = m->move;
    EXPECT_EQ(generated | (c.order == EVASION_ORDER_LOW_DEPTH ? (0x3000 >> 1) << 16 : 0x3000 << 15), kf2);
  }
}

TEST(History, UpdatesStayInRangeAndOnlyTouchQuietMoves) {
  typePOS *P = SearchPosition(BUSY);
  uint16 &h = HISTORY[0][wEnumR][H3];
  for (int depth = 1; depth < 256; depth += 7)
    for (int start : {0, 1, 0x0800, 0x7FFF, 0xFEFF, 0xFF00}) {
      h = start;
      HistoryGood(P, Code("h1h3"), depth);
      EXPECT_GE(h, start);
      EXPECT_LE(h, 0xFF00);
      h = start;
      P->DYN->Value = 0;
      HistoryBad(P, Code("h1h3"), depth, 0);
      EXPECT_LE(h, start);
    }
  h = 0x0800;
  HistoryGood(P, Code("h1h3"), 16);
  EXPECT_EQ(0x0800 + ((0xF700 * 16) >> 8), h);
  HistoryBad(P, Code("h1h3"), 16, 0);
  EXPECT_EQ(0x1770 - ((0x1770 * 16) >> 8), h);

  // The bad update waits for a static value near the bound.
  uint16 before = h;
  P->DYN->Value = -50;
  HistoryBad(P, Code("h1h3"), 16, 0);
  EXPECT_EQ(before, h);
  P->DYN->Value = -49;
  HistoryBad(P, Code("h1h3"), 16, 0);
  EXPECT_LT(h, before);

  // Captures leave history and killers alone.
  uint16 cap_before = HISTORY[0][wEnumR][H4];
  P->DYN->killer1 = P->DYN->killer2 = 0;
  HistoryGoodKillers(P, Code("h1h4"), 20);
  HistoryBad(P, Code("h1h4"), 20, 0);
  EXPECT_EQ(cap_before, HISTORY[0][wEnumR][H4]);
  EXPECT_EQ(0, P->DYN->killer1);
}

TEST(History, KillersShiftOnANewMoveOnly) {
  typePOS *P = SearchPosition(BUSY);
  P->DYN->killer1 = P->DYN->killer2 = 0;
  HistoryGoodKillers(P, Code("h1h3"), 4);
  HistoryGoodKillers(P, 0xAB000000 | Code("e1f2"), 4);  // key bits are not part of the killer
  EXPECT_EQ(Code("e1f2"), P->DYN->killer1);
  EXPECT_EQ(Code("h1h3"), P->DYN->killer2);
  HistoryGoodKillers(P, Code("e1f2"), 4);
  EXPECT_EQ(Code("e1f2"), P->DYN->killer1);
  EXPECT_EQ(Code("h1h3"), P->DYN->killer2);
  HistoryGoodKillers(P, Code("h1h3"), 4);
  EXPECT_EQ(Code("h1h3"), P->DYN->killer1);
  EXPECT_EQ(Code("e1f2"), P->DYN->killer2);
}

TEST(Reversal, OnlyAnUndoneReversibleOwnMoveAboveZero) {
  const char *start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  typePOS *P = SearchPosition(start);
  Make(P, Code("g1f3"));
  Make(P, Code("g8f6"));
  EXPECT_TRUE(ReversesOwnMove(P, Code("f3g1"), 1));
  EXPECT_FALSE(ReversesOwnMove(P, Code("f3g1"), 0));
  EXPECT_FALSE(ReversesOwnMove(P, Code("f3g5"), 1));
  P = SearchPosition(start);
  Make(P, Code("g1f3"));
  Make(P, Code("e7e5"));
  EXPECT_FALSE(ReversesOwnMove(P, Code("f3g1"), 1));  // the pawn move reset the reversible count
}
