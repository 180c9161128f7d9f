// Display columns of UTF-8 text on a terminal: one decoding step, the columns of a code
// point, and the front of a text that fits in a number of columns.
#pragma once

#include <cstdint>

// What utf8Decode stores for a byte that starts no well-formed character.
constexpr std::uint32_t INVALID_CODE_POINT = 0xFFFFFFFFu;

// Decodes the character at the start of text, of which `length` bytes may be read.
// Returns its bytes (1 to 4) and stores its code point in *codePoint. A byte that starts
// no well-formed sequence (a continuation byte, 0xC0, 0xC1 or 0xF5 to 0xFF, the lead of an
// overlong form, of a surrogate or of a value past U+10FFFF, or of a sequence cut short
// by a wrong byte or by the end) is one byte on its own, stored as INVALID_CODE_POINT;
// the bytes after it are decoded afresh. Never reads text[length] or beyond; a length
// below 1 gives 0 and INVALID_CODE_POINT.
int utf8Decode(const char* text, long length, std::uint32_t* codePoint);

// The columns a terminal gives the code point: 0 for the marks that join the character
// before them, for invisible format characters and for the Hangul vowels and finals that
// join their syllable; 2 for East Asian wide and fullwidth characters; 1 for every other
// one, controls included. INVALID_CODE_POINT has 1: the byte is shown as
// it is, in one column. Cannot fail.
int codePointColumns(std::uint32_t codePoint);

// The front of the `length` bytes of text that fits in `columns` columns and `maxBytes`
// bytes: whole characters in order, as long as their columns add up to at most `columns`
// and their bytes to at most `maxBytes`, so characters of no column right after a full
// front still belong to it. The first character that does not fit ends the front, even
// where a later one would fit. Returns the bytes of the front and stores its columns in
// *used. Never cuts a character, never reads beyond text[length - 1]; cannot fail.
long fitColumns(const char* text, long length, long columns, long maxBytes, long* used);
