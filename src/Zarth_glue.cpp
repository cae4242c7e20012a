// Play at the root from the total bases: a root they hold is answered at once with the fastest
// win, the longest defence or a move that keeps the draw, and the table's score.
#include "ZarthTotalBase.h"

int Zarth_mossa(typePOS *POSITION, uint32 *am, int *v) {
  typeDYNAMIC *D = POSITION->DYN;
  int R;
  if (D->oo || D->ep || !ZarthTotalBaseScore(POSITION, &R) || R == 0 || R == 3) return 0;
  Eval(POSITION, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);
  typeMoveList LIST[MAX_MOVES];
  typeMoveList *end;
  if (POSITION->wtm ? D->wKcheck : D->bKcheck)
    end = EvasionMoves(POSITION, LIST, ~0ULL);
  else
    end = OrdinaryMoves(POSITION, CaptureMoves(POSITION, LIST, ~0ULL));
  bool chosen = false;
  int best = R > 2 ? -1 : 255;
  for (typeMoveList *m = LIST; m < end; m++) {
    const uint32 move = m->move & MOVE_CODE_MASK;
    const bool conversion = POSITION->sq[MOVE_TO(move)] != 0 || MOVE_FLAG(move) >= FLAG_EP;
    Make(POSITION, move);
    Mobility(POSITION);
    if (MoverInCheck(POSITION)) {
      Undo(POSITION, move);
      continue;
    }
    int c;
    if (!ZarthTotalBaseScore(POSITION, &c) || c == 0) {
      Undo(POSITION, move);
      return 0;  // a child the bases do not hold: no safe choice
    }
    if (R > 2) {
      // Losing: the move after which the winner's fastest mate is slowest.
      uint32 reply;
      int w;
      const int value = Zarth_mossa(POSITION, &reply, &w) ? w : 0;
      if (value > best) {
        best = value;
        *am = move;
        *v = value;
        chosen = true;
      }
    }
    Undo(POSITION, move);
    if (R == 2 && c == 2) {
      *am = move;
      *v = 2;
      return 1;
    }
    if (R == 1 && c > 2) {
      if (conversion) {
        *am = move;
        *v = c;
        return 1;
      }
      if (c < best) {
        best = c;
        *am = move;
        *v = c;
        chosen = true;
      }
    }
  }
  // The tables promised a result that no move keeps: leave the choice to the search.
  return chosen ? 1 : 0;
}

int ZarthFare(typePOS *POSITION) {
  typeDYNAMIC *D = POSITION->DYN;
  D->HASH ^= 0xfa73e65b089c41d2ULL;  // the evaluation cache must not answer
  SEARCH_ZARTH_BASES = 1;
  Eval(POSITION, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);
  D->HASH ^= 0xfa73e65b089c41d2ULL;
  // A root the triple bases hold is searched without them, so that the search can tell its moves apart.
  SEARCH_ZARTH_BASES = D->exact ? 0 : 1;
  if (!NUM_TOTAL_BASES || TableMen(POSITION) >= 7) return 0;
  int b;
  uint32 move = 0;
  int v = 0;
  if (!ZarthTotalBaseScore(POSITION, &b) || !Zarth_mossa(POSITION, &move, &v)) return 0;
  // A lost root (byte 3 + n) is mated after n own moves; after a winning move the loser's byte
  // 3 + n says the mate comes with the winner's (n + 1)-th move, the line it plays.
  char text[8];
  if (b == 2)
    SEND("info depth 0 score cp 0 pv %s\n", Notate(move, text));
  else if (b > 2)
    SEND("info depth 0 score mate -%d pv %s\n", b - 3, Notate(move, text));
  else if (b == 1)
    SEND("info depth 0 score mate %d pv %s\n", v - 2, Notate(move, text));
  else
    return 0;
  ROOT_BEST_MOVE = move;
  return 1;
}
