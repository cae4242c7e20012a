// The static evaluation: material entry, evaluation cache, lazy exit, the full evaluation with
// its combination steps and noise, and the positional-gain statistics of quiet moves.
#include <cstring>
#include "evaluation_terms.h"

#define EVAL_HASH_KEY_MASK 0xFFFFFFFFFFFF0000ULL
// Ordinary evaluations stay inside this bound; beyond it a cached value reads as a known result.
#define EVAL_ORDINARY_LIMIT 15000

void EvalHashClear() { memset(EvalHash, 0, (size_t)THREAD_ROWS * sizeof(EvalHash[0])); }

// Row c's generator starts at the (c + 1)-th step from the seed, whenever the row is made.
static uint64 RANDOM_SEED;
uint64 RandomSeedOfRow(int c) {
  uint64 x = RANDOM_SEED;
  for (int i = 0; i <= c; i++) x = x * 0xb18ec564ff729005ULL + 0x86ee25701b5e244fULL;
  return x;
}

void InitRandom32(uint64 x) {
  RANDOM_SEED = x;
  for (int i = 0; i < THREAD_ROWS; i++) Rand[i].RandKey = RandomSeedOfRow(i);
}

// The thread's slot of the position. Entries are single words, one load or store each: a clear
// from the command thread never tears one.
static inline uint64 *EvalHashSlot(const typePOS *POSITION) {
  return &EvalHash[POSITION->cpu][POSITION->DYN->HASH & (EVAL_HASH_SIZE - 1)];
}
static inline uint64 EvalHashLoad(const typePOS *POSITION) { return LoadSharedWord(EvalHashSlot(POSITION)); }
static inline void EvalHashStore(const typePOS *POSITION, int value) {
  StoreSharedWord(EvalHashSlot(POSITION), (POSITION->DYN->HASH & EVAL_HASH_KEY_MASK) | (uint16)value);
}
static inline void EvalHashStore(const typePOS *POSITION) { EvalHashStore(POSITION, POSITION->DYN->Value); }

// Sum of up to eight small signed terms drawn from the thread's generator.
static int Noise(typePOS *POSITION) {
  int count = RANDOM_COUNT > 8 ? 8 : RANDOM_COUNT;
  if (count <= 0) return 0;
  const int bits = RANDOM_BITS < 1 ? 1 : RANDOM_BITS > 3 ? 3 : RANDOM_BITS;
  uint64 &s = Rand[POSITION->cpu].RandKey;
  s = s * 0x7913cc52088a6cfULL + 0x99f2e6bb0313ca0dULL;
  uint32 r = (uint32)(s >> 18);
  int sum = 0;
  for (int i = 0; i < count; i++) {
    int magnitude = r & ((1 << bits) - 1);
    r >>= bits;
    sum += (r & 1) ? magnitude : -magnitude;
    r >>= 1;
  }
  return sum;
}

// Decaying maximum of what each quiet move of each piece gained positionally for its side.
static void PositionalGain(typePOS *POSITION, int move) {
  const typeDYNAMIC *D = POSITION->DYN;
  if (!move || D == POSITION->DYN_ROOT) return;
  const typeDYNAMIC *prev = D - 1;
  if (prev->lazy || D->cp || MOVE_FLAG(move) == FLAG_EP) return;
  int g = prev->PositionalValue - D->PositionalValue;
  if (!POSITION->wtm) g = -g;
  if (g > 32767) g = 32767;
  if (g < -32768) g = -32768;
  sint16 &slot = MAX_POSITIONAL_GAIN[POSITION->cpu][POSITION->sq[MOVE_TO(move)]][move & 4095];
  if (g < slot) slot--;
  else slot = (sint16)g;
}

// Incremental estimate from the previous ply: true when it lies so far outside the window that
// the full evaluation is not worth it (the margin widens with each lazy ply in a row).
static bool LazyExit(typePOS *POSITION, int min, int max, int move, int M, int phase) {
  typeDYNAMIC *D = POSITION->DYN;
  if (D == POSITION->DYN_ROOT) return false;
  const typeDYNAMIC *prev = D - 1;
  sint32 d = 0;
  if (move) {
    const int to = MOVE_TO(move), from = MOVE_FROM(move), piece = POSITION->sq[to];
    d = PieceSquareValue[piece][to] - PieceSquareValue[piece][from];
    if (D->cp) d -= PieceSquareValue[D->cp][to];
  }
  const int P = Interpolate(d, phase) + prev->PositionalValue;
  const long long T = (long long)P + M, margin = 16LL * prev->lazy;
  bool outside;
  if (!POSITION->wtm) outside = T < min - margin || T > max + margin;  // White just moved
  else outside = -T < min - margin || -T > max + margin;
  if (!outside) return false;
  D->lazy = prev->lazy < 255 ? prev->lazy + 1 : 255;
  D->Value = POSITION->wtm ? (int)T : (int)-T;
  D->PositionalValue = P;
  Mobility(POSITION);
  return true;
}

// Few men: the triple bases may know the result. A win is worth more the fewer men remain and
// the nearer the root it is reached, so that the search heads for the simplest, quickest one.
// The cache keeps the result without its height part (as if found at the root), so that a
// transposition at another height reads its own distance.
__attribute__((noinline)) static bool TripleBaseEval(typePOS *POSITION, int M) {
  const int men = POPCNT(POSITION->OccupiedBW);
  if (TableMen(POSITION) >= 6) return false;
  Mobility(POSITION);
  int v;
  if (!TRIPLE_VALUE(POSITION, &v)) return false;
  typeDYNAMIC *D = POSITION->DYN;
  int at_root = 0;
  if (v == 0)
    D->Value = 0;
  else {
    const int t = 21000 - 64 * 2 * men, h = KNOWN_VALUE_PER_PLY * POSITION->height;
    at_root = (v > 0 ? t : -t) + (POSITION->wtm ? M : -M);
    D->Value = v > 0 ? at_root - h : at_root + h;
  }
  D->lazy = 1;
  D->PositionalValue = 0;
  EvalHashStore(POSITION, at_root);
  D->exact = 1;
  return true;
}

void Eval(typePOS *POSITION, int min, int max, int move) {
  typeDYNAMIC *D = POSITION->DYN;
  const typeMATERIAL material = MaterialEntry(POSITION);
  const int M = material.Value, token = material.token, phase = MATERIAL_PHASE(D->material);
  const uint8 flags = material.flags;
  D->flags = flags;
  D->exact = 0;

  const uint64 entry = EvalHashLoad(POSITION);
  if (!((entry ^ D->HASH) & EVAL_HASH_KEY_MASK)) {
    D->lazy = 0;
    Mobility(POSITION);
    const int cached = (sint16)(entry & 0xFFFF), h = KNOWN_VALUE_PER_PLY * POSITION->height;
    D->Value = cached;
    if (cached > EVAL_ORDINARY_LIMIT) D->Value = cached - h, D->exact = 1;
    if (cached < -EVAL_ORDINARY_LIMIT) D->Value = cached + h, D->exact = 1;
    D->PositionalValue = (POSITION->wtm ? D->Value : -D->Value) - M;
    PositionalGain(POSITION, move);
    return;
  }
  if (__builtin_expect(NUM_TRIPLE_BASES != 0, 0) && SEARCH_ZARTH_BASES && TripleBaseEval(POSITION, M)) return;

  typePawnEval pawn;
  bool pawn_known = PawnHashProbe(POSITION, &pawn);
  if (phase == 0) {
    if (!pawn_known) PawnEval(POSITION, &pawn);
    const int u = PawnEnding(POSITION, &pawn, M, token, flags);
    D->Value = POSITION->wtm ? u : -u;
    D->lazy = 1;
    D->PositionalValue = 0;
    EvalHashStore(POSITION);
    return;
  }

  // No lazy exit where the ending rules after the combination may turn the score into a draw.
  bool lazy_allowed = !(flags & 128);
  if (flags & (32 | 64)) {
    if (!pawn_known) PawnEval(POSITION, &pawn), pawn_known = true;
    if (((flags & 32) && pawn.wPfile_count <= 1) || ((flags & 64) && pawn.bPfile_count <= 1)) lazy_allowed = false;
  }
  if (lazy_allowed && LazyExit(POSITION, min, max, move, M, phase)) return;

  if (!pawn_known) PawnEval(POSITION, &pawn);
  uint32 V = pawn.SCORE + D->STATIC;
  V += (uint32)PieceTerms(POSITION, &pawn);
  V += (uint32)PassedPawnTerms(POSITION, &pawn, (flags >> 2) & 7);

  int v = Interpolate((sint32)V, phase);
  v = ((v + M) * token) / 128;
  if (v <= 0) v += ((-v < 100 ? -v : 100) * pawn.bDrawWeight) >> 6;
  else v -= ((v < 100 ? v : 100) * pawn.wDrawWeight) >> 6;
  const typeEnding ending = EndingCorrections(POSITION, v, flags);
  v = ending.v;
  // A recognised draw stays a draw: the noise only varies the other scores.
  if (!ending.drawn) v += Noise(POSITION);
  if (v > EVAL_ORDINARY_LIMIT) v = EVAL_ORDINARY_LIMIT;
  if (v < -EVAL_ORDINARY_LIMIT) v = -EVAL_ORDINARY_LIMIT;

  D->Value = POSITION->wtm ? v : -v;
  D->lazy = 0;
  D->PositionalValue = v - M;
  EvalHashStore(POSITION);
  PositionalGain(POSITION, move);
}

void EvalCommand(typePOS *POSITION) {
  typeDYNAMIC *D = POSITION->DYN;
  const typeDYNAMIC saved = *D;
  uint8 xray_white[64], xray_black[64];
  memcpy(xray_white, POSITION->XRAYw, sizeof(xray_white));
  memcpy(xray_black, POSITION->XRAYb, sizeof(xray_black));
  uint64 *slot = EvalHashSlot(POSITION);
  const uint64 saved_slot = LoadSharedWord(slot);
  const uint64 saved_noise = Rand[POSITION->cpu].RandKey;

  StoreSharedWord(slot, ~D->HASH & EVAL_HASH_KEY_MASK);  // a fresh evaluation, not a cached one
  Eval(POSITION, EVAL_WINDOW_MIN, EVAL_WINDOW_MAX, 0);
  const int white_view = POSITION->wtm ? D->Value : -D->Value;

  *D = saved;
  memcpy(POSITION->XRAYw, xray_white, sizeof(xray_white));
  memcpy(POSITION->XRAYb, xray_black, sizeof(xray_black));
  StoreSharedWord(slot, saved_slot);
  Rand[POSITION->cpu].RandKey = saved_noise;
  SEND("Total evaluation: %d (white side)\n", white_view);
}
