// The listing's emitters: the one interface every report style prints through, and the walk that drives it.
#pragma once

#include <cstdint>

#include "listing/cells.h"

class CompareSide;
class ListingState;
class PathName;

// The paths a listing is printed for.
struct ListingSides {
    PathName& first;     // the first argument as the user named it
    CompareSide& side1;  // the loaded first side
    CompareSide& side2;  // the loaded second side
    bool directories;    // the sides are directory listings, not texts
};

// One record of the walk as an emitter gets it.
struct ListedRecord {
    std::uint8_t kind;   // the record's flags as the walk sees them
    std::int32_t numA;   // line or entry on side 1, -1 for none
    std::int32_t numB;   // line or entry on side 2, -1 for none
    CellSource lineA;    // its text on side 1 (may be null)
    CellSource lineB;    // its text on side 2 (may be null)
    std::int32_t lastA;  // the last line on side 1 of the records before, -1 for none
    std::int32_t lastB;  // the last line on side 2 of the records before, -1 for none
};

// A report style. The walk calls begin once, then for each run of listed records rule
// and record for each of them, and end once; rule and record give true when the pager
// says stop, and the walk then goes on with end at once.
class ListingEmitter {
public:
    // What opens the listing, after the buffers are ready and before the rule line is
    // made. Cannot fail.
    virtual void begin() = 0;
    // A run of listed records starts at the lines lineA and lineB (-1 for none). True
    // when the pager says stop.
    virtual bool rule(std::int32_t lineA, std::int32_t lineB) = 0;
    // One listed record; its sources may be used up. True when the pager says stop.
    virtual bool record(ListedRecord& record) = 0;
    // What closes the listing. Cannot fail.
    virtual void end() = 0;
    // True when the emitter uses the whole text of the lines of a record of this kind
    // (its flags as the walk sees them), with lines on both sides or not; false when it
    // uses no more of each than one cell shows, so that the walk holds only the front
    // of a long line. Cannot fail.
    virtual bool wantsWholeLines(std::uint8_t, bool) const { return true; }

    // True when records in the context of a difference are listed too (text
    // comparisons only); otherwise the differences, or every record with ALL_LINES.
    const bool listsContext;
    // True when the cells may count display columns (the listing's cellsCountColumns).
    const bool countsColumns;

protected:
    ListingEmitter(bool listsContext, bool countsColumns)
        : listsContext(listsContext), countsColumns(countsColumns) {}
    ~ListingEmitter() = default;
};

// The name side 1 is shown by: its shown name when one is set (the Linux view's host
// path, the argument a stream was copied from), else the first argument as the user
// named it (its DOS path). Never null.
const char* firstSideName(const ListingSides& sides);

// Prepares the listing's buffers and walks its difference list through the emitter.
// 0 when the listing was printed, also when the pager stopped it; 1 when the buffers
// cannot be had (nothing is printed then), or when a listed line cannot be held for
// want of memory: the walk then stops before that record, without the closing rule,
// and listing.failedSide names the side (0 or 1). The buffers are released on all ways
// out.
int walkListing(ListingState& listing, const ListingSides& sides, ListingEmitter& emitter);
// Prints the closing rule line of the listing and passes it to the pager. Cannot fail.
void printClosingRule(const ListingState& listing);

// The report styles, one file each: each prints the listing with its emitter and
// returns what walkListing returns.
int listSideBySide(ListingState& listing, const ListingSides& sides);
int listMessageLines(ListingState& listing, const ListingSides& sides);
int listFileBlocks(ListingState& listing, const ListingSides& sides);
int listCompilerLines(ListingState& listing, const ListingSides& sides);
// The unified diff of two text sides (unified_diff.cpp), which walks the whole list
// itself: 0 when written (nothing when the files are the same bytes, also when the
// pager stopped it), and then listing.wroteDifference tells whether it held a hunk; 1
// when its buffers cannot be had or a line cannot be read back (for want of memory
// listing.failedSide names its side); 2 when a line ends in a lone CR, a Ctrl-Z or a
// NUL, which patch would not count as a line end. Nothing is written on the failures,
// but for a line that cannot be read back while the hunks are written: the diff stops
// before it.
int listUnified(ListingState& listing, const ListingSides& sides);
