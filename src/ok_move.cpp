// Pseudo-legality of a move code that no generator produced for this position (a hash move, a
// killer, a move of an old line): the mover is ours, its piece reaches the destination under the
// current occupancy, and special codes fit the piece and the position. A code accepted here is
// safe to make and undo. Needs the attack maps of the current ply.
#include "arrays.h"
#include "castling.h"
#include "quorvel.h"

namespace {

template <bool White> inline uint8 MoveOK(typePOS *POSITION, uint32 move) {
  using S = Side<White>;
  constexpr int CastleShort = White ? G1 : G8, CastleLong = White ? C1 : C8;
  constexpr uint8 RightShort = White ? ooK : ook, RightLong = White ? ooQ : ooq;
  constexpr int LastRank = White ? R8 : R1, DoubleRank = White ? R2 : R7;
  int fr = MOVE_FROM(move), to = MOVE_TO(move), code = MOVE_FLAG(move);
  int p = POSITION->sq[fr], v = POSITION->sq[to];
  uint64 opp_attacks = White ? POSITION->DYN->bAtt : POSITION->DYN->wAtt;

  if (p == 0 || IS_BLACK_PIECE(p) == White) return 0;
  // Castling is the king's move from its initial square to the g- or c-file (in Chess960 it may
  // land on its own rook or stay put); Make moves the rook for it.
  if (code == FLAG_CASTLE && (to == CastleShort || to == CastleLong)) {
    const int right = to == CastleShort ? RightShort : RightLong;
    if (p != S::King || fr != CASTLE_KING[right] || (opp_attacks & SqSet[fr])) return 0;
    return (POSITION->DYN->oo & right) && CastleOpen<White>(POSITION, right, opp_attacks);
  }
  if (v != 0 && (IS_BLACK_PIECE(v) != White || v == S::OppKing)) return 0;

  if (p == S::Pawn) {
    // Promotion codes exactly on the last rank: a code that Make would read as a promotion
    // anywhere else would turn the pawn into a piece on the wrong rank.
    bool last = RANK(to) == LastRank;
    if (last != (code >= FLAG_PROM_N)) return 0;
    // The diagonal steps stay between adjacent files.
    bool diagonal = (to == fr + S::Forward - 1 && FILE_OF(to) != FH) ||
                    (to == fr + S::Forward + 1 && FILE_OF(to) != FA);
    if (code == FLAG_EP) return to == POSITION->DYN->ep && POSITION->DYN->ep != 0 && diagonal;
    if (diagonal) return v != 0;
    if (to == fr + S::Forward) return v == 0;
    if (to == fr + 2 * S::Forward && RANK(fr) == DoubleRank)
      return v == 0 && POSITION->sq[fr + S::Forward] == 0;
    return 0;
  }

  // En passant and promotions belong to pawns: Undo would turn the piece into a pawn. Codes 1
  // and 2 elsewhere change nothing in Make or Undo and are judged as the plain move.
  if (code >= FLAG_EP) return 0;

  uint64 target = SqSet[to];
  switch (p - S::Own) {
    case wEnumN:
      return (AttN[fr] & target) != 0;
    case wEnumBL:
    case wEnumBD:
      return (AttB(POSITION, fr) & target) != 0;
    case wEnumR:
      return (AttR(POSITION, fr) & target) != 0;
    case wEnumQ:
      return (AttQ(POSITION, fr) & target) != 0;
    case wEnumK:
      return (AttK[fr] & target & ~opp_attacks) != 0;
  }
  return 0;
}

}  // namespace

uint8 WhiteOK(typePOS *POSITION, uint32 move) { return MoveOK<true>(POSITION, move); }
uint8 BlackOK(typePOS *POSITION, uint32 move) { return MoveOK<false>(POSITION, move); }
