// The byte-for-byte test of two open files, and of two text files counting their lines
// on the way.
#include "text/same_bytes.h"

#include <cstring>

#include "platform/dosfs.h"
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

int sameBytes(const char* path1, const char* path2, std::int64_t* lines) {
    int handle1 = hostOpenRead(path1);
    int handle2 = handle1 > 0 ? hostOpenRead(path2) : -1;
    unsigned char* block1 = static_cast<unsigned char*>(checkedAlloc(SAME_BLOCK + 1));
    unsigned char* block2 = static_cast<unsigned char*>(checkedAlloc(SAME_BLOCK));
    int same = handle1 > 0 && handle2 > 0 && block1 != nullptr && block2 != nullptr;
    // The files as opened: one written to while it was read is not taken for the same.
    HostFileStamp before[2];
    same = same && hostFileStamp(handle1, &before[0]) == 0 && hostFileStamp(handle2, &before[1]) == 0;
    if (same) {
        std::int64_t size1 = hostSeek(handle1, 0, HOST_SEEK_END);
        std::int64_t size2 = hostSeek(handle2, 0, HOST_SEEK_END);
        same = size1 >= 0 && size1 == size2 && hostSeek(handle1, 0, HOST_SEEK_START) == 0 &&
               hostSeek(handle2, 0, HOST_SEEK_START) == 0;
    }
    LineCounter counter;
    if (same)
        same = compareOpenFiles(handle1, handle2, block1, block2, &counter) == BYTES_SAME;
    for (int i = 0; i < 2 && same; ++i) {
        HostFileStamp now;
        same = hostFileStamp(i == 0 ? handle1 : handle2, &now) == 0 && now.size == before[i].size &&
               now.seconds == before[i].seconds && now.nanoseconds == before[i].nanoseconds;
    }
    if (same)
        *lines = counter.ends + (counter.lastEnded ? 0 : 1);
    checkedFree(block1);
    checkedFree(block2);
    if (handle2 > 0)
        hostClose(handle2);
    if (handle1 > 0)
        hostClose(handle1);
    return same;
}
