// quorvel-tbgen: the triple-base side of the writer. A triple base holds, for every index of an
// ending with White to move (the side to move looked at as White), whether White wins, draws or
// loses; the engine's loader reads the file this writes, and its probe reads the results back.
#pragma once
#include "ZarthTripleBase.h"

// What the writer is told about one index.
enum {
  TRIPLE_ANY = 0,       // never read (no such position, or the probe settles it without the table)
  TRIPLE_WIN = 1,       // result codes for the side to move
  TRIPLE_DRAW = 2,
  TRIPLE_LOSS = 3,
  TRIPLE_AT_MOST_DRAW = 4  // a draw that the probe's capture search already finds: draw or loss may be stored
};

// The shape of the base a name describes ("Qr", "kwqbr", "RZ"): false when a letter names no man.
bool TripleBaseShape(const char *name, ZarthTripleBase *shape);
// Its number of indices (0 for an unknown name).
uint64 TripleBaseCount(const char *name);
// The file name after "TRIPLE." that the loader maps to the same slots: the normalised letters
// without trailing empty slots ("0" for the bare kings). out: 5 bytes.
void TripleFileName(const char *name, char out[5]);

// The position of an index, as the probe describes one (men in ascending square order, empty
// slots last, PQ->Blocked the blocked pairs' White pawns), White to move and the kings in their
// canonical pair; false when the index names no placement (men on one square, a blocked pair's
// Black pawn on an occupied square, a king pair that is not canonical).
bool TripleIndexToPosition(const ZarthTripleBase *shape, uint64 index, type_PiSq *PQ);
// The index the probe computes for a described position of that base (PQ is left unchanged);
// false when the probe would not find it in this base.
bool TripleIndexOfPosition(const ZarthTripleBase *shape, const type_PiSq *PQ, uint64 *index);
// Whether any position, in any orientation and with either side to move, is read at this index.
bool TripleIndexReadable(const ZarthTripleBase *shape, uint64 index);

// Writes DIR/TRIPLE.<file name> for the base NAME with COUNT indices (TripleBaseCount), asking
// result_of(index, ctx) for each: a TRIPLE_ value, asked on `threads` threads (result_of must then
// be safe to call from several at once). Blocks of block_size bytes (8 to 65535; 64 by default).
// Written under a temporary name and renamed when complete; false on any failure (bad name or
// count, a result outside the values above, no result possible for an index, I/O).
// 64 bytes: a probe's walk through the codes of its block is most of its time; against 256 bytes
// the files grow by about 5% (a directory entry a block) and a probe takes 30-50% less.
#define TRIPLE_DEFAULT_BLOCK 64
bool WriteTripleBase(const char *dir, const char *name, uint64 count, int (*result_of)(uint64 index, void *ctx),
                     void *ctx, unsigned block_size = TRIPLE_DEFAULT_BLOCK, int threads = 1);
