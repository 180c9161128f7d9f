// Unpacking of packed texts, and the paged text output with its pager prompt.
#include "console/packed_text.h"

#include <cstdio>
#include <cstring>

#include "console/text_packer.h"
#include "platform/console.h"
#include "support/string.h"

/*
 * Unpacking reads the bit stream in 7-bit codes through a small accumulator: whenever it
 * holds fewer than 7 bits, the next byte is shifted in above the bits already held. The
 * low 7 bits are the next code; code 0 ends the text, so no byte after the one holding
 * the closing code is ever read. One pass counts the codes, a second one stores the
 * characters into a buffer of exactly that size.
 */

const char PACKED_SUBSTITUTES[12] = {
    PACKED_SUBSTITUTE_TABLE.chars[0], PACKED_SUBSTITUTE_TABLE.chars[1],
    PACKED_SUBSTITUTE_TABLE.chars[2], PACKED_SUBSTITUTE_TABLE.chars[3],
    PACKED_SUBSTITUTE_TABLE.chars[4], PACKED_SUBSTITUTE_TABLE.chars[5],
    PACKED_SUBSTITUTE_TABLE.chars[6], PACKED_SUBSTITUTE_TABLE.chars[7],
    PACKED_SUBSTITUTE_TABLE.chars[8], PACKED_SUBSTITUTE_TABLE.chars[9],
    PACKED_SUBSTITUTE_TABLE.chars[10], PACKED_SUBSTITUTE_TABLE.chars[11],
};

namespace {

// Keys that end the paging at the prompt, and the one that lets a single line through.
constexpr int KEY_CTRL_C = 3;
constexpr int KEY_ESC = 27;
constexpr int KEY_BLANK = 32;
constexpr int KEY_Q = 'q';  // ends every pager of the host; Q alike
constexpr int KEY_SHIFT_Q = 'Q';

// Reads the codes of one packed stream in turn.
class CodeReader {
public:
    explicit CodeReader(const unsigned char* stream) : next(stream) {}

    // The next character of the text, or 0 once the closing code has been read. Cannot
    // fail; after the end it keeps returning 0 without reading further.
    char nextChar() {
        if (ended)
            return 0;
        while (bitsHeld < 7) {
            accumulator = static_cast<std::uint16_t>(accumulator | (*next++ << bitsHeld));
            bitsHeld += 8;
        }
        unsigned code = accumulator & 0x7F;
        if (code == 0) {
            ended = true;
            return 0;
        }
        accumulator = static_cast<std::uint16_t>(accumulator >> 7);
        bitsHeld -= 7;
        return code <= 12 ? PACKED_SUBSTITUTES[code - 1] : static_cast<char>(code);
    }

private:
    const unsigned char* next;  // the byte to shift in next
    std::uint16_t accumulator = 0;
    int bitsHeld = 0;
    bool ended = false;
};

}  // namespace

char* unpackStream(const unsigned char* bytes) {
    if (bytes == nullptr)
        return nullptr;
    CodeReader counter(bytes);
    int n = 0;
    while (counter.nextChar() != 0)
        ++n;
    char* block = static_cast<char*>(checkedAllocZero(static_cast<std::size_t>(n) + 1));
    if (block == nullptr)
        return nullptr;
    CodeReader reader(bytes);
    for (int i = 0; i < n; ++i)
        block[i] = reader.nextChar();
    return block;
}

String::String(const PackedText* packed) {
    if (packed != nullptr)
        buffer = unpackStream(packedCatalogue() + packed->offset);
}

// Prints one piece of program text, which is its own format (a doubled percent sign
// prints one). The texts are constants of the program, never outside input.
static void printPiece(const char* piece) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::printf(piece);
#pragma GCC diagnostic pop
}

void showText(const PackedText* text, Pager& pager) {
    String unpacked(text);
    char* cursor = unpacked.data();
    if (cursor == nullptr)
        return;
    while (*cursor != '\0') {
        char* end = cursor;
        while (*end != '\0' && *end != '\n')
            ++end;
        bool lineEnds = *end == '\n';
        if (lineEnds)
            ++end;
        char kept = *end;
        *end = '\0';
        printPiece(cursor);
        *end = kept;
        if (lineEnds)
            pager.step();
        cursor = end;
    }
    std::fflush(stdout);
}

void showUsage(Pager& pager) { showText(&MSG_USAGE, pager); }

void writeText(std::FILE* out, const PackedText* text) {
    String unpacked(text);
    if (unpacked.text() == nullptr)
        return;
    std::fflush(stdout);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::fprintf(out, unpacked.text());  // a program text in printf form, as showText prints it
#pragma GCC diagnostic pop
    std::fflush(out);
}

// The size a terminal is taken to have when it gives none.
constexpr int UNSIZED_ROWS = 24;
constexpr int UNSIZED_COLUMNS = 80;
constexpr int MOST_16_BITS = 32767;  // the page counter and the width are 16-bit

// value, but at least low and at most MOST_16_BITS. Cannot fail.
static std::int16_t bounded(int value, int low) {
    if (value < low)
        value = low;
    return static_cast<std::int16_t>(value < MOST_16_BITS ? value : MOST_16_BITS);
}

// Lines of the next page: the terminal's rows less one for the prompt, at least one;
// PAGE_LINES when it gives no size.
static std::int16_t pageLines() {
    int rows = UNSIZED_ROWS, columns = UNSIZED_COLUMNS;
    if (!consoleSize(&rows, &columns))
        return PAGE_LINES;
    return bounded(rows - 1, 1);
}

// The most characters the prompt may take: the terminal's columns less one, so that
// neither the prompt nor its erasing wraps onto a row of its own (on 80 columns, or
// without a size, both fit as they are).
static int promptRoom() {
    int rows = UNSIZED_ROWS, columns = UNSIZED_COLUMNS;
    consoleSize(&rows, &columns);
    return bounded(columns - 1, 1);
}

// Prints the prompt cut to room characters; nothing when it cannot be unpacked. The
// prompt holds no percent sign, so printing it as plain text prints what showText would.
static void showPrompt(int room) {
    String prompt(&MSG_MORE_PROMPT);
    if (prompt.text() != nullptr)
        std::printf("%.*s", room, prompt.text());
}

// Prints the erasing of the prompt (a carriage return, blanks, a carriage return) with
// at most room blanks; nothing when it cannot be unpacked.
static void showErase(int room) {
    String erase(&MSG_MORE_ERASE);
    const char* text = erase.text();
    if (text == nullptr)
        return;
    int blanks = static_cast<int>(std::strlen(text)) - 2;
    if (blanks > room)
        blanks = room;
    std::printf("\r%*s\r", blanks < 0 ? 0 : blanks, "");
}

bool Pager::step() {
    if (pageCounter == PAGE_NOT_BEGUN)
        pageCounter = pageLines();  // the first page: this line is its first
    if (pageCounter == 0) {
        pageCounter = pageLines();
        return false;
    }
    if (pageCounter < 0)
        return false;
    --pageCounter;
    if (pageCounter > 0)
        return false;
    const int room = promptRoom();
    showPrompt(room);
    std::fflush(stdout);
    int key = readKey();
    // An extended key arrives as 0 and then its scan code; both belong to one key
    // press, so the scan code is taken too rather than left to answer the next prompt.
    if (key == 0)
        readKey();
    showErase(room);
    std::fflush(stdout);
    if (key == KEY_CTRL_C || key == KEY_ESC || key == KEY_Q || key == KEY_SHIFT_Q) {
        stopped = true;
        return true;
    }
    if (key == KEY_BLANK)
        pageCounter = 1;
    return false;
}

std::int16_t terminalDefaultWidth(std::int16_t fallback) {
    int rows, columns;
    if (!consoleSize(&rows, &columns))
        return fallback;
    return bounded(columns - 1, NARROWEST_LISTING);
}

std::int16_t terminalListingWidth(std::int16_t asked) {
    std::int16_t fits = terminalDefaultWidth(asked);
    return asked < fits ? asked : fits;
}

bool outputIsFile() { return !consoleOutputIsTerminal(); }
