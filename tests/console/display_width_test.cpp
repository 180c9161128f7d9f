// Tests of the display columns of UTF-8 text: the decoder step on well-formed and broken
// sequences, the columns of code points, and the fitting of a text into columns.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "console/display_width.h"
#include "console/display_width_table.h"

namespace {

// The bytes of a case in a block of exactly their size, without a terminator, so that
// the sanitizer build catches a read past the end.
std::unique_ptr<char[]> exactCopy(const std::string& bytes) {
    // An empty text still gets a block of one byte, so the size asked for is never zero; the copy
    // below then moves nothing.
    std::unique_ptr<char[]> block(new char[bytes.size() == 0 ? 1 : bytes.size()]);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

// The bytes are a std::string rather than a char pointer because one case is a lone NUL, which a
// terminated string could not carry.
struct DecodeCase {
    const char* what;
    std::string bytes;
    int expectedBytes;
    std::uint32_t expectedCodePoint;
};

// A broken sequence always costs one byte and gives INVALID_CODE_POINT, however many of its bytes
// looked right, so decoding can resume at the very next byte. In E6 9D C3 A9 the lead E6 is given
// up alone, and the intact C3 A9 can still be reached.
TEST(Utf8Decode, WellFormedAndBrokenSequences) {
    const std::uint32_t BAD = INVALID_CODE_POINT;
    // For C3 A9 the lead gives 3 and the continuation 0x29, so 3 * 64 + 0x29 = 0xE9. Overlong C0
    // AF would give 0x2F, a slash, by the same sum, yet must be refused. Literals such as "\xFE"
    // "a" are split because a hex escape would otherwise swallow the letter.
    const DecodeCase cases[] = {
        {"ASCII", "A", 1, 0x41},
        {"NUL is a character", std::string(1, '\0'), 1, 0},
        {"e acute, two bytes", "\xC3\xA9", 2, 0xE9},
        {"smallest two-byte", "\xC2\x80", 2, 0x80},
        {"ideograph, three bytes", "\xE6\x9D\xB1", 3, 0x6771},
        {"last before the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
        {"first after the surrogates", "\xEE\x80\x80", 3, 0xE000},
        {"U+FFFF", "\xEF\xBF\xBF", 3, 0xFFFF},
        {"emoji, four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"decodes only the first character", "\xC3\xA9z", 2, 0xE9},
        {"0xFF", "\xFF", 1, BAD},
        {"0xFE before ASCII", "\xFE" "a", 1, BAD},
        {"stray continuation", "\x80\x80", 1, BAD},
        {"0xC3 alone at the end", "\xC3", 1, BAD},
        {"three-byte lead with one continuation at the end", "\xE6\x9D", 1, BAD},
        {"four-byte lead cut short at the end", "\xF0\x9F\x98", 1, BAD},
        {"continuation replaced by ASCII", "\xC3" "A", 1, BAD},
        {"third byte replaced by a lead", "\xE6\x9D\xC3\xA9", 1, BAD},
        {"overlong slash, two bytes", "\xC0\xAF", 1, BAD},
        {"overlong, lead 0xC1", "\xC1\xBF", 1, BAD},
        {"overlong slash, three bytes", "\xE0\x80\xAF", 1, BAD},
        {"overlong U+07FF, three bytes", "\xE0\x9F\xBF", 1, BAD},
        {"overlong slash, four bytes", "\xF0\x80\x80\xAF", 1, BAD},
        {"overlong U+FFFF, four bytes", "\xF0\x8F\xBF\xBF", 1, BAD},
        {"surrogate U+D800", "\xED\xA0\x80", 1, BAD},
        {"surrogate U+DFFF", "\xED\xBF\xBF", 1, BAD},
        {"surrogate pair as two", "\xED\xA0\xBD\xED\xB8\x80", 1, BAD},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 1, BAD},
        {"lead 0xF5", "\xF5\x80\x80\x80", 1, BAD},
        {"five-byte form", "\xF8\x88\x80\x80\x80", 1, BAD},
    };
    for (const DecodeCase& c : cases) {
        std::unique_ptr<char[]> text = exactCopy(c.bytes);
        // No case expects 12345, so a decoder that returns a size without storing a code point
        // fails here.
        std::uint32_t codePoint = 12345;
        // The size goes along because the block has no terminator; a zero byte is a character like
        // the others.
        int bytes = utf8Decode(text.get(), static_cast<long>(c.bytes.size()), &codePoint);
        EXPECT_EQ(bytes, c.expectedBytes) << c.what;
        EXPECT_EQ(codePoint, c.expectedCodePoint) << c.what;
    }
}

TEST(Utf8Decode, ReadsOnlyTheBytesItIsGiven) {
    // A well-formed sequence that the length cuts short is a broken one.
    const char text[] = "\xE6\x9D\xB1";
    std::uint32_t codePoint = 0;
    // The third byte is there in memory, but the length of 2 rules it out, so the answer is that
    // of a broken lead.
    EXPECT_EQ(utf8Decode(text, 2, &codePoint), 1);
    EXPECT_EQ(codePoint, INVALID_CODE_POINT);
    // With no bytes left the step is 0, not 1. A loop that advances by the result must therefore
    // test the remaining length itself, as the plain walk further down does.
    EXPECT_EQ(utf8Decode(text, 0, &codePoint), 0);
    EXPECT_EQ(codePoint, INVALID_CODE_POINT);
}

struct ColumnsCase {
    const char* what;
    std::uint32_t codePoint;
    int expected;
};

// Many cases sit on either side of a border, such as 0x36F with no column and 0x370 with one. For
// 0x3099, which is both wide and joining, joining wins and the answer is 0. INVALID_CODE_POINT
// takes one column, which the fitting tests count on for broken bytes.
TEST(CodePointColumns, MarksWideAndTheRest) {
    const ColumnsCase cases[] = {
        {"ASCII letter", 0x41, 1},
        {"control", 0x01, 1},
        {"e acute", 0xE9, 1},
        {"last Latin before the marks", 0x2FF, 1},
        {"soft hyphen is shown", 0xAD, 1},
        {"combining acute", 0x301, 0},
        {"combining mark, last of its block", 0x36F, 0},
        {"Greek letter after the combining block", 0x370, 1},
        {"enclosing circle", 0x20DD, 0},
        {"zero width space", 0x200B, 0},
        {"zero width joiner", 0x200D, 0},
        {"variation selector 16", 0xFE0F, 0},
        {"Arabic number sign is shown", 0x600, 1},
        {"Hangul medial vowel", 0x1161, 0},
        {"Hangul syllable", 0xAC00, 2},
        {"Hangul initial consonant", 0x1100, 2},
        {"combining kana mark, wide yet joining", 0x3099, 0},
        {"ideograph", 0x6771, 2},
        {"hiragana", 0x3042, 2},
        {"fullwidth A", 0xFF21, 2},
        {"halfwidth katakana", 0xFF71, 1},
        {"emoji", 0x1F600, 2},
        {"ideograph of plane 2", 0x20000, 2},
        {"unassigned end of plane 3", 0x3FFFD, 2},
        {"private use", 0xE000, 1},
        {"last code point", 0x10FFFF, 1},
        {"tag character in plane 14", 0xE0061, 0},
        {"just after the tags and selectors", 0xE01F0, 1},
        {"a broken byte", INVALID_CODE_POINT, 1},
    };
    for (const ColumnsCase& c : cases)
        EXPECT_EQ(codePointColumns(c.codePoint), c.expected) << c.what;
}

// The width lookup searches the table by halves and takes the gaps between its ranges
// for one column: the ranges must ascend without overlap and hold 0 or 2 columns.
TEST(CodePointColumns, TableAscendsWithoutOverlap) {
    // Taken from the array itself, so ranges added to the table are checked too.
    const std::size_t count = sizeof DISPLAY_WIDTH_RANGES / sizeof DISPLAY_WIDTH_RANGES[0];
    for (std::size_t i = 0; i < count; ++i) {
        const ColumnsRange& range = DISPLAY_WIDTH_RANGES[i];
        EXPECT_LE(range.first, range.last) << i;
        EXPECT_LE(range.last, 0x10FFFFu) << i;
        EXPECT_TRUE(range.columns == 0 || range.columns == 2) << i;
        // The first range has no predecessor, and i - 1 would wrap round for an unsigned 0.
        if (i > 0) {
            // Strictly less, because both ends belong to their range: a shared end would give one
            // code point two widths. Ranges that touch, one ending at n and the next starting at n
            // + 1, pass.
            EXPECT_LT(DISPLAY_WIDTH_RANGES[i - 1].last, range.first) << i;
        }
    }
}

// Two limits apply at once, columns and maxBytes. The expected values are the bytes of the longest
// front of whole characters that keeps within both, and the columns that front fills.
struct FitCase {
    const char* what;
    std::string text;
    long columns;
    long maxBytes;
    long expectedBytes;
    long expectedColumns;
};

TEST(FitColumns, WholeCharactersWithinColumnsAndBytes) {
    // Larger than every text below, so in those cases only the columns limit the result.
    const long ANY = 1000;
    // Fitting stops at the first character without room but still takes marks of no width after a
    // full room. "e", its accent (two bytes) and "x" in one column give 1 + 2 = 3 bytes. After "a"
    // in two columns a wide kana would need a third, so its mark is left behind as well, though it
    // needs none.
    const FitCase cases[] = {
        {"ASCII cut", "abcdef", 4, ANY, 4, 4},
        {"ASCII shorter than the room", "abc", 10, ANY, 3, 3},
        {"two-byte letter counts one column", "caf\xC3\xA9!", 4, ANY, 5, 4},
        {"wide characters, even room", "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD", 6, ANY, 9, 6},
        {"wide character at an odd cut stays whole for the next row",
         "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD", 5, ANY, 6, 4},
        {"wide character after one narrow in two columns", "a\xE6\x9D\xB1", 2, ANY, 1, 1},
        {"wide character in one column: nothing fits", "\xE6\x9D\xB1", 1, ANY, 0, 0},
        {"mark after a full room goes with it", "e\xCC\x81x", 1, ANY, 3, 1},
        {"mark at the start of a cell has no column", "\xCC\x81" "abc", 2, ANY, 4, 2},
        {"marks fit in no room", "\xCC\x81\xCC\x81" "a", 0, ANY, 4, 0},
        {"mark after a wide character that does not fit stays with it",
         "a\xE3\x81\x8B\xE3\x82\x99", 2, ANY, 1, 1},
        {"emoji is two columns", "\xF0\x9F\x98\x80x", 2, ANY, 4, 2},
        {"invalid bytes one column each", "\xFF\xFE" "ab", 3, ANY, 3, 3},
        {"0xC3 alone at the end", "ab\xC3", 3, ANY, 3, 3},
        {"overlong form is two bytes of one column", "\xC0\xAF" "z", 2, ANY, 2, 2},
        {"surrogate form is three bytes of one column", "\xED\xA0\x80", 2, ANY, 2, 2},
        {"byte bound never cuts a character", "\xC3\xA9\xC3\xA9", 10, 3, 2, 1},
        {"byte bound beyond the text", "ab", 10, 99, 2, 2},
        {"empty text", "", 5, ANY, 0, 0},
    };
    for (const FitCase& c : cases) {
        std::unique_ptr<char[]> text = exactCopy(c.text);
        // Zero is a valid answer for some cases, so -1 shows whether the count was stored at all.
        long used = -1;
        long bytes = fitColumns(text.get(), static_cast<long>(c.text.size()), c.columns,
                                c.maxBytes, &used);
        EXPECT_EQ(bytes, c.expectedBytes) << c.what;
        EXPECT_EQ(used, c.expectedColumns) << c.what;
    }
}

// The UTF-8 bytes of a code point (no check that it is a character).
std::string utf8Of(std::uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // 0xE9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // 0x6771 splits into 6, 0x1D and 0x31, giving E6 9D B1.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Fitting walks ASCII runs apart and remembers the span of the last lookup; on mixed
// texts (scripts, marks, wide characters, broken bytes) every front it takes must be the
// one a plain walk, character by character with codePointColumns, takes.
TEST(FitColumns, AgreesWithAPlainWalkOnMixedText) {
    // Code points of no, one and two columns, encoded in one to four bytes, so that cuts fall at
    // many kinds of border.
    const std::uint32_t alphabet[] = {'a', ' ', 0xE9, 0x301, 0x3B1, 0x6771, 0x3099, 0x1F600,
                                      0x200B, 0xAC00, 0x1161, 0x4DC0, 0xFF21, 0x10FFFF, 0x7F};
    // No piece, here or from utf8Of, begins with a continuation byte, so a sequence cut short
    // stays broken whatever is appended after it.
    const char* const broken[] = {"\xFF", "\xC3", "\xE6\x9D", "\xED\xA0\x80", "\xC0\xAF"};
    // A fixed seed gives the same 200 texts on each run, so a round number in a failure message
    // can be reproduced.
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t bound) {
        // Unsigned arithmetic wraps by definition. The result is drawn from the upper half because
        // the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int pieces = 1 + static_cast<int>(next(40));
        for (int p = 0; p < pieces; ++p) {
            if (next(6) == 0)
                text += broken[next(5)];
            else
                text += utf8Of(alphabet[next(sizeof alphabet / sizeof alphabet[0])]);
        }
        std::unique_ptr<char[]> block = exactCopy(text);
        const long length = static_cast<long>(text.size());
        // Starts at 0, where only characters of no width fit, and goes up by one so that odd
        // widths cut through wide characters.
        for (long columns = 0; columns <= 2 * pieces + 1; ++columns) {
            // The full length never limits, while about half the text and a fixed 5 bytes often
            // fall inside a character; for short texts 5 may also lie beyond the end.
            for (long maxBytes : {length, length / 2 + 1, 5L}) {
                long plainBytes = 0;
                long plainColumns = 0;
                // The reference answer. The loop condition keeps the remaining length above 0, so
                // each decode steps at least one byte and the walk ends.
                while (plainBytes < length) {
                    std::uint32_t codePoint;
                    int size = utf8Decode(block.get() + plainBytes, length - plainBytes,
                                          &codePoint);
                    int width = codePointColumns(codePoint);
                    // Both limits are tested before anything is added, so a character is taken
                    // whole or not at all, and nothing after the first refusal is considered.
                    if (plainColumns + width > columns || plainBytes + size > maxBytes)
                        break;
                    plainBytes += size;
                    plainColumns += width;
                }
                long used = -1;
                EXPECT_EQ(fitColumns(block.get(), length, columns, maxBytes, &used), plainBytes)
                    << round << " " << columns << " " << maxBytes;
                // The columns are compared as well, since equal bytes alone would not show a wrong
                // width being summed.
                EXPECT_EQ(used, plainColumns) << round << " " << columns << " " << maxBytes;
            }
        }
    }
}

}  // namespace
