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

// The moves of the last ply are counted without being made where legality is certain: out of
// check, a move by a piece that shields no line to its king cannot expose it, and the
// generators never put the king on an attacked square. En passant (two pawns leave the line),
// pinned pieces and every evasion are made and tested.
template <bool White> static uint64 CountLastPly(typePOS *POSITION, typeMoveList *list, typeMoveList *end) {
  const typeDYNAMIC *D = POSITION->DYN;
  const bool check = White ? D->wKcheck : D->bKcheck;
  const uint64 pinned = (White ? D->bXray : D->wXray) & POSITION->bitboard[Side<White>::Occ];
  const int king = White ? POSITION->wKsq : POSITION->bKsq;
  uint64 count = 0;
  for (typeMoveList *m = list; m < end; m++) {
    uint32 move = m->move & MOVE_CODE_MASK;
    int fr = MOVE_FROM(move);
    if (!check && MOVE_FLAG(move) != FLAG_EP && (fr == king || !((pinned >> fr) & 1))) {
      count++;
      continue;
    }
    Make(POSITION, move);
    if (!KingAttacked<White>(POSITION)) count++;
    Undo(POSITION, move);
  }
  return count;
}

template <bool White> static uint64 PerftSide(typePOS *POSITION, int depth) {
  typeMoveList list[PERFT_LIST_SIZE];
  if (perft_polls && depth >= 3) PerftPoll();
  Mobility(POSITION);
  typeMoveList *end = AllMoves<White>(POSITION, list);
  if (depth <= 1) return CountLastPly<White>(POSITION, list, end);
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
