// Test fixture shared by the engine's unit tests: builds the start-up tables once and sets up
// position records from FEN text, rebuilt and validated exactly as the "position" command does.
//
//   typePOS *P = FixturePosition("8/8/8/4k3/8/8/8/4K3 w - - 0 1");
//
// The record has its own 2048 per-ply records; the FEN position is the current record and its
// attack maps (wAtt, bAtt, checkers, x-rays) are filled. Each slot (0-3) is one record, reused
// by the next call with the same slot, so a test can hold up to four positions at a time.
// An invalid FEN or position ends the test process, as it ends the engine.
#pragma once
#include <cstring>
#include "arrays.h"
#include "quorvel.h"

#define FIXTURE_SLOTS 4

// The tables that main builds before the first position is set up, in main's order. The
// transposition tables are left unallocated: a test that needs them calls InitHash itself.
inline void FixtureTables() {
  static bool built = false;
  if (built) return;
  built = true;
  InitEngineTables();
}

inline typePOS *FixturePosition(const char *fen, int slot = 0) {
  static typePOS positions[FIXTURE_SLOTS];
  static typeDYNAMIC records[FIXTURE_SLOTS][MAX_PLY_RECORDS];
  FixtureTables();
  if (slot < 0 || slot >= FIXTURE_SLOTS) slot = 0;
  typePOS *POSITION = &positions[slot];
  memset(POSITION, 0, sizeof(typePOS));
  memset(records[slot], 0, sizeof(records[slot]));
  POSITION->DYN_ROOT = POSITION->DYN = records[slot];
  ReadFEN(POSITION, fen);
  return POSITION;
}
