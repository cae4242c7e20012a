// The "position" command: FEN reader, the move list after "moves", and the command itself.
#include <cstring>
#include "control.h"
#include "quorvel.h"

const char ORIGINAL_POSITION[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Work copy of the command text: as large as the command-line buffer, so any line fits.
#define POSITION_TEXT_SIZE 65536
static char POSITION_TEXT[POSITION_TEXT_SIZE];

// A FEN field or a move word is kept to this many characters (with the terminating zero); the
// rest of a longer word is skipped.
#define WORD_SIZE 256

// Room for every pseudo-legal move of a placed position: up to 16 men per side, at most 27
// moves each, is more than the 256 a game position ever needs.
#define MOVE_LIST_SIZE 512

// When the game reaches this record, the records still needed are moved to the front: the
// repetition look-back reaches at most 255 plies (reversible is a byte), and perft and the
// callers that make moves from the game position need the room above it.
#define GAME_RECORD_LIMIT (MAX_PLY_RECORDS - 64)
#define GAME_RECORDS_KEPT 256

static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

static const char *SkipBlanks(const char *p) {
  while (IsBlank(*p)) p++;
  return p;
}

// Copies the word at p into word (cut to WORD_SIZE - 1 characters); returns the end of the word.
static const char *ReadWord(const char *p, char *word) {
  int n = 0;
  for (; *p && !IsBlank(*p); p++)
    if (n < WORD_SIZE - 1) word[n++] = *p;
  word[n] = 0;
  return p;
}

// Decimal value of the leading digits, held at limit.
static uint32 ReadNumber(const char *w, uint32 limit) {
  uint32 v = 0;
  for (; *w >= '0' && *w <= '9'; w++) {
    v = v * 10 + (*w - '0');
    if (v > limit) v = limit;
  }
  return v;
}

static void PlacePieces(typePOS *POSITION, const char *field) {
  static const char letters[] = "PNKBRQpnkbrq";
  static const uint8 codes[] = {wEnumP, wEnumN, wEnumK, wEnumBL, wEnumR, wEnumQ,
                                bEnumP, bEnumN, bEnumK, bEnumBL, bEnumR, bEnumQ};
  int rank = R8, file = FA;
  for (const char *c = field; *c; c++) {
    if (file >= 8 && *c != '/') FEN_ERROR("FEN %s col: %d tra: %d pez: %d\n", field, 8, rank, *c);
    const char *letter = strchr(letters, *c);
    if (*c == '/') {
      rank--;
      file = FA;
    } else if (*c >= '1' && *c <= '8') {
      file += *c - '0';
    } else if (letter) {
      int s = file + 8 * rank, p = codes[letter - letters];
      if ((p & 7) == wEnumBL && ((DARK_SQUARES >> s) & 1)) p++;  // the dark-square bishop code
      POSITION->sq[s] = p;
      file++;
    } else {
      FEN_ERROR("FEN %s col:%d tra:%d pez:%d\n", field, file, rank, *c);
    }
    if (file >= 8 && rank == R1) return;  // the rest of the field is ignored
    if (rank < R1 || file > 8) FEN_ERROR("FEN %s col: %d tra: %d\n", field, file, rank);
  }
}

// An en-passant square counts only when a pawn of the side to move can really take there: the
// enemy pawn that just stepped twice stands in front of the square, the square and the pawn's
// origin are empty, and a pawn of the mover stands beside the stepped pawn. Anything else would
// let the generators "capture" a piece that is not there.
static bool EnPassantUsable(typePOS *POSITION, int s) {
  const uint8 *sq = POSITION->sq;
  int f = FILE_OF(s);
  if (POSITION->wtm)
    return RANK(s) == R6 && !sq[s] && !sq[s + 8] && sq[s - 8] == bEnumP &&
           ((f > FA && sq[s - 9] == wEnumP) || (f < FH && sq[s - 7] == wEnumP));
  return RANK(s) == R3 && !sq[s] && !sq[s - 8] && sq[s + 8] == wEnumP &&
         ((f > FA && sq[s + 7] == bEnumP) || (f < FH && sq[s + 9] == bEnumP));
}

// The castling field: "-", or one letter per right (in standard chess in the order KQkq). K and Q
// name the outermost rook on the king's h- or a-side in Chess960, the h1 and a1 rooks of an e1
// king in standard chess; a file letter names the rook on that file (Shredder-FEN, and X-FEN for
// an inner rook). Black's letters are lower case. Sets the game's castling squares; a king or rook
// missing from its square is left to the position check.
static int ReadCastling(typePOS *POSITION, const char *field) {
  int king[2] = {E1, E8}, rook[16] = {0, H1, A1, 0, H8, 0, 0, 0, A8};
  int oo = 0;
  if (strcmp(field, "-") && field[0]) {
    for (const char *c = field; *c; c++) {
      const bool white = *c >= 'A' && *c <= 'Z';
      const int back = white ? 0 : 56, K = white ? wEnumK : bEnumK, R = white ? wEnumR : bEnumR;
      const char letter = white ? *c : *c - 'a' + 'A';
      int k = back + FE;
      for (int f = FA; f <= FH; f++)
        if (POSITION->sq[back + f] == K) k = back + f;
      bool shorter;
      int r;
      if (letter == 'K' || letter == 'Q') {
        shorter = letter == 'K';
        r = back + (shorter ? FH : FA);
        if (UCI_CHESS960) {
          // The outermost rook on that side of the king.
          for (int f = shorter ? FH : FA; f != FILE_OF(k); f += shorter ? -1 : 1)
            if (POSITION->sq[back + f] == R) {
              r = back + f;
              break;
            }
        } else {
          k = back + FE;
        }
      } else if (letter >= 'A' && letter <= 'H') {
        r = back + (letter - 'A');
        if (r == k) FEN_ERROR("FEN oo %s\n", field);
        shorter = r > k;
      } else {
        FEN_ERROR("FEN oo %s\n", field);
      }
      const int right = white ? (shorter ? ooK : ooQ) : (shorter ? ook : ooq);
      // Each right once.
      if ((oo & right) || (!UCI_CHESS960 && oo >= right)) FEN_ERROR("FEN oo %s\n", field);
      oo |= right;
      king[white ? 0 : 1] = k;
      rook[right] = r;
    }
  }
  SetCastling(king, rook);
  return oo;
}

// Fields may be separated by several blanks; fields missing at the end of the text read as
// "w", "-", "-", 0 and 1.
const char *ReadFEN(typePOS *POSITION, const char *text) {
  char field[WORD_SIZE];
  const char *p = ReadWord(SkipBlanks(text), field);
  memset(POSITION->sq, 0, sizeof(POSITION->sq));
  PlacePieces(POSITION, field);

  // Record 0 stays empty below the position, as the record of a previous ply.
  memset(POSITION->DYN_ROOT, 0, 256 * sizeof(typeDYNAMIC));
  POSITION->DYN = POSITION->DYN_ROOT + 1;
  typeDYNAMIC *D = POSITION->DYN;
  POSITION->height = 0;
  POSITION->StackHeight = 0;

  p = ReadWord(SkipBlanks(p), field);
  if (field[0] == 'w' || field[0] == 0) POSITION->wtm = 1;
  else if (field[0] == 'b') POSITION->wtm = 0;
  else FEN_ERROR("FEN wb %s\n", field);

  p = ReadWord(SkipBlanks(p), field);
  D->oo = ReadCastling(POSITION, field);

  p = ReadWord(SkipBlanks(p), field);
  if (field[0] && strcmp(field, "-")) {
    if (strlen(field) != 2 || field[0] < 'a' || field[0] > 'h' || field[1] < '1' || field[1] > '8')
      FEN_ERROR("FEN ep %s\n", field);
    int s = (field[0] - 'a') + 8 * (field[1] - '1');
    if (EnPassantUsable(POSITION, s)) D->ep = s;
  }

  // A halfmove count beyond a byte is long past the fifty-move limit: keep it at 255.
  p = ReadWord(SkipBlanks(p), field);
  D->reversible = ReadNumber(field, 255);

  p = ReadWord(SkipBlanks(p), field);
  FULL_MOVE_NUMBER = ReadNumber(field, 1000000);
  if (FULL_MOVE_NUMBER == 0) FULL_MOVE_NUMBER = 1;

  InitBitboards(POSITION);
  return SkipBlanks(p);
}

// The text of a move as a move code with the castling, en-passant and promotion flags the
// generators give it; 0 when the word names no move.
static uint32 ParseMove(typePOS *POSITION, const char *w) {
  size_t n = strlen(w);
  if (n < 4) return 0;
  for (int i = 0; i < 4; i += 2)
    if (w[i] < 'a' || w[i] > 'h' || w[i + 1] < '1' || w[i + 1] > '8') return 0;
  int fr = (w[0] - 'a') + 8 * (w[1] - '1'), to = (w[2] - 'a') + 8 * (w[3] - '1');
  uint32 move = fr << 6 | to;
  int p = POSITION->sq[fr], ep = POSITION->DYN->ep;
  if (p == wEnumK || p == bEnumK) {
    if (UCI_CHESS960) {
      // The king takes its own rook: the castling of the right that rook belongs to.
      const int base = p == wEnumK ? ooK : ook;
      for (int right = base; right <= 2 * base; right <<= 1)
        if (CASTLE_KING[right] == fr && CASTLE_ROOK[right] == to && POSITION->sq[to] == p + (wEnumR - wEnumK))
          move = fr << 6 | (RANK(fr) * 8 + (right == base ? FG : FC)) | FLAG_CASTLE << 12;
    } else if (FILE_OF(fr) - FILE_OF(to) == 2 || FILE_OF(to) - FILE_OF(fr) == 2) {
      move |= FLAG_CASTLE << 12;
    }
  }
  if ((p == wEnumP || p == bEnumP) && ep && to == ep) move |= FLAG_EP << 12;
  if (n == 5) {
    const char *q = strchr("nbrq", w[4]);
    if (q) move |= (FLAG_PROM_N + (q - "nbrq")) << 12;
  }
  return move;
}

// Moves the last records the repetition look-back can need to the front of the array.
static void KeepRoomForMove(typePOS *POSITION) {
  if (POSITION->DYN - POSITION->DYN_ROOT < GAME_RECORD_LIMIT) return;
  memmove(POSITION->DYN_ROOT, POSITION->DYN - (GAME_RECORDS_KEPT - 1), GAME_RECORDS_KEPT * sizeof(typeDYNAMIC));
  POSITION->DYN = POSITION->DYN_ROOT + (GAME_RECORDS_KEPT - 1);
}

// The mover's own king stands attacked after the move just made (the attack maps are current).
static bool MoverExposed(typePOS *POSITION) {
  return (POSITION->wtm ? POSITION->DYN->bKcheck : POSITION->DYN->wKcheck) != 0;
}

// Makes the move the word names when it is legal in the position (and fills the attack maps of
// the position it reaches); 0, with nothing made, otherwise.
static uint32 MakeLegalMove(typePOS *POSITION, const char *word) {
  typeMoveList list[MOVE_LIST_SIZE];
  uint32 move = ParseMove(POSITION, word);
  if (!move) return 0;
  Mobility(POSITION);
  typeMoveList *end;
  if (POSITION->wtm ? POSITION->DYN->wKcheck : POSITION->DYN->bKcheck) {
    end = EvasionMoves(POSITION, list, ~0ULL);
  } else {
    end = CaptureMoves(POSITION, list, ~0ULL);
    end = OrdinaryMoves(POSITION, end);
  }
  typeMoveList *m = list;
  while (m < end && (m->move & MOVE_CODE_MASK) != move) m++;
  if (m == end) return 0;
  // The generators give pseudo-legal moves: a pinned man, a king stepping next to danger or an
  // en-passant capture that opens the rank to the king are caught by making the move.
  Make(POSITION, move);
  Mobility(POSITION);
  if (!MoverExposed(POSITION)) return move;
  Undo(POSITION, move);
  return 0;
}

uint32 LegalMove(typePOS *POSITION, const char *word) {
  uint32 move = MakeLegalMove(POSITION, word);
  if (move) Undo(POSITION, move);
  return move;
}

void ReadMoves(typePOS *POSITION, const char *text) {
  char word[WORD_SIZE];
  const char *p = SkipBlanks(text);
  while (*p) {
    KeepRoomForMove(POSITION);
    p = ReadWord(p, word);
    // The commands that follow see the attack maps of the position reached.
    if (!MakeLegalMove(POSITION, word)) ERROR_END("moves? %s\n", word);
    POSITION->StackHeight = 0;
    if (POSITION->wtm) FULL_MOVE_NUMBER++;
    p = SkipBlanks(p);
  }
}

void InitPosition(typePOS *POSITION, const char *text) {
  NODE_CHECK = 0;
  SEARCH_ZARTH_BASES = 1;
  size_t n = strlen(text);
  if (n >= POSITION_TEXT_SIZE) {
    // Cut before the word that would be split, so that no half move is played.
    n = POSITION_TEXT_SIZE - 1;
    while (n > 0 && !IsBlank(text[n])) n--;
    SEND("info string position text cut after %zu characters\n", n);
  }
  memcpy(POSITION_TEXT, text, n);
  POSITION_TEXT[n] = 0;
  const char *moves = strstr(POSITION_TEXT, "moves");

  char word[WORD_SIZE];
  const char *p = SkipBlanks(POSITION_TEXT);
  const char *end = ReadWord(p, word);
  if (!strcmp(word, "startpos")) {
    ReadFEN(POSITION, ORIGINAL_POSITION);
    p = SkipBlanks(end);
  } else if (!strcmp(word, "fen")) {
    p = ReadFEN(POSITION, end);
  }

  if (*p == 'm') {
    end = ReadWord(p, word);
    if (!strcmp(word, "moves")) ReadMoves(POSITION, end);
  } else if (moves) {
    // A FEN sent without its last two fields: they swallowed "moves" and the first move.
    SEND("info string The GUI with you owns not strict FEN compliantcy. Demand anew!\n");
    ReadMoves(POSITION, moves + 5);
  }
  POSITION->height = 0;
  if (NEW_GAME) ResetPositionalGain();
}
