// LineIndex: a counting sort of one text's lines by CRC-16, and lookups in it; SoleLines.
#include "compare/line_index.h"

#include <algorithm>

#include "platform/threads.h"
#include "text/hashed_text_file.h"

/*
 * The index holds the lines of one text in a single array of 64-bit slots, grouped
 * into 65,536 buckets by minus the line's key at build time (its CRC-16 while
 * unlinked; bucket 0 holds the lines whose key was 0: CRC-16 0, or linked to line 0
 * of the other text); a second array holds where each bucket begins. A slot holds the
 * line's CRC-32 in its upper half and the line number in its lower half. It is built
 * by counting the lines of each bucket, turning the counts into starts and placing
 * each line at its bucket's next free slot, in line order (a long text in parts on
 * threads, see build). A bucket of more than CROWDED_BUCKET lines is then sorted by
 * slot, i.e. by CRC-32 and then line.
 *
 * Up to 2^20 lines a bucket holds about 16 lines at most on average. A longer text
 * (the Linux view's) splits each bucket by the low bits of the CRC-32, as many as keep
 * that average (bucketOf): a line can only be found under its own CRC-32, so the lines
 * a lookup may pass over are those of its sub-bucket alone, and the buckets stay too
 * short to be sorted, as with a million lines, instead of all growing crowded.
 *
 * A lookup for key k, CRC-32 c from line `from` on takes bucket -k. In a bucket in
 * line order it finds the first line at or after `from` by binary search and walks on
 * in line order, passing over slots of other CRC-32s without touching the line table
 * (with a million lines a bucket holds about 15 lines, mostly of other CRC-32s). In a
 * crowded bucket it finds the first slot of CRC-32 c at or after `from` by binary
 * search and walks on through the slots of that CRC-32 alone: one CRC-16 shared by a
 * million lines of different CRC-32s costs a binary search, not a walk through the
 * million. Either way each candidate line's entry is checked as it is now: still key k
 * (not linked in the meantime) and CRC-32 c. Both walks visit the candidates in line
 * order, so the first one that passes is the first line the line-by-line scan would
 * have stopped at.
 *
 * A text whose searches mostly find nothing (unrelated texts, a moved block) gets a
 * filter besides (addFilter): two bits of one word per pair of key and CRC-32 held at
 * build time. A pair whose bits are not both set is held by no indexed line, then or
 * now (keys only leave the indexed range), so the lookup ends without reading the
 * slots; a pair whose bits are set is looked up as above.
 */

static std::uint32_t bucketOf(std::int32_t key) { return static_cast<std::uint32_t>(-key); }

// Texts of up to this many lines get no extra bucket bits; each bit more doubles it.
constexpr std::uint32_t LINES_WITHOUT_EXTRA_BITS = 1u << 20;

// Buckets of more lines than this are sorted by CRC-32. Walking a short bucket in line
// order is as fast as a binary search among its CRC-32s, and it keeps the build cheap
// on ordinary texts, where almost no bucket reaches this size.
constexpr std::uint32_t CROWDED_BUCKET = 64;

// Crowded buckets of more slots than this are sorted by their CRC-32s' bytes
// (sortByCrcBytes).
constexpr std::uint32_t TOP_BYTE_SORT_SLOTS = 4096;

static std::uint64_t slotOf(std::uint32_t line, std::uint32_t crc) {
    return static_cast<std::uint64_t>(crc) << 32 | line;
}
static std::uint32_t lineOfSlot(std::uint64_t slot) { return static_cast<std::uint32_t>(slot); }
static std::uint32_t crcOfSlot(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }

static LineEntry& entryOf(HashedTextFile* text, std::uint32_t line) {
    return text->blocks[line >> 9]->entries[line & (LINE_BLOCK_SIZE - 1)];
}

// 1 when the key is one the index holds lines under: -65535 to 0.
static int indexedKey(std::int32_t key) { return key <= 0 && key >= -65535; }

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

// Texts of fewer lines than this per part are indexed on one thread: the threads would
// cost more than they save. At most MAX_INDEX_PARTS parts, each on a thread of its own.
constexpr std::uint32_t INDEX_PART_LINES = 131072;
constexpr int MAX_INDEX_PARTS = 4;
static_assert(MAX_INDEX_PARTS <= HOST_MAX_PARTS, "the parts run at once");

namespace {

// One part of the build: the lines of blocks [firstBlock, endBlock), in line order.
// counts holds the part's own counter of each bucket, then its next free slot in each.
struct IndexPart {
    HashedTextFile* text;
    std::uint32_t extraBits;
    std::int32_t firstBlock;
    std::int32_t endBlock;
    std::uint32_t* counts;  // buckets counters of this part
    std::uint64_t* lines;   // the index's slots
};

std::uint32_t bucketOfEntry(const LineEntry& entry, std::uint32_t extraBits) {
    return static_cast<std::uint32_t>(-entry.key) << extraBits |
           (entry.crc32 & ((1u << extraBits) - 1));
}

// Counts the part's indexed lines of each bucket.
void countPart(void* argument) {
    IndexPart& part = *static_cast<IndexPart*>(argument);
    for (std::int32_t i = part.firstBlock; i < part.endBlock; i++) {
        const LineBlock* block = part.text->blocks[i];
        for (int at = 0; at < block->used; at++) {
            const LineEntry& entry = block->entries[at];
            if (indexedKey(entry.key)) part.counts[bucketOfEntry(entry, part.extraBits)]++;
        }
    }
}

// Places the part's indexed lines at its next free slots of their buckets.
void placePart(void* argument) {
    IndexPart& part = *static_cast<IndexPart*>(argument);
    for (std::int32_t i = part.firstBlock; i < part.endBlock; i++) {
        const LineBlock* block = part.text->blocks[i];
        const std::uint32_t firstLine = static_cast<std::uint32_t>(i) * LINE_BLOCK_SIZE;
        for (int at = 0; at < block->used; at++) {
            const LineEntry& entry = block->entries[at];
            if (indexedKey(entry.key)) {
                part.lines[part.counts[bucketOfEntry(entry, part.extraBits)]++] =
                    slotOf(firstLine + static_cast<std::uint32_t>(at), entry.crc32);
            }
        }
    }
}

}  // namespace

int LineIndex::build(HashedTextFile* text) {
    release();
    if (text->lineCount < 0 || !laidOutAsLoaded(text)) return 1;
    std::uint32_t count = static_cast<std::uint32_t>(text->lineCount);
    extraBits = 0;
    while (extraBits < 12 && count > static_cast<std::uint64_t>(LINES_WITHOUT_EXTRA_BITS) << extraBits)
        extraBits++;
    buckets = static_cast<std::uint32_t>(LINE_INDEX_BUCKETS) << extraBits;
    starts = static_cast<std::uint32_t*>(
        checkedAllocZero((static_cast<std::size_t>(buckets) + 1) * sizeof(std::uint32_t)));
    if (starts == nullptr) return 1;
    lines = static_cast<std::uint64_t*>(checkedAlloc((count > 0 ? count : 1) * sizeof(std::uint64_t)));
    if (lines == nullptr) {
        release();
        return 1;
    }
    table = text;
    // A long text is cut into parts of whole blocks, in line order, counted and placed
    // on threads: each part counts its own lines of each bucket, a part's lines of a
    // bucket go after those of the parts before it, so every bucket still holds its
    // lines in line order, as one thread places them. The parts' counters take at most
    // a quarter of the slots' memory; without it, or for a short text, one part.
    int partCount = static_cast<int>(count / INDEX_PART_LINES);
    if (partCount > MAX_INDEX_PARTS) partCount = MAX_INDEX_PARTS;
    while (partCount > 1 && static_cast<std::uint64_t>(partCount) * buckets > count / 2) partCount--;
    if (partCount > text->blockCount) partCount = text->blockCount;
    std::uint32_t* counters = nullptr;
    if (partCount > 1) {
        counters = static_cast<std::uint32_t*>(checkedAllocZero(
            static_cast<std::size_t>(partCount) * buckets * sizeof(std::uint32_t)));
    }
    if (counters == nullptr) partCount = 1;
    IndexPart parts[MAX_INDEX_PARTS];
    for (int p = 0; p < partCount; p++) {
        parts[p].text = text;
        parts[p].extraBits = extraBits;
        parts[p].firstBlock = static_cast<std::int32_t>(static_cast<std::int64_t>(text->blockCount) * p / partCount);
        parts[p].endBlock = static_cast<std::int32_t>(static_cast<std::int64_t>(text->blockCount) * (p + 1) / partCount);
        // One part counts each bucket in the slot after it, so that the running sum
        // gives the starts in place.
        parts[p].counts = counters != nullptr ? counters + static_cast<std::size_t>(p) * buckets : starts + 1;
        parts[p].lines = lines;
    }
    hostRunParts(countPart, parts, sizeof parts[0], partCount);
    if (counters == nullptr) {
        for (std::uint32_t b = 0; b < buckets; b++) starts[b + 1] += starts[b];
        // Place the lines; each bucket's start moves to its end, i.e. the next one's start.
        parts[0].counts = starts;
        placePart(&parts[0]);
        for (std::uint32_t b = buckets; b > 0; b--) starts[b] = starts[b - 1];
        starts[0] = 0;
    } else {
        // Each part's counter of a bucket becomes the slot its first line of the bucket
        // takes; starts gets where each bucket begins.
        std::uint32_t next = 0;
        for (std::uint32_t b = 0; b < buckets; b++) {
            starts[b] = next;
            for (int p = 0; p < partCount; p++) {
                std::uint32_t& counter = parts[p].counts[b];
                const std::uint32_t lines = counter;
                counter = next;
                next += lines;
            }
        }
        starts[buckets] = next;
        hostRunParts(placePart, parts, sizeof parts[0], partCount);
        checkedFree(counters);
    }
    sortCrowdedBuckets();
    return 0;
}

namespace {

// Runs of the byte sort below of at most this many slots are sorted by comparisons.
constexpr std::uint32_t BYTE_SORT_RUN = 64;

// Sorts the n slots at slots by slot, i.e. by CRC-32 and then line, without memory of
// its own, when the bytes of their CRC-32s above the one at shift (a bit of the slot,
// 32 for the CRC-32's lowest byte) are the same: the slots are moved in place into 256
// runs by that byte (each slot goes straight to the next free place of its run, and
// the slot it displaces on to its own), then each run is sorted by the next lower byte
// the same way, or by comparisons when short or at the lowest byte.
void sortByCrcBytes(std::uint64_t* slots, std::uint32_t n, int shift) {
    std::uint32_t ends[256] = {};
    for (std::uint32_t i = 0; i < n; i++) ends[(slots[i] >> shift) & 0xFF]++;
    std::uint32_t next[256];
    std::uint32_t start = 0;
    for (int r = 0; r < 256; r++) {
        next[r] = start;
        start += ends[r];
        ends[r] = start;
    }
    for (int r = 0; r < 256; r++) {
        while (next[r] < ends[r]) {
            std::uint64_t slot = slots[next[r]];
            int run = static_cast<int>((slot >> shift) & 0xFF);
            while (run != r) {  // carry it to its run, taking up the slot found there
                std::uint64_t displaced = slots[next[run]];
                slots[next[run]++] = slot;
                slot = displaced;
                run = static_cast<int>((slot >> shift) & 0xFF);
            }
            slots[next[r]++] = slot;
        }
    }
    std::uint32_t from = 0;
    for (int r = 0; r < 256; r++) {
        const std::uint32_t length = ends[r] - from;
        if (length > BYTE_SORT_RUN && shift > 32) {
            sortByCrcBytes(slots + from, length, shift - 8);
        } else if (length > 1) {
            std::sort(slots + from, slots + ends[r]);
        }
        from = ends[r];
    }
}

}  // namespace

void LineIndex::sortCrowdedBuckets() {
    for (std::uint32_t b = 0; b < buckets; b++) {
        const std::uint32_t n = starts[b + 1] - starts[b];
        if (n <= CROWDED_BUCKET) continue;
        // A bucket of one repeated line (one CRC-32) is in slot order already.
        std::uint64_t* first = lines + starts[b];
        std::uint64_t* last = lines + starts[b + 1];
        if (std::is_sorted(first, last)) continue;
        if (n > TOP_BYTE_SORT_SLOTS) {
            sortByCrcBytes(first, n, 56);
        } else {
            std::sort(first, last);
        }
    }
}

// The filter gives each line this many bits: two set bits of one 64-bit word, the
// word and the bits taken from a hash of the line's key and CRC-32. With 8 bits a
// line, a pair no line holds passes for one in about one case of twenty.
constexpr std::uint32_t FILTER_BITS_PER_LINE = 8;

// The hash of a key and CRC-32 for the filter: the word in the top bits, the two bit
// numbers in the lowest twelve.
static std::uint64_t filterHash(std::int32_t key, std::uint32_t crc) {
    const std::uint64_t pair = static_cast<std::uint64_t>(crc) << 17 | static_cast<std::uint32_t>(-key);
    return pair * 0x9E3779B97F4A7C15ull;
}
static std::uint64_t filterBits(std::uint64_t hash) {
    return 1ull << (hash & 63) | 1ull << (hash >> 6 & 63);
}

int LineIndex::addFilter() {
    if (filter != nullptr || starts == nullptr) return filter != nullptr ? 0 : 1;
    const std::uint64_t count = starts[buckets];
    std::uint32_t wordBits = 0;  // 2^wordBits words, at least FILTER_BITS_PER_LINE bits a line
    while (wordBits < 40 && (64ull << wordBits) < count * FILTER_BITS_PER_LINE) wordBits++;
    filter = static_cast<std::uint64_t*>(checkedAllocZero(sizeof(std::uint64_t) << wordBits));
    if (filter == nullptr) return 1;
    filterShift = 64 - wordBits;
    for (std::uint32_t b = 0; b < buckets; b++) {
        const std::int32_t key = -static_cast<std::int32_t>(b >> extraBits);
        for (std::uint32_t slot = starts[b]; slot < starts[b + 1]; slot++) {
            const std::uint64_t hash = filterHash(key, crcOfSlot(lines[slot]));
            filter[wordBits > 0 ? hash >> filterShift : 0] |= filterBits(hash);
        }
    }
    return 0;
}

void LineIndex::release() {
    checkedFree(starts);
    checkedFree(lines);
    checkedFree(filter);
    starts = nullptr;
    lines = nullptr;
    filter = nullptr;
    table = nullptr;
}

std::int32_t LineIndex::find(std::int32_t k, std::uint32_t crc, std::int32_t from,
                             std::int32_t limit) const {
    if (from >= limit) return limit;
    if (filter != nullptr) {  // a clear bit: no indexed line held k and crc, nor holds them now
        const std::uint64_t hash = filterHash(k, crc);
        const std::uint64_t bits = filterBits(hash);
        if ((filter[filterShift < 64 ? hash >> filterShift : 0] & bits) != bits) return limit;
    }
    const std::uint32_t bucket = bucketOf(k, crc);
    const std::uint32_t end = starts[bucket + 1];
    std::uint32_t low = starts[bucket];
    std::uint32_t high = end;
    const std::uint32_t first = from > 0 ? static_cast<std::uint32_t>(from) : 0;
    if (end - low > CROWDED_BUCKET) {
        const std::uint64_t wanted = slotOf(first, crc);
        while (low < high) {  // the first slot of CRC-32 crc whose line is at or after `from`
            std::uint32_t middle = low + (high - low) / 2;
            if (lines[middle] < wanted) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        for (std::uint32_t slot = low; slot < end && crcOfSlot(lines[slot]) == crc; slot++) {
            std::uint32_t line = lineOfSlot(lines[slot]);
            if (static_cast<std::int32_t>(line) >= limit) break;
            if (entryOf(table, line).key == k) return static_cast<std::int32_t>(line);
        }
        return limit;
    }
    while (low < high) {  // the first slot whose line is at or after `from`
        std::uint32_t middle = low + (high - low) / 2;
        if (lineOfSlot(lines[middle]) < first) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    for (std::uint32_t slot = low; slot < end; slot++) {
        std::uint32_t line = lineOfSlot(lines[slot]);
        if (static_cast<std::int32_t>(line) >= limit) break;
        if (crcOfSlot(lines[slot]) != crc) continue;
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
    for (int i = 0; i < text->blockCount; i++) {
        const LineBlock* block = text->blocks[i];
        for (int at = 0; at < block->used; at++) {
            std::int32_t key = block->entries[at].key;
            if (key < 0 && key >= -65535) {
                std::int32_t& sole = lines[bucketOf(key)];
                sole = sole == NO_LINE ? i * LINE_BLOCK_SIZE + at : MANY_LINES;
            }
        }
    }
    return 0;
}

void SoleLines::release() {
    checkedFree(lines);
    lines = nullptr;
}
