// The triple bases end to end: the writer's files, the engine's loader and its probe.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include "board_text.h"
#include "position_fixture.h"
#include "tb_triple.h"

namespace fs = std::filesystem;

namespace {

// The flag is set on the first call and later calls return at once, so a test can reach this
// through Load or RegisterShape in whatever order the tests run.
void Tables() {
  static bool built = false;
  if (built) return;
  built = true;
  FixtureTables();
  InitTotalBaseUtility(0);
  READY_TRIPLE_BASE();
}

// A fresh directory under the system's temporary one, removed with the object.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char t[] = "/tmp/quorvel-triple-XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string File(const std::string &name) const { return path + "/" + name; }
};

// The ASSERT leaves this helper alone when the file cannot be opened: the failure is recorded, but
// the calling test goes on.
void WriteBytes(const std::string &path, const std::vector<uint8> &b) {
  FILE *F = fopen(path.c_str(), "wb");
  ASSERT_TRUE(F);
  fwrite(b.data(), 1, b.size(), F);
  fclose(F);
}
// A missing file and an empty one both give an empty vector, so callers check the size before they
// index. The loop variable is an int because EOF must stay distinct from the byte 0xFF.
std::vector<uint8> ReadBytes(const std::string &path) {
  FILE *F = fopen(path.c_str(), "rb");
  std::vector<uint8> b;
  if (!F) return b;
  for (int c; (c = fgetc(F)) != EOF;) b.push_back((uint8)c);
  fclose(F);
  return b;
}

// The button's action on a directory; its output.
std::string Load(const std::string &dir) {
  // gtest allows one stdout capture at a time, so a caller must not hold one already. The return
  // value 1 is expected for an empty or missing directory too.
  Tables();
  snprintf(ZARTH_TRIPLE_DIR, sizeof(ZARTH_TRIPLE_DIR), "%s", dir.c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(1, LoadZarthTripleBases(0));
  return testing::internal::GetCapturedStdout();
}

// The loaded base with these slot codes (in this order), or null.
const ZarthTripleBase *Loaded(const char *name) {
  ZarthTripleBase s;
  if (!TripleBaseShape(name, &s)) return nullptr;
  const sint32 v = TRIPLE_BASE_TABLE[s.p[0]][s.p[1]][s.p[2]][s.p[3]];
  // The low 16 bits are the position in the base table. The test for -1 has to come first, since
  // masking -1 would give 65535.
  return v == -1 ? nullptr : TABLE_TRIPLE_BASES + (v & 0xFFFF);
}

// Result arrays handed to the writer.
struct Results {
  std::vector<uint8> r;
};
// Callback for the writer: ctx is a Results whose array has one entry per index. It only reads, so
// several writer threads can call it at once.
int FromArray(uint64 i, void *ctx) { return ((Results *)ctx)->r[i]; }

bool Write(const std::string &dir, const char *name, const std::vector<uint8> &r, unsigned block = TRIPLE_DEFAULT_BLOCK) {
  Results res{r};
  return WriteTripleBase(dir.c_str(), name, r.size(), FromArray, &res, block);
}

// Whether the stored code satisfies what the writer was told.
bool Fits(int told, int stored) {
  if (told == TRIPLE_ANY) return stored >= 1 && stored <= 3;
  if (told == TRIPLE_AT_MOST_DRAW) return stored == TRIPLE_DRAW || stored == TRIPLE_LOSS;
  return stored == told;
}

// The letter table is indexed by piece code, Black's being White's plus 8 (1 is P, 9 is p). A
// blocked pair is a single man in the list: its square is the White pawn's, and the Black pawn is
// put 8 squares further, one rank up.
std::string Fen(const type_PiSq &PQ) {
  static const char letter[16] = {0, 'P', 'N', 0, 'B', 0, 'R', 'Q', 0, 'p', 'n', 0, 'b', 0, 'r', 'q'};
  char board[64] = {0};
  board[PQ.wK] = 'K';
  board[PQ.bK] = 'k';
  for (int j = 0; j < PQ.n; j++) {
    if (PQ.pi[j] == TB_BLOCKED) {
      board[PQ.sq[j]] = 'P';
      board[PQ.sq[j] + 8] = 'p';
    } else {
      board[PQ.sq[j]] = letter[PQ.pi[j]];
    }
  }
  const std::string f = PlacementText(board);
  return f + (PQ.wtm ? " w" : " b") + " - - 0 1";
}

// ---------------------------------------------------------------- names

TEST(TripleNames, NormalFormAndFileName) {
  Tables();
  // The normal form fills four slots and pads with 0. In "kwqbr" the k is dropped and w or b gives
  // the colour of the letters that follow, hence "Qr00". A fifth man is cut off, as "QRrbn" shows.
  struct Case {
    const char *name, *norm, *file;
  } cases[] = {{"kwqbr", "Qr00", "Qr"}, {"Qr", "Qr00", "Qr"},    {"kwrwpbr", "RPr0", "RPr"},
               {"RZ", "RZ00", "RZ"},    {"", "0000", "0"},      {"kbq", "q000", "q"},
               {"PpNn", "PpNn", "PpNn"}, {"QRrbn", "QRrb", "QRrb"}};
  for (const Case &c : cases) {
    char norm[5], file[5];
    TripleNormalName(c.name, norm);
    TripleFileName(c.name, file);
    EXPECT_STREQ(c.norm, norm) << c.name;
    EXPECT_STREQ(c.file, file) << c.name;
  }
  ZarthTripleBase s;
  EXPECT_FALSE(TripleBaseShape("Qx", &s));
  ASSERT_TRUE(TripleBaseShape("RRr", &s));  // identical men share one combination number
  // Two identical men on 64 squares make 64 * 63 / 2 = 2016 unordered pairs. The pair is counted
  // in the first slot, so the second slot's factor falls to 1 and the product stays right.
  EXPECT_EQ(2016, s.m[0]);
  EXPECT_EQ(1, s.m[1]);
  EXPECT_EQ(64, s.m[2]);
  EXPECT_EQ(462ULL * 2016 * 64, TripleCount(&s));
  ASSERT_TRUE(TripleBaseShape("QNNN", &s));  // the fourth slot is never merged
  EXPECT_EQ(64, s.m[0]);
  EXPECT_EQ(2016, s.m[1]);
  EXPECT_EQ(64, s.m[3]);
  ASSERT_TRUE(TripleBaseShape("PPPZ", &s));
  // Three identical pawns on the 48 pawn squares give 48 * 47 * 46 / 6 = 17296 sets. A blocked
  // pair has 40 places, because its White pawn needs a square for the Black pawn in front.
  EXPECT_EQ(17296, s.m[0]);
  EXPECT_EQ(40, s.m[3]);
  EXPECT_EQ(1806ULL * 17296 * 40, TripleCount(&s));
}

// ---------------------------------------------------------------- loading

TEST(TripleLoad, DirectoriesAndStatistics) {
  TempDir d;
  fs::create_directory(d.File("3"));
  // A single-result file may stop after its second byte.
  WriteBytes(d.File("TRIPLE.R"), {1, 0});
  std::vector<uint8> r(TripleBaseCount("q"));
  for (size_t i = 0; i < r.size(); i++) r[i] = 1 + (i / 7 + i / 3) % 3;
  ASSERT_TRUE(Write(d.File("3"), "kbq", r, 512));
  std::string out = Load(d.path);
  const ZarthTripleBase *q = Loaded("q");
  ASSERT_TRUE(q);
  // The three checks below leave one possible directory size, the smallest power of two above the
  // number of blocks. With 5 blocks D must lie in 6..11 and be a power of two, so it is 8.
  const uint64 blocks = q->by / 512, D = q->index + 1;
  EXPECT_GT(D, blocks);
  EXPECT_LE(D, 2 * blocks + 1);
  EXPECT_EQ(0u, D & (D - 1));
  char stats[200];
  // Two bases are counted, but the byte and index figures come from "q" alone, since the
  // single-result base R keeps no data. The megabytes are rounded down and then raised by one, so
  // they never read 0.
  snprintf(stats, sizeof(stats), "info string 2 ZarthTripleBases (%dmb): %u data %llu+%llu indici\n",
           (int)(((q->by + 4 * D) >> 20) + 1), q->by, (unsigned long long)D, (unsigned long long)blocks);
  // The whole output is compared, so one more, missing or reordered line fails here. Each absent
  // subdirectory is reported and the scan goes on to the next.
  const std::string p = d.path;
  EXPECT_EQ("info string Reading directory " + p + "\n" + "info string Reading directory " + p + "/2\n" +
                "info string Directory " + p + "/2 not found\n" + "info string Reading directory " + p + "/3\n" +
                "info string Reading directory " + p + "/4\n" + "info string Directory " + p + "/4 not found\n" +
                "info string Reading directory " + p + "/5\n" + "info string Directory " + p + "/5 not found\n" +
                "info string Reading directory " + p + "/Z\n" + "info string Directory " + p + "/Z not found\n" +
                stats,
            out);
  EXPECT_EQ(2, NUM_TRIPLE_BASES);
  EXPECT_EQ(1, ZARTH_LOAD);

  const ZarthTripleBase *R = Loaded("R");
  ASSERT_TRUE(R);
  // A single-result base has neither directory nor data, so the index passed to TripleResult makes
  // no difference.
  EXPECT_EQ(nullptr, R->ind);
  EXPECT_EQ(nullptr, R->data);
  EXPECT_EQ(1, TripleResult(R, 12345));
  typePOS *P = FixturePosition("8/8/8/4k3/8/8/8/R3K3 w - - 0 1");
  int v = 7;
  EXPECT_EQ(1, TRIPLE_VALUE(P, &v));
  EXPECT_EQ(1, v);

  // The next load replaces the bases whole; an empty directory leaves none.
  TempDir empty;
  out = Load(empty.path);
  EXPECT_EQ(0, NUM_TRIPLE_BASES);
  EXPECT_EQ(nullptr, Loaded("R"));
  EXPECT_NE(std::string::npos, out.find("info string 0 ZarthTripleBases (1mb): 0 data 0+0 indici\n"));
  EXPECT_EQ(0, TRIPLE_VALUE(P, &v));
}

TEST(TripleLoad, MissingTopDirectory) {
  std::string out = Load("/nonexistent/quorvel-triple");
  // Position 0 is required, not just a match: the two directory lines must open the output.
  EXPECT_EQ(0u, out.find("info string Reading directory /nonexistent/quorvel-triple\n"
                         "info string Directory /nonexistent/quorvel-triple not found\n"));
  EXPECT_NE(std::string::npos, out.find("info string 0 ZarthTripleBases"));
}

// A valid multi-block file of base "q", then one fault at a time; each faulty file is refused
// and the other files of the directory still load.
TEST(TripleLoad, CorruptFilesAreRefused) {
  TempDir good;
  std::vector<uint8> r(TripleBaseCount("q"));
  for (size_t i = 0; i < r.size(); i++) r[i] = 1 + (i * 2654435761u >> 7) % 3;
  ASSERT_TRUE(Write(good.path, "q", r, 64));
  const std::vector<uint8> f = ReadBytes(good.File("TRIPLE.q"));
  ASSERT_GT(f.size(), 16u + 4 * 4);
  // The fields are little-endian: data size at byte 4, position count at 8, block size at 12, then
  // from byte 16 one 4-byte directory entry per block. The top byte is widened before the shift
  // because shifting an int by 24 could reach its sign bit.
  const uint32 by = f[4] | f[5] << 8 | f[6] << 16 | (uint32)f[7] << 24;
  const uint32 k = by / 64;
  auto set32 = [](std::vector<uint8> &b, size_t at, uint32 x) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8)(x >> (8 * i));
  };
  // Each fault aims at one check and keeps the others satisfied where it can. The huge size
  // 0xFFFFFFC0 is still a multiple of 64, so it passes as whole blocks and must be caught by the
  // file length. A directory entry holds the result in its low two bits and the start position
  // above them: clearing those bits gives code 0, and setting bit 2 of the first entry makes it
  // start at 1.
  struct Fault {
    const char *what;
    std::function<void(std::vector<uint8> &)> apply;
  } faults[] = {
      {"one byte", [](auto &b) { b.resize(1); }},
      {"header cut", [](auto &b) { b.resize(10); }},
      {"directory cut", [&](auto &b) { b.resize(16 + 4 * k - 2); }},
      {"data cut", [](auto &b) { b.pop_back(); }},
      {"block size 0", [](auto &b) { b[12] = b[13] = 0; }},
      {"data not whole blocks", [&](auto &b) { set32(b, 4, by + 1); }},
      {"data beyond the file", [&](auto &b) { set32(b, 4, by * 2); }},
      {"huge data size", [&](auto &b) { set32(b, 4, 0xFFFFFFC0u); }},
      {"count off by one", [&](auto &b) { set32(b, 8, (uint32)r.size() + 1); }},
      {"count overflowing", [&](auto &b) { set32(b, 8, 0xFFFFFFFFu); }},
      {"results repeat", [](auto &b) { b[2] = b[0]; }},
      {"result 4", [](auto &b) { b[0] = 4; }},
      {"single result 0", [](auto &b) { b[0] = 0, b[1] = 0; }},
      {"directory code 0", [](auto &b) { b[16 + 4] &= 0xFC; }},
      {"directory not from 0", [](auto &b) { b[16] |= 4; }},
      {"directory backwards", [](auto &b) { b[16 + 4 + 3] = 0x7F; }},
      {"directory beyond count", [&](auto &b) { set32(b, 16 + 4 * (k - 1), 0xFFFFFFF1u); }},
      {"one block of one byte", [&](auto &b) { b[12] = 1, b[13] = 0; }},
  };
  // Every fault starts from a new copy of the good file in a new directory. The intact TRIPLE.Q
  // beside it shows that the scan went on, and the count of 1 would expose a refused base that had
  // still taken a table slot.
  for (const Fault &fault : faults) {
    TempDir d;
    std::vector<uint8> b = f;
    fault.apply(b);
    WriteBytes(d.File("TRIPLE.q"), b);
    WriteBytes(d.File("TRIPLE.Q"), {1, 0});
    const std::string out = Load(d.path);
    EXPECT_EQ(nullptr, Loaded("q")) << fault.what;
    EXPECT_NE(std::string::npos, out.find("Bad file " + d.File("TRIPLE.q"))) << fault.what;
    EXPECT_TRUE(Loaded("Q")) << fault.what;
    EXPECT_EQ(1, NUM_TRIPLE_BASES) << fault.what;
  }
  // A directory of that name is no file.
  TempDir d;
  fs::create_directory(d.File("TRIPLE.q"));
  EXPECT_NE(std::string::npos, Load(d.path).find("No file " + d.File("TRIPLE.q") + "\n"));
  EXPECT_EQ(nullptr, Loaded("q"));
}

TEST(TripleLoad, AtMost1024Bases) {
  TempDir d;
  const char *letters = "PNBRQpnbrqZ";
  int files = 0;
  // The first three letters never go backwards in the list, while the fourth runs freely because
  // its slot is never merged or sorted with the others. The names therefore stay distinct bases,
  // and the 1100 files exceed the limit by 76.
  for (int a = 0; a < 11 && files < 1100; a++)
    for (int b = a; b < 11 && files < 1100; b++)
      for (int c = b; c < 11 && files < 1100; c++)
        for (int e = 0; e < 11 && files < 1100; e++, files++) {
          const char name[5] = {letters[a], letters[b], letters[c], letters[e], 0};
          WriteBytes(d.File(std::string("TRIPLE.") + name), {2, 0});
        }
  const std::string out = Load(d.path);
  EXPECT_EQ(MAX_TRIPLE_BASES, NUM_TRIPLE_BASES);
  EXPECT_NE(std::string::npos, out.find("Too many ZarthTripleBases"));
  EXPECT_NE(std::string::npos, out.find("info string 1024 ZarthTripleBases (5mb)"));
}

// ---------------------------------------------------------------- encoder round trip

TEST(TripleEncoder, EveryStoredValueReadsBack) {
  const char *name = "Z";  // 1806 * 40 positions
  const uint64 n = TripleBaseCount(name);
  std::mt19937_64 rng(7);
  std::vector<std::vector<uint8>> arrays;
  std::vector<uint8> a(n);
  for (auto &x : a) x = 1 + rng() % 3;  // noise: runs of one
  arrays.push_back(a);
  // A new result is drawn about once in 300 positions. The exception 1 + v % 3 always differs from
  // v (1 gives 2, 2 gives 3, 3 gives 1), so it really breaks the run. "At most a draw" is kept out
  // of winning runs, which it could not join.
  for (uint64 i = 0, v = 1; i < n; i++) {  // long runs, single exceptions, "any" and "at most a draw"
    if (rng() % 300 == 0) v = 1 + rng() % 3;
    a[i] = (uint8)v;
    if (rng() % 50 == 0) a[i] = 1 + (v % 3);
    if (rng() % 7 == 0) a[i] = TRIPLE_ANY;
    if (v != 1 && rng() % 11 == 0) a[i] = TRIPLE_AT_MOST_DRAW;
  }
  arrays.push_back(a);
  // There are 72240 positions, fewer than 100000, so the condition holds at index 3 alone: one win
  // among losses.
  for (uint64 i = 0; i < n; i++) a[i] = i % 100000 == 3 ? TRIPLE_WIN : TRIPLE_LOSS;  // one exception
  arrays.push_back(a);
  for (uint64 i = 0; i < n; i++) a[i] = i < 5 ? TRIPLE_DRAW : i < 6 ? TRIPLE_WIN : TRIPLE_LOSS;
  arrays.push_back(a);
  // Sixteen positions with a result alternate with sixteen free ones: 0..15 hold 1, 16..31 are
  // "any", 32..47 hold 2. A free stretch can be joined to the run on either side.
  for (uint64 i = 0; i < n; i++) a[i] = (uint8)((i >> 4) % 2 ? (int)TRIPLE_ANY : 1 + (int)((i >> 5) % 3));  // runs across "any"
  arrays.push_back(a);

  // 8 is the smallest size tried here, and the writer refuses 7 in a later test. 9 makes blocks of
  // odd length, and 65535 is the most the two-byte header field can hold.
  for (size_t t = 0; t < arrays.size(); t++)
    for (unsigned block : {8u, 9u, 64u, 256u, 4096u, 65535u}) {
      if (t == 0 && block > 256) continue;  // one run per position: a probe would walk most of a long block
      TempDir d;
      ASSERT_TRUE(Write(d.path, name, arrays[t], block));
      Load(d.path);
      const ZarthTripleBase *T = Loaded(name);
      ASSERT_TRUE(T) << t << " " << block;
      EXPECT_EQ(block, T->prop_ind);
      const uint64 D = T->index + 1;
      // For a directory of 1024 entries the expected value is 10 - 2 = 8, and for the smallest
      // one, of two entries, it is -1.
      EXPECT_EQ(D == 2 ? -1 : (int)__builtin_ctzll(D) - 2, T->bs);
      uint64 bad = 0;
      // Mismatches are summed so that a broken encoder gives one message for each array and block
      // size instead of thousands.
      for (uint64 i = 0; i < n; i++) bad += !Fits(arrays[t][i], TripleResult(T, i));
      EXPECT_EQ(0u, bad) << "array " << t << " block " << block << " directory " << D;
      if (t == 2 && block == 65535) {
        EXPECT_EQ(-1, T->bs) << "a few runs fit one block: two entries";
      }
      if (t == 0 && block == 8) {
        EXPECT_GT(D, 1024u);
      }
    }
}

// The results are asked on several threads in shares: the file is the same as from one thread,
// and a result refused in any share fails the write and leaves no file.
TEST(TripleEncoder, ThreadsWriteTheSameFile) {
  TempDir one, four;
  const uint64 count = TripleBaseCount("Qr");
  // The base has 462 * 64 * 64 = 1892352 positions, above the 1048576 asked for here. With a
  // smaller base the four-thread call might not be split in four, and the comparison would prove
  // little.
  ASSERT_GE(count, 4u << 18) << "a base big enough for four shares";
  Results res{std::vector<uint8>(count)};
  const uint8 kinds[] = {TRIPLE_WIN, TRIPLE_DRAW, TRIPLE_LOSS, TRIPLE_ANY, TRIPLE_AT_MOST_DRAW};
  uint64 x = 12345;
  for (uint64 i = 0; i < count; i++) {
    // The result changes at most once in 97 positions, which leaves runs to compress. Bits from 33
    // up are used because the low bits of such a generator repeat after short periods.
    if (i % 97 == 0) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    res.r[i] = kinds[(x >> 33) % 5];
  }
  ASSERT_TRUE(WriteTripleBase(one.path.c_str(), "Qr", count, FromArray, &res, 64, 1));
  ASSERT_TRUE(WriteTripleBase(four.path.c_str(), "Qr", count, FromArray, &res, 64, 4));
  char file[5];
  TripleFileName("Qr", file);
  const std::vector<uint8> f = ReadBytes(one.File(std::string("TRIPLE.") + file));
  EXPECT_GT(f.size(), 1000u);
  EXPECT_EQ(f, ReadBytes(four.File(std::string("TRIPLE.") + file)));
  TempDir refused;
  // 9 is no result code. It stands next to last, so the refusal has to come from the end of the
  // range and still cancel what the other threads produced.
  res.r[count - 2] = 9;
  EXPECT_FALSE(WriteTripleBase(refused.path.c_str(), "Qr", count, FromArray, &res, 64, 4));
  EXPECT_TRUE(fs::is_empty(refused.path));
}

TEST(TripleEncoder, SingleResultAndRefusals) {
  TempDir d;
  // A loss satisfies "any" and "at most a draw" as well, so one result fits the whole base and the
  // file must begin with that result and a 0.
  std::vector<uint8> r(TripleBaseCount("N"), TRIPLE_ANY);
  r[5] = TRIPLE_AT_MOST_DRAW;
  r[9] = TRIPLE_LOSS;
  ASSERT_TRUE(Write(d.path, "N", r));
  const std::vector<uint8> f = ReadBytes(d.File("TRIPLE.N"));
  ASSERT_GE(f.size(), 2u);
  EXPECT_EQ(TRIPLE_LOSS, f[0]);
  EXPECT_EQ(0, f[1]);
  // Each call below breaks one condition: a count one short, an unknown letter, a block size of 7,
  // a result code of 9 and a directory that does not exist.
  Results res{r};
  EXPECT_FALSE(WriteTripleBase(d.path.c_str(), "N", r.size() - 1, FromArray, &res));
  EXPECT_FALSE(WriteTripleBase(d.path.c_str(), "Nx", r.size(), FromArray, &res));
  EXPECT_FALSE(WriteTripleBase(d.path.c_str(), "N", r.size(), FromArray, &res, 7));
  res.r[3] = 9;
  EXPECT_FALSE(WriteTripleBase(d.path.c_str(), "N", r.size(), FromArray, &res));
  EXPECT_FALSE(WriteTripleBase("/nonexistent/dir", "N", r.size(), FromArray, &res));
  for (const auto &e : fs::directory_iterator(d.path))
    EXPECT_EQ("TRIPLE.N", e.path().filename().string()) << "no temporary file is left behind";
}

// ---------------------------------------------------------------- the inverse index

// Enters a base of this shape for the index computation alone (no data).
void RegisterShape(const char *name) {
  Tables();
  CleanupTriple();
  char norm[5];
  // The shape goes straight into entry 0 of the shared table, past the loader, which is why the
  // table is emptied first. Tests that use this call CleanupTriple when they finish, so that the
  // entry does not leak into later tests.
  TripleNormalName(name, norm);
  ZarthTripleBase *T = TABLE_TRIPLE_BASES;
  zarth_triple_utilita(T, norm);
  T->w[1] = 1, T->w[2] = 2, T->w[3] = 3;
  NUM_TRIPLE_BASES = 1;
}

TEST(TripleIndex, InverseGivesTheIndexBack) {
  struct Case {
    const char *name;
    uint64 step;  // every step-th index
  } cases[] = {{"N", 1}, {"b", 1}, {"P", 1}, {"p", 1}, {"Z", 1}, {"RR", 1}, {"Qr", 3}, {"Pp", 5}, {"ZZ", 1}, {"BBB", 97}, {"PPP", 131}};
  for (const Case &c : cases) {
    RegisterShape(c.name);
    const ZarthTripleBase *shape = TABLE_TRIPLE_BASES;
    const uint64 n = TripleCount(shape);
    uint64 placed = 0, wrong = 0, unreadable = 0;
    // The steps thin out the larger bases to keep the run short. Indices that name no position are
    // skipped, and the check on placed makes sure that more than half of those tried were really
    // compared.
    for (uint64 i = 0; i < n; i += c.step) {
      type_PiSq PQ;
      if (!TripleIndexToPosition(shape, i, &PQ)) continue;
      placed++;
      // The probe gets a copy because it takes the position by a writable pointer.
      type_PiSq probe = PQ;
      int tb;
      uint64 at;
      if (!TRIPLE_opera(&probe, &tb, &at) || at != i) wrong++;
      if (!TripleIndexReadable(shape, i)) unreadable++;
    }
    EXPECT_EQ(0u, wrong) << c.name;
    EXPECT_EQ(0u, unreadable) << c.name;
    EXPECT_GT(placed, n / c.step / 2) << c.name;
  }
  // Men on one square, or on a king, name no position.
  RegisterShape("RR");
  type_PiSq PQ;
  uint64 placed = 0;
  for (uint64 i = 0; i < TripleCount(TABLE_TRIPLE_BASES); i++) placed += TripleIndexToPosition(TABLE_TRIPLE_BASES, i, &PQ);
  // For each of the 462 king placements the two rooks share the 62 squares left, 62 * 61 / 2 =
  // 1891 ways, which makes 873642 of the 931392 indices.
  EXPECT_EQ(462u * 62 * 61 / 2, placed);
  CleanupTriple();
}

// With four men the probe finds the base only when its fourth man comes last in square order; an
// index is readable when some orientation of its position does so.
TEST(TripleIndex, FourMenReadOnlyWithTheFourthLast) {
  RegisterShape("RBnZ");
  const ZarthTripleBase *shape = TABLE_TRIPLE_BASES;
  const uint64 n = TripleCount(shape);
  uint64 direct = 0, readable = 0, placed = 0;
  for (uint64 i = 0; i < n; i += 9973) {
    type_PiSq PQ;
    if (!TripleIndexToPosition(shape, i, &PQ)) continue;
    placed++;
    type_PiSq probe = PQ;
    int tb;
    uint64 at;
    const bool found = TRIPLE_opera(&probe, &tb, &at);
    if (found) {
      EXPECT_EQ(i, at);
    }
    // The men are listed by ascending square, so the pair in the last slot means that the fourth
    // man of the shape comes last. The probe must succeed exactly then, not merely sometimes.
    EXPECT_EQ(found, PQ.pi[3] == TB_BLOCKED) << Fen(PQ);
    direct += found;
    readable += TripleIndexReadable(shape, i);
  }
  EXPECT_GT(direct, 0u);
  EXPECT_GE(readable, direct);
  EXPECT_LT(readable, placed);
  CleanupTriple();
}

// Code and square are kept together so that the sort by square moves them as one.
struct Man {
  int code, sq;
};

// Positions placed at random, either side to move: the writer's index of a position is the
// probe's, and every index the probe computes is one the writer counts as readable.
TEST(TripleIndex, WriterAndProbeAgreeOnRandomPositions) {
  std::mt19937_64 rng(99);
  for (const char *name : {"Qr", "RBnZ", "PpN"}) {
    RegisterShape(name);
    const ZarthTripleBase *shape = TABLE_TRIPLE_BASES;
    int found = 0;
    for (int t = 0; t < 4000; t++) {
      type_PiSq PQ;
      memset(&PQ, 0, sizeof(PQ));
      PQ.wtm = (int)(rng() & 1);
      uint64 used = 0;
      // Draws until it meets a free square, then marks it. The range must still contain a free one
      // or the loop would not end.
      auto take = [&](int lo, int hi) {
        int s;
        do s = lo + (int)(rng() % (uint64)(hi - lo + 1));
        while ((used >> s) & 1);
        used |= 1ULL << s;
        return s;
      };
      PQ.wK = take(0, 63);
      // Kings on adjacent squares are drawn again. A rejected square stays marked as used, which
      // merely leaves fewer squares for the men that follow.
      do PQ.bK = take(0, 63);
      while (abs(FILE_OF(PQ.wK) - FILE_OF(PQ.bK)) <= 1 && abs(RANK(PQ.wK) - RANK(PQ.bK)) <= 1);
      Man men[4];
      int n = 0;
      for (int j = 0; j < 4 && shape->p[j]; j++) {
        // A base is described from the side to move, so with Black to move the men are placed with
        // their colours exchanged.
        const int code = PQ.wtm ? shape->p[j] : col_scamb[(int)shape->p[j]];
        int s;
        if (code == TB_BLOCKED) {
          // The White pawn is drawn from squares 8..47, so the Black pawn 8 higher ends at 55 at
          // most, still on a pawn square. Both squares must be free, and both are then marked.
          do s = 8 + (int)(rng() % 40);
          while (((used >> s) & 1) || ((used >> (s + 8)) & 1));
          used |= 1ULL << s | 1ULL << (s + 8);
        } else {
          s = code == 1 || code == 9 ? take(8, 55) : take(0, 63);
        }
        men[n++] = {code, s};
      }
      for (int i = 1; i < n; i++)  // ascending squares, as the probe lists the men
        for (int j = i; j > 0 && men[j].sq < men[j - 1].sq; j--) std::swap(men[j], men[j - 1]);
      for (int j = 0; j < n; j++) {
        PQ.pi[j] = men[j].code, PQ.sq[j] = men[j].sq;
        if (men[j].code == 1 || men[j].code == 9 || men[j].code == TB_BLOCKED) PQ.pedone = 1;
      }
      PQ.n = n;
      type_PiSq probe = PQ;
      int tb;
      uint64 engine, writer;
      const bool e = TRIPLE_opera(&probe, &tb, &engine), w = TripleIndexOfPosition(shape, &PQ, &writer);
      // The two must also agree on when a position has no index. Comparing the numbers alone would
      // miss a position that the probe reads and the writer considers unreadable.
      ASSERT_EQ(e, w) << Fen(PQ);
      if (!e) continue;
      found++;
      ASSERT_EQ(engine, writer) << Fen(PQ);
      ASSERT_TRUE(TripleIndexReadable(shape, engine)) << Fen(PQ);
    }
    // Without a minimum the loop could pass by skipping nearly every position.
    EXPECT_GT(found, 300) << name;
  }
  CleanupTriple();
}

// ---------------------------------------------------------------- the probe

// The result for the lone king to move against a queen or a rook (bases "q" and "r"): lost, but
// drawn when stalemated or when it can take the piece (which the probe's capture search finds).
int LoneKing(uint64 i, void *ctx) {
  const ZarthTripleBase *shape = (const ZarthTripleBase *)ctx;
  type_PiSq PQ;
  if (!TripleIndexToPosition(shape, i, &PQ)) return TRIPLE_ANY;
  typePOS *P = FixturePosition(Fen(PQ).c_str(), 3);
  typeMoveList list[MAX_MOVES];
  // In check the evasions are the complete list. Otherwise CaptureMoves returns the end of its
  // moves and OrdinaryMoves appends there, so one loop covers both kinds.
  typeMoveList *end = P->DYN->wKcheck ? EvasionMoves(P, list, ~0ULL) : OrdinaryMoves(P, CaptureMoves(P, list, ~0ULL));
  int legal = 0, takes = 0;
  for (typeMoveList *m = list; m < end; m++) {
    const uint32 move = m->move & MOVE_CODE_MASK;
    // This must be read before Make, which puts the king on the target square.
    const bool capture = P->sq[MOVE_TO(move)] != 0;
    Make(P, move);
    Mobility(P);
    // Mobility brings the check flag up to date after the move. A king left in check means the
    // move was illegal, so taking a guarded piece counts neither as a move nor as a capture. Undo
    // runs in both cases.
    if (!P->DYN->wKcheck) legal++, takes += capture;
    Undo(P, move);
  }
  // Captures are tested first because the probe searches them itself: the table may then hold a
  // loss or a draw, whichever compresses better. No legal move without check is stalemate, and
  // mate falls through to the loss.
  if (takes) return TRIPLE_AT_MOST_DRAW;
  if (!legal && !P->DYN->wKcheck) return TRIPLE_DRAW;
  return TRIPLE_LOSS;
}

void WriteLoneKing(const std::string &dir, const char *name) {
  ZarthTripleBase shape;
  ASSERT_TRUE(TripleBaseShape(name, &shape));
  ASSERT_TRUE(WriteTripleBase(dir.c_str(), name, TripleCount(&shape), LoneKing, &shape, 64));
}
int Win(uint64, void *) { return TRIPLE_WIN; }
int Draw(uint64, void *) { return TRIPLE_DRAW; }

// Bases for KQK and KRK with either side to move, and the bare kings.
struct EndingBases {
  TempDir dir;
  explicit EndingBases(bool bare_kings = true) { Build(bare_kings); }
  // A separate function because the ASSERT macros contain a return statement, which a constructor
  // does not accept.
  void Build(bool bare_kings) {
    Tables();
    WriteLoneKing(dir.path, "q");
    WriteLoneKing(dir.path, "kbr");
    EXPECT_TRUE(WriteTripleBase(dir.path.c_str(), "Q", TripleBaseCount("Q"), Win, nullptr));
    EXPECT_TRUE(WriteTripleBase(dir.path.c_str(), "kwr", TripleBaseCount("R"), Win, nullptr));
    if (bare_kings) {
      ASSERT_TRUE(WriteTripleBase(dir.path.c_str(), "", TripleBaseCount(""), Draw, nullptr));
    }
    Load(dir.path);
  }
};

struct Probe {
  const char *fen;
  int available, v;
};

void ExpectProbes(const Probe *cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    typePOS *P = FixturePosition(cases[i].fen);
    // 99 is no possible result, so a probe that reports success without writing a value is
    // noticed. The pointer and hash are compared because the probe makes and takes back moves
    // while it searches captures.
    int v = 99;
    typeDYNAMIC *D = P->DYN;
    const uint64 hash = D->HASH;
    EXPECT_EQ(cases[i].available, TRIPLE_VALUE(P, &v)) << cases[i].fen;
    if (cases[i].available) {
      EXPECT_EQ(cases[i].v, v) << cases[i].fen;
    }
    EXPECT_EQ(D, P->DYN) << cases[i].fen;
    EXPECT_EQ(hash, P->DYN->HASH) << cases[i].fen;
  }
}

TEST(TripleProbe, QueenAndRookEndings) {
  EndingBases bases;
  ASSERT_EQ(5, NUM_TRIPLE_BASES);
  const Probe cases[] = {
      {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", 1, -1},   // mated
      {"k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", 1, 0},    // stalemate
      {"k7/1Q6/8/8/8/8/8/K7 b - - 0 1", 1, 0},     // takes the queen
      {"k7/8/1K6/8/8/8/8/2Q5 b - - 0 1", 1, -1},
      {"k7/8/1K6/8/8/8/8/2Q5 w - - 0 1", 1, 1},
      {"K7/1q6/1k6/8/8/8/8/8 w - - 0 1", 1, -1},   // colours exchanged
      {"K7/2q5/1k6/8/8/8/8/8 w - - 0 1", 1, 0},
      {"8/8/8/3k4/8/8/4r3/7K b - - 0 1", 1, 1},
      {"2k5/R7/2K5/8/8/8/8/8 b - - 0 1", 1, -1},
      {"R1k5/8/2K5/8/8/8/8/8 b - - 0 1", 1, -1},   // mated by the rook
      {"kR6/8/8/8/8/8/8/7K b - - 0 1", 1, 0},      // takes the rook
      {"kR6/2K5/8/8/8/8/8/8 b - - 0 1", 1, -1},    // cannot: the rook is guarded
      {"7k/8/8/8/8/8/8/K7 w - - 0 1", 1, 0},
      {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", 0, 0},    // castling rights: never probed
      {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", 0, 0}, // en passant: never probed
      {"4k3/8/8/8/8/8/8/RN2K3 w - - 0 1", 0, 0},   // no base
  };
  ExpectProbes(cases, sizeof(cases) / sizeof(cases[0]));
  typePOS *P = FixturePosition("k7/8/1K6/8/8/8/8/2Q5 b - - 0 1");
  int v;
  TRIPLE_VALUE(P, &v);
  TRIPLE_VALUE(P, &v);
  // Each of the two answered probes counts one hit. The back-rank mate in a later test is answered
  // without a table and leaves the counter at 0.
  EXPECT_EQ(2u, P->tbhits);
}

TEST(TripleProbe, CaptureIntoAMissingBase) {
  // Where the queen can be taken, the table was told just "at most a draw" and may hold a loss.
  // The capture leads to the bare kings, so without that base the probe has to give no answer
  // rather than a possibly wrong one.
  EndingBases bases(false);
  const Probe cases[] = {
      {"k7/1Q6/8/8/8/8/8/K7 b - - 0 1", 0, 0},   // the bare kings are not loaded
      {"k7/8/1K6/8/8/8/8/2Q5 b - - 0 1", 1, -1},  // no capture: the table answers
      {"kQ6/2K5/8/8/8/8/8/8 b - - 0 1", 1, -1},   // a guarded queen cannot be taken: mate
  };
  ExpectProbes(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(TripleProbe, FiveMenInCheckSearchTheEvasions) {
  TempDir empty;
  // Loading an empty directory removes the bases of earlier tests, so an answer here can come from
  // the search of evasions alone.
  Load(empty.path);
  const Probe cases[] = {
      {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", 1, -1},  // back-rank mate: no table needed
      {"R5k1/6pp/8/8/8/8/8/6K1 b - - 0 1", 0, 0},    // Kf7 leads to a position no base holds
      {"6k1/8/8/8/8/8/5PPP/r5K1 w - - 0 1", 1, -1},
  };
  ExpectProbes(cases, sizeof(cases) / sizeof(cases[0]));
  typePOS *P = FixturePosition("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1");
  int v;
  TRIPLE_VALUE(P, &v);
  EXPECT_EQ(0u, P->tbhits);
}

// A White pawn with a Black pawn in front is read as a blocked pair first, and as two pawns when
// no base holds the pair.
TEST(TripleProbe, BlockedPairThenTwoPawns) {
  const char *fens[] = {"8/8/8/3p4/3P4/8/8/K6k w - - 0 1", "8/8/8/3p4/3P4/8/8/K6k b - - 0 1"};
  struct Case {
    bool pair, pawns;
    int available, v;
  } cases[] = {{true, true, 1, 0}, {false, true, 1, 1}, {true, false, 1, 0}, {false, false, 0, 0}};
  // The pair's base says draw and the pawns' base says win, so the value shows which one answered:
  // 0 with both present means that the pair was tried first.
  for (const Case &c : cases) {
    TempDir d;
    if (c.pair) WriteBytes(d.File("TRIPLE.Z"), {TRIPLE_DRAW, 0});
    if (c.pawns) WriteBytes(d.File("TRIPLE.Pp"), {TRIPLE_WIN, 0});
    Load(d.path);
    for (const char *fen : fens) {
      int v = 99;
      EXPECT_EQ(c.available, TRIPLE_VALUE(FixturePosition(fen), &v)) << fen << c.pair << c.pawns;
      if (c.available) {
        EXPECT_EQ(c.v, v) << fen << c.pair << c.pawns;
      }
    }
  }
}

// ---------------------------------------------------------------- fuzzing the loader

TEST(TripleFuzz, RandomAndMutatedFilesNeverCrash) {
  TempDir src;
  WriteLoneKing(src.path, "q");
  const std::vector<uint8> good = ReadBytes(src.File("TRIPLE.q"));
  ASSERT_GT(good.size(), 100u);
  std::mt19937_64 rng(12345);
  TempDir d;
  const std::string path = d.File("TRIPLE.q");
  char dir[1024], name[] = "q";
  snprintf(dir, sizeof(dir), "%s", d.path.c_str());
  const char *fens[] = {"k7/8/1K6/8/8/8/8/2Q5 b - - 0 1", "k7/1Q6/8/8/8/8/8/K7 b - - 0 1",
                        "K7/8/1k6/8/8/8/8/2q5 w - - 0 1"};
  int loaded = 0;
  // One capture spans all 3000 rounds to swallow the loader's messages. That is why load_triple is
  // called directly below: Load would start a second capture.
  testing::internal::CaptureStdout();
  for (int iter = 0; iter < 3000; iter++) {
    std::vector<uint8> b = good;
    // Each kind of damage gets 750 rounds. The first 64 bytes hold the header and 12 directory
    // entries, so the second kind strikes the loader's checks, while noise from byte 16 on leaves
    // the header intact and tests what lies behind it.
    switch (iter % 4) {
      case 0:  // a few bytes changed anywhere
        for (int k = 1 + rng() % 4; k; k--) b[rng() % b.size()] = (uint8)rng();
        break;
      case 1:  // header and directory changed
        for (int k = 1 + rng() % 3; k; k--) b[rng() % std::min<size_t>(b.size(), 64)] = (uint8)rng();
        break;
      case 2:  // cut short or lengthened
        b.resize(rng() % (b.size() + 40), (uint8)rng());
        break;
      default:  // noise behind a plausible header
        for (size_t i = 16 + rng() % 8; i < b.size(); i++) b[i] = (uint8)rng();
        if (rng() % 2) b.resize(rng() % 200);
    }
    WriteBytes(path, b);
    // Without this, a refused file would leave the base of an earlier round in the table, and the
    // probes would run on that.
    CleanupTriple();
    load_triple(name, dir);
    const ZarthTripleBase *T = Loaded("q");
    if (!T) continue;
    loaded++;
    for (int k = 0; k < 50; k++) {
      // The remainder keeps the index inside the base. Corrupt data may give a wrong result, but
      // it must still be one of the three codes.
      const int c = TripleResult(T, rng() % T->cnt);
      ASSERT_TRUE(c >= 1 && c <= 3);
    }
    for (const char *fen : fens) {
      int v;
      TRIPLE_VALUE(FixturePosition(fen), &v);
    }
  }
  testing::internal::GetCapturedStdout();
  EXPECT_GT(loaded, 100);  // the data mutations mostly load: the probe meets corrupt blocks
  CleanupTriple();
}

}  // namespace
