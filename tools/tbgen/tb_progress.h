// What the writer shows of its run on standard output. On a terminal: one line, rewritten in
// place at most ten times a second, naming the ending being solved with its positions decided so
// far, the time the run has taken and an estimate of the time it still needs. Anywhere else (a
// pipe, a log file): one line for each ending finished, with its positions and the time it took.
//
// Every call is made from the writer's main thread (the solver reports between its parallel
// passes), so the record needs no lock.
#pragma once
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
#include "tb_index.h"
#include "tb_solve.h"

typedef std::chrono::steady_clock TbClock;

struct TbRunProgress {
  FILE *out = nullptr;
  bool live = false;       // out is a terminal: the one line is rewritten in place
  int columns = 80;        // the terminal's width: a longer line would wrap and not be rewritten
  int endings = 0;         // in the run
  uint64 positions = 0;    // of every base of the run
  TbClock::time_point run_start;
  uint64 positions_written = 0;  // of the bases written so far, in the run

  // The ending under way: a material with both its views and its blocked-pair bases.
  std::string ending;      // as the user writes it ("KQKR"); empty when none is under way
  int ending_number = 0;   // 1 .. endings
  uint64 ending_written = 0;  // positions of its bases written so far
  TbClock::time_point ending_start;

  bool shown = false;      // a live line stands on the terminal
  TbClock::time_point drawn;  // when it was last drawn
};

// A report for the run of these bases, in their build order, printed to out.
TbRunProgress TbProgressStart(FILE *out, bool live, int columns, const std::vector<TbBase> &bases);
// The work on base begins: a blocked-pair base belongs to the ending of its source material,
// any other base starts an ending (and the one under way is finished).
void TbProgressBegin(TbRunProgress *r, const TbBase &base);
// A report of the solver, drawn on a terminal when the last drawing is old enough.
void TbProgressSolving(TbRunProgress *r, const TbProgress &p);
// A base of the ending under way is written.
void TbProgressWritten(TbRunProgress *r, const TbBase &base);
// The live line is taken off the terminal (if one stands), so that other output starts on a
// clean line; the next report draws it again.
void TbProgressClear(TbRunProgress *r);
// The run has written its last base: the ending under way is finished, the live line cleared.
void TbProgressEnd(TbRunProgress *r);
// The ending as the user writes it, from a base name: "RPr" -> "KRPKR".
std::string TbEndingTitle(const std::string &name);
