// Pawn structure, king shelter and the pawn hash that caches them. Everything here depends only
// on the pawns, the two king squares and the castling rights, which is what PAWN_HASH covers.
#include <cstdlib>
#include <cstring>
#include "arrays.h"
#include "quorvel.h"

namespace {

// Serves before the first allocation and whenever no table of the requested size can be had,
// so the evaluation always has a table to probe.
constexpr uint64 SPARE_ENTRIES = 1 << 15;  // 1 MB
alignas(64) typePawnEval SpareHash[SPARE_ENTRIES];
void *PawnHashBlock;  // the allocated table, 0 while the spare one is in use

// (opening, endgame) by rank index of the pawn from its owner's side.
const int PassedPawnValue[8][2] = {{0, 0}, {0, 0}, {0, 0}, {10, 10}, {20, 25}, {40, 50}, {60, 75}, {0, 0}};
const int ProtectedPassedPawnValue[8][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {5, 10}, {10, 15}, {15, 25}, {0, 0}};
const int OutsidePassedPawnValue[8][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {2, 5}, {5, 10}, {10, 20}, {0, 0}};
const int ConnectedPassedPawnValue[8][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {5, 10}, {10, 15}, {20, 30}, {0, 0}};
const int CandidatePawnValue[8][2] = {{0, 0}, {0, 0}, {0, 0}, {5, 5}, {10, 12}, {20, 25}, {0, 0}, {0, 0}};
const int MyKingPawnDistance[8] = {0, 0, 0, 1, 2, 3, 5, 0};
const int OppKingPawnDistance[8] = {0, 0, 0, 2, 4, 6, 10, 0};

// Weight of a pawn in the light/dark counts that bishops read; doubled for a blocked pawn.
const uint8 BlockedPawnValue[64] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 2, 2, 2, 2, 1, 1,
    1, 2, 3, 3, 3, 3, 2, 1,
    1, 2, 3, 5, 5, 3, 2, 1,
    1, 2, 3, 5, 5, 3, 2, 1,
    1, 2, 3, 3, 3, 3, 2, 1,
    1, 1, 2, 2, 2, 2, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 0};

// Draw weights, by number of files with a free (unopposed) pawn and by number of pawn files.
const uint8 OpposingPawnsMult[9] = {6, 5, 4, 3, 2, 1, 0, 0, 0};
const uint8 PawnCountMult[9] = {6, 5, 4, 3, 2, 1, 0, 0, 0};

// Penalties (opening, endgame) for a pawn whose file is closed or open ahead of it.
struct typeWeakPawn {
  int isolated[2], doubledIsolated[2], doubled[2], backward[2];
};
const typeWeakPawn ClosedFile = {{5, 8}, {9, 16}, {2, 4}, {5, 5}};
const typeWeakPawn OpenFile = {{15, 20}, {25, 38}, {4, 8}, {10, 15}};

// Colour-dependent geometry of the pawn terms, seen from the pawns' owner.
template <bool White> struct PawnSide : Side<White> {
  static int Rank(int s) { return White ? RANK(s) : 7 - RANK(s); }
  // The one or two squares diagonally ahead of s, on the board.
  static uint64 DiagAhead(int s) { return White ? AttPb[s] : AttPw[s]; }
  // The one or two squares diagonally behind s (where its defenders stand).
  static uint64 DiagBehind(int s) { return White ? AttPw[s] : AttPb[s]; }
  static uint64 PassedMask(int s) { return White ? PassedPawnW[s] : PassedPawnB[s]; }
  static uint64 ProtectedMask(int s) { return White ? ProtectedPawnW[s] : ProtectedPawnB[s]; }
  static uint64 OpenMask(int s) { return White ? OpenFileW[s] : OpenFileB[s]; }
  // The ranks of s and ahead of it.
  static uint64 LevelOrAhead(int s) { return White ? NotInFrontB[RANK(s)] : NotInFrontW[RANK(s)]; }
  // Nearest pawn of the set to this side's home rank, as a rank index; 0 for an empty set.
  static int NearestRank(uint64 set) {
    if (!set) return 0;
    return White ? RANK(BSF(set)) : 7 - RANK(BSR(set));
  }
  // A king on k is "behind" square s when it is on s's side of the pawn's travel.
  static bool Behind(int k, int s) { return White ? k <= s : k >= s; }
};

// King distance to a square as the pawn terms count it: six per file, six per rank, and three
// per rank for a king standing ahead of the square in the pawn's direction of travel.
template <bool White> int KingDistance(int s, int k) {
  int df = abs(FILE_OF(s) - FILE_OF(k)) * 6;
  int dr = abs(RANK(s) - RANK(k)) * (PawnSide<White>::Behind(k, s) ? 6 : 3);
  return df > dr ? df : dr;
}

template <bool White> int KingDanger(typePOS *POSITION, int ks) {
  using S = PawnSide<White>;
  const typePAWNptr *t = &PAWNptr[FILE_OF(ks)];
  uint64 own = POSITION->bitboard[S::Pawn] & S::LevelOrAhead(ks);
  uint64 opp = POSITION->bitboard[S::OppPawn];
  const uint64 files[3] = {t->EDGE, t->MIDDLE, t->CENTER};
  const uint8 *shelter[3] = {t->ShelterEdge, t->ShelterMiddle, t->ShelterCenter};
  const uint8 *storm[3] = {t->StormEdge, t->StormMiddle, t->StormCenter};
  int own_rank[3], danger = 0;
  for (int i = 0; i < 3; i++) {
    own_rank[i] = S::NearestRank(own & files[i]);
    danger += shelter[i][own_rank[i]];
  }
  if (danger == t->ZERO) danger = t->VALU_ZERO;
  danger += t->ShelterDiag[S::NearestRank(own & LONG_DIAG[ks])];
  for (int i = 0; i < 3; i++) {
    int enemy = S::NearestRank(opp & files[i]);
    int s = storm[i][enemy];
    // An enemy pawn already stopped by the shelter pawn storms at half strength.
    if (enemy == own_rank[i] + 1) s >>= 1;
    danger += s;
  }
  return danger;
}

// What one colour's pawn loop hands back: its score, from its own side, and its byte fields.
struct typePawnSide {
  int opening, endgame;
  uint8 light, dark, passedFiles;
};

template <bool White> void PawnTerms(typePOS *POSITION, typePawnSide *out, int *bestW, int *bestB) {
  using S = PawnSide<White>;
  const uint64 own = POSITION->bitboard[S::Pawn], opp = POSITION->bitboard[S::OppPawn];
  const int ownK = White ? POSITION->wKsq : POSITION->bKsq;
  const int oppK = White ? POSITION->bKsq : POSITION->wKsq;
  int o = 0, e = 0;
  uint8 light = 0, dark = 0, passedFiles = 0;
  uint64 passed = 0;

  // Pawn islands.
  for (int f = 0; f < 8; f++)
    if ((own & FileArray[f]) && (f == 0 || !(own & FileArray[f - 1]))) e -= 3;

  for (uint64 T = own; T; BitClear(T)) {
    const int b = BSF(T), r = S::Rank(b), f = FILE_OF(b);
    int d = KingDistance<White>(b, POSITION->wKsq);
    if (d < *bestW) *bestW = d;
    d = KingDistance<White>(b, POSITION->bKsq);
    if (d < *bestB) *bestB = d;

    // Light/dark counts; a pawn blocked by an enemy pawn counts twice.
    int weight = BlockedPawnValue[b];
    if (opp & SqSet[b + S::Forward]) weight *= 2;
    if (SqSet[b] & DARK_SQUARES)
      dark += weight;
    else
      light += weight;

    // Gap: a pawn two files over on the same rank with nothing level or ahead between them.
    if ((own & LEFT2[b]) && !(own & FileArray[f - 1] & S::LevelOrAhead(b))) o -= 1, e -= 2;

    const bool open = !((own | opp) & S::OpenMask(b));
    const bool doubled = (own & DOUBLED[b]) != 0;
    const bool isolated = !(own & IsolatedFiles[f]);
    bool backward = false;
    if (!isolated && !(own & S::ProtectedMask(b))) {
      // The square the pawn must reach before a neighbour can support it.
      int stop = b + S::Forward;
      if (!(own & S::DiagAhead(b))) stop += (own & S::DiagAhead(b + S::Forward)) ? S::Forward : 2 * S::Forward;
      backward = stop >= 0 && stop < 64 && (opp & S::DiagAhead(stop));
    }
    const typeWeakPawn &pen = open ? OpenFile : ClosedFile;
    const int *p = nullptr;
    if (isolated)
      p = doubled ? pen.doubledIsolated : pen.isolated;
    else if (doubled)
      p = pen.doubled;
    if (p) o -= p[0], e -= p[1];
    if (backward) o -= pen.backward[0], e -= pen.backward[1];
    if (!open) continue;

    // Passed, or held only by enemy pawns attacking it that its defenders outnumber or match.
    const uint64 sentries = opp & S::DiagAhead(b);
    if (!(opp & S::PassedMask(b) & ~sentries) && POPCNT(sentries) <= POPCNT(own & S::DiagBehind(b))) {
      int po = PassedPawnValue[r][0], pe = PassedPawnValue[r][1];
      if (own & S::DiagBehind(b)) po += ProtectedPassedPawnValue[r][0], pe += ProtectedPassedPawnValue[r][1];
      if (!(opp & FilesLeft[f]) || !(opp & FilesRight[f]))
        po += OutsidePassedPawnValue[r][0], pe += OutsidePassedPawnValue[r][1];
      int n = 0;
      for (uint64 C = passed & ConnectedPawns[b]; C && n < 2; BitClear(C), n++) {
        int r2 = S::Rank(BSF(C));
        po += ConnectedPassedPawnValue[r][0] + ConnectedPassedPawnValue[r2][0];
        pe += ConnectedPassedPawnValue[r][1] + ConnectedPassedPawnValue[r2][1];
      }
      passed |= SqSet[b];
      passedFiles |= (uint8)(1 << f);
      o += po, e += pe;
      if (r >= 3) {
        const int s = b + S::Forward;
        e += KingDistance<White>(s, oppK) * OppKingPawnDistance[r] -
             KingDistance<White>(s, ownK) * MyKingPawnDistance[r];
      }
    } else {
      o += CandidatePawnValue[r][0], e += CandidatePawnValue[r][1];
    }
  }
  out->opening = o;
  out->endgame = e;
  out->light = light;
  out->dark = dark;
  out->passedFiles = passedFiles;
}

// A king next to an enemy pawn that no pawn of its own colour defends.
template <bool White> bool KingHitsLoosePawn(typePOS *POSITION) {
  using S = PawnSide<White>;
  const uint64 opp = POSITION->bitboard[S::OppPawn];
  const int k = White ? POSITION->wKsq : POSITION->bKsq;
  for (uint64 T = AttK[k] & opp; T; BitClear(T))
    if (!(opp & PawnSide<!White>::DiagBehind(BSF(T)))) return true;
  return false;
}

template <bool White> int ShelterDanger(typePOS *POSITION) {
  const int oo = POSITION->DYN->oo;
  const int short_right = White ? ooK : ook, long_right = White ? ooQ : ooq;
  int d = KingDanger<White>(POSITION, White ? POSITION->wKsq : POSITION->bKsq);
  // A king that may still castle is credited with the shelter it can reach.
  if (oo & short_right) {
    int c = KingDanger<White>(POSITION, White ? G1 : G8) + 5;
    if (c < d) d = c;
  }
  if (oo & long_right) {
    int c = KingDanger<White>(POSITION, White ? C1 : C8) + 5;
    if (c < d) d = c;
  }
  return d;
}

uint8 PawnFiles(uint64 pawns) {
  uint8 files = 0;
  for (int f = 0; f < 8; f++)
    if (pawns & FileArray[f]) files |= (uint8)(1 << f);
  return files;
}

void SetShelterFiles(typePAWNptr *t, int edge, int middle, int center, const uint8 *diag) {
  static const uint8 ShelterEdge[8] = {30, 0, 5, 15, 20, 25, 25, 25};
  static const uint8 ShelterMiddle[8] = {55, 0, 15, 40, 50, 55, 55, 55};
  static const uint8 ShelterCenter[8] = {30, 0, 10, 20, 25, 30, 30, 30};
  static const uint8 StormEdge[8] = {5, 0, 35, 15, 5, 0, 0, 0};
  static const uint8 StormInner[8] = {10, 0, 50, 20, 10, 0, 0, 0};
  t->EDGE = FileArray[edge];
  t->MIDDLE = FileArray[middle];
  t->CENTER = FileArray[center];
  memcpy(t->ShelterEdge, ShelterEdge, 8);
  memcpy(t->ShelterMiddle, ShelterMiddle, 8);
  memcpy(t->ShelterCenter, ShelterCenter, 8);
  memcpy(t->StormEdge, StormEdge, 8);
  memcpy(t->StormMiddle, StormInner, 8);
  memcpy(t->StormCenter, StormInner, 8);
  memcpy(t->ShelterDiag, diag, 8);
  t->ZERO = 0;
  t->VALU_ZERO = 10;
}

}  // namespace

typePawnEval *PawnHash = SpareHash;
uint64 PawnHashSize = SPARE_ENTRIES;
typePAWNptr PAWNptr[8];

void InitPawns() {
  static const uint8 DiagA[8] = {10, 0, 2, 4, 6, 8, 10, 10};
  static const uint8 DiagB[8] = {8, 0, 2, 4, 6, 7, 8, 8};
  static const uint8 DiagC[8] = {6, 0, 2, 3, 4, 5, 6, 6};
  static const uint8 DiagD[8] = {4, 0, 1, 2, 3, 4, 4, 4};
  SetShelterFiles(&PAWNptr[FA], FA, FB, FC, DiagA);
  SetShelterFiles(&PAWNptr[FB], FA, FB, FC, DiagB);
  SetShelterFiles(&PAWNptr[FC], FB, FC, FD, DiagC);
  SetShelterFiles(&PAWNptr[FD], FC, FD, FE, DiagD);
  SetShelterFiles(&PAWNptr[FE], FF, FE, FD, DiagD);
  SetShelterFiles(&PAWNptr[FF], FG, FF, FE, DiagC);
  SetShelterFiles(&PAWNptr[FG], FH, FG, FF, DiagB);
  SetShelterFiles(&PAWNptr[FH], FH, FG, FF, DiagA);
}

int WhiteKingDanger(typePOS *POSITION, int wKs) { return KingDanger<true>(POSITION, wKs); }
int BlackKingDanger(typePOS *POSITION, int bKs) { return KingDanger<false>(POSITION, bKs); }

int PawnHashReset(int) {
  ZeroInParallel(PawnHash, PawnHashSize * sizeof(typePawnEval));
  return 0;
}

int InitPawnHash(int mb) {
  if (mb < 1) mb = 1;
  if (mb > 1024) mb = 1024;
  int size = 1;
  while (size * 2 <= mb) size *= 2;
  TableFree(PawnHashBlock);
  PawnHashBlock = nullptr;
  // Without memory for the size asked, take the largest smaller power of two that fits.
  for (; size >= 1; size /= 2) {
    PawnHashBlock = TableAlloc((uint64)size << 20);
    if (PawnHashBlock) break;
  }
  if (PawnHashBlock) {
    PawnHash = (typePawnEval *)PawnHashBlock;
    PawnHashSize = ((uint64)size << 20) / sizeof(typePawnEval);
  } else {
    PawnHash = SpareHash;
    PawnHashSize = SPARE_ENTRIES;
    size = 1;
  }
  PawnHashReset();
  return size;
}

// The three data words of an entry xored together: the slot's first word is the key xor this.
static inline uint64 DataCheck(const typePawnEval *e) {
  uint64 w[3];
  memcpy(w, (const char *)e + 8, 24);
  return w[0] ^ w[1] ^ w[2];
}

bool PawnHashProbe(typePOS *POSITION, typePawnEval *RESULT) {
  const uint64 key = POSITION->DYN->PAWN_HASH;
  // Copy first: another thread may be rewriting the slot while we look at it.
  *RESULT = LoadEntry(PawnHash + (key & (PawnHashSize - 1)));
  const bool whole = (RESULT->PAWN_HASH ^ DataCheck(RESULT)) == key;
  RESULT->PAWN_HASH = key;
  return whole;
}

void PawnEval(typePOS *POSITION, typePawnEval *RESULT) {
  const uint64 wP = POSITION->bitboard[wEnumP], bP = POSITION->bitboard[bEnumP];
  int bestW = 30000, bestB = 30000;
  typePawnSide w, b;
  PawnTerms<true>(POSITION, &w, &bestW, &bestB);
  PawnTerms<false>(POSITION, &b, &bestW, &bestB);
  int o = w.opening - b.opening, e = w.endgame - b.endgame;
  if (wP | bP) e += bestB - bestW;

  const uint8 wFiles = PawnFiles(wP), bFiles = PawnFiles(bP);
  RESULT->wPfile_count = (uint8)POPCNT(wFiles);
  RESULT->bPfile_count = (uint8)POPCNT(bFiles);
  RESULT->OpenFileCount = (uint8)(8 - POPCNT(wFiles | bFiles));
  RESULT->locked = 0;
  RESULT->wDrawWeight = OpposingPawnsMult[POPCNT(wFiles & ~bFiles)] * PawnCountMult[RESULT->wPfile_count];
  RESULT->bDrawWeight = OpposingPawnsMult[POPCNT(bFiles & ~wFiles)] * PawnCountMult[RESULT->bPfile_count];
  RESULT->wPlight = w.light;
  RESULT->wPdark = w.dark;
  RESULT->bPlight = b.light;
  RESULT->bPdark = b.dark;
  RESULT->wPassedFiles = w.passedFiles;
  RESULT->bPassedFiles = b.passedFiles;

  if (KingHitsLoosePawn<true>(POSITION)) e += 5;
  if (KingHitsLoosePawn<false>(POSITION)) e -= 5;
  const int oo = POSITION->DYN->oo;
  o += 5 * (POPCNT(oo & (ooK | ooQ)) - POPCNT(oo & (ook | ooq)));

  const int W = UCI_PAWNS_WEIGHTING;
  const int so = (o * W) >> 10, se = (e * W) >> 10;
  RESULT->SCORE = ((uint32)so << 16) + (uint32)se;
  RESULT->wKdanger = (uint32)ShelterDanger<true>(POSITION) << 16;
  RESULT->bKdanger = (uint32)ShelterDanger<false>(POSITION) << 16;

  // Four stores; the check word makes a slot mixed from two writers fail its probe.
  const uint64 key = POSITION->DYN->PAWN_HASH;
  RESULT->PAWN_HASH = key ^ DataCheck(RESULT);
  StoreEntry(PawnHash + (key & (PawnHashSize - 1)), *RESULT);
  RESULT->PAWN_HASH = key;
}
