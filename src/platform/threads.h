// A second thread of work and the pause of a waiting thread, over the host's threads.
#pragma once

#include <atomic>

// One started thread: the host's thread identity and what it runs. The object must
// stay in place until hostJoinThread has returned.
struct HostThread {
    unsigned long long id = 0;
    bool started = false;
    void (*work)(void*) = nullptr;
    void* argument = nullptr;
};

// Starts work(argument) on a new thread. 0 when it runs; 1 when the host gives no
// thread (nothing runs then and the caller does the work itself).
int hostStartThread(HostThread& thread, void (*work)(void*), void* argument);
// Waits until a started thread has ended; does nothing for one never started. Cannot
// fail.
void hostJoinThread(HostThread& thread);
// The most parts hostRunParts runs at once.
constexpr int HOST_MAX_PARTS = 8;
// Runs work on each of count parts (0 < count <= HOST_MAX_PARTS) lying stride bytes
// apart from first: part 0 on the calling thread, each other on a thread of its own (on
// the calling thread too when the host gives none), and returns when all have ended.
// Cannot fail.
void hostRunParts(void (*work)(void*), void* first, unsigned long stride, int count);
// Gives the calling thread a table of open files of its own (a copy of the process's
// at the call), so that a thread that opens and closes many files does not wait on
// the other threads' opens and closes. Descriptors it opens afterwards are its own and
// must be closed by it. For worker threads that only read files they open themselves.
// Does nothing when the host cannot; cannot fail.
void hostOwnFileTable();
// Lets the calling thread wait about a millisecond. Cannot fail.
void hostPause();
// Waits while word holds seen; may also return without a change. Cannot fail.
void hostWaitWhile(const std::atomic<int>& word, int seen);
// Wakes every thread waiting in hostWaitWhile on word. Cannot fail.
void hostWakeAll(std::atomic<int>& word);
