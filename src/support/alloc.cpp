// The checked allocator: every allocation of the system passes through here, so a
// test can make any single one of them fail.
#include "support/alloc.h"

#include <cstdlib>
#include <cstring>

static long failAt = 0;       // call number that fails, 0 for none
static long callCount = 0;    // calls since the hook was set
static long liveCount = 0;    // blocks not yet released

void* checkedAlloc(std::size_t size) {
    ++callCount;
    if (failAt != 0 && callCount == failAt)
        return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr)
        ++liveCount;
    return block;
}

void* checkedAllocZero(std::size_t size) {
    void* block = checkedAlloc(size);
    if (block != nullptr)
        std::memset(block, 0, size);
    return block;
}

void checkedFree(void* block) {
    if (block == nullptr)
        return;
    --liveCount;
    std::free(block);
}

void setAllocationFailure(long n) {
    failAt = n;
    callCount = 0;
}

long allocationCount() { return callCount; }

void resetAllocationCount() { callCount = 0; }

long liveAllocations() { return liveCount; }

void installAllocationFailureFromEnvironment() {
#ifdef FCOMP_FAULT_INJECTION
    const char* value = std::getenv("FCOMP_FAIL_ALLOC");
    if (value != nullptr && *value != '\0')
        setAllocationFailure(std::atol(value));
#endif
}
