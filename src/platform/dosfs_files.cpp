// The file services of the DOS view: open for reading, read, position, close, delete,
// rename without replacing, the held files that have no name, and the test hooks that
// make reads fail or sizes grow.
#include "platform/dosfs.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dosfs_private.h"
#include "support/alloc.h"

// Open files at one time. The program holds two sides and an archive at most; the rest
// is headroom. Handles are slot numbers plus one, so they are never 0 and stay far
// below the 32767 that a 16-bit signed handle can hold.
constexpr int HOST_OPEN_FILES = 64;

// The two sides of a comparison may be opened, read and closed on two threads at once:
// the slot table changes only under openLock, and the read hooks count atomically.
static int openFiles[HOST_OPEN_FILES];  // host descriptor + 1 per slot; 0 when free
static pthread_mutex_t openLock = PTHREAD_MUTEX_INITIALIZER;
static std::atomic<long> readFailAt{0};  // read number that fails, 0 for none
static std::atomic<long> readCount{0};   // reads since the hook was set
static long long sizeOverride = -1;     // size open assumes for regular files, -1 off
// Files of this size or more do not open (see hostAllowLargeFiles).
static std::atomic<long long> fileLimit{HOST_FILE_LIMIT_SMALL};
// A handle opened on the held file shares its descriptor's position with every other
// such handle, so each keeps a position of its own and reads at it; -1 for a handle of
// an ordinary open, which reads at the descriptor's position.
static long long ownPositions[HOST_OPEN_FILES];

// The held files: files open without any name (an extracted copy whose name is gone,
// the private copy of a stream, standard input that is a regular file), each known by
// the DOS path text it was held under. Those texts are no host file's paths (see
// hostHoldFile), so holding them hides no file of the user's. Two sides and an archive
// member at most are held at once.
constexpr int HELD_FILES = 3;
struct HeldFile {
    int descriptor = -1;       // -1 for a free slot
    char path[HOST_PATH_MAX];  // the DOS path text it is held under
};
static HeldFile heldFiles[HELD_FILES];

void hostSetReadFailure(long n) {
    readFailAt = n;
    readCount = 0;
}

long hostReadCount() { return readCount; }

void hostSetSizeOverride(long long size) { sizeOverride = size; }

void hostAllowLargeFiles(bool large) {
    fileLimit = large ? HOST_FILE_LIMIT_LARGE : HOST_FILE_LIMIT_SMALL;
}

std::int64_t hostFileLimit() { return fileLimit; }

void installHostFaultsFromEnvironment() {
#ifdef FCOMP_FAULT_INJECTION
    const char* value = std::getenv("FCOMP_FAIL_READ");
    if (value != nullptr && *value != '\0')
        hostSetReadFailure(std::atol(value));
#endif
}

// The host descriptor of a handle, or -1 when the handle names no open file.
static int descriptorOf(int handle) {
    if (handle < 1 || handle > HOST_OPEN_FILES || openFiles[handle - 1] == 0)
        return -1;
    return openFiles[handle - 1] - 1;
}

// The slot of the held file held under dosPath, or -1.
static int heldSlotOf(const char* dosPath) {
    if (dosPath == nullptr)
        return -1;
    for (int i = 0; i < HELD_FILES; ++i)
        if (heldFiles[i].descriptor >= 0 && std::strcmp(dosPath, heldFiles[i].path) == 0)
            return i;
    return -1;
}

bool hostIsHeldPath(const char* dosPath) { return heldSlotOf(dosPath) >= 0; }

int hostHoldFile(int fd, const char* dosPath) {
    if (fd < 0 || dosPath == nullptr || std::strlen(dosPath) >= sizeof heldFiles[0].path ||
        heldSlotOf(dosPath) >= 0)
        return 1;
    for (HeldFile& held : heldFiles) {
        if (held.descriptor >= 0)
            continue;
        std::strcpy(held.path, dosPath);
        held.descriptor = fd;
        return 0;
    }
    return 1;
}

void hostReleaseHeldFile(const char* dosPath) {
    int slot = heldSlotOf(dosPath);
    if (slot < 0)
        return;
    close(heldFiles[slot].descriptor);
    heldFiles[slot].descriptor = -1;
    heldFiles[slot].path[0] = '\0';
}

// Puts fd into a free slot, reading at a position of its own when ownPosition. The
// handle, or -1 (fd closed) when every slot is taken.
static int addHandle(int fd, bool ownPosition) {
    pthread_mutex_lock(&openLock);
    int slot = 0;
    while (slot < HOST_OPEN_FILES && openFiles[slot] != 0)
        ++slot;
    if (slot < HOST_OPEN_FILES) {
        openFiles[slot] = fd + 1;
        ownPositions[slot] = ownPosition ? 0 : -1;
    }
    pthread_mutex_unlock(&openLock);
    if (slot == HOST_OPEN_FILES) {
        close(fd);
        return -1;
    }
    return slot + 1;
}

// A host path of HOST_PATH_MAX bytes or more is more than the kernel takes in one call,
// so it is opened piece by piece: the path is cut at "/" into pieces of whole components,
// each shorter than HOST_PATH_MAX, every piece but the last opened as a directory
// (O_PATH: search permission is all it needs, as for a path the kernel walks itself) at
// the descriptor of the piece before it, which is closed once the next one is open. Only
// one directory is held at a time, whatever the depth. Links on the way are followed as
// open follows them. A shorter path goes to open as it stands: no copy, no extra call.
int openHostPathAnyLength(const char* path, int flags) {
    const std::size_t length = std::strlen(path);
    if (length < static_cast<std::size_t>(HOST_PATH_MAX))
        return open(path, flags);
    // A copy in which the cuts are made by writing a NUL over the "/" at each.
    char* copy = static_cast<char*>(checkedAlloc(length + 1));
    if (copy == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    std::memcpy(copy, path, length + 1);
    int at = AT_FDCWD;  // the directory the next piece is opened at
    char* piece = copy;
    if (*piece == '/') {
        at = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        while (*piece == '/')
            ++piece;
    }
    bool failed = at == -1;
    while (!failed && std::strlen(piece) >= static_cast<std::size_t>(HOST_PATH_MAX)) {
        // The last "/" that leaves the piece before it shorter than HOST_PATH_MAX.
        char* cut = piece + HOST_PATH_MAX - 1;
        while (cut > piece && *cut != '/')
            --cut;
        if (cut == piece) {
            errno = ENAMETOOLONG;  // one name longer than any the host gives
            failed = true;
            break;
        }
        *cut = '\0';
        const int next = openat(at, piece, O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int saved = errno;
        if (at >= 0)
            close(at);
        errno = saved;
        at = next;
        failed = at < 0;
        piece = cut + 1;
        while (*piece == '/')
            ++piece;
    }
    const int fd = failed ? -1 : openat(at, *piece != '\0' ? piece : ".", flags);
    const int saved = errno;
    if (at >= 0)
        close(at);
    checkedFree(copy);
    errno = saved;
    return fd;
}

// Opens the host path for reading. O_NONBLOCK so that opening a FIFO without a writer
// returns at once; the type is checked on the open descriptor (openChecked), so nothing
// can be swapped in between. The descriptor, or -1.
static int openHostFile(const char* path) {
    return openHostPathAnyLength(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// The size a regular file of this status is taken to have: its own, or the test hook's.
static long long sizeTaken(const struct stat& info) {
    return sizeOverride >= 0 ? sizeOverride : static_cast<long long>(info.st_size);
}

// True when the open descriptor fd is a regular file below the size limit; its status
// in *info.
static bool isComparableFile(int fd, struct stat* info) {
    return fstat(fd, info) == 0 && S_ISREG(info->st_mode) && sizeTaken(*info) < fileLimit;
}

// True when the next host read is the one the read failure hook makes fail; counts it.
static bool readFailsNow() {
    const long count = ++readCount;
    const long failing = readFailAt.load();
    return failing != 0 && count == failing;
}

// Takes fd (closed on failure) into a handle when it is a regular file below the size
// limit, reading at a position of its own when ownPosition. The handle, or -1.
static int openChecked(int fd, bool ownPosition) {
    if (fd < 0)
        return -1;
    struct stat info;
    bool ok = isComparableFile(fd, &info);
    if (ok) {
        int flags = fcntl(fd, F_GETFL);
        ok = flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }
    if (!ok) {
        close(fd);
        return -1;
    }
    return addHandle(fd, ownPosition);
}

int hostOpenRead(const char* dosPath) {
    const int held = heldSlotOf(dosPath);
    if (held >= 0) {
        // A descriptor of its own on the held file, read at the handle's own position.
        return openChecked(fcntl(heldFiles[held].descriptor, F_DUPFD_CLOEXEC, 0), true);
    }
    char path[HOST_PATH_MAX];
    if (resolveDosPath(dosPath, path, sizeof path, nullptr) != 0)
        return -1;
    return openChecked(openHostFile(path), false);
}

bool hostFileTooLarge(const char* dosPath) {
    struct stat info;
    const int held = heldSlotOf(dosPath);
    if (held >= 0) {
        if (fstat(heldFiles[held].descriptor, &info) != 0)
            return false;
    } else {
        char path[HOST_PATH_MAX];
        if (resolveDosPath(dosPath, path, sizeof path, nullptr) != 0 || stat(path, &info) != 0)
            return false;
    }
    return S_ISREG(info.st_mode) && sizeTaken(info) >= fileLimit;
}

int hostOpenHostPath(const char* hostPath) {
    if (hostPath == nullptr || hostPath[0] == '\0')
        return -1;
    return openChecked(openHostFile(hostPath), false);
}

// Reads length bytes from fd into out, at the file position (offset -1, which then
// moves on) or at offset (the position stays), reading again after a short read or an
// interruption; a read that brings the bytes read to enough or more ends it too (a
// caller that knows where the file ends spares the read that would find it). Returns
// the bytes read, fewer only at the end of the file; -1 when a read fails.
static std::int32_t readFully(int fd, char* out, std::int32_t length, std::int64_t offset,
                              std::int64_t enough) {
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
        if (done >= enough)
            break;
    }
    return done;
}

int hostOpenHostPathDescriptor(const char* hostPath, std::int64_t* size) {
    if (hostPath == nullptr || hostPath[0] == '\0' || size == nullptr)
        return -1;
    const int fd = openHostFile(hostPath);
    if (fd < 0)
        return -1;
    struct stat info;
    if (!isComparableFile(fd, &info)) {
        close(fd);
        return -1;
    }
    *size = static_cast<std::int64_t>(info.st_size);
    return fd;
}

std::int32_t hostReadDescriptor(int fd, void* buffer, std::int32_t length,
                                std::int64_t expected) {
    if (fd < 0 || length < 0 || (buffer == nullptr && length > 0) || readFailsNow())
        return -1;
    return readFully(fd, static_cast<char*>(buffer), length, -1, expected);
}

void hostCloseDescriptor(int fd) {
    if (fd >= 0)
        close(fd);
}

std::int32_t hostRead(int handle, void* buffer, std::int32_t length) {
    int fd = descriptorOf(handle);
    if (fd < 0 || length < 0 || (buffer == nullptr && length > 0))
        return -1;
    if (readFailsNow())
        return -1;
    long long& own = ownPositions[handle - 1];
    if (own < 0)
        return readFully(fd, static_cast<char*>(buffer), length, -1, length);
    if (own > fileLimit - 1 - static_cast<long long>(length))
        return -1;
    std::int32_t got = readFully(fd, static_cast<char*>(buffer), length, own, length);
    if (got > 0)
        own += got;
    return got;
}

std::int32_t hostReadAt(int handle, void* buffer, std::int32_t length, std::int64_t offset) {
    int fd = descriptorOf(handle);
    if (fd < 0 || length < 0 || offset < 0 || (buffer == nullptr && length > 0))
        return -1;
    if (readFailsNow())
        return -1;
    return readFully(fd, static_cast<char*>(buffer), length, offset, length);
}

std::int64_t hostSeek(int handle, std::int64_t offset, int whence) {
    int fd = descriptorOf(handle);
    if (fd < 0 || (whence != HOST_SEEK_START && whence != HOST_SEEK_END))
        return -1;
    long long& own = ownPositions[handle - 1];
    if (own >= 0) {
        struct stat info;
        long long at = offset;
        if (whence == HOST_SEEK_END)
            at = fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) + offset : -1;
        if (at < 0 || at >= fileLimit)
            return -1;
        own = at;
        return at;
    }
    off_t at = lseek(fd, static_cast<off_t>(offset), whence == HOST_SEEK_START ? SEEK_SET : SEEK_END);
    if (at < 0 || at >= fileLimit)
        return -1;
    return static_cast<std::int64_t>(at);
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

int hostLocalTime(std::int64_t seconds, HostLocalTime* local) {
    *local = {1970, 1, 1, 0, 0, 0, 0};
    const time_t when = static_cast<time_t>(seconds);
    struct tm fields;
    if (localtime_r(&when, &fields) == nullptr)
        return 1;
    *local = {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
              fields.tm_min,         fields.tm_sec,     static_cast<int>(fields.tm_gmtoff / 60)};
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

int hostDelete(const char* dosPath) {
    if (hostIsHeldPath(dosPath)) {
        hostReleaseHeldFile(dosPath);  // it has no name: closing it is its deletion
        return 0;
    }
    char path[HOST_PATH_MAX];
    ResolvedPath resolved;
    if (resolveDosPath(dosPath, path, sizeof path, &resolved) != 0 || !resolved.lastFound)
        return 1;
    struct stat info;
    if (lstat(path, &info) != 0 || S_ISDIR(info.st_mode))
        return 1;
    return unlink(path) == 0 ? 0 : 1;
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
    return renameNoReplace(from, to);
}
