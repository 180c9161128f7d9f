// The guard of an extraction into the current directory: lock, journal, moves by
// identity, and the undoing of them after a failure, on a signal and in a later run.
//
// A run that extracts takes the directory's advisory lock (a flock on the directory
// itself, so no lock file is ever left behind), so that runs in one directory take
// turns. It then writes a small journal beside the files it will move, and syncs it,
// before each step: the resident file moved aside, the name the command's copy will
// appear under, the command's process, the copy's identity and each move of the copy,
// the resident file moved back. The same steps are kept in memory, in plain static
// state changed only while the handled signals are blocked, so that a signal handler
// can undo them with safe calls alone. Every undo goes by identity (device and inode):
// a name is deleted only when the file under it is the copy this run's command made,
// and moved back only when it is the resident file this run moved.
//
// The journal, ".fcomp-PID.journal" in the directory of the extraction (hidden in DOS
// listings, as its name starts with a dot), is text, one step a line:
//
//     fcomp extraction journal 1
//     resident DEVICE INODE NUMBERED ORIGINAL   the resident file moved aside
//     expect NAME                               the command will leave its copy here
//     child PID START                           the command's process group and the
//                                               start time of its leader (/proc)
//     ended                                     the command has ended
//     copy DEVICE INODE NAME                    the copy, under NAME (again before
//                                               each move of it)
//     back                                      the resident file is back
//
// Names are host names with every byte outside "!" to "~", and "%", written as %XX.
// A run holds a flock on its journal for as long as the journal exists, so a journal
// that can be locked belongs to a run that has ended. The next run in the directory
// (under the directory lock) replays such a journal's complete lines and undoes what
// they leave: it kills the command's process group if that still runs, deletes the
// copy, moves the resident file back, and removes the journal.
#include "platform/extraction.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dosfs.h"
#include "platform/dosfs_private.h"
#include "platform/signals_private.h"

namespace {

constexpr char JOURNAL_PREFIX[] = ".fcomp-";
constexpr char JOURNAL_SUFFIX[] = ".journal";
constexpr char JOURNAL_HEADER[] = "fcomp extraction journal 1";
// A journal holds at most eight lines of two escaped names each; anything longer is no
// journal of ours and is left alone.
constexpr int JOURNAL_MAX = 16384;
// Longest journal line: a keyword, two numbers and two names of up to three bytes per
// byte of a host name.
constexpr int JOURNAL_LINE_MAX = 64 + 6 * HOST_NAME_BUFFER;
// Steps of the wait for another run's lock.
constexpr int LOCK_POLL_MS = 20;
// How long the wait for a killed command's processes to be gone may take, in steps of
// CHILD_POLL_MS: they end at once, unless the kernel holds them in a long write. The
// wait also ends at the bound when the processes are gone but not yet reaped (a
// killed group's zombies still answer to kill), so it is kept short.
constexpr int CHILD_GONE_WAIT_MS = 300;
constexpr int CHILD_POLL_MS = 10;
// How long a command asked to end may take to remove its temporary files and end,
// before it is killed.
constexpr int CHILD_TERM_WAIT_MS = 500;

// What undoState did, as bits.
constexpr int UNDID_COPY = 1;
constexpr int UNDID_RESIDENT = 2;
constexpr int LEFT_RESIDENT = 4;

struct Identity {
    dev_t device;
    ino_t inode;
};

// The steps of one extraction still to be undone: this run's, or a journal's.
struct Plan {
    bool residentMoved;
    Identity resident;
    char residentName[HOST_NAME_BUFFER];  // its own host name
    char numberedName[HOST_NAME_BUFFER];  // where it was moved
    bool copyExpected;                    // the command may have left a copy here:
    char expectedName[HOST_NAME_BUFFER];  // its identity is not known yet
    bool copyKnown;
    Identity copy;
    char copyName[HOST_NAME_BUFFER];
    char copyOldName[HOST_NAME_BUFFER];  // a journal's earlier name of the copy, or ""
    pid_t child;                         // leader of the command's group, or 0
    unsigned long long childStart;       // its start time, 0 when unknown
};

int dirFd = -1;      // the current directory, for every *at call
int lockFd = -1;     // the current directory opened again, holding the lock
int journalFd = -1;  // this run's journal, locked while it exists; -1 when none
char journalName[64];
Plan guard;              // this run's steps; changed only with the handled signals blocked
long journalFailAt = 0;  // journal write that fails (test hook), 0 for none
long journalWrites = 0;  // journal writes since the hook was set

// Opens the current directory for the extraction's steps, unless it is open. 0, or 1.
int openDirectory() {
    if (dirFd >= 0)
        return 0;
    dirFd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return dirFd >= 0 ? 0 : 1;
}

// Closes the directory once nothing of an extraction needs it: no lock, no journal, no
// step to undo. The next extraction opens the current directory of its own time.
void closeDirectoryIfIdle() {
    if (dirFd < 0 || lockFd >= 0 || journalFd >= 0 || guard.residentMoved || guard.copyKnown ||
        guard.copyExpected)
        return;
    close(dirFd);
    dirFd = -1;
}

void sleepMs(int ms) {
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

// The host name in the current directory of a DOS name, and whether an entry answers
// to it. 0, or 1 when the name does not resolve to an entry of the current directory.
int hostNameHere(const char* dosName, char out[HOST_NAME_BUFFER], bool* exists) {
    char path[HOST_PATH_MAX];
    ResolvedPath resolved;
    if (dosName == nullptr || resolveDosPathAsItIs(dosName, path, sizeof path, &resolved) != 0 ||
        resolved.lastStart != 0 || std::strlen(path) >= static_cast<std::size_t>(HOST_NAME_BUFFER))
        return 1;
    std::strcpy(out, path);
    *exists = resolved.lastFound;
    return 0;
}

// True when the entry name of dir is the file of that identity. Async-signal-safe.
bool isFile(int dir, const char* name, Identity id) {
    struct stat info;
    return name[0] != '\0' && fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           info.st_dev == id.device && info.st_ino == id.inode;
}

// Moves from to to in dir without replacing an existing to. 0, or 1. Async-signal-safe.
int moveNoReplace(int dir, const char* from, const char* to) {
    if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return 1;
    if (linkat(dir, from, dir, to, 0) != 0)
        return 1;
    if (unlinkat(dir, from, 0) != 0) {
        unlinkat(dir, to, 0);
        return 1;
    }
    return 0;
}

// Undoes the plan's steps in dir: the copy deleted when its name still holds it (a copy
// only expected: whatever non-directory stands under that name, except the resident
// file), then the resident file moved back when the numbered name still holds it.
// Returns UNDID_ and LEFT_ bits. Async-signal-safe.
int undoState(int dir, Plan& p) {
    int done = 0;
    if (p.copyKnown) {
        const char* names[] = {p.copyName, p.copyOldName};
        for (const char* name : names) {
            if (isFile(dir, name, p.copy) && unlinkat(dir, name, 0) == 0) {
                done |= UNDID_COPY;
                break;
            }
        }
    } else if (p.copyExpected) {
        struct stat info;
        if (fstatat(dir, p.expectedName, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(info.st_mode) &&
            !(p.residentMoved && info.st_dev == p.resident.device &&
              info.st_ino == p.resident.inode) &&
            unlinkat(dir, p.expectedName, 0) == 0)
            done |= UNDID_COPY;
    }
    p.copyKnown = false;
    p.copyExpected = false;
    if (p.residentMoved && isFile(dir, p.numberedName, p.resident)) {
        if (moveNoReplace(dir, p.numberedName, p.residentName) == 0)
            done |= UNDID_RESIDENT;
        else
            done |= LEFT_RESIDENT;
    }
    if (!(done & LEFT_RESIDENT))
        p.residentMoved = false;
    return done;
}

// Ends the process group led by child. It is first asked to end (SIGTERM, and SIGCONT
// in case it was stopped), so that a command can remove its own temporary files, and is
// given CHILD_TERM_WAIT_MS for it; what is left then is killed, and the wait goes on, a
// bounded time, until none of it is left. Reaps the leader when it is this process's
// child. Async-signal-safe.
void killGroup(pid_t child, bool ownChild) {
    bool reaped = false;
    kill(-child, SIGTERM);
    kill(-child, SIGCONT);
    for (int waited = 0; waited < CHILD_TERM_WAIT_MS; waited += CHILD_POLL_MS) {
        int status;
        if (ownChild && !reaped && waitpid(child, &status, WNOHANG) == child)
            reaped = true;
        // Gone: nothing answers to the group (the leader, if ours, reaped first, since a
        // zombie still answers).
        if ((reaped || !ownChild) && kill(-child, 0) != 0)
            return;
        sleepMs(CHILD_POLL_MS);
    }
    kill(-child, SIGKILL);
    if (ownChild && !reaped) {
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    for (int waited = 0; waited < CHILD_GONE_WAIT_MS && kill(-child, 0) == 0;
         waited += CHILD_POLL_MS)
        sleepMs(CHILD_POLL_MS);
}

// Writes name with the bytes outside "!" to "~", and "%", as %XX.
void escapeName(const char* name, char* out) {
    static const char HEX[] = "0123456789ABCDEF";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
        if (*p <= ' ' || *p >= 0x7F || *p == '%') {
            *out++ = '%';
            *out++ = HEX[*p >> 4];
            *out++ = HEX[*p & 15];
        } else {
            *out++ = static_cast<char>(*p);
        }
    }
    *out = '\0';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads one escaped name at *p (up to a blank or the end) into out. 0, or 1 when it is
// malformed, empty or too long.
int unescapeName(const char** p, char out[HOST_NAME_BUFFER]) {
    int n = 0;
    const char* q = *p;
    while (*q != '\0' && *q != ' ') {
        int c = static_cast<unsigned char>(*q);
        if (c == '%') {
            int high = hexValue(q[1]);
            int low = high < 0 ? -1 : hexValue(q[2]);
            if (low < 0)
                return 1;
            c = high * 16 + low;
            q += 2;
        }
        if (c == 0 || c == '/' || n + 1 >= HOST_NAME_BUFFER)
            return 1;
        out[n++] = static_cast<char>(c);
        ++q;
    }
    out[n] = '\0';
    *p = *q == ' ' ? q + 1 : q;
    return n > 0 ? 0 : 1;
}

// Appends one line to this run's journal and syncs it. 0, or 1.
int journalAppend(const char* line) {
    if (journalFd < 0)
        return 1;
    ++journalWrites;
    if (journalFailAt != 0 && journalWrites == journalFailAt)
        return 1;
    char buffer[JOURNAL_LINE_MAX + 2];
    int length = std::snprintf(buffer, sizeof buffer, "%s\n", line);
    if (length <= 0 || length >= static_cast<int>(sizeof buffer))
        return 1;
    for (int done = 0; done < length;) {
        ssize_t n = write(journalFd, buffer + done, static_cast<std::size_t>(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 1;
        done += static_cast<int>(n);
    }
    return fsync(journalFd) == 0 ? 0 : 1;
}

// Journals a file line: keyword, identity, one or two names.
int journalFile(const char* keyword, Identity id, const char* name, const char* second) {
    char first[3 * HOST_NAME_BUFFER];
    char other[3 * HOST_NAME_BUFFER];
    escapeName(name, first);
    escapeName(second != nullptr ? second : "", other);
    char line[JOURNAL_LINE_MAX];
    std::snprintf(line, sizeof line, "%s %llu %llu %s%s%s", keyword,
                  static_cast<unsigned long long>(id.device),
                  static_cast<unsigned long long>(id.inode), first, second != nullptr ? " " : "",
                  other);
    return journalAppend(line);
}

// Removes this run's journal. Async-signal-safe.
void removeJournal() {
    if (journalFd < 0)
        return;
    unlinkat(dirFd, journalName, 0);
    close(journalFd);
    journalFd = -1;
}

// The start time of process pid (field 22 of /proc/PID/stat), or 0 when it is gone.
unsigned long long processStartTime(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[1024];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    const char* p = std::strrchr(text, ')');  // the command name may hold blanks
    if (p == nullptr)
        return 0;
    ++p;
    for (int field = 3; field < 22; ++field) {  // skip to the start of field 22
        while (*p == ' ') ++p;
        while (*p != '\0' && *p != ' ') ++p;
    }
    unsigned long long start = 0;
    return std::sscanf(p, " %llu", &start) == 1 ? start : 0;
}

// Fills a plan from the complete lines of a journal's text. 0, or 1 when it is not a
// journal of ours.
int parseJournal(char* text, Plan& p) {
    std::memset(&p, 0, sizeof p);
    char* line = text;
    bool header = false;
    for (char* end; (end = std::strchr(line, '\n')) != nullptr; line = end + 1) {
        *end = '\0';  // a last line without its line feed was torn: it is not read
        if (!header) {
            if (std::strcmp(line, JOURNAL_HEADER) != 0)
                return 1;
            header = true;
            continue;
        }
        unsigned long long device = 0, inode = 0, number = 0, start = 0;
        int used = 0;
        if (std::sscanf(line, "resident %llu %llu %n", &device, &inode, &used) == 2 && used > 0) {
            const char* q = line + used;
            if (unescapeName(&q, p.numberedName) == 0 && unescapeName(&q, p.residentName) == 0) {
                p.residentMoved = true;
                p.resident = {static_cast<dev_t>(device), static_cast<ino_t>(inode)};
            }
        } else if (std::strcmp(line, "back") == 0) {
            p.residentMoved = false;
        } else if (std::strncmp(line, "expect ", 7) == 0) {
            const char* q = line + 7;
            p.copyExpected = unescapeName(&q, p.expectedName) == 0;
        } else if (std::sscanf(line, "child %llu %llu", &number, &start) == 2) {
            p.child = static_cast<pid_t>(number);
            p.childStart = start;
        } else if (std::strcmp(line, "ended") == 0) {
            p.child = 0;
        } else if (std::sscanf(line, "copy %llu %llu %n", &device, &inode, &used) == 2 &&
                   used > 0) {
            const char* q = line + used;
            char name[HOST_NAME_BUFFER];
            if (unescapeName(&q, name) == 0) {
                if (p.copyKnown)
                    std::strcpy(p.copyOldName, p.copyName);
                std::strcpy(p.copyName, name);
                p.copyKnown = true;
                p.copyExpected = false;
                p.copy = {static_cast<dev_t>(device), static_cast<ino_t>(inode)};
            }
        }
    }
    return header ? 0 : 1;
}

// Stops what is left of a dead run's command: its group is killed when its leader is
// still the process the journal names, or when the group lives on without its leader
// (a group's number is not given to another while the group exists).
void stopOrphanedCommand(const Plan& p) {
    if (p.child <= 0)
        return;
    unsigned long long now = processStartTime(p.child);
    bool sameLeader = now != 0 && now == p.childStart;
    if (sameLeader || (now == 0 && kill(-p.child, 0) == 0))
        killGroup(p.child, false);
}

// True when name is a journal's name, but not this run's.
bool isOtherJournal(const char* name) {
    std::size_t length = std::strlen(name);
    std::size_t prefix = sizeof JOURNAL_PREFIX - 1;
    std::size_t suffix = sizeof JOURNAL_SUFFIX - 1;
    return length > prefix + suffix && std::strncmp(name, JOURNAL_PREFIX, prefix) == 0 &&
           std::strcmp(name + length - suffix, JOURNAL_SUFFIX) == 0 &&
           !(journalFd >= 0 && std::strcmp(name, journalName) == 0);
}

// Recovers one journal: 1 when it was a dead run's and has been handled, else 0.
int recoverJournal(const char* name, RecoveryNote note) {
    int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return 0;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size >= JOURNAL_MAX ||
        flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);  // not a journal, or its run still lives
        return 0;
    }
    static char text[JOURNAL_MAX + 1];
    ssize_t n = read(fd, text, JOURNAL_MAX);
    Plan p;
    if (n < 0 || (text[n < 0 ? 0 : n] = '\0', parseJournal(text, p) != 0)) {
        close(fd);
        return 0;
    }
    stopOrphanedCommand(p);
    char residentName[HOST_NAME_BUFFER];
    char numberedName[HOST_NAME_BUFFER];
    char copyName[HOST_NAME_BUFFER];
    std::strcpy(residentName, p.residentName);
    std::strcpy(numberedName, p.numberedName);
    std::strcpy(copyName, p.copyKnown ? p.copyName : p.expectedName);
    bool hadResident = p.residentMoved;
    int done = undoState(dirFd, p);
    unlinkat(dirFd, name, 0);
    fsync(dirFd);
    close(fd);
    if (note != nullptr) {
        char dosName[13];
        char dosOther[13];
        if (hadResident && (done & (UNDID_RESIDENT | LEFT_RESIDENT))) {
            dosNameOf(residentName, dosName);
            dosNameOf(numberedName, dosOther);
            note(done & UNDID_RESIDENT ? RECOVERED_PUT_BACK : RECOVERED_NOT_PUT_BACK, dosName,
                 dosOther);
        } else if (done & UNDID_COPY) {
            dosNameOf(copyName, dosName);
            note(RECOVERED_COPY_DELETED, dosName, "");
        }
    }
    return 1;
}

}  // namespace

int extractionLock(int waitMs) {
    if (lockFd >= 0)
        return 0;
    if (openDirectory() != 0)
        return -1;
    int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    for (int waited = 0;; waited += LOCK_POLL_MS) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lockFd = fd;
            return 0;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            close(fd);
            return -1;
        }
        if (waited >= waitMs) {
            close(fd);
            return 1;
        }
        sleepMs(LOCK_POLL_MS);
    }
}

void extractionUnlock() {
    if (lockFd >= 0)
        close(lockFd);  // closing the only descriptor of the lock releases it
    lockFd = -1;
    closeDirectoryIfIdle();
}

int extractionRecover(RecoveryNote note) {
    if (openDirectory() != 0)
        return 0;
    DIR* stream = opendir(".");
    if (stream == nullptr)
        return 0;
    // The names first, since recovering one changes the directory being read.
    constexpr int MOST_AT_ONCE = 16;  // more dead journals wait for the next run
    char names[MOST_AT_ONCE][HOST_NAME_BUFFER];
    int count = 0;
    while (struct dirent* entry = readdir(stream)) {
        if (count < MOST_AT_ONCE && isOtherJournal(entry->d_name) &&
            std::strlen(entry->d_name) < static_cast<std::size_t>(HOST_NAME_BUFFER))
            std::strcpy(names[count++], entry->d_name);
    }
    closedir(stream);
    int handled = 0;
    for (int i = 0; i < count; ++i) handled += recoverJournal(names[i], note);
    return handled;
}

int extractionBegin() {
    if (journalFd >= 0)
        return 0;
    if (openDirectory() != 0)
        return 1;
    sigset_t old;
    blockHandledSignals(&old);
    std::snprintf(journalName, sizeof journalName, "%s%ld%s", JOURNAL_PREFIX,
                  static_cast<long>(getpid()), JOURNAL_SUFFIX);
    int fd = openat(dirFd, journalName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    int result = 1;
    if (fd >= 0) {
        journalFd = fd;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && journalAppend(JOURNAL_HEADER) == 0 &&
            fsync(dirFd) == 0)
            result = 0;
        else
            removeJournal();
    }
    restoreSignalMask(&old);
    return result;
}

int extractionMoveAside(const char* fromDos, const char* toDos) {
    char from[HOST_NAME_BUFFER];
    char to[HOST_NAME_BUFFER];
    bool fromExists = false;
    bool toExists = true;
    struct stat info;
    if (journalFd < 0 || guard.residentMoved || hostNameHere(fromDos, from, &fromExists) != 0 ||
        !fromExists || hostNameHere(toDos, to, &toExists) != 0 || toExists ||
        fstatat(dirFd, from, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
        return 1;
    Identity id = {info.st_dev, info.st_ino};
    sigset_t old;
    blockHandledSignals(&old);
    int result = 1;
    if (journalFile("resident", id, to, from) == 0 && moveNoReplace(dirFd, from, to) == 0) {
        guard.residentMoved = true;
        guard.resident = id;
        std::strcpy(guard.residentName, from);
        std::strcpy(guard.numberedName, to);
        result = 0;
    }
    restoreSignalMask(&old);
    return result;
}

int extractionExpectCopy(const char* dosName) {
    char name[HOST_NAME_BUFFER];
    bool exists = true;
    struct stat info;
    if (journalFd < 0 || hostNameHere(dosName, name, &exists) != 0 || exists)
        return 1;
    // An entry of exactly that host name whose DOS name is another's alias: what stands
    // there after the command would not be the command's alone.
    if (fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0)
        return 2;
    char escaped[3 * HOST_NAME_BUFFER];
    escapeName(name, escaped);
    char line[JOURNAL_LINE_MAX];
    std::snprintf(line, sizeof line, "expect %s", escaped);
    sigset_t old;
    blockHandledSignals(&old);
    int result = journalAppend(line);
    if (result == 0) {
        guard.copyExpected = true;
        std::strcpy(guard.expectedName, name);
    }
    restoreSignalMask(&old);
    return result;
}

void extractionChildStarted(pid_t pid) {
    guard.child = pid;
    guard.childStart = processStartTime(pid);
    char line[64];
    std::snprintf(line, sizeof line, "child %ld %llu", static_cast<long>(pid), guard.childStart);
    journalAppend(line);  // without a journal (or a line of it) the command is still killed here
}

void extractionChildEnded() {
    guard.child = 0;
    journalAppend("ended");
}

int extractionTakeCopy(const char* dosName) {
    char name[HOST_NAME_BUFFER];
    bool exists = false;
    struct stat info;
    if (journalFd < 0 || !guard.copyExpected || hostNameHere(dosName, name, &exists) != 0 ||
        !exists || fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
        return 1;
    Identity id = {info.st_dev, info.st_ino};
    if (guard.residentMoved && id.device == guard.resident.device &&
        id.inode == guard.resident.inode)
        return 1;  // the resident file itself: no copy of the command's
    sigset_t old;
    blockHandledSignals(&old);
    // The copy is taken even when it cannot be journaled, so that it is deleted in the end.
    guard.copyKnown = true;
    guard.copyExpected = false;
    guard.copy = id;
    std::strcpy(guard.copyName, name);
    journalFile("copy", id, name, nullptr);
    restoreSignalMask(&old);
    return S_ISREG(info.st_mode) ? 0 : 1;
}

int extractionMoveCopy(const char* toDos) {
    char to[HOST_NAME_BUFFER];
    bool exists = true;
    if (!guard.copyKnown || hostNameHere(toDos, to, &exists) != 0 || exists ||
        !isFile(dirFd, guard.copyName, guard.copy))
        return 1;
    sigset_t old;
    blockHandledSignals(&old);
    int result = 1;
    if (journalFile("copy", guard.copy, to, nullptr) == 0 &&
        moveNoReplace(dirFd, guard.copyName, to) == 0) {
        std::strcpy(guard.copyName, to);
        result = 0;
    }
    restoreSignalMask(&old);
    return result;
}

int extractionMoveBack() {
    if (!guard.residentMoved)
        return 1;
    sigset_t old;
    blockHandledSignals(&old);
    int result = 1;
    if (isFile(dirFd, guard.numberedName, guard.resident) &&
        moveNoReplace(dirFd, guard.numberedName, guard.residentName) == 0) {
        guard.residentMoved = false;
        journalAppend("back");
        result = 0;
    }
    restoreSignalMask(&old);
    return result;
}

int extractionUndo() {
    sigset_t old;
    blockHandledSignals(&old);
    int done = dirFd >= 0 ? undoState(dirFd, guard) : 0;
    if (done & LEFT_RESIDENT) {
        // The journal stays (unlocked once closed), so the next run tries again and says so.
        close(journalFd);
        journalFd = -1;
    } else {
        removeJournal();
    }
    guard.residentMoved = false;  // the journal keeps what is left for the next run
    extractionUnlock();
    restoreSignalMask(&old);
    return (done & LEFT_RESIDENT) ? 1 : 0;
}

int extractionDeleteCopy(const char* dosPath) {
    if (!guard.copyKnown)
        return -1;
    char path[HOST_PATH_MAX];
    struct stat info;
    if (dosPath == nullptr || resolveDosPath(dosPath, path, sizeof path, nullptr) != 0 ||
        lstat(path, &info) != 0 || info.st_dev != guard.copy.device ||
        info.st_ino != guard.copy.inode)
        return 1;
    return extractionUndo();
}

bool extractionActive() {
    return guard.copyKnown || guard.copyExpected || guard.residentMoved;
}

void extractionUndoForSignal() {
    if (guard.child > 0) {
        killGroup(guard.child, true);
        guard.child = 0;
    }
    if (dirFd < 0)
        return;
    int done = undoState(dirFd, guard);
    if (!(done & LEFT_RESIDENT) && journalFd >= 0)
        unlinkat(dirFd, journalName, 0);
}

void extractionStopChild(bool stop) {
    if (guard.child > 0)
        kill(-guard.child, stop ? SIGSTOP : SIGCONT);
}

void extractionSetJournalFailure(long n) {
    journalFailAt = n;
    journalWrites = 0;
}

long extractionJournalCount() {
    return journalWrites;
}
