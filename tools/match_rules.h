// The match runner's referee: a small board of its own that reads FEN, lists the legal moves,
// reads and writes moves in UCI text and decides when a game is over (mate, stalemate,
// threefold repetition, fifty-move rule, insufficient material), in standard chess or in Chess960
// (MatchParseFen with chess960 set; castling is then written as the king taking its own rook).
//
// It deliberately shares no code with the engine: a referee that used the engine's own move
// generator would accept exactly the moves that a fault in that generator lets through.
//
//   MatchGame game;
//   if (!MatchGameStart(&game, MATCH_START_FEN, &error)) ...;
//   MatchMove move;
//   if (!MatchParseMove(game.board, "e2e4", &move)) ...;  // not a legal move
//   MatchGamePlay(&game, move);
//   MatchVerdict v = MatchAdjudicate(game);              // v.result == MATCH_ONGOING: play on
#pragma once
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#define MATCH_START_FEN "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"

// Castling-right bits.
enum { MATCH_WK = 1, MATCH_WQ = 2, MATCH_BK = 4, MATCH_BQ = 8 };

// Squares 0-63, a1 = 0, h8 = 63. A piece is its FEN letter (upper case White), '.' an empty square.
struct MatchBoard {
  char sq[64];
  bool white;     // White to move
  int castle;     // MATCH_WK | MATCH_WQ | MATCH_BK | MATCH_BQ
  int ep;         // square a pawn has just skipped, -1 if none
  int halfmove;   // plies since the last capture or pawn move
  int fullmove;
  bool chess960;  // castling rooks on any files; moves in the king-takes-rook notation
  int king_home[2];    // the castling king's square, White and Black
  int rook_home[4];    // the castling rook's square of each right bit
};

struct MatchMove {
  int from, to;        // castling: from the king's square to its rook's square
  char promo;          // 'q', 'r', 'b', 'n' or 0
  bool castle = false;
};

// Castling of the right bit: the king ends on the g- or c-file, the rook beside it.
inline int MatchCastleKingTo(int bit) { return (bit >= 2 ? 56 : 0) + (bit % 2 ? 2 : 6); }
inline int MatchCastleRookTo(int bit) { return (bit >= 2 ? 56 : 0) + (bit % 2 ? 3 : 5); }

struct MatchGame {
  MatchBoard board;
  std::vector<std::string> keys;   // repetition key of every position of the game, the current one last
  std::vector<MatchMove> moves;    // moves played from the start position
};

enum MatchResult { MATCH_ONGOING, MATCH_WHITE_WINS, MATCH_BLACK_WINS, MATCH_DRAW };

struct MatchVerdict {
  MatchResult result;
  const char *reason;  // one word: "checkmate", "stalemate", ... or "" while the game goes on
};

inline bool MatchIsWhite(char p) { return p >= 'A' && p <= 'Z'; }
inline bool MatchIsBlack(char p) { return p >= 'a' && p <= 'z'; }
inline bool MatchIsOwn(char p, bool white) { return white ? MatchIsWhite(p) : MatchIsBlack(p); }
inline bool MatchIsEnemy(char p, bool white) { return white ? MatchIsBlack(p) : MatchIsWhite(p); }
inline int MatchFile(int s) { return s & 7; }
inline int MatchRank(int s) { return s >> 3; }

// The square (file + df, rank + dr) or -1 when it is off the board.
inline int MatchStep(int s, int df, int dr) {
  int f = MatchFile(s) + df, r = MatchRank(s) + dr;
  return f < 0 || f > 7 || r < 0 || r > 7 ? -1 : r * 8 + f;
}

inline const int MATCH_KNIGHT_STEPS[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
inline const int MATCH_KING_STEPS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
inline const int MATCH_DIAGONALS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
inline const int MATCH_LINES[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Whether a piece of the given colour attacks square s.
inline bool MatchAttacked(const MatchBoard &b, int s, bool by_white) {
  char pawn = by_white ? 'P' : 'p', knight = by_white ? 'N' : 'n', king = by_white ? 'K' : 'k';
  char bishop = by_white ? 'B' : 'b', rook = by_white ? 'R' : 'r', queen = by_white ? 'Q' : 'q';
  int behind = by_white ? -1 : 1;  // an attacking pawn stands one rank behind s, seen from its side
  for (int df : {-1, 1}) {
    int t = MatchStep(s, df, behind);
    if (t >= 0 && b.sq[t] == pawn) return true;
  }
  for (const auto &d : MATCH_KNIGHT_STEPS) {
    int t = MatchStep(s, d[0], d[1]);
    if (t >= 0 && b.sq[t] == knight) return true;
  }
  for (const auto &d : MATCH_KING_STEPS) {
    int t = MatchStep(s, d[0], d[1]);
    if (t >= 0 && b.sq[t] == king) return true;
  }
  for (int kind = 0; kind < 2; kind++) {
    const int(*dirs)[2] = kind ? MATCH_LINES : MATCH_DIAGONALS;
    char slider = kind ? rook : bishop;
    for (int i = 0; i < 4; i++)
      for (int t = MatchStep(s, dirs[i][0], dirs[i][1]); t >= 0; t = MatchStep(t, dirs[i][0], dirs[i][1])) {
        if (b.sq[t] == '.') continue;
        if (b.sq[t] == slider || b.sq[t] == queen) return true;
        break;
      }
  }
  return false;
}

inline int MatchKingSquare(const MatchBoard &b, bool white) {
  for (int s = 0; s < 64; s++)
    if (b.sq[s] == (white ? 'K' : 'k')) return s;
  return -1;
}

inline bool MatchInCheck(const MatchBoard &b) {
  int k = MatchKingSquare(b, b.white);
  return k >= 0 && MatchAttacked(b, k, !b.white);
}

// Plays a move from the legal list (no test of its own): updates rights, en passant, counters.
inline void MatchMakeMove(MatchBoard *b, const MatchMove &m) {
  char piece = b->sq[m.from];
  bool pawn = piece == 'P' || piece == 'p';
  if (m.castle) {  // both leave before either lands: each may land where the other stood
    char rook = b->sq[m.to];
    int bit = (b->white ? 0 : 2) + (m.to < m.from ? 1 : 0);
    b->sq[m.from] = b->sq[m.to] = '.';
    b->sq[MatchCastleKingTo(bit)] = piece;
    b->sq[MatchCastleRookTo(bit)] = rook;
    b->castle &= b->white ? ~(MATCH_WK | MATCH_WQ) : ~(MATCH_BK | MATCH_BQ);
    b->ep = -1;
    b->halfmove++;
    if (!b->white) b->fullmove++;
    b->white = !b->white;
    return;
  }
  bool capture = b->sq[m.to] != '.';
  if (pawn && m.to == b->ep) {  // en passant: the captured pawn stands beside the origin
    b->sq[MatchRank(m.from) * 8 + MatchFile(m.to)] = '.';
    capture = true;
  }
  b->sq[m.to] = m.promo ? (char)(b->white ? toupper(m.promo) : m.promo) : piece;
  b->sq[m.from] = '.';
  // A right is lost when the king or that rook leaves its square or the rook is captured there.
  for (int s : {m.from, m.to}) {
    if (s == b->king_home[0]) b->castle &= ~(MATCH_WK | MATCH_WQ);
    if (s == b->king_home[1]) b->castle &= ~(MATCH_BK | MATCH_BQ);
    for (int bit = 0; bit < 4; bit++)
      if (s == b->rook_home[bit]) b->castle &= ~(1 << bit);
  }
  b->ep = pawn && abs(m.to - m.from) == 16 ? (m.from + m.to) / 2 : -1;
  b->halfmove = pawn || capture ? 0 : b->halfmove + 1;
  if (!b->white) b->fullmove++;
  b->white = !b->white;
}

inline MatchBoard MatchAfter(MatchBoard b, const MatchMove &m) {
  MatchMakeMove(&b, m);
  return b;
}

// A capture or a promotion: the move changes the material.
inline bool MatchConversion(const MatchBoard &b, const MatchMove &m) {
  return (!m.castle && b.sq[m.to] != '.') || m.promo || ((b.sq[m.from] == 'P' || b.sq[m.from] == 'p') && m.to == b.ep);
}

// Every legal move of the side to move.
inline std::vector<MatchMove> MatchLegalMoves(const MatchBoard &b) {
  std::vector<MatchMove> pseudo, legal;
  bool w = b.white;
  auto add = [&](int from, int to) { pseudo.push_back({from, to, 0}); };
  for (int s = 0; s < 64; s++) {
    char p = b.sq[s];
    if (!MatchIsOwn(p, w)) continue;
    switch (toupper(p)) {
      case 'P': {
        int fwd = w ? 1 : -1, last = w ? 7 : 0, home = w ? 1 : 6;
        auto pawn_to = [&](int to) {
          if (MatchRank(to) == last)
            for (char promo : {'q', 'r', 'b', 'n'}) pseudo.push_back({s, to, promo});
          else
            add(s, to);
        };
        int t = MatchStep(s, 0, fwd);
        if (t >= 0 && b.sq[t] == '.') {
          pawn_to(t);
          int t2 = MatchStep(t, 0, fwd);
          if (MatchRank(s) == home && t2 >= 0 && b.sq[t2] == '.') add(s, t2);
        }
        for (int df : {-1, 1}) {
          int c = MatchStep(s, df, fwd);
          if (c >= 0 && (MatchIsEnemy(b.sq[c], w) || c == b.ep)) pawn_to(c);
        }
        break;
      }
      case 'N':
      case 'K': {
        const int(*steps)[2] = toupper(p) == 'N' ? MATCH_KNIGHT_STEPS : MATCH_KING_STEPS;
        for (int i = 0; i < 8; i++) {
          int t = MatchStep(s, steps[i][0], steps[i][1]);
          if (t >= 0 && !MatchIsOwn(b.sq[t], w)) add(s, t);
        }
        break;
      }
      default: {  // sliders
        bool diag = toupper(p) != 'R', line = toupper(p) != 'B';
        for (int kind = 0; kind < 2; kind++) {
          if (!(kind ? line : diag)) continue;
          const int(*dirs)[2] = kind ? MATCH_LINES : MATCH_DIAGONALS;
          for (int i = 0; i < 4; i++)
            for (int t = MatchStep(s, dirs[i][0], dirs[i][1]); t >= 0; t = MatchStep(t, dirs[i][0], dirs[i][1])) {
              if (MatchIsOwn(b.sq[t], w)) break;
              add(s, t);
              if (b.sq[t] != '.') break;
            }
        }
      }
    }
  }
  // Castling: the right, its king and rook at home, every square either crosses or reaches empty
  // but for these two, and no attack on the king's start or path (its destination is tested with
  // the other moves below, after the rook has moved).
  for (int bit = w ? 0 : 2; bit < (w ? 2 : 4); bit++) {
    int king = b.king_home[w ? 0 : 1], rook = b.rook_home[bit];
    if (!(b.castle & (1 << bit)) || b.sq[king] != (w ? 'K' : 'k') || b.sq[rook] != (w ? 'R' : 'r')) continue;
    int king_to = MatchCastleKingTo(bit), rook_to = MatchCastleRookTo(bit);
    bool open = true;
    for (int s = std::min({king, king_to, rook, rook_to}); s <= std::max({king, king_to, rook, rook_to}); s++) {
      bool crossed = (s - king) * (s - king_to) <= 0 || (s - rook) * (s - rook_to) <= 0;
      if (crossed && s != king && s != rook && b.sq[s] != '.') open = false;
      if ((s - king) * (s - king_to) <= 0 && (s == king || s != king_to) && MatchAttacked(b, s, !w)) open = false;
    }
    if (open) pseudo.push_back({king, rook, 0, true});
  }
  for (const MatchMove &m : pseudo) {
    MatchBoard after = b;
    MatchMakeMove(&after, m);
    int k = MatchKingSquare(after, w);
    if (k >= 0 && !MatchAttacked(after, k, !w)) legal.push_back(m);
  }
  return legal;
}

inline std::string MatchSquareText(int s) { return std::string{(char)('a' + MatchFile(s)), (char)('1' + MatchRank(s))}; }

// Castling in standard chess is the king's step to the g- or c-file ("e1g1"), in Chess960 the king
// taking its own rook ("e1h1"); the board tells which.
inline std::string MatchMoveText(const MatchMove &m, bool chess960 = false) {
  if (m.castle && !chess960)
    return MatchSquareText(m.from) + MatchSquareText(MatchCastleKingTo((m.from >= 56 ? 2 : 0) + (m.to < m.from ? 1 : 0)));
  std::string text = MatchSquareText(m.from) + MatchSquareText(m.to);
  if (m.promo) text += m.promo;
  return text;
}

// Reads a move in UCI text ("e2e4", "e7e8q", castling as the king's two-square step). True only
// for a legal move of the position.
inline bool MatchParseMove(const MatchBoard &b, const std::string &text, MatchMove *move) {
  for (const MatchMove &m : MatchLegalMoves(b))
    if (MatchMoveText(m, b.chess960) == text) {
      *move = m;
      return true;
    }
  return false;
}

// No men, White to move, no rights, counters at their start.
inline MatchBoard MatchEmptyBoard() {
  MatchBoard b;
  for (char &c : b.sq) c = '.';
  b.white = true;
  b.castle = 0;
  b.ep = -1;
  b.halfmove = 0;
  b.fullmove = 1;
  b.chess960 = false;
  b.king_home[0] = 4, b.king_home[1] = 60;
  b.rook_home[0] = 7, b.rook_home[1] = 0, b.rook_home[2] = 63, b.rook_home[3] = 56;
  return b;
}

// Reads a FEN (the move counters may be missing). On failure returns false with a reason. In
// Chess960 the castling field may also name rooks by their files (Shredder-FEN, X-FEN), and K or Q
// is the outermost rook on that side of the king.
inline bool MatchParseFen(const std::string &fen, MatchBoard *b, std::string *error, bool chess960 = false) {
  MatchBoard r = MatchEmptyBoard();
  r.chess960 = chess960;
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < fen.size()) {
    while (i < fen.size() && isspace((unsigned char)fen[i])) i++;
    size_t j = i;
    while (j < fen.size() && !isspace((unsigned char)fen[j])) j++;
    if (j > i) fields.push_back(fen.substr(i, j - i));
    i = j;
  }
  if (fields.size() < 4 || fields.size() > 6) return *error = "a FEN has four to six fields", false;
  int rank = 7, file = 0;
  for (char c : fields[0]) {
    if (c == '/') {
      if (file != 8 || rank == 0) return *error = "rank " + std::to_string(rank + 1) + " is not 8 squares", false;
      rank--, file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
      if (file > 8) return *error = "rank " + std::to_string(rank + 1) + " is too long", false;
    } else if (std::string("PNBRQKpnbrqk").find(c) != std::string::npos) {
      if (file > 7) return *error = "rank " + std::to_string(rank + 1) + " is too long", false;
      r.sq[rank * 8 + file++] = c;
    } else {
      return *error = std::string("unknown piece letter '") + c + "'", false;
    }
  }
  if (rank != 0 || file != 8) return *error = "the board is not 8 ranks of 8 squares", false;
  if (fields[1] != "w" && fields[1] != "b") return *error = "the side to move is not 'w' or 'b'", false;
  r.white = fields[1] == "w";
  if (fields[2] != "-")
    for (char c : fields[2]) {
      size_t bit = std::string("KQkq").find(c);
      if (chess960) {
        bool white = isupper((unsigned char)c);
        int back = white ? 0 : 56, king = -1, rook = -1;
        for (int f = 0; f < 8; f++)
          if (r.sq[back + f] == (white ? 'K' : 'k')) king = back + f;
        char upper = (char)toupper((unsigned char)c);
        if (king < 0) return *error = "castling without a king on its first rank", false;
        if (upper == 'K' || upper == 'Q') {  // the outermost rook on that side
          for (int f = upper == 'K' ? 7 : 0; f != MatchFile(king); f += upper == 'K' ? -1 : 1)
            if (r.sq[back + f] == (white ? 'R' : 'r')) {
              rook = back + f;
              break;
            }
        } else if (upper >= 'A' && upper <= 'H') {
          rook = back + (upper - 'A');
        }
        if (rook < 0 || rook == king || r.sq[rook] != (white ? 'R' : 'r'))
          return *error = "bad castling field '" + fields[2] + "'", false;
        bit = (white ? 0 : 2) + (rook < king ? 1 : 0);
        r.king_home[white ? 0 : 1] = king;
        r.rook_home[bit] = rook;
      }
      if (bit == std::string::npos) return *error = "bad castling field '" + fields[2] + "'", false;
      r.castle |= 1 << bit;
    }
  if (fields[3] != "-") {
    const std::string &e = fields[3];
    if (e.size() != 2 || e[0] < 'a' || e[0] > 'h' || e[1] != (r.white ? '6' : '3'))
      return *error = "bad en passant square '" + e + "'", false;
    r.ep = (e[1] - '1') * 8 + (e[0] - 'a');
  }
  for (size_t f = 4; f < fields.size(); f++) {
    char *end;
    long v = strtol(fields[f].c_str(), &end, 10);
    if (*end || v < 0 || v > 100000) return *error = "bad move counter '" + fields[f] + "'", false;
    (f == 4 ? r.halfmove : r.fullmove) = (int)v;
  }
  int kings[2] = {0, 0};
  for (int s = 0; s < 64; s++) {
    if (r.sq[s] == 'K') kings[0]++;
    if (r.sq[s] == 'k') kings[1]++;
    if ((r.sq[s] == 'P' || r.sq[s] == 'p') && (MatchRank(s) == 0 || MatchRank(s) == 7))
      return *error = "a pawn stands on the first or last rank", false;
  }
  if (kings[0] != 1 || kings[1] != 1) return *error = "each side needs exactly one king", false;
  int other_king = MatchKingSquare(r, !r.white);
  if (MatchAttacked(r, other_king, r.white)) return *error = "the side not to move is in check", false;
  // Rights whose king or rook has left its square cannot be used; drop them.
  if (r.sq[r.king_home[0]] != 'K') r.castle &= ~(MATCH_WK | MATCH_WQ);
  if (r.sq[r.king_home[1]] != 'k') r.castle &= ~(MATCH_BK | MATCH_BQ);
  for (int bit = 0; bit < 4; bit++)
    if (r.sq[r.rook_home[bit]] != (bit < 2 ? 'R' : 'r')) r.castle &= ~(1 << bit);
  // Likewise an en passant square that no double step can have made.
  if (r.ep >= 0) {
    int pushed = r.ep + (r.white ? -8 : 8), origin = r.ep + (r.white ? 8 : -8);
    if (r.sq[pushed] != (r.white ? 'p' : 'P') || r.sq[r.ep] != '.' || r.sq[origin] != '.') r.ep = -1;
  }
  *b = r;
  return true;
}

// The placement field of a FEN for 64 squares (a1 first) of FEN letters, '.' (or 0) empty.
inline std::string MatchBoardField(const char sq[64]) {
  std::string s;
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      char p = sq[rank * 8 + file];
      if (p == '.' || !p) {
        empty++;
        continue;
      }
      if (empty) s += (char)('0' + empty);
      empty = 0;
      s += p;
    }
    if (empty) s += (char)('0' + empty);
    if (rank) s += '/';
  }
  return s;
}

inline std::string MatchCastleField(int castle) {
  std::string s;
  for (int bit = 0; bit < 4; bit++)
    if (castle & (1 << bit)) s += "KQkq"[bit];
  return s.empty() ? "-" : s;
}

// Chess960: the file letter of each right's rook (Shredder-FEN).
inline std::string MatchCastleField(const MatchBoard &b) {
  if (!b.chess960) return MatchCastleField(b.castle);
  std::string s;
  for (int bit = 0; bit < 4; bit++)
    if (b.castle & (1 << bit)) s += (char)((bit < 2 ? 'A' : 'a') + MatchFile(b.rook_home[bit]));
  return s.empty() ? "-" : s;
}

// The FEN of a board, field by field: the placement, the side to move, castling rights, en
// passant square and the two counters.
inline std::vector<std::string> MatchFenFields(const MatchBoard &b) {
  return {MatchBoardField(b.sq), b.white ? "w" : "b", MatchCastleField(b),
          b.ep >= 0 ? MatchSquareText(b.ep) : "-", std::to_string(b.halfmove), std::to_string(b.fullmove)};
}

inline std::string MatchBoardFen(const MatchBoard &b) {
  std::string fen;
  for (const std::string &f : MatchFenFields(b)) fen += (fen.empty() ? "" : " ") + f;
  return fen;
}

// Two positions repeat when the same side is to move with the same pieces, the same castling
// rights and the same en passant capture; an en passant square that no pawn can use is ignored.
inline std::string MatchRepetitionKey(const MatchBoard &b) {
  std::string key(b.sq, 64);
  key += b.white ? 'w' : 'b';
  key += (char)('A' + b.castle);
  bool ep_usable = false;
  if (b.ep >= 0)
    for (const MatchMove &m : MatchLegalMoves(b))
      if (m.to == b.ep && toupper(b.sq[m.from]) == 'P') ep_usable = true;
  key += ep_usable ? (char)('a' + MatchFile(b.ep)) : '-';
  return key;
}

inline bool MatchGameStart(MatchGame *g, const std::string &fen, std::string *error, bool chess960 = false) {
  if (!MatchParseFen(fen, &g->board, error, chess960)) return false;
  g->keys.assign(1, MatchRepetitionKey(g->board));
  g->moves.clear();
  return true;
}

inline void MatchGamePlay(MatchGame *g, const MatchMove &m) {
  MatchMakeMove(&g->board, m);
  g->keys.push_back(MatchRepetitionKey(g->board));
  g->moves.push_back(m);
}

// No sequence of legal moves can mate: bare kings, one minor piece, or only bishops all on
// squares of one colour.
inline bool MatchInsufficientMaterial(const MatchBoard &b) {
  int knights = 0, bishops_light = 0, bishops_dark = 0;
  for (int s = 0; s < 64; s++) {
    char p = (char)toupper(b.sq[s]);
    if (p == 'P' || p == 'R' || p == 'Q') return false;
    if (p == 'N') knights++;
    if (p == 'B') ((MatchFile(s) + MatchRank(s)) % 2 ? bishops_light : bishops_dark)++;
  }
  int minors = knights + bishops_light + bishops_dark;
  return minors <= 1 || (knights == 0 && (bishops_light == 0 || bishops_dark == 0));
}

inline MatchVerdict MatchAdjudicate(const MatchGame &g) {
  const MatchBoard &b = g.board;
  if (MatchLegalMoves(b).empty()) {
    if (MatchInCheck(b)) return {b.white ? MATCH_BLACK_WINS : MATCH_WHITE_WINS, "checkmate"};
    return {MATCH_DRAW, "stalemate"};
  }
  if (MatchInsufficientMaterial(b)) return {MATCH_DRAW, "insufficient-material"};
  // Only positions since the last capture or pawn move can repeat the current one.
  int seen = 0;
  size_t n = g.keys.size();
  for (size_t back = 0; back <= (size_t)b.halfmove && back < n; back++)
    if (g.keys[n - 1 - back] == g.keys.back()) seen++;
  if (seen >= 3) return {MATCH_DRAW, "threefold-repetition"};
  if (b.halfmove >= 100) return {MATCH_DRAW, "fifty-move-rule"};
  return {MATCH_ONGOING, ""};
}
