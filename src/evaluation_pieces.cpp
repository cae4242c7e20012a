// Piece terms of the full evaluation: one pass over the pieces of each side that scores
// activity, outposts, threats and pins, builds the ply's attack, check and x-ray maps, and
// counts the attacks on each king zone; then king safety, trapped rooks and cramped kings.
#include "evaluation_terms.h"

// Scores of a piece standing alone between a slider and the enemy king, by its code seen from
// the slider's side (code ^ 8 for Black): own pieces 1-7, enemy pieces 9-15.
static constexpr sint32 QueenXrayDiagonal[16] = {
    0, Pack(1, 2), Pack(2, 4), Pack(2, 4), 0, 0, Pack(2, 4), 0,
    0, 0, Pack(2, 5), 0, 0, 0, Pack(2, 5), 0};
static constexpr sint32 QueenXrayStraight[16] = {
    0, 0, Pack(2, 4), Pack(2, 4), Pack(2, 4), Pack(2, 4), 0, 0,
    0, 0, Pack(2, 5), 0, Pack(2, 5), Pack(2, 5), 0, 0};
static constexpr sint32 RookXray[16] = {
    0, 0, Pack(3, 5), Pack(3, 5), Pack(3, 5), Pack(3, 5), 0, 0,
    0, Pack(2, 5), Pack(2, 5), 0, Pack(2, 5), Pack(2, 5), 0, Pack(10, 20)};
static constexpr sint32 BishopXray[16] = {
    0, Pack(3, 5), Pack(3, 5), Pack(3, 5), 0, 0, Pack(3, 5), 0,
    0, Pack(2, 5), Pack(2, 5), 0, 0, 0, Pack(15, 25), Pack(10, 20)};

// Weight of the attacks on a king zone by the number of attackers.
static constexpr int KingSafetyMult[16] = {0, 1, 4, 9, 16, 25, 36, 49, 50, 50, 50, 50, 50, 50, 50, 50};

// Squares where a rook is shut in by its own uncastled king, and the pawn squares that trap a
// bishop on the rim (first square; the second makes it worse). 0 = none: a1 never holds a pawn.
struct typeTrapTables {
  uint64 RookTrapped[64];
  uint8 BishopTrapSq[64], GoodBishopTrapSq[64];
};
static constexpr typeTrapTables BuildTrapTables() {
  typeTrapTables t{};
  auto rook = [&t](int king, uint64 squares) {
    t.RookTrapped[king] = squares;
    uint64 mirrored = 0;  // the same shape on the eighth rank
    for (int s = 0; s < 64; s++)
      if ((squares >> s) & 1) mirrored |= 1ULL << (s ^ 56);
    t.RookTrapped[king ^ 56] = mirrored;
  };
  auto bit = [](int s) { return 1ULL << s; };
  rook(B1, bit(A1) | bit(A2));
  rook(C1, bit(A1) | bit(B1) | bit(A2) | bit(B2));
  rook(F1, bit(G1) | bit(H1) | bit(G2) | bit(H2));
  rook(G1, bit(H1) | bit(H2));
  const int bishop[12][3] = {{B1, C2, D1}, {G1, F2, E1}, {A2, B3, C2}, {H2, G3, F2},
                             {A3, B4, C3}, {H3, G4, F3}, {A6, B5, C6}, {H6, G5, F6},
                             {A7, B6, C7}, {H7, G6, F7}, {B8, C7, D8}, {G8, F7, E8}};
  for (const auto &b : bishop) {
    t.BishopTrapSq[b[0]] = (uint8)b[1];
    t.GoodBishopTrapSq[b[0]] = (uint8)b[2];
  }
  return t;
}
static constexpr typeTrapTables TRAPS = BuildTrapTables();

// Accumulators shared by the two sides' passes. Index 0 = White, 1 = Black.
struct typePieceWork {
  uint64 pawn_att[2];
  int hits[2], weight[2];  // attacks of the side on the enemy king zone
  int threats[2];          // pieces of the side attacked by pawns or by lesser pieces
};

// A slider on s whose attack set A (of the line kind of king_rays) stops one piece short of
// the enemy king: records the pin or discovered-check candidate and returns its score.
static inline sint32 Xray(typePOS *POSITION, uint64 A, uint64 king_rays, int s, uint64 &xray, uint8 *XRAY,
                          const sint32 *table, int own) {
  uint64 X = A & king_rays;
  if (!X) return 0;
  xray |= X;
  int x = BSF(X);
  XRAY[x] = (uint8)s;
  return table[POSITION->sq[x] ^ own];
}

template <bool White>
static sint32 SidePieces(typePOS *POSITION, const typePawnEval *PAWN, typePieceWork *W) {
  using S = Side<White>;
  constexpr int me = White ? 0 : 1, opp = 1 - me;
  typeDYNAMIC *D = POSITION->DYN;
  const uint64 *bb = POSITION->bitboard;
  const int own_king = White ? POSITION->wKsq : POSITION->bKsq;
  const int opp_king = White ? POSITION->bKsq : POSITION->wKsq;
  const uint64 king_bit = SqSet[opp_king], opp_zone = AttK[opp_king], own_zone = AttK[own_king];
  const uint64 own_pa = W->pawn_att[me], opp_pa = W->pawn_att[opp];
  const uint64 own_occ = bb[S::Occ], opp_occ = bb[S::OppOcc];
  const uint64 own_pawns = bb[S::Pawn], opp_pawns = bb[S::OppPawn];
  const uint64 opp_minors = bb[S::OppKnight] | bb[S::OppLightBishop] | bb[S::OppDarkBishop];
  const uint64 opp_heavy = bb[S::OppRook] | bb[S::OppQueen];
  const uint64 rank6 = RankArray[S::RelRank(5)], rank7 = RankArray[S::RelRank(6)], rank8 = RankArray[S::RelRank(7)];
  const uint64 pawn_or_king = opp_pawns | king_bit;
  // Minor-piece mobility counts safe empty squares and every enemy piece except pawns.
  const uint64 minor_mobility = (~opp_pa & ~own_occ) | (opp_occ & ~opp_pawns);
  uint64 &att = White ? D->wAtt : D->bAtt;
  uint64 &check = White ? D->bKcheck : D->wKcheck;
  uint64 &xray = White ? D->wXray : D->bXray;
  uint8 *XRAY = White ? POSITION->XRAYw : POSITION->XRAYb;
  sint32 v = 0;
  uint64 T, A;

  xray = 0;
  att = own_pa;
  check = own_pawns & (White ? AttPw[opp_king] : AttPb[opp_king]);
  W->hits[me] = (own_pa & opp_zone) ? 1 : 0;
  W->weight[me] = 0;
  // Pawns that cannot advance because something stands in front.
  const uint64 stuck = White ? own_pawns & (POSITION->OccupiedBW >> 8) : own_pawns & (POSITION->OccupiedBW << 8);
  v -= POPCNT(stuck) * Pack(3, 10);

  for (T = bb[S::Queen]; T; BitClear(T)) {
    int s = BSF(T);
    uint64 diagonal = AttB(POSITION, s), straight = AttR(POSITION, s);
    A = diagonal | straight;
    att |= A;
    if (A & king_bit) check |= SqSet[s];
    else if (DIAG[s] & king_bit)
      v += Xray(POSITION, diagonal, AttB(POSITION, opp_king), s, xray, XRAY, QueenXrayDiagonal, S::Own);
    else if (ORTHO[s] & king_bit)
      v += Xray(POSITION, straight, AttR(POSITION, opp_king), s, xray, XRAY, QueenXrayStraight, S::Own);
    if (A & opp_zone) W->hits[me]++, W->weight[me] += 40;
    if (A & own_zone) v += Pack(5, 2);
    v += POPCNT(A & ~opp_pa & ~own_occ) * Pack(2, 2);
    if (A & opp_occ & ~opp_pa) v += Pack(4, 4);
    if (opp_pa & SqSet[s]) W->threats[me]++, v -= Pack(8, 12);
    if ((SqSet[s] & rank7) && (pawn_or_king & (rank7 | rank8))) {
      if ((straight & bb[S::Rook] & rank7) && (king_bit & rank8)) v += Pack(15, 40);
      else v += Pack(5, 25);
    }
  }

  for (T = bb[S::Rook]; T; BitClear(T)) {
    int s = BSF(T);
    A = AttR(POSITION, s);
    att |= A;
    if (A & king_bit) check |= SqSet[s];
    else if (ORTHO[s] & king_bit) v += Xray(POSITION, A, AttR(POSITION, opp_king), s, xray, XRAY, RookXray, S::Own);
    if (A & opp_zone) W->hits[me]++, W->weight[me] += 25;
    if (A & own_zone) v += Pack(3, 1);
    v += POPCNT(A & ~opp_pa & ~own_pawns) * Pack(2, 3);
    if (A & opp_pawns & ~opp_pa) v += Pack(2, 3);
    if (A & opp_minors & ~opp_pa) v += Pack(4, 5);
    if (A & bb[S::OppQueen]) W->threats[opp]++, v += Pack(5, 5);
    if (opp_pa & SqSet[s]) W->threats[me]++, v -= Pack(7, 10);

    const uint64 front = FileAhead<White>(s);
    if (!(front & own_pawns)) {
      if (!(front & opp_pawns)) {
        uint64 posts = front & opp_minors & opp_pa;
        if (!posts) v += Pack(23, 16);
        else {
          // An enemy minor on a pawn-defended square of the file: worse when no pawn of ours can
          // ever chase it away.
          int x = Nearest<White>(posts);
          if (IsolatedFiles[FILE_OF(x)] & RanksBehind<White>(RANK(x)) & own_pawns) v += Pack(18, 11);
          else v += Pack(13, 6);
        }
      } else {
        // Half-open file: better when the enemy pawn in front can get no pawn support.
        int x = Nearest<White>(front & opp_pawns);
        if (IsolatedFiles[FILE_OF(x)] & RanksAhead<White>(RANK(x)) & opp_pawns) v += Pack(3, 6);
        else v += Pack(8, 11);
      }
      if (front & king_bit) v += Pack(15, 0);
    }

    const int f = FILE_OF(s), r = S::RelRank(RANK(s));
    if (f >= FB && f <= FG && r >= 3 && r <= 5 && !(IsolatedFiles[f] & RanksAhead<White>(RANK(s)) & opp_pawns) &&
        (own_pa & SqSet[s])) {
      uint64 on_rank = AttRank(POSITION, s);
      if ((on_rank & opp_occ & ~opp_pa) || (on_rank & opp_zone)) v += Pack(4, 6);
      else v += Pack(1, 2);
    }
    if (r == 7) {
      if (king_bit & rank8) v += Pack(5, 10);
    } else if (r == 6) {
      if (pawn_or_king & (rank7 | rank8)) {
        if ((king_bit & rank8) && (A & (bb[S::Rook] | bb[S::Queen]) & rank7)) v += Pack(20, 50);
        else v += Pack(10, 30);
      }
    } else if (r == 5) {
      if (pawn_or_king & (rank6 | rank7 | rank8)) v += Pack(5, 15);
    }
  }

  for (T = bb[S::LightBishop] | bb[S::DarkBishop]; T; BitClear(T)) {
    int s = BSF(T);
    A = AttB(POSITION, s);
    att |= A;
    if (A & king_bit) check |= SqSet[s];
    else if (DIAG[s] & king_bit) v += Xray(POSITION, A, AttB(POSITION, opp_king), s, xray, XRAY, BishopXray, S::Own);
    if (A & opp_zone) W->hits[me]++, W->weight[me] += 15;
    if (A & own_zone) v += Pack(2, 1);
    v += POPCNT(A & minor_mobility & RanksAhead<White>(RANK(s))) * Pack(5, 5);
    if (A & opp_pawns & ~opp_pa) v += Pack(3, 4);
    if (A & bb[S::OppKnight] & ~opp_pa) v += Pack(5, 5);
    if (A & opp_heavy) W->threats[opp]++, v += Pack(7, 10);
    if (opp_pa & SqSet[s]) W->threats[me]++, v -= Pack(5, 7);

    // Own pawns on the bishop's colour hem it in; enemy pawns there behind it are targets.
    const bool dark = (SqSet[s] & DARK_SQUARES) != 0;
    const uint64 colour = dark ? DARK_SQUARES : ~DARK_SQUARES;
    const int own_count = White ? (dark ? PAWN->wPdark : PAWN->wPlight) : (dark ? PAWN->bPdark : PAWN->bPlight);
    const int opp_count = White ? (dark ? PAWN->bPdark : PAWN->bPlight) : (dark ? PAWN->wPdark : PAWN->wPlight);
    v -= (own_count + (opp_count >> 1)) * Pack(1, 1);
    v += POPCNT(opp_pawns & colour & ~opp_pa & RanksBehind<White>(RANK(s))) * Pack(0, 2);

    const int f = FILE_OF(s), r = S::RelRank(RANK(s));
    if (f >= FB && f <= FG && r >= 3 && r <= 5 && !(IsolatedFiles[f] & RanksAhead<White>(RANK(s)) & opp_pawns) &&
        (own_pa & SqSet[s])) {
      if (A & ((opp_occ & ~opp_pa) | opp_zone)) v += Pack(4, 6);
      else v += Pack(1, 2);
    }
    if (opp_pawns & SqSet[TRAPS.BishopTrapSq[s]])
      v -= (opp_pawns & SqSet[TRAPS.GoodBishopTrapSq[s]]) ? Pack(80, 80) : Pack(40, 40);
  }

  for (T = bb[S::Knight]; T; BitClear(T)) {
    int s = BSF(T);
    A = AttN[s];
    att |= A;
    if (A & king_bit) check |= SqSet[s];
    if (A & (opp_zone | king_bit)) W->hits[me]++, W->weight[me] += 15;
    if (A & (own_zone | SqSet[own_king])) v += Pack(4, 2);
    v += POPCNT(A & minor_mobility & RanksAhead<White>(RANK(s))) * Pack(6, 8);
    if (A & opp_pawns & ~opp_pa) v += Pack(3, 4);
    if (A & (bb[S::OppLightBishop] | bb[S::OppDarkBishop]) & ~opp_pa) v += Pack(5, 5);
    if (A & opp_heavy) W->threats[opp]++, v += Pack(7, 10);
    if (opp_pa & SqSet[s]) W->threats[me]++, v -= Pack(5, 7);

    const int f = FILE_OF(s), r = S::RelRank(RANK(s));
    if (f >= FB && f <= FG && r >= 3 && r <= 5 && !(IsolatedFiles[f] & RanksAhead<White>(RANK(s)) & opp_pawns)) {
      if (!(own_pa & SqSet[s])) v += Pack(2, 3);
      else if (A & ((opp_occ & ~opp_pa) | opp_zone)) {
        v += r == 4 ? Pack(11, 13) : Pack(9, 11);
        if (f == FD || f == FE) v += Pack(3, 3);
      } else v += Pack(4, 6);
    }
  }
  return v;
}

// King terms of one side, after both attack maps are complete.
template <bool White>
static sint32 SideKing(typePOS *POSITION, const typePawnEval *PAWN, const typePieceWork *W) {
  using S = Side<White>;
  constexpr int opp = White ? 1 : 0;
  const typeDYNAMIC *D = POSITION->DYN;
  const uint64 *bb = POSITION->bitboard;
  const int king = White ? POSITION->wKsq : POSITION->bKsq;
  const uint64 opp_att = White ? D->bAtt : D->wAtt;
  sint32 v = 0;

  if (AttK[king] & bb[S::OppPawn] & ~opp_att) v += Pack(0, 5);

  // A rook shut in by the uncastled king behind its own pawn. A rook that keeps its castling
  // right (a Chess960 king may start beside it) is let out by castling. In standard chess a right
  // means a king on e1, beside which no rook counts as shut in.
  uint64 trapped = bb[S::Rook] & TRAPS.RookTrapped[king];
  for (int rights = trapped ? D->oo & (White ? ooK | ooQ : ook | ooq) : 0; rights; rights &= rights - 1)
    trapped &= ~SqSet[CASTLE_ROOK[rights & -rights]];
  if (trapped) {
    const uint64 pawns = FileAhead<White>(Nearest<White>(trapped)) & bb[S::Pawn];
    if (pawns) v -= Pack(10 * (6 - S::RelRank(RANK(Nearest<White>(pawns)))), 0);
  }

  const int hits = W->hits[opp] < 15 ? W->hits[opp] : 15;
  int danger = ((W->weight[opp] * KingSafetyMult[hits]) >> 3) + (int)((White ? PAWN->wKdanger : PAWN->bKdanger) >> 16);
  danger = (danger * UCI_KING_SAFETY_WEIGHTING) >> 10;
  if (!bb[S::OppQueen])
    danger = (danger * POPCNT(bb[S::OppRook] | bb[S::OppKnight] | bb[S::OppLightBishop] | bb[S::OppDarkBishop])) >> 3;
  v -= Pack(danger, 0);

  // A heavy piece on the file beside the enemy king on the edge.
  const int opp_king = White ? POSITION->bKsq : POSITION->wKsq;
  const uint64 cramp = CrampFile[FILE_OF(opp_king)];
  if (cramp & (bb[S::Queen] | bb[S::Rook])) v += (cramp & (bb[wEnumP] | bb[bEnumP])) ? Pack(0, 5) : Pack(5, 20);
  return v;
}

sint32 PieceTerms(typePOS *POSITION, const typePawnEval *PAWN) {
  typeDYNAMIC *D = POSITION->DYN;
  typePieceWork W;
  W.pawn_att[0] = PawnAttackSet<true>(POSITION->bitboard[wEnumP]);
  W.pawn_att[1] = PawnAttackSet<false>(POSITION->bitboard[bEnumP]);
  W.threats[0] = W.threats[1] = 0;

  sint32 V = SidePieces<true>(POSITION, PAWN, &W);
  V -= SidePieces<false>(POSITION, PAWN, &W);

  const int wK = POSITION->wKsq, bK = POSITION->bKsq;
  D->wAtt |= AttK[wK];
  D->bAtt |= AttK[bK];
  if (AttK[wK] & SqSet[bK]) {
    D->bKcheck |= SqSet[wK];
    D->wKcheck |= SqSet[bK];
  }
  V += SideKing<true>(POSITION, PAWN, &W);
  V -= SideKing<false>(POSITION, PAWN, &W);

  if (W.threats[1] >= 2) V += Pack(15, 25);
  if (W.threats[0] >= 2) V -= Pack(15, 25);
  return V;
}
