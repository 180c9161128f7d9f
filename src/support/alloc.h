// The one allocation function of the system, with a hook that makes the N-th call fail.
#pragma once

#include <cstddef>

// Returns a block of at least `size` bytes (uninitialised), or null when memory is
// exhausted or the failure hook says this call must fail. Never aborts, never throws.
void* checkedAlloc(std::size_t size);

// Like checkedAlloc, with every byte of the block set to 0.
void* checkedAllocZero(std::size_t size);

// Releases a block from checkedAlloc; a null pointer is ignored.
void checkedFree(void* block);

// Fault injection for tests: the call numbered `n` (counted from 1 after this call)
// fails, and every later call succeeds again. 0 switches the failure off.
void setAllocationFailure(long n);

// Number of calls of checkedAlloc / checkedAllocZero since the last
// setAllocationFailure or resetAllocationCount.
long allocationCount();
void resetAllocationCount();

// Blocks handed out and not yet released, for leak checks in tests.
long liveAllocations();

// Reads FCOMP_FAIL_ALLOC=N from the environment when the program is built with
// FCOMP_FAULT_INJECTION; does nothing otherwise.
void installAllocationFailureFromEnvironment();

// Objects created with `new` on the heap take their memory from checkedAlloc. The
// operator is noexcept, so a failed allocation makes the new-expression give null
// and the constructor is not run. Derive from this to get that behaviour.
struct HeapObject {
    static void* operator new(std::size_t size) noexcept { return checkedAlloc(size); }
    static void operator delete(void* block) noexcept { checkedFree(block); }
    static void* operator new[](std::size_t size) noexcept { return checkedAlloc(size); }
    static void operator delete[](void* block) noexcept { checkedFree(block); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
};
