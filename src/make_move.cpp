// Playing a move: every cheaply kept quantity of the position (board, bitboards, rotated
// occupancies, keys, material word, piece-square sum, rights, en passant, counters, repetition
// stack) is updated incrementally; attack maps stay stale until the evaluation runs.
#include <array>
#include <cstring>
#include "arrays.h"
#include "castling.h"
#include "quorvel.h"

namespace {

// For a double step landing on file f: the squares beside it, where an enemy pawn could take
// en passant.
constexpr std::array<uint64, 8> Beside(int rank) {
  std::array<uint64, 8> t{};
  for (int f = FA; f <= FH; f++) {
    if (f > FA) t[f] |= 1ULL << (8 * rank + f - 1);
    if (f < FH) t[f] |= 1ULL << (8 * rank + f + 1);
  }
  return t;
}
constexpr std::array<uint64, 8> WhiteEP = Beside(R4), BlackEP = Beside(R5);

// Piece made by promotion codes 4-7; a bishop becomes the dark-square code on a dark square.
constexpr int PromW[8] = {0, 0, 0, 0, wEnumN, wEnumBL, wEnumR, wEnumQ};
constexpr int PromB[8] = {0, 0, 0, 0, bEnumN, bEnumBL, bEnumR, bEnumQ};

template <bool White> struct MakeSide : Side<White> {
  static constexpr const uint64 *EPTable = White ? WhiteEP.data() : BlackEP.data();
  static constexpr const int *Prom = White ? PromW : PromB;
  static constexpr int CastleShort = White ? G1 : G8, CastleLong = White ? C1 : C8;
};


// Only a game longer than the per-ply array gets here (a search starts near its bottom and goes
// at most 255 plies up): the latest half of the records moves down, the oldest plies are lost.
[[gnu::noinline, gnu::cold]] void MakeRoomForPly(typePOS *POSITION) {
  constexpr int KEEP = MAX_PLY_RECORDS / 2;
  memmove(POSITION->DYN_ROOT + 1, POSITION->DYN - (KEEP - 1), KEEP * sizeof(typeDYNAMIC));
  POSITION->DYN = POSITION->DYN_ROOT + KEEP;
}

// Past the end of the repetition stack the height still counts, so that Undo stays exact, but no
// key is stored; readers must not look beyond the stack.
template <bool Counted> inline void Finish(typePOS *POSITION, const typeDYNAMIC *D) {
  if (++POSITION->StackHeight < STACK_SIZE) POSITION->STACK[POSITION->StackHeight] = D->HASH;
  // The search probes these next, after the evaluation: start loading them now.
  if (Counted) {
    __builtin_prefetch(HashBucket(D->HASH));
    __builtin_prefetch(PawnHash + (D->PAWN_HASH & (PawnHashSize - 1)));
  }
}

// Castling: the king goes from fr to to, its rook to the square beside it.
template <bool White> inline void MakeCastle(typePOS *POSITION, typeDYNAMIC *D, int fr, int to) {
  using S = MakeSide<White>;
  const int rook_fr = CASTLE_ROOK[CastleRightOf(to)], rook_to = to == S::CastleShort ? to - 1 : to + 1;
  MoveCastlingMen<White>(POSITION, fr, to, rook_fr, rook_to);
  D->STATIC += PieceSquareValue[S::King][to] - PieceSquareValue[S::King][fr] + PieceSquareValue[S::Rook][rook_to] -
               PieceSquareValue[S::Rook][rook_fr];
  const uint64 king_key = ZOBRIST[S::King][fr] ^ ZOBRIST[S::King][to];
  D->HASH ^= king_key ^ ZobristWTM ^ ZOBRIST[S::Rook][rook_fr] ^ ZOBRIST[S::Rook][rook_to];
  D->PAWN_HASH ^= king_key;
  D->cp = 0;
  D->reversible = 0;
  POSITION->wtm ^= 1;
  POSITION->height++;
}

template <bool White, bool Counted> inline void MakeMove(typePOS *POSITION, uint32 move) {
  using S = MakeSide<White>;
  int fr = MOVE_FROM(move), to = MOVE_TO(move), code = MOVE_FLAG(move);
  if (Counted) {
    // The poll comes before any change, so that an abort from it leaves a whole position. The
    // parallel search polls in its input thread instead. Other threads read the count.
    uint64 nodes = CountNode(POSITION);
    if (!TITANIC_MODE && nodes >= NODE_CHECK) [[unlikely]] CheckDone(POSITION, 0);
  }
  if (POSITION->DYN + 1 >= POSITION->DYN_ROOT + MAX_PLY_RECORDS) [[unlikely]]
    MakeRoomForPly(POSITION);
  typeDYNAMIC *prev = POSITION->DYN, *D = prev + 1;
  D->HASH = prev->HASH;
  D->PAWN_HASH = prev->PAWN_HASH;
  D->material = prev->material;
  D->STATIC = prev->STATIC;
  D->oo = prev->oo;
  D->reversible = prev->reversible + (prev->reversible < 255);  // saturates: a wrap would forget the draw
  D->ep = prev->ep;
  D->move = (uint16)move;
  POSITION->DYN = D;

  uint8 rights = D->oo & CASTLE_KEEP[to] & CASTLE_KEEP[fr];
  D->HASH ^= ZobristCastling[D->oo ^ rights];
  D->PAWN_HASH ^= ZobristCastling[D->oo ^ rights];
  D->oo = rights;
  if (D->ep) {
    D->HASH ^= ZobristEP[D->ep & 7];
    D->ep = 0;
  }

  if (code == FLAG_CASTLE && (to == S::CastleShort || to == S::CastleLong)) [[unlikely]] {
    MakeCastle<White>(POSITION, D, fr, to);
    Finish<Counted>(POSITION, D);
    return;
  }

  int p = POSITION->sq[fr];
  POSITION->sq[fr] = 0;
  POSITION->bitboard[S::Occ] &= SqClear[fr];
  POSITION->bitboard[p] &= SqClear[fr];
  ClearOccupied(POSITION, fr);
  D->STATIC += PieceSquareValue[p][to] - PieceSquareValue[p][fr];
  int cp = POSITION->sq[to];
  D->cp = cp;
  uint64 key = ZOBRIST[p][fr] ^ ZOBRIST[p][to];
  D->HASH ^= key ^ ZobristWTM;
  if (p == S::Pawn || p == S::King) D->PAWN_HASH ^= key;
  POSITION->wtm ^= 1;
  POSITION->height++;
  if (p == S::King) (White ? POSITION->wKsq : POSITION->bKsq) = to;

  if (cp) {
    POSITION->bitboard[S::OppOcc] &= SqClear[to];
    POSITION->bitboard[cp] &= SqClear[to];
    D->material -= MATERIAL_VALUE[cp];
    D->STATIC -= PieceSquareValue[cp][to];
    if (cp == S::OppPawn) D->PAWN_HASH ^= ZOBRIST[cp][to];
    D->HASH ^= ZOBRIST[cp][to];
    D->reversible = 0;
  } else {
    SetOccupied(POSITION, to);
  }

  POSITION->bitboard[S::Occ] |= SqSet[to];
  POSITION->bitboard[p] |= SqSet[to];
  POSITION->sq[to] = p;

  if (p == S::Pawn) {
    D->reversible = 0;
    if (code == FLAG_EP) {
      int victim = to ^ 8;  // the pawn that just passed, one rank behind to
      POSITION->bitboard[S::OppOcc] &= SqClear[victim];
      POSITION->bitboard[S::OppPawn] &= SqClear[victim];
      ClearOccupied(POSITION, victim);
      D->material -= MATERIAL_VALUE[S::OppPawn];
      D->STATIC -= PieceSquareValue[S::OppPawn][victim];
      D->HASH ^= ZOBRIST[S::OppPawn][victim];
      D->PAWN_HASH ^= ZOBRIST[S::OppPawn][victim];
      POSITION->sq[victim] = 0;
    } else if (code >= FLAG_PROM_N) {
      int q = S::Prom[code];
      if (q == S::LightBishop && (SqSet[to] & DARK_SQUARES)) q = S::DarkBishop;
      POSITION->sq[to] = q;
      // A second piece of a kind may leave its digit of the material index.
      if (POSITION->bitboard[q]) D->material |= 0x80000000;
      POSITION->bitboard[S::Pawn] &= SqClear[to];
      POSITION->bitboard[q] |= SqSet[to];
      D->material += MATERIAL_VALUE[q] - MATERIAL_VALUE[S::Pawn];
      D->STATIC += PieceSquareValue[q][to] - PieceSquareValue[S::Pawn][to];
      D->PAWN_HASH ^= ZOBRIST[S::Pawn][to];
      D->HASH ^= ZOBRIST[S::Pawn][to] ^ ZOBRIST[q][to];
    } else if ((fr ^ to) == 16 && (S::EPTable[to & 7] & POSITION->bitboard[S::OppPawn])) {
      D->ep = (fr + to) >> 1;
      D->HASH ^= ZobristEP[D->ep & 7];
    }
  }

  Finish<Counted>(POSITION, D);
}

}  // namespace

void MakeWhite(typePOS *POSITION, uint32 move) { MakeMove<true, true>(POSITION, move); }
void MakeBlack(typePOS *POSITION, uint32 move) { MakeMove<false, true>(POSITION, move); }

// Moves made outside the tree (game moves, printed lines, probes) count no node and never poll.
void Make(typePOS *POSITION, uint32 move) {
  if (POSITION->wtm)
    MakeMove<true, false>(POSITION, move);
  else
    MakeMove<false, false>(POSITION, move);
}
