// The table writer's view of the ZarthTotalBases: which bases to build (with their shapes,
// subdirectories and build order) and the mapping between a base's position index and the
// position it stands for. Every base holds positions with White to move: a position with Black
// to move is found, colours exchanged and the board turned top to bottom, in the base of the
// exchanged material.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "ZarthTotalBase.h"

// One base to build.
struct TbBase {
  char name[8];          // normalised name: White's men then Black's, each by falling code ("RPr")
  char other[8];         // the same material with the other side to move (== name when symmetric)
  char subdir[4];        // "3", "4", "5" by men in all; "Z" for a blocked-pair base
  int men;               // men in all, kings included (a blocked pair counts two)
  bool blocked;          // a blocked-pair base: its values come from the pawn base named in source
  char source[8];        // blocked-pair base: the ordinary base holding the same positions
  ZarthTotalBase shape;  // ZarthTotal_shape of name: p, m, PawnMult, PEDONE, pro
};

// The canonical name of a list of men (engine codes, bishops as 4/12; 0 entries ignored). The
// men are sorted White first, each colour by falling code, so identical men stand side by side.
std::string TbCanonicalName(const int *codes, int n);
// The canonical name of an ending as the user writes it ("KQKR", "KRPKR", "QR", "kqK" ...);
// empty when it names no men or more than four besides the kings.
std::string TbEndingName(const char *ending);
// The same material with the colours exchanged ("Qr" -> "Rq").
std::string TbSwapName(const std::string &name);
// The record of a base (blocked-pair bases start with "Z").
TbBase TbMakeBase(const std::string &name);

// Every material one capture or promotion away from the named one: f(codes, count, by_upper), with
// by_upper when the side whose men the name writes in upper case made the conversion (it then
// leaves the other side to move). Count 0: the bare kings.
void TbForEachConversion(const std::string &name, const std::function<void(const int *, int, bool)> &f);

// Every base of at most `men` men in all (3 .. 5), in build order: by men, then by pawns, each
// material's two views side by side (the view named first first), every blocked-pair base right
// after the material it is read from. A base comes after every base its captures and promotions
// reach.
std::vector<TbBase> TbBasesUpTo(int men);
// The named endings with every base they depend on, in the same build order; false with a message
// in *err for a name that is no ending of 3 to 5 men.
bool TbBasesNamed(const std::vector<std::string> &endings, std::vector<TbBase> *out, std::string *err);

// Builds the engine's index tables once (the decoder and encoder read them).
void TbInitTables();
// Starts the engine's index tables (once) and makes TotalBaseTable hold exactly these bases, base
// i of the list as number i, so that tot_ind_ott indexes their positions as a probe would.
void TbEnterBases(const std::vector<TbBase> &bases);

// ---------------------------------------------------------------- positions and indices

// A position with White to move as the writer handles it: the kings and up to five men (a blocked
// pair is two pawns here), with engine piece codes (bishops as 4 and 12).
struct TbPosition {
  int wK, bK;
  int n;
  int code[5], sq[5];
};

// The position of index (rf * PawnMult + ind) of a base; false when the index stands for no
// position (two men on one square, a man on a king's square, an unused king pair). Pawns on their
// first or last rank cannot be written by the index at all. Whether the side not to move stands in
// check is not examined here.
bool TbDecode(const ZarthTotalBase &base, uint64 index, TbPosition *pos);
// The same position as the probes describe it: White to move, men in ascending square order, a
// blocked pair as code 8 on the White pawn's square with its square in Blocked.
bool TbDecodePiSq(const ZarthTotalBase &base, uint64 index, type_PiSq *PQ);
// The man of pos that fills each slot of the base (man[j]; -1 for an empty slot), identical men
// in their order in pos; false when pos's men are not the base's.
static inline bool TbSlotMen(const ZarthTotalBase &base, const TbPosition &pos, int man[4]) {
  unsigned used = 0;
  int placed = 0;
  for (int j = 0; j < 4; j++) {
    man[j] = -1;
    if (!base.p[j]) continue;
    int i = 0;
    while (i < pos.n && (((used >> i) & 1) || pos.code[i] != base.p[j])) i++;
    if (i == pos.n) return false;
    used |= 1u << i;
    man[j] = i;
    placed++;
  }
  return placed == pos.n;
}
// The index of a position in a base whose men it has (any order of pos's men); ~0 when the men do
// not match the base or the kings stand on no valid pair. The base must have no blocked pair.
uint64 TbEncode(const ZarthTotalBase &base, const TbPosition &pos);
// Every index of the position: with both kings on the long diagonal of a base without pawns, the
// position mirrored in that diagonal is a second entry (unless it is the same). The count (0 none).
int TbEncodeAll(const ZarthTotalBase &base, const TbPosition &pos, uint64 idx[2]);
