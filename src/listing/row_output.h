// RowOutput: a listing's output where paging is off, gathered in buffers and written in order on a thread.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/threads.h"
#include "support/alloc.h"

// Bytes of one buffer of the output. A write of a full buffer into a file costs the
// kernel its page cache; on a thread of its own that cost no longer holds up the rows.
// Each hand-over may cost a wake of that thread, so the buffers are large enough that
// a listing of a million rows needs some hundreds of them, not thousands.
constexpr std::size_t OUTPUT_BUFFER_SIZE = 256 * 1024;
// Buffers of the output: one being filled while the others wait for the writer or are
// written.
constexpr int OUTPUT_BUFFERS = 4;

/*
 * The bytes put are copied into the buffer being filled. While the output stays within
 * one buffer nothing else happens until flush, which writes it with one fwrite. When a
 * buffer is full the first time, the other buffers are allocated and the writer thread
 * started; from then on a full buffer is handed over (filled counts the buffers handed
 * over, buffer k lying in slot k % OUTPUT_BUFFERS) and the writer writes the buffers in
 * turn with fwrite to standard output, counting them in written. The caller fills the
 * next slot once the writer has written what it held (filled - written stays below
 * OUTPUT_BUFFERS). Without the memory or the thread the full buffer is written by the
 * caller itself, as it would be on the writer. Either way standard output gets the
 * same bytes in the same order through the same stream, so the stream's error mark
 * says whether a write failed, as for any other output; the stream is used by one
 * thread at a time: by the writer between a hand-over and the end of flush, by the
 * caller otherwise.
 *
 * A wake costs a system call, and in a virtual machine far more: the writer is woken
 * only when it sleeps and two buffers wait (or the caller needs it), and it spins a
 * while before it sleeps.
 */
class RowOutput : public HeapObject {
public:
    RowOutput() = default;
    ~RowOutput() { stop(); }
    RowOutput(const RowOutput&) = delete;
    RowOutput& operator=(const RowOutput&) = delete;

    // Allocates the first buffer. 0 when ready; 1 when it cannot be had (nothing is
    // held then and put must not be called).
    int prepare();
    // Appends n bytes to the output. Cannot fail (a failed write leaves the stream's
    // error mark).
    void put(const char* bytes, std::size_t n);
    // Writes every byte put so far to standard output (to its stream: what the stream
    // buffers is its own), and returns once the writer is idle, so that the caller may
    // print on standard output itself. Cannot fail.
    void flush();
    // Flushes, ends the writer and frees the buffers; safe more than once. Cannot fail.
    void stop();

private:
    // Hands the full buffer over, or writes it without the writer, and takes the next
    // one. Cannot fail.
    void handOver();
    // Starts the writer with the other buffers. False when they or the thread cannot be
    // had (the buffers are freed then).
    bool startWriter();
    // Wakes the writer when it sleeps. Cannot fail.
    void wakeWriter();
    // Waits until the writer has written at least count buffers. Cannot fail.
    void waitWritten(int count);
    // The writer's loop: writes the buffers handed over until told to quit.
    static void work(void* raw);

    char* buffers[OUTPUT_BUFFERS] = {};
    std::size_t lengths[OUTPUT_BUFFERS] = {};  // bytes of each buffer handed over
    char* current = nullptr;   // the buffer being filled
    std::size_t used = 0;      // its bytes in use
    bool tried = false;        // startWriter was called
    bool threaded = false;     // the writer runs
    HostThread writer;
    std::atomic<int> filled{0};   // buffers handed over, changed by the caller only
    std::atomic<int> written{0};  // buffers written, changed by the writer only
    std::atomic<int> wake{0};     // moved on by the caller to wake the writer
    std::atomic<bool> writerSleeps{false};
    std::atomic<bool> callerWaits{false};
    std::atomic<bool> quit{false};
};
