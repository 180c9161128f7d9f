// The unified diff report style: two text files as the hunks that patch applies to the first to make the second.
//
// The difference list gives one row per line pairing: a row with a line on both sides
// is equal, or a changed pair (a removed and an added line); a row with a line on one
// side only is a removed or an added line. Each side's lines appear in the rows in
// their order, each once. The list calls two lines equal when their text is, whatever
// their line ends; patch does not, so without /C, /S and /B an equal row whose two
// lines differ in their bytes with the line end (LF against CR LF, a last line with
// and without one) counts as a changed pair here. With them the normalised lines
// decide, and the context lines written are the second file's.
//
// The first pass reads every line of both files back with its line end, gives each row
// its kind in one byte, and checks that every line but the last of its file ends in a
// line feed: patch counts lines at line feeds only, so a line ended by a lone CR, a
// Ctrl-Z or a NUL cannot be written. The second pass makes the hunks from the kinds
// alone: a hunk holds the rows from N rows of context before a change to N after the
// last change that follows the one before it within 2N equal rows, so hunks are
// exactly N lines apart from the changes (fewer only at the ends of the files) and
// never overlap. In a hunk each equal row is a context line; each stretch of other rows
// gives its removed lines, then its added lines, which are consecutive lines of their
// files since the rows keep the order of both sides.
#include <cstdio>
#include <cstring>

#include "compare/diff_list.h"
#include "console/packed_text.h"
#include "files/compare_side.h"
#include "listing/emitter.h"
#include "listing/listing.h"
#include "platform/dosfs.h"
#include "support/alloc.h"
#include "text/hashed_text_file.h"
#include "text/line_fetcher.h"

namespace {

// The kinds of a row, as the first pass gives them.
enum RowKind : unsigned char { ROW_SAME = 0, ROW_CHANGED = 1, ROW_REMOVED = 2, ROW_ADDED = 3 };

// Lines of side 1 and of side 2 that a row of this kind holds.
int linesOf1(unsigned char kind) {
    return kind == ROW_ADDED ? 0 : 1;
}
int linesOf2(unsigned char kind) {
    return kind == ROW_REMOVED ? 0 : 1;
}

// What the writing of a unified diff works with.
struct UnifiedRun {
    ListingState& listing;
    HashedTextFile& text1;
    HashedTextFile& text2;
    unsigned char* kinds = nullptr;  // one RowKind per row of the list
    std::int32_t rows = 0;
    std::int32_t context = 0;  // N, the context lines around a change
    bool byBytes = true;       // no /C, /S or /B: the lines' bytes with their ends decide
    bool failed = false;       // the second pass stopped at a line it could not read back
};

// Notes the side of a line that could not be held for want of memory in the listing.
// Cannot fail.
void noteMemory(UnifiedRun& run) {
    for (int which = 0; which < 2; ++which)
        if (run.listing.fetchers[which]->outOfMemory() && run.listing.failedSide < 0)
            run.listing.failedSide = which;
}

// True when the whole bytes of a line end as patch needs them: in a line feed, or
// anyhow for the last line of its file. Cannot fail.
bool patchableEnd(const char* bytes, std::int64_t length, bool last) {
    return last || (length > 0 && bytes[length - 1] == '\n');
}

// The first pass: the kind of each row into run.kinds. 0 when done; 1 when a line
// cannot be read back or the rows do not hold each side's lines once in order (the
// diff cannot be written then); 2 when a line ends in a way no unified diff can hold.
int classifyRows(UnifiedRun& run) {
    DiffList& list = run.listing.list;
    LineFetcher& fetcher1 = *run.listing.fetchers[0];
    LineFetcher& fetcher2 = *run.listing.fetchers[1];
    std::int32_t next1 = 0;  // the line of each side the next row must hold
    std::int32_t next2 = 0;
    for (std::int32_t position = 0; position < run.rows; ++position) {
        const DiffRecord* row = list.recordAt(position);
        if (row == nullptr)
            return 1;
        const char* bytes1 = nullptr;
        const char* bytes2 = nullptr;
        std::int64_t length1 = 0;  // a line may pass 2 GiB
        std::int64_t length2 = 0;
        if (row->index1 >= 0) {
            if (row->index1 != next1++ ||
                !fetcher1.fetchWhole(run.text1, row->index1, &bytes1, &length1)) {
                noteMemory(run);
                return 1;
            }
            if (!patchableEnd(bytes1, length1, next1 == run.text1.lineCount))
                return 2;
        }
        if (row->index2 >= 0) {
            if (row->index2 != next2++ ||
                !fetcher2.fetchWhole(run.text2, row->index2, &bytes2, &length2)) {
                noteMemory(run);
                return 1;
            }
            if (!patchableEnd(bytes2, length2, next2 == run.text2.lineCount))
                return 2;
        }
        unsigned char kind = ROW_SAME;
        if (bytes1 == nullptr)
            kind = ROW_ADDED;
        else if (bytes2 == nullptr)
            kind = ROW_REMOVED;
        else if ((row->flags & REC_DIFFERENT) != 0)
            kind = ROW_CHANGED;
        else if (run.byBytes &&
                 (length1 != length2 ||
                  std::memcmp(bytes1, bytes2, static_cast<std::size_t>(length1)) != 0))
            kind = ROW_CHANGED;
        run.kinds[position] = kind;
    }
    return next1 == run.text1.lineCount && next2 == run.text2.lineCount ? 0 : 1;
}

// Writes one line of the diff: the mark, the line's whole bytes, and for a line without
// a line end (the last of its file) a line end and patch's note of it. True when the
// pager says stop, and when the line cannot be read back (the first pass read it, so
// memory or a read failed since): then nothing of it is written and run.failed is set.
bool writeLine(UnifiedRun& run, int which, std::int32_t index, char mark) {
    HashedTextFile& text = which == 0 ? run.text1 : run.text2;
    const char* bytes = nullptr;
    std::int64_t length = 0;
    if (!run.listing.fetchers[which]->fetchWhole(text, index, &bytes, &length)) {
        run.failed = true;
        noteMemory(run);
        return true;
    }
    ListingState& listing = run.listing;
    listing.put(&mark, 1);
    if (length > 0)
        listing.put(bytes, static_cast<std::size_t>(length));
    if (length == 0 || bytes[length - 1] != '\n') {
        static const char NO_NEWLINE[] = "\n\\ No newline at end of file\n";
        listing.put(NO_NEWLINE, sizeof NO_NEWLINE - 1);
        if (run.listing.pager.step())
            return true;
    }
    return run.listing.pager.step();
}

// Writes the line range of a hunk header into out (of size bytes), as diff -u writes
// it: "start,count", the count left out when it is 1; an empty range starts at the line
// before it. Gives its length. Cannot fail.
int printRange(char* out, std::size_t size, std::int32_t before, std::int32_t count) {
    int length;
    if (count == 1)
        length = std::snprintf(out, size, "%ld", static_cast<long>(before + 1));
    else
        length = std::snprintf(out, size, "%ld,%ld",
                               static_cast<long>(count == 0 ? before : before + 1),
                               static_cast<long>(count));
    return length > 0 ? length : 0;
}

// Writes the hunk of rows first to end - 1, whose first row comes after line1 lines of
// side 1 and line2 of side 2. True when the pager says stop.
bool writeHunk(UnifiedRun& run, std::int32_t first, std::int32_t end, std::int32_t line1,
               std::int32_t line2) {
    std::int32_t count1 = 0;
    std::int32_t count2 = 0;
    for (std::int32_t r = first; r < end; ++r) {
        count1 += linesOf1(run.kinds[r]);
        count2 += linesOf2(run.kinds[r]);
    }
    // "@@ -", two ranges of at most 23 characters each, " +" and " @@\n".
    char header[64];
    std::memcpy(header, "@@ -", 4);
    int at = 4;
    at += printRange(header + at, sizeof header - static_cast<std::size_t>(at), line1, count1);
    std::memcpy(header + at, " +", 2);
    at += 2;
    at += printRange(header + at, sizeof header - static_cast<std::size_t>(at), line2, count2);
    std::memcpy(header + at, " @@\n", 4);
    at += 4;
    run.listing.put(header, static_cast<std::size_t>(at));
    if (run.listing.pager.step())
        return true;
    for (std::int32_t r = first; r < end;) {
        if (run.kinds[r] == ROW_SAME) {
            if (writeLine(run, 1, line2, ' '))
                return true;
            ++line1;
            ++line2;
            ++r;
            continue;
        }
        std::int32_t stretchEnd = r;
        std::int32_t removed = 0;
        std::int32_t added = 0;
        for (; stretchEnd < end && run.kinds[stretchEnd] != ROW_SAME; ++stretchEnd) {
            removed += linesOf1(run.kinds[stretchEnd]);
            added += linesOf2(run.kinds[stretchEnd]);
        }
        for (std::int32_t k = 0; k < removed; ++k)
            if (writeLine(run, 0, line1 + k, '-'))
                return true;
        for (std::int32_t k = 0; k < added; ++k)
            if (writeLine(run, 1, line2 + k, '+'))
                return true;
        line1 += removed;
        line2 += added;
        r = stretchEnd;
    }
    return false;
}

// The second pass: every hunk, in order. True when there was one.
bool writeHunks(UnifiedRun& run) {
    const std::int32_t n = run.context;
    std::int32_t line1 = 0;  // lines of each side in the rows before row `at`
    std::int32_t line2 = 0;
    std::int32_t at = 0;
    bool wrote = false;
    std::int32_t change = 0;
    for (;;) {
        while (change < run.rows && run.kinds[change] == ROW_SAME)
            ++change;
        if (change >= run.rows)
            return wrote;
        // The last change of the hunk: the next one follows within 2N equal rows.
        std::int32_t last = change;
        for (std::int32_t r = change + 1; r < run.rows && r - last <= 2 * n + 1; ++r)
            if (run.kinds[r] != ROW_SAME)
                last = r;
        const std::int32_t first = change - n > at ? change - n : at;
        const std::int32_t end = last + 1 + n < run.rows ? last + 1 + n : run.rows;
        for (; at < first; ++at) {
            line1 += linesOf1(run.kinds[at]);
            line2 += linesOf2(run.kinds[at]);
        }
        if (!wrote) {
            wrote = true;
            run.listing.wroteDifference = true;
        }
        if (writeHunk(run, first, end, line1, line2))
            return wrote;
        for (; at < end; ++at) {
            line1 += linesOf1(run.kinds[at]);
            line2 += linesOf2(run.kinds[at]);
        }
        change = last + 1;
    }
}

// Writes a header line: the mark, the name, a tab and the file's modification time as
// diff -u gives it, in local time with the zone's offset (for a missing file, epoch set,
// the epoch in UTC). True when the pager says stop.
bool writeHeader(const char* mark, const char* name, HashedTextFile& text, bool epoch,
                 Pager& pager) {
    if (epoch) {
        std::printf("%s %s\t1970-01-01 00:00:00.000000000 +0000\n", mark, name);
        return pager.step();
    }
    HostFileStamp stamp = text.loadStamp;
    if (!text.stamped)
        hostFileStamp(text.handle, &stamp);
    HostLocalTime local;
    hostLocalTime(stamp.seconds, &local);
    const int offset =
        local.utcOffsetMinutes < 0 ? -local.utcOffsetMinutes : local.utcOffsetMinutes;
    std::printf("%s %s\t%04d-%02d-%02d %02d:%02d:%02d.%09ld %c%02d%02d\n", mark, name, local.year,
                local.month, local.day, local.hour, local.minute, local.second,
                static_cast<long>(stamp.nanoseconds), local.utcOffsetMinutes < 0 ? '-' : '+',
                offset / 60, offset % 60);
    return pager.step();
}

}  // namespace

// See emitter.h. The headers are written before the first hunk, so identical files
// give no output at all.
int listUnified(ListingState& listing, const ListingSides& sides) {
    listing.wroteDifference = false;
    HashedTextFile* text1 = sides.side1.text;
    HashedTextFile* text2 = sides.side2.text;
    if (text1 == nullptr || text2 == nullptr)
        return 0;  // not loaded: the files were found to be the same bytes
    const std::uint16_t normalising = IGNORE_CASE | IGNORE_BLANKS | IGNORE_TRAILING_BLANKS;
    UnifiedRun run = {listing, *text1, *text2};
    run.rows = listing.list.count;
    run.context = listing.settings.contextLinesGiven ? listing.settings.contextLines
                                                     : DEFAULT_UNIFIED_CONTEXT;
    run.byBytes = (listing.settings.flags & normalising) == 0;
    if (listing.prepare(false) != 0)
        return 1;
    run.kinds = static_cast<unsigned char*>(checkedAlloc(static_cast<std::size_t>(run.rows) + 1));
    int result = run.kinds == nullptr ? 1 : classifyRows(run);
    if (result == 0) {
        std::int32_t change = 0;
        while (change < run.rows && run.kinds[change] == ROW_SAME)
            ++change;
        const char* name1 =
            listing.headerNames[0] != nullptr ? listing.headerNames[0] : sides.side1.displayName();
        const char* name2 =
            listing.headerNames[1] != nullptr ? listing.headerNames[1] : sides.side2.displayName();
        if (change < run.rows && !writeHeader("---", name1, *text1, listing.headerEpoch[0], listing.pager) &&
            !writeHeader("+++", name2, *text2, listing.headerEpoch[1], listing.pager)) {
            listing.startRowBatch();  // written out by release
            writeHunks(run);
        }
        if (run.failed)
            result = 1;
        if (change < run.rows)
            listing.wroteDifference = true;
    }
    checkedFree(run.kinds);
    listing.release();
    return result;
}
