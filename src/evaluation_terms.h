// Pieces shared by the files of the positional evaluation: packed two-phase scores and the
// term passes that the full evaluation runs in order.
#pragma once
#include "arrays.h"
#include "quorvel.h"

// Packed score: opening * 65536 + endgame, the endgame half signed.
constexpr sint32 Pack(int opening, int endgame) { return opening * 65536 + endgame; }
static inline int EndgameOf(sint32 v) { return (sint16)(v & 0xFFFF); }
static inline int OpeningOf(sint32 v) { return (v >> 16) + (EndgameOf(v) < 0 ? 1 : 0); }
// Blend of the two halves by phase count (0 = bare ending, 32 or more = full board).
static inline int Interpolate(sint32 v, int phase) {
  int p = phase < 32 ? phase : 32;
  return (OpeningOf(v) * p + EndgameOf(v) * (32 - p)) / 32;
}

// Piece terms of both sides, the attack, check and x-ray maps of the ply, and king safety;
// returns the packed sum to add (White's view).
sint32 PieceTerms(typePOS *POSITION, const typePawnEval *PAWN);
// Passed-pawn terms that depend on pieces and attack maps (needs the maps of PieceTerms);
// ending is the ending kind of the material flags.
sint32 PassedPawnTerms(typePOS *POSITION, const typePawnEval *PAWN, int ending);
// The steps after the material and positional parts are combined: king-bishop-knight mate
// steering, reversible-move damping, stalemate guess and the recognised drawn endings.
// v and the result are from White's point of view; drawn tells that a draw rule set it to 0.
struct typeEnding {
  int v;
  bool drawn;
};
typeEnding EndingCorrections(typePOS *POSITION, int v, uint8 flags);
// Positions with kings and pawns only: returns the value from White's point of view and fills
// the attack maps. M is the material score, token the material multiplier.
int PawnEnding(typePOS *POSITION, const typePawnEval *PAWN, int M, int token, uint8 flags);

// King and pawn against king, from the side of the pawn as White moving up; index =
// own king * 384 + defending king * 6 + pawn rank index - 1, bit = pawn file; set = win.
#define KPK_TABLE_SIZE 24576
extern const uint8 VorpaWTM[KPK_TABLE_SIZE];  // side with the pawn to move
extern const uint8 VorpaBTM[KPK_TABLE_SIZE];  // defending side to move
// Solves the ending into two tables of that layout (the data above is its result).
void SolveKingPawnTables(uint8 *wtm, uint8 *btm);
static inline int KpkIndex(int own_king, int defending_king, int pawn) {
  return own_king * 384 + defending_king * 6 + (pawn >> 3) - 1;
}
static inline bool KpkWins(const uint8 *table, int own_king, int defending_king, int pawn) {
  return (table[KpkIndex(own_king, defending_king, pawn)] >> (pawn & 7)) & 1;
}

// Directional helpers for one side: "ahead" is towards the enemy's home rank.
template <bool White> static inline uint64 RanksAhead(int rank) { return White ? InFrontW[rank] : InFrontB[rank]; }
template <bool White> static inline uint64 RanksBehind(int rank) { return White ? InFrontB[rank] : InFrontW[rank]; }
template <bool White> static inline uint64 FileAhead(int s) { return White ? OpenFileW[s] : OpenFileB[s]; }
// Of several squares on one file, the one nearest to this side's home rank.
template <bool White> static inline int Nearest(uint64 b) { return White ? BSF(b) : BSR(b); }
template <bool White> static inline uint64 PawnAttackSet(uint64 pawns) {
  return White ? ((pawns & ~FileArray[FA]) << 7) | ((pawns & ~FileArray[FH]) << 9)
               : ((pawns & ~FileArray[FH]) >> 7) | ((pawns & ~FileArray[FA]) >> 9);
}

// For a king on the a- or h-file, the neighbouring file where an enemy heavy piece cuts it off.
inline constexpr uint64 CrampFile[8] = {0x0202020202020202ULL, 0, 0, 0, 0, 0, 0, 0x4040404040404040ULL};
