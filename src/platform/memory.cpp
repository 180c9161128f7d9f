// The heap settings for large blocks, over the C library's allocator.
#include "platform/memory.h"

#include <malloc.h>

// Blocks up to 32 MiB (the allocator's largest threshold) come from the heap; the heap
// is trimmed only when 256 MiB lie free at its top. A refused setting leaves the
// default, which costs page faults but no correctness.
void hostKeepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}
