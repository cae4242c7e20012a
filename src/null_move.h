// The null move: the side to move passes. Included by the zero-window nodes that try it.
// The new ply keeps the attack maps and evaluation of the current one (nothing moved); the side
// that passed cannot pass again at the next ply, since the null-move material bits are cleared.
#pragma once
#include <cstddef>
#include <cstring>
#include "quorvel.h"

static inline void MakeNull(typePOS *POSITION) {
  typeDYNAMIC *prev = POSITION->DYN, *D = prev + 1;
  CountNode(POSITION);
  prev->SAVED_FLAGS = prev->flags;
  // Keys, material, castling, counters, en passant, captured piece and the attack and x-ray sets.
  memcpy(D, prev, offsetof(typeDYNAMIC, Value));
  POSITION->DYN = D;
  D->HASH ^= ZobristWTM;
  POSITION->wtm ^= 1;
  POSITION->height++;
  D->reversible = prev->reversible + (prev->reversible < 255);
  if (D->ep) {
    D->HASH ^= ZobristEP[D->ep & 7];
    D->ep = 0;
  }
  D->Value = -prev->Value - 5;
  D->PositionalValue = prev->PositionalValue;
  D->lazy = prev->lazy;
  D->exact = 0;
  D->flags = prev->flags & ~(MAT_WHITE_PIECES | MAT_BLACK_PIECES);
  D->wKcheck = prev->wKcheck;
  D->bKcheck = prev->bKcheck;
  D->move = 0;
  if (++POSITION->StackHeight < STACK_SIZE) POSITION->STACK[POSITION->StackHeight] = D->HASH;
}

static inline void UndoNull(typePOS *POSITION) {
  POSITION->StackHeight--;
  POSITION->height--;
  POSITION->wtm ^= 1;
  POSITION->DYN--;
  POSITION->DYN->flags = POSITION->DYN->SAVED_FLAGS;
}
