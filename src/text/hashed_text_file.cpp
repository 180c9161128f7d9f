// HashedTextFile: the table of line records, the occurrence counters and loading.
#include "text/hashed_text_file.h"

#include <cstring>

#include "console/progress.h"
#include "platform/dosfs.h"
#include "support/settings.h"
#include "text/crc.h"
#include "text/segment_scan.h"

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
        if (blockCount >= MAX_LINE_BLOCKS) {
            failure = LOAD_TOO_MANY_LINES;
            return 1;
        }
        // Not zero-filled: every reader stops at used, and each entry below it is
        // written before used passes it.
        LineBlock* block = static_cast<LineBlock*>(checkedAlloc(sizeof(LineBlock)));
        if (block == nullptr) {
            failure = LOAD_NO_MEMORY;
            return 1;
        }
        block->used = 0;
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

// ---------------------------------------------------------------------------------
// Loading. The file is read in chunks of CHUNK_SIZE bytes into the shared buffer with
// a NUL put behind the data. Each chunk is cut into segments: the bytes before the
// next CR, LF, Ctrl-Z or NUL. A segment is normalised and hashed as it is found, so a
// line whose bytes lie in two chunks is hashed as one run with its state (both CRCs,
// the column and the pending blanks) carried over; only a real line end or the end of
// the data completes a line and adds its record.
//
// Speed: under the default options and /C every byte is hashed as it stands (or
// upper-cased), so a segment is scanned and hashed in one pass, sixteen bytes at a time
// while sixteen are left (then eight): a block is tested for the four terminators at
// once and, when it holds none, goes through both CRCs with the sliced tables; the word
// that holds the terminator hashes its bytes before it in one shortened step. Under the blank and tab options the
// segment is found first (sixteen bytes at a time) and then walked byte by byte through
// the normalisation rules, the bytes to hash being collected and hashed in words.
// Either way the CRCs are the same as feeding each byte of the normalised line through
// crc16Update and crc32Update one after the other.

// The running hash of the line being loaded and its normalisation state.
struct LineHash : CrcState {
    std::int32_t column = 0;   // column of the next byte, from 0 at the line start
    std::int32_t pending = 0;  // blanks waiting for a visible character
};

// Bytes of normalised text collected before they are hashed in words.
static constexpr int NORMAL_RUN = 256;

// "a" to "z" upper-cased, every other byte as it is.
struct FoldTable {
    unsigned char to[256];
};
static constexpr FoldTable makeFoldTable() {
    FoldTable t{};
    for (int c = 0; c < 256; ++c)
        t.to[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return t;
}
static constexpr FoldTable FOLD = makeFoldTable();

// Collects the normalised bytes of a segment and hashes them NORMAL_RUN at a time into
// its own copy of the CRCs.
struct NormalRun {
    unsigned char bytes[NORMAL_RUN];
    std::size_t used = 0;
    LineHash crcs;

    void hashOut() {
        hashRun(crcs, bytes, used, false, bytes, bytes + used);
        used = 0;
    }
    void put(unsigned char c) {
        bytes[used++] = c;
        if (used == NORMAL_RUN)
            hashOut();
    }
    void putBlanks(std::int32_t count) {
        while (count > 0) {
            std::size_t room = NORMAL_RUN - used;
            std::size_t take =
                static_cast<std::size_t>(count) < room ? static_cast<std::size_t>(count) : room;
            std::memset(bytes + used, ' ', take);
            used += take;
            count -= static_cast<std::int32_t>(take);
            if (used == NORMAL_RUN)
                hashOut();
        }
    }
};

// Scans a segment and hashes it under the blank and tab options, byte by byte as the
// normalisation rules say; the bytes to be hashed are collected and hashed in words.
// tabWidth is at least 1. Gives the segment's length; h keeps the column and the
// pending blanks for a line that goes on in the next chunk.
static std::size_t hashNormalisedSegment(LineHash& h, const unsigned char* p, std::size_t n,
                                         std::uint16_t flags, std::int32_t tabWidth) {
    const bool fold = (flags & IGNORE_CASE) != 0;
    const bool noBlanks = (flags & IGNORE_BLANKS) != 0;
    const bool trailing = (flags & IGNORE_TRAILING_BLANKS) != 0;
    const bool expand = (flags & EXPAND_TABS) != 0;
    const std::size_t len = segmentLength(p, n);
    std::int32_t column = h.column;
    std::int32_t pending = h.pending;
    NormalRun out;
    out.crcs = h;
    for (std::size_t i = 0; i < len; ++i) {
        unsigned char c = p[i];
        if (c == ' ') {
            column += 1;
            if (noBlanks) {
            } else if (trailing) {
                pending += 1;
            } else {
                out.putBlanks(pending + 1);
                pending = 0;
            }
        } else if (c == '\t') {
            std::int32_t advance = tabWidth - column % tabWidth;
            column += advance;
            if (noBlanks) {
            } else if (expand) {
                pending += advance;
                if (!trailing) {
                    out.putBlanks(pending);
                    pending = 0;
                }
            } else {
                out.putBlanks(pending);
                pending = 0;
                out.put('\t');
            }
        } else {
            column += 1;
            if (pending > 0) {
                out.putBlanks(pending);
                pending = 0;
            }
            out.put(fold ? FOLD.to[c] : c);
        }
    }
    out.hashOut();
    h.crc16 = out.crcs.crc16;
    h.crc32 = out.crcs.crc32;
    h.column = column;
    h.pending = pending;
    return len;
}

// Reads the file at path and fills the table. 0 when the whole file was read; -1 when
// it cannot be opened, an earlier file cannot be closed, the shared read buffer is
// missing or a read fails; 1 when the display asks to stop or the table cannot take
// another line. The lines added before a failure stay in the table.
int HashedTextFile::load(const char* path, const Settings* settings, ProgressDisplay* display) {
    clear();
    failure = LOAD_OK;
    Settings defaults;
    if (settings == nullptr)
        settings = &defaults;
    flags = settings->flags;
    tabWidth = static_cast<std::uint16_t>(settings->tabWidth);
    if (handle > 0 && close() != 0)
        return -1;
    name.assign(path);
    if (sharedBuffer == nullptr)
        return -1;
    if (open() != 0)
        return -1;
    const std::int32_t total = size();
    seek(0, 0);
    lineNumber = -1;

    const bool plain = (flags & (IGNORE_BLANKS | IGNORE_TRAILING_BLANKS | EXPAND_TABS)) == 0;
    const bool fold = (flags & IGNORE_CASE) != 0;
    const std::int32_t stops = tabWidth > 0 ? tabWidth : 1;  // a tab always advances
    const unsigned char* p = sharedBuffer;
    std::size_t n = 0;          // bytes left at p; p[n] is the NUL behind the data
    bool endOfData = false;     // the last read was short: nothing follows
    bool skipLF = false;        // the last line ended with a CR: a LF next belongs to it
    bool lineBegins = true;     // the next segment starts a line
    std::int32_t lineStart = 0;
    LineHash h;
    for (;;) {
        if (n == 0) {
            if (endOfData)
                break;
            std::int32_t got = hostRead(handle, sharedBuffer, CHUNK_SIZE);
            if (got < 0 || got > CHUNK_SIZE)
                return -1;
            if (got == 0)
                break;
            if (got < CHUNK_SIZE)
                endOfData = true;
            sharedBuffer[got] = '\0';
            p = sharedBuffer;
            n = static_cast<std::size_t>(got);
        }
        if (skipLF) {
            skipLF = false;
            if (*p == '\n') {
                ++p;
                --n;
                ++position;
                continue;
            }
        }
        if (lineBegins)
            lineStart = position;

        std::size_t len;
        if (plain) {
            len = fold ? hashPlainSegment<true>(h, p, n, sharedBuffer, p + n + 1)
                       : hashPlainSegment<false>(h, p, n, sharedBuffer, p + n + 1);
        } else {
            len = hashNormalisedSegment(h, p, n, flags, stops);
        }
        p += len;
        n -= len;
        position += static_cast<std::int32_t>(len);
        const unsigned char end = *p;  // the terminator, or the NUL behind the data

        if (display != nullptr && display->progress(total, position) != 0) {
            failure = LOAD_STOPPED;
            return 1;
        }
        if (n == 0 && !endOfData) {  // the line goes on in the next chunk
            lineBegins = false;
            continue;
        }
        if (n > 0) {  // consume the line end; a NUL byte in the data ends a line too
            ++p;
            --n;
            ++position;
            if (end == '\r')
                skipLF = true;
        }
        LineBlock* block = currentBlock;
        if (block != nullptr && block->used < LINE_BLOCK_SIZE) {  // addLine without the call
            LineEntry& entry = block->entries[block->used++];
            entry.key = -static_cast<std::int32_t>(h.crc16);
            entry.crc32 = h.crc32;
            entry.offset = lineStart;
            ++lineCount;
        } else if (addLine(lineStart, h.crc16, h.crc32) != 0) {
            return 1;
        }
        countOccurrence(h.crc16);
        h = LineHash();
        lineBegins = true;
    }
    if (!lineBegins) {  // a line that ran to the end of a full chunk with nothing after it
        if (addLine(lineStart, h.crc16, h.crc32) != 0)
            return 1;
        countOccurrence(h.crc16);
    }
    return 0;
}
