// The difference list: records appended in blocks, context marking, and lookup by position.
#include "compare/diff_list.h"

/*
 * Context marking happens while rows are appended. The comparison routines set `state`
 * to 0 before equal rows and to 1 before differing rows. A row appended with state 1
 * gets flags 0x41; with state 0 it gets 0x00, plus REC_SHOWN while `contextLeft` (the
 * equal rows still owed to the last difference) is above 0. When the state changes:
 *   - to a difference: up to `contextLines` rows before the new one are marked
 *     REC_SHOWN, walking back across records and blocks and stopping at the first row
 *     that is already a difference or already shown;
 *   - to equal rows: the new row is the first of the `contextLines` equal rows that
 *     follow the difference, so it is marked and contextLeft counts the rest.
 *
 * A row whose flags are those of the last record and whose indexes continue it (each
 * one more than the record's last row, or -1 after -1) lengthens that record instead
 * of taking one of its own, so a run of equal rows costs one record whatever its
 * length. The backward walk marks a whole record when it reaches past it, and else
 * the rows at its end through `shownTail`; either way the flags of every row are those
 * that one record per row would hold.
 */

// Frees every block and clears recordsLost; the counters of the context marking keep
// their values. Cannot fail.
void DiffList::clear() {
    DiffBlock* block = first;
    while (block != nullptr) {
        DiffBlock* following = block->next;
        checkedFree(block);
        block = following;
    }
    first = nullptr;
    current = nullptr;
    last = nullptr;
    foundBlock = nullptr;
    count = 0;
    recordsLost = false;
}

// True when a row of index `next` continues a record whose first row has `start` and
// which holds `rows` rows: one more than its last row, or the same "none" throughout.
static bool continues(std::int32_t start, std::int32_t rows, std::int32_t next) {
    return start < 0 ? next == start : next == start + rows;
}

// Marks up to `rows` rows before the end of the list REC_SHOWN, walking back from the
// last record and stopping at a row that is a difference or already shown. Cannot fail.
static void markBefore(DiffBlock* block, int rows) {
    int at = block != nullptr ? block->used : 0;
    while (rows > 0 && block != nullptr) {
        if (at == 0) {
            block = block->prev;
            if (block != nullptr)
                at = block->used;
            continue;
        }
        at--;
        DiffRecord* before = &block->records[at];
        if ((before->flags & (REC_DIFFERENT | REC_SHOWN)) != 0 || before->shownTail != 0)
            return;
        if (before->rows <= rows) {
            before->flags |= REC_SHOWN;
            rows -= before->rows;
        } else {
            before->shownTail = static_cast<std::uint16_t>(rows);
            return;
        }
    }
}

// Stores the row (index1, index2) with flags derived from `state`. Returns 0, or 1
// when a new block was needed and could not be allocated; then nothing is stored and
// only recordsLost changes.
int DiffList::append(std::int32_t index1, std::int32_t index2) {
    std::uint8_t flags = state != 0 ? static_cast<std::uint8_t>(state | REC_SHOWN) : 0;
    int left = contextLeft;
    if (left > 0) {
        left--;
        flags |= REC_SHOWN;
    }
    const bool changed = state != lastState;
    const bool toDifference = changed && (state & REC_DIFFERENT) != 0;
    if (changed) {
        if (toDifference) {
            left = 0;
        } else {
            left = contextLines - 1;
            if (left >= 0)
                flags |= REC_SHOWN;
        }
    }

    DiffRecord* tail = last != nullptr && last->used > 0 ? &last->records[last->used - 1] : nullptr;
    if (!toDifference && tail != nullptr && tail->flags == flags && tail->shownTail == 0 &&
        continues(tail->index1, tail->rows, index1) &&
        continues(tail->index2, tail->rows, index2)) {
        tail->rows++;
    } else {
        if (last == nullptr || last->used >= DIFF_BLOCK_RECORDS) {
            DiffBlock* block = static_cast<DiffBlock*>(checkedAllocZero(sizeof(DiffBlock)));
            if (block == nullptr) {
                recordsLost = true;
                return 1;
            }
            block->firstRow = count;
            if (last == nullptr) {
                first = block;
            } else {
                last->next = block;
                block->prev = last;
            }
            last = block;
        }
        if (toDifference)
            markBefore(last, contextLines);
        DiffRecord* record = &last->records[last->used];
        last->used++;
        record->index1 = index1;
        record->index2 = index2;
        record->rows = 1;
        record->shownTail = 0;
        record->flags = flags;
    }
    current = last;
    count++;
    contextLeft = static_cast<std::int16_t>(left);
    lastState = state;
    return 0;
}

// Index `index` of a row `k` rows after one at index: -1 stays -1.
static std::int32_t rowIndex(std::int32_t index, std::int32_t k) {
    return index < 0 ? index : index + k;
}

// The first row and those still owed to the context go through append; every row
// after them has the plain flags of the state and continues the record the last of
// them went to, which grows by the rest at once.
int DiffList::appendRows(std::int32_t index1, std::int32_t index2, std::int32_t rows) {
    std::int32_t done = 0;
    while (done < rows && (done == 0 || contextLeft > 0)) {
        if (append(rowIndex(index1, done), rowIndex(index2, done)) != 0)
            return 1;
        done++;
    }
    if (done == rows)
        return 0;
    if (append(rowIndex(index1, done), rowIndex(index2, done)) != 0)
        return 1;
    done++;
    last->records[last->used - 1].rows += rows - done;
    count += rows - done;
    return 0;
}

std::int32_t DiffList::rowsAlike(std::int32_t position) {
    if (recordAt(position) == nullptr)
        return 0;
    const DiffRecord& record = foundBlock->records[foundAt];
    const std::int32_t k = position - foundRow;
    const std::int32_t plain = record.rows - record.shownTail;
    return k < plain ? plain - k : record.rows - k;
}

// The row at a 0-based position, or null for a negative position or one at or beyond
// `count`. Leaves the block of the row's record in `current`. The walk starts at the
// record the previous lookup reached when the position lies in it or after it (records
// only grow at the end, so that place stays valid across appends), and skips whole
// blocks by their first rows, so reading the list in order costs one step per record.
DiffRecord* DiffList::recordAt(std::int32_t position) {
    if (position < 0 || count <= position)
        return nullptr;
    DiffBlock* block = first;
    int at = 0;
    std::int32_t rowOfRecord = 0;
    if (foundBlock != nullptr && foundRow <= position) {
        block = foundBlock;
        at = foundAt;
        rowOfRecord = foundRow;
    }
    while (block->next != nullptr && block->next->firstRow <= position) {
        block = block->next;
        at = 0;
        rowOfRecord = block->firstRow;
    }
    while (rowOfRecord + block->records[at].rows <= position) {
        rowOfRecord += block->records[at].rows;
        at++;
    }
    current = block;
    foundBlock = block;
    foundAt = at;
    foundRow = rowOfRecord;
    DiffRecord* record = &block->records[at];
    if (record->rows == 1)
        return record;
    const std::int32_t k = position - rowOfRecord;
    row.index1 = record->index1 < 0 ? record->index1 : record->index1 + k;
    row.index2 = record->index2 < 0 ? record->index2 : record->index2 + k;
    row.rows = 1;
    row.shownTail = 0;
    row.flags = record->flags;
    if (k >= record->rows - record->shownTail)
        row.flags |= REC_SHOWN;
    return &row;
}

// index1 of the row at position, or -1 when there is none.
std::int32_t DiffList::index1At(std::int32_t position) {
    DiffRecord* record = recordAt(position);
    return record != nullptr ? record->index1 : -1;
}

// index2 of the row at position, or -1 when there is none.
std::int32_t DiffList::index2At(std::int32_t position) {
    DiffRecord* record = recordAt(position);
    return record != nullptr ? record->index2 : -1;
}

bool DiffList::hasDifference() const {
    for (const DiffBlock* block = first; block != nullptr; block = block->next) {
        for (int at = 0; at < block->used; at++) {
            if (block->records[at].flags & REC_DIFFERENT)
                return true;
        }
    }
    return false;
}
