// Attack maps of the current ply: the squares each side attacks, the checkers of each king,
// and the pieces standing alone between a slider and the enemy king (pins and discovered
// checks). The full evaluation builds the same maps itself; this pass serves its early exits.
#include "arrays.h"
#include "quorvel.h"

// Records a slider on s whose attack set A does not reach the enemy king on k but shares
// the line kind with it: a lone piece between them is where A meets the king's own rays.
static inline void NoteXray(uint64 A, uint64 king_rays, int s, uint64 &xray, uint8 *XRAY) {
  uint64 X = A & king_rays;
  if (!X) return;
  xray |= X;
  XRAY[BSF(X)] = s;
}

template <bool White>
static void SideMobility(typePOS *POSITION) {
  using S = Side<White>;
  typeDYNAMIC *D = POSITION->DYN;
  const int own_king = White ? POSITION->wKsq : POSITION->bKsq;
  const int opp_king = White ? POSITION->bKsq : POSITION->wKsq;
  uint64 &att = White ? D->wAtt : D->bAtt;
  uint64 &check = White ? D->bKcheck : D->wKcheck;  // our pieces attacking the enemy king
  uint64 &xray = White ? D->wXray : D->bXray;
  uint8 *XRAY = White ? POSITION->XRAYw : POSITION->XRAYb;
  const uint64 king_bit = SqSet[opp_king];
  uint64 T, A;

  att = AttK[own_king];
  check = (att & king_bit) ? SqSet[own_king] : 0;

  for (T = POSITION->bitboard[S::Knight]; T; BitClear(T)) {
    int s = BSF(T);
    A = AttN[s];
    att |= A;
    if (A & king_bit) check |= SqSet[s];
  }

  for (T = POSITION->bitboard[S::LightBishop] | POSITION->bitboard[S::DarkBishop]; T; BitClear(T)) {
    int s = BSF(T);
    A = AttB(POSITION, s);
    att |= A;
    if (A & king_bit) check |= SqSet[s];
    else if (DIAG[s] & king_bit) NoteXray(A, AttB(POSITION, opp_king), s, xray, XRAY);
  }

  for (T = POSITION->bitboard[S::Rook]; T; BitClear(T)) {
    int s = BSF(T);
    A = AttR(POSITION, s);
    att |= A;
    if (A & king_bit) check |= SqSet[s];
    else if (ORTHO[s] & king_bit) NoteXray(A, AttR(POSITION, opp_king), s, xray, XRAY);
  }

  for (T = POSITION->bitboard[S::Queen]; T; BitClear(T)) {
    int s = BSF(T);
    uint64 diagonal = AttB(POSITION, s), straight = AttR(POSITION, s);
    A = diagonal | straight;
    att |= A;
    if (A & king_bit) check |= SqSet[s];
    else if (DIAG[s] & king_bit) NoteXray(diagonal, AttB(POSITION, opp_king), s, xray, XRAY);
    else if (ORTHO[s] & king_bit) NoteXray(straight, AttR(POSITION, opp_king), s, xray, XRAY);
  }

  // Pawn captures, with the wrap from one edge file to the other cut off.
  const uint64 pawns = POSITION->bitboard[S::Pawn];
  if constexpr (White) {
    att |= ((pawns & ~FileArray[FA]) << 7) | ((pawns & ~FileArray[FH]) << 9);
    check |= pawns & AttPw[opp_king];
  } else {
    att |= ((pawns & ~FileArray[FH]) >> 7) | ((pawns & ~FileArray[FA]) >> 9);
    check |= pawns & AttPb[opp_king];
  }
}

void Mobility(typePOS *POSITION) {
  POSITION->DYN->wXray = 0;
  POSITION->DYN->bXray = 0;
  SideMobility<true>(POSITION);
  SideMobility<false>(POSITION);
}
