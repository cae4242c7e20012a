// Coding of total-base slices (storage type 5) and the writing of a base's two files. Each stage
// is the exact inverse of a stage of blocco_decompressa, applied in the opposite order: runs of a
// value, the Burrows-Wheeler transform, move-to-front with runs, a Huffman code.
#include "tb_compress.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <queue>
#include <thread>

enum { STREAM_LIMIT = 65536, MAX_CODE_LENGTH = 24 };

static void Put32(std::vector<uint8> &out, uint32 x) {
  for (int i = 0; i < 4; i++) out.push_back((uint8)(x >> (8 * i)));
}
static void Set32(std::vector<uint8> &out, size_t at, uint32 x) {
  for (int i = 0; i < 4; i++) out[at + i] = (uint8)(x >> (8 * i));
}

// x as bijective base-2 digits, least significant first: digit 1 is `one`, digit 2 is one + 1.
static void RunDigits(std::vector<uint8> &out, uint32 x, uint8 one) {
  while (x) {
    if (x & 1) out.push_back(one), x = (x - 1) / 2;
    else out.push_back((uint8)(one + 1)), x = (x - 2) / 2;
  }
}

// Last stage: a run of L equal values is the digits of L - 1 (251, 252) and then the value.
static bool CodeFinalRuns(const uint8 *v, uint32 count, std::vector<uint8> &R) {
  for (uint32 i = 0; i < count;) {
    uint8 d = v[i];
    if (d == 251 || d == 252) return false;
    uint32 j = i + 1;
    while (j < count && v[j] == d) j++;
    RunDigits(R, j - i - 1, 251);
    R.push_back(d);
    i = j;
  }
  return true;
}

// The last bytes of the sorted cyclic rotations of s, and the rank of the rotation that starts at
// s[0]. Rotations are sorted by prefix doubling with counting sorts (equal rotations, in periodic
// blocks, may come in any order: each reproduces the same block).
static uint32 Transform(const std::vector<uint8> &s, std::vector<uint8> &last) {
  int n = (int)s.size();
  last.assign(n, 0);
  if (n == 0) return 0;
  std::vector<int> p(n), c(n), pn(n), cn(n), cnt(std::max(256, n), 0);
  for (int i = 0; i < n; i++) cnt[s[i]]++;
  for (int v = 1; v < 256; v++) cnt[v] += cnt[v - 1];
  for (int i = n - 1; i >= 0; i--) p[--cnt[s[i]]] = i;
  int classes = 1;
  c[p[0]] = 0;
  for (int i = 1; i < n; i++) {
    if (s[p[i]] != s[p[i - 1]]) classes++;
    c[p[i]] = classes - 1;
  }
  for (int h = 1; h < n && classes < n; h *= 2) {
    for (int i = 0; i < n; i++) pn[i] = p[i] - h < 0 ? p[i] - h + n : p[i] - h;
    std::fill(cnt.begin(), cnt.begin() + classes, 0);
    for (int i = 0; i < n; i++) cnt[c[pn[i]]]++;
    for (int i = 1; i < classes; i++) cnt[i] += cnt[i - 1];
    for (int i = n - 1; i >= 0; i--) p[--cnt[c[pn[i]]]] = pn[i];
    cn[p[0]] = 0;
    classes = 1;
    for (int i = 1; i < n; i++) {
      int a = p[i], b = p[i - 1];
      if (c[a] != c[b] || c[(a + h) % n] != c[(b + h) % n]) classes++;
      cn[p[i]] = classes - 1;
    }
    c.swap(cn);
  }
  uint32 P = 0;
  for (int i = 0; i < n; i++) {
    last[i] = s[(p[i] + n - 1) % n];
    if (p[i] == 0) P = (uint32)i;
  }
  return P;
}

// Move-to-front with runs: A, the initial list (the symbols in order of first use, so that a new
// symbol is never far back), then for each run its list position and the digits (253, 254) of
// its length - 1. Fails when a position would be a digit or the stream outgrows 64 KB.
static bool CodeFrontRuns(const std::vector<uint8> &t, std::vector<uint8> &S) {
  uint8 L[256];
  bool seen[256] = {};
  int A = 0;
  for (uint8 x : t)
    if (!seen[x]) {
      if (A == 255) return false;
      seen[x] = true;
      L[A++] = x;
    }
  S.push_back((uint8)A);
  S.insert(S.end(), L, L + A);
  for (size_t i = 0; i < t.size();) {
    uint8 x = t[i];
    size_t j = i + 1;
    while (j < t.size() && t[j] == x) j++;
    int pos = 0;
    while (L[pos] != x) pos++;
    if (pos >= 253) return false;
    memmove(L + 1, L, pos);
    L[0] = x;
    S.push_back((uint8)pos);
    RunDigits(S, (uint32)(j - i - 1), 253);
    if (S.size() > STREAM_LIMIT) return false;
    i = j;
  }
  return true;
}

// Huffman code lengths of the used symbols; a tree too deep is rebuilt from flattened counts.
static void CodeLengths(const uint64 freq[256], const bool used[256], int len[256]) {
  uint64 f[256];
  for (int s = 0; s < 256; s++) f[s] = used[s] ? std::max<uint64>(freq[s], 1) : 0;
  for (;;) {
    typedef std::pair<uint64, int> Node;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> q;
    int parent[512], nodes = 256;
    for (int s = 0; s < 256; s++)
      if (used[s]) q.push(Node(f[s], s));
    while (q.size() > 1) {
      Node a = q.top();
      q.pop();
      Node b = q.top();
      q.pop();
      parent[a.second] = parent[b.second] = nodes;
      q.push(Node(a.first + b.first, nodes++));
    }
    int root = q.top().second, deepest = 0;
    for (int s = 0; s < 256; s++) {
      len[s] = 0;
      if (!used[s]) continue;
      for (int x = s; x != root; x = parent[x]) len[s]++;
      deepest = std::max(deepest, len[s]);
    }
    if (deepest <= MAX_CODE_LENGTH) return;
    for (int s = 0; s < 256; s++)
      if (used[s]) f[s] = (f[s] >> 1) | 1;
  }
}

// Bits in reading order: the first bit written is the lowest unread bit of the stream.
struct BitWriter {
  std::vector<uint8> &out;
  uint64 buf = 0;
  int bits = 0;
  void Put(uint32 value, int n) {
    buf |= (uint64)value << bits;
    bits += n;
    while (bits >= 8) out.push_back((uint8)buf), buf >>= 8, bits -= 8;
  }
  void Align() {
    if (bits) out.push_back((uint8)buf);
    buf = 0;
    bits = 0;
  }
};

// The Huffman stream of S: n, b, two free bytes, the (symbol, length) pairs, the codes, the data.
static bool CodeHuffman(const std::vector<uint8> &S, std::vector<uint8> &out) {
  uint64 freq[256] = {};
  bool used[256] = {};
  for (uint8 x : S) freq[x]++, used[x] = true;
  int b = 0;
  for (int s = 0; s < 256; s++) b += used[s];
  if (b > 255) return false;
  if (b <= 1) {  // one symbol (or none) still needs a complete code: pair it with another
    int s = 0;
    while (s < 255 && used[s]) s++;
    used[s] = true;
    if (b == 0) used[s + 1] = true;
    b = 2;
  }
  int len[256];
  CodeLengths(freq, used, len);
  int order[256], k = 0;
  for (int s = 0; s < 256; s++)
    if (used[s]) order[k++] = s;
  std::stable_sort(order, order + b, [&](int x, int y) { return len[x] < len[y]; });
  // Canonical codes, then each bit-reversed: the decoder matches a code against the low bits.
  uint32 code[256];
  uint32 c = 0;
  for (int i = 0; i < b; i++) {
    if (i) c = (c + 1) << (len[order[i]] - len[order[i - 1]]);
    uint32 r = 0;
    for (int j = 0; j < len[order[i]]; j++) r |= ((c >> j) & 1) << (len[order[i]] - 1 - j);
    code[order[i]] = r;
  }
  Put32(out, (uint32)S.size());
  out.push_back((uint8)b);
  out.push_back(0);
  out.push_back(0);
  for (int i = 0; i < b; i++) out.push_back((uint8)order[i]), out.push_back((uint8)len[order[i]]);
  BitWriter w{out};
  for (int i = 0; i < b; i++) w.Put(code[order[i]], len[order[i]]);
  w.Align();
  for (uint8 x : S) w.Put(code[x], len[x]);
  w.Align();
  return true;
}

bool TbEncodeSlice(const uint8 *values, uint32 count, std::vector<uint8> &out) {
  if (count > TB_SLICE_POSITIONS) return false;
  std::vector<uint8> R, T, S, slice;
  if (!CodeFinalRuns(values, count, R)) return false;
  uint32 P = Transform(R, T);
  if (!CodeFrontRuns(T, S)) return false;
  Put32(slice, P);
  if (!CodeHuffman(S, slice)) return false;
  // Read it back as the engine will; the spare bytes are what the engine's read buffer keeps.
  std::vector<uint8> probe(slice), O(TB_SLICE_POSITIONS);
  probe.resize(slice.size() + 128, 0);
  int got = blocco_decompressa(O.data(), probe.data(), (int)slice.size(), 5);
  if (got != (int)count || (count && memcmp(O.data(), values, count) != 0)) return false;
  out.insert(out.end(), slice.begin(), slice.end());
  return true;
}

bool TbEncodeBlock(const uint8 *values, uint32 count, uint32 block_pro, std::vector<uint8> &out) {
  if (block_pro == TB_SLICE_POSITIONS) return count <= block_pro && TbEncodeSlice(values, count, out);
  if (block_pro != TB_BIG_BLOCK || count > block_pro) return false;
  std::vector<uint8> block(TB_DIRECTORY_BYTES, 0);
  for (uint32 j = 0; j < 16; j++) {
    uint32 first = j * TB_SLICE_POSITIONS, offset = (uint32)block.size(), length = 0;
    if (first < count) {
      if (!TbEncodeSlice(values + first, std::min<uint32>(count - first, TB_SLICE_POSITIONS), block))
        return false;
      length = (uint32)block.size() - offset;
    } else offset = TB_DIRECTORY_BYTES;  // an empty slice inside the block
    Set32(block, 8 * j, offset);
    Set32(block, 8 * j + 4, length);
  }
  if (block.size() > TB_BIG_BLOCK) return false;  // the engine reads a block into 1 MB
  out.insert(out.end(), block.begin(), block.end());
  return true;
}

bool TbIndexImage(const std::vector<uint64> &block_lengths, uint32 block_pro, std::vector<uint8> &out) {
  if (block_lengths.size() + 1 > 0xFFFFFFFFull) return false;
  std::vector<uint8> img = {202, 127, 11, 170};
  Put32(img, (uint32)TB_BLOCK_WORD_TYPE << 28 | (block_pro & 0x0FFFFFFF));
  Put32(img, 0);
  Put32(img, (uint32)(block_lengths.size() + 1));
  uint64 offset = 0;
  Put32(img, 0);
  for (uint64 len : block_lengths) {
    if (len == 0 || len >= (1ull << 32)) return false;  // a wrap must show as a smaller offset
    offset += len;
    if (offset >> 32 > TB_MAX_WRAPS) return false;
    Put32(img, (uint32)offset);
  }
  out.swap(img);
  return true;
}

static uint64 BlockCount(uint64 count, uint32 block_pro) { return (count + block_pro - 1) / block_pro; }

bool TbBaseImages(const uint8 *values, uint64 count, uint32 block_pro, std::vector<uint8> &data,
                  std::vector<uint8> &index) {
  if (block_pro != TB_SLICE_POSITIONS && block_pro != TB_BIG_BLOCK) return false;
  std::vector<uint64> lengths;
  data.clear();
  for (uint64 k = 0; k < BlockCount(count, block_pro); k++) {
    size_t before = data.size();
    uint64 first = k * block_pro;
    if (!TbEncodeBlock(values + first, (uint32)std::min<uint64>(count - first, block_pro), block_pro, data))
      return false;
    lengths.push_back(data.size() - before);
  }
  return TbIndexImage(lengths, block_pro, index);
}

// ---------------------------------------------------------------- files

static bool WriteAll(int fd, const uint8 *p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= (size_t)w;
  }
  return true;
}

// A new file "DIR/.tmp-PREFIXNAME.XXXXXX"; -1 when it cannot be made.
static int TempFile(const std::string &dir, const char *prefix, const char *name, std::string &path) {
  std::string t = dir + "/.tmp-" + prefix + name + ".XXXXXX";
  int fd = mkstemp(t.data());
  if (fd >= 0) {
    path = t;
    fchmod(fd, 0644);
  }
  return fd;
}

// What a failed write leaves to clean up: open descriptors and temporary files.
struct WriteState {
  int fd[2] = {-1, -1};
  std::string tmp[2];
};

static bool Fail(WriteState &w, const std::string &what, bool sys) {
  int e = errno;
  fprintf(stderr, "quorvel-tbgen: %s%s%s\n", what.c_str(), sys ? ": " : "", sys ? strerror(e) : "");
  for (int i = 0; i < 2; i++) {
    if (w.fd[i] >= 0) close(w.fd[i]);
    if (!w.tmp[i].empty()) unlink(w.tmp[i].c_str());
  }
  return false;
}

static bool Finish(WriteState &w, int i) {
  bool ok = fsync(w.fd[i]) == 0;
  ok = close(w.fd[i]) == 0 && ok;
  w.fd[i] = -1;
  return ok;
}

bool TbWriteBase(const char *dir, const char *name, const uint8 *values, uint64 count, uint32 block_pro, int threads) {
  if (threads < 1) threads = 1;
  WriteState w;
  char norm[5];
  ZarthNormalName(name, norm);
  if (!*name || strcmp(norm, name) != 0) return Fail(w, std::string("not a normalised base name: ") + name, false);
  // The shape is taken from the name padded to four slots: ZarthTotal_shape looks at all four.
  char padded[5] = "0000";
  memcpy(padded, name, strlen(name));
  ZarthTotalBase shape;
  ZarthTotal_shape(&shape, padded);
  if (shape.pro != count)
    return Fail(w, "base " + std::string(name) + " has " + std::to_string(shape.pro) + " positions, not " +
                       std::to_string(count), false);
  if (block_pro != TB_SLICE_POSITIONS && block_pro != TB_BIG_BLOCK)
    return Fail(w, "block size must be 65536 or 1048576, not " + std::to_string(block_pro), false);
  std::string d = dir, data_path = d + "/COMP." + name, index_path = d + "/iCOMP." + name;
  if ((w.fd[0] = TempFile(d, "COMP.", name, w.tmp[0])) < 0) return Fail(w, "cannot create a file in " + d, true);
  std::vector<uint64> lengths;
  // Blocks are coded a batch at a time on every thread, and written in order.
  const uint64 blocks = BlockCount(count, block_pro), batch = 4 * (uint64)threads;
  std::vector<std::vector<uint8>> coded(batch);
  std::vector<char> good(batch);
  for (uint64 k0 = 0; k0 < blocks; k0 += batch) {
    const uint64 n = std::min(batch, blocks - k0);
    auto code = [&](uint64 t) {
      for (uint64 j = t; j < n; j += (uint64)threads) {
        const uint64 first = (k0 + j) * block_pro;
        coded[j].clear();
        good[j] = TbEncodeBlock(values + first, (uint32)std::min<uint64>(count - first, block_pro), block_pro, coded[j]);
      }
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < threads && (uint64)t < n; t++) workers.emplace_back(code, (uint64)t);
    code(0);
    for (std::thread &x : workers) x.join();
    for (uint64 j = 0; j < n; j++) {
      if (!good[j]) return Fail(w, "block " + std::to_string(k0 + j) + " of " + data_path + " cannot be coded", false);
      if (!WriteAll(w.fd[0], coded[j].data(), coded[j].size())) return Fail(w, "cannot write " + w.tmp[0], true);
      lengths.push_back(coded[j].size());
    }
  }
  std::vector<uint8> index;
  if (!TbIndexImage(lengths, block_pro, index))
    return Fail(w, data_path + " would be too large (its offsets wrap more than 8 times)", false);
  if (!Finish(w, 0)) return Fail(w, "cannot write " + w.tmp[0], true);
  if ((w.fd[1] = TempFile(d, "iCOMP.", name, w.tmp[1])) < 0) return Fail(w, "cannot create a file in " + d, true);
  if (!WriteAll(w.fd[1], index.data(), index.size()) || !Finish(w, 1))
    return Fail(w, "cannot write " + w.tmp[1], true);
  // An old index describes the old data file: it goes first, so that no index ever stands beside
  // data it does not describe, not even between the two renames.
  if (unlink(index_path.c_str()) != 0 && errno != ENOENT) return Fail(w, "cannot remove " + index_path, true);
  if (rename(w.tmp[0].c_str(), data_path.c_str()) != 0) return Fail(w, "cannot rename to " + data_path, true);
  w.tmp[0].clear();
  if (rename(w.tmp[1].c_str(), index_path.c_str()) != 0) return Fail(w, "cannot rename to " + index_path, true);
  return true;
}
