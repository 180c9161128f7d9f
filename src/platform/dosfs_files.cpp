// The file services of the DOS view: open for reading, read, position, close, delete,
// rename without replacing, and the test hooks that make reads fail or sizes grow.
#include "platform/dosfs.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dosfs_private.h"
#include "platform/extraction.h"

// Open files at one time. The program holds two sides and an archive at most; the rest
// is headroom. Handles are slot numbers plus one, so they are never 0 and stay far
// below the 32767 that a 16-bit signed handle can hold.
constexpr int HOST_OPEN_FILES = 64;
// Files of this size or more do not open: the program keeps 32-bit signed offsets.
constexpr long long HOST_FILE_LIMIT = 0x80000000LL;
// Renames remembered so that a file moved aside can get its host name back. A run moves
// one resident file aside; the rest is headroom. When the table is full the oldest
// record is dropped.
constexpr int HOST_MOVE_RECORDS = 16;

// The two sides of a comparison may be opened, read and closed on two threads at once:
// the slot table changes only under openLock, and the read hooks count atomically.
static int openFiles[HOST_OPEN_FILES];  // host descriptor + 1 per slot; 0 when free
static pthread_mutex_t openLock = PTHREAD_MUTEX_INITIALIZER;
static std::atomic<long> readFailAt{0};  // read number that fails, 0 for none
static std::atomic<long> readCount{0};   // reads since the hook was set
static long long sizeOverride = -1;     // size open assumes for regular files, -1 off

// A file that this process moved away from a directory, under its old host name.
struct MoveRecord {
    bool used;
    unsigned long serial;    // age: the lowest serial is the oldest record
    dev_t dirDevice;         // the directory it was moved away from
    ino_t dirInode;
    dev_t fileDevice;        // the file itself
    ino_t fileInode;
    char dosName[13];        // DOS name of the old host name
    char hostName[HOST_NAME_BUFFER];
};
static MoveRecord moveRecords[HOST_MOVE_RECORDS];
static unsigned long moveSerial = 0;

void hostSetReadFailure(long n) {
    readFailAt = n;
    readCount = 0;
}

long hostReadCount() { return readCount; }

void hostSetSizeOverride(long long size) { sizeOverride = size; }

void installHostFaultsFromEnvironment() {
#ifdef FCOMP_FAULT_INJECTION
    const char* value = std::getenv("FCOMP_FAIL_READ");
    if (value != nullptr && *value != '\0')
        hostSetReadFailure(std::atol(value));
    value = std::getenv("FCOMP_FAIL_JOURNAL");
    if (value != nullptr && *value != '\0')
        extractionSetJournalFailure(std::atol(value));
#endif
}

// The host descriptor of a handle, or -1 when the handle names no open file.
static int descriptorOf(int handle) {
    if (handle < 1 || handle > HOST_OPEN_FILES || openFiles[handle - 1] == 0)
        return -1;
    return openFiles[handle - 1] - 1;
}

int hostOpenRead(const char* dosPath) {
    char path[HOST_PATH_MAX];
    if (resolveDosPath(dosPath, path, sizeof path, nullptr) != 0)
        return -1;

    // O_NONBLOCK so that opening a FIFO without a writer returns at once; the type is
    // checked on the open descriptor, so nothing can be swapped in between.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        long long size = sizeOverride >= 0 ? sizeOverride : static_cast<long long>(info.st_size);
        ok = size < HOST_FILE_LIMIT;
    }
    if (ok) {
        int flags = fcntl(fd, F_GETFL);
        ok = flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }
    if (!ok) {
        close(fd);
        return -1;
    }
    pthread_mutex_lock(&openLock);
    int slot = 0;
    while (slot < HOST_OPEN_FILES && openFiles[slot] != 0)
        ++slot;
    if (slot < HOST_OPEN_FILES)
        openFiles[slot] = fd + 1;
    pthread_mutex_unlock(&openLock);
    if (slot == HOST_OPEN_FILES) {
        close(fd);
        return -1;
    }
    return slot + 1;
}

// Reads length bytes from fd into out, at the file position (offset -1, which then
// moves on) or at offset (the position stays), reading again after a short read or an
// interruption. Returns the bytes read, fewer only at the end of the file; -1 when a
// read fails.
static std::int32_t readFully(int fd, char* out, std::int32_t length, std::int32_t offset) {
    std::int32_t done = 0;
    while (done < length) {
        const std::size_t want = static_cast<std::size_t>(length - done);
        ssize_t n = offset < 0 ? read(fd, out + done, want)
                               : pread(fd, out + done, want, static_cast<off_t>(offset) + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::int32_t>(n);
    }
    return done;
}

std::int32_t hostRead(int handle, void* buffer, std::int32_t length) {
    int fd = descriptorOf(handle);
    if (fd < 0 || length < 0 || (buffer == nullptr && length > 0))
        return -1;
    const long count = ++readCount;
    const long failing = readFailAt.load();
    if (failing != 0 && count == failing)
        return -1;
    return readFully(fd, static_cast<char*>(buffer), length, -1);
}

std::int32_t hostReadAt(int handle, void* buffer, std::int32_t length, std::int32_t offset) {
    int fd = descriptorOf(handle);
    if (fd < 0 || length < 0 || offset < 0 || (buffer == nullptr && length > 0))
        return -1;
    const long count = ++readCount;
    const long failing = readFailAt.load();
    if (failing != 0 && count == failing)
        return -1;
    return readFully(fd, static_cast<char*>(buffer), length, offset);
}

std::int32_t hostSeek(int handle, std::int32_t offset, int whence) {
    int fd = descriptorOf(handle);
    if (fd < 0 || (whence != HOST_SEEK_START && whence != HOST_SEEK_END))
        return -1;
    off_t at = lseek(fd, offset, whence == HOST_SEEK_START ? SEEK_SET : SEEK_END);
    if (at < 0 || at > 0x7FFFFFFF)
        return -1;
    return static_cast<std::int32_t>(at);
}

int hostFileStamp(int handle, HostFileStamp* stamp) {
    *stamp = {0, 0, 0};
    int fd = descriptorOf(handle);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0)
        return 1;
    stamp->size = static_cast<std::int64_t>(info.st_size);
    stamp->seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    stamp->nanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    return 0;
}

int hostClose(int handle) {
    pthread_mutex_lock(&openLock);
    int fd = descriptorOf(handle);
    if (fd >= 0)
        openFiles[handle - 1] = 0;
    pthread_mutex_unlock(&openLock);
    if (fd < 0)
        return 1;
    return close(fd) == 0 ? 0 : 1;
}

// Drops every move record of the file with this identity.
static void forgetMoves(dev_t device, ino_t inode) {
    for (MoveRecord& record : moveRecords)
        if (record.used && record.fileDevice == device && record.fileInode == inode)
            record.used = false;
}

int hostDelete(const char* dosPath) {
    char path[HOST_PATH_MAX];
    ResolvedPath resolved;
    if (resolveDosPath(dosPath, path, sizeof path, &resolved) != 0 || !resolved.lastFound)
        return 1;
    struct stat info;
    if (lstat(path, &info) != 0 || S_ISDIR(info.st_mode))
        return 1;
    if (unlink(path) != 0)
        return 1;
    forgetMoves(info.st_dev, info.st_ino);
    return 0;
}

// The directory part of a resolved host path (before lastStart) into out.
static int directoryPart(const char* path, int lastStart, char* out, int size) {
    int n = lastStart;
    while (n > 1 && path[n - 1] == '/')
        --n;  // keep a lone "/" for the root
    if (n == 0) {
        if (size < 2)
            return 1;
        std::strcpy(out, ".");
        return 0;
    }
    if (n + 1 > size)
        return 1;
    std::memcpy(out, path, static_cast<std::size_t>(n));
    out[n] = '\0';
    return 0;
}

// Moves from to to without replacing an existing to. 0 on success, else 1.
static int renameNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return 1;
    // A file system without the flag: a hard link fails when the target exists.
    if (link(from, to) != 0)
        return 1;
    if (unlink(from) != 0) {
        unlink(to);
        return 1;
    }
    return 0;
}

int hostRename(const char* fromDosPath, const char* toDosPath) {
    char from[HOST_PATH_MAX];
    char to[HOST_PATH_MAX];
    ResolvedPath fromResolved;
    ResolvedPath toResolved;
    if (resolveDosPath(fromDosPath, from, sizeof from, &fromResolved) != 0 ||
        !fromResolved.lastFound || fromResolved.lastStart < 0)
        return 1;
    if (resolveDosPath(toDosPath, to, sizeof to, &toResolved) != 0 ||
        toResolved.lastFound || toResolved.lastStart < 0)
        return 1;  // a target that exists (under any host name of its DOS name) fails
    char fromDir[HOST_PATH_MAX];
    char toDir[HOST_PATH_MAX];
    struct stat fromDirInfo, toDirInfo, fileInfo;
    if (directoryPart(from, fromResolved.lastStart, fromDir, sizeof fromDir) != 0 ||
        directoryPart(to, toResolved.lastStart, toDir, sizeof toDir) != 0 ||
        stat(fromDir, &fromDirInfo) != 0 || stat(toDir, &toDirInfo) != 0 ||
        lstat(from, &fileInfo) != 0)
        return 1;

    // The host name of the target: the file's old name when it was moved away from this
    // directory under the target's DOS name, else the DOS name the resolution gave.
    char targetDos[13];
    dosNameOf(to + toResolved.lastStart, targetDos);
    MoveRecord* restore = nullptr;
    for (MoveRecord& record : moveRecords)
        if (record.used && record.fileDevice == fileInfo.st_dev &&
            record.fileInode == fileInfo.st_ino && record.dirDevice == toDirInfo.st_dev &&
            record.dirInode == toDirInfo.st_ino && std::strcmp(record.dosName, targetDos) == 0 &&
            (restore == nullptr || record.serial > restore->serial))
            restore = &record;
    // The DOS name the file goes by before it moves: an alias where its cut is shared,
    // so that it comes back under its host name when it is moved back to that alias.
    const char* oldName = from + fromResolved.lastStart;
    char oldDos[13];
    int named = entryDosName(fromDir, oldName, oldDos);
    if (named == 2)
        return 1;  // without it the file could not come back under its host name
    if (named != 0)
        dosNameOf(oldName, oldDos);
    char target[HOST_PATH_MAX];
    const char* targetName = restore != nullptr ? restore->hostName : to + toResolved.lastStart;
    if (joinHostPath(toDir, targetName, target, sizeof target) != 0)
        return 1;
    if (renameNoReplace(from, target) != 0)
        return 1;
    if (restore != nullptr)
        restore->used = false;

    // Remember the old host name, overwriting a free record or else the oldest.
    if (std::strlen(oldName) < static_cast<std::size_t>(HOST_NAME_BUFFER)) {
        MoveRecord* slot = &moveRecords[0];
        for (MoveRecord& record : moveRecords) {
            if (!record.used) {
                slot = &record;
                break;
            }
            if (record.serial < slot->serial)
                slot = &record;
        }
        slot->used = true;
        slot->serial = ++moveSerial;
        slot->dirDevice = fromDirInfo.st_dev;
        slot->dirInode = fromDirInfo.st_ino;
        slot->fileDevice = fileInfo.st_dev;
        slot->fileInode = fileInfo.st_ino;
        std::strcpy(slot->dosName, oldDos);
        std::strcpy(slot->hostName, oldName);
    }
    return 0;
}
