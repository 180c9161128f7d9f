// The host's threads: starting and joining one thread of work, and a short pause.
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cstring>

static_assert(sizeof(pthread_t) <= sizeof(unsigned long long), "a thread identity fits the storage");

static void* runThread(void* raw) {
    HostThread* thread = static_cast<HostThread*>(raw);
    thread->work(thread->argument);
    return nullptr;
}

int hostStartThread(HostThread& thread, void (*work)(void*), void* argument) {
    thread.started = false;
    thread.work = work;
    thread.argument = argument;
    pthread_t id;
    if (pthread_create(&id, nullptr, runThread, &thread) != 0)
        return 1;
    thread.id = 0;
    std::memcpy(&thread.id, &id, sizeof id);
    thread.started = true;
    return 0;
}

void hostJoinThread(HostThread& thread) {
    if (!thread.started)
        return;
    pthread_t id;
    std::memcpy(&id, &thread.id, sizeof id);
    pthread_join(id, nullptr);
    thread.started = false;
}

void hostRunParts(void (*work)(void*), void* first, unsigned long stride, int count) {
    HostThread threads[HOST_MAX_PARTS];
    char* parts = static_cast<char*>(first);
    for (int i = 1; i < count && i < HOST_MAX_PARTS; ++i)
        if (hostStartThread(threads[i], work, parts + stride * i) != 0)
            work(parts + stride * i);  // no thread: this one does it
    work(parts);
    for (int i = 1; i < count && i < HOST_MAX_PARTS; ++i)
        hostJoinThread(threads[i]);
}

// ThreadSanitizer keeps one table of descriptors for the process: the same number open
// in two threads' own tables looks to it like one descriptor closed under a read. Under
// it the threads share the process's table, so that what it checks is the rest.
#if defined(__SANITIZE_THREAD__)
void hostOwnFileTable() {}
#else
void hostOwnFileTable() { unshare(CLONE_FILES); }
#endif

void hostPause() {
    struct timespec wait = {0, 1000000};
    nanosleep(&wait, nullptr);
}

// The waits live here: the host's wait on a word keeps a table of its waiters.
void hostWaitWhile(const std::atomic<int>& word, int seen) {
    word.wait(seen);
}

void hostWakeAll(std::atomic<int>& word) {
    word.notify_all();
}
