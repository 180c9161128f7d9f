// LineCursor: seeking and stepping over the blocks of a line table.
#include "compare/line_cursor.h"

LineCursor::LineCursor(HashedTextFile* text, std::int32_t line) : table(text) { seek(line); }

int LineCursor::seek(std::int32_t n) {
    // Cleared first, so each early return leaves the cursor without an entry.
    entry = nullptr;
    line = n;
    if (n < 0) return -1;
    std::int32_t blockNumber = n >> 9;
    if (blockNumber >= table->blockCount) return 1;
    block = static_cast<std::uint16_t>(blockNumber);
    LineBlock* lines = table->blocks[blockNumber];
    if (lines == nullptr) return -1;
    blockUsed = static_cast<std::int16_t>(lines->used);
    inBlock = static_cast<std::int16_t>(n & (LINE_BLOCK_SIZE - 1));
    if (inBlock >= blockUsed) return 1;
    entry = &lines->entries[inBlock];
    return 0;
}

int LineCursor::nextAcross() {
    if (entry == nullptr) return -1;
    inBlock++;
    if (inBlock < blockUsed) {
        entry++;
        line++;
        return 0;
    }
    // In a partly filled last block the new index reaches blockUsed, so seek returns 1.
    return seek(line + 1);
}

int LineCursor::prevAcross() {
    if (line > 0) return seek(line - 1);
    entry = nullptr;
    return 1;
}
