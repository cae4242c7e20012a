// FEN text for boards built square by square, for tests that walk men over many squares.
//
//   BoardFen({{'K', G1}, {'P', E4}, {'k', E8}}, "b")  ->  "4k3/8/8/8/4P3/8/8/6K1 b - - 0 1"
#pragma once
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>
#include "../tools/match_rules.h"

struct PlacedMan {
  char piece;  // FEN letter: upper case White, lower case Black
  int square;  // 0 = a1 ... 63 = h8
};

// The piece-placement field of a FEN for 64 squares (a1 first) holding FEN letters, 0 or '.'
// for an empty square.
inline std::string PlacementText(const char *board) { return MatchBoardField(board); }

inline std::string BoardFen(const std::vector<PlacedMan> &men, const char *side = "w", const char *castling = "-") {
  char board[64] = {};
  for (const PlacedMan &m : men) board[m.square] = m.piece;
  return PlacementText(board) + " " + side + " " + castling + " - 0 1";
}

// The same position with the board turned top to bottom and the colours exchanged (side to move,
// castling rights and en-passant square with it).
inline std::string MirroredFen(const std::string &fen) {
  std::string board, side, castling, ep, rest;
  size_t a = fen.find(' '), b = fen.find(' ', a + 1), c = fen.find(' ', b + 1), d = fen.find(' ', c + 1);
  board = fen.substr(0, a), side = fen.substr(a + 1, b - a - 1), castling = fen.substr(b + 1, c - b - 1);
  ep = fen.substr(c + 1, d == std::string::npos ? std::string::npos : d - c - 1);
  rest = d == std::string::npos ? "0 1" : fen.substr(d + 1);
  auto swap_case = [](char x) { return (char)(x >= 'a' && x <= 'z' ? x - 32 : x >= 'A' && x <= 'Z' ? x + 32 : x); };
  std::vector<std::string> ranks(1);
  for (char x : board) x == '/' ? ranks.push_back("") : (void)(ranks.back() += swap_case(x));
  std::string out;
  for (size_t i = ranks.size(); i-- > 0;) {
    out += ranks[i];
    if (i) out += '/';
  }
  std::string rights;
  for (char want : std::string("kqKQ"))
    if (castling.find(want) != std::string::npos) rights += swap_case(want);
  if (rights.empty()) rights.push_back('-');
  if (ep != "-") ep[1] = (char)('1' + '8' - ep[1]);
  return out + (side == "w" ? " b " : " w ") + rights + " " + ep + " " + rest;
}
