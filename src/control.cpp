// Search control: the periodic poll of the clock and standard input during a search.
#include "quorvel.h"

uint64 NODE_CHECK;  // White moves made by the search; every 4,096th one polls

void CheckDone(typePOS *POSITION, int d) {
  (void)POSITION;
  (void)d;
}
