// The castling setup of the game: where each castling king and rook started (the a- and h-file
// rooks beside an e-file king in standard chess, any back-rank files in Chess960), and the
// square sets that castling tests, derived once when a position is set up.
#include "quorvel.h"

uint8 UCI_CHESS960;
uint8 CASTLE_KING[16], CASTLE_ROOK[16];
uint8 CASTLE_KEEP[64];
uint64 CASTLE_EMPTY[16], CASTLE_SAFE[16], CASTLE_XRAY[16];

// The squares from a to b, both included, on one rank.
static uint64 Span(int a, int b) {
  if (a > b) {
    int t = a;
    a = b;
    b = t;
  }
  uint64 s = 0;
  for (int x = a; x <= b; x++) s |= 1ULL << x;
  return s;
}

static void SetCastleRight(int right, int king, int rook) {
  const int back = right & (ooK | ooQ) ? 0 : 56;
  const bool shorter = right & (ooK | ook);
  const int king_to = back + (shorter ? FG : FC), rook_to = back + (shorter ? FF : FD);
  CASTLE_KING[right] = king;
  CASTLE_ROOK[right] = rook;
  const uint64 men = (1ULL << king) | (1ULL << rook);
  CASTLE_EMPTY[right] = (Span(king, king_to) | Span(rook, rook_to)) & ~men;
  // The king's own square is left out: castling is generated out of check only.
  CASTLE_SAFE[right] = Span(king, king_to) & ~(1ULL << king);
  // A rook on the b-file shields the king's destination c1 from a rook or queen on a1.
  CASTLE_XRAY[right] = !shorter && FILE_OF(rook) == FB ? 1ULL << back : 0;
  for (int s = A1; s <= H8; s++) CASTLE_KEEP[s] |= right;
  CASTLE_KEEP[king] &= ~(back ? (ook | ooq) : (ooK | ooQ));
  CASTLE_KEEP[rook] &= ~right;
}

void SetCastling(const int king[2], const int rook[16]) {
  for (int s = A1; s <= H8; s++) CASTLE_KEEP[s] = 0;
  const int rights[4] = {ooK, ooQ, ook, ooq};
  for (int right : rights) {
    const int white = right & (ooK | ooQ) ? 1 : 0;
    SetCastleRight(right, king[!white], rook[right]);
  }
}

void StandardCastling() {
  static const int king[2] = {E1, E8};
  static const int rook[16] = {0, H1, A1, 0, H8, 0, 0, 0, A8};
  SetCastling(king, rook);
}

int CastleRightOf(int to) {
  switch (to) {
    case G1: return ooK;
    case C1: return ooQ;
    case G8: return ook;
    case C8: return ooq;
  }
  return 0;
}
