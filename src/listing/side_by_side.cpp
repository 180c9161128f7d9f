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
// the pager stopped at a rule line. Where paging is off, the rows and rule lines are
// gathered in the listing's batch and reach standard output a buffer at a time
// (row_output.h), the same bytes in the same order.
//
// In colour, the rows of a difference are built exactly as without it, and the colour
// sequences are written around the fitted cells and the middle column as the row goes
// out, so they take no column and every row keeps its width: a line only on the first
// side is red, one only on the second green, and of a changed pair the first line is
// red and the second green, with the bytes from the first to the last that differ
// between the two shown reversed, and its middle mark yellow.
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

// The colour sequences of the terminal (ECMA-48 SGR).
static const char SGR_RED[] = "\x1b[31m";
static const char SGR_GREEN[] = "\x1b[32m";
static const char SGR_YELLOW[] = "\x1b[33m";
static const char SGR_REVERSE[] = "\x1b[7m";
static const char SGR_NO_REVERSE[] = "\x1b[27m";
static const char SGR_RESET[] = "\x1b[0m";

// How the rows of one record are coloured: a colour per cell and for the middle column
// (null for none), and per side the bytes of its whole line, counted from the line's
// start, that are shown reversed (from <= to; equal for none).
struct RowPaint {
    const char* colour[2];
    const char* middle;
    const char* origin[2];  // the start of each side's line, where the counting starts
    std::int64_t from[2];
    std::int64_t to[2];
};

// Where a built row's cells lie: per cell its first byte in the row, the end of its
// text (without padding or trailing blanks), the bytes of its number prefix, and the
// offset in its line of the first text byte.
struct RowCells {
    int start[2];
    int end[2];
    int prefix[2];
    std::int32_t offset[2];
    int middle;  // the middle column's byte in the row, -1 with line numbers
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
    // Whole lines for folded rows, and for the colours of a changed pair (paintOf); a
    // row without either shows no more of a line than its cell.
    bool wantsWholeLines(std::uint8_t kind, bool onBothSides) const override {
        return (listing.settings.flags & FOLD_LINES) != 0 ||
               (listing.colour && (kind & REC_DIFFERENT) != 0 && onBothSides);
    }

private:
    RowMarks marksOf(const ListedRecord& record) const;
    int buildRow(ListedRecord& record, std::int32_t numA, std::int32_t numB,
                 const RowMarks& marks, RowCells* where);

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
// The rows and rule lines after it are gathered in the listing's batch when paging is
// off. Cannot fail.
void SideBySideEmitter::begin() {
    const int width = leftWidthOf(listing.cells, lineNumbers);
    const int printed = printName(firstSideName(sides));
    if (printed < width)
        std::printf("%*s", width - printed, "");
    else if ((listing.settings.flags & LINUX_VIEW) != 0)
        std::putchar(' ');  // a long first path stays apart from the second
    printName(sides.side2.displayName());
    std::putchar('\n');
    listing.startRowBatch();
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
        listing.put(listing.rowBuffer, static_cast<std::size_t>(length));
    } else {
        const char* text = ruleLine.text() != nullptr ? ruleLine.text() : "";
        listing.put(text, std::strlen(text));
        listing.put("\n", 1);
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

// The bytes of the source that the last cell took: how far its text moved from before.
// Cannot fail.
static int takenFrom(const CellSource& source, const char* before) {
    return source.text == nullptr || before == nullptr ? 0 : static_cast<int>(source.text - before);
}

// Builds one row of the record in the row buffer from the front of its sources (a
// negative number gives an empty cell): the first cell filled with blanks to its
// width, the middle column, the second cell without its trailing blanks and the line
// end, and notes in *where where its cells lie. Gives the row's length. Cannot fail.
int SideBySideEmitter::buildRow(ListedRecord& record, std::int32_t numA, std::int32_t numB,
                                const RowMarks& marks, RowCells* where) {
    const CellWidths& cells = listing.cells;
    char* row = listing.rowBuffer;
    int columns = 0;
    const char* before = record.lineA.text;
    int cell = cellText(cells, row, record.lineA, numA, marks.markA, lineNumbers, &columns);
    where->start[0] = 0;
    where->prefix[0] = cell - takenFrom(record.lineA, before);
    if (marksCuts && numA >= 0 && record.lineA.left > 0)
        cell = markCut(cells, row, cell, &columns);
    const int width = leftWidthOf(cells, lineNumbers);
    where->end[0] = columns > width ? cell - (columns - width) : cell;
    int at = fitCell(row, cell, columns, width);
    where->middle = -1;
    if (!lineNumbers) {
        where->middle = at;
        row[at++] = marks.middle;
        row[at++] = ' ';
    }
    before = record.lineB.text;
    cell = cellText(cells, row + at, record.lineB, numB, marks.markB, lineNumbers, &columns);
    where->start[1] = at;
    where->prefix[1] = cell - takenFrom(record.lineB, before);
    if (marksCuts && numB >= 0 && record.lineB.left > 0)
        cell = markCut(cells, row + at, cell, &columns);
    at += trimmedLength(row + at, cell);
    where->end[1] = at;
    row[at++] = '\n';
    return at;
}

// Moves *at back to the first byte of the UTF-8 character it lies in, not before 0.
// Cannot fail.
static void toCharacterStart(const char* text, std::int64_t* at) {
    while (*at > 0 && (static_cast<unsigned char>(text[*at]) & 0xC0) == 0x80)
        --*at;
}

// Moves *at on past the continuation bytes of a UTF-8 character, not past length.
// Cannot fail.
static void toCharacterEnd(const char* text, std::int64_t length, std::int64_t* at) {
    while (*at < length && (static_cast<unsigned char>(text[*at]) & 0xC0) == 0x80)
        ++*at;
}

// The colours of the rows of a listed record: none for an equal one; red for a line
// only on the first side, green for one only on the second, and for a changed pair
// both, with the bytes from the first to the last that differ reversed (widened to
// whole UTF-8 characters). Reads the sources before any cell takes from them. Cannot
// fail.
static RowPaint paintOf(const ListedRecord& record) {
    RowPaint paint = {{nullptr, nullptr}, nullptr, {record.lineA.text, record.lineB.text},
                      {0, 0}, {0, 0}};
    if ((record.kind & REC_DIFFERENT) == 0)
        return paint;
    const bool onA = record.numA >= 0;
    const bool onB = record.numB >= 0;
    paint.colour[0] = onA ? SGR_RED : nullptr;
    paint.colour[1] = onB ? SGR_GREEN : nullptr;
    paint.middle = onA && onB ? SGR_YELLOW : onA ? SGR_RED : SGR_GREEN;
    if (!onA || !onB || record.lineA.text == nullptr || record.lineB.text == nullptr)
        return paint;
    const char* a = record.lineA.text;
    const char* b = record.lineB.text;
    const std::int64_t lengthA = record.lineA.left;
    const std::int64_t lengthB = record.lineB.left;
    const std::int64_t shorter = lengthA < lengthB ? lengthA : lengthB;
    std::int64_t first = 0;
    while (first < shorter && a[first] == b[first])
        ++first;
    std::int64_t last = 0;  // equal bytes at the ends, not reaching into the equal front
    while (last < shorter - first && a[lengthA - 1 - last] == b[lengthB - 1 - last])
        ++last;
    std::int64_t firstA = first;
    std::int64_t firstB = first;
    toCharacterStart(a, &firstA);
    toCharacterStart(b, &firstB);
    std::int64_t endA = lengthA - last;
    std::int64_t endB = lengthB - last;
    toCharacterEnd(a, lengthA, &endA);
    toCharacterEnd(b, lengthB, &endB);
    paint.from[0] = firstA;
    paint.to[0] = endA;
    paint.from[1] = firstB;
    paint.to[1] = endB;
    return paint;
}

// Sends a NUL-terminated text through the listing's output. Cannot fail.
static void putText(ListingState& listing, const char* text) {
    listing.put(text, std::strlen(text));
}

// Writes bytes [from, to) of row in colour, the part [reverseFrom, reverseTo) of them
// reversed, and ends the colour; the part is counted in 64 bits, as it lies in a line
// that may be far longer than the row. Cannot fail.
static void writePainted(ListingState& listing, const char* row, int from, int to,
                         const char* colour, std::int64_t reverseFrom, std::int64_t reverseTo) {
    if (from >= to)
        return;
    if (reverseFrom < from)
        reverseFrom = from;
    if (reverseTo > to)
        reverseTo = to;
    putText(listing, colour);
    if (reverseFrom >= reverseTo) {
        listing.put(row + from, static_cast<std::size_t>(to - from));
    } else {
        listing.put(row + from, static_cast<std::size_t>(reverseFrom - from));
        putText(listing, SGR_REVERSE);
        listing.put(row + reverseFrom, static_cast<std::size_t>(reverseTo - reverseFrom));
        putText(listing, SGR_NO_REVERSE);
        listing.put(row + reverseTo, static_cast<std::size_t>(to - reverseTo));
    }
    putText(listing, SGR_RESET);
}

// Writes the built row of length bytes with the colours of paint around its cells and
// its middle column; the bytes written between the sequences are the row's. Cannot
// fail.
static void writeColouredRow(ListingState& listing, const char* row, int length,
                             const RowCells& where, const RowPaint& paint,
                             const char* const lines[2]) {
    int at = 0;
    for (int side = 0; side < 2; ++side) {
        const int start = where.start[side];
        if (side == 1 && where.middle >= 0) {
            listing.put(row + at, static_cast<std::size_t>(where.middle - at));
            const char* mark = paint.middle != nullptr ? paint.middle : SGR_RESET;
            writePainted(listing, row, where.middle, where.middle + 1, mark, 0, 0);
            at = where.middle + 1;
        }
        listing.put(row + at, static_cast<std::size_t>(start - at));
        at = start;
        if (paint.colour[side] == nullptr)
            continue;
        // The line's bytes from offset on are the cell's from its prefix on.
        const std::int64_t offset = lines[side] - paint.origin[side];
        const std::int64_t textStart = start + where.prefix[side];
        writePainted(listing, row, start, where.end[side], paint.colour[side],
                     textStart + (paint.from[side] - offset),
                     textStart + (paint.to[side] - offset));
        at = where.end[side];
    }
    listing.put(row + at, static_cast<std::size_t>(length - at));
}

// Prints the record's row, and with FOLD_LINES its continuation rows until both texts
// are used up, asking the pager after each. True when the pager says stop: the
// record's remaining rows are then not printed.
bool SideBySideEmitter::record(ListedRecord& record) {
    const bool foldLines = (listing.settings.flags & FOLD_LINES) != 0;
    RowMarks marks = marksOf(record);
    const RowPaint paint = paintOf(record);
    const bool coloured = listing.colour && (record.kind & REC_DIFFERENT) != 0;
    std::int32_t numA = record.numA;
    std::int32_t numB = record.numB;
    bool stopped = false;
    while (!stopped && (numA >= 0 || numB >= 0)) {
        const char* lines[2] = {record.lineA.text, record.lineB.text};  // where the row starts
        RowCells where;
        const int length = buildRow(record, numA, numB, marks, &where);
        if (coloured)
            writeColouredRow(listing, listing.rowBuffer, length, where, paint, lines);
        else
            listing.put(listing.rowBuffer, static_cast<std::size_t>(length));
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

// The rows gathered so far, then the closing rule line, unless the pager stopped at a
// rule line. Cannot fail.
void SideBySideEmitter::end() {
    listing.flushRows();
    if (!stoppedAtRule)
        printClosingRule(listing);
}

// See emitter.h.
int listSideBySide(ListingState& listing, const ListingSides& sides) {
    SideBySideEmitter emitter(listing, sides);
    return walkListing(listing, sides, emitter);
}
