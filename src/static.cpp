// Piece-square tables: a fixed two-phase bonus for every piece on every square, built once at
// start-up from short per-file, per-rank and per-diagonal tables.
#include <cstdlib>
#include "quorvel.h"

sint32 PieceSquareValue[16][64];

namespace {

// Opening and endgame parts, indexed by file, rank or distance from a long diagonal.
const int PF[8] = {-20, -8, -2, 5, 5, -2, -8, -20};
const int PR[8] = {0, -3, -2, -1, 1, 2, 3, 0};
const int PFe[8] = {-4, -6, -8, -10, -10, -8, -6, -4};
const int PRe[8] = {0, -3, -3, -2, -1, 0, 2, 0};
const int NF[8] = {-26, -10, 1, 5, 5, 1, -10, -26};
const int NR[8] = {-32, -10, 6, 15, 21, 19, 10, -11};
const int NFe[8] = {-4, -1, 2, 4, 4, 2, -1, -4};
const int NRe[8] = {-10, -5, -2, 1, 3, 5, 2, -3};
const int ND[8] = {2, 1, 0, -1, -2, -4, -7, -10};
const int BR[8] = {-5, 0, 0, 0, 0, 0, 0, 0};
const int BD[8] = {10, 5, 1, -3, -5, -7, -8, -12};
const int BDe[8] = {3, 2, 0, 0, -2, -2, -3, -3};
const int RF[8] = {-4, 0, 4, 8, 8, 4, 0, -4};
const int RRe[8] = {0, 0, 0, 0, 1, 1, 1, -2};
const int QA[8] = {-2, 0, 1, 2, 2, 1, 0, -2};
const int QD[8] = {3, 2, 1, 0, -2, -4, -7, -10};
const int QDe[8] = {1, 0, -1, -3, -4, -6, -8, -12};
const int KR[8] = {4, 1, -2, -5, -10, -15, -25, -35};
const int KF[8] = {40, 45, 15, -5, -5, 15, 45, 40};
const int KFe[8] = {-15, 0, 10, 15, 15, 10, 0, -15};
const int KRe[8] = {-30, -5, 0, 5, 10, 5, 0, -10};
const int KD[8] = {2, 0, -2, -5, -8, -12, -20, -30};

inline sint32 Pack(int opening, int endgame) { return (sint32)(opening * 65536 + endgame); }

}  // namespace

void InitStatic() {
  for (int p = 0; p < 16; p++)
    for (int s = 0; s < 64; s++) PieceSquareValue[p][s] = 0;
  for (int s = A1; s <= H8; s++) {
    int f = FILE_OF(s), r = RANK(s);
    int d1 = std::abs(f - r), d2 = std::abs(f + r - 7);  // distances from a1-h8 and h1-a8
    bool pawn_rank = r != R1 && r != R8;
    PieceSquareValue[wEnumP][s] = pawn_rank ? Pack(PF[f] + PR[r], PFe[f] + PRe[r]) : 0;
    int knight_open = (s == A8 || s == H8) ? -120 : NF[f] + NR[r];
    PieceSquareValue[wEnumN][s] = Pack(knight_open, NFe[f] + NRe[r] + ND[d1] + ND[d2]);
    sint32 bishop = Pack(BR[r] + BD[d1] + BD[d2], BDe[d1] + BDe[d2]);
    PieceSquareValue[wEnumBL][s] = bishop;
    PieceSquareValue[wEnumBD][s] = bishop;
    PieceSquareValue[wEnumR][s] = Pack(RF[f], RRe[r]);
    int queen_open = QA[r] + QA[f] + QD[d1] + QD[d2] - (r == R1 ? 5 : 0);
    PieceSquareValue[wEnumQ][s] = Pack(queen_open, QA[f] + QA[r] + QDe[d1] + QDe[d2]);
    PieceSquareValue[wEnumK][s] = Pack(KR[r] + KF[f], KFe[f] + KRe[r] + KD[d1] + KD[d2]);
  }
  // Black's rows are White's seen from the other side of the board, negated.
  for (int p = wEnumP; p <= wEnumQ; p++)
    for (int s = A1; s <= H8; s++) PieceSquareValue[p + 8][s] = -PieceSquareValue[p][63 - s];
}
