// The build-time packer that turns a readable text literal into a packed 7-bit byte array.
#pragma once

#include <cstddef>

/*
 * Packing. Every character of the text becomes one 7-bit code, and the codes are laid
 * end to end in a bit stream, least significant bit first: bit i of the stream is bit
 * (i mod 8) of byte (i div 8). A code 0 follows the last character. Characters 13 to
 * 127 are their own codes; the line feed and the eleven box-drawing characters of code
 * page 437 listed in PACKED_SUBSTITUTE_TABLE take the codes 1 to 12. A text of n
 * characters therefore needs ceil(7 * (n + 1) / 8) bytes. The packer runs at compile
 * time, so a character that has no code (a tab, a byte above 127 that is not in the
 * table) stops the build instead of being lost at run time.
 */

// The characters that codes 1 to 12 stand for, indexed by code - 1. The line feed sits
// at code 10, its own value, so texts written with "\n" pack the way they read.
struct PackedSubstituteTable {
    char chars[12];
};
inline constexpr PackedSubstituteTable PACKED_SUBSTITUTE_TABLE = {{
    '\xC4',  // 1: horizontal line
    '\xB3',  // 2: vertical line
    '\xDA',  // 3: top left corner
    '\xBF',  // 4: top right corner
    '\xC0',  // 5: bottom left corner
    '\xD9',  // 6: bottom right corner
    '\xC3',  // 7: tee pointing right
    '\xB4',  // 8: tee pointing left
    '\xC2',  // 9: tee pointing down
    '\n',    // 10: line feed
    '\xC1',  // 11: tee pointing up
    '\xC5',  // 12: cross
}};

// Bytes of a packed text of `codes` codes (characters plus the closing 0).
constexpr std::size_t packedSize(std::size_t codes) { return (7 * codes + 7) / 8; }

// A packed text as a fixed array; N is the size of the source literal with its NUL.
template <std::size_t N>
struct PackedBytes {
    unsigned char bytes[packedSize(N)];
};

// Called by the packer for a character without a code. It is deliberately not constexpr:
// reaching it during constant evaluation makes the build fail at the offending text.
void packedTextHasUnpackableCharacter();

// The code of one character, 1 to 127. Fails the build for a character without one (it
// is only called from packText, so it is always evaluated at compile time; constexpr
// rather than consteval, as clang does not accept a consteval call on packText's loop).
constexpr unsigned packedCodeOf(char c) {
    for (unsigned i = 0; i < 12; ++i)
        if (PACKED_SUBSTITUTE_TABLE.chars[i] == c)
            return i + 1;
    unsigned value = static_cast<unsigned char>(c);
    if (value < 13 || value > 127)
        packedTextHasUnpackableCharacter();
    return value;
}

// Packs a text literal (its NUL included, which becomes the closing code 0).
template <std::size_t N>
consteval PackedBytes<N> packText(const char (&text)[N]) {
    PackedBytes<N> packed{};
    std::size_t bit = 0;
    for (std::size_t i = 0; i < N; ++i) {
        // The literal's own NUL becomes the closing 0; an embedded NUL has no code.
        unsigned code = i + 1 < N ? packedCodeOf(text[i]) : 0;
        for (unsigned k = 0; k < 7; ++k, ++bit)
            if (code & (1u << k))
                packed.bytes[bit / 8] = static_cast<unsigned char>(packed.bytes[bit / 8] | (1u << (bit % 8)));
    }
    return packed;
}
