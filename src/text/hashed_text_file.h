// A text file reduced to per-line hashes and offsets, with per-hash occurrence counters.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/dosfs.h"
#include "support/load_failure.h"
#include "text/occurrence_counters.h"
#include "text/text_file.h"

struct Settings;
class ProgressDisplay;

struct LineEntry {
    std::int32_t key;     // -CRC16 after load; the partner line's number once linked
    std::uint32_t crc32;  // CRC-32/JAMCRC of the normalised line
    std::uint32_t offset;  // byte offset of the line's first byte (files stay below 4 GiB)
};

constexpr int LINE_BLOCK_SIZE = 512;     // entries per block
constexpr int MAX_LINE_BLOCKS = 2048;    // blocks per file: 1,048,576 lines at most
// Blocks per file in the Linux view (LINUX_VIEW in the flags of the load): 1,073,741,824
// lines at most, so that the rows of two such files still count in 32 bits. The block
// pointers beyond the first MAX_LINE_BLOCKS are held in an array that grows.
constexpr std::int32_t MAX_LINE_BLOCKS_LARGE = 2097152;

struct LineBlock {
    LineEntry entries[LINE_BLOCK_SIZE];
    std::uint16_t used;
};

class HashedTextFile final : public TextFile {
public:
    HashedTextFile();
    ~HashedTextFile() override;

    // Offset of line index, or -1 when there is no such line. Inline, with entryAt: the
    // readers of the listed lines ask for two lines' offsets per line they read.
    virtual std::int64_t lineOffset(std::int32_t index) {
        const LineEntry* entry = entryAt(index);
        return entry != nullptr ? static_cast<std::int64_t>(entry->offset) : -1;
    }
    // Raw text of line index as a new heap String (caller owns), or null.
    virtual String* lineText(std::int32_t index);
    // 0 when the whole file was read; -1 when it could not be opened (or the previous
    // file not closed); 1 when stopped by the display or the table could not grow, with
    // the reason in failure (LOAD_STOPPED, LOAD_TOO_MANY_LINES or LOAD_NO_MEMORY).
    virtual int load(const char* path, const Settings* settings, ProgressDisplay* display);

    void clear();
    // 0 when the record was added; 1 when the table is full or out of memory (failure
    // then says which).
    int addLine(std::int64_t offset, std::uint16_t crc16, std::uint32_t crc32);
    // Advances the counter of crc16: 0 to 1, 1 to 2, 2 stays. Cannot fail.
    void countOccurrence(std::uint16_t crc16) { countOccurrenceOf(occurrences, crc16); }
    // The counter of crc16: 0, 1 or 2 (see occurrence_counters.h). Cannot fail.
    int occurrenceCount(std::uint16_t crc16) const { return occurrenceOf(occurrences, crc16); }
    // The record of line index, or null when the index is negative or not in the table.
    LineEntry* entryAt(std::int32_t index) {
        if (index < 0)
            return nullptr;
        const std::int32_t b = index / LINE_BLOCK_SIZE;
        const int i = static_cast<int>(index % LINE_BLOCK_SIZE);
        if (b >= blockCount || i >= blocks[b]->used)
            return nullptr;
        return &blocks[b]->entries[i];
    }
    // True when the file is no longer what was loaded: a line of it could not be read
    // back whole since (readBackFailed), or its size or modification time now differ
    // from those it had when the load opened it. False when neither stamp could be had.
    // Changes nothing, cannot fail.
    bool changedSinceLoad();

    // The most blocks the table takes under the flags of the last load.
    std::int32_t blockLimit() const;

private:
    // Makes room for one more block pointer. False when the table is at blockLimit or
    // the pointer array cannot grow (failure then says which).
    bool roomForBlock();
    int loadFrom(unsigned char* buffer, ProgressDisplay* display);
    int loadInParts();
    int joinParts(HashedTextFile** others, int count);

public:
    LineBlock* currentBlock = nullptr;
    LineBlock** blocks = firstBlocks;  // firstBlocks, or a heap array of blockRoom
    std::int32_t blockCount = 0;
    std::int32_t blockRoom = MAX_LINE_BLOCKS;  // pointers blocks has room for
    std::int32_t lineCount = 0;
    std::int16_t failure = LOAD_OK;  // why the last addLine or load stopped early
    std::uint16_t flags = 0;
    std::uint16_t tabWidth = 8;
    HostFileStamp loadStamp = {0, 0, 0};  // the file as the load opened it
    bool stamped = false;                  // loadStamp was had
    // Set by the readers of lines after a load when a line could not be read back whole
    // (see readBackWhole); cleared by the next load.
    bool readBackFailed = false;
    unsigned char occurrences[OCCURRENCE_BYTES] = {};
    LineBlock* firstBlocks[MAX_LINE_BLOCKS] = {};
    // While the table is one part of a load in parts: the blocks the parts have taken
    // together, which stay below partsBlockLimit, so that the parts of a file of more
    // lines than one table holds stop where one table would, not each at the limit.
    std::atomic<std::int32_t>* partsBlocks = nullptr;
    std::int32_t partsBlockLimit = 0;
};
