// Static exchange evaluation on hand-made positions, each also played with the colours
// exchanged and the board turned over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "position_fixture.h"

namespace {

// Maps a square name to 0..63, file in the low three bits and rank above: "d5" gives 3 + 8 * 4 =
// 35. Only two characters are read, so it also works on a pointer into the middle of a move such
// as "d1d5".
int Sq(const char *t) { return (t[0] - 'a') + 8 * (t[1] - '1'); }

// Reverses the order of the ranks and swaps the case of the pieces, but leaves each rank's files
// in order, so a square s lands on s ^ 56. Digits have no case and pass through unchanged.
std::string FlipFen(const std::string &fen) {
  std::string board = fen.substr(0, fen.find(' ')), rest = fen.substr(fen.find(' ') + 1);
  // Starts with one empty rank to receive the characters before the first slash; ranks[0] is
  // therefore rank 8 and is written last.
  std::vector<std::string> ranks(1);
  for (char c : board) {
    if (c == '/')
      ranks.emplace_back();
    else
      ranks.back() += (char)(isupper(c) ? tolower(c) : toupper(c));
  }
  std::string out;
  for (int i = 7; i >= 0; i--) out += ranks[i] + (i ? "/" : "");
  // Side to move, castling and the en-passant square; the tests use no castling rights.
  const char side = rest[0] == 'w' ? 'b' : 'w';
  // Offset 4 holds only while the castling field is a single "-", as in "w - d6 0 1". The rank is
  // then mirrored: '1' + '8' - '6' is '3', so d6 becomes d3.
  std::string ep = rest.substr(4, rest.find(' ', 4) - 4);
  if (ep != "-") ep[1] = (char)('1' + '8' - ep[1]);
  return out + " " + side + " - " + ep + " 0 1";
}

// The move must belong to the side to move, since that alone picks the colour's routine.
uint8 SEE(typePOS *P, uint32 move) { return P->wtm ? WhiteSEE(P, move) : BlackSEE(P, move); }

struct Case {
  const char *fen, *move;
  int flag;
  // 1 when the exchange loses nothing, which includes a quiet step to a safe square; 0 when it
  // loses material.
  uint8 expect;
  const char *why;
};

// Neighbouring rows often differ by one piece or one move, so that a single rule decides the
// result. With d2d5 the queen takes a rook, is retaken, and the rook on d1 takes the second rook:
// two rooks for the queen, hence 1.
const Case cases[] = {
    // Screens before any exchange.
    {"4k3/8/2p5/3n4/8/8/8/3RK3 w - - 0 1", "d1d5", 0, 0, "rook takes a knight that a pawn guards"},
    {"4k3/8/8/8/8/2b5/8/R3K3 w - - 0 1", "a1a5", 0, 0, "rook steps where a bishop attacks"},
    {"4k3/8/8/8/8/2b5/8/R3K3 w - - 0 1", "a1a2", 0, 1, "rook steps to a safe square"},
    {"4k3/8/8/3p4/8/2N5/8/4K3 w - - 0 1", "c3e4", 0, 0, "knight steps where a pawn attacks"},
    {"4k3/8/8/3p4/8/2N5/8/4K3 w - - 0 1", "c3b5", 0, 1, "knight steps to an unguarded square"},
    // Plain exchanges and x-rays.
    {"4k3/8/8/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", 0, 1, "queen takes an unguarded pawn"},
    {"3rk3/8/8/3r4/8/8/8/3QK3 w - - 0 1", "d1d5", 0, 0, "queen takes a rook that a rook guards"},
    {"3rk3/8/8/3r4/8/8/3Q4/3RK3 w - - 0 1", "d2d5", 0, 1, "the rook behind the queen recaptures"},
    {"3rk3/3r4/8/3p4/8/3R4/3R4/3QK3 w - - 0 1", "d3d5", 0, 1, "three against two on the file"},
    {"3rk3/3r4/8/3p4/8/3R4/3R4/4K3 w - - 0 1", "d3d5", 0, 0, "two against two on the file"},
    {"3qk3/3R4/3r4/3p4/5N2/8/8/4K3 w - - 0 1", "f4d5", 0, 0, "a rook taken on the square is not found again"},
    // Pieces pinned against their king.
    {"4k3/3n4/8/1B2p3/8/8/8/4RK2 w - - 0 1", "e1e5", 0, 1, "the knight guarding e5 is pinned"},
    {"4k3/3n4/8/4p3/8/7B/8/4RK2 w - - 0 1", "e1e5", 0, 0, "the same knight, not pinned"},
    {"4k3/8/2p5/8/B7/2N5/8/4K3 w - - 0 1", "c3b5", 0, 0, "a pinned pawn may take on its pin line"},
    {"4k3/8/2p5/8/B7/2N5/8/4K3 w - - 0 1", "c3d5", 0, 1, "a pinned pawn may not take off its pin line"},
    {"n7/8/8/R2b3k/8/8/8/4K3 w - - 0 1", "a5a8", 0, 0, "the pinning rook itself moves: the bishop is free"},
    {"n7/8/8/1R1b3k/8/8/8/R3K3 w - - 0 1", "a1a8", 0, 1, "another rook moves: the bishop stays pinned"},
    // Kings in the exchange.
    {"8/8/4k3/4p3/8/8/4R3/4RK2 w - - 0 1", "e2e5", 0, 1, "only the king defends and a rook recaptures"},
    {"8/8/4k3/R3p3/4K3/8/8/8 w - - 0 1", "a5e5", 0, 1, "only the king defends and our king recaptures"},
    {"k3r3/8/3K2n1/4p3/8/5N2/8/8 w - - 0 1", "f3e5", 0, 0, "our king recaptures into a rook"},
    {"k7/8/3K2n1/4p3/8/5N2/8/8 w - - 0 1", "f3e5", 0, 1, "our king recaptures safely"},
    // En passant (the victim counts nothing) and promotion (the pawn counts as a pawn).
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", FLAG_EP, 1, "en passant, no recapture"},
    {"4k3/2p5/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", FLAG_EP, 0, "en passant, a pawn recaptures"},
    {"4k3/2p5/8/3pP3/2N5/8/8/4K3 w - d6 0 1", "e5d6", FLAG_EP, 1, "en passant, recaptured and taken back"},
    {"r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8", FLAG_PROM_Q, 0, "promotion onto a guarded square"},
    {"r3k3/1P6/8/8/8/8/8/1R2K3 w - - 0 1", "b7b8", FLAG_PROM_Q, 1, "promotion backed by a rook"},
};

TEST(SEE, TableOfExchangesForBothColours) {
  FixtureTables();
  for (const Case &c : cases) {
    // Target in bits 0-5, origin in bits 6-11, flag from bit 12: d1d5 is 35 | 3 << 6 = 227.
    const uint32 move = Sq(c.move + 2) | Sq(c.move) << 6 | c.flag << 12;
    typePOS *P = FixturePosition(c.fen);
    EXPECT_EQ(SEE(P, move), c.expect) << c.why << ": " << c.fen << " " << c.move;
    const std::string flipped = FlipFen(c.fen);
    P = FixturePosition(flipped.c_str());
    // Flipping the three rank bits matches FlipFen: d5, 35, becomes d4, 27. The flag has no colour
    // and stays.
    const uint32 mirrored = (Sq(c.move + 2) ^ 56) | (Sq(c.move) ^ 56) << 6 | c.flag << 12;
    EXPECT_EQ(SEE(P, mirrored), c.expect) << c.why << " (mirrored): " << flipped;
  }
}

}  // namespace
