// The checked allocator: every allocation of the system passes through here, so a
// test can make any single one of them fail.
#include "support/alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

// Atomic, since the two sides of a comparison may be loaded on two threads at once.
static std::atomic<long> failAt{0};     // call number that fails, 0 for none
static std::atomic<long> callCount{0};  // calls since the hook was set
static std::atomic<long> liveCount{0};  // blocks not yet released

void* checkedAlloc(std::size_t size) {
    const long call = ++callCount;
    const long failing = failAt.load();
    if (failing != 0 && call == failing)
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
