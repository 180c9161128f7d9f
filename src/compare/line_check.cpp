// The check of equal rows on the bytes of their lines, after a text comparison.
#include <cstdint>

#include "compare/diff_list.h"
#include "platform/threads.h"
#include "text/hashed_text_file.h"
#include "text/line_compare.h"

/*
 * The matching links two lines when their CRC-16s and CRC-32s agree, and two lines of
 * different bytes can agree in both. So every row of an equal record is read back and
 * its two lines compared as the options normalise them (LineComparer). The equal rows
 * come in the order of their lines on both sides, so both files are read once more,
 * from the start on. A long list is cut into up to MAX_CHECK_PARTS parts of about
 * equal rows, checked at the same time, part 0 on the calling thread and the others
 * on threads of their own, each with its own comparer and so its own readers: each part
 * reads its stretch of both files in order, and finds its first row not confirmed.
 *
 * While every row is confirmed the list stays as it is, record for record. At the
 * first row that is not, the list is built anew: the records before it are appended
 * again with their own state (0 for an equal record, 1 for a difference), each as one
 * appendRows, which gives exactly what the row-by-row appends of the emission gave;
 * the rows of the equal records from there on are appended in runs of confirmed rows
 * with state 0 and, for each row that is not confirmed, a row with state 1: the
 * changed pair that the emission gives for two unlinked lines face to face. The
 * context marking, done by append, then marks the rows around it as for any other
 * difference. The new list replaces the old one. The rows after the first one not
 * confirmed are checked again while the list is built, in order on this thread: such
 * a row is rare (two lines of different bytes with the same 48 bits of hashes), so the
 * parts' other findings are not kept.
 */

void DiffList::adoptRows(DiffList& other) {
    const bool lost = recordsLost || other.recordsLost;
    clear();
    first = other.first;
    last = other.last;
    current = other.last;
    count = other.count;
    lastState = other.lastState;
    contextLeft = other.contextLeft;
    recordsLost = lost;
    other.first = nullptr;
    other.last = nullptr;
    other.current = nullptr;
    other.foundBlock = nullptr;
    other.count = 0;
}

// Lists of fewer rows are checked in one part: a thread and its two blocks cost more
// than they save. At most MAX_CHECK_PARTS parts: the check runs alone, so it may use
// as many threads as the two loads together (eight measured about 2 ms faster than
// four on a million rows, without a higher peak of memory).
constexpr std::int32_t CHECK_PART_ROWS = 131072;
constexpr int MAX_CHECK_PARTS = 8;
static_assert(MAX_CHECK_PARTS <= HOST_MAX_PARTS, "the parts run at once");

namespace {

// A row of the list: row `k` of record `at` of `block`; a null block for none.
struct RowPlace {
    DiffBlock* block = nullptr;
    int at = 0;
    std::int32_t k = 0;
};

// The place of the row at position (0 <= position < the list's rows). Cannot fail.
RowPlace placeOf(DiffList& list, std::int32_t position) {
    DiffBlock* block = list.first;
    while (block->next != nullptr && block->next->firstRow <= position)
        block = block->next;
    std::int32_t row = block->firstRow;
    int at = 0;
    while (row + block->records[at].rows <= position) {
        row += block->records[at].rows;
        ++at;
    }
    return {block, at, position - row};
}

// One part of the first pass: `rows` rows of the list from `from` on, and the first of
// them that the comparer does not confirm (a null block when every one is).
struct CheckPart {
    RowPlace from;
    std::int32_t rows = 0;
    LineComparer* comparer = nullptr;
    RowPlace found;
};

// Checks the equal rows of one part; see above. Cannot fail.
void checkPart(void* raw) {
    CheckPart& part = *static_cast<CheckPart*>(raw);
    DiffBlock* block = part.from.block;
    int at = part.from.at;
    std::int32_t k = part.from.k;
    std::int32_t left = part.rows;
    while (left > 0 && block != nullptr) {
        if (at >= block->used) {
            block = block->next;
            at = 0;
            continue;
        }
        const DiffRecord& record = block->records[at];
        const std::int32_t end = record.rows - k < left ? record.rows : k + left;
        left -= end - k;
        if (isEqualRecord(record)) {
            const std::int32_t j =
                part.comparer->firstNotSame(record.index1 + k, record.index2 + k, end - k);
            if (j < end - k) {
                part.found = {block, at, k + j};
                return;
            }
        }
        k = 0;
        ++at;
    }
}

// Appends the rows of an equal record from row `from` on to list, checking each:
// confirmed rows in runs with state 0, each other row alone with state 1. Cannot
// fail; a full memory only loses rows (recordsLost).
void appendChecked(DiffList& list, LineComparer& comparer, const DiffRecord& record,
                   std::int32_t from) {
    std::int32_t k = from;
    while (k < record.rows) {
        const std::int32_t same =
            comparer.firstNotSame(record.index1 + k, record.index2 + k, record.rows - k);
        if (same > 0) {
            list.state = 0;
            list.appendRows(record.index1 + k, record.index2 + k, same);
        }
        k += same;
        if (k < record.rows) {
            list.state = 1;
            list.append(record.index1 + k, record.index2 + k);
            ++k;
        }
    }
}

}  // namespace

int DiffList::checkLines(HashedTextFile* text1, HashedTextFile* text2, std::uint8_t startState,
                         std::int16_t startLeft) {
    if (count == 0)
        return 0;
    int parts = static_cast<int>(count / CHECK_PART_ROWS);
    if (parts < 1)
        parts = 1;
    if (parts > MAX_CHECK_PARTS)
        parts = MAX_CHECK_PARTS;
    CheckPart work[MAX_CHECK_PARTS];
    bool ready = true;
    for (int i = 0; i < parts && ready; ++i) {
        const std::int32_t from = static_cast<std::int32_t>(static_cast<std::int64_t>(count) * i / parts);
        const std::int32_t to = static_cast<std::int32_t>(static_cast<std::int64_t>(count) * (i + 1) / parts);
        work[i].from = placeOf(*this, from);
        work[i].rows = to - from;
        work[i].comparer = new LineComparer;
        ready = work[i].comparer != nullptr && work[i].comparer->prepare(text1, text2) == 0;
    }
    if (ready)
        hostRunParts(checkPart, work, sizeof work[0], parts);
    RowPlace found;  // the first row not confirmed
    for (int i = 0; i < parts; ++i) {
        if (ready && found.block == nullptr)
            found = work[i].found;
        if (work[i].comparer != nullptr)
            work[i].comparer->markTexts();
        delete work[i].comparer;
    }
    if (!ready) {
        recordsLost = true;
        return 1;
    }
    if (found.block == nullptr)
        return 0;
    LineComparer* comparer = new LineComparer;
    if (comparer == nullptr || comparer->prepare(text1, text2) != 0) {
        delete comparer;
        recordsLost = true;
        return 1;
    }
    DiffBlock* block = found.block;
    const int at = found.at;
    const std::int32_t row = found.k;

    DiffList rebuilt;
    rebuilt.contextLines = contextLines;
    rebuilt.lastState = startState;
    rebuilt.contextLeft = startLeft;
    for (DiffBlock* b = first; b != block; b = b->next) {
        for (int i = 0; i < b->used; ++i) {
            const DiffRecord& record = b->records[i];
            rebuilt.state = record.flags & REC_DIFFERENT;
            rebuilt.appendRows(record.index1, record.index2, record.rows);
        }
    }
    for (int i = 0; i < at; ++i) {
        const DiffRecord& record = block->records[i];
        rebuilt.state = record.flags & REC_DIFFERENT;
        rebuilt.appendRows(record.index1, record.index2, record.rows);
    }
    // The record of the first row not confirmed: its rows before that row are
    // confirmed, the row itself is a difference, and the rest are checked in turn.
    {
        const DiffRecord& record = block->records[at];
        if (row > 0) {
            rebuilt.state = 0;
            rebuilt.appendRows(record.index1, record.index2, row);
        }
        rebuilt.state = 1;
        rebuilt.append(record.index1 + row, record.index2 + row);
        appendChecked(rebuilt, *comparer, record, row + 1);
    }
    int i = at + 1;
    while (block != nullptr) {
        if (i >= block->used) {
            block = block->next;
            i = 0;
            continue;
        }
        const DiffRecord& record = block->records[i];
        if (isEqualRecord(record)) {
            appendChecked(rebuilt, *comparer, record, 0);
        } else {
            rebuilt.state = record.flags & REC_DIFFERENT;
            rebuilt.appendRows(record.index1, record.index2, record.rows);
        }
        ++i;
    }
    comparer->markTexts();
    delete comparer;
    const std::uint8_t keptState = state;
    adoptRows(rebuilt);
    state = keptState;
    return 0;
}
