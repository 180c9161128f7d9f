// The private copies of standard input and unseekable files named as path arguments,
// held by the file services without a name for the whole run.
//
// A pipe can be read once, and the listing reads lines back by their offsets. So the
// data of a stream is copied once into a private file: a directory of the run's own is
// made as the extraction makes one (mkdtemp, 0700, under $TMPDIR or /tmp), a file is
// created in it, and the file's name and the directory are removed at once, with the
// handled signals blocked from the directory's making to its removal: a signal that
// comes meanwhile is handled after it, when nothing of the copy has a name any more.
// The data is then written through the descriptor; a process ended while it copies
// leaves nothing behind, as the file has no name.
#include "platform/stream_copy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/dosfs_private.h"
#include "platform/signals_private.h"

namespace {

constexpr char DIRECTORY_PATTERN[] = "fcomp-XXXXXX";
constexpr char DEFAULT_PARENT[] = "/tmp";
constexpr char COPY_NAME[] = "copy";
// Bytes moved by one read and one write of the copy.
constexpr int COPY_CHUNK = 32768;
// How long one wait for data lasts before the keyboard is asked again.
constexpr int KEY_POLL_MS = 100;
// The streams a run holds: one per side.
constexpr int STREAMS = 2;
// Longest argument kept as a stream's name; a longer one is shown cut.
constexpr int NAME_SIZE = 1024;

// The streams held for the run: the DOS path text each is held under and the argument
// it came from. Written once per argument at the door, before anything else runs.
struct HeldStream {
    char path[24];
    char name[NAME_SIZE];
};
HeldStream streams[STREAMS];

// Creates a private directory under parent, an empty file in it, and removes the
// file's name and the directory at once. The descriptor of the file (read and write),
// or -1 when any step fails; nothing made is left either way. Call with the handled
// signals blocked.
int unnamedFileUnder(const char* parent) {
    char dir[HOST_PATH_MAX];
    if (std::snprintf(dir, sizeof dir, "%s/%s", parent, DIRECTORY_PATTERN) >=
        static_cast<int>(sizeof dir))
        return -1;
    if (mkdtemp(dir) == nullptr)
        return -1;
    int dirFd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int fd = -1;
    struct stat info;
    if (dirFd >= 0 && fstat(dirFd, &info) == 0 && info.st_uid == geteuid() &&
        (info.st_mode & 0777) == 0700) {
        fd = openat(dirFd, COPY_NAME, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            unlinkat(dirFd, COPY_NAME, 0);
    }
    if (dirFd >= 0)
        close(dirFd);
    if (rmdir(dir) != 0 && fd >= 0) {
        // The directory stays (something else lies in it): the copy is no private file.
        close(fd);
        fd = -1;
    }
    return fd;
}

// An unnamed private file: under $TMPDIR when it is an absolute path and a file can be
// made there, else under /tmp. Its descriptor, or -1.
int makeUnnamedFile() {
    sigset_t old;
    blockHandledSignals(&old);
    const char* tmp = std::getenv("TMPDIR");
    int fd = -1;
    if (tmp != nullptr && tmp[0] == '/')
        fd = unnamedFileUnder(tmp);
    if (fd < 0)
        fd = unnamedFileUnder(DEFAULT_PARENT);
    restoreSignalMask(&old);
    return fd;
}

// Writes length bytes of data to fd. True when all were written.
bool writeAll(int fd, const char* data, long length) {
    while (length > 0) {
        ssize_t n = write(fd, data, static_cast<std::size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= n;
    }
    return true;
}

// Copies source to its end into the unnamed file copy. STREAM_HELD, or the STREAM_
// code of the failure.
int copyStream(int source, int copy) {
    char buffer[COPY_CHUNK];
    long long total = 0;
    int result = STREAM_HELD;
    for (;;) {
        // The data is waited for in steps, so that a key pressed while a pipe is slow or
        // a FIFO has no writer yet stops the run, as a key does while files are loaded.
        if (keyWaiting()) {
            readKey();
            result = STREAM_STOPPED;
            break;
        }
        struct pollfd ready = {source, POLLIN, 0};
        if (poll(&ready, 1, KEY_POLL_MS) == 0)
            continue;
        ssize_t got = read(source, buffer, COPY_CHUNK);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0) {
            result = STREAM_UNREADABLE;
            break;
        }
        if (got == 0)
            break;
        total += got;
        if (total >= hostFileLimit()) {  // a copy that could not be opened
            result = STREAM_TOO_LARGE;
            break;
        }
        if (!writeAll(copy, buffer, got)) {
            result = STREAM_NO_COPY;
            break;
        }
    }
    return result;
}

// The descriptor the data of argument is read from (a new one), with its status in
// *info; -1 when the argument is no stream (*kind STREAM_NONE) or cannot be opened.
int openStream(const char* argument, struct stat* info, int* kind) {
    *kind = STREAM_NONE;
    if (std::strcmp(argument, "-") == 0) {
        if (fstat(STDIN_FILENO, info) != 0) {
            *kind = STREAM_UNREADABLE;
            return -1;
        }
        if (!S_ISREG(info->st_mode) && !S_ISFIFO(info->st_mode) && !S_ISSOCK(info->st_mode)) {
            *kind = STREAM_DEVICE;
            return -1;
        }
        int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            *kind = STREAM_UNREADABLE;
        return fd;
    }
    if (stat(argument, info) != 0 || (!S_ISFIFO(info->st_mode) && !S_ISSOCK(info->st_mode)))
        return -1;
    // Opened without waiting for a writer; the copy waits for its data (a FIFO that never
    // had a writer does not read as ended).
    int fd = open(argument, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    struct stat opened;
    if (fd >= 0 &&
        (fstat(fd, &opened) != 0 || (!S_ISFIFO(opened.st_mode) && !S_ISSOCK(opened.st_mode)))) {
        close(fd);  // swapped for something else between the status and the open
        fd = -1;
    }
    if (fd < 0)
        *kind = STREAM_UNREADABLE;
    else
        *info = opened;
    return fd;
}

}  // namespace

int hostTakeStream(const char* argument, int index, char* out, int size) {
    if (argument == nullptr || out == nullptr || index < 0 || index >= STREAMS)
        return STREAM_NONE;
    // "-" given again is the data taken the first time.
    for (const HeldStream& held : streams)
        if (std::strcmp(argument, "-") == 0 && std::strcmp(held.name, "-") == 0 &&
            hostIsHeldPath(held.path)) {
            if (std::snprintf(out, static_cast<std::size_t>(size), "%s", held.path) >= size)
                return STREAM_NO_COPY;
            return STREAM_HELD;
        }
    HeldStream& held = streams[index];
    if (std::snprintf(held.path, sizeof held.path, "C:\\DEV\\NULL\\STREAM.%d", index + 1) >=
            static_cast<int>(sizeof held.path) ||
        static_cast<int>(std::strlen(held.path)) >= size)
        return STREAM_NONE;
    struct stat info;
    int kind;
    int source = openStream(argument, &info, &kind);
    if (source < 0)
        return kind;
    int data = -1;
    if (S_ISREG(info.st_mode)) {
        // Standard input from a regular file is read where it is, from its start.
        if (info.st_size >= hostFileLimit()) {
            close(source);
            return STREAM_TOO_LARGE;
        }
        data = source;
    } else {
        data = makeUnnamedFile();
        int copied = data >= 0 ? copyStream(source, data) : STREAM_NO_COPY;
        close(source);
        if (copied != STREAM_HELD) {
            if (data >= 0)
                close(data);
            return copied;
        }
    }
    if (hostHoldFile(data, held.path) != 0) {
        close(data);
        return STREAM_NO_COPY;
    }
    std::snprintf(held.name, sizeof held.name, "%s", argument);
    std::strcpy(out, held.path);
    return STREAM_HELD;
}

const char* hostStreamName(const char* dosPath) {
    if (dosPath == nullptr || !hostIsHeldPath(dosPath))
        return nullptr;
    for (const HeldStream& held : streams)
        if (held.name[0] != '\0' && std::strcmp(dosPath, held.path) == 0)
            return held.name;
    return nullptr;
}
