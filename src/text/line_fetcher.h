// LineFetcher: the lines of a loaded text read back in order, from blocks of 64 KiB.
#pragma once

#include <cstdint>

#include "support/alloc.h"
#include "text/read_ahead.h"

class HashedTextFile;

// Bytes of one block read from the file. 64 KiB reads measured faster than 8 KiB ones
// (fewer calls) and than 128 KiB ones (the block no longer stays in L2).
constexpr std::int32_t FETCH_BLOCK_SIZE = AHEAD_BLOCK_SIZE;
// The keep of LineFetcher::fetchFront that keeps a line whole, however long.
constexpr std::int64_t FETCH_ALL = INT64_MAX;

// True when the bytes read back for a line of a loaded text are the line that was
// loaded: length bytes before the first line end (terminated tells whether one was read
// at all, else the data ended first), and `after` the byte behind that line end (-1 when
// it was not read). nextStart is the offset of the next line less this line's, or -1
// for the last line of the table, which is whole with or without a line end. Any other
// line must end with a line end just before the next line starts: at length + 1, or at
// length + 2 behind a CR LF pair. Cannot fail.
bool readBackWhole(std::int64_t length, bool terminated, int after, std::int64_t nextStart);

// Reads line after line of a loaded text without moving the file's own position: the
// aligned block holding a line is read once with hostReadAt and kept, so that a run of
// listed lines costs one read per 64 KiB. A line that lies inside the block is handed
// out where it lies (its line end overwritten by a NUL, which ends a line the same
// way); one that crosses into the next block is copied into a line buffer that grows
// to twice its size when it must. The text of a line is what seeking to its offset and
// reading it with TextFile::readLine gives: the bytes up to the first CR, LF, Ctrl-Z
// or NUL, or to the end of the data.
//
// Once a block is needed right behind the one held, the blocks behind it are read
// ahead on threads (ReadAhead) while the lines of the ones before are used; a block
// that the stream does not give (one further on, or one whose read failed) is read
// here, as is every block without the threads. What is fetched stays the same, but
// for a file changed while it is listed: a block read ahead holds its bytes of a
// moment before (such a file is reported as changed all the same).
class LineFetcher : public HeapObject {
public:
    LineFetcher() = default;
    ~LineFetcher() { release(); }
    LineFetcher(const LineFetcher&) = delete;
    LineFetcher& operator=(const LineFetcher&) = delete;

    // Allocates the block buffer and forgets any block read before. 0 when ready; 1
    // when the buffer cannot be had (fetch then finds no line).
    int prepare();
    // Frees both buffers. Cannot fail.
    void release();
    // True when a fetch since prepare found no line because the line buffer could not
    // grow, rather than for want of the line or of its bytes. Cannot fail.
    bool outOfMemory() const { return memoryFailed; }
    // The text of line index of file: true with *text (NUL-terminated, valid until the
    // next call) and *length set; false when the line is not in the table, the file is
    // not open, nothing can be read at its offset (end of data or a failed read), or
    // the line buffer cannot grow. A read that fails within a line ends the line there.
    // A line of the table that cannot be read, or is read back otherwise than whole (see
    // readBackWhole), sets the file's readBackFailed.
    bool fetch(HashedTextFile& file, std::int32_t index, const char** text, std::int64_t* length) {
        return fetchFront(file, index, FETCH_ALL, text, length, length);
    }
    // As fetch, keeping no more than the first keep bytes of a line that runs across
    // blocks (one within its block is handed out whole where it lies): *held is the
    // bytes of *text (NUL-terminated), *length the whole line's, which is read to its
    // end all the same, so that the check of readBackWhole sees it. A line longer than
    // keep then costs keep bytes of memory, not its length. Fails as fetch does.
    bool fetchFront(HashedTextFile& file, std::int32_t index, std::int64_t keep,
                    const char** text, std::int64_t* held, std::int64_t* length);
    // The bytes of line index of file with its line end, as they stand in the file: from
    // the line's offset up to the next line's, or for the last line of the table up to
    // the end of the data (so a last line without a line end has none). True with *text
    // (not NUL-terminated, valid until the next call) and *length set; false as fetch
    // is, and when a read fails before the bytes are whole. Sets no readBackFailed.
    bool fetchWhole(HashedTextFile& file, std::int32_t index, const char** text,
                    std::int64_t* length);

private:
    // Makes the block that holds offset the current one. False when nothing of it can
    // be read.
    bool holdBlock(int handle, std::int64_t offset);
    // Appends n bytes to the line buffer, growing it to expected bytes (the line's size
    // as the table gives it) when that is room enough, else doubling it. False when it
    // cannot grow (the buffer keeps what it held).
    bool appendLine(const unsigned char* bytes, std::size_t n, std::size_t expected);

    unsigned char* own = nullptr;    // FETCH_BLOCK_SIZE bytes and a NUL, for blocks read here
    unsigned char* block = nullptr;  // the block held: own or a slot of ahead, NUL behind the data
    std::int64_t blockStart = -1;    // file offset of block[0], -1 when none is held
    std::int32_t blockBytes = 0;     // bytes of data in block
    int blockHandle = 0;             // the handle the block was read from
    bool blockMarked = false;        // fetch wrote a NUL over a line end in the block
    char* line = nullptr;            // a line that crosses blocks, NUL-terminated
    std::size_t lineUsed = 0;        // its bytes without the NUL
    std::size_t lineCapacity = 0;    // bytes of line
    std::int64_t lastStart = -1;     // the offset of the block held last, -1 for none
    ReadAhead* ahead = nullptr;      // null when it cannot be had
    bool memoryFailed = false;       // the line buffer could not grow since prepare
};
