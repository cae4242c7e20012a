// The session generator of the fuzzing harness (tools/fuzz.cpp): random UCI sessions for the
// engine, made of valid commands and of mutated ones (bad FENs, illegal moves, odd option values,
// odd "go" words, garbage bytes, overlong lines, CR/LF mixes, split writes, early end of input).
//
// A session is a list of steps: bytes to write, pauses, waits for an output line, and the end of
// input. Everything comes from one random source seeded with the seed and the session's index,
// so a session can be made again alone.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>
#include "match_rules.h"

struct FuzzRng {
  uint64_t state;
  uint64_t Next() {  // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int Below(int n) { return n <= 1 ? 0 : (int)(Next() % (uint64_t)n); }
  int Range(int lo, int hi) { return lo + Below(hi - lo + 1); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <class T> const T &Pick(const std::vector<T> &v) { return v[Below((int)v.size())]; }
};

enum FuzzStepKind { STEP_WRITE, STEP_PAUSE, STEP_AWAIT, STEP_CLOSE };

// STEP_WRITE: bytes. STEP_PAUSE: ms. STEP_AWAIT: up to ms for an output line that begins with
// bytes. STEP_CLOSE: end of input.
struct FuzzStep {
  FuzzStepKind kind;
  std::string bytes;
  int ms;
};
using FuzzSession = std::vector<FuzzStep>;

// ---------------------------------------------------------------- positions

// Valid positions with something to test: mate and stalemate at the root, castling, en passant
// (also one that would uncover the king), pins, checks, promotions, 218 legal moves.
inline const std::vector<std::string> FUZZ_FENS = {
    MATCH_START_FEN,
    "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1",
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
    "4k3/8/8/8/8/8/3PPP2/r3K3 w - - 0 1",
    "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "8/8/8/KPp4r/8/8/8/4k3 w - c6 0 1",
    "8/8/8/8/k2Pp2Q/8/8/3K4 b - d3 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1",
    "4k3/8/8/8/8/8/5r2/R3K2R w KQ - 0 1",
    "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1",
    "8/P7/8/8/8/8/7p/K6k w - - 0 1",
    "8/8/8/8/8/8/6k1/4K2R w K - 99 120",
};

inline MatchBoard FuzzParse(const std::string &fen, bool chess960 = false) {
  MatchBoard b;
  std::string error;
  MatchParseFen(fen, &b, &error, chess960);  // the callers give valid positions only
  return b;
}

// A Chess960 back rank: bishops on squares of both colours, queen and knights on free squares,
// then rook, king, rook on the three left over, in that order.
inline std::string FuzzChess960Rank(FuzzRng &rng) {
  std::string rank(8, '.');
  rank[2 * rng.Below(4)] = 'B';
  rank[2 * rng.Below(4) + 1] = 'B';
  auto place = [&](char piece) {
    std::vector<int> free;
    for (int f = 0; f < 8; f++)
      if (rank[f] == '.') free.push_back(f);
    rank[rng.Pick(free)] = piece;
  };
  place('Q');
  place('N');
  place('N');
  const char *rest = "RKR";
  for (int f = 0; f < 8; f++)
    if (rank[f] == '.') rank[f] = *rest++;
  return rank;
}

// A Chess960 start position (now and then a double Chess960 one, a setup of its own for each
// side) with all rights, some of them, or the X-FEN letters KQkq.
inline MatchBoard FuzzChess960Start(FuzzRng &rng) {
  const std::string white = FuzzChess960Rank(rng), black = rng.Chance(25) ? FuzzChess960Rank(rng) : white;
  std::string field;
  if (rng.Chance(15)) {
    field = "KQkq";
  } else {
    for (int side = 0; side < 2; side++)
      for (int f = 7; f >= 0; f--)
        if ((side ? black : white)[f] == 'R' && rng.Chance(85)) field += (char)((side ? 'a' : 'A') + f);
    if (field.empty()) field = "-";
  }
  std::string lower = black;
  for (char &c : lower) c = (char)tolower(c);
  return FuzzParse(lower + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w " + field + " - 0 1", true);
}

// A random game from b; with 'back' percent a side takes back its previous move where it can, so
// positions repeat. The words played are appended to moves.
inline MatchBoard FuzzPlayout(FuzzRng &rng, MatchBoard b, int plies, int back, std::vector<std::string> *moves) {
  std::vector<MatchMove> mine;  // the moves played, to undo one two plies later
  for (int ply = 0; ply < plies; ply++) {
    std::vector<MatchMove> legal = MatchLegalMoves(b);
    if (legal.empty()) break;
    MatchMove m = rng.Pick(legal);
    // Chess960 games castle often, so that the king-takes-rook notation gets played.
    if (b.chess960 && rng.Chance(30))
      for (const MatchMove &c : legal)
        if (c.castle) m = c;
    if (mine.size() >= 2 && rng.Chance(back)) {
      const MatchMove &old = mine[mine.size() - 2];
      MatchMove reverse;
      if (!old.promo && MatchParseMove(b, MatchMoveText({old.to, old.from, 0}), &reverse)) m = reverse;
    }
    moves->push_back(MatchMoveText(m, b.chess960));
    mine.push_back(m);
    MatchMakeMove(&b, m);
  }
  return b;
}

// A valid position: from the table (in Chess960 also a start position of the variant), or a
// random game from one of its positions.
inline MatchBoard FuzzValidBoard(FuzzRng &rng, bool chess960 = false) {
  MatchBoard b = !chess960          ? FuzzParse(rng.Chance(40) ? MATCH_START_FEN : rng.Pick(FUZZ_FENS))
                 : rng.Chance(50) ? FuzzChess960Start(rng)
                                  : FuzzParse(rng.Pick(FUZZ_FENS), true);
  if (rng.Chance(50)) {
    std::vector<std::string> ignored;
    b = FuzzPlayout(rng, b, rng.Range(1, 120), 20, &ignored);
  }
  return b;
}

inline std::string FuzzJoin(const std::vector<std::string> &words, FuzzRng &rng, bool odd_blanks) {
  std::string s;
  for (size_t i = 0; i < words.size(); i++) {
    if (i) s += odd_blanks ? rng.Pick(std::vector<std::string>{" ", "  ", "\t", " \t ", "   "}) : " ";
    s += words[i];
  }
  return s;
}

// An empty square of the board in the given ranks (-1 if none).
inline int FuzzEmptySquare(FuzzRng &rng, const MatchBoard &b, int rank_lo, int rank_hi) {
  std::vector<int> empty;
  for (int s = rank_lo * 8; s < rank_hi * 8 + 8; s++)
    if (b.sq[s] == '.') empty.push_back(s);
  return empty.empty() ? -1 : rng.Pick(empty);
}

// FEN fields with one fault (or odd but valid formatting).
inline std::string FuzzMutatedFen(FuzzRng &rng, bool chess960 = false) {
  MatchBoard b = FuzzValidBoard(rng, chess960);
  std::vector<std::string> f = MatchFenFields(b);
  switch (rng.Below(14)) {
    case 0:  // fields missing
      for (int n = rng.Range(1, 3); n > 0 && !f.empty(); n--) f.erase(f.begin() + rng.Below((int)f.size()));
      break;
    case 1:  // fields too many
      for (int n = rng.Range(1, 3); n > 0; n--) f.push_back(rng.Pick(std::vector<std::string>{"0", "1", "x", "-", "w"}));
      break;
    case 2:  // extra kings, up to nine of one colour
      for (int n = rng.Range(1, 8); n > 0; n--) {
        int s = FuzzEmptySquare(rng, b, 0, 7);
        if (s >= 0) b.sq[s] = rng.Chance(70) ? (b.white ? 'k' : 'K') : (b.white ? 'K' : 'k');
      }
      f[0] = MatchBoardField(b.sq);
      break;
    case 3:  // a king missing
      for (int s = 0; s < 64; s++)
        if ((b.sq[s] == 'K' && rng.Chance(50)) || (b.sq[s] == 'k' && rng.Chance(60))) b.sq[s] = '.';
      f[0] = MatchBoardField(b.sq);
      break;
    case 4: {  // a pawn on the first or last rank
      int rank = rng.Chance(50) ? 0 : 7, s = FuzzEmptySquare(rng, b, rank, rank);
      if (s >= 0) b.sq[s] = rng.Chance(50) ? 'P' : 'p';
      f[0] = MatchBoardField(b.sq);
      break;
    }
    case 5: {  // the side not to move in check: a queen of the mover beside the other king
      int k = MatchKingSquare(b, !b.white);
      for (const auto &d : MATCH_KING_STEPS) {
        int t = MatchStep(k, d[0], d[1]);
        if (t >= 0 && b.sq[t] == '.') {
          b.sq[t] = b.white ? 'Q' : 'q';
          break;
        }
      }
      f[0] = MatchBoardField(b.sq);
      break;
    }
    case 6:  // castling rights that cannot be
      f[2] = rng.Pick(std::vector<std::string>{"KQkq", "kqKQ", "KKQQ", "X", "KQkqKQkq", "Kk-", "-K", "qk", "KQkqx",
                                                std::string(300, 'K')});
      break;
    case 7:  // en passant squares that cannot be
      f[3] = rng.Pick(std::vector<std::string>{"e4", "e9", "i3", "e33", "E3", "-e3", "a6", "h3", "00", "e", "d6", "c3"});
      break;
    case 8:  // overlong fields
      f[rng.Below(6)] = rng.Chance(50) ? std::string(rng.Range(250, 3000), rng.Chance(50) ? 'w' : '8')
                                       : std::string("99999999999999999999999");
      break;
    case 9: {  // ranks of the wrong length or count, unknown letters
      std::string &board = f[0];
      size_t at = (size_t)rng.Below((int)board.size());
      board.insert(at, rng.Pick(std::vector<std::string>{"9", "0", "X", "/", "/8", "p", "1", "//", "k"}));
      if (rng.Chance(30)) board = board.substr(0, (size_t)rng.Below((int)board.size()));
      break;
    }
    case 10:  // valid position, odd blanks around it
      return rng.Pick(std::vector<std::string>{" ", "\t", "  "}) + FuzzJoin(f, rng, true) + rng.Pick(std::vector<std::string>{"", " ", "\t"});
    case 11:  // odd move counters
      f[rng.Chance(50) ? 4 : 5] = rng.Pick(std::vector<std::string>{"-1", "0.5", "abc", "1e3", "+3", "4294967296", "256"});
      break;
    case 12:  // more men than a side can have
      for (int n = rng.Range(8, 16); n > 0; n--) {
        int s = FuzzEmptySquare(rng, b, 1, 6);
        if (s >= 0) b.sq[s] = rng.Pick(std::vector<char>{'Q', 'q', 'N', 'R', 'P', 'p'});
      }
      f[0] = MatchBoardField(b.sq);
      break;
    default:  // side field
      f[1] = rng.Pick(std::vector<std::string>{"x", "W", "white", "bw", "-", ""});
      break;
  }
  return FuzzJoin(f, rng, rng.Chance(20));
}

// A word that is not a legal move of b: another side's move, a piece sent where it cannot go, a
// king into check, castling without the right, promotions spelled wrong, plain garbage.
inline std::string FuzzIllegalWord(FuzzRng &rng, const MatchBoard &b) {
  std::vector<MatchMove> legal = MatchLegalMoves(b);
  auto is_legal = [&](const std::string &w) {
    MatchMove m;
    return MatchParseMove(b, w, &m);
  };
  for (int tries = 0; tries < 20; tries++) {
    std::string w;
    switch (rng.Below(8)) {
      case 0: {  // a move of the side not to move
        MatchBoard other = b;
        other.white = !other.white;
        other.ep = -1;
        std::vector<MatchMove> theirs = MatchLegalMoves(other);
        if (!theirs.empty()) w = MatchMoveText(rng.Pick(theirs));
        break;
      }
      case 1:
      case 2: {  // one of the mover's pieces to any square (pins, checks, blocked paths)
        std::vector<int> own;
        for (int s = 0; s < 64; s++)
          if (MatchIsOwn(b.sq[s], b.white)) own.push_back(s);
        if (!own.empty()) w = MatchSquareText(rng.Pick(own)) + MatchSquareText(rng.Below(64));
        break;
      }
      case 3:  // castling; in Chess960 also the king onto any square of its first rank
        w = rng.Pick(std::vector<std::string>{"e1g1", "e1c1", "e8g8", "e8c8", "e1h1", "e8a8"});
        if (b.chess960 && rng.Chance(60)) {
          int k = MatchKingSquare(b, b.white);
          if (k >= 0) w = MatchSquareText(k) + MatchSquareText((b.white ? 0 : 56) + rng.Below(8));
        }
        break;
      case 4:  // promotions spelled wrong, or a move with a letter after it
        if (!legal.empty()) {
          MatchMove m = rng.Pick(legal);
          w = MatchMoveText({m.from, m.to, 0});
          w += m.promo ? rng.Pick(std::vector<std::string>{"", "Q", "k", "p", "x"}) : rng.Pick(std::vector<std::string>{"q", "n"});
        }
        break;
      case 5:  // a legal move taken back by the same side
        if (!legal.empty()) {
          MatchMove m = rng.Pick(legal);
          w = MatchMoveText({m.to, m.from, 0});
        }
        break;
      default:
        w = rng.Pick(std::vector<std::string>{"", "e2", "e2e", "E2E4", "e2-e4", "0000", "a1a1", "xyz", "e9e4", "i2i4",
                                              "e2e4x", "NULL", "@@@@", std::string(300, 'e'), "e7e8qq", "1234"});
        break;
    }
    if (!w.empty() && !is_legal(w)) return w;
  }
  return "a1a1";
}

// Pairs of a position and a word that only a full legality test rejects.
inline const std::vector<std::pair<std::string, std::string>> FUZZ_ILLEGAL = {
    {"8/8/8/KPp4r/8/8/8/4k3 w - c6 0 1", "b5c6"},          // en passant uncovers the king
    {"8/8/8/8/k2Pp2Q/8/8/3K4 b - d3 0 1", "e4d3"},         // the same for Black
    {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "e2c3"},         // pinned knight
    {"4k3/8/8/8/8/8/3PPP2/r3K3 w - - 0 1", "d2d3"},        // ignores the check
    {"4k3/8/8/8/8/8/5r2/R3K2R w KQ - 0 1", "e1g1"},        // castles through an attacked square
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1e3"},      // not a king step
};

// ---------------------------------------------------------------- options

struct FuzzOption {
  const char *name;
  char type;  // 's' spin, 'c' check, 't' string, 'b' button
  int min, max;
};

inline const std::vector<FuzzOption> FUZZ_OPTIONS = {
    {"Hash", 's', 1, 64},  // the harness keeps the table sizes small
    {"PawnsHash", 's', 1, 16},
    {"PVHash", 's', 1, 16},
    {"TitanicMode", 'c', 0, 0},
    {"TitanicCPUsSizings", 's', 1, 8},
    {"Ponder", 'c', 0, 0},
    {"VerifyNullMove", 'c', 0, 0},
    {"AlternativeTimeUsage", 'c', 0, 0},
    {"AllowInstantMoveFromHash", 'c', 0, 0},
    {"BufferTime", 's', 0, 10000},
    {"OutputDelay", 's', 0, 60000},
    {"ZarthTripleBaseDirectory", 't', 0, 0},
    {"LoadZarthTripleBases", 'b', 0, 0},
    {"ZarthTotalBaseDirectory", 't', 0, 0},
    {"RegisterZarthTotalBases", 'b', 0, 0},
    {"ZarthTotalBaseCacheSize", 's', 1, 1024},
    {"MultiPV", 's', 1, 250},
    {"MultiCentiPawnPV", 's', 1, 65535},
    {"RandomCount", 's', 0, 8},
    {"RandomBits", 's', 1, 3},
    {"WhiteBishopPair", 's', 1, 150},
    {"WhitePawn", 's', 50, 200},
    {"WhiteKnight", 's', 150, 500},
    {"WhiteLightBishop", 's', 150, 500},
    {"WhiteDarkBishop", 's', 150, 500},
    {"WhiteRook", 's', 300, 700},
    {"WhiteQueen", 's', 500, 1500},
    {"BlackBishopPair", 's', 1, 150},
    {"BlackPawn", 's', 50, 200},
    {"BlackKnight", 's', 150, 500},
    {"BlackLightBishop", 's', 150, 500},
    {"BlackDarkBishop", 's', 150, 500},
    {"BlackRook", 's', 300, 700},
    {"BlackQueen", 's', 500, 1500},
    {"MaterialWeighting", 's', 512, 2048},
    {"KingSafetyWeighting", 's', 512, 2048},
    {"PawnsWeighting", 's', 512, 2048},
    {"AlwaysAnalyze", 'c', 0, 0},
    {"TryPVinAnalysis", 'c', 0, 0},
    {"SendCurrmove", 'c', 0, 0},
    {"DoHashFull", 'c', 0, 0},
    {"TimeEasyFactor", 's', 10, 100},
    {"TimeEasyFactorPonder", 's', 10, 100},
    {"TimeBattleFactor", 's', 10, 500},
    {"TimeOrdinaryFactor", 's', 10, 500},
    {"TimeAbsolutePercent", 's', 10, 100},
    {"TimeDesiredMillis", 's', 10, 1000},
    {"TimeBookExitMoves", 's', 0, 20},
    {"ExtraExtendInCheck", 'c', 0, 0},
    {"Threads", 's', 1, 8},
};

inline std::string FuzzOptionValue(FuzzRng &rng, const FuzzOption &o) {
  bool table_size = o.max <= 64 && (std::string(o.name).find("Hash") != std::string::npos);
  switch (o.type) {
    case 's':
      if (table_size)  // never more than the harness allows, however the engine reads the text
        return rng.Pick(std::vector<std::string>{std::to_string(rng.Range(o.min, o.max)), "0", "-5", "1", "16.7", "abc",
                                                 "", "8.", "+4", " 2", "-0", std::to_string(o.max)});
      switch (rng.Below(4)) {
        case 0: return std::to_string(rng.Range(o.min, o.max));
        case 1: return std::to_string(rng.Chance(50) ? o.min : o.max);
        case 2: return std::to_string(rng.Chance(50) ? o.min - rng.Range(1, 3) : o.max + rng.Range(1, 3));
        default:
          return rng.Pick(std::vector<std::string>{"-1", "0", "99999999999", "-99999999999", "2147483648", "-2147483649",
                                                   "12.7", "-3.5", "abc", "", "0x10", "1e3", "+5", "  7", "7 8",
                                                   std::string(400, '9')});
      }
    case 'c':
      return rng.Pick(std::vector<std::string>{"true", "false", "true", "false", "TRUE", "1", "", "yes", "truex", " true"});
    case 't':
      return rng.Pick(std::vector<std::string>{"/tmp/none", "", "a b c", "<empty>", std::string(rng.Range(1000, 3000), 'd'),
                                               "\xff\xfe", "NULL"});
    default:
      return rng.Pick(std::vector<std::string>{"", "x"});
  }
}

inline std::string FuzzSetOption(FuzzRng &rng) {
  const FuzzOption &o = rng.Pick(FUZZ_OPTIONS);
  std::string v = FuzzOptionValue(rng, o);
  switch (rng.Below(12)) {
    case 0: return std::string("setoption name ") + o.name;
    case 1: return std::string("setoption name ") + o.name + " value";
    case 2: return std::string("setoption name  ") + o.name + " value " + v;
    case 3: {
      std::string lower = o.name;
      for (char &c : lower) c = (char)tolower(c);
      return "setoption name " + lower + " value " + v;
    }
    case 4: return rng.Pick(std::vector<std::string>{"setoption name Unknown value 3", "setoption name", "setoption",
                                                     "setoption name Hashx value 8", "setoption value 8"});
    default: return std::string("setoption name ") + o.name + (o.type == 'b' ? "" : " value " + v);
  }
}

// ---------------------------------------------------------------- "go"

// A number with now and then a fault: negative, fractional, huge, missing, not a number.
inline std::string FuzzNumber(FuzzRng &rng, int lo, int hi) {
  if (!rng.Chance(15)) return std::to_string(rng.Range(lo, hi));
  return rng.Pick(std::vector<std::string>{"-1", "0", "-0", std::to_string(rng.Range(lo, hi)) + ".5", "x", "", "+2",
                                           ".5", "-", "1.2.3", "3,5", "-" + std::to_string(rng.Range(lo, hi))});
}

// A "go" command with small limits. *bounded: it should end by itself soon.
inline std::string FuzzGo(FuzzRng &rng, const MatchBoard &b, bool *bounded) {
  std::vector<std::string> w = {rng.Chance(3) ? "gox" : "go"};
  bool limit = false, endless = false;
  for (int n = rng.Range(0, 4); n > 0; n--) {
    switch (rng.Below(12)) {
      case 0:
      case 1: w.insert(w.end(), {"depth", FuzzNumber(rng, 1, 4)}); limit = true; break;
      case 2: w.insert(w.end(), {"movetime", FuzzNumber(rng, 1, 50)}); limit = true; break;
      case 3:
        w.insert(w.end(), {"wtime", FuzzNumber(rng, 0, 1000), "btime", FuzzNumber(rng, 0, 1000)});
        if (rng.Chance(50)) w.insert(w.end(), {"winc", FuzzNumber(rng, 0, 50), "binc", FuzzNumber(rng, 0, 50)});
        if (rng.Chance(30)) w.insert(w.end(), {"movestogo", FuzzNumber(rng, 1, 30)});
        limit = true;
        break;
      case 4: w.insert(w.end(), {"nodes", FuzzNumber(rng, 1, 20000)}); limit = true; break;
      case 5: w.insert(w.end(), {"mate", FuzzNumber(rng, 1, 3)}); break;
      case 6: w.push_back("infinite"); endless = true; break;
      case 7: w.push_back("ponder"); endless = true; break;
      case 8: {
        w.push_back("searchmoves");
        std::vector<MatchMove> legal = MatchLegalMoves(b);
        for (int k = rng.Range(0, 5); k > 0; k--)
          w.push_back(!legal.empty() && rng.Chance(70) ? MatchMoveText(rng.Pick(legal), b.chess960) : FuzzIllegalWord(rng, b));
        break;
      }
      case 9: w.push_back(rng.Pick(std::vector<std::string>{"foo", "DEPTH", "depthx", "movetime", "nodes", "wtime",
                                                            "searchmove", "-1", "\t", "perft"})); break;
      case 10: w.insert(w.end(), {"wtime", FuzzNumber(rng, 0, 300)}); limit = true; break;
      default: w.insert(w.end(), {"btime", FuzzNumber(rng, 0, 300)}); limit = true; break;
    }
  }
  *bounded = limit && !endless;
  return FuzzJoin(w, rng, rng.Chance(10));
}

// ---------------------------------------------------------------- sessions

struct FuzzBuilder {
  FuzzRng rng;
  FuzzSession steps;
  MatchBoard board;          // the position of the last valid "position" command, for legal words
  bool board_sure = true;    // no other position may be set (a deep perft stays cheap)
  bool over = false;         // the session's input has ended
  bool chess960 = false;     // the session plays Chess960 (UCI_Chess960 on from its start)
};

inline void FuzzWrite(FuzzBuilder &g, const std::string &bytes) { g.steps.push_back({STEP_WRITE, bytes, 0}); }
inline void FuzzPause(FuzzBuilder &g, int ms) { g.steps.push_back({STEP_PAUSE, "", ms}); }
inline void FuzzAwait(FuzzBuilder &g, const std::string &prefix, int ms) { g.steps.push_back({STEP_AWAIT, prefix, ms}); }

// One command line: mostly LF, now and then CR LF; now and then written in pieces with pauses.
inline void FuzzLine(FuzzBuilder &g, const std::string &text, bool plain_end = false) {
  std::string bytes = text + (!plain_end && g.rng.Chance(12) ? "\r\n" : "\n");
  if (bytes.size() < 3 || !g.rng.Chance(10)) return FuzzWrite(g, bytes);
  for (int pieces = g.rng.Range(2, 3); pieces > 1 && bytes.size() > 1; pieces--) {
    size_t cut = 1 + (size_t)g.rng.Below((int)bytes.size() - 1);
    FuzzWrite(g, bytes.substr(0, cut));
    FuzzPause(g, g.rng.Range(1, 25));
    bytes.erase(0, cut);
  }
  FuzzWrite(g, bytes);
}

// A "position" command: mostly valid (start position or a FEN, with a legal move list, now and
// then a long one that repeats positions), else a bad FEN, an illegal move or a broken command.
inline std::string FuzzPosition(FuzzBuilder &g) {
  FuzzRng &rng = g.rng;
  int kind = rng.Below(28);
  if (kind < 3) {
    g.board_sure = false;
    return "position fen " + FuzzMutatedFen(rng, g.chess960) + (rng.Chance(30) ? " moves e2e4" : "");
  }
  if (kind == 3) {
    g.board_sure = false;
    return rng.Pick(std::vector<std::string>{"position", "position ", "position fen", "position fen ", "position startpos garbage",
                                             "position moves e2e4", "positionstartpos", "position startpos moves",
                                             "position startpos  moves  e2e4", "position fen moves e2e4",
                                             "position startpos movese2e4", "position startpos moves e2e4 moves e7e5"});
  }
  if (kind == 4) {
    const auto &pair = rng.Pick(FUZZ_ILLEGAL);
    return "position fen " + pair.first + " moves " + pair.second;
  }
  bool start = rng.Chance(40);
  MatchBoard b = start ? FuzzParse(MATCH_START_FEN, g.chess960) : FuzzValidBoard(rng, g.chess960);
  std::vector<std::string> fields = MatchFenFields(b), moves;
  if (rng.Chance(10)) fields.resize(4);  // the move counters may be left out
  int plies = rng.Chance(8) ? rng.Range(200, 2500) : rng.Range(0, 40);
  MatchBoard end = FuzzPlayout(rng, b, plies, rng.Chance(30) ? 60 : 10, &moves);
  if (kind < 8) {  // an illegal word somewhere in the list
    size_t keep = (size_t)rng.Below((int)moves.size() + 1);
    moves.resize(keep);
    MatchBoard at = b;
    for (const std::string &w : moves) {
      MatchMove m;
      MatchParseMove(at, w, &m);
      MatchMakeMove(&at, m);
    }
    moves.push_back(FuzzIllegalWord(rng, at));
    if (rng.Chance(30)) moves.push_back("e2e4");
  } else {
    g.board = end;
    g.board_sure = true;
  }
  bool odd = rng.Chance(10);
  std::string text = "position " + (start ? std::string("startpos") : "fen " + FuzzJoin(fields, rng, odd));
  if (!moves.empty() || rng.Chance(20)) text += " moves " + FuzzJoin(moves, rng, odd);
  return text;
}

// Random bytes (NUL and bytes above 127 included), now and then after a command word.
inline std::string FuzzGarbage(FuzzRng &rng) {
  std::string s;
  if (rng.Chance(15)) s = rng.Pick(std::vector<std::string>{"isready", "quit", "go", "stop", "position startpos"}) + '\0';
  for (int n = rng.Range(1, 200); n > 0; n--) {
    int c = rng.Below(256);
    s += (char)(c == '\n' ? 0 : c);
  }
  return s;
}

// A line of about 64 KB, on both sides of the longest line the engine takes.
inline void FuzzLongLine(FuzzBuilder &g) {
  size_t length = (size_t)g.rng.Pick(std::vector<int>{65533, 65534, 65534, 65535, 65536, 70000, 140000});
  std::string s;
  switch (g.rng.Below(4)) {
    case 0: s = std::string(length, 'x'); break;
    case 1: s = "go depth 1"; break;
    case 2:  // a game that walks the knights back and forth: thousands of moves
      s = "position startpos moves";
      while (s.size() + 20 <= length) s += " g1f3 g8f6 f3g1 f6g8";
      if (length <= 65534) g.board = FuzzParse(MATCH_START_FEN, g.chess960);
      break;
    default: s = "setoption name ZarthTripleBaseDirectory value "; break;
  }
  s.resize(length, s[0] == 's' && s[1] == 'e' ? 'a' : ' ');
  FuzzLine(g, s, true);
}

// A search, then what a GUI (or a broken one) might send while it runs.
inline void FuzzSearch(FuzzBuilder &g) {
  FuzzRng &rng = g.rng;
  bool bounded;
  FuzzLine(g, FuzzGo(rng, g.board, &bounded));
  int r = rng.Below(100);
  if (bounded && r < 55) {
    FuzzAwait(g, "bestmove", 800);
  } else if (r < 72) {
    FuzzPause(g, rng.Range(0, 40));
    FuzzLine(g, "stop");
    if (rng.Chance(60)) FuzzAwait(g, "bestmove", 400);
  } else if (r < 80) {
    FuzzPause(g, rng.Range(0, 40));
    FuzzLine(g, "ponderhit");
    if (rng.Chance(50)) FuzzLine(g, "stop");
  } else if (r < 90) {
    FuzzWrite(g, "isr");
    FuzzPause(g, rng.Range(1, 30));
    FuzzWrite(g, rng.Chance(80) ? "eady\n" : "eady\r\n");
    if (rng.Chance(50)) FuzzAwait(g, "readyok", 400);
  }  // else the next command arrives during the search
}

// A command that runs long, followed soon by the end of the session.
inline void FuzzLongCommand(FuzzBuilder &g) {
  FuzzLine(g, g.rng.Pick(std::vector<std::string>{"makeundo", "makeundo", "benchmark", "benchmark go infinite", "go infinite",
                                                  "perft 6"}));
  FuzzPause(g, g.rng.Range(0, 30));
  if (g.rng.Chance(40)) {
    FuzzLine(g, "isready");
    if (g.rng.Chance(50)) FuzzAwait(g, "readyok", 400);
  }
  if (g.rng.Chance(50)) FuzzLine(g, "quit");
  g.over = true;
}

inline void FuzzAction(FuzzBuilder &g) {
  FuzzRng &rng = g.rng;
  int r = rng.Below(100);
  if (r < 20) {
    FuzzLine(g, FuzzPosition(g));
  } else if (r < 45) {
    FuzzSearch(g);
  } else if (r < 53) {
    for (int n = rng.Range(1, 3); n > 0; n--) FuzzLine(g, FuzzSetOption(rng));
  } else if (r < 60) {
    FuzzLine(g, "isready");
    if (rng.Chance(30)) FuzzAwait(g, "readyok", 400);
  } else if (r < 64) {
    FuzzLine(g, "stop");
  } else if (r < 66) {
    FuzzLine(g, "ponderhit");
  } else if (r < 70) {
    FuzzLine(g, "ucinewgame");
    g.board = FuzzParse(MATCH_START_FEN, g.chess960);
  } else if (r < 73) {
    FuzzLine(g, rng.Pick(std::vector<std::string>{"d", "eval", "uci", "d ", "Eval"}));
  } else if (r < 77) {
    // A deep count only where it stays cheap.
    bool deep = g.board_sure && MatchLegalMoves(g.board).size() < 60 && rng.Chance(40);
    std::string depth = deep ? "3" : rng.Pick(std::vector<std::string>{"1", "2", "0", "-1", "21", "x", "2.7", "", " 2"});
    FuzzLine(g, (rng.Chance(50) ? "perft " : "go perft ") + depth);
    if (rng.Chance(40)) FuzzAwait(g, "Nodes searched", 1500);
  } else if (r < 79) {
    FuzzLine(g, rng.Pick(std::vector<std::string>{"benchmark go depth 1", "benchmark go nodes 2000", "benchmark go depth 2",
                                                  "benchmark go movetime 5", "benchmark go nodes 2000 depth 1"}));
    if (rng.Chance(60)) FuzzAwait(g, "Total NPS", 3000);
    g.board_sure = false;
  } else if (r < 81) {
    FuzzLongCommand(g);
  } else if (r < 85) {
    FuzzLine(g, FuzzGarbage(rng));
  } else if (r < 87) {
    FuzzLongLine(g);
  } else if (r < 91) {
    FuzzWrite(g, rng.Pick(std::vector<std::string>{"isready\r\n", "isready\r\r\n", "\r\n", "\r", "isready\rquit\n", "\n", "\r\risready\n",
                                                   "go depth 1\r\n", "uci\r", "stop\r\n", "   \n", "\t\n", "isready \n"}));
  } else {
    FuzzPause(g, rng.Range(1, 40));
  }
}

inline FuzzSession FuzzMakeSession(uint64_t seed, int index) {
  FuzzBuilder g;
  g.rng.state = seed * 0x2545F4914F6CDD1DULL ^ (0xD1B54A32D192ED03ULL * (uint64_t)(index + 1));
  g.rng.Next();
  // About one session in five plays Chess960, chosen by a generator of its own so that the other
  // sessions of a seed stay as they were.
  FuzzRng variant{seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL * (uint64_t)(index + 1)};
  g.chess960 = variant.Chance(20);
  g.board = FuzzParse(MATCH_START_FEN, g.chess960);
  if (g.rng.Chance(50)) FuzzLine(g, "uci");
  if (g.chess960) FuzzLine(g, "setoption name UCI_Chess960 value true");
  if (g.rng.Chance(15)) {  // the parallel search is a path of its own
    FuzzLine(g, "setoption name TitanicMode value true");
    if (g.rng.Chance(60)) FuzzLine(g, "setoption name TitanicCPUsSizings value " + std::to_string(g.rng.Range(1, 4)));
  }
  if (g.rng.Chance(50)) FuzzLine(g, "isready");
  for (int n = g.rng.Range(1, 14); n > 0 && !g.over; n--) FuzzAction(g);
  if (!g.over) {
    int r = g.rng.Below(100);
    if (r < 55) {
      FuzzLine(g, "quit");
    } else if (r >= 85) {  // end of input in the middle of a line
      std::string line = g.rng.Pick(std::vector<std::string>{"isready", "quit", "go depth 1", "position startpos moves e2e4", "stop"});
      FuzzWrite(g, line.substr(0, (size_t)g.rng.Range(1, (int)line.size())));
    }
  }
  g.steps.push_back({STEP_CLOSE, "", 0});
  return g.steps;
}
