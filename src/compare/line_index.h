// LineIndex and SoleLines: the lines of one text by CRC-16, for finding a line's partner fast.
#pragma once

#include <cstdint>

#include "support/alloc.h"

class HashedTextFile;

// Bucket numbers run from 0 to 65535 (minus an unlinked line's key); the starts array
// has one more slot, the end of the last bucket.
constexpr int LINE_INDEX_BUCKETS = 65536;

class LineIndex {
public:
    LineIndex() = default;
    ~LineIndex() { release(); }
    LineIndex(const LineIndex&) = delete;
    LineIndex& operator=(const LineIndex&) = delete;

    // Indexes the lines of text whose keys lie from -65535 to 0 (unlinked lines, and
    // those linked to line 0 of the other text) by key. Returns 0
    // when the index is ready; 1 when memory for it could not be had or the table is
    // not laid out as a loaded text (a missing or part-filled block before the last);
    // then nothing is held and the index must not be used.
    int build(HashedTextFile* text);
    // Frees the index. Cannot fail.
    void release();

    // The first line p with from <= p < limit whose entry now holds key k and CRC-32
    // crc among the lines indexed under -k, or limit when there is none. k must lie
    // from -65535 to 0. For k below 0 these are the only lines that can hold k later:
    // lines only ever leave that range, by being linked. Key 0 can be taken later by
    // the line that gets linked to line 0 of the other text; the caller looks at it.
    std::int32_t find(std::int32_t k, std::uint32_t crc, std::int32_t from,
                      std::int32_t limit) const;
    // Adds a filter of the pairs of key and CRC-32 that the indexed lines held when the
    // index was built, a few bits a line, through which find answers at once for most
    // pairs no indexed line holds, without reading the slots: for texts where most
    // searches find nothing. 0 when built; 1 when memory for it could not be had, and
    // find goes on without it. Cannot fail otherwise.
    int addFilter();
    bool hasFilter() const { return filter != nullptr; }

private:
    // The bucket of a line of key k and CRC-32 crc: minus k, followed by the low
    // extraBits bits of crc.
    std::uint32_t bucketOf(std::int32_t k, std::uint32_t crc) const {
        return static_cast<std::uint32_t>(-k) << extraBits | (crc & ((1u << extraBits) - 1));
    }

    // Sorts each bucket of more than CROWDED_BUCKET lines by slot. Cannot fail.
    void sortCrowdedBuckets();

    HashedTextFile* table = nullptr;
    std::uint32_t extraBits = 0;      // 0 up to 2^20 lines; see the .cpp
    std::uint32_t buckets = 0;        // LINE_INDEX_BUCKETS << extraBits
    std::uint32_t* starts = nullptr;  // buckets + 1 bucket starts in lines
    std::uint64_t* lines = nullptr;   // slots (CRC-32, line), by bucket, in line order or
                                      // (in a crowded bucket) in slot order
    std::uint64_t* filter = nullptr;  // words of the filter (addFilter), or null
    std::uint32_t filterShift = 0;    // a pair's word is its hash shifted right by this
};

// For each key of an unlinked line (-65535 to -1), the one line of a text that held it
// when the table was built, if exactly one did: enough to find the partner of a line
// whose CRC-16 occurs once in each text without scanning.
class SoleLines {
public:
    static constexpr std::int32_t NO_LINE = -1;    // no line held the key
    static constexpr std::int32_t MANY_LINES = -2;  // several did, or the key is not indexed

    SoleLines() = default;
    ~SoleLines() { release(); }
    SoleLines(const SoleLines&) = delete;
    SoleLines& operator=(const SoleLines&) = delete;

    // Records the sole line of each key of text. 0 when ready; 1 when memory could not
    // be had or the table is not laid out as a loaded text; then nothing is held.
    int build(HashedTextFile* text);
    // Frees the table. Cannot fail.
    void release();
    // The line that alone held key k at build time, NO_LINE or MANY_LINES. Since keys
    // only leave the range -65535 to -1, only that line can hold k later.
    std::int32_t lineOf(std::int32_t k) const {
        return k < 0 && k >= -65535 ? lines[-k] : MANY_LINES;
    }

private:
    std::int32_t* lines = nullptr;  // LINE_INDEX_BUCKETS entries, by minus the key
};
