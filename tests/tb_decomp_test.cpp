// Total-base slices: the decoder on hand-made streams, the writer's coder read back by the
// decoder, whole bases read back through their index files, and the decoder fed damaged slices.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>
#include "ZarthTotalBase.h"
#include "tb_compress.h"

typedef std::vector<uint8> Bytes;

namespace {

// ---------------------------------------------------------------- hand-made streams

struct Code {
  int sym, len;
  uint32 code;  // bit 0 is read first
};

struct Bits {
  Bytes &out;
  uint64 buf = 0;
  int n = 0;
  void Put(uint32 v, int len) {
    buf |= (uint64)v << n;
    n += len;
    while (n >= 8) out.push_back((uint8)buf), buf >>= 8, n -= 8;
  }
  void Align() {
    if (n) out.push_back((uint8)buf);
    buf = 0;
    n = 0;
  }
};

void Put32(Bytes &b, uint32 x) {
  for (int i = 0; i < 4; i++) b.push_back((uint8)(x >> (8 * i)));
}

// A Huffman stream with the given code table whose data are the codes of `data` (indices into
// codes); n is written as given.
Bytes Stream(uint32 n, const std::vector<Code> &codes, const std::vector<int> &data) {
  Bytes s;
  Put32(s, n);
  s.push_back((uint8)codes.size());
  s.push_back(0);
  s.push_back(0);
  for (const Code &c : codes) s.push_back((uint8)c.sym), s.push_back((uint8)c.len);
  Bits w{s};
  for (const Code &c : codes) w.Put(c.code, c.len);
  w.Align();
  for (int i : data) w.Put(codes[i].code, codes[i].len);
  w.Align();
  return s;
}

// The stream of S with an 8-bit code for each distinct byte.
Bytes Stream8(const Bytes &S) {
  std::vector<Code> codes;
  int index[256];
  std::set<uint8> distinct(S.begin(), S.end());
  for (uint8 x : distinct) index[x] = (int)codes.size(), codes.push_back({x, 8, (uint32)codes.size()});
  std::vector<int> data;
  for (uint8 x : S) data.push_back(index[x]);
  return Stream((uint32)S.size(), codes, data);
}

// A type 5 slice: P, then the stream of the move-to-front bytes S.
Bytes Slice5(uint32 P, const Bytes &S) {
  Bytes s;
  Put32(s, P);
  Bytes h = Stream8(S);
  s.insert(s.end(), h.begin(), h.end());
  return s;
}

// Decodes from a buffer of exactly the slice's bytes, so that the sanitizer sees any read past
// them, into a heap block of exactly 64 KB; the output is cut to the count.
int Decode(const Bytes &slice, int type, Bytes *out = nullptr, int length = -1) {
  Bytes in(slice);
  Bytes O(65536);
  int n = blocco_decompressa(O.data(), in.data(), length < 0 ? (int)in.size() : length, type);
  EXPECT_LE(n, 65536);
  if (out) out->assign(O.begin(), O.begin() + (n > 0 ? n : 0));
  return n;
}

Bytes Repeat(uint8 v, int n) { return Bytes(n, v); }

// ---------------------------------------------------------------- the stages on worked examples

TEST(TbDecomp, RunDigitsAfterASymbolGiveSixCopies) {
  // Symbol 0 of the list (7), then RUNA RUNB: 1 + 1 + 4 copies.
  Bytes out;
  EXPECT_EQ(Decode(Slice5(0, {1, 7, 0, 253, 254}), 5, &out), 6);
  EXPECT_EQ(out, Repeat(7, 6));
}

TEST(TbDecomp, FinalRunsTable) {
  struct Case {
    Bytes in, out;
  } cases[] = {
      {{251, 252, 9}, Repeat(9, 6)},                  // 1 + 1 + 4
      {{9, 251}, {9}},                                // trailing digits are ignored
      {{252, 252, 8, 3}, Bytes{8, 8, 8, 8, 8, 8, 8, 3}},  // 1 + 2 + 4, then the digits restart
      {{0, 253, 254, 255}, {0, 253, 254, 255}},       // only 251 and 252 are digits here
  };
  for (const Case &c : cases) {
    Bytes out;
    EXPECT_EQ(Decode(Stream8(c.in), 3, &out), (int)c.out.size());
    EXPECT_EQ(out, c.out);
  }
}

TEST(TbDecomp, LeadingDigitsRepeatTheFrontOfTheList) {
  // List (5, 4): a leading RUNA gives one 5, then position 1 (the 4) with RUNA gives 4 4: the
  // transform input 5 4 4 is the last column of the rotations of 4 4 5.
  Bytes out;
  EXPECT_EQ(Decode(Slice5(0, {2, 5, 4, 253, 1, 253}), 5, &out), 3);
  EXPECT_EQ(out, (Bytes{4, 4, 5}));
  EXPECT_EQ(Decode(Slice5(1, {2, 5, 4, 253, 1, 253}), 5, &out), 3);
  EXPECT_EQ(out, (Bytes{4, 5, 4}));
}

TEST(TbDecomp, ListAloneGivesNoOutput) {
  EXPECT_EQ(Decode(Slice5(0, {3, 1, 2, 3}), 5), 0);
  EXPECT_EQ(Decode(Slice5(7, {3, 1, 2, 3}), 5), 0);  // no transform: P is not looked at
}

TEST(TbDecomp, InverseTransformOfBanana) {
  // n n b a a a: list (n, b, a); n with one RUNA, b, a with RUNB.
  Bytes S = {3, 'n', 'b', 'a', 0, 253, 1, 2, 254}, out;
  EXPECT_EQ(Decode(Slice5(3, S), 5, &out), 6);
  EXPECT_EQ(std::string(out.begin(), out.end()), "banana");
  EXPECT_LT(Decode(Slice5(6, S), 5), 0);  // a primary index past the block
}

TEST(TbDecomp, CodesUpToTwentyFourBitsDecode) {
  // A complete code with lengths 1, 2, ..., 24, 24 (canonical, bit-reversed): the long codes go
  // through all three table levels.
  std::vector<Code> codes;
  uint32 c = 0;
  for (int len = 1; len <= 25; len++) {
    int l = len > 24 ? 24 : len;
    if (len > 1) c = (c + 1) << (l - codes.back().len);
    uint32 r = 0;
    for (int j = 0; j < l; j++) r |= ((c >> j) & 1) << (l - 1 - j);
    codes.push_back({len * 7 % 256, l, r});
  }
  std::vector<int> data;
  Bytes expect;
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; i++) {
    int k = (int)(rng() % 25);
    data.push_back(k);
    expect.push_back((uint8)codes[k].sym);
  }
  Bytes s = Stream((uint32)data.size(), codes, data), O(65536);
  ASSERT_EQ(huffman_annul_n(s.data(), (int)s.size(), O.data(), 65536), 3000);
  EXPECT_EQ(Bytes(O.begin(), O.begin() + 3000), expect);
  s.resize(s.size() + 8, 0);  // the unbounded form reads a little ahead
  EXPECT_EQ(huffman_annul(s.data(), O.data()), 3000u);
  EXPECT_EQ(Bytes(O.begin(), O.begin() + 3000), expect);
}

TEST(TbDecomp, CodeLengthAboveTwentyFourMakesTheSliceUnavailable) {
  Bytes s = Slice5(0, {1, 7, 0, 253});
  s[4 + 7 + 2 * 1 + 1] = 30;  // pair 1's length
  testing::internal::CaptureStdout();
  EXPECT_LT(Decode(s, 5), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "huffman_annul lun 1 30\n");
  Bytes O(65536);
  Bytes h(s.begin() + 4, s.end());
  h.resize(h.size() + 4096, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(huffman_annul(h.data(), O.data()), 0xFFFFFFFFu);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "huffman_annul lun 1 30\n");
}

TEST(TbDecomp, RefusedCodeTables) {
  // A code of length 0; and 255 codes of 17 bits with distinct low bytes and distinct bits 8-15,
  // which would need 255 tables of each further level.
  EXPECT_LT(Decode(Bytes{0, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 5, 0, 0}, 5), 0);
  std::vector<Code> codes;
  for (int i = 0; i < 255; i++) codes.push_back({i, 17, (uint32)(i | i << 8)});
  Bytes s = {0, 0, 0, 0};
  Bytes h = Stream(10, codes, {0, 1, 2});
  s.insert(s.end(), h.begin(), h.end());
  EXPECT_LT(Decode(s, 5), 0);
}

// ---------------------------------------------------------------- the writer's coder

Bytes TableLike(uint32 n, int symbols, int mean_run, uint32 seed) {
  std::mt19937 rng(seed);
  Bytes v;
  while (v.size() < n) {
    uint8 x = (uint8)(1 + rng() % symbols);
    uint32 run = 1 + rng() % (2 * mean_run);
    for (uint32 i = 0; i < run && v.size() < n; i++) v.push_back(x);
  }
  return v;
}

TEST(TbCompress, SlicesRoundTrip) {
  std::mt19937 rng(11);
  Bytes random(40000);
  for (auto &x : random) x = (uint8)(1 + rng() % 250);
  Bytes periodic(65536);
  for (size_t i = 0; i < periodic.size(); i++) periodic[i] = (uint8)(1 + i % 2);
  Bytes ramp;
  for (int i = 0; ramp.size() < 65536; i++) ramp.insert(ramp.end(), 1 + i % 300, (uint8)(1 + i % 250));
  ramp.resize(65536);
  struct Case {
    const char *what;
    Bytes v;
  } cases[] = {
      {"long runs", TableLike(65536, 3, 2000, 1)},
      {"few symbols", TableLike(65536, 3, 2, 2)},
      {"many symbols", TableLike(65536, 250, 4, 3)},
      {"runs of every length", ramp},
      {"random 1..250", random},
      {"all equal", Repeat(1, 65536)},
      {"one run of 250", Repeat(250, 65536)},
      {"periodic", periodic},
      {"partial slice", TableLike(1234, 60, 5, 4)},
      {"one position", {42}},
      {"empty", {}},
  };
  for (const Case &c : cases) {
    Bytes slice, out;
    ASSERT_TRUE(TbEncodeSlice(c.v.data(), (uint32)c.v.size(), slice)) << c.what;
    EXPECT_EQ(Decode(slice, 5, &out), (int)c.v.size()) << c.what;
    EXPECT_EQ(out, c.v) << c.what;
  }
}

TEST(TbCompress, SlicesTheDecoderCannotHoldAreRefused) {
  std::mt19937 rng(12);
  Bytes random(65536);
  for (auto &x : random) x = (uint8)(1 + rng() % 250);
  Bytes digit = TableLike(1000, 10, 3, 5);
  digit[500] = 251;
  Bytes slice = {9};
  EXPECT_FALSE(TbEncodeSlice(random.data(), 65536, slice));  // more than 64 KB of codes
  EXPECT_FALSE(TbEncodeSlice(digit.data(), (uint32)digit.size(), slice));
  EXPECT_FALSE(TbEncodeSlice(random.data(), 65537, slice));
  EXPECT_EQ(slice, Bytes{9});
}

// ---------------------------------------------------------------- whole bases through the index

struct Index {
  uint32 bwt, blocco_pro, N;
  std::vector<uint32> indici, supp_indice;
};

Bytes ReadFile(const std::string &path) {
  Bytes b;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return b;
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back((uint8)c);
  fclose(f);
  return b;
}

uint32 Get32(const Bytes &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32)b[at + 3] << 24;
}

bool ParseIndex(const Bytes &b, Index &ix) {
  if (b.size() < 16 || b[0] != 202 || b[1] != 127 || b[2] != 11 || b[3] != 170) return false;
  uint32 W = Get32(b, 4);
  ix.bwt = W >> 28;
  ix.blocco_pro = W & 0x0FFFFFFF;
  ix.N = Get32(b, 12);
  if (b.size() != 16 + 4 * (size_t)ix.N) return false;
  for (uint32 j = 0; j < ix.N; j++) ix.indici.push_back(Get32(b, 16 + 4 * j));
  for (uint32 j = 1; j < ix.N; j++)
    if (ix.indici[j] < ix.indici[j - 1]) ix.supp_indice.push_back(j);
  return true;
}

// Where block k starts in the data file, and its length.
uint64 BlockStart(const Index &ix, uint32 k) {
  uint64 s = ix.indici[k];
  for (uint32 w : ix.supp_indice)
    if (w <= k) s += 1ull << 32;
  return s;
}

// Reads every 64 K slice of a base of `pro` positions as the engine's cache does and compares it.
void ExpectBaseReads(const Bytes &data, const Bytes &index, const Bytes &values, uint32 block_pro) {
  Index ix;
  ASSERT_TRUE(ParseIndex(index, ix));
  EXPECT_EQ(ix.blocco_pro, block_pro);
  EXPECT_EQ(ix.bwt, 5u);
  uint64 blocks = (values.size() + block_pro - 1) / block_pro;
  ASSERT_EQ(ix.N, blocks + 1);
  EXPECT_EQ(BlockStart(ix, ix.N - 1), data.size());
  Bytes O(65536), BLOCCO((1 << 20) + 128);
  for (uint64 z = 0; z * 65536 < values.size(); z++) {
    uint32 k = (uint32)(block_pro == 65536 ? z : z >> 4);
    uint64 start = BlockStart(ix, k);
    uint32 length = ix.indici[k + 1] - ix.indici[k];
    ASSERT_LE(length, 1u << 20);
    ASSERT_LE(start + length, data.size());
    memcpy(BLOCCO.data(), data.data() + start, length);
    memset(BLOCCO.data() + length, 0, 128);
    uint8 *slice = BLOCCO.data();
    int slice_length = (int)length;
    if (block_pro == 1048576) {
      uint32 j = (uint32)(z & 15), off = Get32(BLOCCO, 8 * j), len = Get32(BLOCCO, 8 * j + 4);
      ASSERT_LE((uint64)off + len, length);
      slice += off;
      slice_length = (int)len;
    }
    uint64 expect = std::min<uint64>(65536, values.size() - z * 65536);
    ASSERT_EQ(blocco_decompressa(O.data(), slice, slice_length, 5), (int)expect) << "slice " << z;
    ASSERT_EQ(memcmp(O.data(), values.data() + z * 65536, expect), 0) << "slice " << z;
  }
}

// Base QR has 64 * 64 * 462 = 1,892,352 positions: 29 blocks of 64 K (the last partial) or two
// blocks of 1 M (the second with 13 slices, the last partial, and 3 unused directory entries).
// Base Q has 29,568: a single partial block.
Bytes Values(uint64 n, uint32 seed) {
  Bytes v = TableLike((uint32)n, 40, 30, seed);
  for (uint64 i = 0; i < n; i += 97) v[i] = (uint8)(1 + i % 250);
  return v;
}

struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/tb_decomp_test.XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() {
    for (const std::string &f : Files()) unlink((path + "/" + f).c_str());
    rmdir(path.c_str());
  }
  std::set<std::string> Files() const {
    std::set<std::string> s;
    DIR *d = opendir(path.c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) s.insert(e->d_name);
    if (d) closedir(d);
    return s;
  }
};

TEST(TbCompress, BasesReadBackThroughTheirIndex) {
  struct Case {
    const char *name;
    uint64 pro;
    uint32 block_pro;
  } cases[] = {{"QR", 1892352, 65536}, {"QR", 1892352, 1048576}, {"Q", 29568, 65536}, {"Q", 29568, 1048576}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.block_pro));
    TempDir dir;
    Bytes v = Values(c.pro, 7);
    ASSERT_TRUE(TbWriteBase(dir.path.c_str(), c.name, v.data(), v.size(), c.block_pro));
    EXPECT_EQ(dir.Files(), (std::set<std::string>{std::string("COMP.") + c.name, std::string("iCOMP.") + c.name}));
    Bytes data = ReadFile(dir.path + "/COMP." + c.name), index = ReadFile(dir.path + "/iCOMP." + c.name);
    ExpectBaseReads(data, index, v, c.block_pro);
    Bytes mdata, mindex;
    ASSERT_TRUE(TbBaseImages(v.data(), v.size(), c.block_pro, mdata, mindex));
    EXPECT_EQ(mdata, data);
    EXPECT_EQ(mindex, index);
  }
}

TEST(TbCompress, UnusedDirectoryEntriesAreEmptySlices) {
  Bytes v = Values(29568, 8), data, index;
  ASSERT_TRUE(TbBaseImages(v.data(), v.size(), 1048576, data, index));
  for (int j = 1; j < 16; j++) {
    EXPECT_EQ(Get32(data, 8 * j), 128u);
    EXPECT_EQ(Get32(data, 8 * j + 4), 0u);
    Bytes slice(data.begin() + 128, data.begin() + 128);
    EXPECT_EQ(Decode(slice, 5), 0);
  }
}

TEST(TbCompress, OffsetsWrapAsTheReaderCountsThem) {
  // Eleven blocks of 3 GB wrap eight times; a twelfth would be the ninth wrap.
  std::vector<uint64> lengths(11, 3ull << 30);
  Bytes img;
  ASSERT_TRUE(TbIndexImage(lengths, 1048576, img));
  Index ix;
  ASSERT_TRUE(ParseIndex(img, ix));
  EXPECT_EQ(ix.supp_indice.size(), 8u);
  for (uint32 k = 0; k < 11; k++) {
    EXPECT_EQ(BlockStart(ix, k), k * (3ull << 30));
    EXPECT_EQ(ix.indici[k + 1] - ix.indici[k], 3u << 30);
  }
  lengths.push_back(3ull << 30);
  EXPECT_FALSE(TbIndexImage(lengths, 1048576, img));
}

TEST(TbCompress, FailedWritesLeaveNoFileBehind) {
  TempDir dir;
  Bytes good = Values(1892352, 9), random(1892352);
  std::mt19937 rng(3);
  for (auto &x : random) x = (uint8)(1 + rng() % 250);
  ASSERT_TRUE(TbWriteBase(dir.path.c_str(), "QR", good.data(), good.size(), 65536));
  Bytes data = ReadFile(dir.path + "/COMP.QR"), index = ReadFile(dir.path + "/iCOMP.QR");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(TbWriteBase(dir.path.c_str(), "QR", random.data(), random.size(), 65536));  // incompressible
  EXPECT_FALSE(TbWriteBase(dir.path.c_str(), "KQRk", good.data(), good.size(), 65536));    // not normalised
  EXPECT_FALSE(TbWriteBase(dir.path.c_str(), "QR", good.data(), good.size() - 1, 65536));  // wrong size
  EXPECT_FALSE(TbWriteBase(dir.path.c_str(), "QR", good.data(), good.size(), 4096));
  EXPECT_FALSE(TbWriteBase((dir.path + "/missing").c_str(), "QR", good.data(), good.size(), 65536));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5) << err;
  EXPECT_EQ(dir.Files(), (std::set<std::string>{"COMP.QR", "iCOMP.QR"}));
  EXPECT_EQ(ReadFile(dir.path + "/COMP.QR"), data);
  EXPECT_EQ(ReadFile(dir.path + "/iCOMP.QR"), index);
}

// ---------------------------------------------------------------- damaged slices

TEST(TbDecomp, OverlongRunsAreClipped) {
  Bytes digits(40, 254), out;
  Bytes S = {1, 5, 0};
  S.insert(S.end(), digits.begin(), digits.end());
  EXPECT_EQ(Decode(Slice5(0, S), 5, &out), 65536);
  EXPECT_EQ(out, Repeat(5, 65536));
  Bytes F(digits.begin(), digits.end());
  for (auto &x : F) x = 252;
  F.push_back(7);
  F.push_back(8);
  EXPECT_EQ(Decode(Stream8(F), 3, &out), 65536);
  EXPECT_EQ(out, Repeat(7, 65536));
  // A stream that claims 4 G bytes: cut to the work buffer, read past its end as zeros.
  Bytes s = Slice5(0, {1, 5, 0, 253});
  s[4] = s[5] = s[6] = s[7] = 0xFF;
  EXPECT_LE(Decode(s, 5), 65536);
  // The list position 255 lies inside the list.
  Bytes L(256, 0);
  L[0] = 255;
  for (int i = 1; i <= 255; i++) L[i] = (uint8)(i % 250 + 1);
  L.push_back(255);
  EXPECT_EQ(Decode(Slice5(0, L), 5, &out), 1);
}

TEST(TbDecomp, DamagedSlicesStayInBounds) {
  std::mt19937 rng(2024);
  std::vector<Bytes> good;
  for (int i = 0; i < 6; i++) {
    Bytes v = TableLike(1000 + (uint32)rng() % 4000, 1 + i * 40, 1 + i * 3, i), s;
    ASSERT_TRUE(TbEncodeSlice(v.data(), (uint32)v.size(), s));
    good.push_back(s);
  }
  int refused = 0;
  testing::internal::CaptureStdout();
  for (int it = 0; it < 3000; it++) {
    Bytes s;
    int type = it % 7 ? 5 : 3;
    switch (it % 5) {
      case 0:  // random bytes
        s = Bytes(rng() % 600);
        for (auto &x : s) x = (uint8)rng();
        break;
      case 1:  // truncated
        s = good[rng() % good.size()];
        s.erase(s.begin() + rng() % s.size(), s.end());
        break;
      case 2: {  // bytes changed, most often in the header and code table
        s = good[rng() % good.size()];
        for (int k = 1 + rng() % 8; k; k--) {
          size_t at = rng() % 2 ? rng() % std::min<size_t>(s.size(), 80) : rng() % s.size();
          s[at] = (uint8)rng();
        }
        break;
      }
      case 3: {  // a code length changed, to 0..255
        s = good[rng() % good.size()];
        int b = s[8] ? s[8] : 1;
        s[4 + 8 + 2 * (rng() % b)] = (uint8)rng();
        break;
      }
      default: {  // random move-to-front bytes, heavy in run digits, with any P
        Bytes S(1 + rng() % 300);
        for (auto &x : S) x = (uint8)(rng() % 3 ? 253 + rng() % 2 : rng());
        s = Slice5((uint32)rng() % 70000, S);
        break;
      }
    }
    int n = Decode(s, type, nullptr, it % 11 ? -1 : (int)(rng() % (s.size() + 1)));
    ASSERT_GE(n, -1);
    refused += n < 0;
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_GT(refused, 0);
  EXPECT_NE(out.find("huffman_annul lun"), std::string::npos);
}

}  // namespace
