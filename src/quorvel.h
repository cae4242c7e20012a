// Quorvel: the records, constants and globals that the whole engine shares.
#pragma once
#include <pthread.h>
#include <setjmp.h>
#include <atomic>
#include <cstddef>
#include "bits.h"

#define ENGINE_NAME "Quorvel-Beta"
#define ENGINE_VERSION "418206c-Beta"

// ---------------------------------------------------------------- squares and pieces
enum {
  A1, B1, C1, D1, E1, F1, G1, H1,
  A2, B2, C2, D2, E2, F2, G2, H2,
  A3, B3, C3, D3, E3, F3, G3, H3,
  A4, B4, C4, D4, E4, F4, G4, H4,
  A5, B5, C5, D5, E5, F5, G5, H5,
  A6, B6, C6, D6, E6, F6, G6, H6,
  A7, B7, C7, D7, E7, F7, G7, H7,
  A8, B8, C8, D8, E8, F8, G8, H8
};
enum { R1, R2, R3, R4, R5, R6, R7, R8 };
enum { FA, FB, FC, FD, FE, FF, FG, FH };

enum {
  wEnumOcc = 0, wEnumP = 1, wEnumN = 2, wEnumK = 3, wEnumBL = 4, wEnumBD = 5, wEnumR = 6, wEnumQ = 7,
  bEnumOcc = 8, bEnumP = 9, bEnumN = 10, bEnumK = 11, bEnumBL = 12, bEnumBD = 13, bEnumR = 14, bEnumQ = 15
};

enum { ooK = 1, ooQ = 2, ook = 4, ooq = 8, KQ = 3, KQk = 7, KQq = 11, kq = 12, Kkq = 13, Qkq = 14, KQkq = 15 };

#define DARK_SQUARES 0xAA55AA55AA55AA55ULL

static inline int RANK(int s) { return s >> 3; }
static inline int FILE_OF(int s) { return s & 7; }
static inline bool IS_BLACK_PIECE(int p) { return (p & 8) != 0; }

// Move codes: destination bits 0-5, origin 6-11, special code 12-14.
enum { FLAG_CASTLE = 1, FLAG_EP = 3, FLAG_PROM_N = 4, FLAG_PROM_B = 5, FLAG_PROM_R = 6, FLAG_PROM_Q = 7 };
static inline int MOVE_TO(uint32 m) { return m & 63; }
static inline int MOVE_FROM(uint32 m) { return (m >> 6) & 63; }
static inline int MOVE_FLAG(uint32 m) { return (m >> 12) & 7; }
#define MOVE_CODE_MASK 0x7FFF

// Side-to-move traits: one routine body templated on the colour serves both the White and the
// Black routine. Own/Opp are the offsets added to a White piece code.
template <bool White> struct Side {
  static constexpr int Own = White ? 0 : 8;
  static constexpr int Opp = White ? 8 : 0;
  static constexpr int Forward = White ? 8 : -8;  // one pawn step
  static constexpr int Pawn = wEnumP + Own, Knight = wEnumN + Own, King = wEnumK + Own;
  static constexpr int LightBishop = wEnumBL + Own, DarkBishop = wEnumBD + Own;
  static constexpr int Rook = wEnumR + Own, Queen = wEnumQ + Own;
  static constexpr int OppPawn = wEnumP + Opp, OppKnight = wEnumN + Opp, OppKing = wEnumK + Opp;
  static constexpr int OppLightBishop = wEnumBL + Opp, OppDarkBishop = wEnumBD + Opp;
  static constexpr int OppRook = wEnumR + Opp, OppQueen = wEnumQ + Opp;
  static constexpr int Occ = Own, OppOcc = Opp;
  // Rank as seen by this side (rank 0 is its home rank).
  static constexpr int RelRank(int rank) { return White ? rank : 7 - rank; }
};

// ---------------------------------------------------------------- position records
struct SPLITPUNKT;

// Per-ply record: everything that must be restored when a move is taken back (128 bytes).
struct typeDYNAMIC {
  uint64 HASH;
  uint64 PAWN_HASH;
  uint32 material;
  uint32 STATIC;
  uint8 oo, reversible, ep, cp;
  uint64 wAtt, bAtt, wXray, bXray;
  sint32 Value, PositionalValue;
  uint16 killer1, killer2, move;
  uint8 exact, lazy, SAVED_FLAGS, flags;
  uint64 wKcheck, bKcheck;
  uint8 _pad[24];
};
static_assert(sizeof(typeDYNAMIC) == 128, "per-ply record is 128 bytes");

#define MAX_PLY_RECORDS 2048
// Search threads at most ("Threads"); "TitanicCPUsSizings" reaches TITANIC_MAX_CPUS. Every
// per-thread table has THREAD_ROWS rows, one for each thread built (see thread_tables.cpp).
#define MAX_THREADS 1024
#define TITANIC_MAX_CPUS 8
// The repetition stack holds the game positions since the last irreversible move (at most 111
// are loaded by a search) followed by the positions of the search line; it is sized so that
// a search line of MAX_HEIGHT plies always fits.
#define STACK_SIZE 1024
#define MAX_HEIGHT 800

struct typePOS {
  uint8 sq[64];
  uint64 bitboard[16];
  uint64 OccupiedBW, OccupiedL90, OccupiedL45, OccupiedR45;
  uint8 XRAYw[64], XRAYb[64];
  uint8 wtm, wKsq, bKsq;
  uint16 height;  // wider than a ply count needs, so mate distances never wrap
  typeDYNAMIC *DYN, *DYN_ROOT;
  uint64 STACK[STACK_SIZE];
  uint64 StackHeight;
  uint64 nodes, tbhits;
  uint16 cpu;  // the owning thread: its row of every per-thread table (below THREAD_ROWS)
  uint8 rp;
  uint8 stop;  // read and written only through Stopped and SetStop: other threads set it
  uint8 used;
  pthread_mutex_t padlock;
  sint32 child_count;
  typePOS *parent;
  typePOS **children;  // a thread's records: one entry per thread built; null elsewhere
  SPLITPUNKT *SplitPoint;
};

// The search on this record must end (a halt, or a refutation found by another thread).
static inline bool Stopped(const typePOS *P) { return __atomic_load_n(&P->stop, __ATOMIC_RELAXED) != 0; }
static inline void SetStop(typePOS *P, uint8 v) { __atomic_store_n(&P->stop, v, __ATOMIC_RELAXED); }
// One more node; the owner alone writes the counter, other threads read the totals.
static inline uint64 CountNode(typePOS *P) {
  uint64 n = P->nodes + 1;
  __atomic_store_n(&P->nodes, n, __ATOMIC_RELAXED);
  return n;
}

// The side that made the last move left its own king attacked (the current ply's attack maps
// must be built: by the evaluation or Mobility).
static inline bool MoverInCheck(const typePOS *P) { return (P->wtm ? P->DYN->bKcheck : P->DYN->wKcheck) != 0; }

struct typeMoveList {
  uint32 move;
};
// Room for the pseudo-legal moves of any position the validation accepts (up to nine queens).
#define MAX_MOVES 512

// ---------------------------------------------------------------- shell (main, input, utility)
extern typePOS ROOT_POSIZIONE0;
extern char *INPUT_BUFFER;
// Flags of the command loop; in the parallel mode the input thread reads and writes them too.
extern std::atomic<uint8> SUPPRESS_INPUT, SEARCH_IS_DONE, JUMP_IS_SET, INFINITE_LOOP, STALL_MODE, UCI_NEW_GAME, IO_AWAKE;
extern jmp_buf J;
extern pthread_cond_t WAKEUP_IO;
extern pthread_mutex_t WAKEUP_LOCK_IO;
extern volatile uint8 BOARD_IS_OK;
// The previous search's depth and whether it ended with an instant move (reset by a new game).
extern int PREVIOUS_DEPTH;
extern uint8 PREVIOUS_FAST;

void Input(typePOS *POSITION);
uint8 TryInput();
// From now on TryInput reports no input (the command-line benchmark).
void DetachInput();
// Answers "quit", "isready" and the end of input while a long command other than a search runs.
void BusyInput();
// The input thread of the parallel search: takes and handles one waiting line while the search
// still owes its answer (false when none). The search entry opens and closes that right.
bool InputWhileSearching(typePOS *POSITION);
void OpenInputForSearch();
void CloseInputForSearch();
bool InputOpenForSearch();
void SEND(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void FEN_ERROR(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void ERROR_END(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
uint64 GetClock();
void NANO_SLEEP(long n);
// The command line (main): what to run, and the actions besides the UCI loop.
enum { RUN_UCI, RUN_BENCH, RUN_HELP, RUN_VERSION, RUN_BAD_USAGE };
struct typeCommandLine {
  int run;
  int depth;  // of "bench"
  const char *program;
};
typeCommandLine ReadCommandLine(int argc, char **argv);
int AnswerCommandLine(const typeCommandLine &command, const char *commit);  // help, version, usage error
int BenchFromCommandLine(typePOS *POSITION, int depth);                     // returns the exit status
// The tables start-up builds before the first position, besides the transposition tables and the
// endgame tables: the engine, its tools and its tests build them alike.
void InitEngineTables();

// ---------------------------------------------------------------- UCI options
enum { UCI_SPIN = 0, UCI_CHECK = 1, UCI_BUTTON = 2, UCI_STRING = 3 };
#define UCI_STRING_SIZE 1024
struct UCI_type {
  char name[256];
  int type;
  int min, max;
  int def;
  void *var;
  int (*action)(int);
};
extern UCI_type UCI_OPTIONS[256];
void uciNew();

// Option variables (spin options are 32-bit ints, check options bytes, strings 1,024 characters).
extern volatile uint8 TITANIC_MODE;
extern int CPUS_SIZE;
extern uint8 UCI_PONDER, VERIFY_NULL, USE_ALTERNATIVE_TIME, ALLOW_INSTANT_MOVE;
extern int BUFFER_TIME, OUTPUT_DELAY;
extern char ZARTH_TRIPLE_DIR[UCI_STRING_SIZE], ZARTH_TOTAL_DIR[UCI_STRING_SIZE];
extern int MULTI_PV, MULTI_CENTI_PAWN_PV, RANDOM_COUNT, RANDOM_BITS;
extern int UCI_White_Bishops_Scale, UCI_White_Pawn_Scale, UCI_White_Knight_Scale, UCI_White_Light_Scale,
    UCI_White_Dark_Scale, UCI_White_Rook_Scale, UCI_White_Queen_Scale;
extern int UCI_Black_Bishops_Scale, UCI_Black_Pawn_Scale, UCI_Black_Knight_Scale, UCI_Black_Light_Scale,
    UCI_Black_Dark_Scale, UCI_Black_Rook_Scale, UCI_Black_Queen_Scale;
extern int UCI_MATERIAL_WEIGHTING, UCI_KING_SAFETY_WEIGHTING, UCI_PAWNS_WEIGHTING;
extern uint8 ALWAYS_ANALYZE, TRY_PV_IN_ANALYSIS, SEND_CURR_MOVE, DO_HASH_FULL;
extern int EASY_FACTOR, EASY_FACTOR_PONDER, BATTLE_FACTOR, ORDINARY_FACTOR, ABSOLUTE_PERCENT, DESIRED_MILLIS,
    BOOK_EXIT_MOVES;
extern uint8 EXTEND_IN_CHECK;

// ---------------------------------------------------------------- castling setup
// The UCI_Chess960 option: castling moves are written and read as the king taking its own rook.
extern uint8 UCI_CHESS960;
// Per right (ooK, ooQ, ook, ooq): the initial squares of its king and rook; the squares that must
// be empty besides these two, the squares the king crosses or reaches after its own (none of them
// attacked), and the square whose rook or queen would see the king's destination once the rook
// has left (Chess960 with the rook on the b-file).
extern uint8 CASTLE_KING[16], CASTLE_ROOK[16];
extern uint64 CASTLE_EMPTY[16], CASTLE_SAFE[16], CASTLE_XRAY[16];
// Rights kept by a move from or onto a square.
extern uint8 CASTLE_KEEP[64];
void SetCastling(const int king[2], const int rook[16]);  // king: White, Black; rook per right
void StandardCastling();
int CastleRightOf(int to);  // the right whose king ends on to (g1, c1, g8, c8), else 0

// ---------------------------------------------------------------- Zobrist keys (arrays)
extern uint64 ZOBRIST[16][64], ZobristCastling[16], ZobristEP[8], ZobristWTM;
extern uint64 randkey;
extern uint64 EVAL_RANDOM_SEED;  // the draw after the keys seeds the evaluation noise
uint16 RAND16();
uint64 GET_RAND();
void InitZobrist();

// ---------------------------------------------------------------- attack maps (mobility)
void Mobility(typePOS *POSITION);

// Each module adds its shared declarations below, in its own section.

// ---------------------------------------------------------------- transposition tables (Zobrist)
// Main-table entry: 16 bytes, four to a 64-byte bucket.
struct typeHash {
  uint32 hash;  // upper 32 bits of the key, 0 when empty
  uint8 flags, age, DepthUpper, DepthLower;
  sint16 ValueLower, ValueUpper;
  uint16 move;
};
static_assert(sizeof(typeHash) == 16, "a main-table entry is 16 bytes");

// PV-table entry: exact score under the full key.
struct typePVHash {
  uint64 hash;
  sint32 Value;
  uint16 move;
  uint8 depth, age;
};
static_assert(sizeof(typePVHash) == 16, "a PV-table entry is 16 bytes");

// The shared tables (main, PV, pawn and evaluation hashes) are used by every search thread
// without locks. An entry is only ever moved as whole 64-bit words with relaxed atomic loads and
// stores: a reader copies it and looks at the copy alone, a writer builds the new words locally.
// Words from two writers may still meet in one entry; the key checks, and the legality test every
// stored move passes before it is played, keep such a torn entry harmless.
typedef uint64 __attribute__((may_alias)) typeSharedWord;
static inline uint64 LoadSharedWord(const void *p) {
  return __atomic_load_n((const typeSharedWord *)p, __ATOMIC_RELAXED);
}
static inline void StoreSharedWord(void *p, uint64 w) { __atomic_store_n((typeSharedWord *)p, w, __ATOMIC_RELAXED); }
template <class T> static inline T LoadEntry(const T *e) {
  static_assert(sizeof(T) % 8 == 0, "entries are whole words");
  uint64 w[sizeof(T) / 8];
#pragma GCC unroll 4
  for (unsigned i = 0; i < sizeof(T) / 8; i++) w[i] = LoadSharedWord((const uint64 *)e + i);
  T copy;
  __builtin_memcpy((void *)&copy, w, sizeof(T));
  return copy;
}
template <class T> static inline void StoreEntry(T *e, const T &value) {
  static_assert(sizeof(T) % 8 == 0, "entries are whole words");
  uint64 w[sizeof(T) / 8];
  __builtin_memcpy(w, (const void *)&value, sizeof(T));
#pragma GCC unroll 4
  for (unsigned i = 0; i < sizeof(T) / 8; i++) StoreSharedWord((uint64 *)e + i, w[i]);
}
// The first word of main-table entry e (tag, flags, age, depths) as a copy whose second word is
// zero, and the second word (values, move) added to such a copy.
static inline typeHash LoadHashFirstWord(const typeHash *e) {
  uint64 w[2] = {LoadSharedWord(e), 0};
  typeHash copy;
  __builtin_memcpy((void *)&copy, w, sizeof(copy));
  return copy;
}
static inline void LoadHashSecondWord(const typeHash *e, typeHash *copy) {
  uint64 w = LoadSharedWord((const uint64 *)e + 1);
  __builtin_memcpy((char *)copy + 8, &w, 8);
}
// Scores that depend on the height at which they were found: mates (mated at height h scores
// h - VALUE_MATE) and the triple bases' known results (21000 - 64 * (2 * men + h) + material).
// The tables keep them relative to the node that stores them and give them back relative to the
// root at the node that reads them, so that a result found on one path counts its distance from
// the reader on another. Other scores do not depend on the height and are kept as they are.
#define VALUE_MATE 30000
#define VALUE_MATE_BAND (VALUE_MATE - 1000)  // from here on a mate: no line is 1000 plies long
#define VALUE_KNOWN_BAND 15500                // beyond every evaluation: a tablebase result
#define KNOWN_VALUE_PER_PLY 64
static inline int ValueToTable(int v, int height) {
  if (v >= VALUE_MATE_BAND) return v + height;
  if (v <= -VALUE_MATE_BAND) return v - height;
  if (v > VALUE_KNOWN_BAND) return v + KNOWN_VALUE_PER_PLY * height;
  if (v < -VALUE_KNOWN_BAND) return v - KNOWN_VALUE_PER_PLY * height;
  return v;
}
static inline int ValueFromTable(int v, int height) {
  if (v >= VALUE_MATE_BAND) return v - height;
  if (v <= -VALUE_MATE_BAND) return v + height;
  if (v > VALUE_KNOWN_BAND) return v - KNOWN_VALUE_PER_PLY * height;
  if (v < -VALUE_KNOWN_BAND) return v + KNOWN_VALUE_PER_PLY * height;
  return v;
}

// Copies entry e into *copy when its tag is the one asked for, its values made relative to the
// root for a reader at that height; a miss costs one load.
static inline bool LoadHashIfTag(const typeHash *e, uint32 tag, typeHash *copy, int height) {
  *copy = LoadHashFirstWord(e);
  if (copy->hash != tag) return false;
  LoadHashSecondWord(e, copy);
  copy->ValueLower = (sint16)ValueFromTable(copy->ValueLower, height);
  copy->ValueUpper = (sint16)ValueFromTable(copy->ValueUpper, height);
  return true;
}
// Sets the age of main-table entry e to the current generation (its first word holds the age).
static_assert(offsetof(typeHash, age) < 8 && offsetof(typeHash, hash) == 0, "tag and age share the first word");
static inline void TouchHashAge(typeHash *e, uint8 age) {
  uint64 w = LoadSharedWord(e);
  __builtin_memcpy((char *)&w + offsetof(typeHash, age), &age, 1);
  StoreSharedWord(e, w);
}

// Entry flag bits.
#define HASH_FLAG_LOWER 0x01
#define HASH_FLAG_UPPER 0x02
#define HASH_FLAG_CUT 0x04      // upper bound from a cut node
#define HASH_FLAG_ALL 0x08      // lower bound from an all node
#define HASH_FLAG_EXACT 0x10
#define HASH_FLAG_NO_MOVE 0x20  // no legal move (always with EXACT)
#define HASH_FLAG_PV_UPPER 0x40
#define HASH_FLAG_PV_LOWER 0x80

extern typeHash *TABLE_ARR[3];
extern uint64 MASK_ARR[3];  // entries - 4, 0 when the sub-table is absent
extern uint8 HASH_WHICH[16];
extern uint8 FLAG_HASH_INIT;
extern uint64 AGE;  // search generation 0-255
extern typePVHash *PVHashTable;
extern uint64 PV_HASH_SIZE, PVHashMask;
extern uint8 PV_FLAG_HASH_INIT;

// Memory of the big tables: on huge pages where the system grants them (LARGE_PAGES, on by
// default; off gives the plain allocation), null when there is none. InParallel runs
// work(context, begin, end) over [0, count) split among that many threads and returns when all
// are done; FillInParallel does so for a table of that many bytes with the threads its size is
// worth.
extern uint8 LARGE_PAGES;
void *TableAlloc(uint64 bytes);
void TableFree(void *table);
int UsableCores();
void InParallel(uint64 count, int threads, void (*work)(void *context, uint64 begin, uint64 end), void *context);
void FillInParallel(uint64 count, uint64 bytes, void (*fill)(void *context, uint64 begin, uint64 end),
                    void *context);
void ZeroInParallel(void *table, uint64 bytes);  // FillInParallel with zeros

// How a requested main-table size is laid out, computed without allocating.
struct typeHashLayout {
  int kept_mb;        // megabytes actually used
  int tables;         // 1-3 sub-tables
  uint64 entries[3];  // entries of each sub-table, 0 when absent
  uint8 which[16];    // sub-table of each value of the key's top four bits
};
void HashLayout(int mb, typeHashLayout *layout);
int PVHashSizeMB(int mb);  // size the PV table takes for a request, before allocation

int InitHash(int mb);
int InitPVHash(int mb);
void HashClear();
void PVHashClear();
void IncrementAge();
// Value is the node's score as the search sees it at that height (see ValueToTable).
void HashLowerNew(uint64 Z, int move, int depth, int Value, int FLAGS, int height);
void HashUpperNew(uint64 Z, int depth, int Value, int FLAGS, int height);
void HashLowerALLNew(uint64 Z, int move, int depth, int Value, int height);
void HashUpperCUTNew(uint64 Z, int depth, int Value, int height);
void HashExactNew(uint64 Z, int move, int depth, int Value, int FLAGS, int height);

// First entry of the four-entry bucket of key Z.
static inline typeHash *HashBucket(uint64 Z) {
  int t = HASH_WHICH[Z >> 60];
  return TABLE_ARR[t] + (Z & MASK_ARR[t]);
}
static inline typePVHash *PVHashBucket(uint64 Z) { return PVHashTable + (Z & PVHashMask); }

// ---------------------------------------------------------------- make_move, un_make_move, ok_move, static, control
// Piece-square bonuses, packed as opening * 65536 + endgame, White's point of view.
extern sint32 PieceSquareValue[16][64];
void InitStatic();

// Make plays a pseudo-legal move for the side to move; Undo takes back the last one.
void MakeWhite(typePOS *POSITION, uint32 move);
void MakeBlack(typePOS *POSITION, uint32 move);
void UndoWhite(typePOS *POSITION, uint32 move);
void UndoBlack(typePOS *POSITION, uint32 move);
void Make(typePOS *POSITION, uint32 move);  // counts no node and never polls
void Undo(typePOS *POSITION, uint32 move);

// Pseudo-legality of a stored move code (hash move, killer) for the side to move.
uint8 WhiteOK(typePOS *POSITION, uint32 move);
uint8 BlackOK(typePOS *POSITION, uint32 move);

// Periodic clock and input poll, driven by the node count of the single-threaded search.
extern uint64 NODE_CHECK;
// The search entry starts the clock and input polls at the given wall-clock time.
void StartPolling(uint64 now);
void CheckDone(typePOS *POSITION, int d);

// ---------------------------------------------------------------- set_position, position rebuild, new game, move text, perft, display
extern const char ORIGINAL_POSITION[];  // the FEN of the initial position
extern uint32 FULL_MOVE_NUMBER;          // move number of the game position (FEN field six)
#define FEN_SIZE 128                     // room for any FEN the writer produces
#define MOVE_TEXT_SIZE 6                 // "e7e8q" and its terminating zero

// "position" command; text is the line after "position ".
void InitPosition(typePOS *POSITION, const char *text);
// Places the FEN at the start of text; returns the text after its sixth field and one separator.
const char *ReadFEN(typePOS *POSITION, const char *text);
// Plays the blank- or tab-separated moves of text on the position.
void ReadMoves(typePOS *POSITION, const char *text);
// Initial position; full != 0 also clears the learned state (tables, history).
void NewGame(typePOS *POSITION, int full);
// The move a word such as "e2e4" or "e7e8q" names when it is legal in the position, else 0.
uint32 LegalMove(typePOS *POSITION, const char *word);
// Writes the move as text ("e2e4", "e7e8q", "0000" for none) into buffer (at least 6 bytes).
char *Notate(uint32 move, char *buffer);
// Rebuilds bitboards, keys and material from sq/wtm/oo/ep and validates the position (fatal if bad).
void InitBitboards(typePOS *POSITION);
// Legal move paths of the given depth from the position.
uint64 Perft(typePOS *POSITION, int depth);
void PerftCommand(typePOS *POSITION, const char *text);  // "perft N"; text follows "perft "
void DisplayCommand(typePOS *POSITION);                   // "d"
char *WriteFEN(typePOS *POSITION, char *buffer);          // buffer of FEN_SIZE bytes

// ---------------------------------------------------------------- main, input
// Command-line buffer: a line of up to INPUT_LINE_MAX characters is kept with two zeros after it;
// a longer line is read to its end and ignored.
#define INPUT_BUFFER_SIZE 65536
#define INPUT_LINE_MAX (INPUT_BUFFER_SIZE - 2)
void SetOption(const char *text);  // text after "setoption name" and one blank
void SetOptionDefaults();          // every option variable back to its table default

// ---------------------------------------------------------------- move_gen, SEE, next_move (ordering tables)
// Move lists end with a 0 word; each generator returns the pointer to that terminator.
extern uint32 CAPTURE_VALUE[16][16];  // [attacker code][victim code] ordering constant of a capture
void InitCaptureValues();
typeMoveList *WhiteCaptures(typePOS *POSITION, typeMoveList *LIST, uint64 mask);
typeMoveList *BlackCaptures(typePOS *POSITION, typeMoveList *LIST, uint64 mask);
typeMoveList *CaptureMoves(typePOS *POSITION, typeMoveList *LIST, uint64 mask);
typeMoveList *WhiteCastling(typePOS *POSITION, typeMoveList *LIST);  // part of the ordinary moves
typeMoveList *BlackCastling(typePOS *POSITION, typeMoveList *LIST);
typeMoveList *WhiteOrdinary(typePOS *POSITION, typeMoveList *LIST);
typeMoveList *BlackOrdinary(typePOS *POSITION, typeMoveList *LIST);
typeMoveList *OrdinaryMoves(typePOS *POSITION, typeMoveList *LIST);
typeMoveList *WhiteEvasions(typePOS *POSITION, typeMoveList *LIST, uint64 c2);
typeMoveList *BlackEvasions(typePOS *POSITION, typeMoveList *LIST, uint64 c2);
typeMoveList *EvasionMoves(typePOS *POSITION, typeMoveList *LIST, uint64 mask);
typeMoveList *QuietChecksWhite(typePOS *POSITION, typeMoveList *LIST, uint64 mask);
typeMoveList *QuietChecksBlack(typePOS *POSITION, typeMoveList *LIST, uint64 mask);
typeMoveList *PositionalMovesWhite(typePOS *POSITION, typeMoveList *LIST, int av);
typeMoveList *PositionalMovesBlack(typePOS *POSITION, typeMoveList *LIST, int av);
void SortOrdinary(typeMoveList *m1, typeMoveList *m2, uint32 s1, uint32 s2, uint32 s3);
uint8 WhiteSEE(typePOS *POSITION, uint32 move);  // 1: the exchange on the destination loses at most 60
uint8 BlackSEE(typePOS *POSITION, uint32 move);
extern uint16 (*HISTORY)[16][64];                // [cpu][piece][destination], starts at 0x0800
extern sint16 (*MAX_POSITIONAL_GAIN)[16][4096];  // [cpu][piece][move & 0xFFF], starts at 0
void ResetHistory();
void ResetPositionalGain();

// ---------------------------------------------------------------- material_value, pawn_eval
// Material word (typeDYNAMIC::material): bits 0-7 phase count, bits 8-26 index into MATERIAL,
// bit 31 set when a piece count may have left the range the index can express.
#define MATERIAL_TABLE_SIZE 419904
#define MATERIAL_PHASE(m) ((m) & 0xff)
#define MATERIAL_INDEX(m) (((m) >> 8) & 0x7ffff)
#define MATERIAL_OUT_OF_RANGE 0x80000000U
extern const uint32 MATERIAL_VALUE[16];  // per piece code: (index weight << 8) | phase weight

struct typeMATERIAL {
  sint16 Value;  // White's view, scaled for hard-to-win endings and by the material weighting
  uint8 token;   // multiplier of the whole evaluation, in 128ths
  uint8 flags;   // MAT_ bits below
};
// Bits of typeMATERIAL::flags (copied into typeDYNAMIC::flags).
enum {
  MAT_BLACK_PIECES = 1,  // Black has a piece (cleared for a lone minor with few pawns)
  MAT_WHITE_PIECES = 2,
  MAT_ENDING_MASK = 28,  // ending kind, one of the MAT_ENDING_ values
  MAT_ENDING_QQ = 4, MAT_ENDING_RR = 8, MAT_ENDING_BB_SAME = 12, MAT_ENDING_BB_OPPOSITE = 16,
  MAT_ENDING_NN = 20, MAT_ENDING_BN = 24, MAT_ENDING_KPK = 28,
  MAT_WHITE_ONE_MINOR = 32,  // White's only piece is one knight or one bishop
  MAT_BLACK_ONE_MINOR = 64,
  MAT_KBNK = 128  // king, bishop and knight against a bare king, no pawns
};
extern typeMATERIAL MATERIAL[MATERIAL_TABLE_SIZE];
int InitMaterialValue(int unused = 0);  // rebuilds MATERIAL from the options; returns 0
// The entry for the position's material word. A word with the out-of-range mark is resolved by
// counting the pieces: the mark is cleared when the counts fit the index, else the value is
// computed directly (token 128, flags only MAT_WHITE_PIECES / MAT_BLACK_PIECES).
typeMATERIAL MaterialEntry(typePOS *POSITION);

// Pawn-hash entry and result of PawnEval (32 bytes, four 64-bit words).
struct typePawnEval {
  uint64 PAWN_HASH;  // in the table: key ^ the three data words; in a result: the key
  uint8 wPfile_count, bPfile_count, OpenFileCount, locked;
  uint32 wKdanger;  // shelter danger << 16
  uint32 bKdanger;
  uint8 wPlight, wPdark, bPlight, bPdark;
  uint8 wPassedFiles, bPassedFiles, wDrawWeight, bDrawWeight;
  uint32 SCORE;  // packed opening * 65536 + endgame, White's view, pawns weighting applied
};
static_assert(sizeof(typePawnEval) == 32, "a pawn-hash entry is 32 bytes");
extern typePawnEval *PawnHash;
extern uint64 PawnHashSize;  // entries, a power of two

// King-shelter tables for a king on one file.
struct typePAWNptr {
  uint64 EDGE, MIDDLE, CENTER;
  uint8 ShelterEdge[8], ShelterMiddle[8], ShelterCenter[8];
  uint8 StormEdge[8], StormMiddle[8], StormCenter[8];
  uint8 ShelterDiag[8];
  uint8 ZERO, VALU_ZERO;
};
extern typePAWNptr PAWNptr[8];  // by the king's file

void InitPawns();
int InitPawnHash(int mb);          // returns the megabytes actually used
int PawnHashReset(int unused = 0);  // zeroes the table; returns 0
// Copies the position's slot into RESULT; true when its check word matches PAWN_HASH.
bool PawnHashProbe(typePOS *POSITION, typePawnEval *RESULT);
// Evaluates pawns and kings into RESULT and stores it in the table.
void PawnEval(typePOS *POSITION, typePawnEval *RESULT);
int WhiteKingDanger(typePOS *POSITION, int wKs);
int BlackKingDanger(typePOS *POSITION, int bKs);

// ---------------------------------------------------------------- evaluation
// Whole-position evaluation cache, one per search thread: (HASH with its low 16 bits cleared) |
// (uint16)Value. A cache of its own keeps a thread's evaluations in its own processor cache (a
// shared one made every store reach the other threads' caches: a sixth of the time on 8 threads).
#define EVAL_HASH_SIZE 32768
extern uint64 (*EvalHash)[EVAL_HASH_SIZE];
// Evaluation-noise generator state, one cache line per search thread.
struct RAND {
  uint64 RandKey;
  uint8 _pad[56];
};
extern RAND *Rand;
// Widest window: no lazy exit.
#define EVAL_WINDOW_MIN (-2147418112)
#define EVAL_WINDOW_MAX 2147418112
// Static evaluation of the position just reached by move (0: none). min/max bound the window from
// the point of view of the side that just moved. Results go into POSITION->DYN.
void Eval(typePOS *POSITION, int min, int max, int move);
void EvalHashClear();
void InitRandom32(uint64 x);
uint64 RandomSeedOfRow(int c);  // where thread c's noise generator starts
// "eval": prints "Total evaluation: <n> (white side)" and leaves position and tables untouched.
void EvalCommand(typePOS *POSITION);

// ---------------------------------------------------------------- next_move, qsearch, qsearch_pv, null_move (search node conventions)
// Picker stages. The nodes test the numbers (below 8, between 1 and 5), so they are fixed.
enum {
  TRANS = 0, CAPTURE_GEN = 1, CAPTURE_MOVES = 2, KILLER1 = 3, KILLER2 = 4, ORDINARY_MOVES = 5, BAD_CAPS = 6,
  TRANS2 = 7, CAPTURE_PGEN2 = 8, CAPTURE_MOVES2 = 9, QUIET_CHECKS = 10, EVADE_PHASE = 11,
  TRANS3 = 12, CAPTURE_GEN3 = 13, CAPTURE_MOVES3 = 14, QUIET_CHECKS3 = 15, POSITIONAL_GAIN_PHASE = 16, FASE_0 = 17
};
#define BAD_CAPS_SIZE 64  // deferred captures including the 0 terminator

// Move picker state of one node. Before the first NextWhite/NextBlack the node sets phase,
// trans_move, TARGET and mask as its sequence needs, move = 0 and bc = 0.
struct typeNEXT {
  int phase, mask, bc;
  uint32 trans_move, move, exclude;
  uint64 TARGET;
  typeMoveList LIST[MAX_MOVES];
  uint32 BAD_CAPS[BAD_CAPS_SIZE];
};
// Next list word of the node (full word: move code and ordering key), 0 when none is left.
uint32 NextWhite(typePOS *POSITION, typeNEXT *NextMove);
uint32 NextBlack(typePOS *POSITION, typeNEXT *NextMove);
// Orders a generated evasion list [LIST, end) in place by descending word: captures by their key,
// then the killers of the ply, then history. The hash move is removed (the in-check nodes try it
// first on their own) or, for PV nodes, put first.
enum { EVASION_ORDER_NODE = 0, EVASION_ORDER_LOW_DEPTH = 1, EVASION_ORDER_PV = 2 };
void OrderEvasions(typePOS *POSITION, typeMoveList *LIST, typeMoveList *end, uint32 trans_move, int order);

// Quiescence: zero window at VALUE (depth 0 from the caller), and full window (depth 1).
int QsearchWhite(typePOS *POSITION, int VALUE, int depth);
int QsearchBlack(typePOS *POSITION, int VALUE, int depth);
int QsearchWhiteCheck(typePOS *POSITION, int VALUE, int depth);
int QsearchBlackCheck(typePOS *POSITION, int VALUE, int depth);
int PVQsearchWhite(typePOS *POSITION, int ALPHA, int BETA, int depth);
int PVQsearchBlack(typePOS *POSITION, int ALPHA, int BETA, int depth);
int PVQsearchWhiteCheck(typePOS *POSITION, int ALPHA, int BETA, int depth);
int PVQsearchBlackCheck(typePOS *POSITION, int ALPHA, int BETA, int depth);

#define VALUE_NONE (-32750)     // no move searched yet
#define SAFE_CAPTURE 0x300000   // generator's mark: the capture cannot lose material
#define MOVE_EP_OR_PROM 0x6000  // flag bits 13-14 of a word: en passant or promotion

// Selection step over a 0-terminated list: brings the greatest remaining word (unsigned) to *m and
// returns it, 0 at the terminator. The other words stay behind m.
static inline uint32 TakeGreatest(typeMoveList *m) {
  uint32 w = m->move;
  if (!w) return 0;
  for (typeMoveList *p = m + 1; p->move; p++)
    if (p->move > w) {
      uint32 t = p->move;
      p->move = w;
      w = t;
    }
  m->move = w;
  return w;
}

// The side to move is in check and has no legal move (needs the ply's attack maps).
bool Checkmated(typePOS *POSITION);
// The side to move has no legal move at all (mate or stalemate; needs the ply's attack maps).
bool NoLegalMove(typePOS *POSITION);

// Entry tests of every node: stop, fifty-move rule, repetition, and the depth guard. True when
// the node must return *value at once. The repetition stack grows by one key per ply of the line
// above at most 111 game keys, so the guard on it also keeps the per-ply records in range.
static inline bool EntryTests(typePOS *POSITION, int *value) {
  typeDYNAMIC *D = POSITION->DYN;
  *value = 0;
  if (Stopped(POSITION)) return true;
  if (D->reversible > 99) {
    // A mate given with the hundredth reversible move ends the game before the draw rule does.
    if (Checkmated(POSITION)) *value = POSITION->height - VALUE_MATE;
    return true;
  }
  uint64 top = POSITION->StackHeight;
  if (D->reversible >= 4 && top >= 4 && top < STACK_SIZE)
    for (uint64 i = 4; i <= D->reversible && i <= top; i += 2)
      if (POSITION->STACK[top - i] == D->HASH) return true;
  if (top >= MAX_HEIGHT) {
    *value = D->Value;
    return true;
  }
  return false;
}

// Zero-window bounds beyond the value range answer at once with the range's edge.
static inline bool ZeroWindowOutside(int VALUE, int *value) {
  if (VALUE < -29999) return *value = -29999, true;
  if (VALUE > 29999) return *value = 29999, true;
  return false;
}
static inline bool PVWindowOutside(int ALPHA, int BETA, int *value) {
  if (BETA < -VALUE_MATE) return *value = -VALUE_MATE, true;
  if (ALPHA > VALUE_MATE) return *value = VALUE_MATE, true;
  return false;
}

// The colour-dependent routines and sets of the side to move, for node bodies written once for
// both colours.
template <bool White> struct SearchSide : Side<White> {
  static typeMoveList *Captures(typePOS *P, typeMoveList *L, uint64 mask) {
    return White ? WhiteCaptures(P, L, mask) : BlackCaptures(P, L, mask);
  }
  static typeMoveList *Ordinary(typePOS *P, typeMoveList *L) { return White ? WhiteOrdinary(P, L) : BlackOrdinary(P, L); }
  static typeMoveList *Evasions(typePOS *P, typeMoveList *L, uint64 c2) {
    return White ? WhiteEvasions(P, L, c2) : BlackEvasions(P, L, c2);
  }
  static typeMoveList *QuietChecks(typePOS *P, typeMoveList *L, uint64 mask) {
    return White ? QuietChecksWhite(P, L, mask) : QuietChecksBlack(P, L, mask);
  }
  static typeMoveList *Positional(typePOS *P, typeMoveList *L, int av) {
    return White ? PositionalMovesWhite(P, L, av) : PositionalMovesBlack(P, L, av);
  }
  static bool OK(typePOS *P, uint32 m) { return White ? WhiteOK(P, m) : BlackOK(P, m); }
  static bool SEE(typePOS *P, uint32 m) { return White ? WhiteSEE(P, m) : BlackSEE(P, m); }
  static void Make(typePOS *P, uint32 m) { White ? MakeWhite(P, m) : MakeBlack(P, m); }
  static void Undo(typePOS *P, uint32 m) { White ? UndoWhite(P, m) : UndoBlack(P, m); }
  static uint32 Next(typePOS *P, typeNEXT *N) { return White ? NextWhite(P, N) : NextBlack(P, N); }
  static uint64 OwnPieces(const typePOS *P) { return P->bitboard[White ? wEnumOcc : bEnumOcc]; }
  static uint64 EnemyPieces(const typePOS *P) { return P->bitboard[White ? bEnumOcc : wEnumOcc]; }
  static uint64 OwnAttacks(const typeDYNAMIC *D) { return White ? D->wAtt : D->bAtt; }
  static uint64 OwnXray(const typeDYNAMIC *D) { return White ? D->wXray : D->bXray; }  // discovered-check candidates
  static uint64 OwnKingCheckers(const typeDYNAMIC *D) { return White ? D->wKcheck : D->bKcheck; }
  static uint64 EnemyKingCheckers(const typeDYNAMIC *D) { return White ? D->bKcheck : D->wKcheck; }
  // The side owns a piece that makes a null move sound (material-table flag bits 2 White, 1 Black).
  static bool HasNullMaterial(const typeDYNAMIC *D) { return (D->flags & (White ? MAT_WHITE_PIECES : MAT_BLACK_PIECES)) != 0; }
};

// Make and evaluate with the node's lazy window (lo, hi); false (already undone) when the move
// leaves the mover's king attacked. Only the move code of a list word is made.
template <bool White> static inline bool MakeLegal(typePOS *POSITION, uint32 move, int lo, int hi) {
  move &= MOVE_CODE_MASK;
  SearchSide<White>::Make(POSITION, move);
  Eval(POSITION, lo, hi, move);
  if (SearchSide<White>::OwnKingCheckers(POSITION->DYN)) {
    SearchSide<White>::Undo(POSITION, move);
    return false;
  }
  return true;
}
// After MakeLegal: the move just made checks the opponent.
template <bool White> static inline bool GaveCheck(typePOS *POSITION) {
  return SearchSide<White>::EnemyKingCheckers(POSITION->DYN) != 0;
}

// History and killers, for quiet moves only. Call them with the node's position on the board
// (before the move is made or after it is undone); other moves are ignored. Castling is quiet
// even where a Chess960 king lands on its own rook or stays put.
static inline bool QuietMove(typePOS *POSITION, uint32 move) {
  return !(move & MOVE_EP_OR_PROM) && (POSITION->sq[MOVE_TO(move)] == 0 || MOVE_FLAG(move) == FLAG_CASTLE);
}
// Good update: the entry moves depth/256 of the way towards 0xFF00.
static inline void HistoryGood(typePOS *POSITION, uint32 move, int depth) {
  if (!QuietMove(POSITION, move)) return;
  uint16 *h = &HISTORY[POSITION->cpu][POSITION->sq[MOVE_FROM(move)]][MOVE_TO(move)];
  int v = *h;
  *h = (uint16)(v + (((0xFF00 - v) * depth) >> 8));
}
// Good update with the killers of the node's ply.
static inline void HistoryGoodKillers(typePOS *POSITION, uint32 move, int depth) {
  if (!QuietMove(POSITION, move)) return;
  HistoryGood(POSITION, move, depth);
  typeDYNAMIC *D = POSITION->DYN;
  uint16 m = (uint16)(move & MOVE_CODE_MASK);
  if (D->killer1 != m) {
    D->killer2 = D->killer1;
    D->killer1 = m;
  }
}
// Bad update for a searched quiet move below the bound, only when the node's static value is
// within 49 of the bound or above it: the entry moves depth/256 of the way towards 0.
static inline void HistoryBad(typePOS *POSITION, uint32 move, int depth, int bound) {
  if (POSITION->DYN->Value < bound - 49 || !QuietMove(POSITION, move)) return;
  uint16 *h = &HISTORY[POSITION->cpu][POSITION->sq[MOVE_FROM(move)]][MOVE_TO(move)];
  int v = *h;
  *h = (uint16)(v - ((v * depth) >> 8));
}

// Reversal pruning: with a positive bound and two reversible plies, a non-capture that takes
// back the side's own previous move can at best repeat a position (score 0, below the bound).
static inline bool ReversesOwnMove(typePOS *POSITION, uint32 move, int bound) {
  typeDYNAMIC *D = POSITION->DYN;
  if (bound <= 0 || D->reversible < 2) return false;
  uint32 own = (D - 1)->move;
  return MOVE_FROM(move) == MOVE_TO(own) && MOVE_TO(move) == MOVE_FROM(own) && POSITION->sq[MOVE_TO(move)] == 0;
}

// ---------------------------------------------------------------- low_depth, cut_node, all_node, exclude_node
// Zero-window nodes at VALUE: low-depth nodes for depths 2-9 (the in-check ones for any depth),
// cut and all nodes from depth 10 (the in-check ones also at 9), exclude nodes search every move
// but MOVE. Each returns a value >= VALUE (lower bound) or < VALUE (upper bound).
int LowDepthWhite(typePOS *POSITION, int VALUE, int depth);
int LowDepthBlack(typePOS *POSITION, int VALUE, int depth);
int LowDepthWhiteCheck(typePOS *POSITION, int VALUE, int depth);
int LowDepthBlackCheck(typePOS *POSITION, int VALUE, int depth);
int CutNodeWhite(typePOS *POSITION, int VALUE, int depth);
int CutNodeBlack(typePOS *POSITION, int VALUE, int depth);
int CutNodeWhiteCheck(typePOS *POSITION, int VALUE, int depth);
int CutNodeBlackCheck(typePOS *POSITION, int VALUE, int depth);
int AllNodeWhite(typePOS *POSITION, int VALUE, int depth);
int AllNodeBlack(typePOS *POSITION, int VALUE, int depth);
int AllNodeWhiteCheck(typePOS *POSITION, int VALUE, int depth);
int AllNodeBlackCheck(typePOS *POSITION, int VALUE, int depth);
int ExcludeWhite(typePOS *POSITION, int VALUE, int depth, uint32 MOVE);
int ExcludeBlack(typePOS *POSITION, int VALUE, int depth, uint32 MOVE);
int ExcludeWhiteCheck(typePOS *POSITION, int VALUE, int depth, uint32 MOVE);
int ExcludeBlackCheck(typePOS *POSITION, int VALUE, int depth, uint32 MOVE);

// ---------------------------------------------------------------- parallel search (SMP_init)
extern std::atomic<uint8> SMP_HAS_AKTIV;  // a parallel search runs
extern std::atomic<uint8> ZUND_ALL_HALT;  // every thread must stop
void rp_init();                           // the records of one thread at least, before the first build
// The rows of the per-thread tables (histories, positional gains, evaluation caches and noise,
// report text): THREAD_ROWS of them, at least one. SizeThreadTables(n) gives every table n rows,
// keeping the rows both sizes have and starting the new ones as a new game does; never while a
// search runs.
extern int THREAD_ROWS;
void SizeThreadTables(int n);
int zund_init_smp(int);                   // (re)builds the threads for CPUS_SIZE; returns it
int SetThreads(int n);                    // n threads: the parallel mode for n > 1; returns n
bool ParallelSearch();                    // TitanicMode is on and its threads are built
typePOS *STUB_ZUND();                     // prepares a parallel search of the game position: its root
void EndParallelSearch();                 // the root has returned: the parallel phase ends
void zund_end_smp();                      // stops every thread; returns when the phase has ended
void WaitForInputThread();                // returns once the input thread has stopped reading
// Nodes and tablebase hits of the running search: the position's own counters, or in the
// parallel mode the sums over every record of every thread.
uint64 NodeTotal(const typePOS *POSITION);
uint64 HitTotal(const typePOS *POSITION);

// ---------------------------------------------------------------- control, search (search control, time rules, reports)
#include "control.h"

// "go": parses the whole line ("go" included) and sets every limit. Returns 1 when a search is to
// follow, 0 when the line was answered otherwise ("go perft N").
uint8 InitSearch(typePOS *POSITION, const char *text);
// Runs the search of the game position; returns after "bestmove" was written.
void Search(typePOS *POSITION);
// Time rules: set ABSOLUTE_TIME, DESIRED_TIME and the soft limits from the remaining time (buffer
// already taken off), the increment and the moves to go (0: none).
void TimeManager(sint64 TIME, sint64 INCREMENT, int mtg);
void TimeManagerAlternative(sint64 TOTAL_TIME, sint64 TIME, sint64 INCREMENT, int mtg);
// "ponderhit": the ponder search goes on under the clock.
void ponderhit();
// Ends the search; a search in progress is left at once through J. code names the cause (1-4).
void HaltSearch(int d, int code);

// One principal variation to report.
struct typeMPV {
  uint32 move;  // first move (15-bit code), 0 ends the list
  int Value, alpha, beta;
  uint32 depth;  // half-plies
  uint64 nodes;
};
extern typeMPV MPV[256];
extern std::atomic<uint8> DO_OUTPUT;  // the first report passed OutputDelay; the roots then write "info depth"
extern uint8 SEND_HASH;
extern char (*STRING1)[64], (*STRING2)[64], (*STRING3)[64];  // text slots per thread

// Reports. time is microseconds since START_CLOCK.
void Information(typePOS *POSITION, sint64 time, int alpha, int value, int beta);
void FinalInformation(typePOS *POSITION, sint64 time, int value);
void Info(sint64 time);
void OutputBestMove(typePOS *POSITION);
char *cp_mate(int value, char *buffer);                    // "cp N" or "mate N"
char *MODIFIER(int alpha, int value, int beta, char *buffer);  // bound marker or ""

// ---------------------------------------------------------------- pv_node, top_node, root_node, top_analysis, root_analysis
// Full-window node; check != 0 when the side to move is in check. Leaves its best move (0: none)
// in the next per-ply record's move when it returns normally.
int PVNodeWhite(typePOS *POSITION, int ALPHA, int BETA, int depth, int check);
int PVNodeBlack(typePOS *POSITION, int ALPHA, int BETA, int depth, int check);

// Root moves in search order, ended by move 0. Between iterations move is the 15-bit code.
struct typeRootMoveList {
  uint32 move;
  sint32 value;
  uint64 nodes;  // subtree size of the last search of the move
};
#define ROOT_MOVE_LIST_SIZE 256  // room for every legal move and the terminator
#define ROOT_MAX_DEPTH 250       // deepest iteration, in half-plies
#define ROOT_DECISIVE 25000      // beyond this a root score is a mate score
extern typeRootMoveList ROOT_MOVE_LIST[ROOT_MOVE_LIST_SIZE];
extern uint32 ROOT_BEST_MOVE;  // 0: none
extern int ROOT_SCORE, ROOT_DEPTH, ROOT_PREVIOUS;
// Move stability, read by the time control after each iteration.
extern std::atomic<uint8> EASY_MOVE, BATTLE_MOVE, BAD_MOVE;

// Game root: the whole search of the position; results in ROOT_BEST_MOVE, ROOT_SCORE, ROOT_DEPTH.
void TopWhite(typePOS *POSITION);
void TopBlack(typePOS *POSITION);
// One iteration over the root moves; 0 when the position's stop flag was raised.
int RootWhite(typePOS *POSITION, int ALPHA, int BETA, int depth);
int RootBlack(typePOS *POSITION, int ALPHA, int BETA, int depth);
// Analysis root (no clock, or AlwaysAnalyze): "searchmoves", no instant move.
void WhiteTopAnalysis(typePOS *POSITION);
void BlackTopAnalysis(typePOS *POSITION);
int WhiteAnalysis(typePOS *POSITION, int ALPHA, int BETA, int depth);
int BlackAnalysis(typePOS *POSITION, int ALPHA, int BETA, int depth);

// ---------------------------------------------------------------- root_multipv, benchmark
// One iteration of the multi-line root (MultiPV above 1): the lines go to MPV[0 ...], ended by
// move 0; returns the best line's score, 0 when the position's stop flag was raised.
int WhiteMultiPV(typePOS *POSITION, int depth);
int BlackMultiPV(typePOS *POSITION, int depth);
// START_CLOCK of the search whose multi-line root filled MPV: only that search reports its lines.
extern uint64 MPV_START_CLOCK;
// "benchmark": GoString (a whole "go" line) on each of the sixteen benchmark positions.
#define BENCHMARK_POSITIONS 16
#define BENCHMARK_TEXT_SIZE 1024
extern const char BENCHMARK_POS[BENCHMARK_POSITIONS][128];
struct typeBenchTotals {
  uint64 nodes, time;  // time in microseconds
};
typeBenchTotals BenchMark(typePOS *POSITION, const char *GoString);
// "makeundo": ten million passes of make and undo over the pseudo-legal moves of the position.
void MakeUndoSpeed(typePOS *POSITION);

// ---------------------------------------------------------------- endgame tables (Zarth_*)
// Start-up: the index tables, an empty registry and the block cache.
void total_iniz();
// Option actions: register the total bases of "ZarthTotalBaseDirectory", load the triple bases of
// "ZarthTripleBaseDirectory", size the total bases' block cache (MB; the size used is returned).
int RegisterZarthTotalBases(int);
int LoadZarthTripleBases(int);
int SetTotalBaseCache(int mb);
// The men the tables count: a White pawn blocked by a Black pawn right in front counts as nothing.
static inline int TableMen(const typePOS *P) {
  return POPCNT(P->OccupiedBW & ~(P->bitboard[wEnumP] & (P->bitboard[bEnumP] >> 8)));
}
// Whether the evaluation may consult the triple bases (cleared while the root itself is one).
extern uint8 SEARCH_ZARTH_BASES;
extern int NUM_TRIPLE_BASES;
// The triple-base result of a position: 1 with *v = +1 (the side to move wins), 0 or -1.
int TRIPLE_VALUE(typePOS *POSITION, int *v);
// The root held by the total bases: reports the table score and chooses ROOT_BEST_MOVE (1).
int ZarthFare(typePOS *POSITION);
