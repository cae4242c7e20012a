// The writer's side of the total-base block format: coding a slice of value bytes the way the
// engine's blocco_decompressa reads storage type 5, grouping slices into blocks, and writing a
// whole base as its data file ("COMP." + name) and index file ("iCOMP." + name).
#pragma once
#include <string>
#include <vector>
#include "ZarthTotalBase.h"

enum { TB_SLICE_POSITIONS = 65536, TB_BIG_BLOCK = 1048576, TB_DIRECTORY_BYTES = 128 };
// The top 4 bits of the index file's block word: the storage type of the blocks (5, the
// transformed form). Nonzero, so a reader that takes the field as a "transformed" flag sees it set.
enum { TB_BLOCK_WORD_TYPE = 5 };
// A data file may wrap the index's 32-bit offsets at most this many times.
enum { TB_MAX_WRAPS = 8 };

// Codes `count` (at most 65,536) value bytes as one type 5 slice, appended to out. Fails (false,
// out unchanged) when a value is 251 or 252, or when some stage would not fit the decoder's 64 KB
// work buffer or code limits (nearly incompressible slices with many distinct values); every
// slice written is decoded again and compared before it is accepted.
bool TbEncodeSlice(const uint8 *values, uint32 count, std::vector<uint8> &out);
// One block of `count` positions (at most block_pro) appended to out: with block_pro 65,536 a
// single slice; with 1,048,576 a directory of 16 (offset from the block start, length) pairs and
// the slices. Unused directory entries of a partial block read as an empty slice (offset 128,
// length 0). Fails as TbEncodeSlice does, or when a big block would not fit the engine's 1 MB read
// buffer.
bool TbEncodeBlock(const uint8 *values, uint32 count, uint32 block_pro, std::vector<uint8> &out);
// The index file for blocks of the given lengths: magic 202 127 11 170, the block word
// (TB_BLOCK_WORD_TYPE << 28 | block_pro), an unused 0 word, N = blocks + 1 and the N offsets
// (block k spans offset k to offset k + 1), kept modulo 2^32. Fails when the offsets would wrap
// more than TB_MAX_WRAPS times.
bool TbIndexImage(const std::vector<uint64> &block_lengths, uint32 block_pro, std::vector<uint8> &out);
// Both file images of a base with `count` positions in memory (for tests and small bases).
bool TbBaseImages(const uint8 *values, uint64 count, uint32 block_pro, std::vector<uint8> &data,
                  std::vector<uint8> &index);
// Writes base `name` (the normalised name, as ZarthNormalName gives it: "RPr", "Q") into dir:
// `values` holds one byte (1..250) for each of the base's `pro` positions in index order. Both
// files are written under temporary names in dir (beginning with ".", so that no directory scan
// takes them for a base), any old index of that name is removed, then the data file and the index
// file are renamed into place in that order. Returns false with a message on standard error, and
// no temporary file left, when anything fails.
// Blocks are coded on `threads` threads.
bool TbWriteBase(const char *dir, const char *name, const uint8 *values, uint64 count, uint32 block_pro,
                 int threads = 1);
