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

// ---------------------------------------------------------------------------------
// Loading. The file is read in chunks of CHUNK_SIZE bytes into the shared buffer with
// a NUL put behind the data. Each chunk is cut into segments: the bytes before the
// next CR, LF, Ctrl-Z or NUL. A segment is normalised and hashed as it is found, so a
// line whose bytes lie in two chunks is hashed as one run with its state (both CRCs,
// the column and the pending blanks) carried over; only a real line end or the end of
// the data completes a line and adds its record.
//
// Speed: the terminator scan looks at eight bytes at a time (a byte is found by the
// zero-byte test on the word XORed with the terminator repeated), and every run of
// bytes that is hashed unchanged (or only case-folded) goes through the CRCs eight
// bytes at a time with the sliced tables. The result is the same as feeding each byte
// through crc16Update and crc32Update one after the other.

static constexpr std::uint64_t ONES = 0x0101010101010101ull;
static constexpr std::uint64_t HIGHS = 0x8080808080808080ull;
static constexpr std::uint64_t BLANKS = ONES * 0x20;

// The count bytes at p (at most 8) as a word whose byte i is p[i]; missing bytes are 0.
static inline std::uint64_t loadWord(const unsigned char* p, std::size_t count) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, count);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

// High bit of every byte of v that is 0. Bytes above the first 0 byte may be marked
// falsely, so only the lowest mark is exact.
static inline std::uint64_t zeroBytes(std::uint64_t v) { return (v - ONES) & ~v & HIGHS; }

static inline std::uint64_t terminatorBytes(std::uint64_t w) {
    return zeroBytes(w) | zeroBytes(w ^ (ONES * '\r')) | zeroBytes(w ^ (ONES * '\n')) |
           zeroBytes(w ^ (ONES * 0x1A));
}

static inline std::uint64_t blankOrTabBytes(std::uint64_t w) {
    return zeroBytes(w ^ BLANKS) | zeroBytes(w ^ (ONES * '\t'));
}

static inline int firstMarkedByte(std::uint64_t marks) { return __builtin_ctzll(marks) >> 3; }

// Upper-cases the bytes "a" to "z" of a word; bytes from 128 up stay.
static inline std::uint64_t foldWord(std::uint64_t w) {
    std::uint64_t low7 = w & ~HIGHS;
    std::uint64_t fromA = low7 + ONES * (0x80 - 'a');
    std::uint64_t pastZ = low7 + ONES * (0x80 - 'z' - 1);
    std::uint64_t lower = fromA & ~pastZ & ~w & HIGHS;
    return w ^ (lower >> 2);
}

// The running hash of the line being loaded and its normalisation state.
struct LineHash {
    std::uint16_t crc16 = 0xFFFF;
    std::uint32_t crc32 = 0xFFFFFFFFu;
    std::int32_t column = 0;   // column of the next byte, from 0 at the line start
    std::int32_t pending = 0;  // blanks waiting for a visible character
};

// Feeds all eight bytes of w, first byte lowest, into both CRCs.
static inline void hashWord(LineHash& h, std::uint64_t w) {
    std::uint64_t x16 = w ^ h.crc16;
    std::uint64_t x32 = w ^ h.crc32;
    h.crc16 = static_cast<std::uint16_t>(
        CRC.t16[7][x16 & 0xFF] ^ CRC.t16[6][(x16 >> 8) & 0xFF] ^ CRC.t16[5][(w >> 16) & 0xFF] ^
        CRC.t16[4][(w >> 24) & 0xFF] ^ CRC.t16[3][(w >> 32) & 0xFF] ^
        CRC.t16[2][(w >> 40) & 0xFF] ^ CRC.t16[1][(w >> 48) & 0xFF] ^ CRC.t16[0][w >> 56]);
    h.crc32 = CRC.t32[7][x32 & 0xFF] ^ CRC.t32[6][(x32 >> 8) & 0xFF] ^
              CRC.t32[5][(x32 >> 16) & 0xFF] ^ CRC.t32[4][(x32 >> 24) & 0xFF] ^
              CRC.t32[3][(w >> 32) & 0xFF] ^ CRC.t32[2][(w >> 40) & 0xFF] ^
              CRC.t32[1][(w >> 48) & 0xFF] ^ CRC.t32[0][w >> 56];
}

// Feeds the first count bytes of w (count below 8) into both CRCs.
static inline void hashPartialWord(LineHash& h, std::uint64_t w, int count) {
    if (count == 0)
        return;
    std::uint64_t x16 = w ^ h.crc16;
    std::uint64_t x32 = w ^ h.crc32;
    std::uint32_t c16 = count >= 2 ? 0 : h.crc16 >> 8;
    std::uint32_t c32 = count >= 4 ? 0 : h.crc32 >> (8 * count);
    for (int i = 0; i < count; ++i) {
        c16 ^= CRC.t16[count - 1 - i][(x16 >> (8 * i)) & 0xFF];
        c32 ^= CRC.t32[count - 1 - i][(x32 >> (8 * i)) & 0xFF];
    }
    h.crc16 = static_cast<std::uint16_t>(c16);
    h.crc32 = c32;
}

// Hashes count bytes at p, upper-casing "a" to "z" when fold is set.
static void hashRun(LineHash& h, const unsigned char* p, std::size_t count, bool fold) {
    for (; count >= 8; p += 8, count -= 8) {
        std::uint64_t w = loadWord(p, 8);
        hashWord(h, fold ? foldWord(w) : w);
    }
    std::uint64_t w = loadWord(p, count);
    hashPartialWord(h, fold ? foldWord(w) : w, static_cast<int>(count));
}

// Hashes count blanks; cannot fail.
static void hashBlanks(LineHash& h, std::int32_t count) {
    for (; count >= 8; count -= 8)
        hashWord(h, BLANKS);
    hashPartialWord(h, BLANKS, count);
}

// Length of the segment at p: the bytes before the first terminator among the n bytes
// (p[n] is the NUL behind the data). Reads nothing beyond p[n - 1].
static std::size_t segmentLength(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    for (;;) {
        std::size_t take = n - i < 8 ? n - i : 8;
        std::uint64_t w = loadWord(p + i, take);
        std::uint64_t marks = terminatorBytes(w);
        if (marks != 0)  // a word of fewer than 8 bytes always marks its padding
            return i + static_cast<std::size_t>(firstMarkedByte(marks));
        i += 8;
    }
}

// Scans and hashes a segment in one pass, for options under which every byte is hashed
// as it stands (upper-cased when fold). Gives the segment's length.
template <bool FOLD>
static std::size_t hashPlainSegment(LineHash& h, const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    for (;;) {
        std::size_t take = n - i < 8 ? n - i : 8;
        std::uint64_t w = loadWord(p + i, take);
        std::uint64_t marks = terminatorBytes(w);
        if (FOLD)
            w = foldWord(w);
        if (marks != 0) {
            int count = firstMarkedByte(marks);
            hashPartialWord(h, w, count);
            return i + static_cast<std::size_t>(count);
        }
        hashWord(h, w);
        i += 8;
    }
}

// Index of the first blank or tab in p[from] to p[end - 1], or end.
static std::size_t nextBlankOrTab(const unsigned char* p, std::size_t from, std::size_t end) {
    std::size_t i = from;
    while (i < end) {
        std::size_t take = end - i < 8 ? end - i : 8;
        std::uint64_t marks = blankOrTabBytes(loadWord(p + i, take));
        if (marks != 0) {
            std::size_t at = i + static_cast<std::size_t>(firstMarkedByte(marks));
            return at < end ? at : end;
        }
        i += take;
    }
    return end;
}

// Scans a segment and hashes it under the blank and tab options, byte by byte as the
// normalisation rules say, with the runs of other bytes hashed in words. tabWidth is at
// least 1. Gives the segment's length.
static std::size_t hashNormalisedSegment(LineHash& h, const unsigned char* p, std::size_t n,
                                         std::uint16_t flags, std::int32_t tabWidth) {
    const bool fold = (flags & IGNORE_CASE) != 0;
    const bool noBlanks = (flags & IGNORE_BLANKS) != 0;
    const bool trailing = (flags & IGNORE_TRAILING_BLANKS) != 0;
    const bool expand = (flags & EXPAND_TABS) != 0;
    std::size_t len = segmentLength(p, n);
    std::size_t i = 0;
    while (i < len) {
        std::size_t j = nextBlankOrTab(p, i, len);
        if (j > i) {  // other bytes: hashed after any pending blanks
            if (h.pending > 0) {
                hashBlanks(h, h.pending);
                h.pending = 0;
            }
            hashRun(h, p + i, j - i, fold);
            h.column += static_cast<std::int32_t>(j - i);
        }
        if (j == len)
            break;
        if (p[j] == ' ') {
            h.column += 1;
            if (noBlanks) {
            } else if (trailing) {
                h.pending += 1;
            } else {
                hashBlanks(h, h.pending + 1);
                h.pending = 0;
            }
        } else {  // a tab
            std::int32_t advance = tabWidth - h.column % tabWidth;
            h.column += advance;
            if (noBlanks) {
            } else if (expand) {
                h.pending += advance;
                if (!trailing) {
                    hashBlanks(h, h.pending);
                    h.pending = 0;
                }
            } else {
                hashBlanks(h, h.pending);
                h.pending = 0;
                hashPartialWord(h, '\t', 1);
            }
        }
        i = j + 1;
    }
    return len;
}

// Reads the file at path and fills the table. 0 when the whole file was read; -1 when
// it cannot be opened, an earlier file cannot be closed, the shared read buffer is
// missing or a read fails; 1 when the display asks to stop or the table cannot take
// another line. The lines added before a failure stay in the table.
int HashedTextFile::load(const char* path, const Settings* settings, ProgressDisplay* display) {
    clear();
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

        std::size_t len = plain ? (fold ? hashPlainSegment<true>(h, p, n)
                                        : hashPlainSegment<false>(h, p, n))
                                : hashNormalisedSegment(h, p, n, flags, stops);
        p += len;
        n -= len;
        position += static_cast<std::int32_t>(len);
        const unsigned char end = *p;  // the terminator, or the NUL behind the data

        if (display != nullptr && display->progress(total, position) != 0)
            return 1;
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
        if (addLine(lineStart, h.crc16, h.crc32) != 0)
            return 1;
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
