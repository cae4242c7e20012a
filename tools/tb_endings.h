// Endings for the tools that measure the endgame tables: ending names ("KRPKR"), the endings a
// directory's registered total bases hold, and random legal positions of an ending.
#pragma once
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "ZarthTotalBase.h"
#include "match_rules.h"
#include "quorvel.h"

struct Ending {
  std::string white, black;  // the men besides the kings, as FEN letters (upper, lower case)
  std::string Name() const {
    std::string n = "K";
    for (char c : white) n += (char)toupper(c);
    n += "K";
    for (char c : black) n += (char)toupper(c);
    return n;
  }
  size_t Men() const { return white.size() + black.size(); }
};

// "KRPKR" -> white "RP", black "r"; false when it is not K, men, K, men with one to three men.
inline bool ParseEnding(const char *text, Ending *e) {
  std::string s = text;
  for (char &c : s) c = (char)toupper(c);
  if (s.size() < 2 || s[0] != 'K') return false;
  size_t second = s.find('K', 1);
  if (second == std::string::npos) return false;
  e->white = s.substr(1, second - 1);
  e->black = s.substr(second + 1);
  for (char &c : e->black) c = (char)tolower(c);
  if (e->Men() > 3 || e->Men() < 1) return false;
  for (char c : e->white + e->black)
    if (!strchr("PNBRQpnbrq", c)) return false;
  return true;
}

// The ending of a registered base's name ("RPr"), or false for blocked-pair bases and names of
// another size than two or three men.
inline bool EndingOfBase(const char *name, Ending *e) {
  e->white.clear();
  e->black.clear();
  for (const char *p = name; *p; p++) {
    if (strchr("PNBRQ", *p)) e->white += *p;
    else if (strchr("pnbrq", *p)) e->black += *p;
    else return false;
  }
  return e->Men() == 2 || e->Men() == 3;
}

inline int EndingValue(const std::string &men) {
  int v = 0;
  for (char c : men) v += c == 'P' || c == 'p' ? 1 : strchr("NBnb", c) ? 3 : strchr("Rr", c) ? 5 : 9;
  return v;
}

// The same for an ending and its colours exchanged.
inline std::string EndingKey(const Ending &e) {
  std::string w = e.white, b = e.black;
  for (char &c : b) c = (char)toupper(c);
  std::sort(w.begin(), w.end());
  std::sort(b.begin(), b.end());
  return std::min(w + "/" + b, b + "/" + w);
}

// The endings of the registered 4- and 5-man total bases, colours exchanged counted once with
// the stronger side White; with `named` endings, those (whether a base holds them or not). Adds
// the slice bytes of the bases taken to *bytes (when given).
inline std::vector<Ending> RegisteredEndings(const std::vector<Ending> &named, uint64 *bytes) {
  std::vector<Ending> endings = named;
  std::vector<std::string> keys;
  for (int i = 0; i < NUM_TOTAL_BASES; i++) {
    Ending e;
    if (!TABLE_TOTAL_BASES[i].usable || !EndingOfBase(TABLE_TOTAL_BASES[i].string, &e)) continue;
    bool wanted = named.empty();
    for (const Ending &w : named) wanted |= EndingKey(w) == EndingKey(e);
    if (!wanted) continue;
    if (bytes) *bytes += TABLE_TOTAL_BASES[i].pro;
    if (!named.empty() || std::find(keys.begin(), keys.end(), EndingKey(e)) != keys.end()) continue;
    keys.push_back(EndingKey(e));
    if (std::pair(e.white.size(), EndingValue(e.white)) < std::pair(e.black.size(), EndingValue(e.black)))
      std::swap(e.white, e.black);
    for (char &c : e.white) c = (char)toupper(c);
    for (char &c : e.black) c = (char)tolower(c);
    endings.push_back(e);
  }
  return endings;
}

// A small seeded generator, the same positions for the same seed.
struct Random {
  uint64 s;
  uint64 Next() {
    s += 0x9e3779b97f4a7c15ULL;
    uint64 z = s;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  int Below(int n) { return (int)(Next() % (uint64)n); }
};

// A random legal position of the ending: pawns on ranks 2-7, kings apart, the side not to move
// not in check, no castling and no en passant.
inline std::string RandomFen(const Ending &e, Random *r) {
  for (;;) {
    MatchBoard b = MatchEmptyBoard();
    b.white = r->Below(2) == 0;
    const std::string men = "Kk" + e.white + e.black;
    for (char m : men) {
      int s;
      do s = r->Below(64);
      while (b.sq[s] != '.' || ((m == 'P' || m == 'p') && (s < 8 || s >= 56)));
      b.sq[s] = m;
    }
    const int wk = MatchKingSquare(b, true), bk = MatchKingSquare(b, false);
    if (abs(MatchFile(wk) - MatchFile(bk)) <= 1 && abs(MatchRank(wk) - MatchRank(bk)) <= 1) continue;
    if (MatchAttacked(b, b.white ? bk : wk, b.white)) continue;
    return MatchBoardFen(b);
  }
}

// Runs f with standard output (where registration and loading name every file) sent to /dev/null.
template <class F>
void Quietly(F f) {
  fflush(stdout);
  const int saved = dup(1);
  FILE *null = fopen("/dev/null", "w");
  if (null) dup2(fileno(null), 1);
  f();
  fflush(stdout);
  if (saved >= 0) dup2(saved, 1), close(saved);
  if (null) fclose(null);
}
