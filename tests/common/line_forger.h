// Test helpers: a model of the normalised form of a line, its two CRCs computed bit by
// bit, and a forger of a second line with the same CRCs as a given one.
//
// Both CRCs are linear over GF(2): for lines of one length, the CRCs of a XOR b are the
// XOR of their CRCs and of the CRCs of the zero line. Flipping bit 0 of a letter whose
// neighbour by that bit is a letter of the same case ("B" and "C", ..., "x" and "y")
// flips bit 0 of one byte of the normalised line under every option, upper-casing
// included. So each such flip changes the 48 CRC bits by a fixed vector, and a set of
// flips whose vectors add up to 0 gives a second line with the same CRCs; with more than
// 48 such letters a set always exists, and Gaussian elimination finds it.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace forge {

// The option bits that change the normalised form (those of support/settings.h).
constexpr std::uint16_t CASE = 0x08;      // /C
constexpr std::uint16_t BLANKS = 0x10;    // /S
constexpr std::uint16_t TRAILING = 0x20;  // /B
constexpr std::uint16_t TABS = 0x40;      // /X

// The line as the hashes see it: /S drops blanks and tabs, a tab advances to the next
// stop of tabWidth (and becomes blanks under /X), /B drops the blanks (and expanded
// tabs) after the last other character, /C upper-cases a to z.
inline std::string normalise(const std::string& line, std::uint16_t flags, int tabWidth) {
    std::string out;
    std::string held;  // blanks not yet known to be followed by anything
    int column = 0;
    for (unsigned char c : line) {
        if (c == ' ' || (c == '\t' && (flags & TABS))) {
            int width = c == ' ' ? 1 : tabWidth - column % tabWidth;
            column += width;
            if (!(flags & BLANKS)) held.append(width, ' ');
        } else if (c == '\t') {
            column += tabWidth - column % tabWidth;
            if (!(flags & BLANKS)) {
                out += held;
                held.clear();
                out += '\t';
            }
        } else {
            column += 1;
            out += held;
            held.clear();
            out += static_cast<char>((flags & CASE) && c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        if (!(flags & TRAILING)) {
            out += held;
            held.clear();
        }
    }
    return out;
}

// CRC-16 (reflected 0x8408) in the top 16 bits and CRC-32 (reflected 0xEDB88320) in the
// low 32, both from all ones and without a final XOR, of the bytes, bit by bit.
inline std::uint64_t crcs(const std::string& bytes) {
    std::uint32_t c16 = 0xFFFF;
    std::uint32_t c32 = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c16 ^= b;
        c32 ^= b;
        for (int k = 0; k < 8; ++k) {
            c16 = (c16 & 1) ? (c16 >> 1) ^ 0x8408 : c16 >> 1;
            c32 = (c32 & 1) ? (c32 >> 1) ^ 0xEDB88320u : c32 >> 1;
        }
    }
    return static_cast<std::uint64_t>(c16) << 32 | c32;
}

// Both CRCs of the line's normalised form.
inline std::uint64_t lineCrcs(const std::string& line, std::uint16_t flags, int tabWidth) {
    return crcs(normalise(line, flags, tabWidth));
}

// True for a letter whose bit-0 neighbour is a letter of the same case.
inline bool flippable(unsigned char c) {
    return (c >= 'B' && c <= 'Y') || (c >= 'b' && c <= 'y');
}

// A line of line's length, with bit 0 of some of its flippable letters flipped, whose
// normalised form differs from line's and has the same CRCs; empty when no set of flips
// does it (fewer than 49 flippable letters may leave none).
inline std::string collide(const std::string& line, std::uint16_t flags, int tabWidth) {
    constexpr std::size_t MAX = 4096;
    const std::uint64_t base = lineCrcs(line, flags, tabWidth);
    struct Row {
        std::uint64_t vector;
        std::bitset<MAX> flips;
    };
    std::vector<Row> basis;  // kept with distinct highest bits
    for (std::size_t i = 0; i < line.size() && i < MAX; ++i) {
        if (!flippable(static_cast<unsigned char>(line[i]))) continue;
        std::string flipped = line;
        flipped[i] = static_cast<char>(flipped[i] ^ 1);
        Row row{lineCrcs(flipped, flags, tabWidth) ^ base, {}};
        row.flips.set(i);
        for (const Row& b : basis) {
            const std::uint64_t top = std::uint64_t{1} << (63 - __builtin_clzll(b.vector));
            if (row.vector & top) {
                row.vector ^= b.vector;
                row.flips ^= b.flips;
            }
        }
        if (row.vector == 0) {
            std::string forged = line;
            for (std::size_t k = 0; k < line.size() && k < MAX; ++k)
                if (row.flips.test(k)) forged[k] = static_cast<char>(forged[k] ^ 1);
            return forged;
        }
        // Keep the basis reduced on the new row's top bit as well, so that every row
        // has a top bit no other row holds and one pass reduces any vector.
        const std::uint64_t top = std::uint64_t{1} << (63 - __builtin_clzll(row.vector));
        for (Row& b : basis) {
            if (b.vector & top) {
                b.vector ^= row.vector;
                b.flips ^= row.flips;
            }
        }
        basis.push_back(row);
    }
    return "";
}

}  // namespace forge
