// The record walk of the listing: which records are listed, their lines read back, and the emitter fed.
//
// The walk goes through the records of the difference list in order. A record is
// listed when it is a difference, when it stands in the context of one (for an emitter
// that lists context, in text comparisons only), or always with ALL_LINES; the others
// are skipped, and of a run of skipped rows alike only the last two are looked at.
// Every listed record reads its line (or directory entry) back from each side, whole
// or, for an emitter that shows no more than a cell of it, the front a cell can show,
// with its tabs expanded, and goes to the emitter with the last line of each side
// before it. A run of listed records begins at the first of them and after skipped
// records; with ALL_LINES also where the equal records meet the others. In a directory
// comparison without ALL_LINES only the first run is begun.
#include "listing/emitter.h"

#include <cstdio>

#include "compare/diff_list.h"
#include "console/packed_text.h"
#include "files/compare_side.h"
#include "listing/listing.h"
#include "support/string.h"
#include "text/hashed_text_file.h"
#include "text/line_fetcher.h"

// Bytes to spare in the front of a long line held for a cell (cellFrontBytes): the bytes
// of a UTF-8 character that fitColumns decodes across the cell's bound (at most 4).
constexpr std::int64_t CELL_FRONT_SPARE = 8;

// Where the walk stands between two records.
struct WalkPlace {
    std::uint8_t previousKind = 0;  // the kind of the last listed record, 0 after skipped ones
    bool runPending = true;         // the next listed record begins a run
    std::int32_t numA = -1;         // the record looked at last, side 1 and side 2
    std::int32_t numB = -1;
    // The last line of each side before the record; -1 before the first record, so
    // that a side without a line so far reports line 1.
    std::int32_t lastA = -1;
    std::int32_t lastB = -1;
};

// The bytes held of a line for an emitter that shows no more of it than a cell: the most
// a cell takes while it is built, EXPAND_LIMIT more, so that a front is too long for its
// tabs to be expanded exactly when the whole line is, and CELL_FRONT_SPARE. A line of no
// more bytes is held whole; of a longer one the cell sees the same bytes as of the whole
// line, so it is the same cell. Cannot fail.
static std::int64_t cellFrontBytes(const CellWidths& cells) {
    return static_cast<std::int64_t>(cells.lineBufferSize) + EXPAND_LIMIT + CELL_FRONT_SPARE;
}

// The text of item number of a side for the cells, or a null text when the number is
// negative or the item cannot be read. Lines of a text come from the side's fetcher,
// whole or the first keep bytes of a longer one; a directory entry's line is made by
// the listing and kept in held. Tabs are expanded into the side's buffer when the line
// qualifies.
static CellSource sourceOf(ListingState& listing, CompareSide& side, int which,
                           std::int32_t number, std::int64_t keep, String& held) {
    CellSource source = {nullptr, 0};
    if (number < 0)
        return source;
    if (side.text != nullptr) {
        const char* text = nullptr;
        std::int64_t kept = 0;
        std::int64_t length = 0;
        if (!listing.fetchers[which]->fetchFront(*side.text, number, keep, &text, &kept, &length))
            return source;
        source = {text, kept};
    } else {
        held.adoptBuffer(String(side.itemText(number)).release());
        if (held.text() == nullptr)
            return source;
        source = {held.text(), held.length()};
    }
    const long expanded = expandTabsInto(source.text, source.left, listing.settings.tabWidth,
                                         listing.cells.byColumns, listing.expanded[which]);
    if (expanded >= 0)
        source = {listing.expanded[which], static_cast<std::int32_t>(expanded)};
    return source;
}

// Moves the walk to the record at position and gives its kind: its flags as the
// emitter lists them. Cannot fail.
static std::uint8_t stepTo(WalkPlace& place, const DiffRecord& found, bool keepContext) {
    std::uint8_t kind = found.flags & (REC_DIFFERENT | REC_SHOWN);
    if (!keepContext)
        kind &= static_cast<std::uint8_t>(~REC_SHOWN);
    if (place.numA >= 0)
        place.lastA = place.numA;
    if (place.numB >= 0)
        place.lastB = place.numB;
    place.numA = found.index1;
    place.numB = found.index2;
    return kind;
}

// Notes a listed record of this kind: a run begins where the kind changes between the
// equal records and the others, except in a directory comparison without ALL_LINES.
static void noteListed(WalkPlace& place, std::uint8_t kind, bool runsByKind) {
    if (kind == place.previousKind)
        return;
    if (runsByKind && (place.previousKind == 0 || kind == 0))
        place.runPending = true;
    place.previousKind = kind;
}

// Reads the record's lines back, whole or as much as the emitter needs, and hands it to
// the emitter, after a rule when a run begins with it. True when the pager says stop,
// and when a line cannot be held for want of memory (listing.failedSide then names its
// side and the record is not printed).
static bool emitRecord(ListingState& listing, const ListingSides& sides,
                       ListingEmitter& emitter, WalkPlace& place, std::uint8_t kind) {
    const std::int64_t keep = emitter.wantsWholeLines(kind, place.numA >= 0 && place.numB >= 0)
                                  ? FETCH_ALL
                                  : cellFrontBytes(listing.cells);
    if (place.runPending) {
        place.runPending = false;
        if (emitter.rule(place.numA, place.numB))
            return true;
    }
    String heldA;
    String heldB;
    ListedRecord record = {kind,
                           place.numA,
                           place.numB,
                           sourceOf(listing, sides.side1, 0, place.numA, keep, heldA),
                           sourceOf(listing, sides.side2, 1, place.numB, keep, heldB),
                           place.lastA,
                           place.lastB};
    for (int which = 0; which < 2; ++which) {
        if (listing.fetchers[which]->outOfMemory()) {
            listing.failedSide = which;
            return true;
        }
    }
    return emitter.record(record);
}

// Walks the records of the list and hands the listed ones to the emitter, until the
// last or until the pager says stop. Cannot fail.
static void walkRecords(ListingState& listing, const ListingSides& sides,
                        ListingEmitter& emitter) {
    const bool allLines = (listing.settings.flags & ALL_LINES) != 0;
    const bool keepContext = emitter.listsContext && !sides.directories && !allLines;
    const bool runsByKind = !sides.directories || allLines;
    DiffList& list = listing.list;
    WalkPlace place;
    bool stopped = false;
    for (std::int32_t position = 0; position < list.count && !stopped; ++position) {
        const DiffRecord* found = list.recordAt(position);
        if (found == nullptr)
            break;
        const std::uint8_t kind = stepTo(place, *found, keepContext);
        if (kind == 0 && !allLines) {
            place.previousKind = 0;
            // Rows alike to this one are not listed either: only the last two of them
            // are looked at, for the line numbers the next listed row reports.
            const std::int32_t alike = list.rowsAlike(position);
            if (alike > 2)
                position += alike - 2;
            continue;
        }
        noteListed(place, kind, runsByKind);
        stopped = emitRecord(listing, sides, emitter, place, kind);
    }
}

// See emitter.h.
const char* firstSideName(const ListingSides& sides) {
    const char* shown = sides.side1.shownName.text();
    if (shown != nullptr && shown[0] != '\0')
        return shown;
    const char* path = sides.first.full.text();
    return path != nullptr ? path : "";
}

// See emitter.h.
int walkListing(ListingState& listing, const ListingSides& sides, ListingEmitter& emitter) {
    if (listing.prepare(emitter.countsColumns) != 0)
        return 1;
    emitter.begin();
    listing.makeRuleLine();
    walkRecords(listing, sides, emitter);
    const bool failed = listing.failedSide >= 0;
    if (!failed)
        emitter.end();
    listing.release();
    return failed ? 1 : 0;
}

// See emitter.h. Cannot fail.
void printClosingRule(const ListingState& listing) {
    const char* rule = listing.ruleLine.text();
    std::printf("%s\n", rule != nullptr ? rule : "");
    listing.pager.step();
}
