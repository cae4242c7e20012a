// Static exchange evaluation: does a move of the side to move survive the sequence of
// captures on its destination, cheapest piece first, losing at most 60 centipawns? It stops
// as soon as the answer is certain instead of computing the exchange value.
#include "arrays.h"
#include "quorvel.h"

namespace {

// Worth of the moving and the captured piece; the king's is large enough that any attack
// on the square screens a king move out.
const int Value[16] = {0, 100, 325, 12345678, 325, 325, 500, 975, 0, 100, 325, 12345678, 325, 325, 500, 975};

constexpr int MARGIN = 60;
constexpr int OPP_KING = 12345, OWN_KING = 23456;
constexpr int KING_TOOK_LAST = 6174;  // a balance above this includes the enemy king's capture

inline uint64 LineAttack(const typePOS *P, int dir, int s) {
  switch (dir) {
    case 0: return AttLeft45(P, s);
    case 1: return AttRight45(P, s);
    case 2: return AttRank(P, s);
    default: return AttFile(P, s);
  }
}

// Cheapest attacker of one colour among att: its square, its worth in the exchange and
// whether a slider behind it may now see the square.
struct Pick {
  int square, worth;
  bool slider, king;
};

inline bool Cheapest(const uint64 *bb, uint64 att, int own, int king_worth, Pick &pick) {
  static const int order[6] = {wEnumP, wEnumN, wEnumBL, wEnumR, wEnumQ, wEnumK};
  static const int worth[6] = {100, 325, 325, 500, 975, 0};
  att &= bb[own];
  if (!att) return false;
  for (int i = 0; i < 6; i++) {
    uint64 T = att & bb[order[i] + own];
    if (order[i] == wEnumBL) T |= att & bb[wEnumBD + own];
    if (!T) continue;
    pick.square = BSF(T);
    pick.worth = i == 5 ? king_worth : worth[i];
    pick.slider = i >= 2 && i <= 4;
    pick.king = i == 5;
    return true;
  }
  return false;
}

template <bool White>
uint8 SEE(typePOS *POSITION, uint32 move) {
  using S = Side<White>;
  const uint64 *bb = POSITION->bitboard;
  const uint8 *sq = POSITION->sq;
  const int fr = MOVE_FROM(move), to = MOVE_TO(move);
  const int K = White ? POSITION->bKsq : POSITION->wKsq;
  const uint8 *XRAY = White ? POSITION->XRAYw : POSITION->XRAYb;

  // Enemy pieces pinned to their king by one of our sliders stay out of the exchange, unless
  // the pinner is the piece that moves or the square lies on the pin line.
  uint64 allowed = ~0ULL;
  for (uint64 T = (White ? POSITION->DYN->wXray : POSITION->DYN->bXray) & bb[S::OppOcc]; T; BitClear(T)) {
    const int b = BSF(T);
    if (XRAY[b] != fr && LINE[to][b] != LINE[b][K]) allowed &= SqClear[b];
  }

  // The common losing cases: the piece lands where a cheaper enemy piece attacks it.
  const int d = Value[sq[fr]] - Value[sq[to]];
  const uint64 opp_pawns = (White ? AttPb[to] : AttPw[to]) & bb[S::OppPawn] & allowed;
  const uint64 opp_knights = AttN[to] & bb[S::OppKnight] & allowed;
  const uint64 diagonal = AttB(POSITION, to), straight = AttR(POSITION, to);
  if (d > 100 && opp_pawns) return 0;
  if (d > 325 && opp_knights) return 0;
  if (d > 325 && (diagonal & (bb[S::OppLightBishop] | bb[S::OppDarkBishop]) & allowed)) return 0;

  const uint64 diag_sliders = bb[S::LightBishop] | bb[S::DarkBishop] | bb[S::Queen] |
                              ((bb[S::OppLightBishop] | bb[S::OppDarkBishop] | bb[S::OppQueen]) & allowed);
  const uint64 straight_sliders = bb[S::Rook] | bb[S::Queen] | ((bb[S::OppRook] | bb[S::OppQueen]) & allowed);
  uint64 att = ((White ? AttPw[to] : AttPb[to]) & bb[S::Pawn]) | opp_pawns |
               (AttN[to] & bb[S::Knight]) | opp_knights | (AttK[to] & (bb[S::King] | bb[S::OppKing])) |
               (diagonal & diag_sliders) | (straight & straight_sliders);
  // The slider behind the moving piece joins in once the piece has gone.
  const int dir = LINE[fr][to];
  if (dir != 37) att |= LineAttack(POSITION, dir, fr) & (dir < 2 ? diag_sliders : straight_sliders);
  att &= ~(SqSet[fr] | SqSet[to]);

  // Pieces already counted or taken; revealed sliders are looked for among the others only.
  uint64 considered = att | SqSet[fr] | SqSet[to];
  auto reveal = [&](int s) {
    const int line = LINE[s][to];
    const uint64 behind = LineAttack(POSITION, line, s) & (line < 2 ? diag_sliders : straight_sliders) & ~considered;
    att |= behind;
    considered |= behind;
  };

  int balance = Value[sq[to]] - Value[sq[fr]];
  Pick pick;
  for (;;) {
    // The opponent recaptures; at best we win the recapturing piece back.
    if (!Cheapest(bb, att, S::OppOcc, OPP_KING, pick)) return 1;
    balance += pick.worth;
    if (balance < -MARGIN) return 0;
    att &= SqClear[pick.square];
    if (pick.slider) reveal(pick.square);

    // We recapture and must assume to lose the piece.
    if (!Cheapest(bb, att, S::Occ, OWN_KING, pick)) return 0;
    if (pick.king && balance > KING_TOOK_LAST) return 1;  // the enemy king cannot stay on a guarded square
    balance -= pick.worth;
    if (balance >= -MARGIN) return 1;
    att &= SqClear[pick.square];
    if (pick.slider) reveal(pick.square);
  }
}

}  // namespace

uint8 WhiteSEE(typePOS *POSITION, uint32 move) { return SEE<true>(POSITION, move); }
uint8 BlackSEE(typePOS *POSITION, uint32 move) { return SEE<false>(POSITION, move); }
