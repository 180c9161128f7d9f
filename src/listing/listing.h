// The difference listing of a run: the state it is printed with, and the call that prints it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/packed_text.h"
#include "listing/cells.h"
#include "support/settings.h"
#include "support/string.h"

class CompareSide;
class DiffList;
class LineFetcher;
class PathName;
class RowOutput;

// One listing: what it is printed from, which the caller gives, and the buffers and
// widths it is printed with, which printListing sets up for the report style and
// releases before it returns. The caller makes one per listing, for the difference
// list, settings, report style and pager of its run, and sets cellsCountColumns.
class ListingState {
public:
    ListingState(DiffList& list, const Settings& settings, ReportStyle style, Pager& pager)
        : list(list), settings(settings), style(style), pager(pager) {}
    ~ListingState() { release(); }
    ListingState(const ListingState&) = delete;
    ListingState& operator=(const ListingState&) = delete;

    // Sets the widths for the settings and allocates the row buffer and the readers of
    // the listed lines; the cells count display columns when cellsCountColumns and
    // columnsWanted are both set. 0 when ready; 1 when a buffer cannot be had, and then
    // nothing is held.
    int prepare(bool columnsWanted);
    // Makes the rule line: the page width of "-" with a "+" (a blank with line numbers)
    // after the first cell. Without memory the rule line is empty.
    void makeRuleLine();
    // Frees the buffers and readers; safe when there are none. Cannot fail.
    void release();

    // Gathers what put is given from here on in a RowOutput when paging is off, so that
    // the rows reach standard output in few large writes, made on a thread of their own
    // when they are many; on a terminal, or without the memory for it, every piece is
    // written at once. Cannot fail.
    void startRowBatch();
    // Sends n bytes to standard output: through the RowOutput when there is one, else
    // at once. The bytes reach standard output in the order given either way. Cannot
    // fail (a failed write leaves the stream's error mark).
    void put(const char* bytes, std::size_t n);
    // Writes what the RowOutput holds to standard output and waits for its writes: to
    // be called before anything else is printed. Cannot fail.
    void flushRows();

    DiffList& list;            // the records to list
    const Settings& settings;  // the run's options
    const ReportStyle style;   // the style the records are printed in
    Pager& pager;              // asked after each printed line
    // True when the side-by-side cells count display columns of UTF-8 text rather than
    // bytes: the caller sets it when the user's locale takes UTF-8.
    bool cellsCountColumns = false;
    // True when the side-by-side rows of differences are printed in colour (the caller
    // decides it for the run); the other report styles print none.
    bool colour = false;
    // The names the header lines of a unified diff give the two files, which the caller
    // sets (a null name: the side's shown name); and, set by the unified diff, true when
    // it wrote hunks, which it may also do for files whose list has no difference (the
    // lines differ in their line ends only).
    const char* headerNames[2] = {};
    // True for a side that stands for a missing file (an empty text): its header line
    // gives the epoch as its date, by which patch removes or creates the file.
    bool headerEpoch[2] = {};
    bool wroteDifference = false;
    // The side (0 or 1) of a listed line that could not be held for want of memory, set
    // when printListing gives 1 for it; -1 otherwise.
    int failedSide = -1;

    CellWidths cells;                        // how the cells are measured
    char* rowBuffer = nullptr;               // the row being built, or a numbered rule line
    RowOutput* rowOutput = nullptr;          // the rows not yet written, null for none
    LineFetcher* fetchers[2] = {};           // read the listed lines of a text side back
    String ruleLine;                         // the rule line, null when it could not be made
    char expanded[2][EXPANDED_SIZE] = {};    // the tab-expanded line of each side
};

// Prints the listing's difference list for the first argument and the two loaded
// sides in the listing's report style, or with UNIFIED_DIFF for two texts as a unified
// diff. Returns 0 when the listing was printed, also when the pager stopped it; 1 when
// the row buffer or the readers of the listed lines cannot be allocated (nothing is
// printed then), also when a listed line cannot be held for want of memory (the
// listing then stops there and failedSide names its side); 2 when a unified diff
// cannot hold the files' line ends (see listUnified). Holds no buffer when it returns.
int printListing(ListingState& listing, PathName& first, CompareSide& side1, CompareSide& side2);
