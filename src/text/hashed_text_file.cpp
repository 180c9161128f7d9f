// HashedTextFile: the table of line records, the occurrence counters and loading.
#include "text/hashed_text_file.h"

#include <cstring>

#include "console/progress.h"
#include "platform/dosfs.h"
#include "support/settings.h"
#include "text/crc.h"
#include "text/segment_scan.h"
#include "platform/threads.h"

// ---------------------------------------------------------------------------------
// Reading. A load reads READ_SIZE bytes at a time into a buffer of its own (the two
// sides may load on two threads at once) and works through them in chunks of
// CHUNK_SIZE bytes, as if each chunk had been read alone: a segment never runs over a
// chunk's end, so the progress calls (one per segment) fall where they always did. A
// part of a load in parts (below), which makes no progress calls, takes each read as
// one chunk.
// 64 KiB reads measured faster than 8 KiB ones (an eighth of the calls) and than
// 128 KiB ones (the buffer no longer stays in L2).

static constexpr int CHUNK_SIZE = 8192;
static constexpr int READ_SIZE = 8 * CHUNK_SIZE;

HashedTextFile::HashedTextFile() = default;

HashedTextFile::~HashedTextFile() { clear(); }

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
    if (blocks != firstBlocks) {
        checkedFree(blocks);
        blocks = firstBlocks;
        blockRoom = MAX_LINE_BLOCKS;
    }
}

std::int32_t HashedTextFile::blockLimit() const {
    return (flags & LINUX_VIEW) != 0 ? MAX_LINE_BLOCKS_LARGE : MAX_LINE_BLOCKS;
}

// The pointer array doubles, from firstBlocks to the heap, so that a table of B blocks
// copies fewer than 2B pointers in all.
bool HashedTextFile::roomForBlock() {
    if (blockCount >= blockLimit() ||
        (partsBlocks != nullptr &&
         partsBlocks->fetch_add(1, std::memory_order_relaxed) >= partsBlockLimit)) {
        failure = LOAD_TOO_MANY_LINES;
        return false;
    }
    if (blockCount < blockRoom)
        return true;
    std::int32_t room = blockRoom * 2 < blockLimit() ? blockRoom * 2 : blockLimit();
    LineBlock** grown =
        static_cast<LineBlock**>(checkedAlloc(static_cast<std::size_t>(room) * sizeof(LineBlock*)));
    if (grown == nullptr) {
        failure = LOAD_NO_MEMORY;
        return false;
    }
    std::memcpy(grown, blocks, static_cast<std::size_t>(blockCount) * sizeof(LineBlock*));
    if (blocks != firstBlocks)
        checkedFree(blocks);
    blocks = grown;
    blockRoom = room;
    return true;
}

// Appends one record. 0 when added; 1 when all blockLimit() blocks are full or a new
// block cannot be allocated (the table is unchanged then). offset lies from 0 to below
// 4 GiB (a file that opened).
int HashedTextFile::addLine(std::int64_t offset, std::uint16_t crc16, std::uint32_t crc32) {
    if (currentBlock == nullptr || currentBlock->used == LINE_BLOCK_SIZE) {
        if (!roomForBlock())
            return 1;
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
    entry.offset = static_cast<std::uint32_t>(offset);
    ++lineCount;
    return 0;
}

bool HashedTextFile::changedSinceLoad() {
    if (readBackFailed)
        return true;
    HostFileStamp now;
    if (!stamped || handle <= 0 || hostFileStamp(handle, &now) != 0)
        return false;
    return now.size != loadStamp.size || now.seconds != loadStamp.seconds ||
           now.nanoseconds != loadStamp.nanoseconds;
}

// The raw text of line index as a new heap String, or null when the line is not in the
// table, the file cannot be positioned there or nothing can be read. Consecutive
// indexes read on without positioning the file again.
String* HashedTextFile::lineText(std::int32_t index) {
    LineEntry* entry = entryAt(index);
    if (entry == nullptr)
        return nullptr;
    if (lineNumber != index) {
        if (seek(entry->offset, index) != 0)
            return nullptr;
    }
    return readLine(nullptr);
}

// ---------------------------------------------------------------------------------
// Loading. The file is read in chunks of CHUNK_SIZE bytes into the read buffer with a
// NUL put behind the data. Each chunk is cut into segments: the bytes before the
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
    // 64-bit: a line of the Linux view may pass 2^31 bytes, and with /X its columns more.
    std::int64_t column = 0;   // column of the next byte, from 0 at the line start
    std::int64_t pending = 0;  // blanks waiting for a visible character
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
    void putBlanks(std::int64_t count) {
        while (count > 0) {
            std::size_t room = NORMAL_RUN - used;
            std::size_t take =
                static_cast<std::size_t>(count) < room ? static_cast<std::size_t>(count) : room;
            std::memset(bytes + used, ' ', take);
            used += take;
            count -= static_cast<std::int64_t>(take);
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
    std::int64_t column = h.column;
    std::int64_t pending = h.pending;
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
            const std::int64_t advance = tabWidth - column % tabWidth;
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

namespace {

// What one run of the line splitter reads and which lines it takes.
struct SplitJob {
    unsigned char* buffer = nullptr;     // the read buffer, READ_SIZE + 1 bytes
    int handle = 0;
    bool positioned = false;             // reads with hostReadAt at the next byte's offset
                                         // (a part), else with hostRead on from where the
                                         // file stands
    std::size_t chunkSize = CHUNK_SIZE;  // CHUNK_SIZE under a display, so that its calls
                                         // fall per chunk as always; else READ_SIZE
    std::int64_t limit = INT64_MAX;      // no line that starts here or later is taken
    ProgressDisplay* display = nullptr;  // told the progress once per segment, or null
    std::int64_t total = 0;              // the file's size, for the display
    std::uint16_t flags = 0;
    std::int32_t stops = 1;              // the tab width, at least 1
};

// The reads of one run of the line splitter and the chunk it works through.
struct Chunks {
    unsigned char* buffer;       // the read buffer, READ_SIZE + 1 bytes
    unsigned char* chunk;        // the current chunk, inside buffer
    std::size_t size = 0;        // its length; chunk[size] is the NUL behind it
    std::size_t read = 0;        // bytes of the last read, from buffer on
    std::size_t used = 0;        // bytes of them up to the end of the current chunk
    bool readShort = false;      // the last read was short: nothing follows its bytes
    bool last = false;           // the current chunk is short: nothing follows it
    unsigned char behind = 0;    // the byte the NUL behind the chunk stands in for

    explicit Chunks(unsigned char* readBuffer) : buffer(readBuffer), chunk(readBuffer) {}

    // Makes the next chunk current, reading when the last read is used up; position is
    // the file offset of its first byte. 1 when there is a chunk, 0 at the end of the
    // data, -1 when a read fails.
    int next(const SplitJob& job, std::int64_t position) {
        if (last)
            return 0;
        chunk[size] = behind;  // the chunk's NUL back to its byte
        if (used == read) {
            if (readShort)
                return 0;
            std::int32_t got = job.positioned
                                   ? hostReadAt(job.handle, buffer, READ_SIZE, position)
                                   : hostRead(job.handle, buffer, READ_SIZE);
            if (got < 0 || got > READ_SIZE)
                return -1;
            read = static_cast<std::size_t>(got);
            used = 0;
            readShort = got < READ_SIZE;
            buffer[read] = '\0';
            if (read == 0)
                return 0;
        }
        size = read - used < job.chunkSize ? read - used : job.chunkSize;
        chunk = buffer + used;
        used += size;
        last = size < job.chunkSize;
        behind = chunk[size];
        chunk[size] = '\0';
        return 1;
    }
};

}  // namespace

// Tells the display how far the load is. The display counts in 32 bits: the bytes of a
// file of 2 GiB or more (the Linux view) are told in units of two, which gives the same
// tenths.
static int reportProgress(ProgressDisplay& display, std::int64_t total, std::int64_t done) {
    if (total > INT32_MAX)
        return display.progress(static_cast<std::int32_t>(total >> 1),
                                static_cast<std::int32_t>(done >> 1));
    return display.progress(static_cast<std::int32_t>(total), static_cast<std::int32_t>(done));
}

// Adds the record of a line and counts its CRC-16, with the common case of addLine
// (room in the current block) written out, since it runs once a line. 0, or 1 when
// addLine fails (which sets failure).
static inline int takeLine(HashedTextFile& table, std::int64_t lineStart, const CrcState& h) {
    LineBlock* block = table.currentBlock;
    if (block != nullptr && block->used < LINE_BLOCK_SIZE) {
        LineEntry& entry = block->entries[block->used++];
        entry.key = -static_cast<std::int32_t>(h.crc16);
        entry.crc32 = h.crc32;
        entry.offset = static_cast<std::uint32_t>(lineStart);
        ++table.lineCount;
    } else if (table.addLine(lineStart, h.crc16, h.crc32) != 0) {
        return 1;
    }
    countOccurrenceOf(table.occurrences, h.crc16);
    return 0;
}

// The line splitter of both loads. Cuts the file's bytes from at on (a line start) into
// lines, each ended by CR, LF, CR LF, Ctrl-Z, a NUL byte or the end of the data, hashes
// each and adds its record and its count to table, up to the end of the data or the
// first line that would start at or after job.limit. The bytes are read READ_SIZE at a
// time and worked through in chunks of job.chunkSize bytes, each with a NUL put behind
// it. Gives 0 then; -1 when a read fails; 1 when the display asks to stop
// (table.failure is then LOAD_STOPPED) or addLine fails (which sets failure). at is
// left after the last byte consumed; the lines added before a failure stay.
static int splitLines(HashedTextFile& table, const SplitJob& job, std::int64_t& at) {
    const bool plain = (job.flags & (IGNORE_BLANKS | IGNORE_TRAILING_BLANKS | EXPAND_TABS)) == 0;
    const bool fold = (job.flags & IGNORE_CASE) != 0;
    Chunks chunks(job.buffer);
    std::int64_t position = at;  // file offset of p, kept here and stored once
    const unsigned char* p = job.buffer;
    std::size_t n = 0;           // bytes left at p; p[n] is the NUL behind the chunk
    bool skipLF = false;         // the last line ended with a CR: a LF next belongs to it
    bool lineBegins = true;      // the next segment starts a line
    std::int64_t lineStart = 0;
    int result = 0;
    LineHash h;
    for (;;) {
        if (n == 0) {
            const int more = chunks.next(job, position);
            if (more <= 0) {
                result = more;
                break;
            }
            p = chunks.chunk;
            n = chunks.size;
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
        if (lineBegins) {
            if (position >= job.limit)
                break;
            lineStart = position;
        }

        std::size_t len;
        if (plain) {
            len = fold ? hashPlainSegment<true>(h, p, n, job.buffer, p + n + 1)
                       : hashPlainSegment<false>(h, p, n, job.buffer, p + n + 1);
        } else {
            len = hashNormalisedSegment(h, p, n, job.flags, job.stops);
        }
        p += len;
        n -= len;
        position += static_cast<std::int64_t>(len);
        const unsigned char end = *p;  // the terminator, or the NUL behind the chunk

        if (job.display != nullptr && reportProgress(*job.display, job.total, position) != 0) {
            table.failure = LOAD_STOPPED;
            result = 1;
            break;
        }
        if (n == 0 && !chunks.last) {  // the line goes on in the next chunk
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
        if (takeLine(table, lineStart, h) != 0) {
            result = 1;
            break;
        }
        h = LineHash();
        lineBegins = true;
    }
    // A line that ran to the end of a full chunk with nothing after it.
    if (result == 0 && !lineBegins)
        result = takeLine(table, lineStart, h);
    at = position;
    return result;
}

// Reads the file at path and fills the table. 0 when the whole file was read; -1 when
// it cannot be opened, an earlier file cannot be closed, the read buffer cannot be
// allocated or a read fails; 1 when the display asks to stop or the table cannot take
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
    readBackFailed = false;
    stamped = false;
    if (open() != 0) {
        // The Linux view names the one reason a readable file does not open.
        if ((flags & LINUX_VIEW) != 0 && hostFileTooLarge(path))
            failure = LOAD_TOO_LARGE;
        return -1;
    }
    stamped = hostFileStamp(handle, &loadStamp) == 0;
    int result = display == nullptr ? loadInParts() : 2;
    if (result == 2) {
        clear();
        unsigned char* buffer = static_cast<unsigned char*>(checkedAlloc(READ_SIZE + 1));
        if (buffer != nullptr) {
            result = loadFrom(buffer, display);
        } else {
            close();  // the file is not left open
            result = -1;
        }
        checkedFree(buffer);
    }
    return result;
}

// ---------------------------------------------------------------------------------
// Loading in parts. Without a display (so without progress calls to keep in order) a
// file of PART_MINIMUM bytes or more is cut into up to MAX_PARTS parts of about equal
// size, hashed at the same time: part 0 on the calling thread, the others on threads
// of their own, each with its own read buffer, reading with hostReadAt, into a table
// of its own. Part i takes the lines that start from its nominal start on up to the
// next part's nominal start: it first skips to the first line start at or after its
// nominal start (a line start is a position after a line end, but not the LF of a CR
// LF pair) and reads on past the next part's start until the line that began before
// it ends. So every line is hashed once, from its first byte, with the state a load
// from the start of the file would have there (a line start resets it), and each
// record is what the sequential load gives. The parts' blocks are then joined in
// order, their entries moved up into full blocks in place, and their occurrence
// counters added.

// Files below this size load in one part: thread start-up and the join outweigh the
// gain. Parts of 2 MiB measured well.
static constexpr std::int64_t PART_MINIMUM = 2 * 1024 * 1024;
// At most this many parts per file (two files load at once, and the machine is shared).
// Six load a 45 MB file about 3 ms sooner than four, now that the heap grows in large
// steps (before, more threads only waited longer on each other's heap growth); eight
// were no faster than six.
static constexpr int MAX_PARTS = 6;
static_assert(MAX_PARTS <= HOST_MAX_PARTS, "the parts run at once");

namespace {

// One part of a load in parts and what it gives back.
struct LoadPart {
    HashedTextFile* table = nullptr;  // the part's lines
    SplitJob job;                     // its read buffer (taken and given back by the
                                      // calling thread, whose heap then reuses it), read
                                      // at offsets, up to the next part's nominal start
    std::int64_t from = 0;            // nominal start
    int result = 0;                   // 0, -1 (read failed or no buffer), 1 (table full)
};

// The first line start at or after at (>= 1), reading from at - 1; limit when none
// lies before limit or before the end of the data; -1 when a read fails.
std::int64_t firstLineStart(int handle, std::int64_t at, std::int64_t limit,
                            unsigned char* buffer) {
    std::int64_t base = at - 1;  // file offset of buffer[0]
    std::int32_t got = hostReadAt(handle, buffer, READ_SIZE, base);
    if (got < 0)
        return -1;
    for (std::int64_t q = at; q < limit; ++q) {
        if (q - base >= got) {  // q - 1 is the last byte held: keep it and read on
            buffer[0] = buffer[got - 1];
            base = q - 1;
            got = hostReadAt(handle, buffer + 1, READ_SIZE - 1, q);
            if (got < 0)
                return -1;
            if (got == 0)
                return limit;  // the end of the data: no line starts in the part
            got += 1;
        }
        const unsigned char before = buffer[q - 1 - base];
        if (!isTerminator(before))
            continue;
        if (before == '\r' && q - base < got && buffer[q - base] == '\n')
            continue;  // the LF of a CR LF pair
        return q;
    }
    return limit;
}

// Loads the lines of one part into its table; see above.
void loadPart(void* raw) {
    LoadPart& part = *static_cast<LoadPart*>(raw);
    std::int64_t position = part.from;
    if (position > 0)
        position = firstLineStart(part.job.handle, position, part.job.limit, part.job.buffer);
    part.result = position < 0 ? -1 : 0;
    if (position >= 0 && position < part.job.limit)
        part.result = splitLines(*part.table, part.job, position);
}

}  // namespace

// Loads the open file in parts (see above). 0 when the whole file was read; -1 when a
// read fails or memory runs out; 2 when the file is too small for parts, a part's
// table could not be had, or the lines exceed the table, so that the caller loads
// the file in one part (which fails as it always did). The table is empty unless 0.
int HashedTextFile::loadInParts() {
    const std::int64_t total = size();
    if (total < 2 * PART_MINIMUM)
        return 2;
    int parts = static_cast<int>(total / PART_MINIMUM);
    if (parts > MAX_PARTS)
        parts = MAX_PARTS;
    LoadPart work[MAX_PARTS];
    HashedTextFile* tables[MAX_PARTS] = {};
    // The parts together take a table's blocks and one more each for the block each may
    // be filling: when they are all taken, the parts hold more lines than one table
    // does, and the load in one part stops at the limit as always. (Without the bound
    // each part could fill a table of its own: six tables' memory for a file of NULs.)
    std::atomic<std::int32_t> blocksTaken(0);
    bool ready = true;
    for (int i = 0; i < parts; ++i) {
        tables[i] = i == 0 ? this : new HashedTextFile;
        if (tables[i] != nullptr) {
            tables[i]->flags = flags;  // the same table limit
            tables[i]->partsBlocks = &blocksTaken;
            tables[i]->partsBlockLimit = blockLimit() + parts;
        }
        SplitJob& job = work[i].job;
        job.buffer = static_cast<unsigned char*>(checkedAlloc(READ_SIZE + 1));
        ready = ready && tables[i] != nullptr && job.buffer != nullptr;
        work[i].table = tables[i];
        work[i].from = total * i / parts;
        job.handle = handle;
        job.positioned = true;
        job.chunkSize = READ_SIZE;  // no progress calls to keep in place
        job.limit = i + 1 < parts ? total * (i + 1) / parts : INT64_MAX;
        job.flags = flags;
        job.stops = tabWidth > 0 ? tabWidth : 1;
    }
    int result = ready ? 0 : 2;
    if (ready) {
        hostRunParts(loadPart, work, sizeof work[0], parts);
        std::int64_t lines = 0;
        for (int i = 0; i < parts; ++i) {
            if (work[i].result < 0)
                result = -1;
            else if (work[i].result > 0 && result == 0)
                result = 2;
            lines += tables[i]->lineCount;
        }
        if (result == 0 && lines > static_cast<std::int64_t>(blockLimit()) * LINE_BLOCK_SIZE)
            result = 2;
    }
    partsBlocks = nullptr;  // this table goes on alone
    if (result == 0)
        result = joinParts(tables + 1, parts - 1);
    for (int i = 0; i < parts; ++i) {
        checkedFree(work[i].job.buffer);
        if (i > 0)
            delete tables[i];
    }
    if (result != 0)
        clear();
    seek(0, 0);
    lineNumber = -1;  // as after a load in one part: the first lineText positions
    return result;
}

// Appends the lines of the other parts' tables to this one, in order: their blocks
// are taken over and the entries moved up so that every block but the last is full;
// the blocks left empty are freed and the occurrence counters added. 0, or 2 when the
// blocks do not fit the table or the array of a large table's block pointers cannot be
// had (the table then holds its own lines only). Cannot fail otherwise.
int HashedTextFile::joinParts(HashedTextFile** others, int count) {
    std::int64_t blocksTotal = blockCount;
    for (int i = 0; i < count; ++i)
        blocksTotal += others[i]->blockCount;
    if (blocksTotal > static_cast<std::int64_t>(blockLimit()) + MAX_PARTS)
        return 2;
    // The joined blocks, on the stack up to the DOS view's table; the Linux view's
    // larger tables hold them in a heap array, which then becomes the table's pointer
    // array (the parts' arrays are released with their tables).
    LineBlock* onStack[MAX_LINE_BLOCKS + MAX_PARTS];
    LineBlock** all = onStack;
    if (blocksTotal > MAX_LINE_BLOCKS && blockLimit() > MAX_LINE_BLOCKS) {
        all = static_cast<LineBlock**>(
            checkedAlloc(static_cast<std::size_t>(blocksTotal) * sizeof(LineBlock*)));
        if (all == nullptr)
            return 2;
    }
    std::int64_t k = 0;
    for (int b = 0; b < blockCount; ++b)
        all[k++] = blocks[b];
    for (int i = 0; i < count; ++i) {
        HashedTextFile& other = *others[i];
        for (int b = 0; b < other.blockCount; ++b) {
            all[k++] = other.blocks[b];
            other.blocks[b] = nullptr;
        }
        other.blockCount = 0;
        other.currentBlock = nullptr;
        for (int b = 0; b < OCCURRENCE_BYTES; ++b)
            occurrences[b] = addOccurrenceBytes(occurrences[b], other.occurrences[b]);
        lineCount += other.lineCount;
        other.lineCount = 0;
    }
    // Moving up in place, in runs of entries that stay within one block on both sides:
    // the write position never passes the read position (within one block the run
    // moves down, so memmove).
    std::int32_t wb = 0;
    int wi = 0;
    for (std::int64_t r = 0; r < k; ++r) {
        const int used = all[r]->used;
        for (int i = 0; i < used;) {
            int run = used - i;
            if (run > LINE_BLOCK_SIZE - wi)
                run = LINE_BLOCK_SIZE - wi;
            if (wb != r || wi != i)
                std::memmove(&all[wb]->entries[wi], &all[r]->entries[i], run * sizeof(LineEntry));
            i += run;
            wi += run;
            if (wi == LINE_BLOCK_SIZE) {
                all[wb]->used = LINE_BLOCK_SIZE;
                ++wb;
                wi = 0;
            }
        }
    }
    if (wi > 0)
        all[wb++]->used = static_cast<std::uint16_t>(wi);
    for (std::int64_t r = wb; r < k; ++r)
        checkedFree(all[r]);
    if (all != onStack) {
        if (blocks != firstBlocks)
            checkedFree(blocks);
        blocks = all;
        blockRoom = static_cast<std::int32_t>(blocksTotal);
    }
    for (std::int32_t b = 0; b < blockRoom; ++b)
        blocks[b] = b < wb ? all[b] : nullptr;
    blockCount = wb;
    currentBlock = wb > 0 ? blocks[wb - 1] : nullptr;
    return 0;
}

// The body of load for the open file, with the read buffer of READ_SIZE + 1 bytes: the
// whole file from its start through the line splitter. Gives what splitLines gives.
int HashedTextFile::loadFrom(unsigned char* buffer, ProgressDisplay* display) {
    SplitJob job;
    job.total = size();
    seek(0, 0);
    lineNumber = -1;
    job.buffer = buffer;
    job.handle = handle;
    job.display = display;
    job.flags = flags;
    job.stops = tabWidth > 0 ? tabWidth : 1;  // a tab always advances
    return splitLines(*this, job, position);
}
