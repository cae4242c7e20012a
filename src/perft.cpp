// "perft": counts the legal move paths of a given depth, a check of the generators and of
// make/undo against published counts.
#include <cstdlib>
#include "king_attack.h"

#define PERFT_MAX_DEPTH 20
#define PERFT_LIST_SIZE 512  // every pseudo-legal move of a placed position fits
#define PERFT_POLL_DEPTH 5   // a count this deep runs long enough to answer input meanwhile

// While the "perft" command counts, "quit", "isready" and the end of input are answered about
// once a millisecond. The clock is read at the inner nodes above the last two plies.
static bool perft_polls;
static uint64 perft_next_poll;

static void PerftPoll() {
  uint64 now = GetClock();
  if (now < perft_next_poll) return;
  perft_next_poll = now + 1000;
  BusyInput();
}

// Every pseudo-legal move of the side to move; needs the attack maps of the current ply.
template <bool White> static typeMoveList *AllMoves(typePOS *POSITION, typeMoveList *list) {
  if (White) {
    if (POSITION->DYN->wKcheck) return WhiteEvasions(POSITION, list, ~0ULL);
    return WhiteOrdinary(POSITION, WhiteCaptures(POSITION, list, POSITION->bitboard[bEnumOcc]));
  }
  if (POSITION->DYN->bKcheck) return BlackEvasions(POSITION, list, ~0ULL);
  return BlackOrdinary(POSITION, BlackCaptures(POSITION, list, POSITION->bitboard[wEnumOcc]));
}

// Makes each listed move and counts those that leave the mover's king safe.
template <bool White> static uint64 CountByMaking(typePOS *POSITION, typeMoveList *list, typeMoveList *end,
                                                  int only_flag) {
  uint64 count = 0;
  for (typeMoveList *m = list; m < end; m++) {
    uint32 move = m->move & MOVE_CODE_MASK;
    if (only_flag >= 0 && MOVE_FLAG(move) != only_flag) continue;
    Make(POSITION, move);
    if (!KingAttacked<White>(POSITION)) count++;
    Undo(POSITION, move);
  }
  return count;
}

// The last ply is counted from target sets, without a list. Out of check, a piece that shields
// no line to its king moves wherever its attacks allow, a pinned one only along the segment
// between its king and the pinner, and the king to the squares the enemy does not attack.
// Positions in check and en-passant captures (two pawns leave the line) are counted by making
// the generated moves.
template <bool White> static uint64 CountLastPly(typePOS *POSITION) {
  using S = Side<White>;
  typeMoveList list[PERFT_LIST_SIZE];
  const typeDYNAMIC *D = POSITION->DYN;
  if (White ? D->wKcheck : D->bKcheck) return CountByMaking<White>(POSITION, list, AllMoves<White>(POSITION, list), -1);

  const uint64 *bb = POSITION->bitboard;
  const uint64 own = bb[S::Occ], enemy = bb[S::OppOcc], empty = ~POSITION->OccupiedBW;
  const uint64 pinned = (White ? D->bXray : D->wXray) & own;
  const uint8 *pinner = White ? POSITION->XRAYb : POSITION->XRAYw;
  const int king = White ? POSITION->wKsq : POSITION->bKsq;
  // Where a piece on s may go for its king's sake: anywhere, or its pin segment.
  auto allowed = [&](int s) { return (pinned >> s) & 1 ? INTERPOSE[king][pinner[s]] : ~0ULL; };
  uint64 count = POPCNT(AttK[king] & ~own & ~(White ? D->bAtt : D->wAtt));
  for (uint64 T = bb[S::Knight] & ~pinned; T; BitClear(T)) count += POPCNT(AttN[BSF(T)] & ~own);
  for (uint64 T = bb[S::LightBishop] | bb[S::DarkBishop]; T; BitClear(T))
    count += POPCNT(AttB(POSITION, BSF(T)) & ~own & allowed(BSF(T)));
  for (uint64 T = bb[S::Rook]; T; BitClear(T)) count += POPCNT(AttR(POSITION, BSF(T)) & ~own & allowed(BSF(T)));
  for (uint64 T = bb[S::Queen]; T; BitClear(T)) count += POPCNT(AttQ(POSITION, BSF(T)) & ~own & allowed(BSF(T)));

  // Pawns: pushes, double steps and captures; reaching the last rank counts four promotions.
  constexpr uint64 file_a = 0x0101010101010101ULL, file_h = file_a << 7;
  constexpr uint64 last_rank = White ? 0xFF00000000000000ULL : 0x00000000000000FFULL;
  constexpr uint64 third_rank = White ? 0x0000000000FF0000ULL : 0x0000FF0000000000ULL;
  auto forward = [](uint64 b, int steps) { return White ? b << steps : b >> steps; };
  auto pawn_moves = [&](uint64 pawns) {
    uint64 push = forward(pawns, 8) & empty;
    uint64 to = forward(push & third_rank, 8) & empty;
    uint64 prom = push & last_rank;
    uint64 left = forward(pawns & ~file_a, White ? 7 : 9) & enemy;  // towards the a-file
    uint64 right = forward(pawns & ~file_h, White ? 9 : 7) & enemy;
    return POPCNT(to) + POPCNT(push ^ prom) + 4 * POPCNT(prom) + POPCNT(left & ~last_rank) +
           4 * POPCNT(left & last_rank) + POPCNT(right & ~last_rank) + 4 * POPCNT(right & last_rank);
  };
  // A pinned pawn moves only where its targets stay on the pin segment.
  auto pinned_pawn_moves = [&](int s) {
    uint64 seg = INTERPOSE[king][pinner[s]], pawn = SqSet[s];
    uint64 push = forward(pawn, 8) & empty;
    uint64 quiet = (push | (forward(push & third_rank, 8) & empty)) & seg;
    uint64 caps = (White ? AttPb[s] : AttPw[s]) & enemy & seg;  // the squares a pawn on s attacks
    uint64 all = quiet | caps;
    return POPCNT(all & ~last_rank) + 4 * POPCNT(all & last_rank);
  };
  count += pawn_moves(bb[S::Pawn] & ~pinned);
  for (uint64 T = bb[S::Pawn] & pinned; T; BitClear(T)) count += pinned_pawn_moves(BSF(T));

  if (D->oo & (White ? (ooK | ooQ) : (ook | ooq)))
    count += (White ? WhiteCastling(POSITION, list) : BlackCastling(POSITION, list)) - list;
  if (D->ep) {
    // The capture generator gives the en-passant captures whatever the mask.
    typeMoveList *end = White ? WhiteCaptures(POSITION, list, 0) : BlackCaptures(POSITION, list, 0);
    count += CountByMaking<White>(POSITION, list, end, FLAG_EP);
  }
  return count;
}

template <bool White> static uint64 PerftSide(typePOS *POSITION, int depth) {
  typeMoveList list[PERFT_LIST_SIZE];
  if (perft_polls && depth >= 3) PerftPoll();
  Mobility(POSITION);
  if (depth <= 1) return CountLastPly<White>(POSITION);
  typeMoveList *end = AllMoves<White>(POSITION, list);
  uint64 count = 0;
  for (typeMoveList *m = list; m < end; m++) {
    uint32 move = m->move & MOVE_CODE_MASK;
    Make(POSITION, move);
    if (!KingAttacked<White>(POSITION)) count += PerftSide<!White>(POSITION, depth - 1);
    Undo(POSITION, move);
  }
  return count;
}

uint64 Perft(typePOS *POSITION, int depth) {
  if (depth <= 0) return 1;
  return POSITION->wtm ? PerftSide<true>(POSITION, depth) : PerftSide<false>(POSITION, depth);
}

template <bool White> static void PerftDivide(typePOS *POSITION, int depth) {
  typeMoveList list[PERFT_LIST_SIZE];
  char text[MOVE_TEXT_SIZE];
  Mobility(POSITION);
  typeMoveList *end = AllMoves<White>(POSITION, list);
  uint64 total = 0;
  for (typeMoveList *m = list; m < end; m++) {
    uint32 move = m->move & MOVE_CODE_MASK;
    Make(POSITION, move);
    if (!KingAttacked<White>(POSITION)) {
      uint64 count = depth <= 1 ? 1 : PerftSide<!White>(POSITION, depth - 1);
      total += count;
      SEND("%s: %llu\n", Notate(move, text), (unsigned long long)count);
    }
    Undo(POSITION, move);
  }
  Mobility(POSITION);  // the root's attack maps as they were before the walk
  SEND("\nNodes searched: %llu\n", (unsigned long long)total);
}

void PerftCommand(typePOS *POSITION, const char *text) {
  char *end;
  long depth = strtol(text, &end, 10);
  if (end == text || depth < 1 || depth > PERFT_MAX_DEPTH) {
    SEND("info string perft needs a depth from 1 to %d\n", PERFT_MAX_DEPTH);
    return;
  }
  perft_polls = depth >= PERFT_POLL_DEPTH;
  perft_next_poll = 0;
  if (POSITION->wtm) PerftDivide<true>(POSITION, (int)depth);
  else PerftDivide<false>(POSITION, (int)depth);
  perft_polls = false;
}
