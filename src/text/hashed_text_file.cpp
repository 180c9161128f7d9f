// HashedTextFile: the table of line records, the occurrence counters and the CRC tables.
#include "text/hashed_text_file.h"

#include <cstring>

#include "console/progress.h"
#include "driver/settings.h"
#include "platform/dosfs.h"

// ---------------------------------------------------------------------------------
// CRC tables. Both CRCs are reflected: CRC-16 with the CCITT polynomial 0x8408 and
// CRC-32 with 0xEDB88320. Table 0 is the usual one-byte table; table k gives the
// effect of a byte followed by k zero bytes, which lets eight bytes be folded in with
// eight independent lookups (slicing-by-8) and the same result as eight single steps.
// The tables are computed by the compiler.

static constexpr int SLICES = 8;

struct CrcTables {
    std::uint16_t t16[SLICES][256];
    std::uint32_t t32[SLICES][256];
};

static constexpr CrcTables makeCrcTables() {
    CrcTables t{};
    for (unsigned b = 0; b < 256; ++b) {
        std::uint16_t c16 = static_cast<std::uint16_t>(b);
        std::uint32_t c32 = b;
        for (int bit = 0; bit < 8; ++bit) {
            c16 = static_cast<std::uint16_t>((c16 & 1) ? (c16 >> 1) ^ 0x8408 : c16 >> 1);
            c32 = (c32 & 1) ? (c32 >> 1) ^ 0xEDB88320u : c32 >> 1;
        }
        t.t16[0][b] = c16;
        t.t32[0][b] = c32;
    }
    for (int k = 1; k < SLICES; ++k) {
        for (unsigned b = 0; b < 256; ++b) {
            std::uint16_t p16 = t.t16[k - 1][b];
            std::uint32_t p32 = t.t32[k - 1][b];
            t.t16[k][b] = static_cast<std::uint16_t>((p16 >> 8) ^ t.t16[0][p16 & 0xFF]);
            t.t32[k][b] = (p32 >> 8) ^ t.t32[0][p32 & 0xFF];
        }
    }
    return t;
}

static constexpr CrcTables CRC = makeCrcTables();
static_assert(CRC.t16[0][1] == 0x1189 && CRC.t32[0][1] == 0x77073096u,
              "the standard reflected tables");

// Next CRC-16 after one byte; cannot fail.
std::uint16_t crc16Update(std::uint16_t crc, unsigned char byte) {
    return static_cast<std::uint16_t>((crc >> 8) ^ CRC.t16[0][(crc ^ byte) & 0xFF]);
}

// Next CRC-32 after one byte; cannot fail.
std::uint32_t crc32Update(std::uint32_t crc, unsigned char byte) {
    return (crc >> 8) ^ CRC.t32[0][(crc ^ byte) & 0xFF];
}

// ---------------------------------------------------------------------------------
// The read buffer shared by all objects: 8 KiB of data and a NUL behind it. The first
// object allocates it (a later one tries again when that failed); the last releases it.

static constexpr int CHUNK_SIZE = 8192;
static unsigned char* sharedBuffer = nullptr;
static int instanceCount = 0;

HashedTextFile::HashedTextFile() {
    ++instanceCount;
    if (sharedBuffer == nullptr)
        sharedBuffer = static_cast<unsigned char*>(checkedAlloc(CHUNK_SIZE + 1));
}

HashedTextFile::~HashedTextFile() {
    clear();
    if (--instanceCount == 0) {
        checkedFree(sharedBuffer);
        sharedBuffer = nullptr;
    }
}

// Releases every block and zeroes the counters; cannot fail.
void HashedTextFile::clear() {
    for (int i = 0; i < blockCount; ++i) {
        checkedFree(blocks[i]);
        blocks[i] = nullptr;
    }
    currentBlock = nullptr;
    blockCount = 0;
    lineCount = 0;
    std::memset(occurrences, 0, sizeof occurrences);
}

// Appends one record. 0 when added; 1 when all MAX_LINE_BLOCKS blocks are full or a new
// block cannot be allocated (the table is unchanged then).
int HashedTextFile::addLine(std::int32_t offset, std::uint16_t crc16, std::uint32_t crc32) {
    if (currentBlock == nullptr || currentBlock->used == LINE_BLOCK_SIZE) {
        if (blockCount >= MAX_LINE_BLOCKS)
            return 1;
        LineBlock* block = static_cast<LineBlock*>(checkedAllocZero(sizeof(LineBlock)));
        if (block == nullptr)
            return 1;
        blocks[blockCount++] = block;
        currentBlock = block;
    }
    LineEntry& entry = currentBlock->entries[currentBlock->used++];
    entry.key = -static_cast<std::int32_t>(crc16);
    entry.crc32 = crc32;
    entry.offset = offset;
    ++lineCount;
    return 0;
}

// The two-bit counter of h sits in byte h / 4, the highest pair for h % 4 == 0.
static int counterShift(std::uint16_t h) { return 6 - 2 * (h & 3); }

// Advances the counter of crc16: 0 to 1, 1 to 2; 2 (and 3) stay. Cannot fail.
void HashedTextFile::countOccurrence(std::uint16_t crc16) {
    int shift = counterShift(crc16);
    unsigned char& byte = occurrences[crc16 >> 2];
    if (((byte >> shift) & 3) < 2)
        byte = static_cast<unsigned char>(byte + (1 << shift));
}

// The counter of crc16: 0, 1 or 2. Cannot fail.
int HashedTextFile::occurrenceCount(std::uint16_t crc16) const {
    return (occurrences[crc16 >> 2] >> counterShift(crc16)) & 3;
}

// The record of line index, or null when the index is negative or not in the table.
LineEntry* HashedTextFile::entryAt(std::int32_t index) {
    if (index < 0)
        return nullptr;
    std::int32_t b = index / LINE_BLOCK_SIZE;
    int i = static_cast<int>(index % LINE_BLOCK_SIZE);
    if (b >= blockCount || i >= blocks[b]->used)
        return nullptr;
    return &blocks[b]->entries[i];
}

// The offset of line index, or -1 when the line is not in the table.
std::int32_t HashedTextFile::lineOffset(std::int32_t index) {
    LineEntry* entry = entryAt(index);
    return entry != nullptr ? entry->offset : -1;
}

// The raw text of line index as a new heap String, or null when the line is not in the
// table, the file cannot be positioned there or nothing can be read. Consecutive
// indexes read on without positioning the file again.
String* HashedTextFile::lineText(std::int32_t index) {
    LineEntry* entry = entryAt(index);
    if (entry == nullptr)
        return nullptr;
    if (lineNumber != index) {
        if (entry->offset < 0 || seek(entry->offset, index) != 0)
            return nullptr;
    }
    return readLine(nullptr);
}

int HashedTextFile::load(const char*, const Settings*, ProgressDisplay*) {
    return -1;
}
