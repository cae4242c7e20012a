// FEN text for a board given as a list of men, for tests that walk men over many squares.
//
//   BoardFen({{'K', G1}, {'P', E4}, {'k', E8}}, "b")  ->  "4k3/8/8/8/4P3/8/8/6K1 b - - 0 1"
#pragma once
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

struct Man {
  char piece;  // FEN letter: upper case White, lower case Black
  int square;  // 0 = a1 ... 63 = h8
};

inline std::string BoardFen(const std::vector<Man> &men, const char *side = "w", const char *castling = "-") {
  char board[64] = {};
  for (const Man &m : men) board[m.square] = m.piece;
  std::string fen;
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      const char c = board[8 * rank + file];
      if (!c) {
        empty++;
        continue;
      }
      if (empty) fen += (char)('0' + empty), empty = 0;
      fen += c;
    }
    if (empty) fen += (char)('0' + empty);
    if (rank) fen += '/';
  }
  return fen + " " + side + " " + castling + " - 0 1";
}
