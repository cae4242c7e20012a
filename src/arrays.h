// Precomputed geometry and attack tables, filled once by InitArrays and read-only afterwards.
#pragma once
#include "bits.h"

extern const uint8 Left90[64], Left45[64], Right45[64];
extern const uint64 FileArray[8], RankArray[8];
extern const uint8 SHIFT[64];

extern uint8 LineShift[4][64];
extern uint64 LineMask[4][64][64];

extern uint64 SqSet[64], SqClear[64];
extern uint64 SetL90[64], SetL45[64], SetR45[64];
extern uint64 ClearL90[64], ClearL45[64], ClearR45[64];
extern uint64 AttN[64], AttK[64], AttPw[64], AttPb[64];
extern uint64 DIAG[64], ORTHO[64], NON_DIAG[64], NON_ORTHO[64];
extern sint8 LINE[64][64];
extern uint64 INTERPOSE[64][64], EVADE[64][64];

extern uint64 IsolatedFiles[8];
extern uint64 InFrontW[8], NotInFrontW[8], InFrontB[8], NotInFrontB[8];
extern uint64 PassedPawnW[64], PassedPawnB[64];
extern uint64 ProtectedPawnW[64], ProtectedPawnB[64];
extern uint64 OpenFileW[64], OpenFileB[64];
extern uint64 DOUBLED[64], ConnectedPawns[64];
extern uint64 FilesLeft[8], FilesRight[8];
extern uint64 LEFT2[64], LONG_DIAG[64];
extern uint64 QuadrantWKwtm[64], QuadrantBKwtm[64], QuadrantWKbtm[64], QuadrantBKbtm[64];
extern uint64 ShepherdWK[64], ShepherdBK[64];

void InitArrays();

// Line lookups on a position's rotated occupancies. The shift of the one-square diagonals
// is 64; masking it to 0 is safe because every entry of those diagonals is empty.
#define LINE_INDEX(occ, d, s) (((occ) >> (LineShift[d][s] & 63)) & 63)
#define AttLeft45(P, s) LineMask[0][s][LINE_INDEX((P)->OccupiedL45, 0, s)]
#define AttRight45(P, s) LineMask[1][s][LINE_INDEX((P)->OccupiedR45, 1, s)]
#define AttRank(P, s) LineMask[2][s][LINE_INDEX((P)->OccupiedBW, 2, s)]
#define AttFile(P, s) LineMask[3][s][LINE_INDEX((P)->OccupiedL90, 3, s)]
#define AttB(P, s) (AttLeft45(P, s) | AttRight45(P, s))
#define AttR(P, s) (AttRank(P, s) | AttFile(P, s))
#define AttQ(P, s) (AttB(P, s) | AttR(P, s))
