// Tests of the packed text format: the unpacker on hand-made streams, the build-time
// packer, and the whole catalogue read back against its readable source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/messages.h"
#include "console/packed_text.h"
#include "console/text_packer.h"
#include "support/string.h"

namespace {

// Unpacks bytes held in a heap block of exactly their size, so that a read past the
// closing code shows up under AddressSanitizer.
std::string unpackExact(const std::vector<unsigned char>& bytes, bool* isNull = nullptr) {
    std::vector<unsigned char>* block = new std::vector<unsigned char>(bytes);
    block->shrink_to_fit();
    String text;
    text.adoptBuffer(unpackStream(block->data()));
    if (isNull != nullptr)
        *isNull = text.text() == nullptr;
    std::string result = text.text() == nullptr ? "" : text.text();
    delete block;
    return result;
}

template <std::size_t N>
std::vector<unsigned char> bytesOf(const PackedBytes<N>& packed) {
    return std::vector<unsigned char>(packed.bytes, packed.bytes + sizeof packed.bytes);
}

TEST(PackedText, HandMadeStreams) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        std::string expected;
    };
    const Case cases[] = {
        // 'A' = 65 in bits 0-6 and 'B' = 66 in bits 7-13, lowest bit first, then code 0.
        {"two codes across a byte border", {0x41, 0x21, 0x00}, "AB"},
        {"code 13 is the carriage return", {0x0D, 0x00}, "\r"},
        {"code 9 is a substitute, not a tab", {0x09, 0x00}, std::string(1, PACKED_SUBSTITUTES[8])},
        {"code 10 is the line feed", {0x0A, 0x00}, "\n"},
        {"code 127 stands for itself", {0x7F, 0x00}, "\x7F"},
        {"nothing after code 0 is read", {0x41, 0x00, 0xFF, 0xFF}, "A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unpackExact(c.bytes), c.expected) << c.what;
    EXPECT_NE(PACKED_SUBSTITUTES[8], '\t');
}

TEST(PackedText, FirstCodeZeroGivesEmptyTextWithBuffer) {
    bool isNull = true;
    EXPECT_EQ(unpackExact({0x00}, &isNull), "");
    EXPECT_FALSE(isNull);
    // Bits above the first code do not matter once it is 0.
    EXPECT_EQ(unpackExact({0x80}), "");
}

TEST(PackedText, NullPointerAndFailedAllocationGiveEmptyString) {
    String none(static_cast<const PackedText*>(nullptr));
    EXPECT_EQ(none.text(), nullptr);
    long before = liveAllocations();
    setAllocationFailure(1);
    String failed(&MSG_USAGE);
    setAllocationFailure(0);
    EXPECT_EQ(failed.text(), nullptr);
    EXPECT_EQ(liveAllocations(), before);
}

TEST(PackedText, SevenAndEightCharacterTextsFillSevenAndEightBytes) {
    constexpr auto seven = packText("abcdefg");
    constexpr auto eight = packText("abcdefgh");
    static_assert(sizeof seven.bytes == 7);
    static_assert(sizeof eight.bytes == 8);
    EXPECT_EQ(unpackExact(bytesOf(seven)), "abcdefg");
    EXPECT_EQ(unpackExact(bytesOf(eight)), "abcdefgh");
    // The closing code of seven characters ends exactly at the last bit of byte 6.
    EXPECT_EQ(seven.bytes[6] & 0xFE, 0);
}

TEST(PackedText, PackerMatchesHandPackedBitOrder) {
    constexpr auto ab = packText("AB");
    EXPECT_EQ(bytesOf(ab), (std::vector<unsigned char>{0x41, 0x21, 0x00}));
}

TEST(PackedText, SubstitutesRoundTripAndAgreeWithThePacker) {
    EXPECT_EQ(std::memcmp(PACKED_SUBSTITUTES, PACKED_SUBSTITUTE_TABLE.chars, 12), 0);
    EXPECT_EQ(std::count(PACKED_SUBSTITUTES, PACKED_SUBSTITUTES + 12, '\n'), 1);
    for (int code = 1; code <= 12; ++code)
        EXPECT_EQ(unpackExact({static_cast<unsigned char>(code), 0x00}),
                  std::string(1, PACKED_SUBSTITUTES[code - 1]))
            << "code " << code;
    constexpr auto boxes = packText("\xDA\xC4\xC2\xBF\n\xB3 \xC3\xC5\xB4\n\xC0\xC1\xD9");
    EXPECT_EQ(unpackExact(bytesOf(boxes)), "\xDA\xC4\xC2\xBF\n\xB3 \xC3\xC5\xB4\n\xC0\xC1\xD9");
}

struct CatalogueEntry {
    const char* name;
    const PackedText* packed;
    const char* source;
};

const CatalogueEntry CATALOGUE[] = {
    {"MSG_HELP", &MSG_HELP, HELP_TEXT},
    {"MSG_USAGE", &MSG_USAGE, USAGE_TEXT},
    {"MSG_BAD_OPTION", &MSG_BAD_OPTION, BAD_OPTION_TEXT},
    {"MSG_AMBIGUOUS_PATH", &MSG_AMBIGUOUS_PATH, AMBIGUOUS_PATH_TEXT},
    {"MSG_FATAL_UNREADABLE", &MSG_FATAL_UNREADABLE, FATAL_UNREADABLE_TEXT},
    {"MSG_FATAL_STOPPED", &MSG_FATAL_STOPPED, FATAL_STOPPED_TEXT},
    {"MSG_FATAL_TOO_MANY_LINES", &MSG_FATAL_TOO_MANY_LINES, FATAL_TOO_MANY_LINES_TEXT},
    {"MSG_FATAL_TOO_MANY_LINES_LARGE", &MSG_FATAL_TOO_MANY_LINES_LARGE, FATAL_TOO_MANY_LINES_LARGE_TEXT},
    {"MSG_FATAL_TOO_LARGE", &MSG_FATAL_TOO_LARGE, FATAL_TOO_LARGE_TEXT},
    {"MSG_FATAL_TOO_MANY_ENTRIES", &MSG_FATAL_TOO_MANY_ENTRIES, FATAL_TOO_MANY_ENTRIES_TEXT},
    {"MSG_FATAL_NO_MEMORY", &MSG_FATAL_NO_MEMORY, FATAL_NO_MEMORY_TEXT},
    {"MSG_NO_SUCH_PATH", &MSG_NO_SUCH_PATH, NO_SUCH_PATH_TEXT},
    {"MSG_FILE_AGAINST_PATTERN", &MSG_FILE_AGAINST_PATTERN, FILE_AGAINST_PATTERN_TEXT},
    {"MSG_NEED_FILE", &MSG_NEED_FILE, NEED_FILE_TEXT},
    {"MSG_ARCHIVE_DAMAGED", &MSG_ARCHIVE_DAMAGED, ARCHIVE_DAMAGED_TEXT},
    {"MSG_FILE_CHANGED", &MSG_FILE_CHANGED, FILE_CHANGED_TEXT},
    {"MSG_STATUS_LOADING", &MSG_STATUS_LOADING, STATUS_LOADING_TEXT},
    {"MSG_MORE_PROMPT", &MSG_MORE_PROMPT, MORE_PROMPT_TEXT},
    {"MSG_MORE_ERASE", &MSG_MORE_ERASE, MORE_ERASE_TEXT},
    {"MSG_OPTION_LETTERS", &MSG_OPTION_LETTERS, OPTION_LETTERS_TEXT},
    {"MSG_MATCHING_LINES", &MSG_MATCHING_LINES, MATCHING_LINES_TEXT},
    {"MSG_DIR_STAGE_1", &MSG_DIR_STAGE_1, DIR_STAGE_1_TEXT},
    {"MSG_DIR_STAGE_2", &MSG_DIR_STAGE_2, DIR_STAGE_2_TEXT},
    {"MSG_DIR_STAGE_3", &MSG_DIR_STAGE_3, DIR_STAGE_3_TEXT},
};

TEST(PackedText, EveryCatalogueTextRoundTrips) {
    for (const CatalogueEntry& entry : CATALOGUE) {
        String first(entry.packed);
        String second(entry.packed);
        ASSERT_NE(first.text(), nullptr) << entry.name;
        EXPECT_STREQ(first.text(), entry.source) << entry.name;
        EXPECT_EQ(second.equals(first.text()), 1) << entry.name;
        EXPECT_GT(first.length(), 0) << entry.name;
    }
}

// Each line as it will be printed: the text is its own format, so %% prints as %.
std::vector<std::string> printedLines(const char* source) {
    std::string text;
    for (const char* p = source; *p != '\0'; ++p) {
        text += *p;
        if (p[0] == '%' && p[1] == '%')
            ++p;
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(PackedText, CatalogueTextsSuitTheConsole) {
    for (const CatalogueEntry& entry : CATALOGUE) {
        for (const char* p = entry.source; *p != '\0'; ++p) {
            if (*p != '%')
                continue;
            EXPECT_EQ(p[1], '%') << entry.name << ": a single percent sign is a format";
            if (p[1] == '%')
                ++p;
        }
        for (const std::string& line : printedLines(entry.source))
            EXPECT_LT(line.size(), 80u) << entry.name << ": " << line;
    }
    // The prompt and its eraser must not count as page lines, and the eraser must blank
    // the whole prompt and leave the cursor at the start of the line.
    std::string prompt = MORE_PROMPT_TEXT, erase = MORE_ERASE_TEXT;
    EXPECT_EQ(prompt.find('\n'), std::string::npos);
    EXPECT_EQ(erase.find('\n'), std::string::npos);
    ASSERT_GE(erase.size(), prompt.size() + 2);
    EXPECT_EQ(erase.front(), '\r');
    EXPECT_EQ(erase.back(), '\r');
    EXPECT_EQ(erase.find_first_not_of(' ', 1), erase.size() - 1);
    // The help text is long enough to need the pager on a 24-line screen.
    EXPECT_GT(printedLines(HELP_TEXT).size(), static_cast<std::size_t>(2 * PAGE_LINES + 2));
}

}  // namespace
