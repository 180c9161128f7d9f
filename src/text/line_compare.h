// LineComparer: lines of two loaded texts read back in order and compared byte for byte
// in the form the options give them.
#pragma once

#include <cstdint>

#include "support/alloc.h"

class HashedTextFile;

// Bytes one reader holds of its file: large blocks make few reads, and the eight
// readers of a check in four parts still hold no more than 1 MiB together.
constexpr std::int32_t COMPARE_BLOCK_SIZE = 128 * 1024;

// Reads one loaded text forward in blocks of COMPARE_BLOCK_SIZE bytes through
// hostReadAt, so that the file's own position stays. A request for bytes that lie
// behind the held ones keeps those from the requested offset on and reads on after
// them; so lines asked for in order of their offsets read each byte of the file once.
class LineReader {
public:
    LineReader() = default;
    ~LineReader() { release(); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Allocates the block and forgets anything held. 0 when ready; 1 when the block
    // cannot be had (hold then finds nothing).
    int prepare(int fileHandle);
    // Frees the block. Cannot fail.
    void release();
    // The bytes of the file from offset on as held: their count, with *bytes pointing
    // at them (valid until the next call). Reads on first when fewer than want bytes
    // are held from offset and the file may have more. 0 when nothing lies at offset
    // (the end of the data), -1 when a read fails or there is no block.
    std::int32_t hold(std::int64_t offset, std::int64_t want, const unsigned char** bytes);
    // True when a read came back short: the data ends after the bytes held.
    bool atEnd() const { return ended; }

private:
    int handle = 0;
    unsigned char* block = nullptr;
    std::int64_t start = 0;  // file offset of block[0]
    std::int32_t held = 0;   // bytes of data in block
    bool ended = false;      // a read came back short: the data ends after the held bytes
};

// Compares line line1 of one text with line line2 of the other, both loaded under the
// same options (those of the first text are taken): equal when their lines are the same
// bytes once normalised the way the hashes were, so /C upper-cases "a" to "z", /S drops
// every blank and tab, /B the blanks and expanded tabs at the end, /X turns each tab
// into blanks up to the next stop of tabWidth. Lines are read through two LineReaders,
// so pairs asked for in the order of the lines read each file once.
class LineComparer : public HeapObject {
public:
    // Sets up the readers for the two texts. 0 when ready; 1 when a block cannot be had.
    int prepare(HashedTextFile* first, HashedTextFile* second);
    // 1 when the two lines are the same after normalisation; 0 when they differ; -1
    // when one of them cannot be read back whole (see readBackWhole), which sets
    // unreadable for its side. Lines that differ are not read to their ends. Reads the
    // tables and the files only, so comparers on other threads can share the texts.
    int same(std::int32_t line1, std::int32_t line2);
    // Checks the pairs (line1 + k, line2 + k) for k from 0 to rows - 1 in order, as same
    // does: the first k whose lines are not the same (or not read back whole), or rows
    // when every pair is. Runs of lines that lie at the same distances on both sides
    // are compared as one stretch of bytes first; see the .cpp.
    std::int32_t firstNotSame(std::int32_t line1, std::int32_t line2, std::int32_t rows);
    // Sets readBackFailed of each text whose side is unreadable. Cannot fail.
    void markTexts();

    bool unreadable[2] = {false, false};  // a line of that side did not read back whole

private:
    // True when lines line1 to line1 + rows - 1 and line2 to line2 + rows - 1 start at
    // the same distances from the first on both sides, the next line of each exists and
    // does so too, and the bytes from the first line's start to the next line's are
    // the same on both sides. False otherwise, also when a read fails.
    bool sameStretch(std::int32_t line1, std::int32_t line2, std::int32_t rows);
    // same for two lines at offsets, under the default options or /C (fold), that do not
    // both lie whole in the readers' blocks: their bytes compared a block at a time up to
    // their ends, however long. 1, 0 or -1 as same gives.
    int samePieces(const std::int64_t offsets[2], const std::int64_t nextStarts[2], bool fold);

    HashedTextFile* texts[2] = {};
    LineReader readers[2];
};
