// The writer's 3-man bases against an independent oracle, Debian's Gaviota tablebases: for every
// legal position of KQK, KRK, KBK, KNK and KPK, the man of either colour and either side to move,
// the engine's probe must give the oracle's result and mate distance.
//
// Gaviota answers a result (draw, White mates, Black mates) and the plies to mate. The total byte
// is from the side to move's view: 2 a draw; 1 a win (the plies then are odd: 2k - 1 for a mate
// with the k-th own move); 3 + n a loss, mated after n own moves (the plies are even, 2n; 0 is
// mated on the board). So a win must be 1 with odd plies, a loss 3 + plies / 2 with even plies.
//
// Built only where the library was found (QUORVEL_GAVIOTA), and skipped without the table files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "position_fixture.h"
#include "tb_index.h"
#include "tb_verify.h"
#ifdef QUORVEL_GAVIOTA
#include <gtb-probe.h>
#endif

#ifdef QUORVEL_GAVIOTA
namespace {

const char *GAVIOTA_DIR = "/usr/share/gaviotatb/gtb4";

// The oracle's byte for the side to move, or -1 when it has no answer.
int OracleByte(const uint8 *board, int wtm, unsigned *plies_out) {
  unsigned ws[4], bs[4];
  unsigned char wp[4], bp[4];
  int nw = 0, nb = 0;
  static const unsigned char kind[8] = {tb_NOPIECE, tb_PAWN, tb_KNIGHT, tb_KING, tb_BISHOP, tb_BISHOP, tb_ROOK, tb_QUEEN};
  for (int s = 0; s < 64; s++) {
    const int p = board[s];
    if (!p) continue;
    if (p < 8) ws[nw] = (unsigned)s, wp[nw++] = kind[p];
    else bs[nb] = (unsigned)s, bp[nb++] = kind[p & 7];
  }
  ws[nw] = bs[nb] = tb_NOSQUARE;
  wp[nw] = bp[nb] = tb_NOPIECE;
  unsigned info = tb_UNKNOWN, plies = 0;
  if (!tb_probe_hard(wtm ? tb_WHITE_TO_MOVE : tb_BLACK_TO_MOVE, tb_NOSQUARE, tb_NOCASTLE, ws, bs, wp, bp, &info, &plies))
    return -1;
  *plies_out = plies;
  if (info == tb_DRAW) return 2;
  if (info != tb_WMATE && info != tb_BMATE) return -1;
  const bool mover_wins = (info == tb_WMATE) == (wtm != 0);
  if (mover_wins) return plies % 2 == 1 ? 1 : -1;
  return plies % 2 == 0 ? 3 + (int)plies / 2 : -1;
}

// Whether the man on `from` attacks `to` (rays stop at the first man).
bool Attacks(const uint8 *sq, int from, int to) {
  const int p = sq[from], t = p & 7;
  const int df = FILE_OF(to) - FILE_OF(from), dr = RANK(to) - RANK(from), af = abs(df), ar = abs(dr);
  bool line = false;
  if (t == wEnumP) return af == 1 && dr == (p < 8 ? 1 : -1);
  if (t == wEnumN) return (af == 1 && ar == 2) || (af == 2 && ar == 1);
  if (t == wEnumK) return std::max(af, ar) == 1;
  if (t == wEnumBL || t == wEnumBD || t == wEnumQ) line = af == ar && af;
  if (t == wEnumR || t == wEnumQ) line = line || ((af == 0) != (ar == 0));
  if (!line) return false;
  const int step = (dr > 0 ? 8 : dr < 0 ? -8 : 0) + (df > 0 ? 1 : df < 0 ? -1 : 0);
  for (int s = from + step; s != to; s += step)
    if (sq[s]) return false;
  return true;
}

// The engine's byte of a placed position (set up as the FEN reader does), 0 when not held.
int EngineByte(typePOS *P, const uint8 *board, int wtm) {
  memcpy(P->sq, board, 64);
  memset(P->DYN_ROOT, 0, 4 * sizeof(typeDYNAMIC));
  P->DYN = P->DYN_ROOT + 1;
  P->wtm = (uint8)wtm;
  P->height = 0;
  P->StackHeight = 0;
  InitBitboards(P);
  int v = 0;
  return ZarthTotalBaseScore(P, &v) ? v : 0;
}

std::string Fen(typePOS *P) {
  char f[FEN_SIZE];
  return WriteFEN(P, f);
}

}  // namespace
#endif

TEST(TbOracle, ThreeMenAgreeWithGaviota) {
#ifndef QUORVEL_GAVIOTA
  GTEST_SKIP() << "built without the Gaviota tablebase library (libgaviotatb-dev)";
#else
  struct stat st;
  if (stat((std::string(GAVIOTA_DIR) + "/kqk.gtb.cp4").c_str(), &st) != 0)
    GTEST_SKIP() << "no Gaviota table files in " << GAVIOTA_DIR << " (Debian package gaviotatb)";
  const char **paths = tbpaths_add(tbpaths_init(), GAVIOTA_DIR);
  tb_init(0, tb_CP4, paths);
  tbcache_init(16 << 20, 0);
  ASSERT_TRUE(tb_availability() & 2) << "the 3-man Gaviota tables are incomplete";

  // The oracle's convention, on positions whose answer is known.
  uint8 b[64] = {};
  unsigned plies;
  b[A8] = bEnumK, b[B6] = wEnumK, b[H1] = wEnumR;  // Rh8 mates
  EXPECT_EQ(OracleByte(b, 1, &plies), 1);
  EXPECT_EQ(plies, 1u);
  b[H1] = 0, b[H8] = wEnumR;  // mated on the board
  EXPECT_EQ(OracleByte(b, 0, &plies), 3);
  EXPECT_EQ(plies, 0u);

  // The writer's bases, registered as the engine registers them.
  char t[] = "/tmp/quorvel-oracle-XXXXXX";
  const std::string dir = mkdtemp(t);
  ASSERT_EQ(system((std::string(QUORVEL_TBGEN) + " --men 3 --family total --threads 4 " + dir + " >/dev/null").c_str()), 0);
  ASSERT_TRUE(TbVerifyDirectory(dir.c_str(), {}, true, false));
  typePOS *P = FixturePosition("8/8/8/4k3/8/8/8/4K3 w - - 0 1", 0);

  uint64 checked = 0, faults = 0;
  for (int piece : {wEnumQ, wEnumR, wEnumBL, wEnumN, wEnumP})
    for (int colour : {0, 8})
      for (int wK = 0; wK < 64; wK++)
        for (int bK = 0; bK < 64; bK++) {
          if (std::max(abs(FILE_OF(wK) - FILE_OF(bK)), abs(RANK(wK) - RANK(bK))) <= 1) continue;
          for (int s = 0; s < 64; s++) {
            if (s == wK || s == bK || (piece == wEnumP && (RANK(s) == R1 || RANK(s) == R8))) continue;
            uint8 board[64] = {};
            board[wK] = wEnumK;
            board[bK] = bEnumK;
            int code = piece + colour;
            if (piece == wEnumBL && ((DARK_SQUARES >> s) & 1)) code++;
            board[s] = (uint8)code;
            for (int wtm : {1, 0}) {
              // the side not to move must not stand in check
              if (Attacks(board, s, wtm ? bK : wK) && (code < 8) == (wtm == 1)) continue;
              const int want = OracleByte(board, wtm, &plies);
              const int got = EngineByte(P, board, wtm);
              checked++;
              if (got != want && ++faults <= 10)
                ADD_FAILURE() << Fen(P) << ": engine byte " << got << ", Gaviota " << want << " (plies " << plies << ")";
            }
          }
        }
  EXPECT_EQ(faults, 0u);
  EXPECT_GT(checked, 3000000u);
  tbcache_done();
  tb_done();
  tbpaths_done(paths);
  std::filesystem::remove_all(dir);
#endif
}
