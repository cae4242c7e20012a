// The retrograde solver: known endgame facts, and every position of the small bases checked
// against the engine's own move generator and index.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include "../tools/match_rules.h"
#include "position_fixture.h"
#include "tb_solve.h"

// ---------------------------------------------------------------- solved bases, shared by the tests

struct Solved {
  std::vector<TbBase> list;
  TbStore store;
  std::map<std::string, std::vector<uint8>> bytes;
  std::string err;
};

// The endings below, with what they need, solved once on four threads.
static Solved &Bases() {
  static Solved *S = nullptr;
  if (S) return *S;
  S = new Solved;
  EXPECT_TRUE(TbBasesNamed({"KPK", "KQKR", "KBNK", "KBBK"}, &S->list, &S->err)) << S->err;
  for (size_t i = 0; i < S->list.size(); i++) {
    const TbBase &a = S->list[i];
    if (a.blocked || S->bytes.count(a.name)) continue;
    const TbBase *b = nullptr;
    for (const TbBase &x : S->list)
      if (!strcmp(x.name, a.other) && strcmp(x.name, a.name)) b = &x;
    std::vector<uint8> ba, bb;
    EXPECT_TRUE(TbSolve(a, b, &S->store, 4, nullptr, &ba, &bb, &S->err)) << S->err;
    S->bytes[a.name] = ba;
    if (b) S->bytes[b->name] = bb;
  }
  return *S;
}

// The value byte a probe of the engine finds for a position (no en-passant square), via the
// engine's description and index; 0 when no base holds it, 2 for two bare kings.
static int Probe(typePOS *P) {
  Solved &S = Bases();
  static bool entered = false;
  if (!entered) TbEnterBases(S.list);
  entered = true;
  type_PiSq PQ;
  PQ.Blocked = 0;
  if (!BITBORDO_PQ(P, &PQ)) return 0;
  if (PQ.n == 0) return 2;
  int tb, rf;
  uint64 ind;
  if (!tot_ind_ott(&PQ, &tb, &ind, nullptr, &rf)) return 0;
  auto it = S.bytes.find(S.list[tb].name);
  if (it == S.bytes.end()) return 0;
  return it->second[rf * S.list[tb].shape.PawnMult + ind];
}

static int ProbeFen(const char *fen) { return Probe(FixturePosition(fen, 3)); }

// The longest win (in moves) among a base's positions.
static int LongestWin(const char *name) {
  const TbStoredValues &v = Bases().store.values.at(name);
  int most = 0;
  for (uint64 i = 0; i < v.size(); i++)
    if (const uint16 x = v[i]; x >= TB_PLIES && ((x - TB_PLIES) & 1)) most = std::max(most, (x - TB_PLIES + 1) / 2);
  return most;
}

// ---------------------------------------------------------------- known facts

TEST(TbSolveFacts, LongestMates) {
  EXPECT_EQ(LongestWin("Q"), 10);
  EXPECT_EQ(LongestWin("R"), 16);
  EXPECT_EQ(LongestWin("BN"), 33);
  EXPECT_EQ(LongestWin("N"), 0);
  EXPECT_EQ(LongestWin("B"), 0);
}

TEST(TbSolveFacts, Positions) {
  struct Case {
    const char *fen;
    int byte;
  } cases[] = {
      {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", 3},      // mated
      {"k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", 2},      // stalemate
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", 1},       // mates at once
      {"k7/8/8/8/8/8/2q5/3K4 w - - 0 1", 2},      // takes the queen: a draw
      {"8/8/8/8/8/8/2k5/K1Q5 b - - 0 1", 2},      // Black takes the queen
      {"8/8/8/8/8/8/8/kqK5 w - - 0 1", 3 + 99},   // the queen is guarded
      {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 1},     // king on the sixth in front of its pawn
      {"4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", 3 + 0 + 99},  // (checked below: a loss)
      {"k7/8/1K6/P7/8/8/8/8 w - - 0 1", 2},       // rook pawn, king in the corner
      {"k7/8/1K6/P7/8/8/8/8 b - - 0 1", 2},
      {"8/8/8/8/8/4k3/4P3/4K3 w - - 0 1", 2},     // the defender has the opposition
      {"8/8/8/8/8/8/4PK2/k7 w - - 0 1", 1},       // the pawn runs
      {"8/8/8/8/8/8/4PK2/k7 b - - 0 1", 3 + 99},  // a loss
      {"8/8/8/3k4/8/8/2B1B3/4K3 w - - 0 1", 2},   // bishops on one colour
      {"7k/8/5K2/8/8/4B3/8/6B1 w - - 0 1", 2},
      {"8/8/8/3k4/8/8/2B2B2/4K3 w - - 0 1", 1},   // bishops on both colours
      {"8/8/8/3k4/8/8/2N2B2/4K3 w - - 0 1", 1},
      {"8/8/8/3k4/8/8/2n2b2/7K b - - 0 1", 1},
      {"8/8/8/8/8/8/8/1K1Q1r1k b - - 0 1", 1},    // Black takes the queen first
  };
  for (const Case &c : cases) {
    const int v = ProbeFen(c.fen);
    if (c.byte >= 99) EXPECT_GE(v, 3) << c.fen;
    else EXPECT_EQ(v, c.byte) << c.fen;
  }
}

TEST(TbSolveFacts, EveryPositionOfSameColouredBishopsIsDrawn) {
  Solved &S = Bases();
  const TbBase *bb = nullptr;
  for (const TbBase &b : S.list)
    if (!strcmp(b.name, "BB")) bb = &b;
  ASSERT_NE(bb, nullptr);
  const std::vector<uint8> &v = S.bytes.at("BB");
  uint64 same = 0;
  for (uint64 i = 0; i < bb->shape.pro; i++) {
    TbPosition P;
    if (!TbDecode(bb->shape, i, &P) || S.store.values.at("BB")[i] == TB_INVALID) continue;
    const int c0 = (P.sq[0] ^ (P.sq[0] >> 3)) & 1, c1 = (P.sq[1] ^ (P.sq[1] >> 3)) & 1;
    if (c0 != c1) continue;
    same++;
    ASSERT_EQ(v[i], 2) << i;
  }
  EXPECT_GT(same, 300000u);
}

TEST(TbSolveFacts, MissingBaseAndSymmetricMaterial) {
  TbStore empty;
  std::vector<uint8> a, b;
  std::string err;
  TbBase qr = TbMakeBase("Qr"), rq = TbMakeBase("Rq");
  EXPECT_FALSE(TbSolve(qr, &rq, &empty, 2, nullptr, &a, &b, &err));
  EXPECT_NE(err.find("needs"), std::string::npos);
}

// ---------------------------------------------------------------- against the engine's moves

static typePOS *Place(const TbPosition &P, int slot) {
  char board[64];
  memset(board, '.', sizeof board);
  board[P.wK] = 'K';
  board[P.bK] = 'k';
  const char *L = ".PNKBBRQ.pnkbbrq";
  for (int i = 0; i < P.n; i++) board[P.sq[i]] = L[P.code[i]];
  const std::string fen = MatchBoardField(board) + " w - - 0 1";
  return FixturePosition(fen.c_str(), slot);
}

// The legal moves of the side to move, each made and undone by f.
template <class F> static void ForLegal(typePOS *P, F &&f) {
  typeMoveList list[MAX_MOVES];
  Mobility(P);
  const bool w = P->wtm;
  typeMoveList *end;
  if (w) end = P->DYN->wKcheck ? WhiteEvasions(P, list, ~0ULL) : WhiteOrdinary(P, WhiteCaptures(P, list, P->bitboard[bEnumOcc]));
  else end = P->DYN->bKcheck ? BlackEvasions(P, list, ~0ULL) : BlackOrdinary(P, BlackCaptures(P, list, P->bitboard[wEnumOcc]));
  for (typeMoveList *m = list; m < end; m++) {
    const uint32 move = m->move & MOVE_CODE_MASK;
    Make(P, move);
    Mobility(P);
    const uint64 king = w ? P->bitboard[wEnumK] : P->bitboard[bEnumK];
    if (!((w ? P->DYN->bAtt : P->DYN->wAtt) & king)) f(move);
    Undo(P, move);
  }
}

// The value byte of the current position for the side to move; with an en-passant square the
// capture is weighed in as the probe does: the better result for the mover.
static int ValueWithEp(typePOS *P) {
  int plain = Probe(P);
  if (!P->DYN->ep) return plain;
  int best = plain;
  ForLegal(P, [&](uint32 move) {
    if (MOVE_FLAG(move) != FLAG_EP) return;
    const int c = Probe(P);
    const int mine = c >= 3 ? 1 : c == 1 ? 3 : c;
    if (mine == 1 || (mine == 2 && best >= 3)) best = mine;
  });
  return best;
}

// Checks one position; true when its distance could be checked (no en-passant grandchild).
static void CheckPosition(typePOS *P, const char *name, uint64 index) {
  const int v = Probe(P);
  ASSERT_GE(v, 1) << name << " " << index;
  bool any = false, to_loss = false, to_draw = false, all_won = true, ep_seen = false;
  int longest = -1;
  const bool check = P->wtm ? P->DYN->wKcheck : P->DYN->bKcheck;
  ForLegal(P, [&](uint32 move) {
    any = true;
    const int c = ValueWithEp(P);
    if (c >= 3) to_loss = true;
    if (c == 2) to_draw = true;
    if (c != 1) all_won = false;
    if (v >= 3 && c == 1) {
      // the quickest loss the opponent's replies reach
      int quickest = 1 << 20;
      ForLegal(P, [&](uint32) {
        if (P->DYN->ep) ep_seen = true;
        const int g = Probe(P);
        if (g >= 3) quickest = std::min(quickest, g - 3);
      });
      longest = std::max(longest, quickest);
    }
  });
  (void)check;
  if (v == 1) {
    EXPECT_TRUE(to_loss) << name << " " << index << " win without a move into a loss";
  } else if (v == 2) {
    EXPECT_FALSE(to_loss) << name << " " << index;
    EXPECT_TRUE(!any || to_draw) << name << " " << index;
    if (!any) {
      EXPECT_FALSE(check) << name << " " << index;
    }
  } else {
    EXPECT_TRUE(all_won) << name << " " << index;
    if (!any) {
      EXPECT_TRUE(check);
      EXPECT_EQ(v, 3) << name << " " << index;
    } else if (!ep_seen) {
      EXPECT_EQ(v - 3, longest + 1) << name << " " << index;
    }
  }
}

static void CheckBase(const char *name, uint64 step) {
  Solved &S = Bases();
  const TbBase *base = nullptr;
  for (const TbBase &b : S.list)
    if (!strcmp(b.name, name)) base = &b;
  ASSERT_NE(base, nullptr) << name;
  uint64 checked = 0;
  for (uint64 i = 0; i < base->shape.pro; i += step) {
    TbPosition P;
    // no position, or the side not to move in check (the engine refuses to set such a board up)
    if (!TbDecode(base->shape, i, &P) || S.store.values.at(name)[i] == TB_INVALID) continue;
    typePOS *X = Place(P, 0);
    CheckPosition(X, name, i);
    if (::testing::Test::HasFailure()) return;
    checked++;
  }
  EXPECT_GT(checked, 0u);
}

TEST(TbSolveEngine, ThreeMenEveryPosition) {
  for (const char *n : {"Q", "q", "R", "r", "B", "b", "N", "n", "P", "p"}) CheckBase(n, 1);
}

TEST(TbSolveEngine, FourMenSampled) {
  for (const char *n : {"Qr", "Rq", "BN", "bn"}) CheckBase(n, 97);
}

// ---------------------------------------------------------------- blocked-pair bases

// A blocked-pair base reads each of its positions from the pawn base: with made-up values in the
// pawn base every pair position must show the value of the same position there.
TEST(TbSolveBlocked, DerivedFromThePawnBase) {
  TbInitTables();
  TbStore store;
  const TbBase pp = TbMakeBase("Pp"), z = TbMakeBase("Z");
  ASSERT_STREQ(z.source, "Pp");
  std::vector<uint16> v(pp.shape.pro);
  for (uint64 i = 0; i < v.size(); i++) v[i] = (uint16)(TB_PLIES + 2 * (i % 100));
  std::vector<uint8> bytes;
  std::string err;
  ASSERT_TRUE(TbStorePut(&store, pp, v.data(), v.size(), &err)) << err;
  ASSERT_TRUE(TbDeriveBlocked(z, store, &bytes, &err, 4)) << err;
  ASSERT_EQ(bytes.size(), z.shape.pro);
  uint64 seen = 0;
  for (uint64 i = 0; i < z.shape.pro; i++) {
    TbPosition P;
    if (!TbDecode(z.shape, i, &P)) continue;
    ASSERT_EQ(P.n, 2);
    const uint64 j = TbEncode(pp.shape, P);
    ASSERT_NE(j, ~0ULL);
    ASSERT_EQ(bytes[i], 3 + j % 100) << i;
    seen++;
  }
  EXPECT_GT(seen, 60000u);
  store.values.clear();
  EXPECT_FALSE(TbDeriveBlocked(z, store, &bytes, &err));
}

// ---------------------------------------------------------------- the store

// The store gives back every value it was given: short ones from their byte, the longest mates
// from the side list, whether the bytes stay in memory or wait in an unlinked work file; a solve
// that reads its conversions from spilled bases gives the same bytes as one that keeps them all.
TEST(TbSolveStore, SpilledAndLongValuesReadBack) {
  TbInitTables();
  char tmpl[] = "/tmp/tbstoreXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const TbBase q = TbMakeBase("Q");
  std::vector<uint16> v(q.shape.pro);
  for (uint64 i = 0; i < v.size(); i++) v[i] = (uint16)(i % 7 == 0 ? 255 + i % 300 : i % 255);
  for (bool spill : {false, true}) {
    TbStore store;
    if (spill) {
      store.spill_dir = tmpl;
      store.spill_above = 0;
    }
    std::string err;
    ASSERT_TRUE(TbStorePut(&store, q, v.data(), v.size(), &err, 4)) << err;
    const TbStoredValues &got = store.values.at("Q");
    ASSERT_EQ(got.size(), v.size());
    for (uint64 i = 0; i < v.size(); i++) ASSERT_EQ(got[i], v[i]) << i << (spill ? " spilled" : "");
  }
  // the ending KQKR with every base spilled: the same bytes as the solve that kept them in memory
  Solved &S = Bases();
  TbStore store;
  store.spill_dir = tmpl;
  store.spill_above = 0;
  std::vector<TbBase> list;
  std::string err;
  ASSERT_TRUE(TbBasesNamed({"KQKR"}, &list, &err)) << err;
  for (size_t i = 0; i < list.size(); i++) {
    const TbBase &a = list[i];
    const TbBase *b = strcmp(a.name, a.other) && i + 1 < list.size() ? &list[++i] : nullptr;
    std::vector<uint8> ba, bb;
    ASSERT_TRUE(TbSolve(a, b, &store, 4, nullptr, &ba, &bb, &err)) << err;
    EXPECT_EQ(ba, S.bytes.at(a.name)) << a.name;
    if (b) {
      EXPECT_EQ(bb, S.bytes.at(b->name)) << b->name;
    }
  }
  // the work files were unlinked as soon as they were mapped
  EXPECT_EQ(rmdir(tmpl), 0);
}
