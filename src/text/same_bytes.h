// The test for two files of the same bytes: the block comparison of two open files, and
// two text files compared with their lines counted as loading would.
#pragma once

#include <cstdint>

// Bytes read from each file at a time (see FETCH_BLOCK_SIZE for why 64 KiB).
constexpr std::int32_t SAME_BLOCK = 65536;

// Told of each run of bytes that both files were found to hold, as the comparison goes.
class BlockWatcher {
public:
    virtual ~BlockWatcher() = default;
    // bytes holds n bytes (1 to SAME_BLOCK) that both files hold there, with a NUL after
    // them. Nonzero stops the comparison.
    virtual int agreed(const unsigned char* bytes, std::int32_t n) = 0;
};

// What compareOpenFiles found.
constexpr int BYTES_DIFFER = 0;        // the files differ (in a byte or in length)
constexpr int BYTES_SAME = 1;          // both were read to their ends and agree
constexpr int BYTES_UNREADABLE_1 = 2;  // a read of the first file failed
constexpr int BYTES_UNREADABLE_2 = 3;  // a read of the second file failed
constexpr int BYTES_STOPPED = 4;       // the watcher asked to stop

// Reads the two open files (host handles) from their positions side by side, SAME_BLOCK
// bytes at a time, into block1 (SAME_BLOCK + 1 bytes) and block2 (SAME_BLOCK bytes),
// telling watcher (null: none) of each block that agrees. Returns one of the BYTES_
// codes above; stops at the first block that differs or fails. Leaves the handles open.
int compareOpenFiles(int handle1, int handle2, unsigned char* block1, unsigned char* block2,
                     BlockWatcher* watcher);

// Reads the two files side by side in 64 KiB blocks (files of 4 MiB or more in up to
// four stretches at once, on threads). 1 when both open, read to their
// ends and hold the same bytes, with *lines set to the lines that loading either
// would give (every CR, LF, Ctrl-Z or NUL ends a line, a LF after a CR belongs to it,
// bytes after the last line end make one more line); 0 when they differ, cannot be
// opened or read, the buffers cannot be allocated, or the size or modification time of
// either at the end differ from those at the start (a file written to meanwhile). Stops at the first block that
// differs and at once when the sizes differ.
int sameBytes(const char* path1, const char* path2, std::int64_t* lines);
