// The two-bit occurrence counters of a line table: one for every CRC-16 value, four to
// a byte, each holding 0 (no line has the value), 1 (exactly one line) or 2 (two or
// more; 3 never arises from counting). Inline, since loading counts every line.
#pragma once

#include <cstdint>

constexpr int OCCURRENCE_BYTES = 16384;  // 65536 two-bit counters

// The shift of the counter of h within its byte, counters[h / 4]: the highest bit pair
// for h % 4 == 0, the lowest for h % 4 == 3.
inline int occurrenceShift(std::uint16_t h) { return 6 - 2 * (h & 3); }

// The counter of h in counters (OCCURRENCE_BYTES bytes): 0, 1 or 2. Cannot fail.
inline int occurrenceOf(const unsigned char* counters, std::uint16_t h) {
    return (counters[h >> 2] >> occurrenceShift(h)) & 3;
}

// Advances the counter of h in counters: 0 to 1, 1 to 2; 2 (and 3) stay. Cannot fail.
inline void countOccurrenceOf(unsigned char* counters, std::uint16_t h) {
    const int shift = occurrenceShift(h);
    unsigned char& byte = counters[h >> 2];
    if (((byte >> shift) & 3) < 2)
        byte = static_cast<unsigned char>(byte + (1 << shift));
}

// The four counters of byte a added to the four of byte b, each sum held at 2: the high
// bit of a pair is set when either holds 2 (or 3) or both hold 1, the low bit when
// exactly one holds 1 and the high bit stays clear. Cannot fail.
inline unsigned char addOccurrenceBytes(unsigned a, unsigned b) {
    const unsigned high = ((a | b) & 0xAAu) | ((a & b & 0x55u) << 1);
    const unsigned low = (a ^ b) & 0x55u & ~(high >> 1);
    return static_cast<unsigned char>(high | low);
}

// Nonzero when one of the four counters of byte holds 1 (bit pair 01), else 0.
inline unsigned anyOccurrenceOnce(unsigned byte) { return byte & 0x55u & ~(byte >> 1); }
