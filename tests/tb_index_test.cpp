// The index of the ZarthTotalBases: names, shapes, the king-pair step, blocked pairs, the engine's
// index of a position and the writer's inverse of it; the writer's list of bases.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string>
#include "position_fixture.h"
#include "tb_index.h"

static int Sq(const char *s) { return (s[1] - '1') * 8 + (s[0] - 'a'); }

// ---------------------------------------------------------------- names and shapes

TEST(TbNames, KingLettersGiveTheColours) {
  char a[5], b[5], c[5], d[5];
  ZarthNormalName("KRPkr", a);
  ZarthNormalName("KRPKr", b);
  ZarthNormalName("RPr", c);
  ZarthNormalName("kqK", d);
  EXPECT_STREQ(a, "RPr");
  EXPECT_STREQ(b, "RPr");
  EXPECT_STREQ(c, "RPr");
  EXPECT_STREQ(d, "Q");  // the letters after the first king are White's
  EXPECT_EQ(TbEndingName("KRPkr"), "RPr");
  EXPECT_EQ(TbEndingName("KRKQ"), "Rq");
  EXPECT_EQ(TbEndingName("kqK"), "Q");
  EXPECT_EQ(TbEndingName("KPKRR"), "Prr");
}

TEST(TbNames, EndingNamesAreCanonical) {
  struct Case {
    const char *ending, *name, *other;
  } cases[] = {{"KQKR", "Qr", "Rq"},   {"KRKQ", "Rq", "Qr"}, {"KPK", "P", "p"},  {"KRPKR", "RPr", "Rrp"},
               {"KPRKR", "RPr", "Rrp"}, {"KRKR", "Rr", "Rr"}, {"KBNK", "BN", "bn"}, {"KNBK", "BN", "bn"},
               {"KPKPP", "Ppp", "PPp"}, {"rQ", "Qr", "Rq"}};
  for (const Case &c : cases) {
    EXPECT_EQ(TbEndingName(c.ending), c.name) << c.ending;
    EXPECT_EQ(TbSwapName(c.name), c.other) << c.ending;
  }
  for (const char *bad : {"K", "KK", "KXK", "KQRKRN", "KZK", "KQK K"}) EXPECT_EQ(TbEndingName(bad), "") << bad;
}

TEST(TbShape, IdenticalMenMerge) {
  struct Case {
    const char *name;
    uint64 m[4];
    uint64 pro;
  } cases[] = {
      {"RR", {2016, 1, 1, 1}, 2016 * 462},       {"R", {64, 1, 1, 1}, 64 * 462},
      {"PP", {1128, 1, 1, 1}, 1128 * 1806},      {"Pp", {48, 48, 1, 1}, 48 * 48 * 1806},
      {"RRr", {2016, 1, 64, 1}, 2016 * 64 * 462}, {"Rrr", {64, 2016, 1, 1}, 64 * 2016 * 462},
      {"PPP", {17296, 1, 1, 1}, 17296 * 1806},   {"Z", {40, 1, 1, 1}, 40 * 1806},
      {"RRrr", {2016, 1, 2016, 1}, 2016 * 2016 * 462}, {"QRRR", {64, 41664, 1, 1}, 64 * 41664 * 462}};
  for (const Case &c : cases) {
    ZarthTotalBase b;
    memset(&b, 0, sizeof b);
    ZarthTotal_shape(&b, c.name);
    for (int j = 0; j < 4; j++) EXPECT_EQ(b.m[j], c.m[j]) << c.name << " slot " << j;
    EXPECT_EQ(b.pro, c.pro) << c.name;
  }
}

// ---------------------------------------------------------------- king pairs and symmetry

TEST(TbKings, PairCountsAndInverse) {
  TbInitTables();
  int normal = 0, pawn = 0;
  for (int i = 0; i < 64 * 64; i++) {
    if (RE_normale[i] >= 0) {
      EXPECT_EQ(inverso_normale_re[RE_normale[i]], i);
      normal++;
    }
    if (RE_pedone[i] >= 0) {
      EXPECT_EQ(inverso_pedone_re[RE_pedone[i]], i);
      pawn++;
    }
  }
  EXPECT_EQ(normal, 462);
  EXPECT_EQ(pawn, 1806);
  // numbered by the other king first: the first pairs have it on a1
  EXPECT_EQ(inverso_normale_re[0] & 63, 0);
  EXPECT_EQ(inverso_normale_re[461] & 63, Sq("d4"));
}

TEST(TbKings, BlackKingOnE5LandsOnD4) {
  TbInitTables();
  for (int wk : {Sq("a1"), Sq("h1"), Sq("c7"), Sq("g8")}) {
    const int s = oLANC[wk][Sq("e5")];
    EXPECT_EQ(s & 6, 6) << wk;  // left to right, then top to bottom
    EXPECT_EQ(lanc_norm[s][Sq("e5")], Sq("d4"));
    EXPECT_GE(RE_normale[lanc_norm[s][wk] * 64 + Sq("d4")], 0);
  }
  // on the a1-h8 diagonal the other king decides the transpose: c1 stays below it, a3 goes under
  EXPECT_EQ(oLANC[Sq("c1")][Sq("b2")], 0);
  EXPECT_EQ(oLANC[Sq("a3")][Sq("b2")], 1);
  EXPECT_EQ(lanc_norm[1][Sq("a3")], Sq("c1"));
}

// ---------------------------------------------------------------- blocked pairs

TEST(TbBlocked, FirstAttemptAlternatesAlongARow) {
  struct Case {
    const char *fen;
    std::vector<const char *> pairs;
  } cases[] = {
      {"4k3/8/8/1pp5/1PP5/8/8/4K3 w - - 0 1", {"b4"}},
      {"4k3/8/8/ppp5/PPP5/8/8/4K3 w - - 0 1", {"a4", "c4"}},
      {"4k3/8/8/pppp4/PPPP4/8/8/4K3 w - - 0 1", {"a4", "c4"}},
      {"4k3/8/7p/p6P/P7/8/8/4K3 w - - 0 1", {"a4", "h5"}},  // h5 and a4 are no neighbours
      {"4k3/8/8/1p6/P7/8/8/4K3 w - - 0 1", {}},
  };
  for (const Case &c : cases) {
    typePOS *P = FixturePosition(c.fen);
    uint64 want = 0;
    for (const char *s : c.pairs) want |= 1ULL << Sq(s);
    EXPECT_EQ(ZarthFirstBlocked(P), want) << c.fen;
  }
  // b4 is a pair, c4/c5 two pawns: three men, the pair first
  typePOS *P = FixturePosition(cases[0].fen);
  type_PiSq PQ;
  PQ.Blocked = ZarthFirstBlocked(P);
  ASSERT_TRUE(BITBORDO_PQ(P, &PQ));
  EXPECT_EQ(PQ.n, 3);
  EXPECT_EQ(PQ.pi[0], TB_BLOCKED);
  EXPECT_EQ(PQ.sq[0], Sq("b4"));
  EXPECT_EQ(PQ.pi[1], wEnumP);
  EXPECT_EQ(PQ.pi[2], bEnumP);
  EXPECT_EQ(PQ.sq[2], Sq("c5"));
  // a blocked set naming a pawn with no Black pawn in front counts it as a pawn
  P = FixturePosition("4k3/8/8/2n5/1pP5/1P6/8/4K3 w - - 0 1");
  PQ.Blocked = 1ULL << Sq("c4");
  ASSERT_TRUE(BITBORDO_PQ(P, &PQ));
  EXPECT_EQ(PQ.n, 4);
  for (int j = 0; j < 4; j++) EXPECT_NE(PQ.pi[j], TB_BLOCKED);
}

// ---------------------------------------------------------------- the engine's index

static std::vector<TbBase> Bases(std::initializer_list<const char *> names) {
  std::vector<TbBase> v;
  for (const char *n : names) v.push_back(TbMakeBase(n));
  TbEnterBases(v);
  return v;
}

TEST(TbIndex, ProbeIndexOfKnownPositions) {
  std::vector<TbBase> b = Bases({"R", "r", "Pp", "RR", "Z"});
  struct Case {
    const char *fen;
    int base;
    uint64 index;
  } cases[] = {
      // KRK, White to move, kings a1/c1 -> pair (K1 a1, K2 c1) is the first with K2 on c1
      {"8/8/8/7R/8/8/8/K1k5 w - - 0 1", 0, (uint64)RE_normale[Sq("a1") * 64 + Sq("c1")] * 64 + Sq("h5")},
      // the same with Black to move: colours exchanged, board turned; K1 = Black's king
      {"8/8/8/7R/8/8/8/K1k5 b - - 0 1", 1,
       (uint64)RE_normale[lanc_norm[oLANC[Sq("c8")][Sq("a8")]][Sq("c8")] * 64 +
                          lanc_norm[oLANC[Sq("c8")][Sq("a8")]][Sq("a8")]] * 64 +
           lanc_norm[oLANC[Sq("c8")][Sq("a8")]][Sq("h4")]},
      // two rooks merge: C(a, 2) + b of the squares
      {"8/8/8/8/8/8/5RR1/K1k5 w - - 0 1", 3, (uint64)RE_normale[Sq("a1") * 64 + Sq("c1")] * 2016 + 14 * 13 / 2 + 13},
      // pawns count from rank 2: Black to move, K2 (White's king) on g1 turns the board over
      {"4k3/8/8/8/3p4/8/2P5/6K1 b - - 0 1", 2,
       (uint64)RE_pedone[(Sq("e1") ^ 7) * 64 + (Sq("g8") ^ 7)] * 48 * 48 + ((Sq("d5") ^ 7) - 8) * 48 +
           ((Sq("c7") ^ 7) - 8)},
  };
  for (const Case &c : cases) {
    typePOS *P = FixturePosition(c.fen);
    type_PiSq PQ;
    PQ.Blocked = 0;
    ASSERT_TRUE(BITBORDO_PQ(P, &PQ));
    int tb = -1, rf = -1;
    uint64 ind = 0, second = 0;
    ASSERT_TRUE(tot_ind_ott(&PQ, &tb, &ind, &second, &rf)) << c.fen;
    EXPECT_EQ(second, ~0ULL);
    EXPECT_EQ(tb, c.base) << c.fen;
    EXPECT_EQ(rf * b[tb].shape.PawnMult + ind, c.index) << c.fen;
  }
  // touching kings and a base not entered give no index
  struct Bad {
    int code, wk, bk;
  } bad[] = {{wEnumR, Sq("a1"), Sq("b1")}, {wEnumQ, Sq("a1"), Sq("c1")}};
  for (const Bad &c : bad) {
    type_PiSq PQ;
    memset(&PQ, 0, sizeof PQ);
    PQ.pi[0] = c.code;
    PQ.sq[0] = Sq("h5");
    PQ.n = 1;
    PQ.wK = c.wk;
    PQ.bK = c.bk;
    PQ.wtm = 1;
    int tb, rf;
    uint64 ind;
    EXPECT_FALSE(tot_ind_ott(&PQ, &tb, &ind, nullptr, &rf)) << c.code;
  }
}

// A blocked pair with Black to move: the colour exchange makes the other pawn the White one.
TEST(TbIndex, BlockedPairWithBlackToMove) {
  std::vector<TbBase> b = Bases({"Z", "Pp"});
  typePOS *P = FixturePosition("4k3/8/8/3p4/3P4/8/8/1K6 b - - 0 1");
  typePOS *M = FixturePosition("1k6/8/8/3p4/3P4/8/8/4K3 w - - 0 1", 1);  // the board turned, colours exchanged
  uint64 idx[2];
  for (int i = 0; i < 2; i++) {
    type_PiSq PQ;
    PQ.Blocked = ZarthFirstBlocked(i ? M : P);
    ASSERT_TRUE(BITBORDO_PQ(i ? M : P, &PQ));
    int tb, rf;
    uint64 ind;
    ASSERT_TRUE(tot_ind_ott(&PQ, &tb, &ind, nullptr, &rf));
    EXPECT_EQ(tb, 0);
    idx[i] = rf * b[0].shape.PawnMult + ind;
  }
  EXPECT_EQ(idx[0], idx[1]);
}

// ---------------------------------------------------------------- the inverse

// Every index of a base: the decoded position (when there is one) gives the index back through
// the engine's index and through the writer's own encoder.
static void DecodeEncodeAll(const std::vector<TbBase> &bases, size_t i, uint64 *valid) {
  const ZarthTotalBase &s = bases[i].shape;
  *valid = 0;
  for (uint64 index = 0; index < s.pro; index++) {
    type_PiSq PQ;
    if (!TbDecodePiSq(s, index, &PQ)) continue;
    ++*valid;
    TbPosition pos;
    ASSERT_TRUE(TbDecode(s, index, &pos));
    if (!bases[i].blocked) {
      ASSERT_EQ(TbEncode(s, pos), index) << bases[i].name;
    }
    int tb, rf;
    uint64 ind;
    ASSERT_TRUE(tot_ind_ott(&PQ, &tb, &ind, nullptr, &rf)) << bases[i].name << " " << index;
    ASSERT_EQ(tb, (int)i);
    ASSERT_EQ(rf * s.PawnMult + ind, index) << bases[i].name;
  }
}

TEST(TbInverse, DecodeThenEncodeGivesTheIndex) {
  std::vector<TbBase> bases = TbBasesUpTo(3);
  for (const char *n : {"Qr", "RR", "Pp", "PP", "Z"}) bases.push_back(TbMakeBase(n));
  TbEnterBases(bases);
  for (size_t i = 0; i < bases.size(); i++) {
    uint64 valid;
    DecodeEncodeAll(bases, i, &valid);
    EXPECT_GT(valid, bases[i].shape.pro / 2) << bases[i].name;
  }
}

// Every placement of the kings and men (either side to move) is found by the engine's index, and
// the index decodes to the placement as the index step maps it. Two men: every step-th pair of
// squares.
static void PlaceAll(const std::vector<TbBase> &bases, const std::vector<int> &men, int step = 1) {
  const int n = (int)men.size();
  int sq[4] = {0, 0, 0, 0};
  uint64 total = 0;
  std::vector<int> codes(men);
  for (int wk = 0; wk < 64; wk++)
    for (int bk = 0; bk < 64; bk++) {
      if (std::max(abs(FILE_OF(wk) - FILE_OF(bk)), abs(RANK(wk) - RANK(bk))) < 2) continue;
      const int combos = n == 1 ? 64 : 64 * 64;
      for (int c = (wk + bk) % step; c < combos; c += step) {
        sq[0] = c & 63;
        sq[1] = c >> 6;
        uint64 occ = (1ULL << wk) | (1ULL << bk);
        bool ok = true;
        for (int j = 0; j < n; j++) {
          const bool pawn = codes[j] == 1 || codes[j] == 9;
          if (((occ >> sq[j]) & 1) || (pawn && (RANK(sq[j]) == 0 || RANK(sq[j]) == 7))) ok = false;
          occ |= 1ULL << sq[j];
        }
        if (!ok) continue;
        for (int wtm = 0; wtm < 2; wtm++) {
          type_PiSq PQ;
          memset(&PQ, 0, sizeof PQ);
          int order[2] = {0, 1};
          if (n == 2 && sq[1] < sq[0]) std::swap(order[0], order[1]);
          for (int j = 0; j < n; j++) {
            PQ.pi[j] = codes[order[j]];
            PQ.sq[j] = sq[order[j]];
            if (PQ.pi[j] == 1 || PQ.pi[j] == 9) PQ.pedone = 1;
          }
          PQ.n = n;
          PQ.wK = wk;
          PQ.bK = bk;
          PQ.wtm = wtm;
          int tb, rf;
          uint64 ind;
          ASSERT_TRUE(tot_ind_ott(&PQ, &tb, &ind, nullptr, &rf)) << wk << " " << bk;
          const ZarthTotalBase &s = bases[tb].shape;
          TbPosition pos;
          ASSERT_TRUE(TbDecode(s, rf * s.PawnMult + ind, &pos));
          // PQ now holds the mapped position, in the base's slot order
          ASSERT_EQ(pos.wK, PQ.wK);
          ASSERT_EQ(pos.bK, PQ.bK);
          std::vector<std::pair<int, int>> a, d;
          for (int j = 0; j < n; j++) a.push_back({PQ.sq[j], PQ.pi[j]});
          for (int j = 0; j < pos.n; j++) d.push_back({pos.sq[j], pos.code[j]});
          std::sort(a.begin(), a.end());
          std::sort(d.begin(), d.end());
          ASSERT_EQ(a, d);
          total++;
        }
      }
    }
  EXPECT_GT(total, 0u);
}

TEST(TbInverse, EveryPlacementIsReached) {
  std::vector<TbBase> bases = TbBasesUpTo(3);
  for (const char *n : {"RR", "rr", "Pp", "PP", "pp", "Rp", "rP"}) bases.push_back(TbMakeBase(n));
  TbEnterBases(bases);
  for (int c : {7, 15, 1, 9, 4}) PlaceAll(bases, {c});
  PlaceAll(bases, {1, 9}, 23);
  PlaceAll(bases, {6, 6}, 23);
  PlaceAll(bases, {9, 6}, 23);
}

// ---------------------------------------------------------------- the list of bases

static int Pawns(const std::string &n) { return (int)(std::count(n.begin(), n.end(), 'P') + std::count(n.begin(), n.end(), 'p')); }

TEST(TbList, UpToFiveMen) {
  std::vector<TbBase> all = TbBasesUpTo(5);
  std::map<std::string, size_t> at;
  int per_dir[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < all.size(); i++) {
    ASSERT_FALSE(at.count(all[i].name)) << all[i].name;
    at[all[i].name] = i;
    const std::string d = all[i].subdir;
    per_dir[d == "3" ? 0 : d == "4" ? 1 : d == "5" ? 2 : 3]++;
  }
  EXPECT_EQ(per_dir[0], 10);   // one man of ten kinds
  EXPECT_EQ(per_dir[1], 55);   // two men
  EXPECT_EQ(per_dir[2], 220);  // three men
  EXPECT_EQ(per_dir[3], 11);   // Z and Z with one man of either colour
  for (size_t i = 0; i < all.size(); i++) {
    const TbBase &b = all[i];
    ASSERT_TRUE(at.count(b.other)) << b.name;
    EXPECT_LE(std::max(at[b.other], i) - std::min(at[b.other], i), 1u) << b.name;  // views together
    if (b.blocked) {
      ASSERT_TRUE(at.count(b.source)) << b.name;
      EXPECT_LT(at[b.source], i) << b.name;
      continue;
    }
    // identical men side by side, so that the index merges them
    const std::string n = b.name;
    for (size_t x = 0; x < n.size(); x++)
      for (size_t y = x + 2; y < n.size(); y++)
        if (n[x] == n[y]) {
          EXPECT_EQ(n[x + 1], n[x]) << n;
        }
    // every capture and promotion leads to a base built before
    std::vector<TbBase> deps;
    ASSERT_TRUE(TbBasesNamed({n}, &deps, nullptr));
    for (const TbBase &d : deps) {
      if (d.blocked || d.men > b.men || (d.men == b.men && Pawns(d.name) >= Pawns(b.name))) continue;
      EXPECT_LT(at[d.name], i) << n << " needs " << d.name;
    }
  }
  EXPECT_STREQ(all[at["Qr"]].subdir, "4");
  EXPECT_STREQ(all[at["RPr"]].subdir, "5");
  EXPECT_STREQ(all[at["ZN"]].source, "NPp");
  EXPECT_STREQ(all[at["Zq"]].other, "ZQ");
}

TEST(TbList, NamedEndingsBringTheirDependencies) {
  std::vector<TbBase> v;
  std::string err;
  ASSERT_TRUE(TbBasesNamed({"KPK"}, &v, &err));
  std::vector<std::string> names;
  for (const TbBase &b : v) names.push_back(b.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Q", "q", "R", "r", "B", "b", "N", "n", "P", "p"}));
  ASSERT_TRUE(TbBasesNamed({"KPKP"}, &v, &err));
  names.clear();
  for (const TbBase &b : v) names.push_back(b.name);
  for (const char *n : {"Pp", "Z", "Qp", "Pq", "Qq", "Qn", "P", "p"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  EXPECT_EQ(std::find(names.begin(), names.end(), "BB"), names.end());
  EXPECT_FALSE(TbBasesNamed({"KQK", "KXK"}, &v, &err));
  EXPECT_NE(err.find("KXK"), std::string::npos);
}
