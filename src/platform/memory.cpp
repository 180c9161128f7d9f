// The heap settings for large blocks, over the C library's allocator.
#include "platform/memory.h"

#include <malloc.h>

// Blocks up to 32 MiB (the allocator's largest threshold) come from the heap; the heap
// is trimmed only when 256 MiB lie free at its top. A heap grows by 16 MiB more than
// it needs at a time: the heaps of the loading threads otherwise grow a few pages per
// line block, each step a call that waits for the pages the other threads are
// touching (3,300 such calls in a load of two 45 MB files, 20 with the pad). Only
// address space is taken; pages come when first written. A refused setting leaves the
// default, which costs time but no correctness.
void hostKeepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
}
