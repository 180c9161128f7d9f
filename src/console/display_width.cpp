// Display columns of UTF-8 text: the decoder step and the width ranges of the code points.
#include "console/display_width.h"

#include "console/display_width_table.h"

// Code points below this have one column each: there is no mark, no format character
// (the soft hyphen is shown) and no wide character among them.
constexpr std::uint32_t FIRST_MARK = 0x300;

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

// True when the code point lies in one of the `count` ascending, disjoint ranges.
static bool inRanges(std::uint32_t codePoint, const CodePointRange* ranges, int count) {
    if (codePoint < ranges[0].first || codePoint > ranges[count - 1].last)
        return false;
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        if (codePoint < ranges[middle].first)
            high = middle - 1;
        else if (codePoint > ranges[middle].last)
            low = middle + 1;
        else
            return true;
    }
    return false;
}

int codePointColumns(std::uint32_t codePoint) {
    if (codePoint < FIRST_MARK || codePoint == INVALID_CODE_POINT)
        return 1;
    constexpr int zeroCount = sizeof ZERO_WIDTH_RANGES / sizeof ZERO_WIDTH_RANGES[0];
    constexpr int wideCount = sizeof WIDE_RANGES / sizeof WIDE_RANGES[0];
    if (inRanges(codePoint, ZERO_WIDTH_RANGES, zeroCount))
        return 0;
    if (inRanges(codePoint, WIDE_RANGES, wideCount))
        return 2;
    return 1;
}

long fitColumns(const char* text, long length, long columns, long maxBytes, long* used) {
    if (maxBytes > length)
        maxBytes = length;
    long taken = 0;
    long width = 0;
    while (taken < maxBytes) {
        int bytes = 1;
        int columnsOfOne = 1;
        if (static_cast<unsigned char>(text[taken]) >= 0x80) {
            // Decoded against the whole text, not against maxBytes, so that a character
            // across the byte bound stays whole and is left out, not split into bytes.
            std::uint32_t codePoint;
            bytes = utf8Decode(text + taken, length - taken, &codePoint);
            columnsOfOne = codePointColumns(codePoint);
        }
        if (width + columnsOfOne > columns || taken + bytes > maxBytes)
            break;
        taken += bytes;
        width += columnsOfOne;
    }
    *used = width;
    return taken;
}
