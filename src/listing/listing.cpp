// The difference listing of a run: its buffers and widths, and the choice of the emitter of its report style.
//
// A listing is printed by one emitter per report style (side_by_side.cpp,
// message_lines.cpp, file_blocks.cpp, compiler_lines.cpp), driven by the record walk (listing_walk.cpp),
// which reads the listed lines back and expands their tabs (cells.cpp). The buffers
// the walk and the emitters share live in the ListingState, made per listing. With /U
// two texts are written as a unified diff instead (unified_diff.cpp), which walks the
// whole list itself.
#include "listing/listing.h"

#include <cstdio>

#include "compare/diff_list.h"
#include "files/compare_side.h"
#include "files/path_name.h"
#include "listing/emitter.h"
#include "listing/row_output.h"
#include "support/alloc.h"
#include "text/line_fetcher.h"

// The bytes of the row buffer for these widths: the first cell (built in up to
// lineBufferSize bytes, then cut to its width), the blanks that pad it to its width (at
// most columnWidth + 2), the middle column and its blank, the second cell and the line
// end; and at least a numbered rule line, the page width and its line end.
static int rowSizeFor(const CellWidths& cells, int pageWidth) {
    int rowSize = 2 * cells.lineBufferSize + 4;
    if (cells.byColumns)
        rowSize += cells.columnWidth + 2;
    if (rowSize < pageWidth + 2)
        rowSize = pageWidth + 2;
    return rowSize;
}

// See listing.h.
int ListingState::prepare(bool columnsWanted) {
    release();
    failedSide = -1;
    cells.columnWidth = (settings.pageWidth - 2) / 2;
    if (cells.columnWidth < 0)
        cells.columnWidth = 0;
    cells.byColumns = cellsCountColumns && columnsWanted;
    const int bytesPerColumn = cells.byColumns ? BYTES_PER_COLUMN : 1;
    cells.lineBufferSize = cells.columnWidth * bytesPerColumn + LINE_BUFFER_EXTRA;
    const int rowSize = rowSizeFor(cells, settings.pageWidth);
    rowBuffer = static_cast<char*>(checkedAlloc(static_cast<std::size_t>(rowSize)));
    bool ready = rowBuffer != nullptr;
    for (int which = 0; which < 2 && ready; ++which) {
        fetchers[which] = new LineFetcher;
        ready = fetchers[which] != nullptr && fetchers[which]->prepare() == 0;
    }
    char digits[24];
    cells.numberWidth =
        std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(list.count));
    if (!ready)
        release();
    return ready ? 0 : 1;
}

// See listing.h.
void ListingState::makeRuleLine() {
    const bool lineNumbers = (settings.flags & LINE_NUMBERS) != 0;
    ruleLine.pad(settings.pageWidth, '-');
    if (ruleLine.text() != nullptr && ruleLine.length() > cells.columnWidth + 1)
        ruleLine.data()[cells.columnWidth + 1] = lineNumbers ? ' ' : '+';
}

// See listing.h. Cannot fail.
void ListingState::release() {
    delete rowOutput;  // written out first
    rowOutput = nullptr;
    checkedFree(rowBuffer);
    rowBuffer = nullptr;
    cells.lineBufferSize = 0;
    for (LineFetcher*& fetcher : fetchers) {
        delete fetcher;
        fetcher = nullptr;
    }
    ruleLine.adoptBuffer(nullptr);
}

// See listing.h. Cannot fail.
void ListingState::startRowBatch() {
    if (rowOutput != nullptr || !pager.isOff())
        return;
    rowOutput = new RowOutput;
    if (rowOutput != nullptr && rowOutput->prepare() != 0) {
        delete rowOutput;
        rowOutput = nullptr;
    }
}

// See listing.h. Cannot fail.
void ListingState::put(const char* bytes, std::size_t n) {
    if (rowOutput != nullptr)
        rowOutput->put(bytes, n);
    else
        std::fwrite(bytes, 1, n, stdout);
}

// See listing.h. Cannot fail.
void ListingState::flushRows() {
    if (rowOutput != nullptr)
        rowOutput->flush();
}

// See listing.h. The one place that maps a report style to its emitter.
int printListing(ListingState& listing, PathName& first, CompareSide& side1, CompareSide& side2) {
    const ListingSides sides = {first, side1, side2, first.needsListing() || side2.needsListing()};
    if ((listing.settings.flags & UNIFIED_DIFF) != 0 && !sides.directories)
        return listUnified(listing, sides);
    switch (listing.style) {
        case MessageLines: return listMessageLines(listing, sides);
        case FileBlocks: return listFileBlocks(listing, sides);
        case CompilerLines: return listCompilerLines(listing, sides);
        default: return listSideBySide(listing, sides);
    }
}
