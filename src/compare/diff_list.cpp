// The difference list: records appended in blocks, context marking, and lookup by position.
#include "compare/diff_list.h"

/*
 * Context marking happens while records are appended. The comparison routines set
 * `state` to 0 before equal rows and to 1 before differing rows. A record appended with
 * state 1 gets flags 0x41; with state 0 it gets 0x00, plus REC_SHOWN while
 * `contextLeft` (the equal rows still owed to the last difference) is above 0. When
 * the state changes:
 *   - to a difference: up to `contextLines` records before the new one are marked
 *     REC_SHOWN, walking back across blocks and stopping at the first record that is
 *     already a difference or already shown;
 *   - to equal rows: the new record is the first of the `contextLines` equal rows
 *     that follow the difference, so it is marked and contextLeft counts the rest.
 */

DiffList diffList;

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
    foundBlock = nullptr;
    count = 0;
    recordsLost = false;
}

// Stores (index1, index2) with flags derived from `state`. Returns 0, or 1 when a new
// block was needed and could not be allocated; then nothing is stored and only
// recordsLost changes.
int DiffList::append(std::int32_t index1, std::int32_t index2) {
    if (current == nullptr || current->used >= DIFF_BLOCK_RECORDS) {
        DiffBlock* block = static_cast<DiffBlock*>(checkedAllocZero(sizeof(DiffBlock)));
        if (block == nullptr) {
            recordsLost = true;
            return 1;
        }
        if (current == nullptr) {
            first = block;
        } else {
            current->next = block;
            block->prev = current;
        }
        current = block;
    }
    DiffRecord* record = &current->records[current->used];
    current->used++;
    count++;
    record->index1 = index1;
    record->index2 = index2;
    record->flags = state != 0 ? static_cast<std::uint8_t>(state | REC_SHOWN) : 0;

    if (contextLeft > 0) {
        contextLeft--;
        record->flags |= REC_SHOWN;
    }
    if (state == lastState) return 0;
    lastState = state;

    if (state & REC_DIFFERENT) {
        // Mark the equal records before this difference, back to the previous context.
        DiffBlock* block = current;
        int at = current->used - 1;
        for (int walked = 0; walked < contextLines; walked++) {
            if (at == 0) {
                block = block->prev;
                if (block == nullptr) break;
                at = block->used;
            }
            at--;
            DiffRecord* before = &block->records[at];
            if (before->flags & (REC_DIFFERENT | REC_SHOWN)) break;
            before->flags |= REC_SHOWN;
        }
        contextLeft = 0;
    } else {
        contextLeft = static_cast<std::int16_t>(contextLines - 1);
        if (contextLeft >= 0) record->flags |= REC_SHOWN;
    }
    return 0;
}

// The record at a 0-based position, or null for a negative position or one at or
// beyond `count`. Leaves the block of the record in `current`. The walk along the
// chain starts at the block the previous lookup reached when that block is still
// `current` (no append since) and the position lies in it or after it, so reading
// the list in order costs one step per block instead of one per block before it.
DiffRecord* DiffList::recordAt(std::int32_t position) {
    if (position < 0 || count <= position) return nullptr;
    std::int32_t blockNumber = position >> 10;
    DiffBlock* block = first;
    std::int32_t i = 0;
    if (foundBlock != nullptr && foundBlock == current && foundNumber <= blockNumber) {
        block = foundBlock;
        i = foundNumber;
    }
    for (; i < blockNumber && block != nullptr; i++) block = block->next;
    current = block;
    foundBlock = block;
    foundNumber = i;
    if (block == nullptr) return nullptr;
    int index = position & (DIFF_BLOCK_RECORDS - 1);
    if (index >= block->used) return nullptr;
    return &block->records[index];
}

// index1 of the record at position, or -1 when there is none.
std::int32_t DiffList::index1At(std::int32_t position) {
    DiffRecord* record = recordAt(position);
    return record != nullptr ? record->index1 : -1;
}

// index2 of the record at position, or -1 when there is none.
std::int32_t DiffList::index2At(std::int32_t position) {
    DiffRecord* record = recordAt(position);
    return record != nullptr ? record->index2 : -1;
}

bool DiffList::hasDifference() const {
    for (const DiffBlock* block = first; block != nullptr; block = block->next) {
        for (int at = 0; at < block->used; at++) {
            if (block->records[at].flags & REC_DIFFERENT) return true;
        }
    }
    return false;
}
