// The total bases in the engine: registering a directory, the probe on files the writer made
// (every position of small bases, both sides to move, both block sizes), the en-passant rule,
// the cache sizes and damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "../tools/match_rules.h"
#include "position_fixture.h"
#include "tb_compress.h"
#include "tb_index.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/quorvel-total-XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Values with long runs and scattered exceptions, as real tables have; never 0 (unknown).
std::vector<uint8> Pattern(uint64 count, int salt) {
  std::vector<uint8> v(count);
  for (uint64 i = 0; i < count; i++) {
    v[i] = (uint8)(1 + ((i / (37 + salt)) % 3));
    if (i % 1013 == 7) v[i] = (uint8)(3 + (i + salt) % 60);
  }
  return v;
}

ZarthTotalBase Shape(const char *name) {
  ZarthTotalBase s{};
  ZarthTotal_shape(&s, name);
  return s;
}

// The FEN of a decoded position: White to move, or the same position with the colours exchanged
// and the board turned top to bottom, Black to move (the probe must find the same entry).
std::string Fen(const TbPosition &p, bool exchanged) {
  char board[64];
  for (char &c : board) c = '.';
  auto put = [&](int sq, int code) {
    static const char *letters = ".PNKBBRQ.pnkbbrq";
    char c = letters[code];
    if (exchanged) {
      sq ^= 56;
      c = (char)(c >= 'a' ? c - 32 : c + 32);
    }
    board[sq] = c;
  };
  put(p.wK, wEnumK);
  put(p.bK, bEnumK);
  for (int j = 0; j < p.n; j++) put(p.sq[j], p.code[j]);
  return MatchBoardField(board) + (exchanged ? " b - - 0 1" : " w - - 0 1");
}

// Whether the king of the side not to move stands attacked by a lone queen or rook (the only
// men of the bases the probe test builds FENs for): such positions cannot be set up.
bool OtherKingAttacked(const TbPosition &p) {
  for (int j = 0; j < p.n; j++) {
    const int s = p.sq[j], k = p.bK, code = p.code[j];
    const int df = FILE_OF(k) - FILE_OF(s), dr = RANK(k) - RANK(s);
    const bool line = df == 0 || dr == 0, diagonal = df == dr || df == -dr;
    if (!(line || (code == wEnumQ && diagonal))) continue;
    const int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
    bool blocked = false;
    for (int x = s + sf + 8 * sr; x != k; x += sf + 8 * sr)
      if (x == p.wK) blocked = true;
    if (!blocked) return true;
  }
  return false;
}

struct Written {
  std::string dir;
  const char *name;
  uint32 block;
  std::vector<uint8> values;
};

class TotalBases : public testing::Test {
 protected:
  static TempDir *D;
  static std::vector<Written> *W;
  static std::string registration;

  static void SetUpTestSuite() {
    FixtureTables();
    testing::internal::CaptureStdout();
    total_iniz();
    D = new TempDir;
    W = new std::vector<Written>;
    fs::create_directories(D->path + "/3");
    fs::create_directories(D->path + "/4");
    W->push_back({D->path + "/3", "Q", 65536, {}});
    W->push_back({D->path + "/3", "R", 1048576, {}});  // one partial block of sixteen slices
    W->push_back({D->path + "/4", "Pp", 65536, {}});  // with no "p" beside it (en passant)
    int salt = 0;
    for (Written &w : *W) {
      w.values = Pattern(Shape(w.name).pro, salt++);
      EXPECT_TRUE(TbWriteBase(w.dir.c_str(), w.name, w.values.data(), w.values.size(), w.block));
    }
    snprintf(ZARTH_TOTAL_DIR, sizeof(ZARTH_TOTAL_DIR), "%s", D->path.c_str());
    RegisterZarthTotalBases(0);
    registration = testing::internal::GetCapturedStdout();
  }
  static void TearDownTestSuite() {
    delete D;
    delete W;
  }
  static const std::vector<uint8> &Values(const char *name) {
    for (const Written &w : *W)
      if (!strcmp(w.name, name)) return w.values;
    static std::vector<uint8> none;
    return none;
  }
};
TempDir *TotalBases::D;
std::vector<Written> *TotalBases::W;
std::string TotalBases::registration;

TEST_F(TotalBases, RegistrationReportsEveryDirectoryAndBase) {
  const std::string d = D->path;
  for (const std::string &line :
       {"info string Reading directory " + d, "info string Reading directory " + d + "/3",
        std::string("info string Register ZarthTotalBase #0 "), "info string Directory " + d + "/5 not found",
        "info string Directory " + d + "/6 not found", "info string Directory " + d + "/Z not found",
        std::string("info string 3 ZarthTotalBases registered with ")})
    EXPECT_NE(registration.find(line), std::string::npos) << line << "\n" << registration;
  EXPECT_EQ(NUM_TOTAL_BASES, 3);
  // Registering the same directory again finds every name known.
  testing::internal::CaptureStdout();
  RegisterZarthTotalBases(0);
  const std::string again = testing::internal::GetCapturedStdout();
  EXPECT_EQ(again.find("Register ZarthTotalBase"), std::string::npos);
  EXPECT_EQ(NUM_TOTAL_BASES, 3);
}

// Every index of the pawnless bases: the index the engine computes for the decoded position reads
// back the byte the writer stored, through both block sizes.
TEST_F(TotalBases, EveryPositionReadsBackWhatTheWriterStored) {
  for (const char *name : {"Q", "R"}) {
    const ZarthTotalBase shape = Shape(name);
    const std::vector<uint8> &v = Values(name);
    uint64 checked = 0;
    for (uint64 i = 0; i < shape.pro; i++) {
      type_PiSq PQ;
      if (!TbDecodePiSq(shape, i, &PQ)) continue;
      int tb, rf;
      uint64 ind;
      ASSERT_TRUE(tot_ind_ott(&PQ, &tb, &ind, nullptr, &rf)) << name << " " << i;
      ASSERT_EQ(tot_valu(&TABLE_TOTAL_BASES[tb], (uint64)rf * TABLE_TOTAL_BASES[tb].PawnMult + ind), v[i])
          << name << " " << i;
      checked++;
    }
    EXPECT_GT(checked, shape.pro / 2) << name;
  }
}

// Through real positions: with White to move, and colours exchanged with Black to move.
TEST_F(TotalBases, PositionsOfEitherSideToMoveFindTheirEntry) {
  for (const char *name : {"Q", "R"}) {
    const ZarthTotalBase shape = Shape(name);
    const std::vector<uint8> &v = Values(name);
    int checked = 0;
    for (uint64 i = 0; i < shape.pro; i += 97) {
      TbPosition p;
      if (!TbDecode(shape, i, &p) || OtherKingAttacked(p)) continue;
      for (bool exchanged : {false, true}) {
        typePOS *P = FixturePosition(Fen(p, exchanged).c_str());
        int value = -1;
        ASSERT_TRUE(TotalBaseScore(P, &value)) << Fen(p, exchanged);
        EXPECT_EQ(value, v[i]) << Fen(p, exchanged);
        ASSERT_TRUE(ZarthTotalBaseScore(P, &value));
        EXPECT_EQ(value, v[i]);
      }
      checked++;
    }
    EXPECT_GT(checked, 100);
  }
}

// With an en-passant capture the child after it counts: no base "p" is registered, so the
// position is unknown although its own entry is there.
TEST_F(TotalBases, EnPassantIntoAnUnknownChildIsUnknown) {
  typePOS *P = FixturePosition("8/8/8/8/3pP3/8/8/K6k b - e3 0 1");
  int value = 0;
  EXPECT_TRUE(TotalBaseScore(P, &value));
  EXPECT_NE(value, 0);
  EXPECT_FALSE(ZarthTotalBaseScore(P, &value) && value);
  // Without the en-passant square the plain entry answers.
  P = FixturePosition("8/8/8/8/3pP3/8/8/K6k b - - 0 1");
  EXPECT_TRUE(ZarthTotalBaseScore(P, &value));
  EXPECT_NE(value, 0);
  // Five men besides the kings: not available.
  P = FixturePosition("8/8/8/8/3pP3/8/PP5P/K6k w - - 0 1");
  EXPECT_FALSE(TotalBaseScore(P, &value));
}

TEST_F(TotalBases, CacheSizesArePowersOfTwo) {
  const int cases[][2] = {{1, 1}, {2, 2}, {3, 2}, {4, 4}, {1000, 512}, {1024, 1024}, {0, 1}, {5000, 1024}};
  for (const auto &c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(SetTotalBaseCache(c[0]), c[1]) << c[0];
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TotalBaseCache is " + std::to_string(c[1]) + "mb + (1mb)\n");
  }
  // The probes go on through a resized cache.
  SetTotalBaseCache(1);
  const ZarthTotalBase shape = Shape("Q");
  type_PiSq PQ;
  uint64 i = 0;
  while (!TbDecodePiSq(shape, i, &PQ)) i++;
  int tb, rf;
  uint64 ind;
  ASSERT_TRUE(tot_ind_ott(&PQ, &tb, &ind, nullptr, &rf));
  EXPECT_EQ(tot_valu(&TABLE_TOTAL_BASES[tb], (uint64)rf * TABLE_TOTAL_BASES[tb].PawnMult + ind), Values("Q")[i]);
}

// Files that cannot be used: each named on standard output, none found by a probe, the scan goes
// on; a data file damaged after registration makes its probes unknown, said once.
TEST_F(TotalBases, DamagedFilesAreRefusedOrUnknown) {
  TempDir bad;
  const std::string d = bad.path;
  std::vector<uint8> values = Pattern(Shape("N").pro, 9);
  ASSERT_TRUE(TbWriteBase(d.c_str(), "N", values.data(), values.size(), 65536));
  values = Pattern(Shape("B").pro, 3);
  ASSERT_TRUE(TbWriteBase(d.c_str(), "B", values.data(), values.size(), 65536));
  fs::copy_file(d + "/iCOMP.B", d + "/iCOMP.n");  // an index without its data file
  FILE *F = fopen((d + "/iCOMP.b").c_str(), "wb");  // wrong magic
  fputs("not an index", F);
  fclose(F);
  snprintf(ZARTH_TOTAL_DIR, sizeof(ZARTH_TOTAL_DIR), "%s", d.c_str());
  const int before = NUM_TOTAL_BASES;
  testing::internal::CaptureStdout();
  RegisterZarthTotalBases(0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("STAT failed " + d + "/COMP.n"), std::string::npos) << out;
  EXPECT_NE(out.find("DATA failed " + d + "/iCOMP.b"), std::string::npos) << out;
  EXPECT_EQ(NUM_TOTAL_BASES, before + 2);  // N and B
  EXPECT_EQ(TotalBaseTable[10][0][0][0], -1);
  EXPECT_EQ(TotalBaseTable[12][0][0][0], -1);

  // Cut the data file of N: its blocks are gone.
  ASSERT_EQ(truncate((d + "/COMP.N").c_str(), 10), 0);
  typePOS *P = FixturePosition("8/8/8/4k3/8/8/1N6/K7 w - - 0 1");
  int value = 7;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(TotalBaseScore(P, &value));
  P = FixturePosition("8/8/8/4k3/8/8/2N5/K7 w - - 0 1");
  EXPECT_FALSE(TotalBaseScore(P, &value));
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(value, 0);
  size_t first = out.find("info string ZarthTotalBase " + d + "/COMP.N");
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find("info string ZarthTotalBase", first + 1), std::string::npos) << out;
  // B still answers.
  P = FixturePosition("8/8/8/4k3/8/8/B7/K7 w - - 0 1");
  EXPECT_TRUE(TotalBaseScore(P, &value));
}

}  // namespace

namespace {

std::vector<uint8> Slurp(const std::string &path) {
  std::vector<uint8> b;
  FILE *F = fopen(path.c_str(), "rb");
  if (!F) return b;
  for (int c; (c = fgetc(F)) != EOF;) b.push_back((uint8)c);
  fclose(F);
  return b;
}
void Spill(const std::string &path, const std::vector<uint8> &b) {
  FILE *F = fopen(path.c_str(), "wb");
  if (b.size()) fwrite(b.data(), 1, b.size(), F);
  fclose(F);
}

// Damaged index and data files of both block sizes, registered and probed at every position:
// whatever they hold, no crash, no access out of bounds (the sanitized build checks), no hang.
TEST_F(TotalBases, DamagedFilesNeverCrashAProbe) {
  uint64 seed = 12345;
  auto rnd = [&seed]() {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (uint32)(seed >> 33);
  };
  for (const Written &w : *W) {
    if (strcmp(w.name, "Pp") == 0) continue;  // the pawnless bases cover both block sizes
    const std::vector<uint8> index = Slurp(w.dir + "/iCOMP." + w.name), data = Slurp(w.dir + "/COMP." + w.name);
    ASSERT_FALSE(index.empty());
    ASSERT_FALSE(data.empty());
    const ZarthTotalBase shape = Shape(w.name);
    for (int round = 0; round < 600; round++) {
      TempDir t;
      std::vector<uint8> i = index, d = data;
      switch (rnd() % 6) {
        case 0: i.resize(rnd() % i.size()); break;                                  // truncated index
        case 1: d.resize(rnd() % d.size()); break;                                  // truncated data
        case 2: for (int k = 0; k < 8; k++) i[rnd() % i.size()] = (uint8)rnd(); break;  // offsets, counts, word
        case 3: for (int k = 0; k < 40; k++) d[rnd() % d.size()] = (uint8)rnd(); break; // code tables, runs
        case 4: {  // offsets beyond the file or wrapped
          const size_t at = 16 + 4 * (rnd() % ((i.size() - 16) / 4));
          const uint32 v = rnd() % 3 == 0 ? 0xFFFFFFF0u : (uint32)(d.size() + rnd() % 5000);
          for (int k = 0; k < 4; k++) i[at + k] = (uint8)(v >> (8 * k));
          break;
        }
        default:  // a slice of 16 big-block directory entries, or the first bytes, randomised
          for (size_t k = 0; k < 128 && k < d.size(); k++)
            if (rnd() % 4 == 0) d[k] = (uint8)rnd();
      }
      Spill(t.path + "/iCOMP." + w.name, i);
      Spill(t.path + "/COMP." + w.name, d);
      ZarthTotalReset();
      snprintf(ZARTH_TOTAL_DIR, sizeof(ZARTH_TOTAL_DIR), "%s", t.path.c_str());
      testing::internal::CaptureStdout();
      RegisterZarthTotalBases(0);
      for (uint64 x = 0; x < shape.pro; x += 127) {
        type_PiSq PQ;
        if (!TbDecodePiSq(shape, x, &PQ)) continue;
        int tb, rf;
        uint64 ind;
        if (tot_ind_ott(&PQ, &tb, &ind, nullptr, &rf)) {
          const int v = tot_valu(&TABLE_TOTAL_BASES[tb], (uint64)rf * TABLE_TOTAL_BASES[tb].PawnMult + ind);
          ASSERT_TRUE(v >= 0 && v <= 255);
        }
      }
      testing::internal::GetCapturedStdout();
    }
  }
  // Leave the suite's own bases registered for whatever runs after.
  ZarthTotalReset();
  snprintf(ZARTH_TOTAL_DIR, sizeof(ZARTH_TOTAL_DIR), "%s", D->path.c_str());
  testing::internal::CaptureStdout();
  RegisterZarthTotalBases(0);
  testing::internal::GetCapturedStdout();
}

}  // namespace
