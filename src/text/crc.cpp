// The one-byte steps of the two line CRCs and the CRC-32 of a run of bytes, from the
// tables of crc.h.
#include "text/crc.h"

// Next CRC-16 after one byte; cannot fail.
std::uint16_t crc16Update(std::uint16_t crc, unsigned char byte) {
    return static_cast<std::uint16_t>((crc >> 8) ^ t16(0, (crc ^ byte) & 0xFF));
}

// Next CRC-32 after one byte; cannot fail.
std::uint32_t crc32Update(std::uint32_t crc, unsigned char byte) {
    return (crc >> 8) ^ t32(0, (crc ^ byte) & 0xFF);
}

std::uint32_t crc32Bytes(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        crc = crc32Update(crc, p[i]);
    return crc;
}
