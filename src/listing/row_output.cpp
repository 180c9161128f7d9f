// RowOutput: the buffers of a listing's output and the thread that writes them in turn.
#include "listing/row_output.h"

#include <cstdio>
#include <cstring>

// A short pause of a spinning thread.
static inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Rounds of the writer's spin for the next buffer before it sleeps, and of the caller's
// for a written one before it sleeps: a few tens of microseconds.
constexpr int WRITER_SPINS = 2000;
constexpr int CALLER_SPINS = 2000;

int RowOutput::prepare() {
    if (buffers[0] == nullptr)
        buffers[0] = static_cast<char*>(checkedAlloc(OUTPUT_BUFFER_SIZE));
    current = buffers[0];
    used = 0;
    return current != nullptr ? 0 : 1;
}

void RowOutput::put(const char* bytes, std::size_t n) {
    while (n > 0) {
        if (used == OUTPUT_BUFFER_SIZE)
            handOver();
        std::size_t take = OUTPUT_BUFFER_SIZE - used;
        if (take > n)
            take = n;
        std::memcpy(current + used, bytes, take);
        used += take;
        bytes += take;
        n -= take;
    }
}

bool RowOutput::startWriter() {
    bool ready = true;
    for (int slot = 1; slot < OUTPUT_BUFFERS && ready; ++slot) {
        if (buffers[slot] == nullptr)
            buffers[slot] = static_cast<char*>(checkedAlloc(OUTPUT_BUFFER_SIZE));
        ready = buffers[slot] != nullptr;
    }
    filled.store(0);
    written.store(0);
    quit.store(false);
    // The buffer being filled is buffers[0] until now: it is handed over first, in
    // slot 0.
    if (ready && hostStartThread(writer, work, this) == 0)
        return true;
    for (int slot = 1; slot < OUTPUT_BUFFERS; ++slot) {
        checkedFree(buffers[slot]);
        buffers[slot] = nullptr;
    }
    return false;
}

void RowOutput::wakeWriter() {
    if (writerSleeps.load()) {
        wake.fetch_add(1);
        hostWakeAll(wake);
    }
}

void RowOutput::waitWritten(int count) {
    for (int spin = 0; spin < CALLER_SPINS && written.load() < count; ++spin)
        spinPause();
    if (written.load() >= count)
        return;
    callerWaits.store(true);
    wakeWriter();
    int seen = written.load();
    while (seen < count) {
        hostWaitWhile(written, seen);
        seen = written.load();
    }
    callerWaits.store(false);
}

void RowOutput::handOver() {
    if (!tried) {
        tried = true;
        threaded = startWriter();
    }
    if (!threaded) {
        std::fwrite(current, 1, used, stdout);
        used = 0;
        return;
    }
    const int number = filled.load();
    lengths[number % OUTPUT_BUFFERS] = used;
    filled.store(number + 1);
    if (number + 1 - written.load() >= 2)
        wakeWriter();
    // The next slot is free once the buffer it held before is written.
    waitWritten(number + 1 - (OUTPUT_BUFFERS - 1));
    current = buffers[(number + 1) % OUTPUT_BUFFERS];
    used = 0;
}

void RowOutput::flush() {
    if (current == nullptr)
        return;
    if (!threaded) {
        if (used > 0)
            std::fwrite(current, 1, used, stdout);
        used = 0;
        return;
    }
    if (used > 0) {
        const int number = filled.load();
        lengths[number % OUTPUT_BUFFERS] = used;
        filled.store(number + 1);
        current = buffers[(number + 1) % OUTPUT_BUFFERS];
        used = 0;
    }
    wakeWriter();
    waitWritten(filled.load());
}

void RowOutput::stop() {
    flush();
    if (threaded) {
        quit.store(true);
        wake.fetch_add(1);
        hostWakeAll(wake);
        hostJoinThread(writer);
        threaded = false;
    }
    tried = false;
    for (char*& buffer : buffers) {
        checkedFree(buffer);
        buffer = nullptr;
    }
    current = nullptr;
    used = 0;
}

void RowOutput::work(void* raw) {
    RowOutput& output = *static_cast<RowOutput*>(raw);
    for (;;) {
        const int done = output.written.load();
        const int handed = output.filled.load();
        if (done < handed) {
            const int slot = done % OUTPUT_BUFFERS;
            std::fwrite(output.buffers[slot], 1, output.lengths[slot], stdout);
            output.written.store(done + 1);
            if (output.callerWaits.load())
                hostWakeAll(output.written);
            continue;
        }
        if (output.quit.load())
            return;
        int spin = 0;
        while (spin < WRITER_SPINS && output.filled.load(std::memory_order_relaxed) == handed &&
               !output.quit.load(std::memory_order_relaxed)) {
            spinPause();
            ++spin;
        }
        if (spin < WRITER_SPINS)
            continue;
        // Marked as sleeping before the last look, so that a hand-over or the quit after
        // that look sees the mark and moves wake on.
        const int seen = output.wake.load();
        output.writerSleeps.store(true);
        if (output.filled.load() == handed && !output.quit.load())
            hostWaitWhile(output.wake, seen);
        output.writerSleeps.store(false);
    }
}
