// The check of equal rows on the bytes of their lines, after a text comparison.
#include <cstdint>

#include "compare/diff_list.h"
#include "text/hashed_text_file.h"
#include "text/line_compare.h"

/*
 * The matching links two lines when their CRC-16s and CRC-32s agree, and two lines of
 * different bytes can agree in both. So every row of an equal record is read back and
 * its two lines compared as the options normalise them (LineComparer). The equal rows
 * come in the order of their lines on both sides, so both files are read once more,
 * from the start on.
 *
 * While every row is confirmed the list stays as it is, record for record. At the
 * first row that is not, the list is built anew: the records before it are appended
 * again with their own state (0 for an equal record, 1 for a difference), each as one
 * appendRows, which gives exactly what the row-by-row appends of the emission gave;
 * the rows of the equal records from there on are appended in runs of confirmed rows
 * with state 0 and, for each row that is not confirmed, a row with state 1: the
 * changed pair that the emission gives for two unlinked lines face to face. The
 * context marking, done by append, then marks the rows around it as for any other
 * difference. The new list replaces the old one.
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

namespace {

// True for a record of equal rows: not a difference, with a line on both sides.
bool isEqualRecord(const DiffRecord& record) {
    return (record.flags & REC_DIFFERENT) == 0 && record.index1 >= 0 && record.index2 >= 0;
}

// Appends the rows of an equal record from row `from` on to list, checking each:
// confirmed rows in runs with state 0, each other row alone with state 1. Cannot
// fail; a full memory only loses rows (recordsLost).
void appendChecked(DiffList& list, LineComparer& comparer, const DiffRecord& record,
                   std::int32_t from) {
    std::int32_t runStart = from;
    for (std::int32_t k = from; k < record.rows; ++k) {
        if (comparer.same(record.index1 + k, record.index2 + k) == 1)
            continue;
        if (k > runStart) {
            list.state = 0;
            list.appendRows(record.index1 + runStart, record.index2 + runStart, k - runStart);
        }
        list.state = 1;
        list.append(record.index1 + k, record.index2 + k);
        runStart = k + 1;
    }
    if (record.rows > runStart) {
        list.state = 0;
        list.appendRows(record.index1 + runStart, record.index2 + runStart,
                        record.rows - runStart);
    }
}

}  // namespace

int DiffList::checkLines(HashedTextFile* text1, HashedTextFile* text2, std::uint8_t startState,
                         std::int16_t startLeft) {
    LineComparer* comparer = new LineComparer;
    if (comparer == nullptr || comparer->prepare(text1, text2) != 0) {
        delete comparer;
        recordsLost = true;
        return 1;
    }
    // The first row that is not confirmed: its block, its record there and its row.
    DiffBlock* block = nullptr;
    int at = 0;
    std::int32_t row = -1;
    for (DiffBlock* b = first; b != nullptr && row < 0; b = b->next) {
        for (int i = 0; i < b->used && row < 0; ++i) {
            const DiffRecord& record = b->records[i];
            if (!isEqualRecord(record))
                continue;
            for (std::int32_t k = 0; k < record.rows; ++k) {
                if (comparer->same(record.index1 + k, record.index2 + k) != 1) {
                    block = b;
                    at = i;
                    row = k;
                    break;
                }
            }
        }
    }
    if (row < 0) {
        delete comparer;
        return 0;
    }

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
    delete comparer;
    const std::uint8_t keptState = state;
    adoptRows(rebuilt);
    state = keptState;
    return 0;
}
