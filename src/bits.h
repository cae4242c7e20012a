// Bit operations on 64-bit square sets.
#pragma once
#include <cstdint>

typedef uint64_t uint64;
typedef int64_t sint64;
typedef uint32_t uint32;
typedef int32_t sint32;
typedef uint16_t uint16;
typedef int16_t sint16;
typedef uint8_t uint8;
typedef int8_t sint8;

// Lowest set square of a non-empty set.
static inline int BSF(uint64 b) { return __builtin_ctzll(b); }
// Highest set square of a non-empty set.
static inline int BSR(uint64 b) { return 63 - __builtin_clzll(b); }
// Without the processor instruction the library routine is a call; the same sum inline is faster.
static inline int POPCNT(uint64 b) {
#ifdef __POPCNT__
  return __builtin_popcountll(b);
#else
  b = b - ((b >> 1) & 0x5555555555555555ULL);
  b = (b & 0x3333333333333333ULL) + ((b >> 2) & 0x3333333333333333ULL);
  b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return (int)((b * 0x0101010101010101ULL) >> 56);
#endif
}
// Clears the lowest set square.
static inline void BitClear(uint64 &b) { b &= b - 1; }
