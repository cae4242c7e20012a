// The check of written bases: the writer's output passes it (every 3-man position, samples of
// 4-man bases with and without pawns), and a copy with one value damaged, or a base missing, fails.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "position_fixture.h"
#include "tb_compress.h"
#include "tb_index.h"
#include "tb_triple.h"
#include "tb_verify.h"
#include "ZarthTripleBase.h"

namespace fs = std::filesystem;

namespace {

// Every 3-man base in full (promotions among them); the 4-man ones sampled.
TbVerifyLimits Quick(uint64 sample = 3000) {
  TbVerifyLimits L;
  L.threads = 4;
  L.every_up_to = 100000;
  L.sample = sample;
  L.exchanged_every = 2;
  return L;
}

struct Written {
  std::string dir;
  std::vector<TbBase> bases;
  bool ok = false;
};

// The writer's run on a fresh directory: every 3-man base, the endings and all they need.
Written *Write(const std::vector<std::string> &endings) {
  Written *W = new Written;
  char t[] = "/tmp/quorvel-verify-XXXXXX";
  W->dir = mkdtemp(t);
  std::string cmd = std::string(QUORVEL_TBGEN) + " --men 3 --threads 4 " + W->dir;
  for (const std::string &e : endings) cmd += " " + e;
  W->ok = system((cmd + " >/dev/null").c_str()) == 0;
  std::string err;
  std::vector<TbBase> named;
  EXPECT_TRUE(TbBasesNamed(endings, &named, &err)) << err;
  W->bases = TbBasesUpTo(3);
  for (const TbBase &b : named) {
    bool known = false;
    for (const TbBase &x : W->bases) known = known || !strcmp(x.name, b.name);
    if (!known) W->bases.push_back(b);
  }
  return W;
}

// Every 3-man base and KBNK, written once for the whole file.
Written *WRITTEN = nullptr;
const Written &Bases() {
  if (!WRITTEN) WRITTEN = Write({"KBNK"});
  return *WRITTEN;
}

struct Environment : ::testing::Environment {
  void TearDown() override {
    if (WRITTEN) fs::remove_all(WRITTEN->dir);
  }
};
const auto *ENV = ::testing::AddGlobalTestEnvironment(new Environment);

std::string Copy(const std::string &from) {
  char t[] = "/tmp/quorvel-verify-copy-XXXXXX";
  const std::string to = mkdtemp(t);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  return to;
}

// The engine's registered record of a base (after a TbVerifyDirectory of a directory holding it).
ZarthTotalBase *Registered(const char *name) {
  ZarthTotalBase s{};
  ZarthTotal_shape(&s, name);
  const sint32 e = TotalBaseTable[s.p[0]][s.p[1]][s.p[2]][s.p[3]];
  return e == -1 ? nullptr : &TABLE_TOTAL_BASES[e & 0xFFFF];
}

// The bytes of a registered base, read through the engine's cache.
std::vector<uint8> BytesOf(ZarthTotalBase *T) {
  std::vector<uint8> v(T->pro);
  for (uint64 i = 0; i < T->pro; i++) v[i] = (uint8)tot_valu(T, i);
  return v;
}

// The index the engine's probe reads for a FEN (no en passant), in base *name.
uint64 ProbedIndex(const char *fen, std::string *name) {
  typePOS *P = FixturePosition(fen, 3);
  type_PiSq PQ;
  PQ.Blocked = ZarthFirstBlocked(P);
  EXPECT_TRUE(BITBORDO_PQ(P, &PQ)) << fen;
  int tb, rf;
  uint64 ind;
  EXPECT_TRUE(tot_ind_ott(&PQ, &tb, &ind, nullptr, &rf)) << fen;
  *name = TABLE_TOTAL_BASES[tb].string;
  return (uint64)rf * TABLE_TOTAL_BASES[tb].PawnMult + ind;
}

}  // namespace

TEST(TbVerify, WrittenBasesPass) {
  const Written &W = Bases();
  ASSERT_TRUE(W.ok);
  EXPECT_TRUE(TbVerifyDirectory(W.dir.c_str(), W.bases, true, true, Quick()));
  // the triple bases alone, and the writer's own --verify on the 3-man set
  TbVerifyLimits sampled = Quick();
  sampled.every_up_to = 0;
  EXPECT_TRUE(TbVerifyDirectory(W.dir.c_str(), W.bases, false, true, sampled));
  char t[] = "/tmp/quorvel-verify-3-XXXXXX";
  const std::string three = mkdtemp(t);
  const std::string cmd = std::string(QUORVEL_TBGEN) + " --men 3 --threads 4 --verify " + three + " >/dev/null";
  EXPECT_EQ(system(cmd.c_str()), 0);
  fs::remove_all(three);
}

// Pawns against pawns, every position: en passant (children with an en-passant square, decided
// by the probe), blocked pairs (the "Z" base) and promotions into every 4-man base. Writing KPKP
// solves nearly every 4-man base, which takes minutes under the sanitizers. It found that a double
// step was scored by the plain position alone when the en-passant reply drew
// (8/8/8/8/3p4/8/2P5/k1K5 w is a draw: c2c4 dxc3).
TEST(TbVerify, PawnEndingPasses) {
#ifdef QUORVEL_SANITIZED
  GTEST_SKIP() << "writing KPKP takes minutes under the sanitizers";
#endif
  Written *W = Write({"KPKP"});
  ASSERT_TRUE(W->ok);
  std::vector<TbBase> pawns;
  for (const TbBase &b : W->bases)
    if (!strcmp(b.name, "Pp") || b.blocked) pawns.push_back(b);
  ASSERT_EQ(pawns.size(), 2u);
  TbVerifyLimits every = Quick();
  every.every_up_to = 1 << 22;
  EXPECT_TRUE(TbVerifyDirectory(W->dir.c_str(), pawns, true, true, every));
  EXPECT_TRUE(TbVerifyDirectory(W->dir.c_str(), pawns, false, true, every));
  fs::remove_all(W->dir);
  delete W;
}

// One value changed in a copy of a total base: the check must fail. The FENs are White to move
// in the base they name (the probe's view); both entries of a position on the long diagonal are
// changed, so the probe reads the damage whichever it takes.
TEST(TbVerify, DamagedTotalValueFails) {
  const Written &W = Bases();
  ASSERT_TRUE(W.ok);
  const std::vector<TbBase> three = TbBasesUpTo(3);
  struct Case {
    const char *fen;
    int byte, damaged;
  } cases[] = {
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", 1, 2},        // a mate in one stored as a draw
      {"8/8/8/8/8/1k6/7r/K7 w - - 0 1", 4, 5},        // mated after one move: distance off by one
      {"8/8/8/8/8/1k6/7r/K7 w - - 0 1", 4, 1},        // a loss stored as a win
      {"8/8/8/8/8/3k4/8/3K1N2 w - - 0 1", 2, 1},      // KNK stored as a win
      {"8/8/8/8/8/8/4PK2/k7 w - - 0 1", 1, 2},        // a won pawn ending stored as a draw
  };
  ASSERT_TRUE(TbVerifyDirectory(W.dir.c_str(), three, true, false, Quick()));  // registers W.dir
  struct Damage {
    std::string name;
    std::vector<uint8> bytes;
  };
  std::vector<Damage> damaged;
  for (const Case &c : cases) {
    std::string name;
    const uint64 index = ProbedIndex(c.fen, &name);
    ZarthTotalBase *T = Registered(name.c_str());
    ASSERT_NE(T, nullptr) << c.fen;
    Damage d{name, BytesOf(T)};
    ASSERT_EQ(d.bytes[index], c.byte) << c.fen;
    const TbBase base = TbMakeBase(name);
    TbPosition pos;
    ASSERT_TRUE(TbDecode(base.shape, index, &pos));
    uint64 all[2];
    const int n = TbEncodeAll(base.shape, pos, all);
    for (int i = 0; i < n; i++) d.bytes[all[i]] = (uint8)c.damaged;
    damaged.push_back(d);
  }
  for (size_t i = 0; i < damaged.size(); i++) {
    const TbBase base = TbMakeBase(damaged[i].name);
    const std::string copy = Copy(W.dir);
    const std::vector<uint8> &bytes = damaged[i].bytes;
    ASSERT_TRUE(TbWriteBase((copy + "/" + base.subdir).c_str(), base.name, bytes.data(), bytes.size(), 65536));
    EXPECT_FALSE(TbVerifyDirectory(copy.c_str(), {base}, true, false, Quick())) << cases[i].fen;
    fs::remove_all(copy);
  }
}

// A triple result changed in a copy: the total bytes are still right, so only the comparison with
// TRIPLE_VALUE can find it.
TEST(TbVerify, DamagedTripleResultFails) {
  const Written &W = Bases();
  ASSERT_TRUE(W.ok);
  const std::vector<TbBase> three = TbBasesUpTo(3);
  ASSERT_TRUE(TbVerifyDirectory(W.dir.c_str(), three, true, true, Quick()));
  typePOS *P = FixturePosition("8/8/8/8/8/8/4PK2/k7 w - - 0 1", 3);  // a win in base P
  type_PiSq PQ;
  PQ.Blocked = 0;
  ASSERT_TRUE(BITBORDO_PQ(P, &PQ));
  int tb;
  uint64 target;
  ASSERT_TRUE(TRIPLE_opera(&PQ, &tb, &target));
  struct Source {
    const ZarthTripleBase *T;
    uint64 target;
  } S{&TABLE_TRIPLE_BASES[tb], target};
  ASSERT_NE(S.T->w[2], 0);  // not a base of one result (as R is: every index a win)
  ASSERT_EQ(TripleResult(S.T, target), 1);
  auto result = [](uint64 i, void *ctx) {
    const Source *s = (const Source *)ctx;
    return i == s->target ? (int)TRIPLE_DRAW : TripleResult(s->T, i);
  };
  const std::string copy = Copy(W.dir);
  ASSERT_TRUE(WriteTripleBase((copy + "/3").c_str(), "P", TripleBaseCount("P"), result, &S));
  EXPECT_FALSE(TbVerifyDirectory(copy.c_str(), three, true, true, Quick()));
  fs::remove_all(copy);
}

// A base the others lead to is missing: its own positions and every capture into it are faults.
TEST(TbVerify, MissingBaseFails) {
  const Written &W = Bases();
  ASSERT_TRUE(W.ok);
  const std::string copy = Copy(W.dir);
  fs::remove(copy + "/3/iCOMP.q");  // White to move against a queen: where KPK's promotions lead
  fs::remove(copy + "/3/COMP.q");
  EXPECT_FALSE(TbVerifyDirectory(copy.c_str(), TbBasesUpTo(3), true, false, Quick()));
  // without base q in the list, the KPK promotions still reach it
  std::vector<TbBase> pawns;
  for (const TbBase &b : TbBasesUpTo(3))
    if (!strcmp(b.name, "P")) pawns.push_back(b);
  EXPECT_FALSE(TbVerifyDirectory(copy.c_str(), pawns, true, false, Quick()));
  fs::remove_all(copy);
}
