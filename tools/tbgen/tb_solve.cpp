// Retrograde solving of one material. Every position is first looked at forward (its legal moves,
// the values of its captures and promotions, which lead into bases already solved); then the
// plies are decided in rising order: the positions decided at ply p - 1 name, by their
// predecessors (un-moves of the side that just moved), the candidates of ply p, and each candidate
// is judged forward again from what is known. A lost position makes its predecessors wins at once;
// a won one takes one open move off each predecessor's count, and a predecessor is judged for a
// loss only when none is left. A position whose answer depends on a conversion value longer than
// the current ply is put aside for that ply.
#include "tb_solve.h"
#include "tb_parallel.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

// ---------------------------------------------------------------- a small board

static uint64 KingAtt[64], KnightAtt[64], PawnAttW[64], PawnAttB[64], Between[64][64];
static uint8 Line[64][64];  // 1 the squares share a rank or file, 2 a diagonal
static const int DIRS[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

static void InitBoard() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int s = 0; s < 64; s++) {
      const int f = s & 7, r = s >> 3;
      auto at = [&](int df, int dr) { return (f + df >= 0 && f + df < 8 && r + dr >= 0 && r + dr < 8) ? 1ULL << ((r + dr) * 8 + f + df) : 0ULL; };
      for (int df = -1; df <= 1; df++)
        for (int dr = -1; dr <= 1; dr++)
          if (df || dr) KingAtt[s] |= at(df, dr);
      const int kn[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
      for (auto &d : kn) KnightAtt[s] |= at(d[0], d[1]);
      PawnAttW[s] = r < 7 ? at(-1, 1) | at(1, 1) : 0;
      PawnAttB[s] = r > 0 ? at(-1, -1) | at(1, -1) : 0;
      for (int d = 0; d < 8; d++) {
        uint64 between = 0;
        for (int k = 1;; k++) {
          const int ff = f + DIRS[d][0] * k, rr = r + DIRS[d][1] * k;
          if (ff < 0 || ff > 7 || rr < 0 || rr > 7) break;
          const int t = rr * 8 + ff;
          Between[s][t] = between;
          Line[s][t] = d < 4 ? 1 : 2;
          between |= 1ULL << t;
        }
      }
    }
  });
}

static inline uint64 Occ(const TbPosition &B) {
  uint64 o = (1ULL << B.wK) | (1ULL << B.bK);
  for (int i = 0; i < B.n; i++) o |= 1ULL << B.sq[i];
  return o;
}

// Whether the side (White: byWhite) attacks square t.
static bool Attacked(const TbPosition &B, uint64 occ, int t, bool byWhite) {
  if ((KingAtt[byWhite ? B.wK : B.bK] >> t) & 1) return true;
  for (int i = 0; i < B.n; i++) {
    const int c = B.code[i];
    if ((c < 8) != byWhite) continue;
    const int s = B.sq[i];
    switch (c & 7) {
      case 1:
        if (((byWhite ? PawnAttW : PawnAttB)[s] >> t) & 1) return true;
        break;
      case 2:
        if ((KnightAtt[s] >> t) & 1) return true;
        break;
      case 4:
      case 5:
        if (Line[s][t] == 2 && !(Between[s][t] & occ)) return true;
        break;
      case 6:
        if (Line[s][t] == 1 && !(Between[s][t] & occ)) return true;
        break;
      case 7:
        if (Line[s][t] && !(Between[s][t] & occ)) return true;
        break;
    }
  }
  return false;
}

static inline TbPosition Flip(const TbPosition &B) {
  TbPosition F;
  F.wK = B.bK ^ 56;
  F.bK = B.wK ^ 56;
  F.n = B.n;
  for (int i = 0; i < B.n; i++) {
    F.code[i] = B.code[i] ^ 8;
    F.sq[i] = B.sq[i] ^ 56;
  }
  return F;
}

static inline void RemoveAt(TbPosition &B, int s) {
  for (int i = 0; i < B.n; i++)
    if (B.sq[i] == s) {
      B.code[i] = B.code[B.n - 1];
      B.sq[i] = B.sq[B.n - 1];
      B.n--;
      return;
    }
}

// Every legal move of White: f(child, conversion, ep, man) with the child as the board stands after
// the move (Black to move); ep = the square of a pawn that just made a double step, else -1; man
// the index of the man moved (the same in the child unless the move converts), -1 the king. f
// returns false to hear of no further moves.
template <class F> static void WhiteMoves(const TbPosition &B, F &&f) {
  bool stop = false;
  const uint64 occ = Occ(B);
  uint64 white = 1ULL << B.wK, black = 1ULL << B.bK;
  for (int i = 0; i < B.n; i++) (B.code[i] < 8 ? white : black) |= 1ULL << B.sq[i];
  auto emit = [&](TbPosition &C, bool conv, int ep, int man) {
    if (!stop && !Attacked(C, Occ(C), C.wK, false)) stop = !f(C, conv, ep, man);
  };
  for (uint64 t = KingAtt[B.wK] & ~white; t; t &= t - 1) {
    const int to = __builtin_ctzll(t);
    TbPosition C = B;
    C.wK = to;
    const bool cap = (black >> to) & 1;
    if (cap) RemoveAt(C, to);
    emit(C, cap, -1, -1);
  }
  for (int i = 0; i < B.n; i++) {
    const int c = B.code[i], s = B.sq[i];
    if (c >= 8) continue;
    auto go = [&](int to, int code, int ep) {
      TbPosition C = B;
      C.sq[i] = to;
      C.code[i] = code;
      const bool cap = (black >> to) & 1;
      if (cap) {
        // the captured man is not man i: take it out by its square among the others
        for (int j = 0; j < C.n; j++)
          if (j != i && C.sq[j] == to) {
            C.code[j] = C.code[C.n - 1];
            C.sq[j] = C.sq[C.n - 1];
            C.n--;
            break;
          }
      }
      emit(C, cap || code != c, ep, i);
    };
    if (c == 1) {
      auto step = [&](int to) {
        if (to >= 56)
          for (int p : {7, 6, 4, 2}) go(to, p, -1);
        else
          go(to, 1, -1);
      };
      if (!((occ >> (s + 8)) & 1)) {
        step(s + 8);
        if (s < 16 && !((occ >> (s + 16)) & 1)) go(s + 16, 1, s + 16);
      }
      for (uint64 t = PawnAttW[s] & black & ~(1ULL << B.bK); t; t &= t - 1) step(__builtin_ctzll(t));
      continue;
    }
    if (c == 2) {
      for (uint64 t = KnightAtt[s] & ~white & ~(1ULL << B.bK); t; t &= t - 1) go(__builtin_ctzll(t), c, -1);
      continue;
    }
    const int d0 = c == 6 ? 0 : c == 7 ? 0 : 4, d1 = c == 6 ? 4 : 8;
    for (int d = d0; d < d1; d++) {
      int f0 = s & 7, r0 = s >> 3;
      for (;;) {
        f0 += DIRS[d][0];
        r0 += DIRS[d][1];
        if (f0 < 0 || f0 > 7 || r0 < 0 || r0 > 7) break;
        const int to = r0 * 8 + f0;
        if ((white >> to) & 1 || to == B.bK) break;
        go(to, c, -1);
        if ((occ >> to) & 1) break;
      }
    }
  }
}

// Every position from which Black's last move (no capture, no promotion) led to B: f(pred,
// double_step, man) with Black to move in pred; man is the index of the man moved, -1 the king.
template <class F> static void BlackUnmoves(const TbPosition &B, F &&f) {
  const uint64 occ = Occ(B);
  for (uint64 t = KingAtt[B.bK] & ~occ; t; t &= t - 1) {
    TbPosition R = B;
    R.bK = __builtin_ctzll(t);
    f(R, false, -1);
  }
  for (int i = 0; i < B.n; i++) {
    const int c = B.code[i], s = B.sq[i];
    if (c < 8) continue;
    auto go = [&](int from) {
      TbPosition R = B;
      R.sq[i] = from;
      f(R, from == s + 16 && c == 9, i);
    };
    if (c == 9) {
      if (s + 8 < 56 && !((occ >> (s + 8)) & 1)) {
        go(s + 8);
        if ((s >> 3) == 4 && !((occ >> (s + 16)) & 1)) go(s + 16);
      }
      continue;
    }
    if (c == 10) {
      for (uint64 t = KnightAtt[s] & ~occ; t; t &= t - 1) go(__builtin_ctzll(t));
      continue;
    }
    const int d0 = c == 14 ? 0 : c == 15 ? 0 : 4, d1 = c == 14 ? 4 : 8;
    for (int d = d0; d < d1; d++) {
      int f0 = s & 7, r0 = s >> 3;
      for (;;) {
        f0 += DIRS[d][0];
        r0 += DIRS[d][1];
        if (f0 < 0 || f0 > 7 || r0 < 0 || r0 > 7) break;
        const int to = r0 * 8 + f0;
        if ((occ >> to) & 1) break;
        go(to);
      }
    }
  }
}

// ---------------------------------------------------------------- values

static inline uint16 Load(const uint16 *v) { return __atomic_load_n(v, __ATOMIC_RELAXED); }
static inline void Store(uint16 *v, uint16 x) { __atomic_store_n(v, x, __ATOMIC_RELAXED); }
// The order of preference of the side to move: a shorter win, a win, a draw, a longer loss.
static inline int Score(uint16 v) {
  if (v < TB_PLIES) return 0;
  const int p = v - TB_PLIES;
  return (p & 1) ? 100000 - p : -100000 + p;
}
// The value of a move for the mover, from the value of the position it leads to.
static inline uint16 Back(uint16 c) { return c >= TB_PLIES ? (uint16)(c + 1) : c; }

static uint64 MaterialKey(const TbPosition &B) {
  uint64 k = 0;
  for (int i = 0; i < B.n; i++) k += 1ULL << (4 * (B.code[i] == 5 || B.code[i] == 13 ? B.code[i] - 1 : B.code[i]));
  return k;
}

static uint64 NameKey(const std::string &name) {
  TbPosition B;
  B.n = 0;
  for (char ch : name) B.code[B.n++] = ZarthLetterCode(ch);
  return MaterialKey(B);
}

std::vector<std::string> TbChildBases(const std::string &name) {
  // A conversion by the side whose men are upper case leaves the other side to move, so its base
  // is read in that side's view (the swapped name); one by the other side is read as named. An
  // en-passant capture is a capture of a pawn like any other.
  std::vector<std::string> out;
  TbForEachConversion(name, [&](const int *c, int k, bool by_upper) {
    if (k == 0) return;
    std::string s = TbCanonicalName(c, k);
    if (by_upper) s = TbSwapName(s);
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  });
  return out;
}

namespace {

// The index layout of a base, for the quick index of positions that differ from one position in
// the square of one man (the kings staying where they are).
struct Layout {
  const ZarthTotalBase *shape;
  int g[4];  // men merged into slot j (0 inside a group or for an empty slot)
  int range[4], lower[4];
  uint64 stride[4];
};

static Layout MakeLayout(const ZarthTotalBase &b) {
  Layout L;
  L.shape = &b;
  auto same = [&](int x, int y) { return b.p[x] && b.p[x] == b.p[y]; };
  for (int j = 0; j < 4; j++) L.g[j] = b.p[j] ? 1 : 0;
  if (same(0, 1) && same(1, 2) && same(2, 3)) {
    L.g[0] = 4;
    L.g[1] = L.g[2] = L.g[3] = 0;
  } else if (same(0, 1) && same(1, 2)) {
    L.g[0] = 3;
    L.g[1] = L.g[2] = 0;
  } else if (same(1, 2) && same(2, 3)) {
    L.g[1] = 3;
    L.g[2] = L.g[3] = 0;
  } else {
    for (int j = 0; j < 3; j++)
      if (same(j, j + 1)) {
        L.g[j] = 2;
        L.g[j + 1] = 0;
      }
  }
  uint64 st = 1;
  for (int j = 3; j >= 0; j--) {
    const int c = b.p[j];
    L.range[j] = ZarthSlotRange(c);
    L.lower[j] = (c == 1 || c == 9 || c == TB_BLOCKED) ? 8 : 0;
    L.stride[j] = st;
    st *= b.m[j];
  }
  return L;
}

// A position laid into a base's slots with its kings' transformation fixed: the index of the same
// position with man i on square q follows from one slot. ok false: the kings stand on the long
// diagonal of a base without pawns (two entries), or on no valid pair; ask the general coder.
// A king's move keeps the men's part of the index as long as the kings' transformation stays the
// same: only the king pair's part changes.
struct Laid {
  bool ok;
  const Layout *L;
  const uint8 *t;
  uint64 king_part, men_part;
  int slot[5];  // the slot of each man
  int sq[4];    // each slot's number (transformed square less the slot's lowest)
};

// The men's part of the index from each slot's number.
static inline uint64 MenPart(const Layout &L, const int sq[4]) {
  uint64 ind = 0;
  for (int j = 0; j < 4; j++) {
    if (L.g[j] == 1) ind += (uint64)sq[j] * L.stride[j];
    else if (L.g[j] == 2 && j < 3) ind += (uint64)STESSO2[sq[j]][sq[j + 1]] * L.stride[j];
  }
  return ind;
}

static void Lay(const Layout &L, const TbPosition &F, Laid *out) {
  const ZarthTotalBase &b = *L.shape;
  out->ok = false;
  out->L = &L;
  for (int j = 0; j < 4; j++) out->sq[j] = 0;
  for (int j = 0; j < 4; j++)
    if (L.g[j] > 2) return;
  int man[4];
  if (!TbSlotMen(b, F, man)) return;
  for (int j = 0; j < 4; j++)
    if (man[j] >= 0) out->slot[man[j]] = j;
  int K1 = F.wK, K2 = F.bK, rf;
  if (!b.PEDONE) {
    out->t = lanc_norm[oLANC[K1][K2]];
    K1 = out->t[K1];
    K2 = out->t[K2];
    if ((K1 & 7) == (K1 >> 3) && (K2 & 7) == (K2 >> 3)) return;
    rf = RE_normale[K1 * 64 + K2];
  } else {
    out->t = lanc_pedone[(K2 & 7) >= 4 ? 2 : 0];
    rf = RE_pedone[out->t[K1] * 64 + out->t[K2]];
  }
  if (rf < 0) return;
  out->king_part = (uint64)rf * b.PawnMult;
  for (int i = 0; i < F.n; i++) out->sq[out->slot[i]] = out->t[F.sq[i]] - L.lower[out->slot[i]];
  out->men_part = MenPart(L, out->sq);
  out->ok = true;
}

// The index with the kings on K1 and K2 (the laid position's frame, the men where they stand): ~0
// for no index, LAID_OTHER_FRAME when the kings would need another transformation (or stand
// together on the long diagonal of a base without pawns): ask the general coder then.
const uint64 LAID_OTHER_FRAME = ~1ULL;
static inline uint64 LaidKingIndex(const Laid &D, int K1, int K2) {
  const ZarthTotalBase &b = *D.L->shape;
  int rf;
  if (!b.PEDONE) {
    const uint8 *t = lanc_norm[oLANC[K1][K2]];
    if (t != D.t) return LAID_OTHER_FRAME;
    K1 = t[K1];
    K2 = t[K2];
    if ((K1 & 7) == (K1 >> 3) && (K2 & 7) == (K2 >> 3)) return LAID_OTHER_FRAME;
    rf = RE_normale[K1 * 64 + K2];
  } else {
    const uint8 *t = lanc_pedone[(K2 & 7) >= 4 ? 2 : 0];
    if (t != D.t) return LAID_OTHER_FRAME;
    rf = RE_pedone[t[K1] * 64 + t[K2]];
  }
  return rf < 0 ? ~0ULL : (uint64)rf * b.PawnMult + D.men_part;
}

// The index with man i on square q (in the laid position's frame); ~0 for no index.
static inline uint64 LaidIndex(const Laid &D, int i, int q) {
  const Layout &L = *D.L;
  const int js = D.slot[i];
  const int x = D.t[q] - L.lower[js];
  if (x < 0 || x >= L.range[js]) return ~0ULL;
  int sq[4] = {D.sq[0], D.sq[1], D.sq[2], D.sq[3]};
  sq[js] = x;
  return D.king_part + MenPart(L, sq);
}

// The index, in the laid (flipped) view, of C: the laid position after man moved (a king when
// man < 0). ~0 for no index; LAID_OTHER_FRAME when only the general coder can tell.
static inline uint64 LaidIndexAfter(const Laid &D, int man, const TbPosition &C) {
  if (!D.ok) return LAID_OTHER_FRAME;
  return man >= 0 ? LaidIndex(D, man, C.sq[man] ^ 56) : LaidKingIndex(D, C.bK ^ 56, C.wK ^ 56);
}

struct Target {
  uint64 key;
  const ZarthTotalBase *shape;
  const TbStoredValues *v;
};

// The predecessors of one decided position, gathered before they are settled: index << 1 | the
// un-move was a pawn's double step. Three black queens and a king have 89 un-moves, each with at
// most two entries.
struct Predecessors {
  enum { MAX = 192 };
  int s, n;
  uint16 x;
  uint64 idx[MAX];
};

struct ThreadState {
  std::vector<uint64> decided;
  std::vector<std::vector<uint64>> sched;
  uint64 errors = 0;
};

struct Solver {
  const ZarthTotalBase *shape[2];
  Layout layout[2];
  uint16 *v[2];
  TbHugeVector<uint64> cand[2], full[2];  // candidates judged for a loss only, or fully
  // Per position: its moves within the two views not yet known to be won for the opponent (a
  // lower bound: moves that allow an en-passant capture are left out, and a position that is its
  // own mirror image counts 0). It is judged for a loss only once this reaches 0.
  TbHugeVector<uint8> open[2];
  int views;  // 1 symmetric, 2
  std::vector<Target> targets;  // a handful: searched in order
  std::vector<ThreadState> ts;
  int other(int s) const { return views == 1 ? 0 : 1 - s; }

  uint16 Conversion(const TbPosition &F, ThreadState &t) const {
    const uint64 key = MaterialKey(F);
    if (key == 0) return TB_DRAW;
    const Target *it = targets.data(), *end = it + targets.size();
    while (it != end && it->key != key) it++;
    if (it == end) {
      t.errors++;
      return TB_UNKNOWN;
    }
    const uint64 idx = TbEncode(*it->shape, F);
    if (idx == ~0ULL) {
      t.errors++;
      return TB_UNKNOWN;
    }
    // A solved base holds its undecided positions as unknown: they are draws.
    const uint16 x = (*it->v)[idx];
    return x == TB_UNKNOWN ? (uint16)TB_DRAW : x;
  }

  void Schedule(ThreadState &t, int s, uint64 idx, int level) {
    if ((int)t.sched.size() <= level) t.sched.resize(level + 1);
    t.sched[level].push_back((uint64)s << 63 | idx);
  }

  void Decide(ThreadState &t, int s, uint64 idx, uint16 value) {
    Store(&v[s][idx], value);
    if (value >= TB_PLIES) t.decided.push_back((uint64)s << 63 | idx);
  }
  // Decides a win found by its move into a position lost; false when another thread was first.
  bool DecideWin(ThreadState &t, int s, uint64 idx, uint16 value) {
    uint16 expect = TB_UNKNOWN;
    if (!__atomic_compare_exchange_n(&v[s][idx], &expect, value, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
      return false;
    t.decided.push_back((uint64)s << 63 | idx);
    return true;
  }

  // Judges position idx of base s at ply level d from what is known. loss_only: the position was
  // named because a child turned out won for the opponent, and no win of it can be known yet (wins
  // through conversions were put aside when it was first judged): the first child not known to be
  // won for the opponent ends the judging.
  // initial: the first look at every position, when no position of the two views is known yet
  // (their values are not read); returns the number of moves that stay within the two views and
  // allow no en-passant capture.
  int Judge(ThreadState &t, int s, uint64 idx, const TbPosition &P, int d, bool loss_only = false,
            bool initial = false) {
    const int o = other(s);
    bool any = false, all_known = true, draw = false, cut = false;
    int win = 1 << 30, loss = -1, pending = 1 << 30, inside = 0;
    Laid D;
    D.ok = false;
    if (!initial) Lay(layout[o], Flip(P), &D);
    WhiteMoves(P, [&](TbPosition &C, bool conv, int ep, int man) {
      any = true;
      uint16 c;
      if (conv) {
        c = Conversion(Flip(C), t);
      } else if (initial) {
        c = TB_UNKNOWN;
      } else {
        uint64 ci = LaidIndexAfter(D, man, C);
        if (ci == LAID_OTHER_FRAME) ci = TbEncode(*shape[o], Flip(C));
        if (ci == ~0ULL) {
          t.errors++;
          c = TB_UNKNOWN;
        } else {
          c = Load(&v[o][ci]);
        }
      }
      if (ep >= 0) {
        // Black may take the pawn en passant: the better of that and the plain position for Black
        uint16 e = 0;
        bool have = false;
        for (int side : {-1, 1}) {
          const int from = ep + side;
          if ((ep & 7) + side < 0 || (ep & 7) + side > 7) continue;
          int j = 0;
          while (j < C.n && !(C.sq[j] == from && C.code[j] == 9)) j++;
          if (j == C.n) continue;
          TbPosition E = C;
          E.sq[j] = ep - 8;
          RemoveAt(E, ep);
          if (Attacked(E, Occ(E), E.bK, true)) continue;
          const uint16 x = Back(Conversion(E, t));
          if (!have || Score(x) > Score(e)) e = x;
          have = true;
        }
        if (!have && !conv) inside++;
        if (have && e != TB_UNKNOWN) {
          if (c != TB_UNKNOWN) {
            if (Score(e) > Score(c)) c = e;
          } else if (e >= TB_PLIES && ((e - TB_PLIES) & 1)) {
            const int k = e - TB_PLIES;
            if (k < d) c = e;
            else pending = std::min(pending, k + 1);
          }
        }
      } else if (!conv) {
        inside++;
      }
      if (c == TB_UNKNOWN || c == TB_INVALID) {
        if (c == TB_INVALID) t.errors++;
        all_known = false;
        cut = loss_only;
        return !cut;
      }
      const uint16 m = Back(c);
      if (m == TB_DRAW) {
        draw = true;
        cut = loss_only;
        return !cut;
      }
      const int p = m - TB_PLIES;
      if (p & 1) win = std::min(win, p);
      else loss = std::max(loss, p);
      return true;
    });
    if (cut) return 0;
    if (!any) {
      Decide(t, s, idx, Attacked(P, Occ(P), P.wK, false) ? TB_PLIES : TB_DRAW);
      return 0;
    }
    if (win < (1 << 30)) {
      if (win <= d) Decide(t, s, idx, (uint16)(TB_PLIES + win));
      else Schedule(t, s, idx, std::min(win, pending));
    } else if (all_known) {
      if (draw) Decide(t, s, idx, TB_DRAW);
      else if (loss <= d) Decide(t, s, idx, (uint16)(TB_PLIES + loss));
      else Schedule(t, s, idx, loss);
    } else if (pending < (1 << 30)) {
      Schedule(t, s, idx, pending);
    }
    return inside;
  }
};

// One more move of a position refuted: true once none is left open (then every further one).
static inline bool Refute(uint8 *open) {
  uint8 c = __atomic_load_n(open, __ATOMIC_RELAXED);
  while (c && !__atomic_compare_exchange_n(open, &c, (uint8)(c - 1), true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
  return c <= 1;
}

// Whether a position of a base without pawns may be its own mirror image (two of its moves then
// lead to one position, found once by un-moves): both kings on a long diagonal, and the mirror in
// it no other entry.
static bool SelfMirrored(const ZarthTotalBase &shape, const TbPosition &P) {
  auto a1h8 = [](int q) { return (q & 7) == (q >> 3); };
  auto a8h1 = [](int q) { return (q & 7) + (q >> 3) == 7; };
  if (!(a1h8(P.wK) && a1h8(P.bK)) && !(a8h1(P.wK) && a8h1(P.bK))) return false;
  uint64 ri[2];
  return TbEncodeAll(shape, P, ri) < 2;
}

}  // namespace

// The value byte of a value that is not TB_INVALID; 0 for a loss too long for a byte.
static inline uint8 ValueByte(uint16 x) {
  if (x < TB_PLIES) return 2;
  if ((x - TB_PLIES) & 1) return 1;
  const int n = (x - TB_PLIES) / 2;
  return n > TB_MAX_LOSS ? 0 : (uint8)(3 + n);
}

// The value bytes of count values, a share on each thread. No position (TB_INVALID) takes the
// byte of the index before it, so a share starts from the nearest position before it.
template <class Values>
static bool ToBytes(const Values &v, std::vector<uint8> *bytes, const char *name, std::string *err, int threads) {
  const uint64 count = v.size();
  bytes->resize(count);
  std::atomic<bool> too_long{false};
  TbParallel(threads, count, 1 << 22, [&](uint64 lo, uint64 hi, int) {
    uint64 j = lo;
    while (j > 0 && v[j - 1] == TB_INVALID) j--;
    uint8 prev = j ? ValueByte(v[j - 1]) : 2;
    for (uint64 i = lo; i < hi; i++) {
      const uint16 x = v[i];
      if (x != TB_INVALID) {
        prev = ValueByte(x);
        if (!prev) too_long = true;
      }
      (*bytes)[i] = prev;
    }
  });
  if (too_long) {
    if (err) *err = std::string(name) + ": a loss longer than 247 moves";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- the store

uint16 TbStoredValues::operator[](uint64 i) const {
  const uint8 b = v[i];
  if (b != 255) return b;
  auto it = std::lower_bound(far.begin(), far.end(), std::make_pair(i, (uint16)0));
  return it != far.end() && it->first == i ? it->second : (uint16)TB_UNKNOWN;
}

// A work file of n > 0 bytes under dir, mapped for writing and unlinked at once (the mapping keeps
// it until it is dropped, and an interrupted run leaves nothing behind); null with a message on
// failure. The file's blocks are reserved before it is mapped, so a full disk is an error here
// rather than a fault when a page is first written.
static uint8 *MapWorkFile(const std::string &dir, const std::string &name, uint64 n, std::string *err) {
  std::string path = dir + "/.tbgen-" + name + "-XXXXXX";
  std::vector<char> tmpl(path.begin(), path.end());
  tmpl.push_back(0);
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) {
    if (err) *err = "cannot create a work file in " + dir + ": " + strerror(errno);
    return nullptr;
  }
  unlink(tmpl.data());
  const int reserved = posix_fallocate(fd, 0, (off_t)n);
  void *map = reserved ? MAP_FAILED : mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int saved = reserved ? reserved : errno;
  close(fd);
  if (map == MAP_FAILED) {
    if (err) *err = "cannot write a work file in " + dir + ": " + strerror(saved);
    return nullptr;
  }
  return (uint8 *)map;
}

bool TbStorePut(TbStore *store, const TbBase &base, const uint16 *values, uint64 count, std::string *err,
                int threads) {
  TbStoredValues sv;
  sv.count = count;
  // The bytes wait in a work file for the big bases (the system can page them out), else in memory.
  const bool spill = !store->spill_dir.empty() && count > store->spill_above;
  uint8 *mem;
  if (spill) {
    if (!(mem = MapWorkFile(store->spill_dir, base.name, count, err))) return false;
    sv.backing = std::shared_ptr<void>(mem, [count](void *p) { munmap(p, count); });
  } else {
    if (!(mem = (uint8 *)malloc(count ? count : 1))) {
      if (err) *err = std::string(base.name) + ": out of memory for its values";
      return false;
    }
    sv.backing = std::shared_ptr<void>(mem, free);
  }
  // One pass: the bytes, and the values too long for a byte, found a share at a time and kept in
  // index order.
  const uint64 share = 1 << 22;
  std::vector<std::vector<std::pair<uint64, uint16>>> far((count + share - 1) / share);
  TbParallel(threads, count, share, [&](uint64 lo, uint64 hi, int) {
    for (uint64 i = lo; i < hi; i++) {
      mem[i] = (uint8)std::min<uint16>(values[i], 255);
      if (values[i] >= 255) far[lo / share].emplace_back(i, values[i]);
    }
  });
  for (auto &f : far) sv.far.insert(sv.far.end(), f.begin(), f.end());
  if (spill) mprotect(mem, count, PROT_READ);
  sv.v = mem;
  store->bases[base.name] = base;
  store->values[base.name] = std::move(sv);
  return true;
}

bool TbStoredBytes(const TbStore &store, const std::string &name, std::vector<uint8> *bytes, std::string *err) {
  auto it = store.values.find(name);
  if (it == store.values.end()) {
    if (err) *err = "base not in store: " + name;
    return false;
  }
  return ToBytes(it->second, bytes, name.c_str(), err, 1);
}

bool TbSolve(const TbBase &a, const TbBase *b, TbStore *store, int threads, const TbProgressFn &progress,
             std::vector<uint8> *bytes_a, std::vector<uint8> *bytes_b, std::string *err) {
  InitBoard();
  TbInitTables();
  const auto start = std::chrono::steady_clock::now();
  if (threads < 1) threads = 1;
  if (b && !strcmp(b->name, a.name)) b = nullptr;
  Solver S;
  S.views = b ? 2 : 1;
  const TbBase *base[2] = {&a, b ? b : &a};
  // the bases the conversions lead to
  std::vector<std::string> kids = TbChildBases(a.name);
  for (const std::string &k : kids) {
    auto v = store->values.find(k);
    auto bs = store->bases.find(k);
    if (v == store->values.end() || bs == store->bases.end()) {
      if (err) *err = std::string(a.name) + " needs " + k + ", not solved yet";
      return false;
    }
    S.targets.push_back(Target{NameKey(k), &bs->second.shape, &v->second});
  }
  // The material's own values while it is solved (16 bits each); the store gets them at the end.
  TbHugeVector<uint16> vals[2];
  uint64 total = 0;
  for (int s = 0; s < S.views; s++) {
    store->bases[base[s]->name] = *base[s];
    vals[s].assign(base[s]->shape.pro, TB_UNKNOWN);
    total += vals[s].size();
  }
  for (int s = 0; s < S.views; s++) {
    S.shape[s] = &store->bases[base[s]->name].shape;
    S.layout[s] = MakeLayout(*S.shape[s]);
    S.v[s] = vals[s].data();
    S.cand[s].assign((base[s]->shape.pro + 63) / 64, 0);
    S.full[s].assign((base[s]->shape.pro + 63) / 64, 0);
    S.open[s].assign(base[s]->shape.pro, 0);
  }
  S.ts.resize(threads);
  std::atomic<uint64> done{0};
  auto report = [&](int level) {
    if (!progress) return;
    const double el = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64 d = done.load();
    progress(TbProgress{a.name, level, d, total, el, d ? el * (double)(total - d) / (double)d : 0});
  };
  // forward look at every position
  for (int s = 0; s < S.views; s++) {
    const uint64 N = base[s]->shape.pro;
    TbParallel(threads, N, 4096, [&](uint64 lo, uint64 hi, int tid) {
      ThreadState &t = S.ts[tid];
      uint64 known = 0;
      for (uint64 i = lo; i < hi; i++) {
        TbPosition P;
        if (!TbDecode(*S.shape[s], i, &P) || Attacked(P, Occ(P), P.bK, true)) {
          Store(&S.v[s][i], TB_INVALID);
          known++;
          continue;
        }
        const int inside = S.Judge(t, s, i, P, 0, false, true);
        S.open[s][i] = (uint8)std::min(inside, 255);
        if (!S.shape[s]->PEDONE && SelfMirrored(*S.shape[s], P)) S.open[s][i] = 0;
        known += Load(&S.v[s][i]) != TB_UNKNOWN;
      }
      done += known;
    });
  }
  report(0);
  std::vector<uint64> last;
  for (ThreadState &t : S.ts) {
    last.insert(last.end(), t.decided.begin(), t.decided.end());
    t.decided.clear();
  }
  for (int d = 1;; d++) {
    size_t more = 0;
    for (ThreadState &t : S.ts) more = std::max(more, t.sched.size());
    if (last.empty() && (int)more <= d) break;
    // the candidates: predecessors of the positions decided at the last ply, and those put aside
    // a loss makes every predecessor a win at once (unless its move was a double step that may be
    // taken en passant: judged in full); a win makes its predecessors candidates for a loss
    TbParallel(threads, last.size(), 1024, [&](uint64 lo, uint64 hi, int tid) {
      ThreadState &t = S.ts[tid];
      uint64 won = 0;
      // The predecessors of one position are gathered and their values fetched ahead while the
      // predecessors of the position before are settled: the reads go to random places in big
      // tables, and are overlapped so instead of waited for one by one.
      Predecessors pred[2];
      auto gather = [&](uint64 k, Predecessors &g) {
        g.s = (int)(last[k] >> 63);
        g.n = 0;
        const uint64 i = last[k] & ~(1ULL << 63);
        const int o = S.other(g.s);
        g.x = S.v[g.s][i];
        TbPosition P;
        TbDecode(*S.shape[g.s], i, &P);
        Laid D;
        Lay(S.layout[o], Flip(P), &D);
        BlackUnmoves(P, [&](const TbPosition &R, bool double_step, int moved) {
          uint64 ri[2];
          int n;
          ri[0] = LaidIndexAfter(D, moved, R);
          if (ri[0] != LAID_OTHER_FRAME) n = ri[0] != ~0ULL;
          else n = TbEncodeAll(*S.shape[o], Flip(R), ri);
          for (int j = 0; j < n; j++) {
            if (g.n == Predecessors::MAX) {  // never with five men; counted so the solve fails
              t.errors++;
              break;
            }
            __builtin_prefetch(&S.v[o][ri[j]]);
            g.idx[g.n++] = ri[j] << 1 | (double_step ? 1 : 0);
          }
        });
      };
      auto settle = [&](const Predecessors &g) {
        const int o = S.other(g.s);
        const bool lost = ((g.x - TB_PLIES) & 1) == 0;
        for (int j = 0; j < g.n; j++) {
          const uint64 r = g.idx[j] >> 1;
          const bool double_step = g.idx[j] & 1;
          if (Load(&S.v[o][r]) != TB_UNKNOWN) continue;
          if (lost && !double_step) {
            won += S.DecideWin(t, o, r, (uint16)(g.x + 1));
          } else if (lost) {
            __atomic_fetch_or(&S.full[o][r >> 6], 1ULL << (r & 63), __ATOMIC_RELAXED);
          } else if (Refute(&S.open[o][r])) {
            __atomic_fetch_or(&S.cand[o][r >> 6], 1ULL << (r & 63), __ATOMIC_RELAXED);
          }
        }
      };
      for (uint64 k = lo; k < hi; k++) {
        gather(k, pred[k & 1]);
        if (k > lo) settle(pred[(k - 1) & 1]);
      }
      if (hi > lo) settle(pred[(hi - 1) & 1]);
      done += won;
    });
    for (ThreadState &t : S.ts)
      if ((int)t.sched.size() > d) {
        for (uint64 e : t.sched[d]) {
          const int s = (int)(e >> 63);
          const uint64 i = e & ~(1ULL << 63);
          S.full[s][i >> 6] |= 1ULL << (i & 63);
        }
        std::vector<uint64>().swap(t.sched[d]);
      }
    for (int s = 0; s < S.views; s++) {
      TbParallel(threads, S.cand[s].size(), 512, [&](uint64 lo, uint64 hi, int tid) {
        ThreadState &t = S.ts[tid];
        uint64 known = 0;
        for (uint64 w = lo; w < hi; w++) {
          const uint64 f = S.full[s][w];
          uint64 bits = S.cand[s][w] | f;
          if (!bits) continue;
          S.cand[s][w] = S.full[s][w] = 0;
          for (; bits; bits &= bits - 1) {
            const int b = __builtin_ctzll(bits);
            const uint64 i = w * 64 + b;
            if (Load(&S.v[s][i]) != TB_UNKNOWN) continue;
            TbPosition P;
            TbDecode(*S.shape[s], i, &P);
            S.Judge(t, s, i, P, d, !((f >> b) & 1));
            known += Load(&S.v[s][i]) != TB_UNKNOWN;
          }
        }
        done += known;
      });
    }
    last.clear();
    for (ThreadState &t : S.ts) {
      last.insert(last.end(), t.decided.begin(), t.decided.end());
      t.decided.clear();
    }
    report(d);
    if (d > 2 * TB_MAX_LOSS + 2) break;
  }
  uint64 errors = 0;
  for (ThreadState &t : S.ts) errors += t.errors;
  if (errors) {
    if (err) *err = std::string(a.name) + ": " + std::to_string(errors) + " positions could not be looked up";
    return false;
  }
  // What no ply decided is a draw; later bases read it as one.
  for (int s = 0; s < S.views; s++) {
    uint16 *x = vals[s].data();
    TbParallel(threads, vals[s].size(), 1 << 22, [&](uint64 lo, uint64 hi, int) {
      for (uint64 i = lo; i < hi; i++)
        if (x[i] == TB_UNKNOWN) x[i] = TB_DRAW;
    });
  }
  if (!ToBytes(vals[0], bytes_a, a.name, err, threads)) return false;
  if (b && bytes_b && !ToBytes(vals[1], bytes_b, b->name, err, threads)) return false;
  // the solving's own tables go before the store takes its copy
  for (int s = 0; s < S.views; s++) {
    TbHugeVector<uint8>().swap(S.open[s]);
    TbHugeVector<uint64>().swap(S.cand[s]);
    TbHugeVector<uint64>().swap(S.full[s]);
  }
  for (int s = 0; s < S.views; s++) {
    if (!TbStorePut(store, *base[s], vals[s].data(), vals[s].size(), err, threads)) return false;
    TbHugeVector<uint16>().swap(vals[s]);
  }
  return true;
}

bool TbDeriveBlocked(const TbBase &z, const TbStore &store, std::vector<uint8> *bytes, std::string *err, int threads) {
  TbInitTables();
  auto v = store.values.find(z.source);
  auto bs = store.bases.find(z.source);
  if (v == store.values.end() || bs == store.bases.end()) {
    if (err) *err = std::string(z.name) + " needs " + z.source + ", not in store";
    return false;
  }
  std::vector<uint16> vals(z.shape.pro, TB_INVALID);
  TbParallel(threads, z.shape.pro, 1 << 16, [&](uint64 lo, uint64 hi, int) {
    for (uint64 i = lo; i < hi; i++) {
      TbPosition P;
      if (!TbDecode(z.shape, i, &P)) continue;
      const uint64 j = TbEncode(bs->second.shape, P);
      if (j != ~0ULL) vals[i] = v->second[j];
    }
  });
  return ToBytes(vals, bytes, z.name, err, threads);
}

void TbStoreTrim(TbStore *store, const std::vector<TbBase> &rest) {
  std::set<std::string> need;
  for (const TbBase &b : rest) {
    if (b.blocked) {
      need.insert(b.source);
      continue;
    }
    for (const std::string &k : TbChildBases(b.name)) need.insert(k);
  }
  for (auto it = store->values.begin(); it != store->values.end();) {
    if (need.count(it->first)) {
      ++it;
      continue;
    }
    store->bases.erase(it->first);
    it = store->values.erase(it);
  }
}
