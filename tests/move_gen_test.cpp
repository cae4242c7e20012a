// Move generation: legal moves against an independent engine's lists, ordering keys and
// emission orders, colour mirroring, check evasions, quiet checks, positional moves and
// the quiet-list sorter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "position_fixture.h"

namespace {

// ---------------------------------------------------------------- helpers

struct LegalCase {
  std::string fen;
  std::vector<std::string> legal;  // sorted
};

// Each line: FEN|legal moves separated by blanks, as listed by an independent engine. The
// positions are game positions plus, for each, up to two positions reached by a checking move.
const std::vector<LegalCase> &Cases() {
  static std::vector<LegalCase> cases;
  if (!cases.empty()) return cases;
  std::ifstream in(QUORVEL_TEST_DATA "/move_gen_legal.txt");
  std::string line;
  while (std::getline(in, line)) {
    size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    LegalCase c{line.substr(0, bar), {}};
    std::string rest = line.substr(bar + 1), word;
    for (size_t i = 0; i <= rest.size(); i++) {
      if (i == rest.size() || rest[i] == ' ') {
        if (!word.empty()) c.legal.push_back(word);
        word.clear();
      } else
        word += rest[i];
    }
    std::sort(c.legal.begin(), c.legal.end());
    cases.push_back(c);
  }
  return cases;
}

int Sq(const char *t) { return (t[0] - 'a') + 8 * (t[1] - '1'); }
uint32 Code(const char *t, int flag = 0) { return Sq(t + 2) | Sq(t) << 6 | flag << 12; }

std::string Text(uint32 move) {
  char buf[8];
  return Notate(move & MOVE_CODE_MASK, buf);
}

std::vector<uint32> Words(typeMoveList *begin, typeMoveList *end) {
  std::vector<uint32> w;
  for (typeMoveList *p = begin; p < end; p++) w.push_back(p->move);
  return w;
}

bool InCheck(typePOS *P) { return (P->wtm ? P->DYN->wKcheck : P->DYN->bKcheck) != 0; }
uint64 Own(typePOS *P) { return P->bitboard[P->wtm ? wEnumOcc : bEnumOcc]; }
uint64 Enemy(typePOS *P) { return P->bitboard[P->wtm ? bEnumOcc : wEnumOcc]; }

// Plays the move, and reports whether the mover's king is safe and whether the opponent is
// in check (and by the moved piece). Attack maps and x-rays are restored afterwards.
struct After {
  bool legal, gives_check, moved_piece_checks;
};
After Try(typePOS *P, uint32 word) {
  const uint32 move = word & MOVE_CODE_MASK;
  Make(P, move);
  Mobility(P);
  const uint64 checkers = P->wtm ? P->DYN->wKcheck : P->DYN->bKcheck;  // on the side now to move
  After a{(P->wtm ? P->DYN->bKcheck : P->DYN->wKcheck) == 0, checkers != 0,
          (checkers & (1ULL << MOVE_TO(move))) != 0};
  Undo(P, move);
  Mobility(P);
  return a;
}

// Turning the board over turns a light-square bishop into a dark-square one: the kind of a
// piece as its mirror image sees it.
int MirrorKind(int piece) {
  const int kind = piece & 7;
  if (!(piece & 8)) return kind;
  return kind == wEnumBL ? wEnumBD : kind == wEnumBD ? wEnumBL : kind;
}

// Distinct history values per piece kind and square, mirrored between the colours.
void DistinctHistory() {
  for (int p = 0; p < 16; p++)
    for (int s = 0; s < 64; s++) HISTORY[0][p][s] = (uint16)((MirrorKind(p) << 10) | ((p & 8 ? s ^ 56 : s) << 2) | 1);
}

// The same position with the colours exchanged and the board turned over.
std::string FlipFen(const std::string &fen) {
  std::vector<std::string> f;
  std::string w;
  for (size_t i = 0; i <= fen.size(); i++) {
    if (i == fen.size() || fen[i] == ' ') {
      if (!w.empty()) f.push_back(w);
      w.clear();
    } else
      w += fen[i];
  }
  auto swapcase = [](char c) { return (char)(isupper(c) ? tolower(c) : toupper(c)); };
  std::vector<std::string> ranks;
  std::string r;
  for (char c : f[0]) {
    if (c == '/') {
      ranks.push_back(r);
      r.clear();
    } else
      r += swapcase(c);
  }
  ranks.push_back(r);
  std::string board;
  for (int i = 7; i >= 0; i--) board += ranks[i] + (i ? "/" : "");
  std::string side = f.size() > 1 && f[1] == "b" ? "w" : "b";
  std::string castle = "-";
  if (f.size() > 2 && f[2] != "-") {
    castle.clear();
    for (char c : std::string("KQkq"))
      if (f[2].find(swapcase(c)) != std::string::npos) castle += c;
  }
  std::string ep = "-";
  if (f.size() > 3 && f[3] != "-") ep = std::string(1, f[3][0]) + (char)('1' + '8' - f[3][1]);
  return board + " " + side + " " + castle + " " + ep + " 0 1";
}

uint32 FlipWord(uint32 w) { return (w & ~0xFFFu) | (uint32)((MOVE_FROM(w) ^ 56) << 6 | (MOVE_TO(w) ^ 56)); }

class MoveGen : public ::testing::Test {
 protected:
  void SetUp() override {
    FixtureTables();
    ResetHistory();
    ResetPositionalGain();
  }
  typeMoveList list[MAX_MOVES];
};

// ---------------------------------------------------------------- capture values

TEST_F(MoveGen, CaptureValueTableIsTheOrderingTable) {
  // Rows: pawn, knight, bishop, rook, queen, king; columns: none, P, N, B, R, Q.
  static const uint32 table[6][6] = {
      {0x06008000, 0xB0100000, 0xB8200000, 0xC0200000, 0xC8200000, 0xD0200000},
      {0x05008000, 0xAF000000, 0xB7100000, 0xBF100000, 0xC7200000, 0xCF200000},
      {0x04008000, 0xAE000000, 0xB6100000, 0xBE100000, 0xC6200000, 0xCE200000},
      {0x03008000, 0xAD000000, 0xB5000000, 0xBD000000, 0xC5100000, 0xCD200000},
      {0x02008000, 0xAC000000, 0xB4000000, 0xBC000000, 0xC4000000, 0xCC100000},
      {0x07000000, 0xAB300000, 0xB3300000, 0xBB300000, 0xC3300000, 0xCB300000}};
  static const std::vector<int> attackers[6] = {{wEnumP}, {wEnumN}, {wEnumBL, wEnumBD}, {wEnumR}, {wEnumQ}, {wEnumK}};
  static const std::vector<int> victims[6] = {{0}, {wEnumP}, {wEnumN}, {wEnumBL, wEnumBD}, {wEnumR}, {wEnumQ}};
  int listed = 0;
  for (int colour = 0; colour <= 8; colour += 8)
    for (int a = 0; a < 6; a++)
      for (int v = 0; v < 6; v++)
        for (int attacker : attackers[a])
          for (int victim : victims[v]) {
            const int victim_code = victim ? victim + 8 - colour : 0;
            EXPECT_EQ(CAPTURE_VALUE[attacker + colour][victim_code], table[a][v])
                << "attacker " << attacker + colour << " victim " << victim_code;
            listed++;
          }
  int nonzero = 0;
  for (int a = 0; a < 16; a++)
    for (int v = 0; v < 16; v++) nonzero += CAPTURE_VALUE[a][v] != 0;
  EXPECT_EQ(listed, 98);
  EXPECT_EQ(nonzero, 98);  // own pieces, kings and the occupancy codes as victims stay 0
}

// ---------------------------------------------------------------- complete and sound lists

TEST_F(MoveGen, LegalMovesMatchAnIndependentEngineAndIllegalOnesComeFromPins) {
  int in_check = 0;
  for (const LegalCase &c : Cases()) {
    typePOS *P = FixturePosition(c.fen.c_str());
    const bool check = InCheck(P);
    in_check += check;
    typeMoveList *end;
    if (check)
      end = EvasionMoves(P, list, ~0ULL);
    else
      end = OrdinaryMoves(P, CaptureMoves(P, list, ~0ULL));
    ASSERT_EQ(end->move, 0u) << c.fen;
    const uint64 pinned = Own(P) & (P->wtm ? P->DYN->bXray : P->DYN->wXray);
    std::vector<std::string> legal;
    std::set<uint32> codes;
    for (uint32 w : Words(list, end)) {
      EXPECT_TRUE(codes.insert(w & MOVE_CODE_MASK).second) << c.fen << " twice: " << Text(w);
      if (Try(P, w).legal)
        legal.push_back(Text(w));
      else  // only a pinned piece, or en passant clearing a rank, can leave its king attacked
        EXPECT_TRUE((pinned >> MOVE_FROM(w) & 1) || MOVE_FLAG(w) == FLAG_EP) << c.fen << " " << Text(w);
    }
    std::sort(legal.begin(), legal.end());
    EXPECT_EQ(legal, c.legal) << c.fen;
  }
  EXPECT_GT(in_check, 200);
}

// Every king move of every generator stays off attacked squares.
TEST_F(MoveGen, KingMovesNeverLandOnAttackedSquares) {
  for (const LegalCase &c : Cases()) {
    typePOS *P = FixturePosition(c.fen.c_str());
    const int king = P->wtm ? P->wKsq : P->bKsq;
    std::vector<uint32> all;
    if (InCheck(P)) {
      all = Words(list, EvasionMoves(P, list, ~0ULL));
    } else {
      all = Words(list, OrdinaryMoves(P, CaptureMoves(P, list, ~0ULL)));
      auto more = Words(list, P->wtm ? QuietChecksWhite(P, list, 0) : QuietChecksBlack(P, list, 0));
      all.insert(all.end(), more.begin(), more.end());
      more = Words(list, P->wtm ? PositionalMovesWhite(P, list, -32768) : PositionalMovesBlack(P, list, -32768));
      all.insert(all.end(), more.begin(), more.end());
    }
    for (uint32 w : all)
      if (MOVE_FROM(w) == king) {
        EXPECT_TRUE(Try(P, w).legal) << c.fen << " " << Text(w);
      }
  }
}

// ---------------------------------------------------------------- keys over many positions

TEST_F(MoveGen, EveryWordCarriesTheKeyOfItsKind) {
  DistinctHistory();
  for (const LegalCase &c : Cases()) {
    typePOS *P = FixturePosition(c.fen.c_str());
    const int own = P->wtm ? 0 : 8, P_ = wEnumP + own, K = wEnumK + own;
    const uint64 enemy_king = P->bitboard[wEnumK + 8 - own];
    auto victim = [&](uint32 w) { return P->sq[MOVE_TO(w)]; };
    auto row = [&](int piece) { return (piece & 7) == wEnumBD ? piece - 1 : piece; };
    if (InCheck(P)) {
      for (uint32 w : Words(list, EvasionMoves(P, list, ~0ULL))) {
        const uint32 code = w & 0x7FFF;
        const int piece = P->sq[MOVE_FROM(w)], flag = MOVE_FLAG(w);
        uint32 want;
        if (flag == FLAG_EP) want = CAPTURE_VALUE[P_][wEnumP + 8 - own];
        else if (flag == FLAG_PROM_Q) want = victim(w) ? CAPTURE_VALUE[P_][victim(w)] + 0x20000000 : CAPTURE_VALUE[P_][0];
        else if (flag >= FLAG_PROM_N) want = 0;
        else want = CAPTURE_VALUE[row(piece)][victim(w)];
        EXPECT_EQ(w, want | code) << c.fen << " " << Text(w);
      }
      continue;
    }
    for (uint32 w : Words(list, CaptureMoves(P, list, ~0ULL))) {
      const uint32 code = w & 0x7FFF;
      const int piece = P->sq[MOVE_FROM(w)], flag = MOVE_FLAG(w), v = victim(w);
      uint32 want;
      if (flag == FLAG_EP) want = CAPTURE_VALUE[P_][wEnumP + 8 - own];
      else if (flag == FLAG_PROM_Q) want = v ? CAPTURE_VALUE[P_][v] + 0x28000000 : 0xD8000000;
      else if (flag == FLAG_PROM_N) {
        EXPECT_TRUE(AttN[MOVE_TO(w)] & enemy_king) << c.fen << " " << Text(w);
        want = v ? CAPTURE_VALUE[P_][v] + 0x1A000000 : 0xC2000000;
      } else {
        EXPECT_NE(v, 0) << c.fen << " " << Text(w);
        want = CAPTURE_VALUE[row(piece)][v];
      }
      EXPECT_EQ(w, want | code) << c.fen << " " << Text(w);
    }
    for (uint32 w : Words(list, OrdinaryMoves(P, list))) {
      const int piece = P->sq[MOVE_FROM(w)], flag = MOVE_FLAG(w);
      if (flag < FLAG_PROM_N) {
        EXPECT_EQ(victim(w), 0) << c.fen << " " << Text(w);
      }
      EXPECT_EQ(w >> 16, HISTORY[0][flag >= FLAG_PROM_N ? P_ : piece][MOVE_TO(w)]) << c.fen << " " << Text(w);
      // The check bit: the moved piece attacks the enemy king (never for the king or promotions).
      const bool marked = (w & 0x8000) != 0;
      const bool direct = piece != K && flag == 0 && Try(P, w).moved_piece_checks;
      EXPECT_EQ(marked, direct) << c.fen << " " << Text(w);
    }
  }
}

// ---------------------------------------------------------------- emission order over many positions

// Position of a move in the order the generators emit; each list must be strictly ascending.
using Rank = std::vector<int>;
int PieceGroup(int piece) {
  switch (piece & 7) {
    case wEnumN: return 0;
    case wEnumBL: case wEnumBD: return 1;
    case wEnumR: return 2;
    case wEnumQ: return 3;
    default: return 4;
  }
}
int Way(uint32 w) {  // 0 straight, 1 towards file A, 2 towards file H
  int df = FILE_OF(MOVE_TO(w)) - FILE_OF(MOVE_FROM(w));
  return df == 0 ? 0 : df < 0 ? 1 : 2;
}

Rank CaptureRank(typePOS *P, uint32 w) {
  const int from = MOVE_FROM(w), to = MOVE_TO(w), flag = MOVE_FLAG(w), piece = P->sq[from] & 7;
  if (flag == FLAG_EP) return {0, Way(w) == 1 ? 0 : 1};
  if (flag >= FLAG_PROM_N) return {9, from, Way(w), flag == FLAG_PROM_Q ? 0 : 1};
  if (piece == wEnumP) return {Way(w), to};
  static const int group[8] = {0, 0, 3, 7, 4, 4, 5, 6};  // knights, bishops, rooks, queens, king
  return {group[piece], from, to};
}

Rank OrdinaryRank(typePOS *P, uint32 w) {
  const int from = MOVE_FROM(w), to = MOVE_TO(w), flag = MOVE_FLAG(w), piece = P->sq[from] & 7;
  const int forward = P->wtm ? 8 : -8;
  if (flag == FLAG_CASTLE) return {0, FILE_OF(to) == FG ? 0 : 1};
  if (flag >= FLAG_PROM_N) return {7, from, Way(w), flag == FLAG_PROM_N ? 0 : flag == FLAG_PROM_R ? 1 : 2};
  if (piece == wEnumP) return {1, from + forward, to == from + forward ? 1 : 0};
  static const int group[8] = {0, 0, 6, 5, 4, 4, 3, 2};  // queens, rooks, bishops, king, knights
  return {group[piece], from, to};
}

Rank EvasionRank(typePOS *P, uint32 w) {
  const int from = MOVE_FROM(w), to = MOVE_TO(w), flag = MOVE_FLAG(w), piece = P->sq[from] & 7;
  static const int promo[8] = {0, 0, 0, 0, 1, 3, 2, 0};  // queen, knight, rook, bishop
  if (piece == wEnumK) return {0, to};
  if (flag == FLAG_EP) return {2, Way(w) == 2 ? 0 : 1};
  if (piece == wEnumP && Way(w)) return {1, Way(w) == 2 ? 0 : 1, promo[flag]};
  if (piece == wEnumP) return {abs(to - from) == 16 ? 4 : 3, from, promo[flag]};
  return {5 + PieceGroup(piece), from, to};
}

TEST_F(MoveGen, ListsComeInTheirFixedOrder) {
  for (const LegalCase &c : Cases()) {
    typePOS *P = FixturePosition(c.fen.c_str());
    auto check = [&](const char *what, typeMoveList *end, Rank (*rank)(typePOS *, uint32)) {
      Rank last;
      for (typeMoveList *p = list; p < end; p++) {
        Rank r = rank(P, p->move);
        EXPECT_LT(last, r) << c.fen << " " << what << " " << Text(p->move);
        last = r;
      }
    };
    if (InCheck(P)) {
      check("evasions", EvasionMoves(P, list, ~0ULL), EvasionRank);
    } else {
      check("captures", CaptureMoves(P, list, ~0ULL), CaptureRank);
      check("quiet", OrdinaryMoves(P, list), OrdinaryRank);
    }
  }
}

// ---------------------------------------------------------------- colour mirror

TEST_F(MoveGen, BlackListsMirrorWhiteLists) {
  DistinctHistory();
  for (int p = 0; p < 16; p++)
    for (int m = 0; m < 4096; m++) {
      const int from = (p & 8) ? (m >> 6) ^ 56 : m >> 6, to = (p & 8) ? (m & 63) ^ 56 : m & 63;
      MAX_POSITIONAL_GAIN[0][p][m] = (sint16)((MirrorKind(p) * 37 + from * 11 + to * 5) % 200 - 60);
    }
  for (const LegalCase &c : Cases()) {
    typePOS *A = FixturePosition(c.fen.c_str(), 0);
    typePOS *B = FixturePosition(FlipFen(c.fen).c_str(), 1);
    ASSERT_EQ(A->wtm ^ 1, B->wtm);
    auto lists = [&](typePOS *P) {
      std::vector<std::vector<uint32>> all;
      if (InCheck(P)) {
        all.push_back(Words(list, EvasionMoves(P, list, ~0ULL)));
        return all;
      }
      all.push_back(Words(list, CaptureMoves(P, list, ~0ULL)));
      all.push_back(Words(list, OrdinaryMoves(P, list)));
      all.push_back(Words(list, P->wtm ? QuietChecksWhite(P, list, Enemy(P)) : QuietChecksBlack(P, list, Enemy(P))));
      all.push_back(Words(list, P->wtm ? PositionalMovesWhite(P, list, 0) : PositionalMovesBlack(P, list, 0)));
      return all;
    };
    auto a = lists(A), b = lists(B);
    ASSERT_EQ(a.size(), b.size()) << c.fen;
    for (size_t i = 0; i < a.size(); i++) {
      std::multiset<uint32> wa, wb;
      for (uint32 w : a[i]) wa.insert(FlipWord(w));
      for (uint32 w : b[i]) wb.insert(w);
      EXPECT_EQ(wa, wb) << c.fen << " list " << i;
    }
  }
}

// ---------------------------------------------------------------- fixed lists

TEST_F(MoveGen, CaptureListOfAWhitePosition) {
  typePOS *P = FixturePosition("r1b5/1P6/2k5/2PpP3/n1r5/1P5p/5n2/3QKBNR w - d6 0 1");
  const std::vector<uint32> want = {
      0xB0100000 | Code("e5d6", FLAG_EP), 0xB0100000 | Code("c5d6", FLAG_EP),  // the +7 step first
      0xB8200000 | Code("b3a4"), 0xC8200000 | Code("b3c4"),                    // pawns: +7, then +9
      0xAF000000 | Code("g1h3"),                                               // knights
      0xAE000000 | Code("f1h3"), 0xC6200000 | Code("f1c4"),                    // bishops, by destination
      0xAD000000 | Code("h1h3"), 0xAC000000 | Code("d1d5"),                    // rooks, queens
      0xB3300000 | Code("e1f2"),                                               // the king
      0xD8007000 | Code("b7b8"), 0xC2004000 | Code("b7b8"),                    // push: queen, checking knight
      0xF0207000 | Code("b7a8"), 0xE8207000 | Code("b7c8")};                   // captures onto a8, c8
  EXPECT_EQ(Words(list, WhiteCaptures(P, list, P->bitboard[bEnumOcc])), want);

  // Without targets only en passant and the push promotions remain.
  typeMoveList *end = WhiteCaptures(P, list, 0);
  EXPECT_EQ(end->move, 0u);
  EXPECT_EQ(Words(list, end), (std::vector<uint32>{want[0], want[1], want[10], want[11]}));

  // Empty squares in the mask are reached by pieces (with the "none" key), never by pawns.
  const uint64 e2 = 1ULL << E2, d6 = 1ULL << D6;
  EXPECT_EQ(Words(list, WhiteCaptures(P, list, e2 | d6)),
            (std::vector<uint32>{want[0], want[1], 0x05008000 | Code("g1e2"), 0x04008000 | Code("f1e2"),
                                 0x02008000 | Code("d1e2"), 0x07000000 | Code("e1e2"), want[10], want[11]}));
  // The dispatcher never aims at empty squares or own pieces.
  EXPECT_EQ(Words(list, CaptureMoves(P, list, ~0ULL)), want);
}

TEST_F(MoveGen, QuietListOfAWhitePosition) {
  DistinctHistory();
  typePOS *P = FixturePosition("r6k/1P6/8/8/8/8/P2B3P/R3K2R w KQ - 0 1");
  struct Expect {
    const char *move;
    int flag, row;
    bool check;
  };
  const Expect want[] = {
      {"e1g1", 1, wEnumK, 0},  {"e1c1", 1, wEnumK, 0},  {"a2a4", 0, wEnumP, 0}, {"a2a3", 0, wEnumP, 0},
      {"h2h4", 0, wEnumP, 0},  {"h2h3", 0, wEnumP, 0},  {"a1b1", 0, wEnumR, 0}, {"a1c1", 0, wEnumR, 0},
      {"a1d1", 0, wEnumR, 0},  {"h1f1", 0, wEnumR, 0},  {"h1g1", 0, wEnumR, 0}, {"d2c1", 0, wEnumBD, 0},
      {"d2c3", 0, wEnumBD, 1}, {"d2e3", 0, wEnumBD, 0}, {"d2b4", 0, wEnumBD, 0}, {"d2f4", 0, wEnumBD, 0},
      {"d2a5", 0, wEnumBD, 0}, {"d2g5", 0, wEnumBD, 0}, {"d2h6", 0, wEnumBD, 0}, {"e1d1", 0, wEnumK, 0},
      {"e1f1", 0, wEnumK, 0},  {"e1e2", 0, wEnumK, 0},  {"e1f2", 0, wEnumK, 0}, {"b7b8", 4, wEnumP, 0},
      {"b7b8", 6, wEnumP, 0},  {"b7b8", 5, wEnumP, 0},  {"b7a8", 4, wEnumP, 0}, {"b7a8", 6, wEnumP, 0},
      {"b7a8", 5, wEnumP, 0}};
  std::vector<uint32> expected;
  for (const Expect &e : want)
    expected.push_back((uint32)HISTORY[0][e.row][Sq(e.move + 2)] << 16 | (e.check ? 0x8000 : 0) | Code(e.move, e.flag));
  EXPECT_EQ(Words(list, WhiteOrdinary(P, list)), expected);
}

// The knight promotion sits in the capture list exactly when it gives check.
TEST_F(MoveGen, CheckingKnightPromotionBelongsToTheCaptures) {
  for (const char *fen : {"8/1P1k4/8/8/8/8/8/4K3 w - - 0 1", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1"}) {
    typePOS *P = FixturePosition(fen);
    const bool checks = P->bKsq == D7;
    std::vector<uint32> caps = {0xD8007000 | Code("b7b8")};
    if (checks) caps.push_back(0xC2004000 | Code("b7b8"));
    EXPECT_EQ(Words(list, WhiteCaptures(P, list, P->bitboard[bEnumOcc])), caps) << fen;
    std::vector<uint32> promotions;
    for (uint32 w : Words(list, WhiteOrdinary(P, list)))
      if (MOVE_FLAG(w) >= FLAG_PROM_N) promotions.push_back(w & 0x7FFF);
    std::vector<uint32> quiet = {Code("b7b8", FLAG_PROM_R), Code("b7b8", FLAG_PROM_B)};
    if (!checks) quiet.insert(quiet.begin(), Code("b7b8", FLAG_PROM_N));
    EXPECT_EQ(promotions, quiet) << fen;
    // Even when asked for every square, a pawn moves diagonally only onto a piece.
    EXPECT_EQ(Words(list, WhiteCaptures(P, list, ~0ULL)).size(), caps.size() + 5) << fen;  // + king steps
  }
}

// Edge-file pawns capture towards one side only, with no wrap to the far file.
TEST_F(MoveGen, EdgePawnsDoNotWrapAround) {
  struct Case {
    const char *fen;
    std::set<std::string> moves;  // promotions (of any kind) and en-passant captures
  } cases[] = {
      {"4k3/8/P7/6Pp/8/8/8/4K3 w - h6 0 1", {"g5h6"}},
      {"4k3/8/8/pP6/7P/8/8/4K3 w - a6 0 1", {"b5a6"}},
      {"4k3/8/8/8/Pp6/7p/8/4K3 b - a3 0 1", {"b4a3"}},
      {"1n5k/P6n/8/8/8/8/8/4K3 w - - 0 1", {"a7a8", "a7b8"}},
      {"n5n1/7P/k7/8/8/8/8/4K3 w - - 0 1", {"h7g8", "h7h8"}},
      {"4k3/8/8/8/8/8/p6N/1N5K b - - 0 1", {"a2a1", "a2b1"}},
      {"4k3/8/8/K7/8/8/N6p/6N1 b - - 0 1", {"h2g1", "h2h1"}},
  };
  for (const Case &c : cases) {
    typePOS *P = FixturePosition(c.fen);
    std::set<std::string> seen;
    for (uint32 w : Words(list, OrdinaryMoves(P, CaptureMoves(P, list, ~0ULL))))
      if (MOVE_FLAG(w) >= FLAG_PROM_N || MOVE_FLAG(w) == FLAG_EP) seen.insert(Text(w).substr(0, 4));
    EXPECT_EQ(seen, c.moves) << c.fen;
  }
}

TEST_F(MoveGen, CastlingNeedsEmptyUnattackedSquaresButNotB1) {
  struct Case {
    const char *fen, *castles;
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1 e1c1"},
      {"r3k2r/8/8/8/4b3/8/8/R3K2R w KQkq - 0 1", "e1g1 e1c1"},  // b1 attacked: queen side still allowed
      {"r3k2r/8/8/8/2b5/8/8/R3K2R w KQkq - 0 1", "e1c1"},       // f1 attacked
      {"r3k2r/8/8/8/8/7n/8/R3K2R w KQkq - 0 1", "e1c1"},        // g1 attacked
      {"3rk3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1"},            // d1 attacked
      {"r3k2r/8/8/8/5b2/8/8/R3K2R w KQkq - 0 1", "e1g1"},       // c1 attacked
      {"r3k2r/8/8/8/8/8/8/RN2K1NR w KQkq - 0 1", ""},           // b1 and g1 occupied
      {"r3k2r/8/8/8/8/8/8/R3K2R w Q - 0 1", "e1c1"},
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8g8 e8c8"},
      {"r3k2r/8/8/2B5/8/8/8/R3K2R b KQkq - 0 1", "e8c8"},       // f8 attacked
      {"r3k2r/8/8/8/8/8/8/R3K2R b Kk - 0 1", "e8g8"},
  };
  for (const Case &c : cases) {
    typePOS *P = FixturePosition(c.fen);
    std::string seen;
    for (uint32 w : Words(list, OrdinaryMoves(P, list)))
      if (MOVE_FLAG(w) == FLAG_CASTLE) seen += (seen.empty() ? "" : " ") + Text(w);
    EXPECT_EQ(seen, c.castles) << c.fen;
  }
}

// ---------------------------------------------------------------- evasions

TEST_F(MoveGen, EvasionListOfARankCheck) {
  typePOS *P = FixturePosition("K6r/2PN2P1/3B4/8/8/1k6/8/4R2Q w - - 0 1");
  ASSERT_TRUE(InCheck(P));
  const std::vector<uint32> want = {
      0x07000000 | Code("a8a7"), 0x07000000 | Code("a8b7"),  // king, not along the rank to b8
      0xE8207000 | Code("g7h8"), Code("g7h8", FLAG_PROM_N), Code("g7h8", FLAG_PROM_R), Code("g7h8", FLAG_PROM_B),
      0x06007000 | Code("c7c8") | 0x8000, Code("c7c8", FLAG_PROM_N), Code("c7c8", FLAG_PROM_R),
      Code("c7c8", FLAG_PROM_B), 0x06007000 | Code("g7g8") | 0x8000, Code("g7g8", FLAG_PROM_N),
      Code("g7g8", FLAG_PROM_R), Code("g7g8", FLAG_PROM_B),
      0x05008000 | Code("d7b8"), 0x05008000 | Code("d7f8"), 0x04008000 | Code("d6f8"),
      0x03008000 | Code("e1e8"), 0xC4000000 | Code("h1h8")};
  EXPECT_EQ(Words(list, WhiteEvasions(P, list, ~0ULL)), want);
  // The allowed squares restrict every destination; the dispatcher passes them unchanged.
  EXPECT_EQ(Words(list, EvasionMoves(P, list, 1ULL << H8)),
            (std::vector<uint32>{want[2], want[3], want[4], want[5], want[18]}));
}

TEST_F(MoveGen, EvasionsOfPawnChecksDoubleChecksAndEnPassant) {
  struct Case {
    const char *fen;
    std::set<std::string> moves;
  } cases[] = {
      // Double check by rook and knight: only the king moves, off the rook's rank.
      {"4k3/8/8/8/8/3n4/8/r3K3 w - - 0 1", {"e1d2", "e1e2"}},
      // A pawn check: stepping diagonally away from the pawn (e4f3) is fine.
      {"7k/8/8/3p4/4K3/8/8/8 w - - 0 1", {"e4d5", "e4d3", "e4e3", "e4f3", "e4d4", "e4f4", "e4e5", "e4f5"}},
      // The checking pawn can be taken en passant, or by the king.
      {"8/8/8/3pP3/4K3/8/8/7k w - d6 0 1",
       {"e5d6", "e4d5", "e4d3", "e4e3", "e4f3", "e4d4", "e4f4", "e4f5"}},
      {"8/8/8/4k3/3Pp3/8/8/7K b - d3 0 1",
       {"e4d3", "e5d4", "e5d6", "e5e6", "e5f6", "e5d5", "e5f5", "e5f4"}},
      // Double check with the pawn as second checker: d3 lies behind the king only from the pawn.
      {"4k3/8/8/5p2/r3K3/8/8/8 w - - 0 1", {"e4d3", "e4e3", "e4f3", "e4d5", "e4e5", "e4f5"}},
      // A knight check in front of a pawn: no double step onto the knight.
      {"4k3/8/8/8/4n3/8/4PK2/8 w - - 0 1", {"f2e1", "f2f1", "f2g1", "f2g2", "f2e3", "f2f3"}},
      // A rank check: no double step through a blocked square.
      {"4k3/8/8/8/r6K/4n3/4P3/8 w - - 0 1", {"h4h3", "h4h5", "h4g3", "h4g5"}},
      // A knight check answered by two pawn captures (towards file H first) and king moves.
      {"7k/8/8/3n4/2P1P3/4K3/8/8 w - - 0 1",
       {"c4d5", "e4d5", "e3d2", "e3e2", "e3f2", "e3d3", "e3f3", "e3d4"}},  // f4: the knight's
  };
  for (const Case &c : cases) {
    typePOS *P = FixturePosition(c.fen);
    ASSERT_TRUE(InCheck(P)) << c.fen;
    std::set<std::string> seen;
    typeMoveList *end = EvasionMoves(P, list, ~0ULL);
    for (uint32 w : Words(list, end)) seen.insert(Text(w));
    EXPECT_EQ(seen, c.moves) << c.fen;
  }
  typePOS *P = FixturePosition("7k/8/8/3n4/2P1P3/4K3/8/8 w - - 0 1");
  EXPECT_EQ(Words(list, WhiteEvasions(P, list, 1ULL << D5)),
            (std::vector<uint32>{0xB8200000 | Code("c4d5"), 0xB8200000 | Code("e4d5")}));
}

// ---------------------------------------------------------------- quiet checks

bool Lists(const std::vector<uint32> &w, const char *move) {
  for (uint32 x : w)
    if (Text(x) == move) return true;
  return false;
}

TEST_F(MoveGen, QuietChecksGiveCheckAndAreRealMoves) {
  int listed = 0;
  for (const LegalCase &c : Cases()) {
    typePOS *P = FixturePosition(c.fen.c_str());
    if (InCheck(P)) continue;
    std::set<uint32> real;
    for (uint32 w : Words(list, OrdinaryMoves(P, CaptureMoves(P, list, ~0ULL)))) real.insert(w & 0x7FFF);
    for (uint32 w : Words(list, P->wtm ? QuietChecksWhite(P, list, Enemy(P)) : QuietChecksBlack(P, list, Enemy(P)))) {
      listed++;
      EXPECT_EQ(w >> 15, 0u) << c.fen << " " << Text(w);  // no key
      EXPECT_TRUE(real.count(w)) << c.fen << " " << Text(w);
      EXPECT_FALSE(Enemy(P) >> MOVE_TO(w) & 1) << c.fen << " " << Text(w);
      EXPECT_TRUE(Try(P, w).gives_check) << c.fen << " " << Text(w);
    }
  }
  EXPECT_GT(listed, 50);
}

TEST_F(MoveGen, QuietChecksDropSquaresGuardedByCheapPieces) {
  // b5 is attacked by the black knight: the queen may not check from there, the bishop may
  // because the exchange on b5 holds (the a4 pawn recaptures).
  typePOS *P = FixturePosition("4k3/8/3n4/8/P7/1Q1B4/8/7K w - - 0 1");
  auto w = Words(list, QuietChecksWhite(P, list, P->bitboard[bEnumOcc]));
  EXPECT_TRUE(Lists(w, "d3b5"));
  EXPECT_FALSE(Lists(w, "b3b5"));
  EXPECT_TRUE(Lists(w, "b3e6"));
  EXPECT_TRUE(Lists(w, "b3b8"));
  EXPECT_FALSE(Lists(w, "b3f7"));  // next to the king and covered by the knight
  // Without defenders the bishop check on b5 loses the bishop; the one on g6 stays.
  P = FixturePosition("4k3/8/3n4/8/8/3B4/8/7K w - - 0 1");
  w = Words(list, QuietChecksWhite(P, list, P->bitboard[bEnumOcc]));
  EXPECT_FALSE(Lists(w, "d3b5"));
  EXPECT_TRUE(Lists(w, "d3g6"));
  // A pawn pinned to its own king guards nothing: the queen may check from e6 while the
  // bishop pins f7, not once the bishop has left the diagonal.
  P = FixturePosition("4k3/5p2/8/7B/8/8/Q7/7K w - - 0 1");
  EXPECT_TRUE(Lists(Words(list, QuietChecksWhite(P, list, P->bitboard[bEnumOcc])), "a2e6"));
  P = FixturePosition("4k3/5p2/8/8/7B/8/Q7/7K w - - 0 1");
  EXPECT_FALSE(Lists(Words(list, QuietChecksWhite(P, list, P->bitboard[bEnumOcc])), "a2e6"));
}

TEST_F(MoveGen, DiscoveredChecks) {
  struct Case {
    const char *fen;
    std::vector<const char *> listed, absent;
  } cases[] = {
      // Knight in front of a rook: every knight move uncovers the check.
      {"4k3/8/8/8/4N3/8/8/4R1K1 w - - 0 1", {"e4d6", "e4c5", "e4c3", "e4d2", "e4f2", "e4g3", "e4g5", "e4f6"}, {}},
      // Pawn on the bishop's diagonal: the push and the capture off the line uncover it.
      {"7k/8/8/2n5/3P4/8/1B6/K7 w - - 0 1", {"d4d5", "d4c5"}, {}},
      // Pawn on the king's file in front of a rook: pushing uncovers nothing.
      {"4k3/8/8/3r1r2/4P3/8/8/4R2K w - - 0 1", {"e4d5", "e4f5"}, {"e4e5"}},
      // King between rook and enemy king on a rank: only steps off the rank.
      {"8/8/8/8/8/8/8/R2K3k w - - 0 1", {"d1c2", "d1d2", "d1e2"}, {"d1c1", "d1e1"}},
      // Black: a bishop in front of a queen on the file.
      {"4q1k1/8/4b3/8/8/8/8/4K3 b - - 0 1", {"e6d5", "e6f5", "e6c4", "e6a2", "e6d7", "e6f7"}, {}},
  };
  for (const Case &c : cases) {
    typePOS *P = FixturePosition(c.fen);
    auto w = Words(list, P->wtm ? QuietChecksWhite(P, list, 0) : QuietChecksBlack(P, list, 0));
    for (const char *m : c.listed) EXPECT_TRUE(Lists(w, m)) << c.fen << " " << m;
    for (const char *m : c.absent) EXPECT_FALSE(Lists(w, m)) << c.fen << " " << m;
  }
}

TEST_F(MoveGen, CheckingPawnPushesNeedSupport) {
  struct Case {
    const char *fen, *push;
    bool listed;
  } cases[] = {
      {"8/8/4k3/8/5P2/8/8/4K3 w - - 0 1", "f4f5", false},   // the king simply takes it
      {"8/8/4k3/8/5P2/8/8/4KR2 w - - 0 1", "f4f5", true},   // the rook behind defends f5
      {"8/8/4k3/8/5P2/8/8/1R2K3 w - - 0 1", "f4f5", false},
      {"8/8/4k3/8/5PP1/8/8/4K3 w - - 0 1", "f4f5", true},   // the g4 pawn defends f5
      {"8/8/8/4k3/8/4K3/5P2/8 w - - 0 1", "f2f4", true},    // double step, defended by the king
      {"8/8/8/4k3/8/8/5P2/4K3 w - - 0 1", "f2f4", false},
      {"4k3/8/5p2/8/4K3/8/8/8 b - - 0 1", "f6f5", false},
      {"4kr2/8/5p2/8/4K3/8/8/8 b - - 0 1", "f6f5", true},
  };
  for (const Case &c : cases) {
    typePOS *P = FixturePosition(c.fen);
    auto w = Words(list, P->wtm ? QuietChecksWhite(P, list, Enemy(P)) : QuietChecksBlack(P, list, Enemy(P)));
    EXPECT_EQ(Lists(w, c.push), c.listed) << c.fen;
  }
}

// ---------------------------------------------------------------- positional moves

TEST_F(MoveGen, PositionalMovesAboveTheThresholdSortedByGain) {
  typePOS *P = FixturePosition("4k3/8/8/8/8/8/4P3/4K1N1 w - - 0 1");
  auto gain = [](int piece, const char *m) -> sint16 & { return MAX_POSITIONAL_GAIN[0][piece][Code(m) & 0xFFF]; };
  gain(wEnumP, "e2e4") = 30;
  gain(wEnumP, "e2e3") = 10;
  gain(wEnumN, "g1f3") = 30;
  gain(wEnumK, "e1d2") = -5;
  gain(wEnumK, "e1f1") = 12;
  auto words = [&](int av) { return Words(list, PositionalMovesWhite(P, list, av)); };
  auto key = [](int g, const char *m) { return (uint32)(uint16)g << 16 | Code(m); };
  EXPECT_EQ(words(10), (std::vector<uint32>{key(30, "e2e4"), key(30, "g1f3"), key(12, "e1f1"), key(10, "e2e3")}));
  EXPECT_EQ(words(31), std::vector<uint32>{});
  // A threshold of 0 takes the untouched moves too; a negative gain sorts first as a pattern.
  auto all = words(-5);
  ASSERT_EQ(all.size(), 8u);  // two pawn pushes, two knight moves, four king moves
  EXPECT_EQ(all.front(), key(-5, "e1d2"));
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), std::greater<uint32>()));
  EXPECT_EQ(words(0).size(), 7u);
  EXPECT_EQ(list[7].move, 0u);
}

// ---------------------------------------------------------------- the quiet-list sorter

TEST_F(MoveGen, SortOrdinaryOrdersAndRemovesThreeMoves) {
  struct Case {
    std::vector<uint32> in;
    uint32 s1, s2, s3;
    std::vector<uint32> out;  // same length: removed entries leave 0 at the end
  } cases[] = {
      {{0x10000001, 0x30000002, 0x20000003}, 0, 0, 0, {0x30000002, 0x20000003, 0x10000001}},
      // The last entry is excluded: the list shrinks by one.
      {{0x10000001, 0x30000002, 0x20000003}, 3, 0, 0, {0x30000002, 0x10000001, 0}},
      // Exclusions compare codes only and may sit anywhere.
      {{0x50000001, 0x30000002, 0x20000003, 0x40000004}, 0x0001, 0x0004, 0x0777, {0x30000002, 0x20000003, 0, 0}},
      {{0x50000001, 0x30000002, 0x20000003}, 1, 2, 3, {0, 0, 0}},
      // Equal words keep their order; the check bit counts as part of the key.
      {{0x20000005, 0x10008001, 0x20000005, 0x10000002}, 0, 0, 0, {0x20000005, 0x20000005, 0x10008001, 0x10000002}},
      {{0x10000001}, 0, 0, 0, {0x10000001}},
  };
  for (const Case &c : cases) {
    std::vector<typeMoveList> l(c.in.size() + 1);
    for (size_t i = 0; i < c.in.size(); i++) l[i].move = c.in[i];
    l[c.in.size()].move = 0;
    SortOrdinary(l.data(), l.data() + c.in.size(), c.s1, c.s2, c.s3);
    std::vector<uint32> out;
    for (size_t i = 0; i < c.in.size(); i++) out.push_back(l[i].move);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(l[c.in.size()].move, 0u);
  }
  // An empty range is left alone.
  typeMoveList one[1] = {{0x12345678}};
  SortOrdinary(one, one, 0x5678, 0, 0);
  EXPECT_EQ(one[0].move, 0x12345678u);
}

// Every thread's row is reset; a change of the thread count keeps the rows both counts have and
// starts the new ones as a reset leaves them.
TEST_F(MoveGen, HistoryAndGainTablesResetAndResize) {
  SizeThreadTables(8);
  HISTORY[3][5][7] = 17;
  MAX_POSITIONAL_GAIN[7][15][4095] = -3;
  ResetHistory();
  ResetPositionalGain();
  EXPECT_EQ(HISTORY[3][5][7], 0x0800);
  EXPECT_EQ(HISTORY[7][15][63], 0x0800);
  EXPECT_EQ(MAX_POSITIONAL_GAIN[7][15][4095], 0);

  HISTORY[0][5][7] = 17;
  MAX_POSITIONAL_GAIN[0][15][4095] = -3;
  EvalHash[0][9] = 99;
  const uint64 noise = Rand[0].RandKey;
  for (int rows : {70, 3, 1}) {
    SizeThreadTables(rows);
    ASSERT_EQ(rows, THREAD_ROWS);
    EXPECT_EQ(HISTORY[0][5][7], 17);
    EXPECT_EQ(MAX_POSITIONAL_GAIN[0][15][4095], -3);
    EXPECT_EQ(EvalHash[0][9], 99u);
    EXPECT_EQ(Rand[0].RandKey, noise);
    if (rows > 1) {
      EXPECT_EQ(HISTORY[rows - 1][5][7], 0x0800);
      EXPECT_EQ(MAX_POSITIONAL_GAIN[rows - 1][15][4095], 0);
      EXPECT_EQ(Rand[rows - 1].RandKey, RandomSeedOfRow(rows - 1));
    }
  }
  ResetHistory();
  ResetPositionalGain();
  EvalHashClear();
}

}  // namespace
