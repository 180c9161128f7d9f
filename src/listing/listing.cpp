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
#include "listing/listing.h"

#include <cstdio>
#include <cstring>

#include "compare/diff_list.h"
#include "console/packed_text.h"
#include "console/report.h"
#include "console/safe_name.h"
#include "support/settings.h"
#include "files/compare_side.h"
#include "files/path_name.h"
#include "support/alloc.h"
#include "support/string.h"

// Tab expansion is skipped for lines longer than this, and for lines whose tabs could
// widen them by more than this, so that one expanded line stays small.
constexpr int EXPAND_LIMIT = 1024;

// Extra room of lineBuffer beyond columnWidth: a number marker column, the blank that
// fitCell adds, the terminator, and one character to spare.
constexpr int LINE_BUFFER_EXTRA = 4;

static int columnWidth;             // characters of text in one cell without numbers
static char* lineBuffer;            // the one cell being built, columnWidth + 4 bytes
static int lineBufferSize;          // bytes of lineBuffer
static int numberWidth;             // digits of the record count, the number field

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

// Replaces the tabs of the line by blanks up to the next multiple of tabWidth. Leaves
// the line unchanged when it is empty or holds no tab, when it or its possible widening
// exceeds EXPAND_LIMIT, when tabWidth is below 1, or when the new buffer cannot be had.
void expandTabs(String& line, int tabWidth) {
    const char* text = line.text();
    if (text == nullptr || text[0] == '\0')
        return;
    long tabs = 0;
    long length = 0;
    for (; text[length] != '\0'; ++length)
        if (text[length] == '\t')
            ++tabs;
    if (tabs == 0 || tabWidth < 1)
        return;
    if (tabs * tabWidth > EXPAND_LIMIT || length > EXPAND_LIMIT)
        return;
    // Each tab becomes at most tabWidth blanks, so this size always holds the result.
    char* expanded = static_cast<char*>(checkedAlloc(static_cast<std::size_t>(tabs * tabWidth + length + 1)));
    if (expanded == nullptr)
        return;
    long column = 0;
    for (long i = 0; i < length; ++i) {
        if (text[i] == '\t') {
            do
                expanded[column++] = ' ';
            while (column % tabWidth != 0);
        } else {
            expanded[column++] = text[i];
        }
    }
    expanded[column] = '\0';
    line.adoptBuffer(expanded);
}

// Builds one cell in lineBuffer from the front of the line and removes what it used
// from the line. The cell is empty for a negative number or a null line. With line
// numbers the cell starts with number + 1 in numberWidth digits and the marker, or with
// blanks for a continuation row (marker "/"). When the number field leaves no room for
// text, the cell holds only the prefix and the line counts as used up, so that folding
// ends. Never writes past lineBuffer.
static void cellText(String& line, std::int32_t number, char marker, bool lineNumbers) {
    lineBuffer[0] = '\0';
    char* text = line.data();
    if (number < 0 || text == nullptr)
        return;
    int used = 0;
    int room = columnWidth;
    if (lineNumbers) {
        if (marker == '/')
            used = std::snprintf(lineBuffer, static_cast<std::size_t>(lineBufferSize), "%*s ",
                                 numberWidth, "");
        else
            used = std::snprintf(lineBuffer, static_cast<std::size_t>(lineBufferSize), "%0*ld%c",
                                 numberWidth, static_cast<long>(number) + 1, marker);
        if (used < 0)
            used = 0;
        if (used > lineBufferSize - 1)
            used = lineBufferSize - 1;
        lineBuffer[used] = '\0';
        room = columnWidth - numberWidth;
    }
    if (room > lineBufferSize - 1 - used)
        room = lineBufferSize - 1 - used;
    if (room < 1) {
        text[0] = '\0';
        return;
    }
    int copied = 0;
    while (copied < room && text[copied] != '\0') {
        lineBuffer[used + copied] = text[copied];
        ++copied;
    }
    lineBuffer[used + copied] = '\0';
    std::memmove(text, text + copied, std::strlen(text + copied) + 1);
}

// Prints a rule line: the rule itself, or a copy with the 1-based numbers of lineA and
// lineB written over its start and over the start of its right half (a negative line
// gives no number). A rule that could not be built prints as an empty line; when the
// copy cannot be allocated the rule is printed without numbers.
static void printRule(const String& ruleLine, bool numbered, std::int32_t lineA,
                      std::int32_t lineB) {
    if (!numbered || ruleLine.text() == nullptr) {
        std::printf("%s\n", textOf(ruleLine));
        return;
    }
    String copy(ruleLine);
    char* rule = copy.data();
    if (rule == nullptr) {
        std::printf("%s\n", textOf(ruleLine));
        return;
    }
    const int length = copy.length();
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
    std::printf("%s\n", rule);
}

// What one record of the walk needs to be printed.
struct ListedRecord {
    std::uint8_t kind;   // the record's flags as the walk sees them
    std::int32_t numA;   // line or entry on side 1, -1 for none
    std::int32_t numB;   // line or entry on side 2, -1 for none
    String* lineA;       // its text on side 1 (may hold null)
    String* lineB;       // its text on side 2 (may hold null)
};

// Prints one record side by side, asking the pager after each row. Returns true when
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
        cellText(*record.lineA, numA, markA, lineNumbers);
        fitCell(lineBuffer, leftWidth, ' ');
        std::printf("%s", lineBuffer);
        if (!lineNumbers)
            std::printf("%c ", middle);
        cellText(*record.lineB, numB, markB, lineNumbers);
        trimRight(lineBuffer);
        std::printf("%s\n", lineBuffer);
        if (pagerStep())
            return true;
        if (record.lineA->length() == 0)
            numA = -1;
        if (record.lineB->length() == 0)
            numB = -1;
        if ((settings.flags & FOLD_LINES) == 0)
            break;
        markA = markB = '/';
        middle = ' ';
    }
    return false;
}

// The text of a listed line for a report: without its leading blanks.
static const char* withoutLeadingBlanks(const String& line) {
    const char* text = textOf(line);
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
        reportWarning(first.full.text(), record.numA + 1, withoutLeadingBlanks(*record.lineA));
    else
        reportWarning(first.full.text(), lastA + 2, "");
    if (record.numB >= 0)
        reportWarning(side2.displayName(), record.numB + 1, withoutLeadingBlanks(*record.lineB));
    else
        reportWarning(side2.displayName(), lastB + 2, "");
}

// Releases the listing's line buffer; safe when there is none.
void releaseListing() {
    checkedFree(lineBuffer);
    lineBuffer = nullptr;
    lineBufferSize = 0;
}

// Prints the global difference list for the first argument and the two loaded sides.
// Returns 0 when the listing was printed, also when the pager stopped it; 1 when the
// line buffer cannot be allocated (nothing is printed then).
int printListing(PathName& first, CompareSide& side1, CompareSide& side2) {
    releaseListing();
    const bool lineNumbers = (settings.flags & LINE_NUMBERS) != 0;
    const bool allLines = (settings.flags & ALL_LINES) != 0;
    const bool sideBySide = reportStyle == SideBySide;

    columnWidth = (settings.pageWidth - 2) / 2;
    if (columnWidth < 0)
        columnWidth = 0;
    lineBufferSize = columnWidth + LINE_BUFFER_EXTRA;
    lineBuffer = static_cast<char*>(checkedAlloc(static_cast<std::size_t>(lineBufferSize)));
    if (lineBuffer == nullptr) {
        lineBufferSize = 0;
        return 1;
    }
    lineBuffer[0] = '\0';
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

        String lineA(numA >= 0 ? side1.itemText(numA) : static_cast<String*>(nullptr));
        String lineB(numB >= 0 ? side2.itemText(numB) : static_cast<String*>(nullptr));
        expandTabs(lineA, settings.tabWidth);
        expandTabs(lineB, settings.tabWidth);
        ListedRecord record = {kind, numA, numB, &lineA, &lineB};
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
