// Passed pawns in the full evaluation, the corrections for special endings after the score is
// combined, and the evaluation of positions with kings and pawns only.
#include <cstdlib>
#include "evaluation_terms.h"

// By rank index of the passed pawn seen from its owner (3 = fourth rank ... 6 = seventh).
static constexpr sint32 PassedPawnCanMove[8] = {0, 0, 0, Pack(1, 2), Pack(2, 3), Pack(3, 5), Pack(5, 10), 0};
static constexpr sint32 PassedPawnMeClear[8] = {0, 0, 0, 0, 0, Pack(3, 5), Pack(5, 10), 0};
static constexpr sint32 PassedPawnOppClear[8] = {0, 0, 0, 0, Pack(5, 10), Pack(15, 30), Pack(25, 50), 0};
static constexpr sint32 PassedPawnIsFree[8] = {0, 0, 0, 0, Pack(5, 10), Pack(10, 20), Pack(20, 40), 0};
static constexpr sint32 RankQueenEnd[8] = {0, 0, 0, Pack(5, 5), Pack(10, 10), Pack(20, 20), Pack(40, 40), 0};

enum { ENDING_QUEENS = 1, ENDING_ROOKS = 2, ENDING_KING_PAWN = 7 };

template <bool White>
static sint32 SidePassedPawns(typePOS *POSITION, const typePawnEval *PAWN, int ending) {
  using S = Side<White>;
  const typeDYNAMIC *D = POSITION->DYN;
  const uint64 *bb = POSITION->bitboard;
  const uint64 own_att = White ? D->wAtt : D->bAtt, opp_att = White ? D->bAtt : D->wAtt;
  const int king = White ? POSITION->wKsq : POSITION->bKsq;
  sint32 v = 0;
  for (int files = White ? PAWN->wPassedFiles : PAWN->bPassedFiles; files; files &= files - 1) {
    const uint64 pawns = bb[S::Pawn] & FileArray[BSF((uint64)files)];
    if (!pawns) continue;
    const int b = White ? BSR(pawns) : BSF(pawns);  // the most advanced one
    const int r = S::RelRank(RANK(b));
    if (r < 3) continue;
    const uint64 front = FileAhead<White>(b);
    if (ending == ENDING_ROOKS) {
      if (front & bb[S::Rook]) v -= r == 6 ? Pack(100, 100) : r == 5 ? Pack(25, 25) : 0;
      if ((front & SqSet[king]) && (CrampFile[FILE_OF(king)] & bb[S::OppRook])) v -= Pack(0, 1 << (r - 1));
    }
    if (!POSITION->sq[b + S::Forward]) v += PassedPawnCanMove[r];
    if (!(front & bb[S::Occ])) v += PassedPawnMeClear[r];
    if (!(front & bb[S::OppOcc])) v += PassedPawnOppClear[r];
    if (!(front & opp_att & ~own_att)) v += PassedPawnIsFree[r];
    if (ending == ENDING_QUEENS) {
      if (r == 6 && (front & bb[S::Queen])) v -= Pack(10, 10);
      v += RankQueenEnd[r];
    }
  }
  return v;
}

sint32 PassedPawnTerms(typePOS *POSITION, const typePawnEval *PAWN, int ending) {
  return SidePassedPawns<true>(POSITION, PAWN, ending) - SidePassedPawns<false>(POSITION, PAWN, ending);
}

static int Distance(int a, int b) {
  int df = abs(FILE_OF(a) - FILE_OF(b)), dr = abs(RANK(a) - RANK(b));
  return df > dr ? df : dr;
}

// King, bishop and knight against king: the further the defending king is from a corner of the
// bishop's colour and from the edge, the less the attacker gets. Returns the attacker's loss.
static int MateSteering(int defending_king, bool dark_bishop) {
  int c1 = Distance(defending_king, dark_bishop ? A1 : A8), c2 = Distance(defending_king, dark_bishop ? H8 : H1);
  int f = FILE_OF(defending_king), r = RANK(defending_king);
  int edge = f < 7 - f ? f : 7 - f;
  int rank_edge = r < 7 - r ? r : 7 - r;
  if (rank_edge < edge) edge = rank_edge;
  return 20 * (c1 < c2 ? c1 : c2) + 10 * edge;
}

static inline bool NearCorner(int king, int corner) { return (SqSet[corner] | AttK[corner]) & SqSet[king]; }

// Whether the side Weak, which stands worse, holds the draw: stalemate with nothing but king and
// pawns, or an enemy lone minor that cannot win (wrong rook-pawn bishop, knight and rook pawn).
template <bool WeakWhite>
static bool WeakSideHolds(typePOS *POSITION, uint8 flags) {
  using W = Side<WeakWhite>;
  using S = Side<!WeakWhite>;
  const typeDYNAMIC *D = POSITION->DYN;
  const uint64 *bb = POSITION->bitboard;
  const int weak_king = WeakWhite ? POSITION->wKsq : POSITION->bKsq;
  const uint64 weak_pawns = bb[W::Pawn], strong_pawns = bb[S::Pawn];
  const uint8 weak_pieces_flag = WeakWhite ? 2 : 1, strong_one_minor = WeakWhite ? 64 : 32;

  if (POSITION->wtm == (WeakWhite ? 1 : 0) && !(flags & weak_pieces_flag) &&
      bb[W::Occ] == (weak_pawns | bb[W::King])) {
    const uint64 pushes = WeakWhite ? (weak_pawns << 8) : (weak_pawns >> 8);
    // A pawn that can take (en passant included) is a move as good as a step forward.
    const uint64 prey = bb[S::Occ] | (D->ep ? SqSet[D->ep] : 0);
    const uint64 strong_att = WeakWhite ? D->bAtt : D->wAtt;
    const uint64 checkers = WeakWhite ? D->wKcheck : D->bKcheck;
    if (!(pushes & ~POSITION->OccupiedBW) && !(PawnAttackSet<WeakWhite>(weak_pawns) & prey) &&
        !(AttK[weak_king] & ~strong_att) && !checkers)
      return true;
  }

  if (!(flags & strong_one_minor)) return false;
  const int m = WeakWhite ? 0 : 56;  // squares below are written from White's side
  const uint64 bishops = bb[S::LightBishop] | bb[S::DarkBishop];
  if (bishops) {
    // The bishop that does not control the rook pawn's promotion corner.
    const uint64 wrong_for_h = (SqSet[H1 ^ m] & DARK_SQUARES) ? bb[S::LightBishop] : bb[S::DarkBishop];
    const uint64 wrong_for_a = (SqSet[A1 ^ m] & DARK_SQUARES) ? bb[S::LightBishop] : bb[S::DarkBishop];
    if (wrong_for_h && strong_pawns && !(strong_pawns & ~FileArray[FH]) && NearCorner(weak_king, H1 ^ m)) {
      if (!(strong_pawns & SqSet[H4 ^ m]) || weak_pawns != (SqSet[G2 ^ m] | SqSet[H3 ^ m])) return true;
    }
    if (wrong_for_a && strong_pawns && !(strong_pawns & ~FileArray[FA]) && NearCorner(weak_king, A1 ^ m)) {
      if (!(strong_pawns & SqSet[A4 ^ m]) || weak_pawns != (SqSet[A3 ^ m] | SqSet[B2 ^ m])) return true;
    }
  } else if (bb[S::Knight]) {
    if (strong_pawns == SqSet[A2 ^ m] && NearCorner(weak_king, A1 ^ m)) return true;
    if (strong_pawns == SqSet[H2 ^ m] && NearCorner(weak_king, H1 ^ m)) return true;
  }
  return !strong_pawns;
}

typeEnding EndingCorrections(typePOS *POSITION, int v, uint8 flags) {
  const uint64 *bb = POSITION->bitboard;
  if (flags & 128) {
    // Steer the bare king towards the corner the bishop can cover.
    if (v <= 0 && (bb[bEnumBL] | bb[bEnumBD])) v += MateSteering(POSITION->wKsq, bb[bEnumBD] != 0);
    else if (v > 0 && (bb[wEnumBL] | bb[wEnumBD])) v -= MateSteering(POSITION->bKsq, bb[wEnumBD] != 0);
  }
  const int reversible = POSITION->DYN->reversible;
  if (reversible > 50) {
    if (reversible >= 114) return {0, true};  // nothing left of the score
    v = (v * (114 - reversible)) / 64;
  }
  if (v <= 0 ? WeakSideHolds<true>(POSITION, flags) : WeakSideHolds<false>(POSITION, flags)) return {0, true};
  return {v, false};
}

// Rank (seen from the owner) of the side's most advanced passed pawn that no enemy king can
// stop: escorted by its own king, or outside the enemy king's square. 0 if none.
template <bool White>
static int UnstoppableRank(typePOS *POSITION, const typePawnEval *PAWN) {
  using S = Side<White>;
  const uint64 *bb = POSITION->bitboard;
  const int own_king = White ? POSITION->wKsq : POSITION->bKsq;
  const int opp_king = White ? POSITION->bKsq : POSITION->wKsq;
  const bool own_move = POSITION->wtm == (White ? 1 : 0);
  int best = 0;
  for (int files = White ? PAWN->wPassedFiles : PAWN->bPassedFiles; files; files &= files - 1) {
    const uint64 pawns = bb[S::Pawn] & FileArray[BSF((uint64)files)];
    if (!pawns) continue;
    const int b = White ? BSR(pawns) : BSF(pawns);
    const uint64 escort = White ? ShepherdWK[b] : ShepherdBK[b];
    const uint64 square = White ? (own_move ? QuadrantBKwtm[b] : QuadrantBKbtm[b])
                                : (own_move ? QuadrantWKbtm[b] : QuadrantWKwtm[b]);
    bool counts = (escort & SqSet[own_king]) || (!(FileAhead<White>(b) & bb[S::Occ]) && (square & SqSet[opp_king]));
    int r = S::RelRank(RANK(b));
    if (counts && r > best) best = r;
  }
  return best;
}

// The stronger side's pawn ending result (White's view), for the side Strong that owns the
// advantage: rook pawns with the defending king in the corner, and the exact king-and-pawn table.
template <bool StrongWhite>
static int StrongPawnEnding(typePOS *POSITION, int u, bool king_pawn_king) {
  using S = Side<StrongWhite>;
  const uint64 *bb = POSITION->bitboard;
  const uint64 pawns = bb[S::Pawn];
  const int defending_king = StrongWhite ? POSITION->bKsq : POSITION->wKsq;
  const int m = StrongWhite ? 0 : 56;
  if (!pawns) return 0;
  if (!(pawns & ~FileArray[FH]) && NearCorner(defending_king, H8 ^ m)) u = 0;
  if (!(pawns & ~FileArray[FA]) && NearCorner(defending_king, A8 ^ m)) u = 0;
  if (king_pawn_king) {
    // The table is written for the pawn moving up; Black's ending is turned round the centre.
    const int t = StrongWhite ? 0 : 63;
    const int own = abs(t - (StrongWhite ? POSITION->wKsq : POSITION->bKsq));
    const int def = abs(t - defending_king), p = abs(t - BSF(pawns));
    const bool own_move = POSITION->wtm == (StrongWhite ? 1 : 0);
    if (!KpkWins(own_move ? VorpaWTM : VorpaBTM, own, def, p)) return 0;
    const int win = 250 + 75 * RANK(p);
    u = EndgameOf((sint32)POSITION->DYN->STATIC) + (StrongWhite ? win : -win);
  }
  return u;
}

int PawnEnding(typePOS *POSITION, const typePawnEval *PAWN, int M, int token, uint8 flags) {
  typeDYNAMIC *D = POSITION->DYN;
  const uint64 *bb = POSITION->bitboard;
  D->wXray = D->bXray = 0;

  const int Wr = UnstoppableRank<true>(POSITION, PAWN), Br = UnstoppableRank<false>(POSITION, PAWN);
  int u = ((EndgameOf((sint32)(PAWN->SCORE + D->STATIC)) + M) * token) / 128;
  // The side to move wins the race with a rank less in hand.
  const int white_late = POSITION->wtm ? 0 : 1, black_late = 1 - white_late;
  if (Wr > Br + white_late && !(bb[bEnumP] & InFrontB[8 - Wr + white_late])) u += 150 + 50 * Wr;
  if (Br > Wr + black_late && !(bb[wEnumP] & InFrontW[Br - 1 - black_late])) u -= 150 + 50 * Br;

  D->wAtt = PawnAttackSet<true>(bb[wEnumP]) | AttK[POSITION->wKsq];
  D->bAtt = PawnAttackSet<false>(bb[bEnumP]) | AttK[POSITION->bKsq];
  D->bKcheck = bb[wEnumP] & AttPw[POSITION->bKsq];
  D->wKcheck = bb[bEnumP] & AttPb[POSITION->wKsq];

  // With a single pawn its owner decides which way the table is read, whatever the sign of u.
  const bool kpk = ((flags >> 2) & 7) == ENDING_KING_PAWN;
  if (kpk ? bb[wEnumP] != 0 : u > 0) u = StrongPawnEnding<true>(POSITION, u, kpk);
  else if (kpk || u < 0) u = StrongPawnEnding<false>(POSITION, u, kpk);
  return u;
}
