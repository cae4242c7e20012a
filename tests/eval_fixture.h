// Evaluation-test fixture: the tables the evaluation reads, built once with the options at their
// defaults (no noise), and fresh evaluations of positions set up from FEN.
//
//   class MyEvalTest : public EvaluationTest {};
//   int v = FreshFen("8/8/8/4k3/8/8/4P3/4K3 w - - 0 1");  // side to move's view
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "evaluation_terms.h"
#include "position_fixture.h"

class EvaluationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FixtureTables();
    InitPawns();
    InitPawnHash(2);
    SetOptionDefaults();
    InitMaterialValue();
    InitRandom32(EVAL_RANDOM_SEED);
  }
  void TearDown() override { SetOptionDefaults(); }
};

inline void ClearCaches() {
  EvalHashClear();
  PawnHashReset();
}

// Fresh full evaluation (empty caches, widest window) of the position set up in the slot.
inline int Fresh(typePOS *P) {
  ClearCaches();
  Eval(P, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);
  return P->DYN->Value;
}
inline int FreshFen(const char *fen, int slot = 0) { return Fresh(FixturePosition(fen, slot)); }
inline int WhiteView(const char *fen) {
  typePOS *P = FixturePosition(fen);
  int v = Fresh(P);
  return P->wtm ? v : -v;
}

// The non-empty lines of a file of the test data.
inline std::vector<std::string> ReadLines(const char *name) {
  std::vector<std::string> lines;
  std::string path = std::string(QUORVEL_TEST_DATA) + "/" + name;
  FILE *f = fopen(path.c_str(), "r");
  EXPECT_NE(f, nullptr) << path;
  if (!f) return lines;
  char line[256];
  while (fgets(line, sizeof line, f)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (!s.empty()) lines.push_back(s);
  }
  fclose(f);
  return lines;
}

// The position with the board turned top to bottom and the colours exchanged.
inline std::string MirrorFen(const std::string &fen) {
  char board[100], stm[4], castle[8], ep[4];
  int half = 0, full = 1;
  sscanf(fen.c_str(), "%99s %3s %7s %3s %d %d", board, stm, castle, ep, &half, &full);
  std::vector<std::string> ranks;
  std::string r;
  for (const char *c = board; *c; c++) {
    if (*c == '/') ranks.push_back(r), r.clear();
    else r += islower(*c) ? (char)toupper(*c) : (char)tolower(*c);
  }
  ranks.push_back(r);
  std::string out;
  for (int i = (int)ranks.size() - 1; i >= 0; i--) out += ranks[i] + (i ? "/" : "");
  std::string rights;
  for (char c : std::string("KQkq")) {
    char want = islower(c) ? (char)toupper(c) : (char)tolower(c);
    if (strchr(castle, want)) rights += c;
  }
  // Shredder-FEN file letters (Chess960) change case with their colour, White's first.
  for (int upper = 1; upper >= 0; upper--)
    for (const char *c = castle; *c; c++)
      if (strchr("ABCDEFGHabcdefgh", *c) && (islower(*c) != 0) == (upper != 0))
        rights += islower(*c) ? (char)toupper(*c) : (char)tolower(*c);
  if (rights.empty()) rights.push_back('-');
  std::string e = ep;
  if (e != "-") e[1] = e[1] == '3' ? '6' : '3';
  return out + (stm[0] == 'w' ? " b " : " w ") + rights + " " + e + " " + std::to_string(half) + " " +
         std::to_string(full);
}

