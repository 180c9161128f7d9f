// ReadAhead: reading the blocks that follow the one in use on threads of their own.
#include "text/read_ahead.h"

#include "platform/dosfs.h"

// A short pause of a spinning thread.
static inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Rounds of the caller's spin for a block before it sleeps: about the time of a read.
constexpr int AHEAD_SPINS = 4000;
// Rounds of a reader's spin for a block to claim before it sleeps.
constexpr int READER_SPINS = 2000;

bool ReadAhead::begin() {
    for (Slot& slot : slots) {
        if (slot.bytes == nullptr)
            slot.bytes = static_cast<unsigned char*>(checkedAlloc(AHEAD_BLOCK_SIZE + 1));
        if (slot.bytes == nullptr)
            return false;
    }
    quit.store(false);
    for (HostThread& reader : readers) {
        if (hostStartThread(reader, work, this) != 0)
            break;
        ++readerCount;
    }
    return readerCount > 0;
}

void ReadAhead::work(void* raw) {
    ReadAhead& ahead = *static_cast<ReadAhead*>(raw);
    for (;;) {
        const int seen = ahead.wake.load();
        ahead.busy.fetch_add(1);
        if (ahead.quit.load()) {
            ahead.busy.fetch_sub(1);
            return;
        }
        std::int32_t i = ahead.next.load();
        bool claimed = false;
        while (i < ahead.limit.load()) {
            if (ahead.next.compare_exchange_weak(i, i + 1)) {
                claimed = true;
                break;
            }
        }
        if (claimed) {
            Slot& slot = ahead.slots[i % AHEAD_SLOTS];
            slot.got = hostReadAt(ahead.handle, slot.bytes, AHEAD_BLOCK_SIZE,
                                  ahead.base + static_cast<std::int64_t>(i) * AHEAD_BLOCK_SIZE);
            slot.ready.store(i + 1);
            if (ahead.callerWaits.load())
                hostWakeAll(slot.ready);
            ahead.busy.fetch_sub(1);
            continue;
        }
        ahead.busy.fetch_sub(1);
        // The caller raises the limit every few blocks: a reader that spins a while
        // sees it without a wake.
        int spin = 0;
        while (spin < READER_SPINS && ahead.wake.load(std::memory_order_relaxed) == seen) {
            spinPause();
            ++spin;
        }
        if (spin < READER_SPINS)
            continue;
        ahead.sleepers.fetch_add(1);
        hostWaitWhile(ahead.wake, seen);
        ahead.sleepers.fetch_sub(1);
    }
}

void ReadAhead::wakeReaders() {
    wake.fetch_add(1);
    if (sleepers.load() > 0)
        hostWakeAll(wake);
}

void ReadAhead::waitReady(std::int32_t block) {
    Slot& slot = slots[block % AHEAD_SLOTS];
    for (int spin = 0; spin < AHEAD_SPINS && slot.ready.load() != block + 1; ++spin)
        spinPause();
    std::int32_t ready = slot.ready.load();
    if (ready != block + 1) {
        callerWaits.store(true);
        ready = slot.ready.load();
        while (ready != block + 1) {
            hostWaitWhile(slot.ready, ready);
            ready = slot.ready.load();
        }
        callerWaits.store(false);
    }
}

bool ReadAhead::take(int fileHandle, std::int64_t start, unsigned char** bytes,
                     std::int32_t* got) {
    if (!active || fileHandle != handle || start < base ||
        (start - base) % AHEAD_BLOCK_SIZE != 0)
        return false;
    const std::int64_t number = (start - base) / AHEAD_BLOCK_SIZE;
    if (number <= held || number > held + AHEAD_SLOTS)
        return false;  // behind the stream, or beyond what it may read yet
    const std::int32_t i = static_cast<std::int32_t>(number);
    // The blocks passed over between the one held and this one are given up: those no
    // reader has claimed yet are never read (the claims go on from this block), and the
    // reads of those claimed are waited for, as their slots are read into again once
    // the limit passes them.
    std::int32_t claimed = next.load();
    while (claimed < i && !next.compare_exchange_weak(claimed, i)) {
    }
    for (std::int32_t passed = held + 1; passed < i && passed < claimed; ++passed)
        waitReady(passed);
    held = i;
    // The limit is raised by half the slots at a time, so that the readers are woken
    // once for several blocks.
    const std::int32_t wanted = i + AHEAD_SLOTS;
    const std::int32_t now = limit.load(std::memory_order_relaxed);
    if (i >= now || wanted - now >= AHEAD_SLOTS / 2) {
        limit.store(wanted);
        wakeReaders();
    }
    waitReady(i);
    Slot& slot = slots[i % AHEAD_SLOTS];
    if (slot.got < 0 || slot.got > AHEAD_BLOCK_SIZE)
        return false;
    *bytes = slot.bytes;
    *got = slot.got;
    return true;
}

void ReadAhead::forget() {
    if (!active)
        return;
    limit.store(0);
    while (busy.load() != 0) {
    }
    active = false;
}

void ReadAhead::follow(int fileHandle, std::int64_t start) {
    if (failed)
        return;
    if (readerCount == 0 && !begin()) {
        failed = true;
        return;
    }
    forget();
    handle = fileHandle;
    base = start;
    held = -1;
    next.store(0);
    for (Slot& slot : slots)
        slot.ready.store(0);
    active = true;
    limit.store(AHEAD_SLOTS);
    wakeReaders();
}

void ReadAhead::stop() {
    forget();
    quit.store(true);
    wakeReaders();
    for (int r = 0; r < readerCount; ++r)
        hostJoinThread(readers[r]);
    readerCount = 0;
    for (Slot& slot : slots) {
        checkedFree(slot.bytes);
        slot.bytes = nullptr;
    }
}
