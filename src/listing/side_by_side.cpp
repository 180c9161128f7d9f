// The side-by-side report style: the two sides' lines in two cells of one row, with rule lines.
//
// A record becomes one row: the first side's text in a cell of columnWidth characters,
// a marker column, and the second side's text; in the Linux view an entry line cut at
// its cell shows a mark in its last column. With LINE_NUMBERS each cell starts with
// its line number and a marker instead, and there is no middle column. With FOLD_LINES
// a text longer than its cell goes on in continuation rows. A header line names the
// two sides; a rule line opens each run of listed records: in a text comparison a rule
// line carries the line numbers of the record below it. Every row and rule line goes
// through the pager, which may stop the listing; a closing rule line ends it, unless
// the pager stopped at a rule line.
#include <cstdio>
#include <cstring>

#include "compare/diff_list.h"
#include "console/display_width.h"
#include "console/packed_text.h"
#include "console/safe_name.h"
#include "files/compare_side.h"
#include "files/path_name.h"
#include "listing/emitter.h"
#include "listing/listing.h"

// The marks of one row: before each cell's number (with line numbers) and in the
// middle column (without).
struct RowMarks {
    char markA;
    char markB;
    char middle;
};

// The emitter of the side-by-side style.
class SideBySideEmitter final : public ListingEmitter {
public:
    SideBySideEmitter(ListingState& listing, const ListingSides& sides)
        : ListingEmitter(true, true),
          listing(listing),
          sides(sides),
          lineNumbers((listing.settings.flags & LINE_NUMBERS) != 0),
          allLines((listing.settings.flags & ALL_LINES) != 0),
          marksCuts((listing.settings.flags & LINUX_VIEW) != 0 && sides.directories &&
                    (listing.settings.flags & FOLD_LINES) == 0) {}

    void begin() override;
    bool rule(std::int32_t lineA, std::int32_t lineB) override;
    bool record(ListedRecord& record) override;
    void end() override;

private:
    RowMarks marksOf(const ListedRecord& record) const;
    int buildRow(ListedRecord& record, std::int32_t numA, std::int32_t numB,
                 const RowMarks& marks);

    ListingState& listing;
    const ListingSides& sides;
    const bool lineNumbers;     // LINE_NUMBERS: numbered cells, no middle column
    const bool allLines;        // ALL_LINES: every record is listed
    const bool marksCuts;       // an entry line cut at its cell shows a mark (Linux view)
    bool stoppedAtRule = false;  // the pager stopped at a rule line: no closing one
};

// The columns of the first cell with the column after it: the marker column without
// line numbers, the number marker and its blank with them.
static int leftWidthOf(const CellWidths& cells, bool lineNumbers) {
    return cells.columnWidth + (lineNumbers ? 2 : 1);
}

// Prints the names of the two sides over their cells, with their control bytes as "?";
// in the Linux view a first name as wide as its cell or wider is followed by a blank.
// Cannot fail.
void SideBySideEmitter::begin() {
    const int width = leftWidthOf(listing.cells, lineNumbers);
    const int printed = printName(firstSideName(sides));
    if (printed < width)
        std::printf("%*s", width - printed, "");
    else if ((listing.settings.flags & LINUX_VIEW) != 0)
        std::putchar(' ');  // a long first path stays apart from the second
    printName(sides.side2.displayName());
    std::putchar('\n');
}

// Writes a copy of the rule line into out with the 1-based numbers of lineA and lineB
// written over its start and over rightStart (a negative line gives no number), and a
// line end; gives the copy's length. out must hold the rule's length and one byte more.
// Cannot fail.
static int numberedRule(char* out, const String& ruleLine, int rightStart, std::int32_t lineA,
                        std::int32_t lineB) {
    const int length = ruleLine.length();
    std::memcpy(out, ruleLine.text(), static_cast<std::size_t>(length));
    const std::int32_t lines[2] = {lineA, lineB};
    const int starts[2] = {0, rightStart};
    for (int side = 0; side < 2; ++side) {
        if (lines[side] < 0 || starts[side] >= length)
            continue;
        char digits[24];
        int count =
            std::snprintf(digits, sizeof digits, "%04ld", static_cast<long>(lines[side]) + 1);
        if (count > length - starts[side])
            count = length - starts[side];
        std::memcpy(out + starts[side], digits, static_cast<std::size_t>(count));
    }
    out[length] = '\n';
    return length + 1;
}

// Prints the rule line: as it is, or in a text comparison listed by differences with
// the numbers of lineA and lineB (see numberedRule), built in the row buffer. A rule
// that could not be made prints as an empty line. True when the pager says stop.
bool SideBySideEmitter::rule(std::int32_t lineA, std::int32_t lineB) {
    const String& ruleLine = listing.ruleLine;
    const bool numbered = !sides.directories && !lineNumbers && !allLines;
    if (numbered && ruleLine.text() != nullptr) {
        const int length = numberedRule(listing.rowBuffer, ruleLine, listing.cells.columnWidth + 1,
                                        lineA, lineB);
        std::fwrite(listing.rowBuffer, 1, static_cast<std::size_t>(length), stdout);
    } else {
        std::printf("%s\n", ruleLine.text() != nullptr ? ruleLine.text() : "");
    }
    stoppedAtRule = listing.pager.step();
    return stoppedAtRule;
}

// The marks of the record's first row: "+" before both numbers of a difference listed
// with its context, or the middle column's "<", ">" or "+" for a difference; in a
// directory comparison the middle column says which entry is newer. Cannot fail.
RowMarks SideBySideEmitter::marksOf(const ListedRecord& record) const {
    const char plain = lineNumbers ? ' ' : '|';
    RowMarks marks = {plain, plain, '|'};
    const bool different = (record.kind & REC_DIFFERENT) != 0;
    if (different && lineNumbers) {
        if (allLines || listing.settings.contextLines != 0)
            marks.markA = marks.markB = '+';
    } else if (different) {
        marks.middle = record.numA < 0 ? '>' : record.numB < 0 ? '<' : '+';
    }
    if (sides.directories && !lineNumbers) {
        const int newer = compareEntryDates(sides.side1, sides.side2, record.numA, record.numB);
        marks.middle = newer > 0 ? '>' : newer < 0 ? '<' : different ? '+' : '|';
    }
    return marks;
}

// The mark an entry line of the Linux view cut at the end of its cell shows in its last
// column: an ellipsis where the cells count UTF-8 columns, else ">" (the mark a Linux
// editor shows for a line that goes on past the window).
static const char CUT_MARK_UTF8[] = "\xE2\x80\xA6";
static constexpr char CUT_MARK = '>';

// Puts the cut mark over the last column of a cell of `bytes` bytes that takes *columns
// columns, whose text goes on beyond it: its last character of one column or more
// becomes the mark, together with the characters of no column after it. Gives the
// cell's new bytes and updates *columns; an empty cell stays empty. The buffer has room,
// since the mark takes no more bytes than a column may. Cannot fail.
static int markCut(const CellWidths& cells, char* cell, int bytes, int* columns) {
    int start = bytes;
    int width = 0;
    while (start > 0 && width == 0) {
        --start;
        if (!cells.byColumns) {
            width = 1;
            break;
        }
        while (start > 0 && (static_cast<unsigned char>(cell[start]) & 0xC0) == 0x80)
            --start;
        std::uint32_t codePoint = 0;
        utf8Decode(cell + start, bytes - start, &codePoint);
        width = codePointColumns(codePoint);
    }
    if (width == 0)
        return bytes;
    *columns -= width - 1;
    if (!cells.byColumns) {
        cell[start] = CUT_MARK;
        return start + 1;
    }
    std::memcpy(cell + start, CUT_MARK_UTF8, sizeof CUT_MARK_UTF8 - 1);
    return start + static_cast<int>(sizeof CUT_MARK_UTF8 - 1);
}

// Builds one row of the record in the row buffer from the front of its sources (a
// negative number gives an empty cell): the first cell filled with blanks to its
// width, the middle column, the second cell without its trailing blanks and the line
// end. Gives the row's length. Cannot fail.
int SideBySideEmitter::buildRow(ListedRecord& record, std::int32_t numA, std::int32_t numB,
                                const RowMarks& marks) {
    const CellWidths& cells = listing.cells;
    char* row = listing.rowBuffer;
    int columns = 0;
    int cell = cellText(cells, row, record.lineA, numA, marks.markA, lineNumbers, &columns);
    if (marksCuts && numA >= 0 && record.lineA.left > 0)
        cell = markCut(cells, row, cell, &columns);
    int at = fitCell(row, cell, columns, leftWidthOf(cells, lineNumbers));
    if (!lineNumbers) {
        row[at++] = marks.middle;
        row[at++] = ' ';
    }
    cell = cellText(cells, row + at, record.lineB, numB, marks.markB, lineNumbers, &columns);
    if (marksCuts && numB >= 0 && record.lineB.left > 0)
        cell = markCut(cells, row + at, cell, &columns);
    at += trimmedLength(row + at, cell);
    row[at++] = '\n';
    return at;
}

// Prints the record's row, and with FOLD_LINES its continuation rows until both texts
// are used up, asking the pager after each. True when the pager says stop: the
// record's remaining rows are then not printed.
bool SideBySideEmitter::record(ListedRecord& record) {
    const bool foldLines = (listing.settings.flags & FOLD_LINES) != 0;
    RowMarks marks = marksOf(record);
    std::int32_t numA = record.numA;
    std::int32_t numB = record.numB;
    bool stopped = false;
    while (!stopped && (numA >= 0 || numB >= 0)) {
        const int length = buildRow(record, numA, numB, marks);
        std::fwrite(listing.rowBuffer, 1, static_cast<std::size_t>(length), stdout);
        stopped = listing.pager.step();
        if (record.lineA.left == 0)
            numA = -1;
        if (record.lineB.left == 0)
            numB = -1;
        if (!foldLines)
            break;
        marks = {'/', '/', ' '};
    }
    return stopped;
}

// The closing rule line, unless the pager stopped at a rule line. Cannot fail.
void SideBySideEmitter::end() {
    if (!stoppedAtRule)
        printClosingRule(listing);
}

// See emitter.h.
int listSideBySide(ListingState& listing, const ListingSides& sides) {
    SideBySideEmitter emitter(listing, sides);
    return walkListing(listing, sides, emitter);
}
