// The difference listing: the global difference list printed side by side or as reports.
//
// The listing walks the records of the difference list in order. A record is listed
// when it is a difference, when it stands in the context of one (side by side, text
// comparisons only), or always with ALL_LINES; the others are skipped. Every listed
// record reads its line (or directory entry) back from each side.
//
// Side by side, a record becomes one row: the first side's text in a cell of
// columnWidth characters, a marker column, and the second side's text. With
// LINE_NUMBERS each cell starts with its line number and a marker instead, and there is
// no middle column. With FOLD_LINES a text longer than its cell goes on in continuation
// rows. A rule line opens the listing and separates the runs of listed records: in a
// text comparison a rule line after skipped records carries the line numbers of the
// record below it. Every row and rule line goes through the pager, which may stop the
// listing; a closing rule line ends it.
//
// In the report styles each listed record gives one warning report per side, naming
// the file and the line number; a side without a line in the record is reported with
// the number of the line after its last one so far and an empty text.
//
// When the user's locale takes UTF-8 (cellsCountColumns), the side-by-side cells
// count display columns instead of bytes: a character of several bytes takes one
// column, an East Asian wide one two, a combining mark none, and a byte that starts no
// well-formed character one. A cell takes whole characters only: a wide character that
// would pass the cell's last column is left for the next folded row and the cell is
// padded with a blank instead; marks after the cell's last column still go with it,
// on the character they belong to. Tab stops are counted in columns too. Otherwise
// (and always in the report styles) every byte is one column, and the cells take the
// byte path below, which knows nothing of characters.
#include "listing/listing.h"

#include <cstdio>
#include <cstring>

#include "compare/diff_list.h"
#include "console/display_width.h"
#include "console/packed_text.h"
#include "console/report.h"
#include "console/safe_name.h"
#include "support/settings.h"
#include "files/compare_side.h"
#include "files/path_name.h"
#include "support/alloc.h"
#include "support/string.h"
#include "text/hashed_text_file.h"
#include "text/line_fetcher.h"

// Tab expansion is skipped for lines longer than this, and for lines whose tabs could
// widen them by more than this, so that one expanded line stays small.
constexpr int EXPAND_LIMIT = 1024;
// Bytes that always hold an expanded line: each tab becomes at most tabWidth blanks.
constexpr int EXPANDED_SIZE = 2 * EXPAND_LIMIT + 1;

// Extra room of a cell beyond columnWidth: a number marker column, the blank that
// fitCell adds, the terminator, and one character to spare.
constexpr int LINE_BUFFER_EXTRA = 4;
// Bytes a cell may hold per column when cells count columns: a character of up to four
// bytes and three marks on it of up to four bytes each. Marks beyond that start the
// next row; no ordinary script puts more on one character.
constexpr int BYTES_PER_COLUMN = 16;

bool cellsCountColumns = false;

static int columnWidth;             // characters of text in one cell without numbers
static char* rowBuffer;             // the row being built: two cells, the middle, the line end
static int lineBufferSize;          // bytes one cell may take while it is built
static bool byColumns;              // cells count display columns of UTF-8 text, not bytes
static int numberWidth;             // digits of the record count, the number field
static LineFetcher* fetchers[2];    // reads the listed lines of a text side back
static char expanded[2][EXPANDED_SIZE];  // the tab-expanded line of each side

// The text of a String, or the empty text for a null one.
static const char* textOf(const String& value) {
    return value.text() != nullptr ? value.text() : "";
}

// Cuts the text after its last character that is not a blank. A null text is ignored.
void trimRight(char* text) {
    if (text == nullptr)
        return;
    int end = 0;
    for (int i = 0; text[i] != '\0'; ++i)
        if (text[i] != ' ')
            end = i + 1;
    text[end] = '\0';
}

// Makes the buffer exactly width characters: its text cut to width, the blanks after
// its last non-blank character replaced by fill, then fill up to width. The buffer must
// hold width + 1 bytes. A negative width counts as 0. Cannot fail.
void fitCell(char* buffer, int width, char fill) {
    if (buffer == nullptr)
        return;
    if (width < 0)
        width = 0;
    int end = 0;
    for (int i = 0; i < width && buffer[i] != '\0'; ++i)
        if (buffer[i] != ' ')
            end = i + 1;
    for (int i = end; i < width; ++i)
        buffer[i] = fill;
    buffer[width] = '\0';
}

// The size of the line's expansion with its terminator, or 0 when it is left as it
// is: when it is empty or holds no tab, when it or its possible widening exceeds
// EXPAND_LIMIT, or when tabWidth is below 1. Looks at no more than EXPAND_LIMIT + 1
// bytes, so a long line costs nothing here.
static long expansionSize(const char* text, long length, int tabWidth) {
    if (text == nullptr || length <= 0 || length > EXPAND_LIMIT || tabWidth < 1)
        return 0;
    long tabs = 0;
    for (long i = 0; i < length; ++i)
        if (text[i] == '\t')
            ++tabs;
    if (tabs == 0 || tabs * tabWidth > EXPAND_LIMIT)
        return 0;
    return tabs * tabWidth + length + 1;
}

// Writes the line with its tabs replaced by blanks up to the next multiple of tabWidth
// into out (which holds expansionSize bytes) and gives the new length. Cannot fail.
static long expandBytesInto(const char* text, long length, int tabWidth, char* out) {
    long column = 0;
    for (long i = 0; i < length; ++i) {
        if (text[i] == '\t') {
            do
                out[column++] = ' ';
            while (column % tabWidth != 0);
        } else {
            out[column++] = text[i];
        }
    }
    out[column] = '\0';
    return column;
}

// Like expandBytesInto, counting the columns of the line in display columns: the tab
// stops are where a UTF-8 terminal has them. Each tab still writes at most tabWidth
// blanks, so out needs no more room. Cannot fail.
static long expandColumnsInto(const char* text, long length, int tabWidth, char* out) {
    long column = 0;
    long at = 0;
    for (long i = 0; i < length;) {
        if (text[i] == '\t') {
            do {
                out[at++] = ' ';
                ++column;
            } while (column % tabWidth != 0);
            ++i;
            continue;
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out[at++] = text[i++];
            ++column;
            continue;
        }
        std::uint32_t codePoint;
        const int bytes = utf8Decode(text + i, length - i, &codePoint);
        column += codePointColumns(codePoint);
        for (int k = 0; k < bytes; ++k)
            out[at++] = text[i++];
    }
    out[at] = '\0';
    return at;
}

// Tab expansion the way the cells count: by columns or by bytes.
static long expandInto(const char* text, long length, int tabWidth, char* out) {
    return byColumns ? expandColumnsInto(text, length, tabWidth, out)
                     : expandBytesInto(text, length, tabWidth, out);
}

// Replaces the tabs of the line by blanks up to the next multiple of tabWidth. Leaves
// the line unchanged when it is empty or holds no tab, when it or its possible widening
// exceeds EXPAND_LIMIT, when tabWidth is below 1, or when the new buffer cannot be had.
void expandTabs(String& line, int tabWidth) {
    const char* text = line.text();
    if (text == nullptr)
        return;
    const long length = static_cast<long>(strnlen(text, EXPAND_LIMIT + 1));
    const long size = expansionSize(text, length, tabWidth);
    if (size == 0)
        return;
    char* out = static_cast<char*>(checkedAlloc(static_cast<std::size_t>(size)));
    if (out == nullptr)
        return;
    expandBytesInto(text, length, tabWidth, out);
    line.adoptBuffer(out);
}

// The text of one side of a record as the cells take it: what is left of it. A null
// text stands for a record without a line on that side, or a line that could not be
// read back.
struct CellSource {
    const char* text;   // NUL-terminated; null for none
    std::int32_t left;  // bytes of text not yet placed in a cell
};

// Builds one cell at out (which has lineBufferSize bytes) from the front of the source
// and moves the source past what it used; gives the cell's length in bytes (no
// terminator is written) and puts its width in columns into *columns. The cell is
// empty for a negative number or a null text. With line numbers the cell starts with
// number + 1 in numberWidth digits and the marker, or with blanks for a continuation
// row (marker "/"). When the number field leaves no room for text, the cell holds only
// the prefix and the source counts as used up, so that folding ends; so it does when
// cells count columns and the next character is wider than the whole room (a wide
// character in a room of one column), which no later row could take either. Never
// writes past lineBufferSize bytes; takes time in the cell's length only.
static int cellText(char* out, CellSource& source, std::int32_t number, char marker,
                    bool lineNumbers, int* columns) {
    *columns = 0;
    if (number < 0 || source.text == nullptr)
        return 0;
    int used = 0;
    int room = columnWidth;
    if (lineNumbers) {
        if (marker == '/')
            used = std::snprintf(out, static_cast<std::size_t>(lineBufferSize), "%*s ",
                                 numberWidth, "");
        else
            used = std::snprintf(out, static_cast<std::size_t>(lineBufferSize), "%0*ld%c",
                                 numberWidth, static_cast<long>(number) + 1, marker);
        if (used < 0)
            used = 0;
        if (used > lineBufferSize - 1)
            used = lineBufferSize - 1;
        room = columnWidth - numberWidth;
    }
    if (room > lineBufferSize - 1 - used)
        room = lineBufferSize - 1 - used;
    if (room < 1) {
        source.left = 0;
        *columns = used;
        return used;
    }
    if (byColumns) {
        long width = 0;
        const long taken = fitColumns(source.text, source.left, room,
                                      lineBufferSize - 1 - used, &width);
        if (taken == 0)
            source.left = 0;
        std::memcpy(out + used, source.text, static_cast<std::size_t>(taken));
        source.text += taken;
        source.left -= static_cast<std::int32_t>(taken);
        *columns = used + static_cast<int>(width);
        return used + static_cast<int>(taken);
    }
    const int copied = source.left < room ? static_cast<int>(source.left) : room;
    std::memcpy(out + used, source.text, static_cast<std::size_t>(copied));
    source.text += copied;
    source.left -= copied;
    *columns = used + copied;
    return used + copied;
}

// Prints a rule line: the rule itself, or a copy with the 1-based numbers of lineA and
// lineB written over its start and over the start of its right half (a negative line
// gives no number). The copy is made in rowBuffer. A rule that could not be built
// prints as an empty line.
static void printRule(const String& ruleLine, bool numbered, std::int32_t lineA,
                      std::int32_t lineB) {
    if (!numbered || ruleLine.text() == nullptr) {
        std::printf("%s\n", textOf(ruleLine));
        return;
    }
    const int length = ruleLine.length();
    char* rule = rowBuffer;
    std::memcpy(rule, ruleLine.text(), static_cast<std::size_t>(length));
    const std::int32_t lines[2] = {lineA, lineB};
    const int starts[2] = {0, columnWidth + 1};
    for (int side = 0; side < 2; ++side) {
        if (lines[side] < 0 || starts[side] >= length)
            continue;
        char digits[24];
        int count = std::snprintf(digits, sizeof digits, "%04ld", static_cast<long>(lines[side]) + 1);
        if (count > length - starts[side])
            count = length - starts[side];
        std::memcpy(rule + starts[side], digits, static_cast<std::size_t>(count));
    }
    rule[length] = '\n';
    std::fwrite(rule, 1, static_cast<std::size_t>(length) + 1, stdout);
}

// What one record of the walk needs to be printed.
struct ListedRecord {
    std::uint8_t kind;   // the record's flags as the walk sees them
    std::int32_t numA;   // line or entry on side 1, -1 for none
    std::int32_t numB;   // line or entry on side 2, -1 for none
    CellSource lineA;    // its text on side 1 (may be null)
    CellSource lineB;    // its text on side 2 (may be null)
};

// Prints one record side by side, asking the pager after each row. Each row is built
// in rowBuffer (the first cell filled with blanks to its width, the middle column, the
// second cell without its trailing blanks) and written in one piece. Returns true when
// the pager says stop: the record's remaining rows are then not printed.
static bool printRows(ListedRecord& record, CompareSide& side1, CompareSide& side2,
                      bool directories) {
    const bool lineNumbers = (settings.flags & LINE_NUMBERS) != 0;
    const bool allLines = (settings.flags & ALL_LINES) != 0;
    std::int32_t numA = record.numA;
    std::int32_t numB = record.numB;
    char markA = lineNumbers ? ' ' : '|';
    char markB = markA;
    char middle = '|';
    if ((record.kind & REC_DIFFERENT) != 0) {
        if (lineNumbers) {
            if (allLines || settings.contextLines != 0)
                markA = markB = '+';
        } else {
            middle = numA < 0 ? '>' : numB < 0 ? '<' : '+';
        }
    }
    if (directories && !lineNumbers) {
        int newer = compareEntryDates(side1, side2, numA, numB);
        if (newer > 0)
            middle = '>';
        else if (newer < 0)
            middle = '<';
        else
            middle = (record.kind & REC_DIFFERENT) != 0 ? '+' : '|';
    }
    const int leftWidth = columnWidth + (lineNumbers ? 2 : 1);
    while (numA >= 0 || numB >= 0) {
        char* row = rowBuffer;
        int columns = 0;
        int cell = cellText(row, record.lineA, numA, markA, lineNumbers, &columns);
        // Only a bare number prefix (all digits and blanks) is ever wider than the cell.
        if (columns > leftWidth) {
            cell -= columns - leftWidth;
            columns = leftWidth;
        }
        std::memset(row + cell, ' ', static_cast<std::size_t>(leftWidth - columns));
        int at = cell + leftWidth - columns;
        if (!lineNumbers) {
            row[at++] = middle;
            row[at++] = ' ';
        }
        cell = cellText(row + at, record.lineB, numB, markB, lineNumbers, &columns);
        while (cell > 0 && row[at + cell - 1] == ' ')
            --cell;
        at += cell;
        row[at++] = '\n';
        std::fwrite(row, 1, static_cast<std::size_t>(at), stdout);
        if (pagerStep())
            return true;
        if (record.lineA.left == 0)
            numA = -1;
        if (record.lineB.left == 0)
            numB = -1;
        if ((settings.flags & FOLD_LINES) == 0)
            break;
        markA = markB = '/';
        middle = ' ';
    }
    return false;
}

// The text of item number of a side for the cells, or a null text when the number is
// negative or the item cannot be read. Lines of a text come from the side's fetcher;
// a directory entry's line is made by the listing and kept in held. Tabs are expanded
// into the side's buffer when the line qualifies.
static CellSource sourceOf(CompareSide& side, int which, std::int32_t number, String& held) {
    CellSource source = {nullptr, 0};
    if (number < 0)
        return source;
    if (side.text != nullptr) {
        const char* text = nullptr;
        std::int32_t length = 0;
        if (!fetchers[which]->fetch(*side.text, number, &text, &length))
            return source;
        source = {text, length};
    } else {
        held.adoptBuffer(String(side.itemText(number)).release());
        if (held.text() == nullptr)
            return source;
        source = {held.text(), held.length()};
    }
    if (expansionSize(source.text, source.left, settings.tabWidth) != 0) {
        source.left = static_cast<std::int32_t>(
            expandInto(source.text, source.left, settings.tabWidth, expanded[which]));
        source.text = expanded[which];
    }
    return source;
}

// The text of a listed line for a report: without its leading blanks.
static const char* withoutLeadingBlanks(const CellSource& line) {
    const char* text = line.text != nullptr ? line.text : "";
    while (*text == ' ')
        ++text;
    return text;
}

// Prints one record as two warning reports, one per side. A side without a line in the
// record is reported with the line after lastA (lastB) and an empty text; so is a line
// whose text could not be read back, with its own number.
static void printReports(const ListedRecord& record, PathName& first, CompareSide& side2,
                         std::int32_t lastA, std::int32_t lastB) {
    if (record.numA >= 0)
        reportListedLine(first.full.text(), record.numA + 1, withoutLeadingBlanks(record.lineA));
    else
        reportListedLine(first.full.text(), lastA + 2, "");
    if (record.numB >= 0)
        reportListedLine(side2.displayName(), record.numB + 1, withoutLeadingBlanks(record.lineB));
    else
        reportListedLine(side2.displayName(), lastB + 2, "");
}

// Releases the listing's buffers; safe when there are none.
void releaseListing() {
    checkedFree(rowBuffer);
    rowBuffer = nullptr;
    lineBufferSize = 0;
    for (LineFetcher*& fetcher : fetchers) {
        delete fetcher;
        fetcher = nullptr;
    }
}

// Prints the global difference list for the first argument and the two loaded sides.
// Returns 0 when the listing was printed, also when the pager stopped it; 1 when the
// row buffer or the readers of the listed lines cannot be allocated (nothing is
// printed then).
int printListing(PathName& first, CompareSide& side1, CompareSide& side2) {
    releaseListing();
    const bool lineNumbers = (settings.flags & LINE_NUMBERS) != 0;
    const bool allLines = (settings.flags & ALL_LINES) != 0;
    const bool sideBySide = reportStyle == SideBySide;

    columnWidth = (settings.pageWidth - 2) / 2;
    if (columnWidth < 0)
        columnWidth = 0;
    byColumns = cellsCountColumns && sideBySide;
    lineBufferSize = columnWidth + LINE_BUFFER_EXTRA;
    if (byColumns)
        lineBufferSize = columnWidth * BYTES_PER_COLUMN + LINE_BUFFER_EXTRA;
    // A row: the first cell (built in up to lineBufferSize bytes, then cut to its
    // width), the blanks that pad it to its width (at most columnWidth + 2), the
    // middle column and its blank, the second cell and the line end; a numbered rule
    // line is the page width and its line end.
    int rowSize = 2 * lineBufferSize + 4;
    if (byColumns)
        rowSize += columnWidth + 2;
    if (rowSize < settings.pageWidth + 2)
        rowSize = settings.pageWidth + 2;
    rowBuffer = static_cast<char*>(checkedAlloc(static_cast<std::size_t>(rowSize)));
    bool ready = rowBuffer != nullptr;
    for (int which = 0; which < 2 && ready; ++which) {
        fetchers[which] = new LineFetcher;
        ready = fetchers[which] != nullptr && fetchers[which]->prepare() == 0;
    }
    if (!ready) {
        releaseListing();
        return 1;
    }
    char digits[24];
    numberWidth = std::snprintf(digits, sizeof digits, "%lu",
                                static_cast<unsigned long>(diffList.count));

    if (sideBySide) {
        // The names as "%-*s%s" would print them, with their control bytes as "?".
        int width = columnWidth + (lineNumbers ? 2 : 1);
        int printed = printName(textOf(first.full));
        if (printed < width)
            std::printf("%*s", width - printed, "");
        printName(side2.displayName());
        std::putchar('\n');
    }

    String ruleLine;
    ruleLine.pad(settings.pageWidth, '-');
    if (ruleLine.text() != nullptr && ruleLine.length() > columnWidth + 1)
        ruleLine.data()[columnWidth + 1] = lineNumbers ? ' ' : '+';

    const bool directories = first.needsListing() || side2.needsListing();
    const bool numberedRules = !directories && !lineNumbers && !allLines;
    std::uint8_t previousKind = 0;
    bool separatorPending = sideBySide;
    // -1 before the first record, so that a side without a line so far reports line 1.
    std::int32_t numA = -1;
    std::int32_t numB = -1;
    std::int32_t lastA = -1;
    std::int32_t lastB = -1;

    for (std::int32_t position = 0; position < diffList.count; ++position) {
        const DiffRecord* found = diffList.recordAt(position);
        if (found == nullptr)
            break;
        std::uint8_t kind = found->flags & (REC_DIFFERENT | REC_SHOWN);
        if (directories || !sideBySide || allLines)
            kind &= static_cast<std::uint8_t>(~REC_SHOWN);
        if (!sideBySide) {
            if (numA >= 0)
                lastA = numA;
            if (numB >= 0)
                lastB = numB;
        }
        numA = found->index1;
        numB = found->index2;
        if (kind == 0 && !allLines) {
            previousKind = 0;
            // Rows alike to this one are not listed either: only the last two of them
            // are looked at, for the line numbers the next listed row reports.
            const std::int32_t alike = diffList.rowsAlike(position);
            if (alike > 2)
                position += alike - 2;
            continue;
        }
        if (kind != previousKind) {
            if (sideBySide && (!directories || allLines) && (previousKind == 0 || kind == 0))
                separatorPending = true;
            previousKind = kind;
        }
        if (separatorPending) {
            printRule(ruleLine, numberedRules, numA, numB);
            if (pagerStep())
                return 0;
        }

        String heldA;
        String heldB;
        ListedRecord record = {kind, numA, numB, sourceOf(side1, 0, numA, heldA),
                               sourceOf(side2, 1, numB, heldB)};
        bool stopped = false;
        if (sideBySide)
            stopped = printRows(record, side1, side2, directories);
        else
            printReports(record, first, side2, lastA, lastB);
        separatorPending = false;
        if (stopped)
            break;
    }

    std::printf("%s\n", textOf(ruleLine));
    pagerStep();
    return 0;
}
