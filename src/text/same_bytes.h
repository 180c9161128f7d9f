// The test for two text files of the same bytes, and their lines counted as loading would.
#pragma once

#include <cstdint>

// Reads the two files side by side in 64 KiB blocks. 1 when both open, read to their
// ends and hold the same bytes, with *lines set to the lines that loading either
// would give (every CR, LF, Ctrl-Z or NUL ends a line, a LF after a CR belongs to it,
// bytes after the last line end make one more line); 0 when they differ, cannot be
// opened or read, the buffers cannot be allocated, or the size or modification time of
// either at the end differ from those at the start (a file written to meanwhile). Stops at the first block that
// differs and at once when the sizes differ.
int sameBytes(const char* path1, const char* path2, std::int64_t* lines);
