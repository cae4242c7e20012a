// The ZarthTripleBases: win, draw or loss for every position of an ending, run-length coded in
// blocks of equal size and held in memory, so that the evaluation may consult them at any node.
// Included by the table sources, the table writer and the table tests.
#pragma once
#include "ZarthTotalBase.h"

#define MAX_TRIPLE_BASES 1024
// Directory entries hold (first index << 2): a base has fewer positions than this.
#define TRIPLE_MAX_COUNT (1ULL << 30)

struct ZarthTripleBase {
  uint8 *data;      // the coded results, prop_ind bytes per block
  uint32 *ind;      // block directory: (first index of the block << 2) | result code at its start
  uint32 prop_ind;  // bytes per block
  uint8 w[4];       // w[k]: result code (1 win, 2 draw, 3 loss) of stored value k; w[2] = 0: one result
  uint8 wi[4];      // wi[w[k]] = k
  sint8 p[4];       // piece codes of the slots
  uint32 cnt;       // positions
  uint32 index;     // directory size - 1
  uint32 by;        // data bytes
  sint32 bs;        // log2(directory size) - 2; -1 for two entries
  uint16 m[4];      // index range of each slot after merging identical men
  char nome[8];
};

extern ZarthTripleBase *TABLE_TRIPLE_BASES;
extern typeBaseTable TRIPLE_BASE_TABLE;
extern int NUM_TRIPLE_BASES;
extern char TRIPLE_DIR[1024];
extern uint8 ZARTH_LOAD;
extern uint64 indTRIPLE, indTRIPLEx, bytesTRIPLE;

// Square enumerations by piece code and their inverses (square -> number).
extern const uint8 ENUMn[64], ENUM_ALF[64], ENUM_BI_PED[48], ENUM_NE_PED[48], ENUM_BLOCKED[40];
extern uint8 nMUNE[64], alfMUNE[64], bipedMUNE[64], nepedMUNE[64], BLOCKED_MUNE[64];
extern const uint8 NX[4][2];

void READY_TRIPLE_BASE();
void CleanupTriple();
void GetTripleBase(char *dir);
void load_triple(char *name, char *dir);
void zarth_triple_utilita(ZarthTripleBase *tb, char *name);
void triple_statistica();

// A triple-base file name (after "TRIPLE.") as the slots read it: a leading king letter is
// followed by colour/piece pairs ("kwqbr" is "Qr"); padded with "0" to four letters. out: 5 bytes.
void TripleNormalName(const char *name, char out[5]);
// Name, slot codes and merged ranges of a base from its normalised name; no registration.
void TripleShape(ZarthTripleBase *tb, const char *norm);
// Positions of a base of that shape: king pairs times the slot ranges.
uint64 TripleCount(const ZarthTripleBase *tb);

// Base number and position index of a described position; 0 when no base holds it (or its king
// pair is not canonical). A single-result base answers with index 0.
int TRIPLE_opera(type_PiSq *PQ, int *tb, uint64 *ind);
// The index step after the base lookup: PQ's slots already in the base's order (ZarthLookup).
// 0 when the king pair is not canonical.
int TripleIndexOf(const ZarthTripleBase *tb, type_PiSq *PQ, uint64 *ind);
// The enumeration number of a man of code c on square s, and the square of number n.
int TripleSquareNumber(int c, int s);
int TripleNumberSquare(int c, int n);
// The stored result code (1 win, 2 draw, 3 loss for the side to move) of position n of a base.
int TripleResult(const ZarthTripleBase *tb, uint64 n);
