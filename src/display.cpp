// The "d" command (board, FEN and key of the current position) and the FEN writer.
#include <cstdio>
#include "quorvel.h"

// Piece letter of each code; both bishop codes are "B".
static const char PIECE_LETTER[17] = ".PNKBBRQ.pnkbbrq";

char *WriteFEN(typePOS *POSITION, char *buffer) {
  char *b = buffer;
  for (int rank = R8; rank >= R1; rank--) {
    int empty = 0;
    for (int file = FA; file <= FH; file++) {
      int p = POSITION->sq[8 * rank + file];
      if (!p) {
        empty++;
        continue;
      }
      if (empty) *b++ = '0' + empty;
      empty = 0;
      *b++ = PIECE_LETTER[p & 15];
    }
    if (empty) *b++ = '0' + empty;
    if (rank > R1) *b++ = '/';
  }
  // At most 71 characters so far; the rest needs at most 1 + 2 + 5 + 3 + 4 + 11 + 1.
  typeDYNAMIC *D = POSITION->DYN;
  *b++ = ' ';
  *b++ = POSITION->wtm ? 'w' : 'b';
  *b++ = ' ';
  if (!(D->oo & 15)) *b++ = '-';
  // In Chess960 each right is the file letter of its rook (Shredder-FEN).
  static const char standard[16] = {0, 'K', 'Q', 0, 'k', 0, 0, 0, 'q'};
  for (int right = ooK; right <= ooq; right <<= 1)
    if (D->oo & right)
      *b++ = !UCI_CHESS960 ? standard[right] : (right & (ooK | ooQ) ? 'A' : 'a') + FILE_OF(CASTLE_ROOK[right]);
  *b++ = ' ';
  if (D->ep) {
    *b++ = 'a' + FILE_OF(D->ep & 63);
    *b++ = '1' + RANK(D->ep & 63);
  } else {
    *b++ = '-';
  }
  snprintf(b, FEN_SIZE - (b - buffer), " %u %u", (unsigned)D->reversible, (unsigned)FULL_MOVE_NUMBER);
  return buffer;
}

void DisplayCommand(typePOS *POSITION) {
  char line[10], fen[FEN_SIZE];
  for (int rank = R8; rank >= R1; rank--) {
    for (int file = FA; file <= FH; file++) line[file] = PIECE_LETTER[POSITION->sq[8 * rank + file] & 15];
    line[8] = '\n';
    line[9] = 0;
    SEND("%s", line);
  }
  SEND("Fen: %s\n", WriteFEN(POSITION, fen));
  SEND("Key: %016llX\n", (unsigned long long)POSITION->DYN->HASH);
}
