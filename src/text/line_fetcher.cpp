// LineFetcher: reading the lines of a loaded text back in 64 KiB blocks.
#include "text/line_fetcher.h"

#include <cstring>

#include "platform/dosfs.h"
#include "text/hashed_text_file.h"
#include "text/segment_scan.h"

int LineFetcher::prepare() {
    blockStart = -1;
    blockBytes = 0;
    blockHandle = 0;
    lastStart = -1;
    memoryFailed = false;
    if (ahead != nullptr)
        ahead->forget();  // its blocks may be of a file closed since
    if (own == nullptr)
        own = static_cast<unsigned char*>(checkedAlloc(FETCH_BLOCK_SIZE + 1));
    block = own;
    if (ahead == nullptr && own != nullptr)
        ahead = new ReadAhead;  // without it every block is read here
    return block != nullptr ? 0 : 1;
}

void LineFetcher::release() {
    delete ahead;
    ahead = nullptr;
    checkedFree(own);
    own = nullptr;
    block = nullptr;
    checkedFree(line);
    line = nullptr;
    lineUsed = 0;
    lineCapacity = 0;
    blockStart = -1;
    blockBytes = 0;
}

bool LineFetcher::holdBlock(int handle, std::int64_t offset) {
    const std::int64_t start = offset & ~static_cast<std::int64_t>(FETCH_BLOCK_SIZE - 1);
    if (blockStart == start && blockHandle == handle)
        return offset - start < blockBytes;
    blockStart = -1;
    blockBytes = 0;
    blockMarked = false;
    const bool following = lastStart >= 0 && start == lastStart + FETCH_BLOCK_SIZE &&
                           handle == blockHandle;
    lastStart = start;
    blockHandle = handle;
    std::int32_t got = -1;
    if (ahead != nullptr && ahead->take(handle, start, &block, &got)) {
        // read ahead
    } else {
        block = own;
        got = hostReadAt(handle, block, FETCH_BLOCK_SIZE, start);
        if (following && got == FETCH_BLOCK_SIZE && ahead != nullptr)
            ahead->follow(handle, start + FETCH_BLOCK_SIZE);  // the blocks are needed in turn
    }
    if (got < 0 || got > FETCH_BLOCK_SIZE)
        return false;  // not kept: a later call tries again
    block[got] = '\0';
    blockStart = start;
    blockBytes = got;
    blockHandle = handle;
    return offset - start < blockBytes;
}

bool LineFetcher::appendLine(const unsigned char* bytes, std::size_t n, std::size_t expected) {
    const std::size_t needed = lineUsed + n + 1;
    if (needed > lineCapacity) {
        std::size_t capacity = lineCapacity < 256 ? 256 : lineCapacity;
        while (capacity < needed)
            capacity *= 2;
        if (expected >= needed && expected > capacity)
            capacity = expected;  // one step for a long line, not log2 of its size
        char* grown = static_cast<char*>(checkedAlloc(capacity));
        if (grown == nullptr) {
            memoryFailed = true;
            return false;
        }
        if (lineUsed > 0)
            std::memcpy(grown, line, lineUsed);
        checkedFree(line);
        line = grown;
        lineCapacity = capacity;
    }
    std::memcpy(line + lineUsed, bytes, n);
    lineUsed += n;
    line[lineUsed] = '\0';
    return true;
}

bool readBackWhole(std::int64_t length, bool terminated, int after, std::int64_t nextStart) {
    if (nextStart < 0)
        return true;
    if (!terminated)
        return false;
    return nextStart == length + 1 || (nextStart == length + 2 && (after == '\n' || after < 0));
}

bool LineFetcher::fetchFront(HashedTextFile& file, std::int32_t index, std::int64_t keep,
                             const char** text, std::int64_t* held, std::int64_t* length) {
    LineEntry* entry = file.entryAt(index);
    if (entry == nullptr || file.handle <= 0 || block == nullptr)
        return false;
    const std::int64_t at = entry->offset;
    const std::int64_t next = file.lineOffset(index + 1);
    const std::int64_t nextStart = next >= 0 ? next - at : -1;
    if (!holdBlock(file.handle, at)) {
        file.readBackFailed = true;
        return false;
    }
    std::size_t from = static_cast<std::size_t>(at - blockStart);
    std::size_t n = static_cast<std::size_t>(blockBytes) - from;
    std::size_t len = segmentLength(block + from, n);
    if (len < n || blockBytes < FETCH_BLOCK_SIZE) {  // the line ends in this block
        const int after = len + 1 < n ? block[from + len + 1] : -1;
        if (!readBackWhole(static_cast<std::int64_t>(len), len < n, after, nextStart))
            file.readBackFailed = true;
        block[from + len] = '\0';
        blockMarked = true;
        *text = reinterpret_cast<const char*>(block + from);
        *held = static_cast<std::int64_t>(len);
        *length = static_cast<std::int64_t>(len);
        return true;
    }
    // The line runs into the next blocks: its first keep bytes collected in the line
    // buffer, sized at once for them when the table says how long the line is, and the
    // rest only scanned for the line end.
    if (keep < 0)
        keep = 0;
    std::int64_t expected = nextStart > 0 ? nextStart : 0;  // the line end's byte holds the NUL
    if (expected > keep)
        expected = keep + 1;
    lineUsed = 0;
    std::int64_t total = 0;  // bytes of the line so far
    bool terminated = false;
    int after = -1;
    for (;;) {
        std::size_t take = len;
        if (static_cast<std::int64_t>(take) > keep - static_cast<std::int64_t>(lineUsed))
            take = static_cast<std::size_t>(keep - static_cast<std::int64_t>(lineUsed));
        if (!appendLine(block + from, take, static_cast<std::size_t>(expected)))
            return false;
        total += static_cast<std::int64_t>(len);
        if (len < n) {
            terminated = true;
            after = len + 1 < n ? block[from + len + 1] : -1;
            break;
        }
        if (blockBytes < FETCH_BLOCK_SIZE)
            break;
        const std::int64_t following = blockStart + blockBytes;
        if (!holdBlock(file.handle, following))
            break;  // the end of the data or a failed read ends the line
        from = 0;
        n = static_cast<std::size_t>(blockBytes);
        len = segmentLength(block, n);
    }
    if (!readBackWhole(total, terminated, after, nextStart))
        file.readBackFailed = true;
    *text = line;
    *held = static_cast<std::int64_t>(lineUsed);
    *length = total;
    return true;
}

bool LineFetcher::fetchWhole(HashedTextFile& file, std::int32_t index, const char** text,
                             std::int64_t* length) {
    LineEntry* entry = file.entryAt(index);
    if (entry == nullptr || file.handle <= 0 || block == nullptr)
        return false;
    if (blockMarked)
        blockStart = -1;  // its line ends were overwritten: read it again
    const std::int64_t at = entry->offset;
    const std::int64_t next = file.lineOffset(index + 1);
    if (!holdBlock(file.handle, at))
        return false;
    std::int32_t from = static_cast<std::int32_t>(at - blockStart);
    if (next >= 0 && next - blockStart <= blockBytes) {  // whole in this block
        *text = reinterpret_cast<const char*>(block + from);
        *length = next - at;
        return true;
    }
    // The line runs into the next blocks, or it is the last one: collected in the
    // line buffer up to the next line's offset or to the end of the data.
    const std::size_t expected = next >= 0 ? static_cast<std::size_t>(next - at) + 1 : 0;
    lineUsed = 0;
    for (;;) {
        std::int32_t take = blockBytes - from;
        if (next >= 0 && blockStart + blockBytes > next)
            take = static_cast<std::int32_t>(next - blockStart - from);
        if (!appendLine(block + from, static_cast<std::size_t>(take), expected))
            return false;
        const std::int64_t following = blockStart + blockBytes;
        if ((next >= 0 && following >= next) || (next < 0 && blockBytes < FETCH_BLOCK_SIZE))
            break;
        if (!holdBlock(file.handle, following)) {
            if (next >= 0)
                return false;  // the bytes up to the next line cannot all be had
            break;             // the end of the data
        }
        from = 0;
    }
    *text = line;
    *length = static_cast<std::int64_t>(lineUsed);
    return true;
}
