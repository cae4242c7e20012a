// Move-ordering memories shared by the move picker and the generators.
#include <cstring>
#include "quorvel.h"

uint16 HISTORY[8][16][64];
sint16 MAX_POSITIONAL_GAIN[8][16][4096];

// A neutral history value for every piece and square, so that fresh entries can move either way.
void ResetHistory() {
  uint16 *h = &HISTORY[0][0][0];
  for (size_t i = 0; i < sizeof(HISTORY) / sizeof(uint16); i++) h[i] = 0x0800;
}

void ResetPositionalGain() { memset(MAX_POSITIONAL_GAIN, 0, sizeof(MAX_POSITIONAL_GAIN)); }
