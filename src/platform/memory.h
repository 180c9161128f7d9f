// How the host's heap hands out and takes back large blocks.
#pragma once

// Lets large blocks come from the heap and keeps freed memory in it instead of giving
// it back to the host at once, so that the memory one stage of a run frees (the
// matching's indexes) is reused by the next (the difference list) without touching
// new pages, and lets the heap grow in large steps, so that threads that allocate at
// once do not wait on each other's growth. Call before the first allocation; cannot
// fail (a host that refuses keeps its defaults).
void hostKeepFreedMemory();
