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
#include "platform/threads.h"
#include "support/alloc.h"
#include "text/hashed_text_file.h"
#include "text/line_compare.h"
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
    // 1 when the stretches of equal rows were compared beforehand on threads (their rows
    // then hold ROW_SAME or ROW_UNCHECKED in kinds); 0 when the first pass compares
    // them as it meets them, through readers of its own: 0 not prepared yet, 1 ready,
    // -1 without their blocks.
    bool stretchesCompared = false;
    int readersReady = 0;
    LineReader readers[2] = {};
};

// The kind of a row not classified yet, in kinds before the first pass.
constexpr unsigned char ROW_UNCHECKED = 0xFF;

// Rows of an equal record shorter than this are classified line by line.
constexpr std::int32_t STRETCH_ROWS = 4;
// Lists of fewer rows than this a part compare their stretches on the first pass's
// thread; longer ones in up to MAX_STRETCH_PARTS parts on threads beforehand.
constexpr std::int32_t STRETCH_PART_ROWS = 131072;
constexpr int MAX_STRETCH_PARTS = 4;
static_assert(MAX_STRETCH_PARTS <= HOST_MAX_PARTS, "the parts run at once");

// True when lines line1 to line1 + rows - 1 of text1 and line2 on of text2 are, pair
// by pair, the same bytes with their line ends, and each of them ends in a line feed:
// what the line-by-line pass would find for each of these rows (kind ROW_SAME, no line
// that patch cannot take). Neither stretch may hold the last line of its file. The
// lines must start at the same distances on both sides; then the two stretches of
// bytes are compared as wholes through the two readers, a block at a time, and the
// byte before each line start is looked at. False otherwise, also when a read fails or
// comes back short: the rows are then classified line by line. Reads the tables and
// the files only, so that stretches can be compared on several threads. Cannot fail.
bool sameStretch(LineReader* readers, HashedTextFile& text1, HashedTextFile& text2,
                 std::int32_t line1, std::int32_t line2, std::int32_t rows) {
    const std::int64_t start1 = text1.lineOffset(line1);
    const std::int64_t start2 = text2.lineOffset(line2);
    for (std::int32_t j = 1; j <= rows; ++j) {
        if (text1.lineOffset(line1 + j) - start1 != text2.lineOffset(line2 + j) - start2)
            return false;
    }
    const std::int64_t total = text1.lineOffset(line1 + rows) - start1;
    std::int64_t done = 0;
    std::int32_t line = line1 + 1;  // the next line start whose byte before is to be seen
    while (done < total) {
        const unsigned char* bytes1 = nullptr;
        const unsigned char* bytes2 = nullptr;
        const std::int32_t held1 = readers[0].hold(start1 + done, total - done, &bytes1);
        const std::int32_t held2 = readers[1].hold(start2 + done, total - done, &bytes2);
        if (held1 <= 0 || held2 <= 0)
            return false;
        std::int64_t chunk = held1 < held2 ? held1 : held2;
        if (chunk > total - done)
            chunk = total - done;
        if (std::memcmp(bytes1, bytes2, static_cast<std::size_t>(chunk)) != 0)
            return false;
        for (; line <= line1 + rows; ++line) {
            const std::int64_t end = text1.lineOffset(line) - start1 - 1;  // a line's last byte
            if (end >= done + chunk)
                break;
            if (bytes1[end - done] != '\n')
                return false;
        }
        done += chunk;
    }
    return line > line1 + rows;
}

// The rows of an equal record from its row k on that one stretch takes: up to the
// record's end, short of each file's last line.
std::int32_t stretchRows(const UnifiedRun& run, const DiffRecord& record, std::int32_t k) {
    std::int32_t rows = record.rows - k;
    const std::int32_t line1 = record.index1 + k;
    const std::int32_t line2 = record.index2 + k;
    if (rows > run.text1.lineCount - 1 - line1)
        rows = run.text1.lineCount - 1 - line1;
    if (rows > run.text2.lineCount - 1 - line2)
        rows = run.text2.lineCount - 1 - line2;
    return rows;
}

// One part of the comparison of stretches beforehand: the records of the list's
// blocks from `first` up to `end` (null for the last).
struct StretchPart : HeapObject {
    UnifiedRun* run = nullptr;
    DiffBlock* first = nullptr;
    DiffBlock* end = nullptr;
    LineReader readers[2] = {};
};

// Compares the stretch of each equal record of the part from its first row on, and
// gives its rows ROW_SAME in kinds when they are the same. Without its readers' blocks
// the part leaves its rows unchecked. Cannot fail.
void compareStretches(void* raw) {
    StretchPart& part = *static_cast<StretchPart*>(raw);
    UnifiedRun& run = *part.run;
    if (part.readers[0].prepare(run.text1.handle) != 0 ||
        part.readers[1].prepare(run.text2.handle) != 0)
        return;
    for (DiffBlock* block = part.first; block != part.end; block = block->next) {
        std::int32_t row = block->firstRow;
        for (int at = 0; at < block->used; ++at) {
            const DiffRecord& record = block->records[at];
            if (isEqualRecord(record)) {
                const std::int32_t rows = stretchRows(run, record, 0);
                if (rows >= STRETCH_ROWS &&
                    sameStretch(part.readers, run.text1, run.text2, record.index1, record.index2, rows))
                    std::memset(run.kinds + row, ROW_SAME, static_cast<std::size_t>(rows));
            }
            row += record.rows;
        }
    }
}

// For a long list without /C, /S or /B: compares the stretches of equal rows in parts
// on threads before the first pass, which then takes the rows found the same as they
// are. Does nothing for a short list, or when the threads cannot be had. Cannot fail.
void compareStretchesAhead(UnifiedRun& run) {
    if (!run.byBytes)
        return;
    int parts = static_cast<int>(run.rows / STRETCH_PART_ROWS);
    if (parts > MAX_STRETCH_PARTS)
        parts = MAX_STRETCH_PARTS;
    if (parts < 2)
        return;
    std::int32_t blocks = 0;
    for (DiffBlock* block = run.listing.list.first; block != nullptr; block = block->next)
        ++blocks;
    if (blocks < parts)
        return;
    StretchPart* work = new StretchPart[MAX_STRETCH_PARTS];
    if (work == nullptr)
        return;
    std::memset(run.kinds, ROW_UNCHECKED, static_cast<std::size_t>(run.rows));
    DiffBlock* block = run.listing.list.first;
    std::int32_t reached = 0;  // blocks given to the parts so far
    for (int p = 0; p < parts; ++p) {
        work[p].run = &run;
        work[p].first = block;
        const std::int32_t until = static_cast<std::int32_t>(static_cast<std::int64_t>(blocks) * (p + 1) / parts);
        for (; reached < until; ++reached)
            block = block->next;
        work[p].end = block;
    }
    hostRunParts(compareStretches, work, sizeof work[0], parts);
    delete[] work;
    run.stretchesCompared = true;
}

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
        if (run.byBytes && row->index1 == next1 && row->index2 == next2 &&
            (row->flags & REC_DIFFERENT) == 0 && list.foundBlock != nullptr) {
            // An equal row: its record, short of each file's last line, as one
            // stretch when it is long enough, compared beforehand or now.
            const DiffRecord& record = list.foundBlock->records[list.foundAt];
            const std::int32_t k = position - list.foundRow;
            const std::int32_t rows = stretchRows(run, record, k);
            // Only from a record's first row: a record whose stretch is not the same is
            // classified line by line, each of its lines read once.
            bool same = false;
            if (k != 0 || rows < STRETCH_ROWS) {
                same = false;
            } else if (run.stretchesCompared) {
                same = run.kinds[position] == ROW_SAME;
            } else {
                if (run.readersReady == 0) {
                    run.readersReady = run.readers[0].prepare(run.text1.handle) == 0 &&
                                               run.readers[1].prepare(run.text2.handle) == 0
                                           ? 1
                                           : -1;
                }
                same = run.readersReady > 0 &&
                       sameStretch(run.readers, run.text1, run.text2, next1, next2, rows);
            }
            if (same) {
                std::memset(run.kinds + position, ROW_SAME, static_cast<std::size_t>(rows));
                next1 += rows;
                next2 += rows;
                position += rows - 1;
                continue;
            }
        }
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
    if (run.kinds != nullptr)
        compareStretchesAhead(run);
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
