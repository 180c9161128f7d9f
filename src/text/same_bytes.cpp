// The byte-for-byte test of two open files, and of two text files counting their lines
// on the way.
#include "text/same_bytes.h"

#include <atomic>
#include <cstring>

#include "platform/dosfs.h"
#include "platform/threads.h"
#include "support/alloc.h"
#include "text/segment_scan.h"

// Counts the line ends of n bytes at p (p[n] must be a NUL) as loading reads them;
// afterCR says whether the byte before p was a CR and is updated. Cannot fail.
static std::int64_t countLineEnds(const unsigned char* p, std::size_t n, bool& afterCR) {
    std::int64_t ends = 0;
    std::size_t i = 0;
    while (i < n) {
        if (afterCR && p[i] == '\n') {  // the LF of a CR LF pair
            afterCR = false;
            ++i;
            continue;
        }
        afterCR = false;
        std::size_t len = segmentLength(p + i, n - i);
        i += len;
        if (i < n) {
            ++ends;
            afterCR = p[i] == '\r';
            ++i;
        }
    }
    return ends;
}

int compareOpenFiles(int handle1, int handle2, unsigned char* block1, unsigned char* block2,
                     BlockWatcher* watcher) {
    for (;;) {
        std::int32_t got1 = hostRead(handle1, block1, SAME_BLOCK);
        if (got1 < 0)
            return BYTES_UNREADABLE_1;
        std::int32_t got2 = hostRead(handle2, block2, SAME_BLOCK);
        if (got2 < 0)
            return BYTES_UNREADABLE_2;
        if (got1 != got2 || std::memcmp(block1, block2, static_cast<std::size_t>(got1)) != 0)
            return BYTES_DIFFER;
        if (got1 == 0)
            return BYTES_SAME;
        block1[got1] = '\0';
        if (watcher != nullptr && watcher->agreed(block1, got1) != 0)
            return BYTES_STOPPED;
        if (got1 < SAME_BLOCK)
            return BYTES_SAME;
    }
}

// Counts the lines of the blocks it is told of, as loading reads them.
class LineCounter : public BlockWatcher {
public:
    int agreed(const unsigned char* bytes, std::int32_t n) override {
        ends += countLineEnds(bytes, static_cast<std::size_t>(n), afterCR);
        lastEnded = isTerminator(bytes[n - 1]);
        return 0;
    }
    std::int64_t ends = 0;
    bool afterCR = false;
    bool lastEnded = true;  // the bytes so far end with a line end (or there are none)
};

// Files of this many bytes or more are compared in parts on threads (as loading cuts
// them: below it thread start-up and joins outweigh the gain); at most SAME_PARTS parts.
static constexpr std::int64_t SAME_PART_MINIMUM = 2 * 1024 * 1024;
static constexpr int SAME_PARTS = 4;
static_assert(SAME_PARTS <= HOST_MAX_PARTS, "the parts run at once");

namespace {

// One stretch of both files, compared and its lines counted on a thread of its own.
struct SamePart {
    int handle1 = 0;
    int handle2 = 0;
    std::int64_t from = 0;  // file offset of the first byte
    std::int64_t to = 0;    // and of the byte after the last
    std::atomic<bool>* differ = nullptr;  // set by a part that found a difference: the
                                          // others stop, since the outcome is known
    int result = BYTES_DIFFER;            // a BYTES_ code
    std::int64_t ends = 0;                // line ends counted in the stretch
    bool lastEnded = true;                // its last byte ends a line (or it is empty)
};

// Compares and counts one part; see SamePart. The line ends are counted as
// countLineEnds counts them from the start of the file: a LF at from belongs to a CR
// just before it, since every CR ends a line. Cannot fail; a failed read or buffer
// leaves result BYTES_UNREADABLE_1 or BYTES_UNREADABLE_2.
void comparePart(void* raw) {
    SamePart& part = *static_cast<SamePart*>(raw);
    unsigned char* block1 = static_cast<unsigned char*>(checkedAlloc(SAME_BLOCK + 1));
    unsigned char* block2 = static_cast<unsigned char*>(checkedAlloc(SAME_BLOCK));
    int result = block1 != nullptr && block2 != nullptr ? BYTES_SAME : BYTES_UNREADABLE_1;
    bool afterCR = false;
    if (result == BYTES_SAME && part.from > 0) {
        if (hostReadAt(part.handle1, block1, 1, part.from - 1) != 1)
            result = BYTES_UNREADABLE_1;
        else
            afterCR = block1[0] == '\r';
    }
    for (std::int64_t at = part.from; result == BYTES_SAME && at < part.to;) {
        if (part.differ->load(std::memory_order_relaxed)) {
            result = BYTES_DIFFER;
            break;
        }
        const std::int32_t want =
            part.to - at < SAME_BLOCK ? static_cast<std::int32_t>(part.to - at) : SAME_BLOCK;
        const std::int32_t got1 = hostReadAt(part.handle1, block1, want, at);
        if (got1 < 0) {
            result = BYTES_UNREADABLE_1;
            break;
        }
        const std::int32_t got2 = hostReadAt(part.handle2, block2, want, at);
        if (got2 < 0) {
            result = BYTES_UNREADABLE_2;
            break;
        }
        // A short read: the file is shorter than it was when measured.
        if (got1 != want || got2 != want ||
            std::memcmp(block1, block2, static_cast<std::size_t>(want)) != 0) {
            result = BYTES_DIFFER;
            break;
        }
        block1[want] = '\0';
        part.ends += countLineEnds(block1, static_cast<std::size_t>(want), afterCR);
        part.lastEnded = isTerminator(block1[want - 1]);
        at += want;
    }
    if (result != BYTES_SAME)
        part.differ->store(true, std::memory_order_relaxed);
    part.result = result;
    checkedFree(block1);
    checkedFree(block2);
}

// Compares the two open files of size bytes each in parts; see sameBytes. 1 when they
// hold the same bytes, with *lines set; else 0.
int sameInParts(int handle1, int handle2, std::int64_t size, std::int64_t* lines) {
    int parts = static_cast<int>(size / SAME_PART_MINIMUM);
    if (parts > SAME_PARTS)
        parts = SAME_PARTS;
    SamePart work[SAME_PARTS];
    std::atomic<bool> differ{false};
    for (int i = 0; i < parts; ++i) {
        work[i].handle1 = handle1;
        work[i].handle2 = handle2;
        work[i].from = size * i / parts;
        work[i].to = size * (i + 1) / parts;
        work[i].differ = &differ;
    }
    hostRunParts(comparePart, work, sizeof work[0], parts);
    std::int64_t ends = 0;
    int same = 1;
    for (int i = 0; i < parts; ++i) {
        same = same && work[i].result == BYTES_SAME;
        ends += work[i].ends;
    }
    if (same)
        *lines = ends + (work[parts - 1].lastEnded ? 0 : 1);
    return same;
}

}  // namespace

int sameBytes(const char* path1, const char* path2, std::int64_t* lines) {
    int handle1 = hostOpenRead(path1);
    int handle2 = handle1 > 0 ? hostOpenRead(path2) : -1;
    int same = handle1 > 0 && handle2 > 0;
    // The files as opened: one written to while it was read is not taken for the same.
    HostFileStamp before[2];
    same = same && hostFileStamp(handle1, &before[0]) == 0 && hostFileStamp(handle2, &before[1]) == 0;
    std::int64_t size = -1;
    if (same) {
        size = hostSeek(handle1, 0, HOST_SEEK_END);
        std::int64_t size2 = hostSeek(handle2, 0, HOST_SEEK_END);
        same = size >= 0 && size == size2 && hostSeek(handle1, 0, HOST_SEEK_START) == 0 &&
               hostSeek(handle2, 0, HOST_SEEK_START) == 0;
    }
    std::int64_t counted = 0;
    if (same && size >= 2 * SAME_PART_MINIMUM) {
        same = sameInParts(handle1, handle2, size, &counted);
    } else if (same) {
        unsigned char* block1 = static_cast<unsigned char*>(checkedAlloc(SAME_BLOCK + 1));
        unsigned char* block2 = static_cast<unsigned char*>(checkedAlloc(SAME_BLOCK));
        LineCounter counter;
        same = block1 != nullptr && block2 != nullptr &&
               compareOpenFiles(handle1, handle2, block1, block2, &counter) == BYTES_SAME;
        counted = counter.ends + (counter.lastEnded ? 0 : 1);
        checkedFree(block1);
        checkedFree(block2);
    }
    for (int i = 0; i < 2 && same; ++i) {
        HostFileStamp now;
        same = hostFileStamp(i == 0 ? handle1 : handle2, &now) == 0 && now.size == before[i].size &&
               now.seconds == before[i].seconds && now.nanoseconds == before[i].nanoseconds;
    }
    if (same)
        *lines = counted;
    if (handle2 > 0)
        hostClose(handle2);
    if (handle1 > 0)
        hostClose(handle1);
    return same;
}
