// Material table: one precomputed entry for every combination of piece counts that the material
// index can express, so that the evaluation turns material into a single load.
#include "quorvel.h"

const uint32 MATERIAL_VALUE[16] = {0,        1327104, 147457, 0,     9217,  18433, 1027, 262,
                                   0,        11943936, 442369, 0,    36865, 73729, 3075, 518};

typeMATERIAL MATERIAL[MATERIAL_TABLE_SIZE];

namespace {

// Piece counts of one side.
struct typeArmy {
  int P, N, BL, BD, R, Q;
};

int Minors(const typeArmy &a) { return a.N + a.BL + a.BD; }
int Bishops(const typeArmy &a) { return a.BL + a.BD; }
int Weight(const typeArmy &a) { return Minors(a) + 2 * a.R + 4 * a.Q; }
int Points(const typeArmy &a) { return 3 * Minors(a) + 5 * a.R + 9 * a.Q; }
int Pieces(const typeArmy &a) { return Minors(a) + a.R + a.Q; }
// The side's pieces are exactly n knights, b bishops, r rooks and q queens (pawns aside).
bool Exactly(const typeArmy &a, int n, int b, int r, int q) {
  return a.N == n && Bishops(a) == b && a.R == r && a.Q == q;
}

// Stage values at phase counts 32, 24, 8 and 0.
enum { STAGES = 4 };
enum { KIND_PAWN, KIND_KNIGHT, KIND_BISHOP, KIND_ROOK, KIND_QUEEN, KIND_PAIR, KINDS };
const int BaseValue[KINDS][STAGES] = {
    {80, 90, 110, 125}, {265, 280, 320, 355}, {280, 295, 325, 360},
    {405, 450, 550, 610}, {800, 875, 1025, 1150}, {35, 40, 50, 55}};
const int BaseDefault[KINDS] = {100, 300, 310, 500, 950, 45};

// One side's piece values per stage, built from its options.
struct typeArmyValues {
  int P[STAGES], N[STAGES], BL[STAGES], BD[STAGES], R[STAGES], Q[STAGES], Pair[STAGES];
};

void StageValues(int *out, int kind, int option) {
  for (int s = 0; s < STAGES; s++) out[s] = option * BaseValue[kind][s] / BaseDefault[kind];
}

void ArmyValues(typeArmyValues *v, int pawn, int knight, int light, int dark, int rook, int queen,
                int pair) {
  StageValues(v->P, KIND_PAWN, pawn);
  StageValues(v->N, KIND_KNIGHT, knight);
  StageValues(v->BL, KIND_BISHOP, light);
  StageValues(v->BD, KIND_BISHOP, dark);
  StageValues(v->R, KIND_ROOK, rook);
  StageValues(v->Q, KIND_QUEEN, queen);
  StageValues(v->Pair, KIND_PAIR, pair);
}

// Corrections that do not follow the options, per stage.
const int TwoRooks[STAGES] = {-16, -20, -28, -32};
const int MajorPair[STAGES] = {-8, -10, -14, -16};  // rooks plus queens two or more
const int MinorMajority[STAGES] = {20, 15, 10, 5};
const int RookPawns[STAGES] = {-5, -4, -2, 0};   // per rook, per own pawn above five
const int KnightPawns[STAGES] = {0, 2, 4, 5};    // per knight, per own pawn above five

// Material of one side per stage with the corrections that depend on its own pieces only; the
// minor-piece majority, which depends on the opponent, is added per entry.
void ArmySum(int *out, const typeArmy &a, const typeArmyValues &v) {
  for (int s = 0; s < STAGES; s++) {
    int x = a.P * v.P[s] + a.N * v.N[s] + a.BL * v.BL[s] + a.BD * v.BD[s] + a.R * v.R[s] +
            a.Q * v.Q[s];
    if (a.BL && a.BD) x += v.Pair[s];
    if (a.R == 2) x += TwoRooks[s];
    if (a.R + a.Q >= 2) x += MajorPair[s];
    x += a.R * (a.P - 5) * RookPawns[s];
    x += a.N * (a.P - 5) * KnightPawns[s];
    out[s] = x;
  }
}

// One side's counts: the digits of its half of the material index.
enum { ARMIES = 2 * 3 * 2 * 2 * 3 * 9 };
typeArmy ArmyOf(int i) {
  typeArmy a;
  a.Q = i % 2, i /= 2;
  a.R = i % 3, i /= 3;
  a.BL = i % 2, i /= 2;
  a.BD = i % 2, i /= 2;
  a.N = i % 3, i /= 3;
  a.P = i;
  return a;
}

// The mixed-radix material index: the two sides' digits interleaved, lowest first.
int MaterialIndex(const typeArmy &w, const typeArmy &b) {
  return w.Q * 1 + b.Q * 2 + w.R * 4 + b.R * 12 + w.BL * 36 + w.BD * 72 + b.BL * 144 + b.BD * 288 +
         w.N * 576 + b.N * 1728 + w.P * 5184 + b.P * 46656;
}

// Each side's sums for every army it can have: the table's 419904 entries combine these
// 2 x 648 instead of summing both armies again for every entry.
int WhiteSums[ARMIES][STAGES], BlackSums[ARMIES][STAGES];

// Scale factor (0-10) of side S, without pawns, against O.
int ScaleNoPawns(const typeArmy &S, const typeArmy &O, bool sIsBlack) {
  int oW = Weight(O), oMinors = Minors(O);
  switch (Weight(S)) {
    case 0:
      return 10;
    case 1:
      return 0;
    case 2:
      if (oW == 0) {
        if (S.N == 2) return (!sIsBlack && O.P > 0) ? 3 : 0;
        return 10;
      }
      if (oW == 1) {
        if (Bishops(S) == 2 && O.N == 1) return 8;
        if (S.R == 1 && O.N == 1) return 2;
        return 1;
      }
      return oW == 2 ? 1 : 10;
    case 3:
      if (S.R == 1) {  // rook and minor
        if (Exactly(O, 0, 0, 1, 0)) return 1;
        if (Exactly(O, 2, 0, 0, 0)) return Bishops(S) ? 6 : 2;
        if (Exactly(O, 1, 1, 0, 0)) {
          bool otherColour = (S.BL && O.BD) || (S.BD && O.BL);
          return otherColour ? 7 : 2;
        }
        if (Exactly(O, 0, 2, 0, 0)) return 2;
        return oW == 3 ? 2 : 10;
      }
      // three minors
      if (Exactly(O, 0, 0, 1, 0)) return Bishops(S) == 2 ? 7 : 2;
      if (oW == 2 && oMinors == 2) return (Bishops(S) == 2 && O.N == 2) ? 4 : 2;
      return oW == 3 ? 2 : 10;
    case 4:
      if (S.Q) {
        if (oW == 2) return O.N == 0 ? 7 : (O.N == 1 ? 8 : 2);
        return (oW == 3 || oW == 4) ? 1 : 10;
      }
      if (S.R == 2) {
        if (oW == 2 && oMinors == 2) return 7;
        return oW == 3 ? 2 : (oW == 4 ? 1 : 10);
      }
      if (S.R == 1) return oW == 3 ? (O.R ? 3 : 2) : (oW == 4 ? 2 : 10);
      // four minors
      return oW == 3 ? (O.R ? 4 : 2) : (oW == 4 ? (O.Q ? 8 : 1) : 10);
    case 5:
      if (S.Q) {  // queen and minor
        if (oW == 4) return O.R == 2 ? (Bishops(S) ? 7 : 3) : 2;
        return oW == 5 ? 1 : 10;
      }
      if (S.R == 2) {  // two rooks and minor
        if (oW == 4) {
          if (O.Q) return S.N ? 7 : 8;
          return O.R == 2 ? 3 : (O.R == 1 ? 2 : 1);
        }
        return oW == 5 ? 1 : 10;
      }
      // rook and three minors
      if (oW == 4) return O.Q ? 9 : (O.R == 2 ? 7 : (O.R == 1 ? 3 : 1));
      return oW == 5 ? 2 : 10;
    case 6:
      if (S.Q && S.R) {  // queen and rook
        if (oW == 4) return O.Q ? 10 : (O.R == 2 ? 3 : (O.R == 1 ? 6 : 2));
        if (oW == 5) return (O.Q || O.R) ? 1 : 10;
        return oW == 6 ? 1 : 10;
      }
      if (S.Q) {  // queen and two minors
        if (oW == 4 && oMinors == 4) return 5;
        if (oW == 5) return (O.Q || O.R == 2) ? 2 : 1;
        return oW == 6 ? 1 : 10;
      }
      if (S.R == 2) {  // two rooks and two minors
        if (oW == 5) return O.Q ? 7 : (O.R == 2 ? 2 : 1);
        return oW == 6 ? 1 : 10;
      }
      // rook and four minors
      if (oW == 5) return O.Q ? 9 : (O.R == 2 ? 3 : 2);
      if (oW == 6) return O.Q ? (O.R ? 4 : 2) : 1;
      return 10;
    default: {
      int d = Points(S) - Points(O);
      return d > 4 ? 9 : d == 4 ? 7 : d == 3 ? 4 : d == 2 ? 2 : 1;
    }
  }
}

// Scale factor of side S with exactly one pawn against O.
int ScaleOnePawn(const typeArmy &S, const typeArmy &O) {
  int sW = Weight(S), oW = Weight(O);
  if (oW == 1) {
    if (sW == 1) return 3;
    if (Exactly(S, 2, 0, 0, 0)) return O.P ? 5 : 3;
    if (Exactly(S, 0, 0, 1, 0)) return 7;
    return 10;
  }
  if (oW == 2) {
    if (Exactly(S, 0, 0, 1, 0) && Exactly(O, 0, 0, 1, 0)) return 8;
    if (sW == 2 && Minors(O) == 2) return 4;
    return 10;
  }
  if (oW >= 3 && sW == oW) {
    if (Exactly(O, 0, 0, 0, 1) && sW == 4) return 7;
    return Minors(O) ? 3 : 5;
  }
  return 10;
}

int ScaleFactor(const typeArmy &S, const typeArmy &O, bool sIsBlack) {
  if (S.P >= 2) return 10;
  if (S.P == 1) return ScaleOnePawn(S, O);
  return ScaleNoPawns(S, O, sIsBlack);
}

// Ending kind (MAT_ENDING_ value) when only the named pieces are left; pawns may be present.
int EndingKind(const typeArmy &w, const typeArmy &b) {
  if (Pieces(w) == 0 && Pieces(b) == 0) return w.P + b.P == 1 ? MAT_ENDING_KPK : 0;
  if (Pieces(w) != 1 || Pieces(b) != 1) return 0;
  if (w.Q && b.Q) return MAT_ENDING_QQ;
  if (w.R && b.R) return MAT_ENDING_RR;
  if (Bishops(w) && Bishops(b)) return w.BL == b.BL ? MAT_ENDING_BB_SAME : MAT_ENDING_BB_OPPOSITE;
  if (w.N && b.N) return MAT_ENDING_NN;
  if ((Bishops(w) && b.N) || (w.N && Bishops(b))) return MAT_ENDING_BN;
  return 0;
}

int Flags(const typeArmy &w, const typeArmy &b) {
  bool fewPawns = w.P < 5 && b.P < 5;
  int flags = EndingKind(w, b);
  bool wOneMinor = w.R == 0 && w.Q == 0 && Minors(w) == 1;
  bool bOneMinor = b.R == 0 && b.Q == 0 && Minors(b) == 1;
  if (Pieces(b) && !(bOneMinor && fewPawns)) flags |= MAT_BLACK_PIECES;
  if (Pieces(w) && !(wOneMinor && fewPawns)) flags |= MAT_WHITE_PIECES;
  if (wOneMinor) flags |= MAT_WHITE_ONE_MINOR;
  if (bOneMinor) flags |= MAT_BLACK_ONE_MINOR;
  bool noPawns = w.P == 0 && b.P == 0;
  if (noPawns && ((Exactly(w, 1, 1, 0, 0) && !Pieces(b)) || (Exactly(b, 1, 1, 0, 0) && !Pieces(w))))
    flags |= MAT_KBNK;
  return flags;
}

int Token(const typeArmy &w, const typeArmy &b, int kind) {
  int max = w.P > b.P ? w.P : b.P;
  if (Pieces(w) == 0 && Pieces(b) == 0) return (24 - max) * 8;
  switch (kind) {
    case MAT_ENDING_QQ: return max + 112;
    case MAT_ENDING_RR: return 2 * max + 96;
    case MAT_ENDING_BB_OPPOSITE: return 4 * max + 48;
    case MAT_ENDING_BB_SAME: return 2 * max + 120;
    case MAT_ENDING_NN: return max + 128;
  }
  // rook and bishop each, bishops on opposite colours
  if (Exactly(w, 0, 1, 1, 0) && Exactly(b, 0, 1, 1, 0) && w.BL != b.BL) return max + 112;
  return 128;
}

// Interpolates the four stage values for phase count p (0-32).
int Interpolate(const int *s, int p) {
  if (p < 8) return (s[3] * (8 - p) + s[2] * p) / 8;
  if (p < 24) return (s[2] * (24 - p) + s[1] * (p - 8)) / 16;
  return (s[1] * (32 - p) + s[0] * (p - 24)) / 8;
}

typeMATERIAL CalculateMaterialValue(const typeArmy &w, const typeArmy &b, const int *ws, const int *bs) {
  int majority = Minors(w) > Minors(b) ? 1 : Minors(w) < Minors(b) ? -1 : 0;
  int s[STAGES];
  for (int i = 0; i < STAGES; i++) s[i] = ws[i] - bs[i] + majority * MinorMajority[i];
  int p = Minors(w) + Minors(b) + 3 * (w.R + b.R) + 6 * (w.Q + b.Q);
  if (p > 32) p = 32;
  int v = Interpolate(s, p);
  int factor = v >= 1 ? ScaleFactor(w, b, false) : ScaleFactor(b, w, true);
  typeMATERIAL entry;
  entry.Value = (sint16)((UCI_MATERIAL_WEIGHTING * ((v * factor) / 10)) >> 10);
  entry.flags = (uint8)Flags(w, b);
  entry.token = (uint8)Token(w, b, entry.flags & MAT_ENDING_MASK);
  return entry;
}

// The entries of Black's armies begin to end, against every White army.
void FillMaterial(void *, uint64 begin, uint64 end) {
  for (int bi = (int)begin; bi < (int)end; bi++) {
    const typeArmy b = ArmyOf(bi);
    for (int wi = 0; wi < ARMIES; wi++) {
      const typeArmy w = ArmyOf(wi);
      MATERIAL[MaterialIndex(w, b)] = CalculateMaterialValue(w, b, WhiteSums[wi], BlackSums[bi]);
    }
  }
}

}  // namespace

// A few threads share the entries (at start-up and on every material option).
#define MATERIAL_THREADS 4

int InitMaterialValue(int) {
  typeArmyValues wv, bv;
  ArmyValues(&wv, UCI_White_Pawn_Scale, UCI_White_Knight_Scale, UCI_White_Light_Scale,
             UCI_White_Dark_Scale, UCI_White_Rook_Scale, UCI_White_Queen_Scale,
             UCI_White_Bishops_Scale);
  ArmyValues(&bv, UCI_Black_Pawn_Scale, UCI_Black_Knight_Scale, UCI_Black_Light_Scale,
             UCI_Black_Dark_Scale, UCI_Black_Rook_Scale, UCI_Black_Queen_Scale,
             UCI_Black_Bishops_Scale);
  for (int a = 0; a < ARMIES; a++) {
    ArmySum(WhiteSums[a], ArmyOf(a), wv);
    ArmySum(BlackSums[a], ArmyOf(a), bv);
  }
  InParallel(ARMIES, UsableCores() < MATERIAL_THREADS ? UsableCores() : MATERIAL_THREADS, FillMaterial, nullptr);
  // Cached evaluations hold the old material scores.
  EvalHashClear();
  return 0;
}

typeMATERIAL MaterialEntry(typePOS *POSITION) {
  uint32 word = POSITION->DYN->material;
  if (!(word & MATERIAL_OUT_OF_RANGE)) return MATERIAL[MATERIAL_INDEX(word)];
  const uint64 *bb = POSITION->bitboard;
  typeArmy w = {POPCNT(bb[wEnumP]), POPCNT(bb[wEnumN]), POPCNT(bb[wEnumBL]),
                POPCNT(bb[wEnumBD]), POPCNT(bb[wEnumR]), POPCNT(bb[wEnumQ])};
  typeArmy b = {POPCNT(bb[bEnumP]), POPCNT(bb[bEnumN]), POPCNT(bb[bEnumBL]),
                POPCNT(bb[bEnumBD]), POPCNT(bb[bEnumR]), POPCNT(bb[bEnumQ])};
  bool fits = w.Q <= 1 && b.Q <= 1 && w.R <= 2 && b.R <= 2 && w.BL <= 1 && b.BL <= 1 &&
              w.BD <= 1 && b.BD <= 1 && w.N <= 2 && b.N <= 2 && w.P <= 8 && b.P <= 8;
  if (fits) {
    // The index is rebuilt from the counts rather than trusted from the word.
    POSITION->DYN->material = word & ~MATERIAL_OUT_OF_RANGE;
    return MATERIAL[MaterialIndex(w, b)];
  }
  int v = 975 * (w.Q - b.Q) + 500 * (w.R - b.R) + 325 * (Minors(w) - Minors(b)) +
          100 * (w.P - b.P);
  if (w.BL && w.BD) v += 50;
  if (b.BL && b.BD) v -= 50;
  // At most 16 men a side: |v| stays near 11,000 and fits the entry after weighting.
  typeMATERIAL entry;
  entry.Value = (sint16)((v * UCI_MATERIAL_WEIGHTING) >> 10);
  entry.token = 128;
  entry.flags = (uint8)((Pieces(w) ? MAT_WHITE_PIECES : 0) | (Pieces(b) ? MAT_BLACK_PIECES : 0));
  return entry;
}
