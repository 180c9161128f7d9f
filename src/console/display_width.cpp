// Display columns of UTF-8 text: the decoder step and the width ranges of the code points.
//
// The columns of a code point come from one generated table of ranges (no column, two
// columns; every code point outside them has one), searched by halves. Fitting a text
// walks it once: a run of ASCII takes one column a byte without a lookup (tested eight
// bytes at a time), and each other character is looked up only when it lies outside the
// span of the last one looked up (a range of the table, or the gap between two), so text
// in one script costs two comparisons a character.
#include "console/display_width.h"

#include <cstring>

#include "console/display_width_table.h"

namespace {

constexpr int RANGE_COUNT = sizeof DISPLAY_WIDTH_RANGES / sizeof DISPLAY_WIDTH_RANGES[0];
constexpr std::uint32_t LAST_CODE_POINT = 0x10FFFF;
// The high bit of each byte of a word: a word of ASCII bytes has none of them set.
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;

// Code points first to last, all of which take `columns` columns.
struct ColumnsSpan {
    std::uint32_t first;
    std::uint32_t last;
    int columns;
};

// The span of code points around a code point (at most LAST_CODE_POINT) that take as
// many columns as it does: its range of the table, or the gap of one-column code points
// between two ranges. Cannot fail.
ColumnsSpan spanOf(std::uint32_t codePoint) {
    // high ends at the last range that starts at or before the code point, or at -1.
    int low = 0;
    int high = RANGE_COUNT - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        if (DISPLAY_WIDTH_RANGES[middle].first <= codePoint)
            low = middle + 1;
        else
            high = middle - 1;
    }
    if (high >= 0 && codePoint <= DISPLAY_WIDTH_RANGES[high].last)
        return {DISPLAY_WIDTH_RANGES[high].first, DISPLAY_WIDTH_RANGES[high].last,
                DISPLAY_WIDTH_RANGES[high].columns};
    const std::uint32_t first = high >= 0 ? DISPLAY_WIDTH_RANGES[high].last + 1 : 0;
    const std::uint32_t last =
        high + 1 < RANGE_COUNT ? DISPLAY_WIDTH_RANGES[high + 1].first - 1 : LAST_CODE_POINT;
    return {first, last, 1};
}

}  // namespace

int utf8Decode(const char* text, long length, std::uint32_t* codePoint) {
    *codePoint = INVALID_CODE_POINT;
    if (length < 1)
        return 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned lead = bytes[0];
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    // The second byte's range is narrower after some leads: it shuts out overlong forms
    // (0xE0, 0xF0), surrogates (0xED) and values past U+10FFFF (0xF4).
    int count;
    std::uint32_t value;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        value = lead & 0x0Fu;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        value = lead & 0x07u;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 1;
    }
    if (length < count)
        return 1;
    for (int i = 1; i < count; ++i) {
        const unsigned next = bytes[i];
        if (next < low || next > high)
            return 1;
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (next & 0x3Fu);
    }
    *codePoint = value;
    return count;
}

int codePointColumns(std::uint32_t codePoint) {
    if (codePoint < DISPLAY_WIDTH_RANGES[0].first || codePoint > LAST_CODE_POINT)
        return 1;
    return spanOf(codePoint).columns;
}

long fitColumns(const char* text, long length, long columns, long maxBytes, long* used) {
    if (maxBytes > length)
        maxBytes = length;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    long taken = 0;
    long width = 0;
    // The span of the last code point looked up; at first the one-column code points
    // before the first range of the table.
    ColumnsSpan span = {0, DISPLAY_WIDTH_RANGES[0].first - 1, 1};
    while (taken < maxBytes) {
        long runEnd = taken + (columns - width);
        if (runEnd > maxBytes)
            runEnd = maxBytes;
        const long runStart = taken;
        // Eight bytes at a time while they all lie before runEnd, then byte by byte.
        while (runEnd - taken >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + taken, sizeof word);
            if ((word & HIGH_BITS) != 0)
                break;
            taken += 8;
        }
        while (taken < runEnd && bytes[taken] < 0x80)
            ++taken;
        width += taken - runStart;
        if (taken >= maxBytes || bytes[taken] < 0x80)
            break;
        // Decoded against the whole text, not against maxBytes, so that a character
        // across the byte bound stays whole and is left out, not split into bytes.
        std::uint32_t codePoint;
        const int size = utf8Decode(text + taken, length - taken, &codePoint);
        int columnsOfOne = 1;
        if (codePoint != INVALID_CODE_POINT) {
            if (codePoint < span.first || codePoint > span.last)
                span = spanOf(codePoint);
            columnsOfOne = span.columns;
        }
        if (width + columnsOfOne > columns || taken + size > maxBytes)
            break;
        taken += size;
        width += columnsOfOne;
    }
    *used = width;
    return taken;
}
