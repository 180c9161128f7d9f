// LineCursor: a position in the line table of one text, stepped line by line.
#pragma once

#include <cstdint>

#include "text/hashed_text_file.h"

// The key of an empty normalised line: minus the CRC-16 0xFFFF that such a line keeps.
constexpr std::int32_t EMPTY_LINE_KEY = -65535;

class LineCursor {
public:
    // Stores the table and seeks line (the result of the seek is not kept).
    LineCursor(HashedTextFile* text, std::int32_t line);

    // Moves to line n: 0 when it has an entry; 1 when it lies beyond the table;
    // -1 when n is negative or its block is missing. `line` becomes n in every case,
    // `entry` null unless the result is 0.
    int seek(std::int32_t n);
    // Moves to the following line: 0 when it has an entry; 1 when the cursor ran off
    // the end (entry null, line one past); -1 when the cursor had no entry. A step
    // within the block is done here; the rest by nextAcross.
    int next() {
        if (entry != nullptr && inBlock + 1 < blockUsed) {
            inBlock++;
            entry++;
            line++;
            return 0;
        }
        return nextAcross();
    }
    // Moves to the preceding line (only on a cursor with an entry): 0 when it has an
    // entry; 1 at line 0 (entry becomes null); otherwise the result of seek.
    int prev() {
        if (inBlock > 0) {
            inBlock--;
            entry--;
            line--;
            return 0;
        }
        return prevAcross();
    }
    // Steps that next() takes within the block from a position with an entry: the
    // entries after it in its block.
    std::int32_t stepsInBlock() const { return blockUsed - inBlock - 1; }
    // Moves n lines on within the block, as n calls of next() would (0 <= n <=
    // stepsInBlock(), on a cursor with an entry). Cannot fail.
    void skipInBlock(std::int32_t n) {
        inBlock = static_cast<std::int16_t>(inBlock + n);
        entry += n;
        line += n;
    }
    // next() from the last entry of a block, or without an entry; results as next().
    int nextAcross();
    // prev() from the first entry of a block; results as prev().
    int prevAcross();
    // 1 when the cursor has an entry that is an unlinked empty line, else 0.
    int isEmptyLine() const { return entry != nullptr && entry->key == EMPTY_LINE_KEY; }

    // L(X): the line number when there is an entry, else -1.
    std::int32_t at() const { return entry != nullptr ? line : -1; }
    // key(X): the entry's key, else -1.
    std::int32_t key() const { return entry != nullptr ? entry->key : -1; }
    // crc(X): the entry's CRC-32, else 0.
    std::uint32_t crc() const { return entry != nullptr ? entry->crc32 : 0; }
    // The CRC-16 of the position as the occurrence table indexes it: minus the key.
    std::uint16_t hash() const { return static_cast<std::uint16_t>(-key()); }
    // 1 when both cursors have the same entry and line, else 0.
    int samePlace(const LineCursor& other) const {
        return entry == other.entry && line == other.line;
    }

    LineEntry* entry = nullptr;     // the entry at the position, null outside the text
    std::uint16_t block = 0;        // the LineBlock of the position
    std::int16_t blockUsed = 0;     // entries in use in that block
    std::int16_t inBlock = 0;       // index of the position within the block
    std::int32_t line = 0;          // 0-based line number, kept when entry is null
    HashedTextFile* table = nullptr;  // the text walked
};

// 1 when both cursors have an entry and their keys and CRC-32s agree, else 0.
inline int sameLine(const LineCursor& x, const LineCursor& y) {
    return x.entry != nullptr && y.entry != nullptr && x.entry->key == y.entry->key &&
           x.entry->crc32 == y.entry->crc32;
}

// Links the line at x (text 1) with the line at y (text 2): each key becomes the
// other's line number. Both cursors must have an entry.
inline void linkLines(LineCursor& x, LineCursor& y) {
    x.entry->key = y.line;
    y.entry->key = x.line;
}
