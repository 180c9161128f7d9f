// HashedTextFile: the table of line records, the occurrence counters and the CRC tables.
#include "text/hashed_text_file.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/progress.h"
#include "driver/settings.h"
#include "platform/dosfs.h"

// ---------------------------------------------------------------------------------
// CRC tables. Both CRCs are reflected: CRC-16 with the CCITT polynomial 0x8408 and
// CRC-32 with 0xEDB88320. Slice 0 is the usual one-byte table; slice k gives the effect
// of a byte followed by k zero bytes, which lets eight bytes be folded in with eight
// independent lookups per CRC (slicing-by-8) and the same result as eight single steps.
// In such a step the last four bytes index both CRCs' slices 3 to 0 with the same byte,
// so those slices are stored side by side in one 64-bit entry: one lookup serves both.
// The tables are computed by the compiler.

// Slices 0 to 15 of both CRCs, from which the tables below are laid out.
struct CrcSlices {
    std::uint16_t t16[16][256];
    std::uint32_t t32[16][256];
};

static constexpr CrcSlices makeCrcSlices() {
    CrcSlices s{};
    for (unsigned b = 0; b < 256; ++b) {
        std::uint16_t c16 = static_cast<std::uint16_t>(b);
        std::uint32_t c32 = b;
        for (int bit = 0; bit < 8; ++bit) {
            c16 = static_cast<std::uint16_t>((c16 & 1) ? (c16 >> 1) ^ 0x8408 : c16 >> 1);
            c32 = (c32 & 1) ? (c32 >> 1) ^ 0xEDB88320u : c32 >> 1;
        }
        s.t16[0][b] = c16;
        s.t32[0][b] = c32;
    }
    for (int k = 1; k < 16; ++k) {
        for (unsigned b = 0; b < 256; ++b) {
            std::uint16_t p16 = s.t16[k - 1][b];
            std::uint32_t p32 = s.t32[k - 1][b];
            s.t16[k][b] = static_cast<std::uint16_t>((p16 >> 8) ^ s.t16[0][p16 & 0xFF]);
            s.t32[k][b] = (p32 >> 8) ^ s.t32[0][p32 & 0xFF];
        }
    }
    return s;
}

struct CrcTables {
    std::uint32_t high32[4][256];  // CRC-32 slices 4 to 7
    std::uint32_t high16[4][256];  // CRC-16 slices 4 to 7, widened for 32-bit arithmetic
    std::uint64_t low[4][256];     // slices 0 to 3: CRC-32 in the low half, CRC-16 above
};

static constexpr CrcTables makeCrcTables() {
    constexpr CrcSlices slices = makeCrcSlices();
    const auto& t16 = slices.t16;
    const auto& t32 = slices.t32;
    CrcTables t{};
    for (int k = 0; k < 4; ++k) {
        for (unsigned b = 0; b < 256; ++b) {
            t.high32[k][b] = t32[k + 4][b];
            t.high16[k][b] = t16[k + 4][b];
            t.low[k][b] = t32[k][b] | static_cast<std::uint64_t>(t16[k][b]) << 32;
        }
    }
    return t;
}

static constexpr CrcTables CRC = makeCrcTables();

// Slices 8 to 15, for folding sixteen bytes in one step (see hashTwoWords): slices 11 to
// 8 are indexed by the same byte for both CRCs and are stored side by side as above.
struct CrcTables16 {
    std::uint32_t top32[4][256];  // CRC-32 slices 12 to 15
    std::uint32_t top16[4][256];  // CRC-16 slices 12 to 15
    std::uint64_t mid[4][256];    // slices 8 to 11: CRC-32 in the low half, CRC-16 above
};

static constexpr CrcTables16 makeCrcTables16() {
    constexpr CrcSlices slices = makeCrcSlices();
    const auto& t16 = slices.t16;
    const auto& t32 = slices.t32;
    CrcTables16 t{};
    for (int k = 0; k < 4; ++k) {
        for (unsigned b = 0; b < 256; ++b) {
            t.top32[k][b] = t32[k + 12][b];
            t.top16[k][b] = t16[k + 12][b];
            t.mid[k][b] = t32[k + 8][b] | static_cast<std::uint64_t>(t16[k + 8][b]) << 32;
        }
    }
    return t;
}

static constexpr CrcTables16 CRC16X = makeCrcTables16();

// Slice k of each table.
static constexpr std::uint32_t t32(int k, unsigned b) {
    return k >= 4 ? CRC.high32[k - 4][b] : static_cast<std::uint32_t>(CRC.low[k][b]);
}
static constexpr std::uint32_t t16(int k, unsigned b) {
    return k >= 4 ? CRC.high16[k - 4][b] : static_cast<std::uint32_t>(CRC.low[k][b] >> 32);
}
static_assert(t16(0, 1) == 0x1189 && t32(0, 1) == 0x77073096u, "the standard reflected tables");

// Next CRC-16 after one byte; cannot fail.
std::uint16_t crc16Update(std::uint16_t crc, unsigned char byte) {
    return static_cast<std::uint16_t>((crc >> 8) ^ t16(0, (crc ^ byte) & 0xFF));
}

// Next CRC-32 after one byte; cannot fail.
std::uint32_t crc32Update(std::uint32_t crc, unsigned char byte) {
    return (crc >> 8) ^ t32(0, (crc ^ byte) & 0xFF);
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
        // Not zero-filled: every reader stops at used, and each entry below it is
        // written before used passes it.
        LineBlock* block = static_cast<LineBlock*>(checkedAlloc(sizeof(LineBlock)));
        if (block == nullptr)
            return 1;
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

static constexpr std::uint64_t ONES = 0x0101010101010101ull;
static constexpr std::uint64_t HIGHS = 0x8080808080808080ull;

// The 8 bytes at p as a word whose lowest byte is p[0].
static inline std::uint64_t load8(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

// The count bytes at p (count below 8) in the low bytes of a word; the high bytes hold
// whatever lies beyond. [lo, hi) is the readable, initialised memory around them;
// whole-word loads stay inside it.
static inline std::uint64_t loadTail(const unsigned char* p, std::size_t count,
                                     const unsigned char* lo, const unsigned char* hi) {
    if (hi - p >= 8)
        return load8(p);
    if (p + count - lo >= 8)
        return load8(p + count - 8) >> (64 - 8 * count);
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < count; ++i)
        w |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return w;
}

// High bit of every byte of v that is 0. Bytes above the first 0 byte may be marked
// falsely, so only the lowest mark is exact.
static inline std::uint64_t zeroBytes(std::uint64_t v) { return (v - ONES) & ~v & HIGHS; }

static inline std::uint64_t terminatorBytes(std::uint64_t w) {
    return zeroBytes(w) | zeroBytes(w ^ (ONES * '\r')) | zeroBytes(w ^ (ONES * '\n')) |
           zeroBytes(w ^ (ONES * 0x1A));
}

static inline std::size_t firstMarkedByte(std::uint64_t marks) {
    return static_cast<std::size_t>(__builtin_ctzll(marks) >> 3);
}

static inline bool isTerminator(unsigned char c) {
    return c == '\r' || c == '\n' || c == 0x1A || c == 0;
}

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

// Feeds all eight bytes of w, lowest byte first, into both CRCs.
__attribute__((always_inline)) static inline void hashWord(LineHash& h, std::uint64_t w) {
    std::uint64_t x16 = w ^ h.crc16;
    std::uint64_t x32 = w ^ h.crc32;
    std::uint64_t both = CRC.low[3][(w >> 32) & 0xFF] ^ CRC.low[2][(w >> 40) & 0xFF] ^
                         CRC.low[1][(w >> 48) & 0xFF] ^ CRC.low[0][w >> 56];
    // Grouped as a tree so that the lookups that wait for the CRC add two steps, not four.
    h.crc32 = (static_cast<std::uint32_t>(both) ^
               (CRC.high32[3][x32 & 0xFF] ^ CRC.high32[2][(x32 >> 8) & 0xFF])) ^
              (CRC.high32[1][(x32 >> 16) & 0xFF] ^ CRC.high32[0][(x32 >> 24) & 0xFF]);
    h.crc16 = static_cast<std::uint16_t>(
        (static_cast<std::uint32_t>(both >> 32) ^ CRC.high16[1][(w >> 16) & 0xFF] ^
         CRC.high16[0][(w >> 24) & 0xFF]) ^
        (CRC.high16[3][x16 & 0xFF] ^ CRC.high16[2][(x16 >> 8) & 0xFF]));
}

// Feeds the eight bytes of w0 and then the eight of w1 into both CRCs in one step
// (slicing-by-16): w1 and the bytes of w0 that the CRC does not reach are looked up
// without waiting for it, so only four lookups per sixteen bytes wait for the CRC.
__attribute__((always_inline)) static inline void hashTwoWords(LineHash& h, std::uint64_t w0,
                                                               std::uint64_t w1) {
    LineHash tail;  // w1 alone: its eight bytes from a zero CRC
    tail.crc16 = 0;
    tail.crc32 = 0;
    hashWord(tail, w1);
    std::uint64_t x16 = w0 ^ h.crc16;
    std::uint64_t x32 = w0 ^ h.crc32;
    std::uint64_t both = CRC16X.mid[3][(w0 >> 32) & 0xFF] ^ CRC16X.mid[2][(w0 >> 40) & 0xFF] ^
                         CRC16X.mid[1][(w0 >> 48) & 0xFF] ^ CRC16X.mid[0][w0 >> 56];
    std::uint32_t free32 = static_cast<std::uint32_t>(both) ^ tail.crc32;
    std::uint32_t free16 = static_cast<std::uint32_t>(both >> 32) ^ tail.crc16 ^
                           CRC16X.top16[1][(w0 >> 16) & 0xFF] ^ CRC16X.top16[0][(w0 >> 24) & 0xFF];
    h.crc32 = (free32 ^ (CRC16X.top32[3][x32 & 0xFF] ^ CRC16X.top32[2][(x32 >> 8) & 0xFF])) ^
              (CRC16X.top32[1][(x32 >> 16) & 0xFF] ^ CRC16X.top32[0][(x32 >> 24) & 0xFF]);
    h.crc16 = static_cast<std::uint16_t>(
        free16 ^ (CRC16X.top16[3][x16 & 0xFF] ^ CRC16X.top16[2][(x16 >> 8) & 0xFF]));
}

// Feeds the low count bytes of w (count below 8) into both CRCs, without a branch on
// count: the bytes, with the CRC folded into them, are moved to the top of the word so
// that the eight-byte step sees 8 - count leading zero bytes, which add nothing (every
// table maps 0 to 0); the CRC bits that the short step shifts out stay as crc >> 8 count.
__attribute__((always_inline)) static inline void hashPartialWord(LineHash& h, std::uint64_t w,
                                                                  std::size_t count) {
    if (count == 0)
        return;
    const unsigned up = static_cast<unsigned>(64 - 8 * count);
    const unsigned down = static_cast<unsigned>(8 * count);
    std::uint64_t x16 = (w ^ h.crc16) << up;
    std::uint64_t x32 = (w ^ h.crc32) << up;
    std::uint64_t c16 = static_cast<std::uint64_t>(h.crc16) >> down;
    std::uint64_t c32 = static_cast<std::uint64_t>(h.crc32) >> down;
    // Written out (byte j of x indexes slice 7 - j) so that every table and shift is a
    // constant, and combined pairwise as a tree rather than one after the other.
#define FCOMP_B(x, j) (static_cast<unsigned>((x) >> (8 * (j))) & 0xFF)
    std::uint32_t r16 =
        ((CRC.high16[3][FCOMP_B(x16, 0)] ^ CRC.high16[2][FCOMP_B(x16, 1)]) ^
         (CRC.high16[1][FCOMP_B(x16, 2)] ^ CRC.high16[0][FCOMP_B(x16, 3)])) ^
        ((static_cast<std::uint32_t>(CRC.low[3][FCOMP_B(x16, 4)] >> 32) ^
          static_cast<std::uint32_t>(CRC.low[2][FCOMP_B(x16, 5)] >> 32)) ^
         (static_cast<std::uint32_t>(CRC.low[1][FCOMP_B(x16, 6)] >> 32) ^
          static_cast<std::uint32_t>(CRC.low[0][FCOMP_B(x16, 7)] >> 32)));
    std::uint32_t r32 =
        ((CRC.high32[3][FCOMP_B(x32, 0)] ^ CRC.high32[2][FCOMP_B(x32, 1)]) ^
         (CRC.high32[1][FCOMP_B(x32, 2)] ^ CRC.high32[0][FCOMP_B(x32, 3)])) ^
        ((static_cast<std::uint32_t>(CRC.low[3][FCOMP_B(x32, 4)]) ^
          static_cast<std::uint32_t>(CRC.low[2][FCOMP_B(x32, 5)])) ^
         (static_cast<std::uint32_t>(CRC.low[1][FCOMP_B(x32, 6)]) ^
          static_cast<std::uint32_t>(CRC.low[0][FCOMP_B(x32, 7)])));
#undef FCOMP_B
    h.crc16 = static_cast<std::uint16_t>(r16 ^ static_cast<std::uint32_t>(c16));
    h.crc32 = r32 ^ static_cast<std::uint32_t>(c32);
}

// Hashes count bytes at p, upper-casing "a" to "z" when fold is set. [lo, hi) is the
// initialised memory around the bytes (see loadTail).
__attribute__((always_inline)) static inline void hashRun(LineHash& h, const unsigned char* p,
                                                          std::size_t count, bool fold,
                                                          const unsigned char* lo,
                                                          const unsigned char* hi) {
    LineHash r = h;  // worked on in registers, stored once
    for (; count >= 8; p += 8, count -= 8) {
        std::uint64_t w = load8(p);
        hashWord(r, fold ? foldWord(w) : w);
    }
    if (count > 0) {
        std::uint64_t w = loadTail(p, count, lo, hi);
        hashPartialWord(r, fold ? foldWord(w) : w, count);
    }
    h.crc16 = r.crc16;
    h.crc32 = r.crc32;
}

// Length of the segment at p: the number of bytes before the first CR, LF, Ctrl-Z or
// NUL among the n bytes, or n when there is none (the NUL behind the data stops it).
// Reads nothing beyond p[n - 1].
static std::size_t segmentLength(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i sub = _mm_set1_epi8(0x1A);
    const __m128i nul = _mm_setzero_si128();
    for (; n - i >= 16; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, sub), _mm_cmpeq_epi8(v, nul)));
        int bits = _mm_movemask_epi8(hit);
        if (bits != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
    }
#endif
    for (; n - i >= 8; i += 8) {
        std::uint64_t marks = terminatorBytes(load8(p + i));
        if (marks != 0)
            return i + firstMarkedByte(marks);
    }
    for (; i < n; ++i)
        if (isTerminator(p[i]))
            return i;
    return n;
}

// Index (0 to 7) of the first CR, LF, Ctrl-Z or NUL byte of w, or 8 when there is none.
static inline std::size_t firstTerminator(std::uint64_t w) {
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i v = _mm_cvtsi64_si128(static_cast<long long>(w));
    const __m128i cr = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
    const __m128i lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    const __m128i sub = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1A));
    const __m128i nul = _mm_cmpeq_epi8(v, _mm_setzero_si128());
    const __m128i hit = _mm_or_si128(_mm_or_si128(cr, lf), _mm_or_si128(sub, nul));
    // Bit 8 stands for "none": the upper eight lanes of v are 0 and always match NUL.
    return static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(hit))));
#else
    std::uint64_t marks = terminatorBytes(w);
    return marks != 0 ? firstMarkedByte(marks) : 8;
#endif
}

// Scans and hashes a segment in one pass, for options under which every byte is hashed
// as it stands (upper-cased when FOLD): eight bytes at a time until a word holds a
// terminator, whose bytes before it end the segment. Gives the segment's length. n and
// [lo, hi) as for segmentLength and loadTail.
template <bool FOLD>
static std::size_t hashPlainSegment(LineHash& h, const unsigned char* p, std::size_t n,
                                    const unsigned char* lo, const unsigned char* hi) {
    LineHash r = h;  // worked on in registers, stored once
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time while sixteen bytes are left: one test for two words;
    // the block that holds the terminator ends the segment. The rest, under sixteen
    // bytes, goes word by word below.
    {
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i sub = _mm_set1_epi8(0x1A);
        const __m128i nul = _mm_setzero_si128();
        while (n - i >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            __m128i hit =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                             _mm_or_si128(_mm_cmpeq_epi8(v, sub), _mm_cmpeq_epi8(v, nul)));
            std::uint64_t w0 = load8(p + i);
            std::uint64_t w1 = load8(p + i + 8);
            if (FOLD) {
                w0 = foldWord(w0);
                w1 = foldWord(w1);
            }
            int bits = _mm_movemask_epi8(hit);
            if (bits != 0) {  // the segment ends in this block, at byte k
                std::size_t k = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
                if (k >= 8) {
                    hashWord(r, w0);
                    w0 = w1;
                }
                hashPartialWord(r, w0, k & 7);
                h.crc16 = r.crc16;
                h.crc32 = r.crc32;
                return i + k;
            }
            hashTwoWords(r, w0, w1);
            i += 16;
        }
    }
#endif
    for (;;) {
        std::size_t left = n - i;
        std::uint64_t w;
        std::size_t k;
        if (left >= 8) {
            w = load8(p + i);
            k = firstTerminator(w);
        } else {
            w = left > 0 ? loadTail(p + i, left, lo, hi) : 0;
            k = firstTerminator(w);
            if (k > left)  // the NUL behind the data ends the segment at the latest
                k = left;
        }
        if (FOLD)
            w = foldWord(w);
        if (k < 8) {
            hashPartialWord(r, w, k);
            h.crc16 = r.crc16;
            h.crc32 = r.crc32;
            return i + k;
        }
        hashWord(r, w);
        i += 8;
    }
}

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
