// ReadAhead: the blocks of a file that follow the one read last, read on threads of
// their own while the blocks before them are used.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/threads.h"
#include "support/alloc.h"

// Bytes of one block read ahead, the size of the blocks the lines are read back in.
constexpr std::int32_t AHEAD_BLOCK_SIZE = 65536;
// Blocks that may be read ahead of the one in use, and the threads that read them: the
// kernel's copy of a block costs several times what the use of its lines costs when
// nearly every block holds a listed line, so one thread alone does not keep ahead.
constexpr int AHEAD_SLOTS = 8;
constexpr int AHEAD_READERS = 2;

/*
 * A stream: blocks 0, 1, 2, ... of one handle from a start offset on, block i read
 * into slot i % AHEAD_SLOTS. The readers claim block numbers in turn (next) while they
 * are below limit, which the caller keeps at most AHEAD_SLOTS above the block it
 * holds, so that no slot is read into while the caller uses it; of the blocks the
 * caller passes over, those not yet claimed are never read and those claimed are
 * waited for before the limit passes them, so that no slot is read into by two readers
 * at once. A slot's ready is the number of the block it holds plus one,
 * set after its bytes. Reads past the end of
 * the data give 0 bytes and cost little; a failed read is passed on as such. To begin
 * a new stream the caller sets limit to 0 and waits until no reader is within a claim
 * (busy), so the old stream's reads are over before the slots are used again. A wake
 * costs a system call and the switches of the threads woken, more than the use of a
 * block's lines: the readers are woken only when one sleeps, the caller only when it
 * waits, and it spins a while first, a read of a block being short.
 */
class ReadAhead : public HeapObject {
public:
    ReadAhead() = default;
    ~ReadAhead() { stop(); }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The block at start of handle, when the stream reads it: true with *bytes (a
    // buffer of AHEAD_BLOCK_SIZE bytes and one more, the caller's until the next call)
    // and *got (bytes read, 0 at the end of the data); the blocks before it are given
    // up. False when the stream does not hold or read that block, or its read failed:
    // the caller reads it itself then. Cannot fail.
    bool take(int handle, std::int64_t start, unsigned char** bytes, std::int32_t* got);
    // Begins a stream at start of handle, starting the readers when they are not
    // there; without them (no memory, no thread) nothing is read ahead. Cannot fail.
    void follow(int handle, std::int64_t start);
    // Ends the stream, once the reads in flight are over. Cannot fail.
    void forget();
    // Ends the stream and the readers and frees the slots. Cannot fail.
    void stop();

private:
    // Starts the slots and readers. False when not one reader runs.
    bool begin();
    // A reader's loop: claims and reads blocks until told to quit.
    static void work(void* raw);
    // Wakes the readers waiting for a block to claim. Cannot fail.
    void wakeReaders();
    // Waits until the block (claimed by a reader) is read into its slot, spinning a
    // while first. Cannot fail.
    void waitReady(std::int32_t block);

    struct Slot {
        unsigned char* bytes = nullptr;
        std::int32_t got = 0;
        std::atomic<std::int32_t> ready{0};
    };
    Slot slots[AHEAD_SLOTS];
    HostThread readers[AHEAD_READERS];
    int readerCount = 0;
    bool failed = false;   // the readers could not be had: nothing is read ahead
    bool active = false;   // a stream runs
    int handle = 0;        // the stream's handle and offset of its block 0, written
    std::int64_t base = 0; // only while no reader can claim
    std::int32_t held = -1;  // the block the caller holds
    std::atomic<std::int32_t> next{0};
    std::atomic<std::int32_t> limit{0};
    std::atomic<int> busy{0};
    std::atomic<int> wake{0};
    std::atomic<int> sleepers{0};         // readers waiting on wake
    std::atomic<bool> callerWaits{false};  // the caller waits on a slot's ready
    std::atomic<bool> quit{false};
};
