// The check of written bases. It trusts only the engine: the directory is registered and loaded by
// the engine's own routines, positions are set up as engine records, moves come from the engine's
// generators and every value from the engine's probes. The writer contributes just the list of
// bases and the decoding of an index into a position to look at.
//
// Threads: each has its own position record and per-ply records. The triple probe only reads its
// tables. The total-base probe shares the engine's block cache, its read buffer and the data file
// handles, none of which is safe for two threads at once, so every total-base probe is made under
// one lock; move generation, make/undo and the attack maps, most of the work, run outside it.
#include "tb_verify.h"
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include "ZarthTripleBase.h"
#include "arrays.h"

namespace {

// ---------------------------------------------------------------- engine state

// The tables the engine builds at start-up before it sets up a position.
void EngineTables() {
  static bool built = false;
  if (built) return;
  built = true;
  InitEngineTables();
  if (!TABLE_TOTAL_BASES) total_iniz();
}

// Standard output sent to /dev/null while the engine registers (its "info string" chatter).
struct Quiet {
  int saved;
  Quiet() {
    fflush(stdout);
    saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
  }
  ~Quiet() {
    fflush(stdout);
    if (saved >= 0) {
      dup2(saved, 1);
      close(saved);
    }
  }
};

// Total-base registration as a fresh engine has it: no base, nothing cached, no file open.
void ForgetTotalBases() {
  for (int i = 0; i < NUM_TOTAL_BASES && i < MAX_TOTAL_BASES; i++) {
    ZarthTotalBase &b = TABLE_TOTAL_BASES[i];
    if (b.Fdata) fclose(b.Fdata);
    free(b.indici);
  }
  memset(TABLE_TOTAL_BASES, 0, MAX_TOTAL_BASES * sizeof(ZarthTotalBase));
  NUM_TOTAL_BASES = 0;
  TOT_INDICI = 0;
  memset(TotalBaseTable, 0xFF, sizeof(TotalBaseTable));
}

// The largest cache the option allows: its slices are allocated only when used, and the
// fewer slices share a slot, the sooner every slice of the bases stays cached (below). Cached
// slices of an earlier registration are dropped: the tags name base numbers, which the new
// registration hands out again.
void SizeCache() { SetTotalBaseCache(1024); }

int TripleCodes(const char *name, int c[4]) {
  char norm[5] = {};
  TripleNormalName(name, norm);
  for (int j = 0; j < 4; j++) c[j] = ZarthLetterCode(norm[j]);
  return TRIPLE_BASE_TABLE[c[0]][c[1]][c[2]][c[3]];
}

// ---------------------------------------------------------------- positions

struct Board {
  uint8 sq[64];
  int wtm;
};

// Whether the man on `from` attacks `to` on this board (rays stop at the first man).
bool Attacks(const uint8 *sq, int from, int to) {
  const int p = sq[from], t = p & 7;
  const int df = FILE_OF(to) - FILE_OF(from), dr = RANK(to) - RANK(from);
  const int af = abs(df), ar = abs(dr);
  bool line = false;
  switch (t) {
    case wEnumP: return af == 1 && dr == (p < 8 ? 1 : -1);
    case wEnumN: return (af == 1 && ar == 2) || (af == 2 && ar == 1);
    case wEnumK: return std::max(af, ar) == 1;
    case wEnumBL: case wEnumBD: line = af == ar && af; break;
    case wEnumR: line = (af == 0) != (ar == 0); break;
    case wEnumQ: line = (af == ar && af) || ((af == 0) != (ar == 0)); break;
    default: return false;
  }
  if (!line) return false;
  const int step = (dr > 0 ? 8 : dr < 0 ? -8 : 0) + (df > 0 ? 1 : df < 0 ? -1 : 0);
  for (int s = from + step; s != to; s += step)
    if (sq[s]) return false;
  return true;
}

// The side to move could take the other king: no position the engine accepts.
bool KingTakeable(const Board &b) {
  int king = -1;
  for (int s = 0; s < 64; s++)
    if (b.sq[s] == (b.wtm ? bEnumK : wEnumK)) king = s;
  for (int s = 0; s < 64; s++)
    if (b.sq[s] && (b.sq[s] < 8) == (b.wtm != 0) && Attacks(b.sq, s, king)) return true;
  return false;
}

// The decoded position (White to move), or with exchanged set the same position with the colours
// exchanged and the board turned top to bottom, Black to move.
Board BoardOf(const TbPosition &P, bool exchanged) {
  Board b;
  memset(b.sq, 0, sizeof(b.sq));
  auto put = [&](int s, int code) {
    if (exchanged) {
      s ^= 56;
      code ^= 8;
    }
    if ((code & 7) == wEnumBL && ((DARK_SQUARES >> s) & 1)) code++;  // the dark-square bishop code
    b.sq[s] = (uint8)code;
  };
  put(P.wK, wEnumK);
  put(P.bK, bEnumK);
  for (int j = 0; j < P.n && j < 5; j++) put(P.sq[j], P.code[j]);
  b.wtm = exchanged ? 0 : 1;
  return b;
}

struct Worker {
  typePOS *P;
  typeDYNAMIC *records;
  Worker(int cpu) {
    P = new typePOS();
    records = new typeDYNAMIC[MAX_PLY_RECORDS]();
    P->DYN_ROOT = P->DYN = records;
    P->cpu = (uint16)cpu;
  }
  ~Worker() {
    delete P;
    delete[] records;
  }
};

// Sets the board up as the engine's position record, as the FEN reader does, with its attack maps.
void SetUp(Worker &W, const Board &b) {
  typePOS *P = W.P;
  memcpy(P->sq, b.sq, 64);
  memset(W.records, 0, 4 * sizeof(typeDYNAMIC));
  P->DYN = W.records + 1;
  P->wtm = (uint8)b.wtm;
  P->height = 0;
  P->StackHeight = 0;
  InitBitboards(P);
  Mobility(P);
}

bool InCheck(const typePOS *P) { return P->wtm ? P->DYN->wKcheck != 0 : P->DYN->bKcheck != 0; }

// Calls f(move) for every legal move of the side to move, with the move made and the attack maps
// of the new position built; the move is taken back after f.
template <class F> void ForLegal(typePOS *P, F &&f) {
  typeMoveList list[MAX_MOVES];
  typeMoveList *end = InCheck(P) ? EvasionMoves(P, list, ~0ULL) : OrdinaryMoves(P, CaptureMoves(P, list, ~0ULL));
  for (typeMoveList *m = list; m < end; m++) {
    const uint32 move = m->move & MOVE_CODE_MASK;
    Make(P, move);
    Mobility(P);
    // the mover's king (the side now not to move) must not stand attacked
    if (!(P->wtm ? P->DYN->bKcheck : P->DYN->wKcheck)) f(move);
    Undo(P, move);
  }
}

// ---------------------------------------------------------------- values

std::mutex PROBE_LOCK;
bool PROBE_LOCKED = true;  // false once every slice is known to be cached: probes then only read

struct Check {
  bool total, triple;
};

// The total byte of the current position (0 when the bases hold none).
int TotalByte(typePOS *P) {
  int v = 0;
  if (!PROBE_LOCKED) return ZarthTotalBaseScore(P, &v) ? v : 0;
  std::lock_guard<std::mutex> hold(PROBE_LOCK);
  return ZarthTotalBaseScore(P, &v) ? v : 0;
}

// Reads every slice of every registered base into the cache until a whole pass misses nothing
// (the eviction counter stands still; a miss may evict a slice read before, since the victim way
// does not look at what it holds). Then every later probe is a cache hit, which only reads the
// cache, and the threads may probe without the lock.
bool CacheEverything() {
  for (int pass = 0; pass < 16; pass++) {
    const uint32 misses = espul_conto;
    for (int i = 0; i < NUM_TOTAL_BASES; i++)
      for (uint64 z = 0; z < TABLE_TOTAL_BASES[i].pro; z += 65536)
        if (!scopPILA(&TABLE_TOTAL_BASES[i], z)) return false;
    if (pass && espul_conto == misses) return true;
  }
  return false;
}

// TRIPLE_VALUE as a byte (1 win, 2 draw, 3 loss), 0 when not available. TRIPLE_VALUE refuses a
// position with an en-passant square: the square is set aside for the plain probe and the captures
// are weighed in here, the better result for the mover counting.
int TripleByte(typePOS *P) {
  const int ep = P->DYN->ep;
  int t;
  if (!ep) return TRIPLE_VALUE(P, &t) ? 2 - t : 0;
  P->DYN->ep = 0;
  const int ok = TRIPLE_VALUE(P, &t);
  P->DYN->ep = (uint8)ep;
  if (!ok) return 0;
  bool missing = false;
  ForLegal(P, [&](uint32 move) {
    if (MOVE_FLAG(move) != FLAG_EP) return;
    const int c = TripleByte(P);
    if (!c) missing = true;
    else t = std::max(t, c - 2);  // the child's loss is the mover's win
  });
  return missing ? 0 : 2 - t;
}

int Value(const Check &C, typePOS *P) { return C.total ? TotalByte(P) : TripleByte(P); }

std::string MoveText(uint32 move) {
  char t[MOVE_TEXT_SIZE + 2];
  return Notate(move, t);
}

// Checks the current position; the first fault found, or an empty text.
std::string CheckPosition(const Check &C, typePOS *P) {
  char text[160];
  const int v = Value(C, P);
  if (!v) return "the bases hold no value for it";
  if (C.total && C.triple) {
    int t;
    if (!TRIPLE_VALUE(P, &t)) return "TRIPLE_VALUE is not available";
    if (t != (v == 1 ? 1 : v == 2 ? 0 : -1)) {
      snprintf(text, sizeof text, "TRIPLE_VALUE %d against total byte %d", t, v);
      return text;
    }
  }
  bool any = false, to_draw = false;
  std::string to_loss, not_won, unheld, no_quickest;
  int longest = -1;
  // A reply that gives the mover an en-passant capture: when the probe calls that a loss, the
  // capture may have been weighed in as a loss without a distance, so the distance is not checked.
  bool ep_loss = false;
  ForLegal(P, [&](uint32 move) {
    any = true;
    const int c = Value(C, P);
    if (!c) {
      if (unheld.empty()) unheld = MoveText(move);
      return;
    }
    if (c >= 3 && to_loss.empty()) to_loss = MoveText(move);
    if (c == 2) to_draw = true;
    if (c != 1 && not_won.empty()) not_won = MoveText(move);
    if (C.total && v >= 3 && c == 1) {
      // the opponent's quickest win after this move
      int quickest = INT_MAX;
      ForLegal(P, [&](uint32 reply) {
        const int g = Value(C, P);
        if (!g && unheld.empty()) unheld = MoveText(move) + " " + MoveText(reply);
        if (g >= 3) quickest = std::min(quickest, g - 3);
        if (g >= 3 && P->DYN->ep) ep_loss = true;
      });
      if (quickest == INT_MAX && no_quickest.empty()) no_quickest = MoveText(move);
      longest = std::max(longest, quickest);
    }
  });
  if (!unheld.empty()) return "the bases hold no value after " + unheld;
  const bool check = InCheck(P);
  if (v == 1) {
    if (!any) return check ? "checkmate stored as a win" : "stalemate stored as a win";
    if (to_loss.empty()) return "a win without a move into a loss";
  } else if (v == 2) {
    if (!to_loss.empty()) return "a draw with a move into a loss: " + to_loss;
    if (!any && check) return "checkmate stored as a draw";
    if (any && !to_draw) return "a draw whose moves all lose";
  } else {
    if (!not_won.empty()) return "a loss with a move that does not lose: " + not_won;
    if (!any && !check) return "stalemate stored as a loss";
    if (C.total && !any && v != 3) {
      snprintf(text, sizeof text, "checkmate stored as byte %d", v);
      return text;
    }
    if (C.total && !no_quickest.empty())
      return "after " + no_quickest + " the opponent's win has no reply into a loss";
    if (C.total && any && !ep_loss && v - 3 != longest + 1) {
      snprintf(text, sizeof text, "mated after %d moves stored, the moves give %d", v - 3, longest + 1);
      return text;
    }
  }
  return "";
}

// ---------------------------------------------------------------- one base

uint64 Mix(uint64 x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

struct Tally {
  std::atomic<uint64> checked{0}, exchanged{0}, faults{0};
};

std::mutex REPORT_LOCK;
std::atomic<int> SHOWN{0};

void Report(const TbBase &base, uint64 index, bool exchanged, typePOS *P, const std::string &fault, int shown) {
  if (SHOWN.fetch_add(1) >= shown) return;
  char fen[FEN_SIZE];
  WriteFEN(P, fen);
  std::lock_guard<std::mutex> hold(REPORT_LOCK);
  fprintf(stderr, "verify %s index %llu%s: %s: %s\n", base.name, (unsigned long long)index,
          exchanged ? " (colours exchanged)" : "", fen, fault.c_str());
}

void CheckBase(const Check &C, const TbBase &base, const TbVerifyLimits &L, int threads, Tally *T) {
  const uint64 pro = base.shape.pro;
  const bool every = pro <= L.every_up_to;
  const uint64 count = every ? pro : L.sample;
  const uint64 seed = Mix(pro ^ ((uint64)(uint8)base.name[0] << 40) ^ ((uint64)(uint8)base.name[1] << 48));
  const int k = std::max(1, L.exchanged_every);
  std::atomic<uint64> next{0};
  const uint64 CHUNK = 1024;
  auto work = [&](int cpu) {
    Worker W(cpu);
    for (;;) {
      const uint64 from = next.fetch_add(CHUNK);
      if (from >= count) break;
      const uint64 to = std::min(count, from + CHUNK);
      for (uint64 j = from; j < to; j++) {
        const uint64 index = every ? j : Mix(seed ^ j) % pro;
        TbPosition pos;
        if (!TbDecode(base.shape, index, &pos)) continue;
        const Board b = BoardOf(pos, false);
        if (KingTakeable(b)) continue;
        for (int x = 0; x < (j % k == 0 ? 2 : 1); x++) {
          SetUp(W, x ? BoardOf(pos, true) : b);
          const std::string fault = CheckPosition(C, W.P);
          (x ? T->exchanged : T->checked)++;
          if (!fault.empty()) {
            T->faults++;
            Report(base, index, x != 0, W.P, fault, L.shown);
          }
        }
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; t++) pool.emplace_back(work, t);
  work(0);
  for (std::thread &t : pool) t.join();
  printf("verify %s: %llu positions of %s, %llu with colours exchanged, %llu faults\n", base.name,
         (unsigned long long)T->checked.load(), every ? "every index" : "a random sample",
         (unsigned long long)T->exchanged.load(), (unsigned long long)T->faults.load());
  fflush(stdout);
}

}  // namespace

bool TbVerifyDirectory(const char *dir, const std::vector<TbBase> &bases, bool total, bool triple,
                       const TbVerifyLimits &limits) {
  EngineTables();
  const Check C{total, triple};
  uint64 faults = 0;
  SHOWN = 0;
  {
    Quiet quiet;
    ForgetTotalBases();
    if (total) {
      snprintf(ZARTH_TOTAL_DIR, sizeof(ZARTH_TOTAL_DIR), "%s", dir);
      RegisterZarthTotalBases(0);
    }
    SizeCache();
    if (triple) {
      snprintf(ZARTH_TRIPLE_DIR, sizeof(ZARTH_TRIPLE_DIR), "%s", dir);
      LoadZarthTripleBases(0);
    } else {
      CleanupTriple();
    }
  }
  // Every base of the list must have been found; the bare kings too.
  std::vector<const char *> names = {"0"};
  for (const TbBase &b : bases) names.push_back(b.name);
  for (const char *name : names) {
    if (total) {
      ZarthTotalBase shape{};
      ZarthTotal_shape(&shape, name);
      const sint32 e = TotalBaseTable[shape.p[0]][shape.p[1]][shape.p[2]][shape.p[3]];
      if (e == -1 || !TABLE_TOTAL_BASES[e & 0xFFFF].usable) {
        fprintf(stderr, "verify %s: the total base is not registered (index or data file missing or refused)\n", name);
        faults++;
      }
    }
    int c[4];
    if (triple && TripleCodes(name, c) == -1) {
      fprintf(stderr, "verify %s: the triple base is not loaded\n", name);
      faults++;
    }
  }
  const uint8 search_bases = SEARCH_ZARTH_BASES;
  SEARCH_ZARTH_BASES = 0;  // the set-up's evaluation need not consult the triple bases
  const int threads = std::clamp(limits.threads, 1, TB_VERIFY_MAX_THREADS);
  if (THREAD_ROWS < threads) SizeThreadTables(threads);  // a row of the engine's tables per worker
  PROBE_LOCKED = !(total && threads > 1 && CacheEverything());
  for (const TbBase &base : bases) {
    Tally T;
    CheckBase(C, base, limits, threads, &T);
    faults += T.faults;
  }
  SEARCH_ZARTH_BASES = search_bases;
  printf("verify: %zu bases, %llu faults\n", bases.size(), (unsigned long long)faults);
  fflush(stdout);
  return faults == 0;
}
