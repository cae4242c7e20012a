// The endgame tables: what both families share (piece letters and base names, the index tables,
// the position as the tables see it, the king-pair step of every index) and the ZarthTotalBases
// (registration, block decompression, block cache and probe). Included by the table sources, the
// table writer and the table tests; the rest of the engine sees only what quorvel.h declares.
#pragma once
#include <cstdio>
#include "quorvel.h"

// ---------------------------------------------------------------- piece letters and names
// Piece codes of the tables are the engine's own codes; both bishops use the light-bishop codes
// and code 8 is a blocked pair: a White pawn with a Black pawn right in front of it, one man on
// the White pawn's square.
enum { TB_EMPTY = 0, TB_BLOCKED = 8 };
#define MAX_TOTAL_BASES 1024

// The code of a base-name letter ("P" 1 ... "q" 15, "Z" 8); 0 for "0", another letter or the end.
int ZarthLetterCode(char c);
// The number of index values of a slot holding the code: 64 a piece, 48 a pawn, 40 a blocked pair,
// 1 an empty slot.
int ZarthSlotRange(int code);
// A total-base name cut to four slots: with a leading king letter, the men between the two kings
// are White's and those after the second Black's ("KRPkr", "KRPKr" and "RPr" all give "RPr"). A
// missing letter, like "0", stands for an empty slot. out holds 5 characters.
void ZarthNormalName(const char *name, char out[5]);

// ---------------------------------------------------------------- index tables
extern uint8 col_scamb[16];
extern uint8 lanc_oriz[64], lanc_vert[64], lanc_diag[64], lanc_norm[8][64], oLANC[64][64];
extern sint16 RE_normale[64 * 64], RE_pedone[64 * 64];
extern uint8 lanc_pedone[4][64];
extern uint32 STESSO2[64][64], STESSO3[64][64][64];
// Inverse enumerations (for the writer): number -> the men's numbers, largest first; king pair
// number -> K1 * 64 + K2.
extern uint8 Sq2Normal[2016][2], Sq2Pawn[1128][2], Sq2Blocked[780][2];
extern uint8 quad_tre_normale[41664][3], quad_tre_pedone[17296][3], quad_tre_blocked[9880][3];
extern sint16 inverso_normale_re[462], inverso_pedone_re[1806];
void InitTotalBaseUtility(int build4);
static inline uint64 Binomial(uint64 n, int k) {
  uint64 r = 1;
  for (int i = 0; i < k; i++) r = r * (n - i) / (i + 1);
  return n < (uint64)k ? 0 : r;
}

// ---------------------------------------------------------------- the position as the tables see it
struct type_PiSq {
  int pi[4];       // piece codes of the slots (0 empty)
  int sq[4];       // their squares
  int wK, bK;      // king squares
  int wtm;
  int pedone;      // a pawn or a blocked pair is present
  int n;           // men besides the kings
  uint64 Blocked;  // White pawns counted as blocked pairs
};

// The men of POSITION besides the kings, in ascending square order, with PQ->Blocked as the blocked
// set (its pawns become code 8 and the Black pawn in front of each is skipped); 0 with more than
// four men.
int BITBORDO_PQ(typePOS *POSITION, type_PiSq *PQ);
// The first blocked set to try: the White pawns with a Black pawn in front, where of a row of such
// pawns side by side the first, third, ... from the a-file count.
uint64 ZarthFirstBlocked(const typePOS *POSITION);

// The index step both families share. ZarthLookup: with Black to move every code is exchanged for
// the other colour's (the side to move is looked at as White), the base is looked up in the
// family's table (*tb its number; 0 when none) and the slots are put in the base's order.
// ZarthKingPair then maps the squares by the symmetry that brings the kings to their canonical
// pair (PQ->wK becomes the mover's king, PQ->bK the other) and returns the king-pair number, or -1.
typedef sint32 typeBaseTable[16][16][16][16];
int ZarthLookup(type_PiSq *PQ, const typeBaseTable &table, int *tb);
int ZarthKingPair(type_PiSq *PQ);
// Enters base number num with codes p for all 24 orderings (or, fix_last, the 6 orderings of the
// first three with the fourth code last) and withdraws it again.
void ZarthTableEnter(typeBaseTable &table, const int p[4], int num, bool fix_last);
void ZarthTableWithdraw(typeBaseTable &table, int num);

// ---------------------------------------------------------------- ZarthTotalBases
struct ZarthTotalBase {
  uint64 m[4];
  uint8 *sbuf, *data, *mbuf, *vbuf, *pbuf, *MAR, *VIT, *PER;
  uint8 p[4];
  uint64 pro, PawnMult, PawnMult8, supp;
  uint32 num, massimo_rima;
  uint32 *indici;
  uint32 BLOCCO_pro, BWT;
  uint8 PEDONE, simm, MEMORIA, TYPE;
  FILE *Fdata;
  FILE *Frima, *Fvit, *Fmar, *Fper, *Fsupp;
  uint32 *rima_pro, *vit_pro, *per_pro, *mar_pro;
  uint32 supp_indice[8];
  uint32 N;       // blocks in the index (the offsets read are N; the blocks N - 1)
  bool usable;    // registration completed (index read, data file present)
  bool faulty;    // a block could not be read or decoded (reported once)
  char DIR_NOME[1024];
  char string[32];
};

extern ZarthTotalBase *TABLE_TOTAL_BASES;
extern typeBaseTable TotalBaseTable;
extern int NUM_TOTAL_BASES;
extern uint64 TOT_INDICI;
extern char TOTAL_BASE_DIRECTORY[1024], COMPRESSA_PREFISSO[1024];

// The shape of a base from its (normalised or not) name: string, p, m, PawnMult, PEDONE and pro.
void ZarthTotal_shape(ZarthTotalBase *tb, const char *name);
int ZarthTotal_registro(char *name, char *dir);
void ZarthTotal_add(ZarthTotalBase *tb, char *name, char *dir);
void GetTotalBase(char *dir);
// Forgets every registered base and empties the cache (the engine never does; tests do).
void ZarthTotalReset();

// Block decompression: one compressed slice of `length` bytes at I into the 64 KB block O; the
// bytes written. I must have 128 readable bytes after the slice.
// Slices come from files the user names, so whatever their bytes say the decoder reads only the
// `length` bytes at I (bytes past them read as 0), writes only inside O's 64 KB and its own work
// buffers (runs are clipped there, a stream longer than 64 KB is cut), and ends after at most
// 64 K symbols per stage. A slice it cannot decode at all gives a negative count, and the caller
// treats the slice as unavailable: a code length above 24 (after printing
// "huffman_annul lun %d %d\n" with the pair's number and length), a code length of 0, a code
// table needing more than 255 further lookup tables, a primary index beyond the transformed
// bytes, a negative length or no memory for the work buffers. Other damage gives arbitrary bytes.
int blocco_decompressa(unsigned char *O, unsigned char *I, int length, int TYPE);
// One Huffman stream at I into O (at most 64 KB); n, or 0xFFFFFFFF when the code table is refused
// as above. It trusts the stream's own extent (up to about 200 KB for 64 K symbols of 24 bits):
// huffman_annul_n bounds the input to `length` bytes and the output to `cap` and gives the count
// or -1.
uint32 huffman_annul(unsigned char *I, unsigned char *O);
int huffman_annul_n(const unsigned char *I, int length, unsigned char *O, int cap);
struct bitstring {
  uint8 *byte;
  int bit;
  uint32 data;
};

// The block cache and the probe.
extern int TB_CACHE_COUNT;
extern uint32 espul_conto;
void InitInitTotalBaseCache(unsigned mb);
int tot_ind_ott(type_PiSq *PQ, int *tb, uint64 *ind, uint64 *second, int *rf);
int tot_valu(ZarthTotalBase *tb, uint64 PositionCount);
uint8 *scopPILA(ZarthTotalBase *tb, uint64 PositionCount);
int TotalBaseScore(typePOS *POSITION, int *Value);
int ZarthTotalBaseScore(typePOS *POSITION, int *Value);

// Play at the root.
int Zarth_mossa(typePOS *POSITION, uint32 *am, int *v);
