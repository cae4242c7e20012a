// The writer's check of the bases it wrote, made through the engine's own registration, move
// generator and probes rather than the writer's code: each position's value must follow from the
// values of the positions its legal moves lead to.
#pragma once
#include <vector>
#include "tb_index.h"

#define TB_VERIFY_MAX_THREADS 8
struct TbVerifyLimits {
  int threads = 1;                      // 1 .. TB_VERIFY_MAX_THREADS, each with its row of the engine's tables
  uint64 every_up_to = 8ULL << 20;      // bases of at most this many indices: every index is checked
  uint64 sample = 1ULL << 20;           // larger bases: this many indices drawn at random
  int exchanged_every = 4;              // every k-th position checked is also checked colours exchanged
  int shown = 10;                       // faults printed in detail
};

// Registers DIR's total bases and loads its triple bases as a fresh engine would (the engine's
// registry, block cache and triple tables are reset first; TotalBaseTable afterwards holds the
// engine's numbering, not the writer's), then checks every base of the list:
//  - every value is the one its legal moves imply (a win has a move into a loss, a draw none and
//    is stalemate or has a move into a draw, a loss has only moves into wins and its distance is
//    one more than the longest of the opponent's quickest wins), with the side to move's view
//    taken once as stored (White) and, for a sample, with the colours exchanged (Black to move);
//  - every child a move reaches, captures and promotions included, is held by the bases;
//  - with triple bases (and total ones), TRIPLE_VALUE agrees with the total byte.
// total = false checks the triple bases alone, without distances. Positions where the side not to
// move is in check are skipped. A summary line per base goes to standard output, the first
// faults in detail to standard error; false when any fault was found.
bool TbVerifyDirectory(const char *dir, const std::vector<TbBase> &bases, bool total, bool triple,
                       const TbVerifyLimits &limits = TbVerifyLimits());
