// The cells of the listing: tab expansion of a listed line, and a cell built from it.
#pragma once

#include <cstdint>

// Tab expansion is skipped for lines longer than this, and for lines whose tabs could
// widen them by more than this, so that one expanded line stays small.
constexpr int EXPAND_LIMIT = 1024;
// Bytes that always hold an expanded line: each tab becomes at most tabWidth blanks.
constexpr int EXPANDED_SIZE = 2 * EXPAND_LIMIT + 1;

// Extra room of a cell beyond columnWidth: a number marker column, a blank, the
// terminator, and one character to spare.
constexpr int LINE_BUFFER_EXTRA = 4;
// Bytes a cell may hold per column when cells count columns: a character of up to four
// bytes and three marks on it of up to four bytes each. Marks beyond that start the
// next row; no ordinary script puts more on one character.
constexpr int BYTES_PER_COLUMN = 16;

// The text of one side of a record as the cells take it: what is left of it. A null
// text stands for a record without a line on that side, or a line that could not be
// read back.
struct CellSource {
    const char* text;   // NUL-terminated; null for none
    std::int64_t left;  // bytes of text not yet placed in a cell (a line may pass 2 GiB)
};

// How the cells of one listing are measured.
struct CellWidths {
    int columnWidth = 0;     // characters of text in one cell without numbers
    int numberWidth = 0;     // digits of the record count, the number field
    int lineBufferSize = 0;  // bytes one cell may take while it is built
    bool byColumns = false;  // cells count display columns of UTF-8 text, not bytes
};

// Writes the line (length bytes) into out, which holds EXPANDED_SIZE bytes, with its
// tabs replaced by blanks up to the next multiple of tabWidth, counted in display
// columns when byColumns is set and in bytes otherwise, and gives the new length. Gives
// -1 and writes nothing when the line is left as it is: when it is null or empty or
// holds no tab, when it or its possible widening exceeds EXPAND_LIMIT, or when tabWidth
// is below 1. Looks at no more than EXPAND_LIMIT + 1 bytes of a line that is left as it
// is, so a long line costs nothing here. Cannot fail.
long expandTabsInto(const char* text, long length, int tabWidth, bool byColumns, char* out);

// Builds one cell at out (which has widths.lineBufferSize bytes) from the front of the
// source and moves the source past what it used; gives the cell's length in bytes (no
// terminator is written) and puts its width in columns into *columns. The cell is
// empty for a negative number or a null text. With line numbers the cell starts with
// number + 1 in numberWidth digits and the marker, or with blanks for a continuation
// row (marker "/"). When the number field leaves no room for text, the cell holds only
// the prefix and the source counts as used up, so that folding ends; so it does when
// cells count columns and the next character is wider than the whole room (a wide
// character in a room of one column), which no later row could take either. Never
// writes past lineBufferSize bytes; takes time in the cell's length only.
int cellText(const CellWidths& widths, char* out, CellSource& source, std::int32_t number,
             char marker, bool lineNumbers, int* columns);

// Fits a cell of `bytes` bytes that takes `columns` display columns to exactly width
// columns: a wider cell loses its last bytes (only a bare number prefix, one byte per
// column, is ever wider), a narrower one is padded with blanks. Gives the bytes of the
// fitted cell, which the buffer must have room for. Cannot fail.
int fitCell(char* cell, int bytes, int columns, int width);

// The length of the text's first `length` bytes without the blanks at their end.
// Cannot fail.
int trimmedLength(const char* text, int length);
