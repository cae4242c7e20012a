// quorvel-tbgen: computes endgame tables by retrograde analysis and writes them in both of the
// engine's formats, laid out so that pointing both directory options at DIR loads everything.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "tb_compress.h"
#include "tb_progress.h"
#include "tb_solve.h"
#include "tb_triple.h"
#include "tb_verify.h"

namespace {

const char *USAGE =
    "usage: quorvel-tbgen [options] DIR [ENDING...]\n"
    "Computes endgame tables and writes them into DIR: the total bases (distance to mate, read at\n"
    "the root) and the triple bases (win/draw/loss, read by the search). Set the engine's options\n"
    "ZarthTotalBaseDirectory and ZarthTripleBaseDirectory to DIR and press RegisterZarthTotalBases\n"
    "and LoadZarthTripleBases.\n"
    "\n"
    "  ENDING           an ending to build, such as KQKR or KRPKR (with every smaller ending its\n"
    "                   captures and promotions reach)\n"
    "  --men N          every ending of at most N men in all, kings included (3 to 5)\n"
    "  --family F       total, triple or both (default both)\n"
    "  --threads N      threads to use (default: all cores)\n"
    "  --verify         check every base written against its positions' moves, through the\n"
    "                   engine's own move generator and probes\n"
    "  --help           this text\n";

// Parse fills this in. Zero marks an option that was not given: men 0 adds no bases by count, and
// Parse replaces threads 0 before it reports success.
struct Options {
  std::string dir;
  std::vector<std::string> endings;
  int men = 0;
  bool total = true, triple = true, verify = false;
  int threads = 0;
};

// Accepts a number only when strtol consumes the whole text, so "4x" and an empty string fail. A
// number too large for long is clamped by strtol and then fails the range test. On failure *out
// keeps its old value.
bool ParseInt(const char *s, int lo, int hi, int *out) {
  char *end;
  long v = strtol(s, &end, 10);
  if (!*s || *end || v < lo || v > hi) return false;
  *out = (int)v;
  return true;
}

// 0 to go on, else the exit status.
int Parse(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    // Takes the next argument as the option's value and advances i past it, so the loop does not
    // read it again as a directory or ending.
    auto value = [&](const char *what) -> const char * {
      if (i + 1 < argc) return argv[++i];
      fprintf(stderr, "quorvel-tbgen: %s needs a value\n", what);
      return nullptr;
    };
    if (a == "--help" || a == "-h") {
      fputs(USAGE, stdout);
      // Nonzero so that main stops, negative so that it can tell help from an error and exit with
      // 0.
      return -1;
    } else if (a == "--men") {
      const char *v = value("--men");
      if (!v || !ParseInt(v, 3, 5, &o->men)) {
        fprintf(stderr, "quorvel-tbgen: --men takes 3, 4 or 5\n");
        return 2;
      }
    } else if (a == "--family") {
      const char *v = value("--family");
      if (!v) return 2;
      const std::string f = v;
      if (f == "total") o->triple = false;
      else if (f == "triple") o->total = false;
      else if (f != "both") {
        fprintf(stderr, "quorvel-tbgen: --family takes total, triple or both\n");
        return 2;
      }
    } else if (a == "--threads") {
      const char *v = value("--threads");
      if (!v || !ParseInt(v, 1, 1024, &o->threads)) {
        fprintf(stderr, "quorvel-tbgen: --threads takes a number from 1\n");
        return 2;
      }
    } else if (a == "--verify") {
      o->verify = true;
    } else if (a.size() > 1 && a[0] == '-') {
      fprintf(stderr, "quorvel-tbgen: unknown option %s\n%s", a.c_str(), USAGE);
      return 2;
    } else if (o->dir.empty()) {
      o->dir = a;
    } else {
      o->endings.push_back(a);
    }
  }
  if (o->dir.empty() || (!o->men && o->endings.empty())) {
    fputs(USAGE, stderr);
    return 2;
  }
  // hardware_concurrency may return 0 when the number of cores is unknown; at least one thread is
  // used then.
  if (!o->threads) o->threads = std::max(1u, std::thread::hardware_concurrency());
  return 0;
}

// A directory that already exists counts as success, so DIR can be reused. mkdir creates only the
// last component of the path, so the parent must exist.
bool MakeDir(const std::string &d) {
  if (mkdir(d.c_str(), 0755) == 0 || errno == EEXIST) return true;
  fprintf(stderr, "quorvel-tbgen: cannot create %s: %s\n", d.c_str(), strerror(errno));
  return false;
}

// What the triple base stores for one of its positions, read from the solved values of the base
// through the total-base index of the same position.
struct TripleSource {
  ZarthTripleBase shape;
  // Borrowed, like values: both must outlive the write that uses this source.
  const std::vector<uint8> *bytes;  // total-base value bytes
  const TbStoredValues *values;  // the solver's values (null for a blocked-pair base)
  uint64 pawn_mult;                   // of the total base: the same men, another numbering
};

// Goes from the triple index to a position, and from there to the total-base index whose byte
// holds the result. Several threads call it at once, so it may only read what ctx points to.
// Indices without a usable position or value give TRIPLE_ANY.
int TripleResultOf(uint64 index, void *ctx) {
  const TripleSource *S = (const TripleSource *)ctx;
  type_PiSq PQ;
  if (!TripleIndexReadable(&S->shape, index) || !TripleIndexToPosition(&S->shape, index, &PQ)) return TRIPLE_ANY;
  int tb, rf;
  uint64 ind;
  if (!tot_ind_ott(&PQ, &tb, &ind, nullptr, &rf)) return TRIPLE_ANY;
  // Each rf covers a stretch of pawn_mult indices: with pawn_mult 1000, rf 2 and ind 5 give 2005.
  // The multiplier has to be the total base's, since the byte array follows that numbering.
  const uint64 i = (uint64)rf * S->pawn_mult + ind;
  if (i >= S->bytes->size()) return TRIPLE_ANY;
  if (S->values && (*S->values)[i] == TB_INVALID) return TRIPLE_ANY;
  const uint8 b = (*S->bytes)[i];
  // Byte 1 is a win and 2 a draw; a loss is 3 plus the moves until mate, so 3 (already mated) and
  // 7 (mated after 4) both become TRIPLE_LOSS and the distance is dropped.
  return b == 1 ? TRIPLE_WIN : b == 2 ? TRIPLE_DRAW : TRIPLE_LOSS;
}

// Bases larger than this are written in blocks of 1,048,576 positions (fewer offsets to hold).
const uint64 BIG_BASE = 16ULL << 20;

// Both formats come from the same bytes, so they cannot disagree on a result. A failure in the
// triple part leaves the total base already written.
bool WriteBase(const Options &o, const TbBase &base, const std::vector<uint8> &bytes, const TbStoredValues *values) {
  const std::string dir = o.dir + "/" + base.subdir;
  if (o.total) {
    // A base of exactly 16,777,216 positions still gets small blocks, 256 of them; one position
    // more switches to large blocks and needs 17.
    const uint32 block = base.shape.pro > BIG_BASE ? 1048576 : 65536;
    if (!TbWriteBase(dir.c_str(), base.name, bytes.data(), bytes.size(), block, o.threads)) return false;
  }
  if (o.triple) {
    TripleSource S;
    if (!TripleBaseShape(base.name, &S.shape)) {
      fprintf(stderr, "quorvel-tbgen: no triple base for %s\n", base.name);
      return false;
    }
    S.bytes = &bytes;
    S.values = values;
    S.pawn_mult = base.shape.PawnMult;
    // The results are asked on every thread (each index maps to its position and total index).
    char name[5];
    TripleFileName(base.name, name);
    // S lives on this stack frame, so the callback must not be used after the call returns.
    if (!WriteTripleBase(dir.c_str(), name, TripleBaseCount(base.name), TripleResultOf, &S, TRIPLE_DEFAULT_BLOCK,
                         o.threads))
      return false;
  }
  return true;
}

// The width of the terminal on standard output (0 when unknown).
int TerminalColumns() {
  struct winsize ws;
  return ioctl(1, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

// The bare kings: a draw wherever they stand, for the probes that capture the last man.
bool WriteBareKings(const Options &o) {
  if (o.total) {
    ZarthTotalBase kk{};
    ZarthTotal_shape(&kk, "0");
    // 2 is the draw byte, stored for every index of the shape.
    std::vector<uint8> draws(kk.pro, 2);
    if (!TbWriteBase(o.dir.c_str(), "0", draws.data(), draws.size(), 65536)) return false;
  }
  if (o.triple) {
    auto draw = [](uint64, void *) { return (int)TRIPLE_DRAW; };
    if (!WriteTripleBase(o.dir.c_str(), "0", TripleBaseCount("0"), draw, nullptr)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  if (int status = Parse(argc, argv, &o)) return status < 0 ? 0 : status;
  std::vector<TbBase> bases;
  if (o.men) bases = TbBasesUpTo(o.men);
  if (!o.endings.empty()) {
    std::string err;
    std::vector<TbBase> named;
    if (!TbBasesNamed(o.endings, &named, &err)) {
      fprintf(stderr, "quorvel-tbgen: %s\n", err.c_str());
      return 2;
    }
    for (const TbBase &b : named) {
      bool known = false;
      for (const TbBase &x : bases) known = known || !strcmp(x.name, b.name);
      if (!known) bases.push_back(b);
    }
  }
  TbInitTables();
  TbEnterBases(bases);
  if (!MakeDir(o.dir)) return 1;
  for (const char *sub : {"3", "4", "5", "Z"})
    if (!MakeDir(o.dir + "/" + sub)) return 1;
  if (!WriteBareKings(o)) return 1;

  TbStore store;
  store.spill_dir = o.dir;  // the big bases wait in unlinked work files there
  TbRunProgress progress = TbProgressStart(stdout, isatty(1), TerminalColumns(), bases);
  // The live progress line is cleared before a message to standard error, and before exiting
  // (a failed write has printed its message already).
  auto stop = [&progress] {
    TbProgressClear(&progress);
    return 1;
  };
  auto fail = [&stop](const char *name, const std::string &err) {
    stop();
    fprintf(stderr, "quorvel-tbgen: %s: %s\n", name, err.c_str());
    return 1;
  };
  auto report = [&progress](const TbProgress &p) { TbProgressSolving(&progress, p); };
  for (size_t i = 0; i < bases.size(); i++) {
    const TbBase &a = bases[i];
    TbProgressBegin(&progress, a);
    std::string err;
    std::vector<uint8> bytes_a, bytes_b;
    if (a.blocked) {
      if (!TbDeriveBlocked(a, store, &bytes_a, &err, o.threads)) return fail(a.name, err);
      if (!WriteBase(o, a, bytes_a, nullptr)) return stop();
      TbProgressWritten(&progress, a);
      continue;
    }
    // A material's other view is solved with it (it follows in the list).
    const TbBase *b = nullptr;
    if (strcmp(a.name, a.other) && i + 1 < bases.size() && !strcmp(bases[i + 1].name, a.other)) b = &bases[++i];
    if (!TbSolve(a, b, &store, o.threads, report, &bytes_a, b ? &bytes_b : nullptr, &err)) return fail(a.name, err);
    if (!WriteBase(o, a, bytes_a, &store.values[a.name])) return stop();
    TbProgressWritten(&progress, a);
    if (b) {
      if (!WriteBase(o, *b, bytes_b, &store.values[b->name])) return stop();
      TbProgressWritten(&progress, *b);
    }
    std::vector<TbBase> rest(bases.begin() + (long)i + 1, bases.end());
    TbStoreTrim(&store, rest);
  }
  TbProgressEnd(&progress);
  printf("%zu bases, %llu positions written to %s\n", bases.size(), (unsigned long long)progress.positions_written,
         o.dir.c_str());
  if (o.verify) {
    TbVerifyLimits limits;
    limits.threads = o.threads;
    if (!TbVerifyDirectory(o.dir.c_str(), bases, o.total, o.triple, limits)) return 1;
  }
  return 0;
}
