// Search-test fixture: a position set up from FEN (and game moves after it), prepared as a search
// start prepares the game position, with every table a search touches fresh, so that a search
// from it is repeatable.
//
//   typePOS *P = SearchPosition("6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1");
//   SearchRun r = RunNode(P, [](typePOS *P) { return QsearchWhite(P, 0, 0); });
//
// RunNode also checks that the routine left the position as it found it.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include "position_fixture.h"

inline void SearchTables() {
  static bool built = false;
  if (built) return;
  built = true;
  FixtureTables();
  SetOptionDefaults();  // no evaluation noise
  InitPawns();
  InitMaterialValue();
  InitPawnHash(1);
  InitHash(8);
  InitPVHash(1);
}

// Empties the learned state: tables, history, positional gains; starts a new table generation.
inline void FreshSearchState() {
  HashClear();
  PVHashClear();
  PawnHashReset();
  EvalHashClear();
  ResetHistory();
  ResetPositionalGain();
  IncrementAge();
  NODE_CHECK = 0;
}

inline typePOS *SearchPosition(const char *fen, const char *moves = "", int slot = 0) {
  SearchTables();
  typePOS *P = FixturePosition(fen, slot);
  if (moves && *moves) ReadMoves(P, moves);
  // Repetition history: the game positions since the last irreversible move, oldest first.
  typeDYNAMIC *D = P->DYN;
  long back = D->reversible <= 110 ? D->reversible : 0;
  if (back > D - (P->DYN_ROOT + 1)) back = D - (P->DYN_ROOT + 1);
  for (long i = back; i >= 0; i--) P->STACK[back - i] = (D - i)->HASH;
  P->StackHeight = back;
  // The game position becomes record 1; the records of the search line start cleared.
  typeDYNAMIC root = *D;
  memset(P->DYN_ROOT, 0, 256 * sizeof(typeDYNAMIC));
  P->DYN_ROOT[1] = root;
  P->DYN = P->DYN_ROOT + 1;
  P->height = 0;
  P->nodes = 0;
  P->stop = 0;
  FreshSearchState();
  Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);  // the root's static value, as the roots compute it
  return P;
}

struct SearchRun {
  int value;
  uint64 nodes;
};

template <class Node> SearchRun RunNode(typePOS *P, Node node) {
  uint8 sq[64];
  memcpy(sq, P->sq, sizeof(sq));
  typeDYNAMIC *dyn = P->DYN;
  uint64 hash = dyn->HASH, stack_height = P->StackHeight, nodes = P->nodes;
  int height = P->height, wtm = P->wtm;
  int value = node(P);
  EXPECT_EQ(0, memcmp(sq, P->sq, sizeof(sq)));
  EXPECT_EQ(dyn, P->DYN);
  EXPECT_EQ(hash, P->DYN->HASH);
  EXPECT_EQ(stack_height, P->StackHeight);
  EXPECT_EQ(height, P->height);
  EXPECT_EQ(wtm, P->wtm);
  return {value, P->nodes - nodes};
}

// The same position with colours exchanged and the board turned over (White's pieces become
// Black's on the mirrored squares); out needs FEN_SIZE bytes.
inline char *MirrorFEN(const char *fen, char *out) {
  char rows[8][16] = {};
  int r = 0, n = 0;
  const char *p = fen;
  for (; *p && *p != ' ' && r < 8; p++) {
    if (*p == '/') {
      r++, n = 0;
      continue;
    }
    if (n < 15) rows[r][n++] = (*p >= 'a' && *p <= 'z') ? *p - 32 : (*p >= 'A' && *p <= 'Z') ? *p + 32 : *p;
  }
  char side = 'w', castle[8] = "-", ep[4] = "-";
  int half = 0, full = 1;
  sscanf(p, " %c %7s %3s %d %d", &side, castle, ep, &half, &full);
  char rights[8] = "";  // the mirrored rights in the usual order
  int k = 0;
  for (const char *c = "KQkq"; *c; c++)
    if (strchr(castle, *c < 'a' ? *c + 32 : *c - 32)) rights[k++] = *c;
  if (!rights[0]) strcpy(rights, "-");
  if (ep[0] != '-') ep[1] = '1' + '8' - ep[1];
  out[0] = 0;
  for (int i = 7; i >= 0; i--) {
    strcat(out, rows[i]);
    if (i) strcat(out, "/");
  }
  char tail[48];
  snprintf(tail, sizeof(tail), " %c %s %s %d %d", side == 'w' ? 'b' : 'w', rights, ep, half, full);
  strcat(out, tail);
  return out;
}
