// Finding the segments of a text chunk (the bytes before the next CR, LF, Ctrl-Z or
// NUL) a word or sixteen bytes at a time, and hashing them on the way where the bytes
// are hashed as they stand (upper-cased under /C). Inline, since loading spends most of
// its time here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/crc.h"

inline constexpr std::uint64_t ONES = 0x0101010101010101ull;
inline constexpr std::uint64_t HIGHS = 0x8080808080808080ull;

// The 8 bytes at p as a word whose lowest byte is p[0].
inline std::uint64_t load8(const unsigned char* p) {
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
inline std::uint64_t loadTail(const unsigned char* p, std::size_t count, const unsigned char* lo,
                              const unsigned char* hi) {
    if (hi - p >= 8)
        return load8(p);
    if (p + count - lo >= 8)
        return load8(p + count - 8) >> (64 - 8 * count);
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < count; ++i) w |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return w;
}

// High bit of every byte of v that is 0. Bytes above the first 0 byte may be marked
// falsely, so only the lowest mark is exact.
inline std::uint64_t zeroBytes(std::uint64_t v) {
    return (v - ONES) & ~v & HIGHS;
}

inline std::uint64_t terminatorBytes(std::uint64_t w) {
    return zeroBytes(w) | zeroBytes(w ^ (ONES * '\r')) | zeroBytes(w ^ (ONES * '\n')) |
           zeroBytes(w ^ (ONES * 0x1A));
}

inline std::size_t firstMarkedByte(std::uint64_t marks) {
    return static_cast<std::size_t>(__builtin_ctzll(marks) >> 3);
}

inline bool isTerminator(unsigned char c) {
    return c == '\r' || c == '\n' || c == 0x1A || c == 0;
}

// Upper-cases the bytes "a" to "z" of a word; bytes from 128 up stay.
inline std::uint64_t foldWord(std::uint64_t w) {
    std::uint64_t low7 = w & ~HIGHS;
    std::uint64_t fromA = low7 + ONES * (0x80 - 'a');
    std::uint64_t pastZ = low7 + ONES * (0x80 - 'z' - 1);
    std::uint64_t lower = fromA & ~pastZ & ~w & HIGHS;
    return w ^ (lower >> 2);
}

// Hashes count bytes at p, upper-casing "a" to "z" when fold is set. [lo, hi) is the
// initialised memory around the bytes (see loadTail).
__attribute__((always_inline)) inline void hashRun(CrcState& h, const unsigned char* p,
                                                   std::size_t count, bool fold,
                                                   const unsigned char* lo,
                                                   const unsigned char* hi) {
    CrcState r = h;  // worked on in registers, stored once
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
inline std::size_t segmentLength(const unsigned char* p, std::size_t n) {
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
inline std::size_t firstTerminator(std::uint64_t w) {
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
std::size_t hashPlainSegment(CrcState& h, const unsigned char* p, std::size_t n,
                             const unsigned char* lo, const unsigned char* hi) {
    CrcState r = h;  // worked on in registers, stored once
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
                std::size_t k =
                    static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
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
