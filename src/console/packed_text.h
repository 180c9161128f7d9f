// Packed 7-bit texts, their catalogue, and the paged text output of the console.
#pragma once

#include <cstdint>
#include <cstdio>

// A packed text: 7-bit codes, least significant bit first, ended by code 0.
// Codes 1 to 12 stand for PACKED_SUBSTITUTES, 13 to 127 for themselves. A text of the
// catalogue is named by where its bytes begin in packedCatalogue(), so that every
// MSG_ object is constant data without a pointer for the loader to relocate.
struct PackedText {
    std::uint32_t offset;
};

// The bytes of every packed text of the program, one after the other (messages.cpp).
// Cannot fail.
const unsigned char* packedCatalogue();

// Unpacks the packed stream at bytes into a new block of the checked allocator, which
// the caller frees: the text, or null for a null stream or when out of memory.
char* unpackStream(const unsigned char* bytes);

// The twelve characters that codes 1 to 12 stand for (the line feed among them).
extern const char PACKED_SUBSTITUTES[12];

extern const PackedText MSG_HELP;
extern const PackedText MSG_USAGE;
extern const PackedText MSG_BAD_OPTION;
extern const PackedText MSG_NO_SUCH_PATH;
extern const PackedText MSG_FILE_AGAINST_PATTERN;
extern const PackedText MSG_NEED_FILE;
extern const PackedText MSG_ARCHIVE_DAMAGED;
extern const PackedText MSG_FILE_CHANGED;
extern const PackedText MSG_DIRECTORY_UNREADABLE;
extern const PackedText MSG_UNIFIED_LINE_END;
extern const PackedText MSG_AMBIGUOUS_PATH;
extern const PackedText MSG_TOO_MANY_PATHS;
extern const PackedText MSG_FATAL_UNREADABLE;
extern const PackedText MSG_FATAL_STOPPED;
extern const PackedText MSG_FATAL_TOO_MANY_LINES;
extern const PackedText MSG_FATAL_TOO_MANY_LINES_LARGE;
extern const PackedText MSG_FATAL_TOO_LARGE;
extern const PackedText MSG_FATAL_TOO_MANY_ENTRIES;
extern const PackedText MSG_FATAL_NO_MEMORY;
extern const PackedText MSG_STATUS_LOADING;
extern const PackedText MSG_MORE_PROMPT;
extern const PackedText MSG_MORE_ERASE;
extern const PackedText MSG_OPTION_LETTERS;
extern const PackedText MSG_MATCHING_LINES;
extern const PackedText MSG_DIR_STAGE_1;
extern const PackedText MSG_DIR_STAGE_2;
extern const PackedText MSG_DIR_STAGE_3;
extern const PackedText MSG_DIR_STAGE_CONTENTS;
extern const PackedText MSG_CONTENTS_UNREADABLE;

// Lines of a page before the prompt when the terminal gives no size: 24 rows less the
// prompt's. On a terminal of known size a page is its rows less one.
constexpr std::int16_t PAGE_LINES = 23;
// The pager's counter before the first line: the first page's size is not read yet.
constexpr std::int16_t PAGE_NOT_BEGUN = -2;
constexpr int NARROWEST_LISTING = 20;  // the narrowest width /W accepts

// The pager of a run's output on a terminal: after each page of lines it prompts and
// waits for a key. One per run, handed to every stage that prints lines. A page is the
// terminal's rows less one for the prompt (PAGE_LINES without a size), asked of the
// console at the start of each page, so a terminal resized between pages gets pages of
// its new size. After a prompt the first line, which takes the erased prompt's row,
// only restarts the count, as it always did on a 24-row terminal.
class Pager {
public:
    // Called after each printed line; true when the user asked to stop at the prompt
    // (Esc, Ctrl-C, q or Q).
    bool step();
    // Paging off for the whole run (output that is no terminal). Cannot fail.
    void turnOff() { pageCounter = -1; }
    // True when paging is off for the whole run. Cannot fail.
    bool isOff() const { return pageCounter == -1; }

    // Lines left in the page. PAGE_NOT_BEGUN at start; -1 means paging is off for the
    // whole run; 0 a page just ended (the next step begins the next page).
    std::int16_t pageCounter = PAGE_NOT_BEGUN;
    // True once step has said stop: a run that prints several listings ends at once.
    bool stopped = false;
};

// The width of a listing printed on the terminal of standard output, given the width
// asked for (the default or /W): the smaller of asked and terminalDefaultWidth, so that
// no row wraps; asked unchanged when standard output is no terminal or gives no size.
// Cannot fail.
std::int16_t terminalListingWidth(std::int16_t asked);
// The default width of the listing on the terminal of standard output: its columns
// less one (at least NARROWEST_LISTING); fallback when standard output is no terminal
// or gives no size. Cannot fail.
std::int16_t terminalDefaultWidth(std::int16_t fallback);

// Prints the unpacked text piece by piece (each piece up to a line feed is used as a
// printf format), asking the pager after each line; a text that cannot be unpacked
// prints nothing.
void showText(const PackedText* text, Pager& pager);
void showUsage(Pager& pager);
// Prints the unpacked text to out as showText does, without the pager: for the usage
// and a rejected option on standard error in the Linux view. Cannot fail; a text that
// cannot be unpacked prints nothing.
void writeText(std::FILE* out, const PackedText* text);
// True when standard output is no terminal (a file, a pipe, /dev/null): no pager then.
bool outputIsFile();
