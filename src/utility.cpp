// Output, clock, input poll and the fatal-error printers.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>
#include <unistd.h>
#include "quorvel.h"

void SEND(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stdout, fmt, ap);
  va_end(ap);
  fflush(stdout);
}

[[noreturn]] static void FatalEnd(const char *heading, const char *fmt, va_list ap) {
  fputs(heading, stdout);
  vfprintf(stdout, fmt, ap);
  fflush(stdout);
  exit(1);
}

void FEN_ERROR(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  FatalEnd("*** FEN ERR ***\n", fmt, ap);
}

void ERROR_END(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  FatalEnd("*** ERRORE ***\n", fmt, ap);
}

uint64 GetClock() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return (uint64)tv.tv_sec * 1000000ULL + (uint64)tv.tv_usec;
}

void NANO_SLEEP(long n) {
  struct timespec ts;
  ts.tv_sec = 0;
  ts.tv_nsec = n;
  nanosleep(&ts, nullptr);
}

// ---------------------------------------------------------------- position rebuild and validation
#include <cstring>
#include "arrays.h"
#include "control.h"

volatile uint8 BOARD_IS_OK;
uint32 FULL_MOVE_NUMBER = 1;

[[noreturn]] static void BadPosition(const char *text) { ERROR_END("errore posizionale: %s\n", text); }

// Computes every derived field of a freshly placed position and refuses what the engine must not
// search. Fatal on the first failing test.
void InitBitboards(typePOS *POSITION) {
  typeDYNAMIC *D = POSITION->DYN;
  uint64 *bb = POSITION->bitboard;
  BOARD_IS_OK = 0;
  memset(bb, 0, sizeof(POSITION->bitboard));
  D->HASH = D->PAWN_HASH = 0;
  D->material = D->STATIC = 0;

  for (int s = A1; s <= H8; s++) {
    int p = POSITION->sq[s];
    if (p == 0) continue;
    // Only the FEN reader and the new-game reset place pieces; anything else is a broken board.
    if (p > bEnumQ || p == bEnumOcc) BadPosition("pezzo sconosciuto");
    D->STATIC += PieceSquareValue[p][s];
    D->HASH ^= ZOBRIST[p][s];
    if (p == wEnumP || p == bEnumP) D->PAWN_HASH ^= ZOBRIST[p][s];
    D->material += MATERIAL_VALUE[p];
    bb[p] |= 1ULL << s;
  }
  for (int p = wEnumP; p <= wEnumQ; p++) {
    bb[wEnumOcc] |= bb[p];
    bb[bEnumOcc] |= bb[p + 8];
  }
  POSITION->OccupiedBW = bb[wEnumOcc] | bb[bEnumOcc];

  // Counts the mixed-radix material index cannot express.
  int n[16];
  for (int p = 0; p < 16; p++) n[p] = POPCNT(bb[p]);
  for (int c = 0; c <= 8; c += 8)
    if (n[wEnumQ + c] >= 2 || n[wEnumR + c] >= 3 || n[wEnumBL + c] >= 2 || n[wEnumN + c] >= 3 ||
        n[wEnumBD + c] >= 2)
      D->material |= 0x80000000U;

  if (n[wEnumK] != 1) BadPosition("re bianco != 1");
  if (n[bEnumK] != 1) BadPosition("re nero != 1");
  if (n[wEnumQ] > 9) BadPosition("donna bianca > 9");
  if (n[bEnumQ] > 9) BadPosition("donna nera > 9");
  if (n[wEnumR] > 10) BadPosition("torre bianco > 10");
  if (n[bEnumR] > 10) BadPosition("torre nero > 10");
  if (n[wEnumBL] > 9) BadPosition("chiaro bianco > 9");
  if (n[bEnumBL] > 9) BadPosition("chiaro nero > 9");
  if (n[wEnumBD] > 9) BadPosition("scuro bianco > 9");
  if (n[bEnumBD] > 9) BadPosition("scuro nero > 9");
  if (n[wEnumBL] + n[wEnumBD] > 10) BadPosition("alfiere bianco > 10");
  if (n[bEnumBL] + n[bEnumBD] > 10) BadPosition("alfiere nero > 10");
  if (n[wEnumN] > 10) BadPosition("cavallo bianco > 10");
  if (n[bEnumN] > 10) BadPosition("cavallo nero > 10");
  if (n[wEnumP] > 8) BadPosition("pedone bianco > 8");
  if (n[bEnumP] > 8) BadPosition("pedone nero > 8");
  if (n[wEnumOcc] > 16) BadPosition("pezzo bianco > 16");
  if (n[bEnumOcc] > 16) BadPosition("pezzo nero > 16");
  if ((bb[wEnumP] | bb[bEnumP]) & (RankArray[R1] | RankArray[R8])) BadPosition("pedone traversa prima o ottava");

  POSITION->OccupiedL90 = POSITION->OccupiedL45 = POSITION->OccupiedR45 = 0;
  for (uint64 b = POSITION->OccupiedBW; b; BitClear(b)) {
    int s = BSF(b);
    POSITION->OccupiedL90 |= 1ULL << Left90[s];
    POSITION->OccupiedL45 |= 1ULL << Left45[s];
    POSITION->OccupiedR45 |= 1ULL << Right45[s];
  }
  POSITION->wKsq = BSF(bb[wEnumK]);
  POSITION->bKsq = BSF(bb[bEnumK]);

  // Every right needs its king and rook at home.
  int oo = D->oo;
  for (int right = ooK; right <= ooq; right <<= 1) {
    const int own = right & (ooK | ooQ) ? 0 : 8;
    if ((oo & right) && (POSITION->sq[CASTLE_KING[right]] != wEnumK + own ||
                         POSITION->sq[CASTLE_ROOK[right]] != wEnumR + own))
      BadPosition("arrocco illegale");
  }

  D->HASH ^= ZobristCastling[oo];
  if (D->ep) D->HASH ^= ZobristEP[D->ep & 7];
  D->PAWN_HASH ^= 0x74D3C012A8BF965EULL ^ ZobristCastling[oo] ^ ZOBRIST[wEnumK][POSITION->wKsq] ^
                  ZOBRIST[bEnumK][POSITION->bKsq];
  if (POSITION->wtm) D->HASH ^= ZobristWTM;

  // The evaluation fills the attack maps; the side to move must not be able to take the enemy king.
  Eval(POSITION, -0x7FFF0000, 0x7FFF0000, 0);
  if (POSITION->wtm && (D->wAtt & bb[bEnumK])) BadPosition("bianco cattura re");
  if (!POSITION->wtm && (D->bAtt & bb[wEnumK])) BadPosition("nero catture re");
  BOARD_IS_OK = 1;
}

// ---------------------------------------------------------------- new game
// What the game root remembers of the previous search for its instant move.
int PREVIOUS_DEPTH = 1000;
uint8 PREVIOUS_FAST = 0;

void NewGame(typePOS *POSITION, int full) {
  // c1 and f8 are dark squares, f1 and c8 light ones.
  static const uint8 white_rank[8] = {wEnumR, wEnumN, wEnumBD, wEnumQ, wEnumK, wEnumBL, wEnumN, wEnumR};
  static const uint8 black_rank[8] = {bEnumR, bEnumN, bEnumBL, bEnumQ, bEnumK, bEnumBD, bEnumN, bEnumR};
  memset(POSITION->sq, 0, sizeof(POSITION->sq));
  memset(POSITION->DYN_ROOT, 0, 256 * sizeof(typeDYNAMIC));
  POSITION->wtm = 1;
  POSITION->height = 0;
  POSITION->DYN = POSITION->DYN_ROOT + 1;
  POSITION->DYN->oo = KQkq;
  StandardCastling();
  for (int f = FA; f <= FH; f++) {
    POSITION->sq[A2 + f] = wEnumP;
    POSITION->sq[A7 + f] = bEnumP;
    POSITION->sq[A1 + f] = white_rank[f];
    POSITION->sq[A8 + f] = black_rank[f];
  }
  NEW_GAME = 1;
  POSITION->StackHeight = 0;
  PREVIOUS_DEPTH = 1000;
  PREVIOUS_FAST = 0;
  FULL_MOVE_NUMBER = 1;
  InitBitboards(POSITION);
  if (full) {
    PVHashClear();
    HashClear();
    EvalHashClear();
    ResetHistory();
    ResetPositionalGain();
    PawnHashReset();
  }
}

// ---------------------------------------------------------------- move text
char *Notate(uint32 move, char *buffer) {
  int fr = MOVE_FROM(move), to = MOVE_TO(move), code = MOVE_FLAG(move);
  if ((move & MOVE_CODE_MASK) == 0) {
    strcpy(buffer, "0000");  // the protocol's null move
    return buffer;
  }
  buffer[0] = 'a' + FILE_OF(fr);
  buffer[1] = '1' + RANK(fr);
  // In Chess960 castling is written as the king taking its own rook.
  if (UCI_CHESS960 && code == FLAG_CASTLE && CastleRightOf(to)) to = CASTLE_ROOK[CastleRightOf(to)];
  buffer[2] = 'a' + FILE_OF(to);
  buffer[3] = '1' + RANK(to);
  buffer[4] = code >= FLAG_PROM_N ? "0123nbrq"[code] : 0;
  buffer[5] = 0;
  return buffer;
}

void InitEngineTables() {
  InitPawnHash(2);
  ResetHistory();
  InitCaptureValues();
  InitArrays();
  InitRandom32(EVAL_RANDOM_SEED);  // the draw that follows the hash keys
  InitPawns();
  SetOptionDefaults();  // the material table is built from these
  InitMaterialValue();
  InitStatic();
  StandardCastling();  // until a position names other castling squares
}
