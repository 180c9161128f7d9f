// LineIndex: a counting sort of one text's lines by CRC-16, and lookups in it; SoleLines.
#include "compare/line_index.h"

#include "text/hashed_text_file.h"

/*
 * The index holds the lines of one text in a single array of 32-bit slots, grouped
 * into 65,536 buckets by minus the line's key at build time (its CRC-16 while
 * unlinked) and in ascending line order within a bucket; a second array holds where
 * each bucket begins. A slot holds the line number in its upper 20 bits (a table has
 * at most 2048 x 512 = 2^20 lines) and the low 12 bits of the line's CRC-32 below
 * them, so slots in line order are also in ascending order. It is built by counting
 * the lines of each bucket, turning the counts into starts and placing each line at
 * its bucket's next free slot, in line order.
 *
 * A lookup for key k, CRC-32 c from line `from` on takes bucket -k, finds its first
 * line at or after `from` by binary search and walks on in line order. A slot whose
 * CRC-32 bits differ from c's is passed over without touching the line table (with a
 * million lines a bucket holds about 15 lines, mostly of other CRC-32s); otherwise the
 * line's entry is checked as it is now: still key k (not linked in the meantime) and
 * CRC-32 c.
 */

static std::uint32_t bucketOf(std::int32_t key) { return static_cast<std::uint32_t>(-key); }

// A slot: the line number above SLOT_CRC_BITS bits of the CRC-32.
constexpr int SLOT_CRC_BITS = 12;
constexpr std::uint32_t SLOT_CRC_MASK = (1u << SLOT_CRC_BITS) - 1;
static_assert(static_cast<long long>(MAX_LINE_BLOCKS) * LINE_BLOCK_SIZE <= (1LL << (32 - SLOT_CRC_BITS)),
              "every line number fits above the CRC-32 bits of a slot");

static std::uint32_t slotOf(std::uint32_t line, std::uint32_t crc) {
    return (line << SLOT_CRC_BITS) | (crc & SLOT_CRC_MASK);
}

static LineEntry& entryOf(HashedTextFile* text, std::uint32_t line) {
    return text->blocks[line >> 9]->entries[line & (LINE_BLOCK_SIZE - 1)];
}

// 1 when the lines of text are entries 0 to lineCount - 1 of full blocks (the last
// one may be partly filled), as loading leaves them, else 0.
static int laidOutAsLoaded(const HashedTextFile* text) {
    std::int32_t lines = 0;
    for (int i = 0; i < text->blockCount; i++) {
        const LineBlock* block = text->blocks[i];
        if (block == nullptr || block->used > LINE_BLOCK_SIZE) return 0;
        if (block->used < LINE_BLOCK_SIZE && i + 1 < text->blockCount) return 0;
        lines += block->used;
    }
    return lines == text->lineCount ? 1 : 0;
}

int LineIndex::build(HashedTextFile* text) {
    release();
    if (text->lineCount < 0 || !laidOutAsLoaded(text)) return 1;
    std::uint32_t count = static_cast<std::uint32_t>(text->lineCount);
    starts = static_cast<std::uint32_t*>(
        checkedAllocZero((LINE_INDEX_BUCKETS + 1) * sizeof(std::uint32_t)));
    if (starts == nullptr) return 1;
    lines = static_cast<std::uint32_t*>(checkedAlloc((count > 0 ? count : 1) * sizeof(std::uint32_t)));
    if (lines == nullptr) {
        release();
        return 1;
    }
    table = text;
    // Count each bucket in the slot after it, so that the running sum gives the starts.
    for (std::uint32_t i = 0; i < count; i++) {
        std::int32_t key = entryOf(text, i).key;
        if (key < 0 && key >= -65535) starts[bucketOf(key) + 1]++;
    }
    for (int b = 0; b < LINE_INDEX_BUCKETS; b++) starts[b + 1] += starts[b];
    // Place the lines; each bucket's start moves to its end, i.e. the next one's start.
    for (std::uint32_t i = 0; i < count; i++) {
        const LineEntry& entry = entryOf(text, i);
        if (entry.key < 0 && entry.key >= -65535) {
            lines[starts[bucketOf(entry.key)]++] = slotOf(i, entry.crc32);
        }
    }
    for (int b = LINE_INDEX_BUCKETS; b > 0; b--) starts[b] = starts[b - 1];
    starts[0] = 0;
    return 0;
}

void LineIndex::release() {
    checkedFree(starts);
    checkedFree(lines);
    starts = nullptr;
    lines = nullptr;
    table = nullptr;
}

std::int32_t LineIndex::find(std::int32_t k, std::uint32_t crc, std::int32_t from,
                             std::int32_t limit) const {
    if (from >= limit) return limit;
    std::uint32_t bucket = bucketOf(k);
    std::uint32_t low = starts[bucket];
    std::uint32_t high = starts[bucket + 1];
    std::uint32_t first = slotOf(from > 0 ? static_cast<std::uint32_t>(from) : 0, 0);
    while (low < high) {  // the first slot whose line is at or after `from`
        std::uint32_t middle = low + (high - low) / 2;
        if (lines[middle] < first) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    std::uint32_t crcBits = crc & SLOT_CRC_MASK;
    for (std::uint32_t slot = low; slot < starts[bucket + 1]; slot++) {
        std::uint32_t line = lines[slot] >> SLOT_CRC_BITS;
        if (static_cast<std::int32_t>(line) >= limit) break;
        if ((lines[slot] & SLOT_CRC_MASK) != crcBits) continue;
        const LineEntry& entry = entryOf(table, line);
        if (entry.key == k && entry.crc32 == crc) return static_cast<std::int32_t>(line);
    }
    return limit;
}

int SoleLines::build(HashedTextFile* text) {
    release();
    if (text->lineCount < 0 || !laidOutAsLoaded(text)) return 1;
    lines = static_cast<std::int32_t*>(checkedAlloc(LINE_INDEX_BUCKETS * sizeof(std::int32_t)));
    if (lines == nullptr) return 1;
    for (int b = 0; b < LINE_INDEX_BUCKETS; b++) lines[b] = NO_LINE;
    for (std::int32_t i = 0; i < text->lineCount; i++) {
        std::int32_t key = entryOf(text, static_cast<std::uint32_t>(i)).key;
        if (key < 0 && key >= -65535) {
            std::int32_t& sole = lines[bucketOf(key)];
            sole = sole == NO_LINE ? i : MANY_LINES;
        }
    }
    return 0;
}

void SoleLines::release() {
    checkedFree(lines);
    lines = nullptr;
}
