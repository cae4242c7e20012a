// Pseudo-legal move generation. Each generator writes move words that already carry the key
// by which the picker or the node orders them, ends the list with a 0 word and returns a
// pointer to that 0, so that another generator may continue there. Pins are not examined;
// only king moves are kept off the squares the opponent attacks.
#include "arrays.h"
#include "castling.h"
#include "quorvel.h"

uint32 CAPTURE_VALUE[16][16];

namespace {

constexpr uint64 FILE_A = 0x0101010101010101ULL, FILE_H = FILE_A << 7;

// Colour traits of the generators, beyond the shared ones.
template <bool White>
struct Gen : Side<White> {
  static constexpr int CapA = White ? 7 : -9;  // pawn capture towards file A
  static constexpr int CapH = White ? 9 : -7;  // pawn capture towards file H
  static constexpr uint64 StartRank = White ? 0x000000000000FF00ULL : 0x00FF000000000000ULL;
  static constexpr uint64 SeventhRank = White ? 0x00FF000000000000ULL : 0x000000000000FF00ULL;
  static constexpr uint64 LastRank = White ? 0xFF00000000000000ULL : 0x00000000000000FFULL;
  static constexpr int EpRank = White ? R6 : R3;
  static constexpr int ShortRight = White ? ooK : ook, LongRight = White ? ooQ : ooq;
  static constexpr int Back = White ? 0 : 56;  // first square of the home rank

  static uint64 OwnAtt(const typePOS *P) { return White ? P->DYN->wAtt : P->DYN->bAtt; }
  static uint64 OppAtt(const typePOS *P) { return White ? P->DYN->bAtt : P->DYN->wAtt; }
  static uint64 Checkers(const typePOS *P) { return White ? P->DYN->wKcheck : P->DYN->bKcheck; }
  static uint64 Xray(const typePOS *P) { return White ? P->DYN->wXray : P->DYN->bXray; }
  static int OwnKingSq(const typePOS *P) { return White ? P->wKsq : P->bKsq; }
  static int OppKingSq(const typePOS *P) { return White ? P->bKsq : P->wKsq; }
  // Squares from which one of our pawns attacks s (also: where our pawn gives check to a king on s).
  static uint64 PawnFrom(int s) { return White ? AttPw[s] : AttPb[s]; }
  static uint8 SEE(typePOS *P, uint32 m) { return White ? WhiteSEE(P, m) : BlackSEE(P, m); }
};

template <int N>
inline uint64 ShiftBy(uint64 b) {
  if constexpr (N > 0) return b << N;
  else return b >> -N;
}

// Membership that tolerates a square computed off the board.
inline bool Holds(uint64 set, int s) { return s >= 0 && s < 64 && ((set >> s) & 1); }

inline uint32 Word(int from, int to) { return (uint32)(from << 6 | to); }

// The en-passant square is trusted only where a pawn that just double-stepped can have left it.
template <bool White>
inline bool EpUsable(const typePOS *P, int ep) {
  using S = Gen<White>;
  return ep && RANK(ep) == S::EpRank && P->sq[ep] == 0 && P->sq[ep - S::Forward] == S::OppPawn;
}

// Squares attacked by the given pawns of the colour Attacker.
template <bool Attacker>
inline uint64 PawnAttacks(uint64 pawns) {
  using S = Gen<Attacker>;
  return ShiftBy<S::CapA>(pawns & ~FILE_A) | ShiftBy<S::CapH>(pawns & ~FILE_H);
}

inline uint32 HistoryKey(const typePOS *P, int piece, int to) {
  return (uint32)HISTORY[P->cpu][piece][to] << 16;
}

// ---------------------------------------------------------------- captures

template <bool White>
typeMoveList *Captures(typePOS *POSITION, typeMoveList *LIST, uint64 mask) {
  using S = Gen<White>;
  const uint64 *bb = POSITION->bitboard;
  const uint8 *sq = POSITION->sq;
  const uint64 enemy = bb[S::OppOcc];
  const uint64 pawns = bb[S::Pawn];
  const int ep = POSITION->DYN->ep;
  uint64 T, U;
  int from, to;

  mask &= ~bb[S::Occ];  // our own pieces are never a target
  if (EpUsable<White>(POSITION, ep)) {
    const uint32 key = CAPTURE_VALUE[S::Pawn][S::OppPawn] | FLAG_EP << 12;
    if (FILE_OF(ep) != FH && sq[ep - S::CapA] == S::Pawn) (LIST++)->move = key | Word(ep - S::CapA, ep);
    if (FILE_OF(ep) != FA && sq[ep - S::CapH] == S::Pawn) (LIST++)->move = key | Word(ep - S::CapH, ep);
  }

  if (S::OwnAtt(POSITION) & mask) {
    const uint64 pawn_targets = mask & enemy & ~S::LastRank;  // a pawn only moves diagonally onto a piece
    for (T = ShiftBy<S::CapA>(pawns & ~FILE_A) & pawn_targets; T; BitClear(T)) {
      to = BSF(T);
      (LIST++)->move = CAPTURE_VALUE[S::Pawn][sq[to]] | Word(to - S::CapA, to);
    }
    for (T = ShiftBy<S::CapH>(pawns & ~FILE_H) & pawn_targets; T; BitClear(T)) {
      to = BSF(T);
      (LIST++)->move = CAPTURE_VALUE[S::Pawn][sq[to]] | Word(to - S::CapH, to);
    }
    for (U = bb[S::Knight]; U; BitClear(U)) {
      from = BSF(U);
      for (T = AttN[from] & mask; T; BitClear(T)) {
        to = BSF(T);
        (LIST++)->move = CAPTURE_VALUE[S::Knight][sq[to]] | Word(from, to);
      }
    }
    for (U = bb[S::LightBishop] | bb[S::DarkBishop]; U; BitClear(U)) {
      from = BSF(U);
      for (T = AttB(POSITION, from) & mask; T; BitClear(T)) {
        to = BSF(T);
        (LIST++)->move = CAPTURE_VALUE[S::LightBishop][sq[to]] | Word(from, to);
      }
    }
    for (U = bb[S::Rook]; U; BitClear(U)) {
      from = BSF(U);
      for (T = AttR(POSITION, from) & mask; T; BitClear(T)) {
        to = BSF(T);
        (LIST++)->move = CAPTURE_VALUE[S::Rook][sq[to]] | Word(from, to);
      }
    }
    for (U = bb[S::Queen]; U; BitClear(U)) {
      from = BSF(U);
      for (T = AttQ(POSITION, from) & mask; T; BitClear(T)) {
        to = BSF(T);
        (LIST++)->move = CAPTURE_VALUE[S::Queen][sq[to]] | Word(from, to);
      }
    }
    from = S::OwnKingSq(POSITION);
    for (T = AttK[from] & mask & ~S::OppAtt(POSITION); T; BitClear(T)) {
      to = BSF(T);
      (LIST++)->move = CAPTURE_VALUE[S::King][sq[to]] | Word(from, to);
    }
  }

  // Queen promotions, and knight promotions that give check, belong to this list.
  const uint64 opp_king = bb[S::OppKing];
  for (U = pawns & S::SeventhRank; U; BitClear(U)) {
    from = BSF(U);
    to = from + S::Forward;
    if (sq[to] == 0) {
      (LIST++)->move = 0xD8007000 | Word(from, to);
      if (AttN[to] & opp_king) (LIST++)->move = 0xC2004000 | Word(from, to);
    }
    for (int side = 0; side < 2; side++) {
      if (side == 0 ? FILE_OF(from) == FA : FILE_OF(from) == FH) continue;
      to = from + (side == 0 ? S::CapA : S::CapH);
      if (!(SqSet[to] & mask & enemy)) continue;
      const uint32 key = CAPTURE_VALUE[S::Pawn][sq[to]];
      (LIST++)->move = (key + 0x28000000) | FLAG_PROM_Q << 12 | Word(from, to);
      if (AttN[to] & opp_king) (LIST++)->move = (key + 0x1A000000) | FLAG_PROM_N << 12 | Word(from, to);
    }
  }
  LIST->move = 0;
  return LIST;
}

// ---------------------------------------------------------------- quiet moves

// Castling (the short one first): the king goes to the g- or c-file, the rook beside it.
template <bool White>
typeMoveList *Castling(typePOS *POSITION, typeMoveList *LIST) {
  using S = Gen<White>;
  const uint64 opp_att = S::OppAtt(POSITION);
  const int oo = POSITION->DYN->oo;
  const int B = S::Back;
  if ((oo & S::ShortRight) && CastleOpen<White>(POSITION, S::ShortRight, opp_att))
    (LIST++)->move = HistoryKey(POSITION, S::King, B + 6) | FLAG_CASTLE << 12 | Word(CASTLE_KING[S::ShortRight], B + 6);
  if ((oo & S::LongRight) && CastleOpen<White>(POSITION, S::LongRight, opp_att))
    (LIST++)->move = HistoryKey(POSITION, S::King, B + 2) | FLAG_CASTLE << 12 | Word(CASTLE_KING[S::LongRight], B + 2);
  return LIST;
}

template <bool White>
typeMoveList *Ordinary(typePOS *POSITION, typeMoveList *LIST) {
  using S = Gen<White>;
  const uint64 *bb = POSITION->bitboard;
  const uint8 *sq = POSITION->sq;
  const uint64 empty = ~POSITION->OccupiedBW;
  const uint64 opp_att = S::OppAtt(POSITION);
  const uint64 pawns = bb[S::Pawn];
  const int K = S::OppKingSq(POSITION);
  // Destinations from which a piece of each kind would attack the enemy king: the check bit.
  const uint64 pawn_checks = S::PawnFrom(K), knight_checks = AttN[K];
  const uint64 diag_checks = AttB(POSITION, K), ortho_checks = AttR(POSITION, K);
  const uint64 queen_checks = diag_checks | ortho_checks;
  uint64 T, U;
  int from, to;

  LIST = Castling<White>(POSITION, LIST);

  // Pawn pushes short of promotion; a double step comes before the single step of its pawn.
  for (T = ShiftBy<S::Forward>(pawns & ~S::SeventhRank) & empty; T; BitClear(T)) {
    to = BSF(T);
    from = to - S::Forward;
    if ((SqSet[from] & S::StartRank) && sq[to + S::Forward] == 0) {
      const int to2 = to + S::Forward;
      (LIST++)->move = HistoryKey(POSITION, S::Pawn, to2) | (SqSet[to2] & pawn_checks ? 0x8000 : 0) | Word(from, to2);
    }
    (LIST++)->move = HistoryKey(POSITION, S::Pawn, to) | (SqSet[to] & pawn_checks ? 0x8000 : 0) | Word(from, to);
  }

  auto pieces = [&](uint64 set, uint64 checks, auto attacks) {
    for (; set; BitClear(set)) {
      from = BSF(set);
      const int piece = sq[from];
      for (T = attacks(from) & empty; T; BitClear(T)) {
        to = BSF(T);
        (LIST++)->move = HistoryKey(POSITION, piece, to) | (SqSet[to] & checks ? 0x8000 : 0) | Word(from, to);
      }
    }
  };
  pieces(bb[S::Queen], queen_checks, [&](int s) { return AttQ(POSITION, s); });
  pieces(bb[S::Rook], ortho_checks, [&](int s) { return AttR(POSITION, s); });
  pieces(bb[S::LightBishop] | bb[S::DarkBishop], diag_checks, [&](int s) { return AttB(POSITION, s); });
  pieces(bb[S::King], 0, [&](int s) { return AttK[s] & ~opp_att; });
  pieces(bb[S::Knight], knight_checks, [&](int s) { return AttN[s]; });

  // Under-promotions; a checking knight promotion is in the capture list instead.
  for (U = pawns & S::SeventhRank; U; BitClear(U)) {
    from = BSF(U);
    for (int way = 0; way < 3; way++) {
      if (way == 0) {
        to = from + S::Forward;
        if (sq[to]) continue;
      } else {
        if (way == 1 ? FILE_OF(from) == FA : FILE_OF(from) == FH) continue;
        to = from + (way == 1 ? S::CapA : S::CapH);
        if (!(SqSet[to] & bb[S::OppOcc])) continue;
      }
      const uint32 word = HistoryKey(POSITION, S::Pawn, to) | Word(from, to);
      if (!(AttN[to] & bb[S::OppKing])) (LIST++)->move = word | FLAG_PROM_N << 12;
      (LIST++)->move = word | FLAG_PROM_R << 12;
      (LIST++)->move = word | FLAG_PROM_B << 12;
    }
  }
  LIST->move = 0;
  return LIST;
}

// ---------------------------------------------------------------- check evasions

template <bool White>
typeMoveList *Evasions(typePOS *POSITION, typeMoveList *LIST, uint64 c2) {
  using S = Gen<White>;
  const uint64 *bb = POSITION->bitboard;
  const uint8 *sq = POSITION->sq;
  const uint64 empty = ~POSITION->OccupiedBW;
  const uint64 pawns = bb[S::Pawn];
  const uint64 checkers = S::Checkers(POSITION);
  const int k = S::OwnKingSq(POSITION);
  uint64 T, U;
  int from, to;

  if (!checkers) {  // not in check: nothing here answers a check
    LIST->move = 0;
    return LIST;
  }
  const int c = BSF(checkers);
  // A pawn does not attack along its line beyond the king, so stepping straight away is fine.
  uint64 king_to = c2 & ~(S::OppAtt(POSITION) | bb[S::Occ]) & (EVADE[k][c] | (sq[c] == S::OppPawn ? AttK[k] : 0));
  const uint64 second = checkers & (checkers - 1);
  if (second) {
    const int c_ = BSF(second);
    if (sq[c_] != S::OppPawn) king_to &= EVADE[k][c_];
  }
  for (T = king_to; T; BitClear(T)) {
    to = BSF(T);
    (LIST++)->move = CAPTURE_VALUE[S::King][sq[to]] | Word(k, to);
  }
  if (second) {  // double check: only the king can move
    LIST->move = 0;
    return LIST;
  }

  const uint64 target = c2 & INTERPOSE[k][c];
  // Pawn captures of the checker, first the one towards file H.
  if (target & SqSet[c]) {
    const uint32 key = CAPTURE_VALUE[S::Pawn][sq[c]];
    for (int side = 0; side < 2; side++) {
      from = c - (side == 0 ? S::CapH : S::CapA);
      if (!Holds(S::PawnFrom(c) & pawns, from)) continue;
      if (SqSet[c] & S::LastRank) {
        (LIST++)->move = (key + 0x20000000) | FLAG_PROM_Q << 12 | Word(from, c);
        (LIST++)->move = FLAG_PROM_N << 12 | Word(from, c);
        (LIST++)->move = FLAG_PROM_R << 12 | Word(from, c);
        (LIST++)->move = FLAG_PROM_B << 12 | Word(from, c);
      } else
        (LIST++)->move = key | Word(from, c);
    }
  }
  // En passant answers only a check by the pawn that just double-stepped.
  const int ep = POSITION->DYN->ep;
  if (EpUsable<White>(POSITION, ep) && (target & SqSet[ep - S::Forward])) {
    const uint32 key = CAPTURE_VALUE[S::Pawn][S::OppPawn] | FLAG_EP << 12;
    for (int side = 0; side < 2; side++) {
      from = ep - (side == 0 ? S::CapH : S::CapA);
      if (Holds(S::PawnFrom(ep) & pawns, from)) (LIST++)->move = key | Word(from, ep);
    }
  }
  // Pawn pushes onto the line of the check.
  const uint64 block = target & empty;
  const uint32 push_key = CAPTURE_VALUE[S::Pawn][0];
  for (U = ShiftBy<-S::Forward>(block) & pawns; U; BitClear(U)) {
    from = BSF(U);
    to = from + S::Forward;
    if (SqSet[from] & S::SeventhRank) {
      (LIST++)->move = push_key | FLAG_PROM_Q << 12 | Word(from, to);
      (LIST++)->move = FLAG_PROM_N << 12 | Word(from, to);
      (LIST++)->move = FLAG_PROM_R << 12 | Word(from, to);
      (LIST++)->move = FLAG_PROM_B << 12 | Word(from, to);
    } else
      (LIST++)->move = push_key | Word(from, to);
  }
  for (U = ShiftBy<-2 * S::Forward>(block) & pawns & S::StartRank; U; BitClear(U)) {
    from = BSF(U);
    if (sq[from + S::Forward] == 0) (LIST++)->move = push_key | Word(from, from + 2 * S::Forward);
  }
  // Pieces capturing the checker or stepping in between.
  auto pieces = [&](uint64 set, int key_row, auto attacks) {
    for (; set; BitClear(set)) {
      from = BSF(set);
      for (T = attacks(from) & target; T; BitClear(T)) {
        to = BSF(T);
        (LIST++)->move = CAPTURE_VALUE[key_row][sq[to]] | Word(from, to);
      }
    }
  };
  pieces(bb[S::Knight], S::Knight, [&](int s) { return AttN[s]; });
  pieces(bb[S::LightBishop] | bb[S::DarkBishop], S::LightBishop, [&](int s) { return AttB(POSITION, s); });
  pieces(bb[S::Rook], S::Rook, [&](int s) { return AttR(POSITION, s); });
  pieces(bb[S::Queen], S::Queen, [&](int s) { return AttQ(POSITION, s); });
  LIST->move = 0;
  return LIST;
}

// ---------------------------------------------------------------- quiet checks

template <bool White>
typeMoveList *QuietChecks(typePOS *POSITION, typeMoveList *LIST, uint64 mask) {
  using S = Gen<White>;
  const uint64 *bb = POSITION->bitboard;
  const uint8 *sq = POSITION->sq;
  const uint64 allowed = ~(mask | bb[S::Occ]);
  const uint64 enemy = bb[S::OppOcc];
  const uint64 xray = S::Xray(POSITION);
  const uint64 pawns = bb[S::Pawn];
  const int K = S::OppKingSq(POSITION);
  uint64 T, U;
  int from, to;

  // Discovered checks: one of our pieces stands alone between our slider and the enemy king.
  for (U = xray & bb[S::Occ]; U; BitClear(U)) {
    from = BSF(U);
    uint64 dests = 0;
    switch (sq[from]) {
      case S::Pawn:
        if (SqSet[from] & S::SeventhRank) break;  // promotions are listed elsewhere
        to = from + S::Forward;
        if (FILE_OF(from) != FILE_OF(K) && sq[to] == 0) {
          if (allowed & SqSet[to]) (LIST++)->move = Word(from, to);
          if ((SqSet[from] & S::StartRank) && sq[to + S::Forward] == 0 && (allowed & SqSet[to + S::Forward]))
            (LIST++)->move = Word(from, to + S::Forward);
        }
        // A capture that stays on the line to the king uncovers nothing.
        if (FILE_OF(from) != FH) {
          to = from + S::CapH;
          if ((SqSet[to] & enemy & allowed) && LINE[from][to] != LINE[from][K]) (LIST++)->move = Word(from, to);
        }
        if (FILE_OF(from) != FA) {
          to = from + S::CapA;
          if ((SqSet[to] & enemy & allowed) && LINE[from][to] != LINE[from][K]) (LIST++)->move = Word(from, to);
        }
        break;
      case S::Knight: dests = AttN[from] & allowed; break;
      case S::LightBishop:
      case S::DarkBishop: dests = AttB(POSITION, from) & allowed; break;
      case S::Rook: dests = AttR(POSITION, from) & allowed; break;
      case S::King: {
        // The king must also leave every line of the uncovered kind through the enemy king.
        const bool straight = LINE[from][K] == 2 || LINE[from][K] == 3;
        dests = AttK[from] & allowed & ~S::OppAtt(POSITION) & (straight ? NON_ORTHO[K] : NON_DIAG[K]);
        break;
      }
      default: break;  // a queen in between would itself be giving check
    }
    for (; dests; BitClear(dests)) (LIST++)->move = Word(from, BSF(dests));
  }

  // Pawn captures that give check.
  const uint64 pawn_check_targets = enemy & allowed & S::PawnFrom(K) & ~S::LastRank;
  for (T = ShiftBy<S::CapA>(pawns & ~FILE_A) & pawn_check_targets; T; BitClear(T)) {
    to = BSF(T);
    (LIST++)->move = Word(to - S::CapA, to);
  }
  for (T = ShiftBy<S::CapH>(pawns & ~FILE_H) & pawn_check_targets; T; BitClear(T)) {
    to = BSF(T);
    (LIST++)->move = Word(to - S::CapH, to);
  }

  // Direct checks by pieces, avoiding squares that an unpinned enemy pawn (or, for the heavy
  // pieces, knight) attacks, and only where the exchange on the square does not lose.
  const uint64 free_enemy = ~xray;
  const uint64 pawn_guard = PawnAttacks<!White>(bb[S::OppPawn] & free_enemy);
  uint64 knight_guard = 0;
  for (U = bb[S::OppKnight] & free_enemy; U; BitClear(U)) knight_guard |= AttN[BSF(U)];
  const uint64 diag_K = AttB(POSITION, K), ortho_K = AttR(POSITION, K);
  auto pieces = [&](uint64 set, uint64 safe, auto attacks) {
    for (; set; BitClear(set)) {
      from = BSF(set);
      for (T = attacks(from) & safe; T; BitClear(T)) {
        const uint32 move = Word(from, BSF(T));
        if (S::SEE(POSITION, move)) (LIST++)->move = move;
      }
    }
  };
  const uint64 light_safe = allowed & ~pawn_guard, heavy_safe = light_safe & ~knight_guard;
  pieces(bb[S::Queen], heavy_safe, [&](int s) { return AttQ(POSITION, s) & (diag_K | ortho_K); });
  pieces(bb[S::Rook], heavy_safe, [&](int s) { return AttR(POSITION, s) & ortho_K; });
  pieces(bb[S::LightBishop] | bb[S::DarkBishop], light_safe, [&](int s) { return AttB(POSITION, s) & diag_K; });
  pieces(bb[S::Knight], light_safe, [&](int s) { return AttN[s] & AttN[K]; });

  // Pawn pushes that give check, when the pawn is defended on its new square (or a heavy piece
  // behind it on the file will defend it there).
  if (S::RelRank(RANK(K)) >= R4) {
    const uint64 heavy = bb[S::Rook] | bb[S::Queen];
    const uint64 own_att = S::OwnAtt(POSITION);
    for (int side = 0; side < 2; side++) {
      if (side == 0 ? FILE_OF(K) == FH : FILE_OF(K) == FA) continue;
      const int t = K - (side == 0 ? S::CapA : S::CapH);
      if (sq[t] || !(allowed & SqSet[t])) continue;
      from = t - S::Forward;
      if (sq[from] == S::Pawn && ((own_att & SqSet[t]) || (AttFile(POSITION, from) & heavy)) &&
          S::SEE(POSITION, Word(from, t)))
        (LIST++)->move = Word(from, t);
      if (S::RelRank(RANK(K)) == R5 && sq[from] == 0) {
        from = t - 2 * S::Forward;
        if (sq[from] == S::Pawn && ((own_att & SqSet[t]) || (AttFile(POSITION, from) & heavy)) &&
            S::SEE(POSITION, Word(from, t)))
          (LIST++)->move = Word(from, t);
      }
    }
  }
  LIST->move = 0;
  return LIST;
}

// ---------------------------------------------------------------- moves with a recorded positional gain

template <bool White>
typeMoveList *PositionalMoves(typePOS *POSITION, typeMoveList *LIST, int av) {
  using S = Gen<White>;
  const uint64 *bb = POSITION->bitboard;
  const uint8 *sq = POSITION->sq;
  const uint64 empty = ~POSITION->OccupiedBW;
  const sint16 (*gain)[4096] = MAX_POSITIONAL_GAIN[POSITION->cpu];
  typeMoveList *start = LIST;
  uint64 T, U;
  int from, to;

  auto add = [&](int piece, uint32 move) {
    const int g = gain[piece][move & 0xFFF];
    if (g >= av) (LIST++)->move = (uint32)(uint16)g << 16 | move;
  };
  for (T = ShiftBy<S::Forward>(bb[S::Pawn] & ~S::SeventhRank) & empty; T; BitClear(T)) {
    to = BSF(T);
    from = to - S::Forward;
    if ((SqSet[from] & S::StartRank) && sq[to + S::Forward] == 0) add(S::Pawn, Word(from, to + S::Forward));
    add(S::Pawn, Word(from, to));
  }
  auto pieces = [&](int piece, auto attacks) {
    for (U = bb[piece]; U; BitClear(U)) {
      from = BSF(U);
      for (T = attacks(from) & empty; T; BitClear(T)) add(piece, Word(from, BSF(T)));
    }
  };
  pieces(S::Knight, [&](int s) { return AttN[s]; });
  pieces(S::LightBishop, [&](int s) { return AttB(POSITION, s); });
  pieces(S::DarkBishop, [&](int s) { return AttB(POSITION, s); });
  pieces(S::Rook, [&](int s) { return AttR(POSITION, s); });
  pieces(S::Queen, [&](int s) { return AttQ(POSITION, s); });
  pieces(S::King, [&](int s) { return AttK[s] & ~S::OppAtt(POSITION); });
  LIST->move = 0;

  // Stable insertion sort, greatest word first.
  for (typeMoveList *p = start + 1; p < LIST; p++) {
    const uint32 move = p->move;
    typeMoveList *q = p;
    for (; q > start && (q - 1)->move < move; q--) q->move = (q - 1)->move;
    q->move = move;
  }
  return LIST;
}

}  // namespace

// ---------------------------------------------------------------- entry points

typeMoveList *WhiteCaptures(typePOS *POSITION, typeMoveList *LIST, uint64 mask) {
  return Captures<true>(POSITION, LIST, mask);
}
typeMoveList *BlackCaptures(typePOS *POSITION, typeMoveList *LIST, uint64 mask) {
  return Captures<false>(POSITION, LIST, mask);
}
typeMoveList *CaptureMoves(typePOS *POSITION, typeMoveList *LIST, uint64 mask) {
  return POSITION->wtm ? WhiteCaptures(POSITION, LIST, mask & POSITION->bitboard[bEnumOcc])
                       : BlackCaptures(POSITION, LIST, mask & POSITION->bitboard[wEnumOcc]);
}

typeMoveList *WhiteCastling(typePOS *POSITION, typeMoveList *LIST) { return Castling<true>(POSITION, LIST); }
typeMoveList *BlackCastling(typePOS *POSITION, typeMoveList *LIST) { return Castling<false>(POSITION, LIST); }
typeMoveList *WhiteOrdinary(typePOS *POSITION, typeMoveList *LIST) { return Ordinary<true>(POSITION, LIST); }
typeMoveList *BlackOrdinary(typePOS *POSITION, typeMoveList *LIST) { return Ordinary<false>(POSITION, LIST); }
typeMoveList *OrdinaryMoves(typePOS *POSITION, typeMoveList *LIST) {
  return POSITION->wtm ? WhiteOrdinary(POSITION, LIST) : BlackOrdinary(POSITION, LIST);
}

typeMoveList *WhiteEvasions(typePOS *POSITION, typeMoveList *LIST, uint64 c2) {
  return Evasions<true>(POSITION, LIST, c2);
}
typeMoveList *BlackEvasions(typePOS *POSITION, typeMoveList *LIST, uint64 c2) {
  return Evasions<false>(POSITION, LIST, c2);
}
typeMoveList *EvasionMoves(typePOS *POSITION, typeMoveList *LIST, uint64 mask) {
  return POSITION->wtm ? WhiteEvasions(POSITION, LIST, mask) : BlackEvasions(POSITION, LIST, mask);
}

typeMoveList *QuietChecksWhite(typePOS *POSITION, typeMoveList *LIST, uint64 mask) {
  return QuietChecks<true>(POSITION, LIST, mask);
}
typeMoveList *QuietChecksBlack(typePOS *POSITION, typeMoveList *LIST, uint64 mask) {
  return QuietChecks<false>(POSITION, LIST, mask);
}

typeMoveList *PositionalMovesWhite(typePOS *POSITION, typeMoveList *LIST, int av) {
  return PositionalMoves<true>(POSITION, LIST, av);
}
typeMoveList *PositionalMovesBlack(typePOS *POSITION, typeMoveList *LIST, int av) {
  return PositionalMoves<false>(POSITION, LIST, av);
}

// Orders a quiet list by descending word (equal words keep their order) and drops the moves
// s1, s2 and s3, which the picker has already offered; freed slots at the end become 0.
void SortOrdinary(typeMoveList *m1, typeMoveList *m2, uint32 s1, uint32 s2, uint32 s3) {
  if (m1 >= m2) return;
  auto excluded = [&](uint32 word) {
    const uint32 code = word & MOVE_CODE_MASK;
    return code && (code == s1 || code == s2 || code == s3);
  };
  typeMoveList *end = m2;  // one past the last live entry
  while (end > m1 && excluded((end - 1)->move)) (--end)->move = 0;
  for (typeMoveList *p = end - 1; p-- > m1;) {
    const uint32 move = p->move;
    if (excluded(move)) {
      for (typeMoveList *q = p; q + 1 < end; q++) q->move = (q + 1)->move;
      (--end)->move = 0;
      continue;
    }
    typeMoveList *q = p;
    for (; q + 1 < end && (q + 1)->move > move; q++) q->move = (q + 1)->move;
    q->move = move;
  }
}

// Ordering constants of captures: the victim's rank dominates (most valuable victim first),
// then the cheaper attacker; bits 20-21 mark captures that cannot lose material.
void InitCaptureValues() {
  static const int rank_of[8] = {0, 0, 1, 5, 2, 2, 3, 4};  // by White code; king rank 5
  static const int worth[8] = {0, 100, 325, 0, 325, 325, 500, 975};
  static const uint32 none[8] = {0, 0x06008000, 0x05008000, 0x07000000, 0x04008000, 0x04008000, 0x03008000, 0x02008000};
  static const int victims[6] = {wEnumP, wEnumN, wEnumBL, wEnumBD, wEnumR, wEnumQ};
  for (int a = 0; a < 16; a++)
    for (int v = 0; v < 16; v++) CAPTURE_VALUE[a][v] = 0;
  for (int colour = 0; colour <= 8; colour += 8)
    for (int a = wEnumP; a <= wEnumQ; a++) {
      const int attacker = a + colour;
      CAPTURE_VALUE[attacker][0] = none[a];
      for (int v : victims) {
        const uint32 safety = a == wEnumK ? 3 : worth[v] > worth[a] ? 2 : worth[v] == worth[a] ? 1 : 0;
        CAPTURE_VALUE[attacker][v + 8 - colour] = (uint32)(0xB0 + 8 * rank_of[v] - rank_of[a]) << 24 | safety << 20;
      }
    }
}
