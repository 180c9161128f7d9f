// The two line CRCs: CRC-16/MCRF4XX and CRC-32/JAMCRC without their final XOR, both
// starting at all ones. One byte at a time (the reference), or eight and sixteen bytes
// in one table-driven step with the same result (what loading uses).
#pragma once

#include <cstddef>
#include <cstdint>

// CRC tables. Both CRCs are reflected: CRC-16 with the CCITT polynomial 0x8408 and
// CRC-32 with 0xEDB88320. Slice 0 is the usual one-byte table; slice k gives the effect
// of a byte followed by k zero bytes, which lets eight bytes be folded in with eight
// independent lookups per CRC (slicing-by-8) and the same result as eight single steps.
// In such a step the last four bytes index both CRCs' slices 3 to 0 with the same byte,
// so those slices are stored side by side in one 64-bit entry: one lookup serves both.
// The tables are computed by the compiler.

// Slices 0 to 15 of both CRCs, from which the tables below are laid out.
struct CrcSlices {
    std::uint16_t t16[16][256];
    std::uint32_t t32[16][256];
};

constexpr CrcSlices makeCrcSlices() {
    CrcSlices s{};
    for (unsigned b = 0; b < 256; ++b) {
        std::uint16_t c16 = static_cast<std::uint16_t>(b);
        std::uint32_t c32 = b;
        for (int bit = 0; bit < 8; ++bit) {
            c16 = static_cast<std::uint16_t>((c16 & 1) ? (c16 >> 1) ^ 0x8408 : c16 >> 1);
            c32 = (c32 & 1) ? (c32 >> 1) ^ 0xEDB88320u : c32 >> 1;
        }
        s.t16[0][b] = c16;
        s.t32[0][b] = c32;
    }
    for (int k = 1; k < 16; ++k) {
        for (unsigned b = 0; b < 256; ++b) {
            std::uint16_t p16 = s.t16[k - 1][b];
            std::uint32_t p32 = s.t32[k - 1][b];
            s.t16[k][b] = static_cast<std::uint16_t>((p16 >> 8) ^ s.t16[0][p16 & 0xFF]);
            s.t32[k][b] = (p32 >> 8) ^ s.t32[0][p32 & 0xFF];
        }
    }
    return s;
}

struct CrcTables {
    std::uint32_t high32[4][256];  // CRC-32 slices 4 to 7
    std::uint32_t high16[4][256];  // CRC-16 slices 4 to 7, widened for 32-bit arithmetic
    std::uint64_t low[4][256];     // slices 0 to 3: CRC-32 in the low half, CRC-16 above
};

constexpr CrcTables makeCrcTables() {
    constexpr CrcSlices slices = makeCrcSlices();
    const auto& t16 = slices.t16;
    const auto& t32 = slices.t32;
    CrcTables t{};
    for (int k = 0; k < 4; ++k) {
        for (unsigned b = 0; b < 256; ++b) {
            t.high32[k][b] = t32[k + 4][b];
            t.high16[k][b] = t16[k + 4][b];
            t.low[k][b] = t32[k][b] | static_cast<std::uint64_t>(t16[k][b]) << 32;
        }
    }
    return t;
}

inline constexpr CrcTables CRC = makeCrcTables();

// Slices 8 to 15, for folding sixteen bytes in one step (see hashTwoWords): slices 11 to
// 8 are indexed by the same byte for both CRCs and are stored side by side as above.
struct CrcTables16 {
    std::uint32_t top32[4][256];  // CRC-32 slices 12 to 15
    std::uint32_t top16[4][256];  // CRC-16 slices 12 to 15
    std::uint64_t mid[4][256];    // slices 8 to 11: CRC-32 in the low half, CRC-16 above
};

constexpr CrcTables16 makeCrcTables16() {
    constexpr CrcSlices slices = makeCrcSlices();
    const auto& t16 = slices.t16;
    const auto& t32 = slices.t32;
    CrcTables16 t{};
    for (int k = 0; k < 4; ++k) {
        for (unsigned b = 0; b < 256; ++b) {
            t.top32[k][b] = t32[k + 12][b];
            t.top16[k][b] = t16[k + 12][b];
            t.mid[k][b] = t32[k + 8][b] | static_cast<std::uint64_t>(t16[k + 8][b]) << 32;
        }
    }
    return t;
}

inline constexpr CrcTables16 CRC16X = makeCrcTables16();

// Slice k of each table.
constexpr std::uint32_t t32(int k, unsigned b) {
    return k >= 4 ? CRC.high32[k - 4][b] : static_cast<std::uint32_t>(CRC.low[k][b]);
}
constexpr std::uint32_t t16(int k, unsigned b) {
    return k >= 4 ? CRC.high16[k - 4][b] : static_cast<std::uint32_t>(CRC.low[k][b] >> 32);
}
static_assert(t16(0, 1) == 0x1189 && t32(0, 1) == 0x77073096u, "the standard reflected tables");

// Both CRCs of a run of bytes, as they stand before the next byte.
struct CrcState {
    std::uint16_t crc16 = 0xFFFF;
    std::uint32_t crc32 = 0xFFFFFFFFu;
};

// Feeds all eight bytes of w, lowest byte first, into both CRCs.
__attribute__((always_inline)) inline void hashWord(CrcState& h, std::uint64_t w) {
    std::uint64_t x16 = w ^ h.crc16;
    std::uint64_t x32 = w ^ h.crc32;
    std::uint64_t both = CRC.low[3][(w >> 32) & 0xFF] ^ CRC.low[2][(w >> 40) & 0xFF] ^
                         CRC.low[1][(w >> 48) & 0xFF] ^ CRC.low[0][w >> 56];
    // Grouped as a tree so that the lookups that wait for the CRC add two steps, not four.
    h.crc32 = (static_cast<std::uint32_t>(both) ^
               (CRC.high32[3][x32 & 0xFF] ^ CRC.high32[2][(x32 >> 8) & 0xFF])) ^
              (CRC.high32[1][(x32 >> 16) & 0xFF] ^ CRC.high32[0][(x32 >> 24) & 0xFF]);
    h.crc16 = static_cast<std::uint16_t>(
        (static_cast<std::uint32_t>(both >> 32) ^ CRC.high16[1][(w >> 16) & 0xFF] ^
         CRC.high16[0][(w >> 24) & 0xFF]) ^
        (CRC.high16[3][x16 & 0xFF] ^ CRC.high16[2][(x16 >> 8) & 0xFF]));
}

// Feeds the eight bytes of w0 and then the eight of w1 into both CRCs in one step
// (slicing-by-16): w1 and the bytes of w0 that the CRC does not reach are looked up
// without waiting for it, so only four lookups per sixteen bytes wait for the CRC.
__attribute__((always_inline)) inline void hashTwoWords(CrcState& h, std::uint64_t w0,
                                                        std::uint64_t w1) {
    CrcState tail;  // w1 alone: its eight bytes from a zero CRC
    tail.crc16 = 0;
    tail.crc32 = 0;
    hashWord(tail, w1);
    std::uint64_t x16 = w0 ^ h.crc16;
    std::uint64_t x32 = w0 ^ h.crc32;
    std::uint64_t both = CRC16X.mid[3][(w0 >> 32) & 0xFF] ^ CRC16X.mid[2][(w0 >> 40) & 0xFF] ^
                         CRC16X.mid[1][(w0 >> 48) & 0xFF] ^ CRC16X.mid[0][w0 >> 56];
    std::uint32_t free32 = static_cast<std::uint32_t>(both) ^ tail.crc32;
    std::uint32_t free16 = static_cast<std::uint32_t>(both >> 32) ^ tail.crc16 ^
                           CRC16X.top16[1][(w0 >> 16) & 0xFF] ^ CRC16X.top16[0][(w0 >> 24) & 0xFF];
    h.crc32 = (free32 ^ (CRC16X.top32[3][x32 & 0xFF] ^ CRC16X.top32[2][(x32 >> 8) & 0xFF])) ^
              (CRC16X.top32[1][(x32 >> 16) & 0xFF] ^ CRC16X.top32[0][(x32 >> 24) & 0xFF]);
    h.crc16 = static_cast<std::uint16_t>(
        free16 ^ (CRC16X.top16[3][x16 & 0xFF] ^ CRC16X.top16[2][(x16 >> 8) & 0xFF]));
}

// Feeds the low count bytes of w (count below 8) into both CRCs, without a branch on
// count: the bytes, with the CRC folded into them, are moved to the top of the word so
// that the eight-byte step sees 8 - count leading zero bytes, which add nothing (every
// table maps 0 to 0); the CRC bits that the short step shifts out stay as crc >> 8 count.
__attribute__((always_inline)) inline void hashPartialWord(CrcState& h, std::uint64_t w,
                                                           std::size_t count) {
    if (count == 0)
        return;
    const unsigned up = static_cast<unsigned>(64 - 8 * count);
    const unsigned down = static_cast<unsigned>(8 * count);
    std::uint64_t x16 = (w ^ h.crc16) << up;
    std::uint64_t x32 = (w ^ h.crc32) << up;
    std::uint64_t c16 = static_cast<std::uint64_t>(h.crc16) >> down;
    std::uint64_t c32 = static_cast<std::uint64_t>(h.crc32) >> down;
    // Written out (byte j of x indexes slice 7 - j) so that every table and shift is a
    // constant, and combined pairwise as a tree rather than one after the other.
#define FCOMP_B(x, j) (static_cast<unsigned>((x) >> (8 * (j))) & 0xFF)
    std::uint32_t r16 = ((CRC.high16[3][FCOMP_B(x16, 0)] ^ CRC.high16[2][FCOMP_B(x16, 1)]) ^
                         (CRC.high16[1][FCOMP_B(x16, 2)] ^ CRC.high16[0][FCOMP_B(x16, 3)])) ^
                        ((static_cast<std::uint32_t>(CRC.low[3][FCOMP_B(x16, 4)] >> 32) ^
                          static_cast<std::uint32_t>(CRC.low[2][FCOMP_B(x16, 5)] >> 32)) ^
                         (static_cast<std::uint32_t>(CRC.low[1][FCOMP_B(x16, 6)] >> 32) ^
                          static_cast<std::uint32_t>(CRC.low[0][FCOMP_B(x16, 7)] >> 32)));
    std::uint32_t r32 = ((CRC.high32[3][FCOMP_B(x32, 0)] ^ CRC.high32[2][FCOMP_B(x32, 1)]) ^
                         (CRC.high32[1][FCOMP_B(x32, 2)] ^ CRC.high32[0][FCOMP_B(x32, 3)])) ^
                        ((static_cast<std::uint32_t>(CRC.low[3][FCOMP_B(x32, 4)]) ^
                          static_cast<std::uint32_t>(CRC.low[2][FCOMP_B(x32, 5)])) ^
                         (static_cast<std::uint32_t>(CRC.low[1][FCOMP_B(x32, 6)]) ^
                          static_cast<std::uint32_t>(CRC.low[0][FCOMP_B(x32, 7)])));
#undef FCOMP_B
    h.crc16 = static_cast<std::uint16_t>(r16 ^ static_cast<std::uint32_t>(c16));
    h.crc32 = r32 ^ static_cast<std::uint32_t>(c32);
}

// CRC update of one byte, table driven; cannot fail.
std::uint16_t crc16Update(std::uint16_t crc, unsigned char byte);
std::uint32_t crc32Update(std::uint32_t crc, unsigned char byte);
// The CRC-32 after the n bytes at p, from crc (0xFFFFFFFF to start); the CRC-32 that
// archives store is its complement once every byte is fed. Cannot fail.
std::uint32_t crc32Bytes(std::uint32_t crc, const unsigned char* p, std::size_t n);
