// The private directory of an extraction, the copy taken from it as an open file
// without a name, and the undoing of it when a signal ends the run.
//
// The command that extracts a member runs in a directory made for it alone (mkdtemp,
// mode 0700, under $TMPDIR or /tmp), so that nothing in the user's directories is ever
// created, moved or deleted by an extraction. When the command has ended, the copy it
// left is opened there without following a link (a regular file of this user), and at
// once every entry of the directory and the directory itself are removed: the copy is
// read through its descriptor while no name of it exists anywhere.
//
// While the directory exists, its descriptors and the command's process are kept in
// plain static state, changed only with the handled signals blocked, so that a signal
// handler can end the command's process group and remove the directory with
// async-signal-safe calls alone (the entries are read with the getdents64 system call,
// not through a DIR stream). After a SIGKILL the directory stays where it was made,
// this user's own and closed to others; no later run touches it.
#include "platform/extraction.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dosfs.h"
#include "platform/dosfs_private.h"
#include "platform/signals_private.h"

namespace {

constexpr char DIRECTORY_PATTERN[] = "fcomp-XXXXXX";
constexpr char DEFAULT_PARENT[] = "/tmp";
// How deep the removal goes into directories a command made in its directory; what
// lies deeper stays (in a directory only this user may enter).
constexpr int REMOVE_DEPTH = 8;
// How long the wait for a killed command's processes to be gone may take, in steps of
// CHILD_POLL_MS: they end at once, unless the kernel holds them in a long write. The
// wait also ends at the bound when the processes are gone but not yet reaped (a
// killed group's zombies still answer to kill), so it is kept short.
constexpr int CHILD_GONE_WAIT_MS = 300;
constexpr int CHILD_POLL_MS = 10;
// How long a command asked to end may take to remove its temporary files and end,
// before it is killed.
constexpr int CHILD_TERM_WAIT_MS = 500;

// The private directory, while it exists: its parent, the directory itself, its name
// in the parent and its host path. Changed only with the handled signals blocked.
int parentFd = -1;
int privateFd = -1;
char privateName[sizeof DIRECTORY_PATTERN];
char privatePath[HOST_PATH_MAX];
pid_t child = 0;  // leader of the command's process group while it runs, else 0

// The layout of one record that getdents64 fills.
struct DirRecord {
    unsigned long long inode;
    long long offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

void sleepMs(int ms) {
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

// Calls visit(name) for each entry of the open directory dir other than
// "." and "..", from its start; stops early when visit returns false. Async-signal-safe.
template <typename Visit>
void eachEntry(int dir, Visit visit) {
    alignas(8) char buffer[4096];
    lseek(dir, 0, SEEK_SET);
    for (;;) {
        long got = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (got <= 0)
            return;
        for (long at = 0; at < got;) {
            const DirRecord* record = reinterpret_cast<const DirRecord*>(buffer + at);
            at += record->length;
            const char* name = record->name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            if (!visit(name))
                return;
        }
    }
}

// Removes every entry of the open directory dir, directories with what is in them up
// to depth levels down. Async-signal-safe.
void removeEntries(int dir, int depth) {
    // Each pass removes what it sees; a pass that removes nothing ends the work (what
    // is left cannot be removed).
    for (int pass = 0; pass < 64; ++pass) {
        bool removed = false;
        eachEntry(dir, [&](const char* name) {
            if (unlinkat(dir, name, 0) == 0) {
                removed = true;
                return true;
            }
            if (depth > 0) {
                int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) {
                    removeEntries(sub, depth - 1);
                    close(sub);
                }
            }
            if (unlinkat(dir, name, AT_REMOVEDIR) == 0)
                removed = true;
            return true;
        });
        if (!removed)
            return;
    }
}

// Removes the private directory and forgets it. Async-signal-safe.
void removePrivate() {
    if (privateFd >= 0) {
        removeEntries(privateFd, REMOVE_DEPTH);
        close(privateFd);
        privateFd = -1;
    }
    if (parentFd >= 0) {
        unlinkat(parentFd, privateName, AT_REMOVEDIR);
        close(parentFd);
        parentFd = -1;
    }
    privatePath[0] = '\0';
}

// Ends the process group led by leader. It is first asked to end (SIGTERM, and SIGCONT
// in case it was stopped), so that a command can remove its own temporary files, and is
// given CHILD_TERM_WAIT_MS for it; what is left then is killed, and the wait goes on, a
// bounded time, until none of it is left. Reaps the leader. Async-signal-safe.
void killGroup(pid_t leader) {
    bool reaped = false;
    kill(-leader, SIGTERM);
    kill(-leader, SIGCONT);
    for (int waited = 0; waited < CHILD_TERM_WAIT_MS; waited += CHILD_POLL_MS) {
        int status;
        if (!reaped && waitpid(leader, &status, WNOHANG) == leader)
            reaped = true;
        // Gone: nothing answers to the group (the leader reaped first, since a zombie
        // still answers).
        if (reaped && kill(-leader, 0) != 0)
            return;
        sleepMs(CHILD_POLL_MS);
    }
    kill(-leader, SIGKILL);
    if (!reaped) {
        int status;
        while (waitpid(leader, &status, 0) < 0 && errno == EINTR) {
        }
    }
    for (int waited = 0; waited < CHILD_GONE_WAIT_MS && kill(-leader, 0) == 0;
         waited += CHILD_POLL_MS)
        sleepMs(CHILD_POLL_MS);
}

// Makes the private directory under parent. 0, or 1 (nothing made).
int makeUnder(const char* parent) {
    if (std::snprintf(privatePath, sizeof privatePath, "%s/%s", parent, DIRECTORY_PATTERN) >=
        static_cast<int>(sizeof privatePath))
        return 1;
    int up = open(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (up < 0)
        return 1;
    if (mkdtemp(privatePath) == nullptr) {
        close(up);
        return 1;
    }
    const char* slash = std::strrchr(privatePath, '/');
    std::strcpy(privateName, slash + 1);
    int fd = openat(up, privateName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_uid != geteuid() ||
        (info.st_mode & 0777) != 0700) {
        if (fd >= 0)
            close(fd);
        unlinkat(up, privateName, AT_REMOVEDIR);
        close(up);
        return 1;
    }
    parentFd = up;
    privateFd = fd;
    return 0;
}

// The entry of the private directory the copy is: the one named dosName, else the one
// whose DOS name dosName is. 0 with its name in out; 1 when there is none, or several
// answer to the DOS name and none has that name itself.
int findCopy(const char* dosName, char out[HOST_NAME_BUFFER]) {
    int exact = 0;
    int byDos = 0;
    eachEntry(privateFd, [&](const char* name) {
        char dos[13];
        dosNameOf(name, dos);
        if (std::strlen(name) >= static_cast<std::size_t>(HOST_NAME_BUFFER))
            return true;
        if (std::strcmp(name, dosName) == 0) {
            std::strcpy(out, name);
            exact = 1;
            return false;
        }
        if (std::strcmp(dos, dosName) == 0 && ++byDos == 1)
            std::strcpy(out, name);
        return true;
    });
    return exact == 1 || byDos == 1 ? 0 : 1;
}

}  // namespace

int extractionMakeDirectory() {
    if (privateFd >= 0)
        return 1;
    sigset_t old;
    blockHandledSignals(&old);
    const char* tmp = std::getenv("TMPDIR");
    int made = 1;
    if (tmp != nullptr && tmp[0] == '/')
        made = makeUnder(tmp);
    if (made != 0)
        made = makeUnder(DEFAULT_PARENT);
    if (made != 0)
        privatePath[0] = '\0';
    restoreSignalMask(&old);
    return made;
}

const char* extractionDirectory() {
    return privateFd >= 0 ? privatePath : nullptr;
}

int extractionTakeCopy(const char* dosName, const char* heldPath) {
    if (privateFd < 0 || dosName == nullptr)
        return 1;
    char name[HOST_NAME_BUFFER];
    int fd = -1;
    if (findCopy(dosName, name) == 0)
        fd = openat(privateFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info;
    bool ok = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              info.st_uid == geteuid() && info.st_size < hostFileLimit();  // else no copy the program can open
    if (ok) {
        int flags = fcntl(fd, F_GETFL);
        ok = flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }
    extractionRemoveDirectory();
    if (!ok) {
        if (fd >= 0)
            close(fd);
        return 1;
    }
    if (hostHoldFile(fd, heldPath) != 0) {
        close(fd);
        return 2;
    }
    return 0;
}

void extractionRemoveDirectory() {
    sigset_t old;
    blockHandledSignals(&old);
    removePrivate();
    restoreSignalMask(&old);
}

int extractionAbsolutePath(const char* dosPath, char* out, int size) {
    char host[HOST_PATH_MAX];
    char real[HOST_PATH_MAX];  // PATH_MAX bytes, as realpath needs
    if (hostResolvePath(dosPath, host, sizeof host) != 0 || realpath(host, real) == nullptr)
        return 1;
    // Host names match byte for byte before any DOS name is tried, so a host name names
    // this very entry whatever else comes and goes in its directory, where an alias
    // (FCOMP-~3) may name another entry once a namesake is added or removed. Only a
    // component that cannot stand in one word of a command is given by its DOS name.
    int used = 0;
    out[0] = '\0';
    for (char* start = real + 1; *start != '\0';) {
        char* end = std::strchr(start, '/');
        if (end != nullptr)
            *end = '\0';
        bool plain = true;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(start); *p != 0; ++p)
            if (*p <= ' ' || *p == 0x7F || *p == '>' || *p == '<' || *p == '|' || *p == '%')
                plain = false;
        char dosName[13];
        const char* name = start;
        if (!plain) {
            start[-1] = '\0';  // the directory holding the component
            int found = entryDosName(real[0] != '\0' ? real : "/", start, dosName);
            start[-1] = '/';
            if (found != 0)
                return 1;
            name = dosName;
        }
        int n = std::snprintf(out + used, static_cast<std::size_t>(size - used), "/%s", name);
        if (n < 0 || n >= size - used)
            return 1;
        used += n;
        if (end == nullptr)
            break;
        *end = '/';
        start = end + 1;
    }
    return used > 0 ? 0 : 1;
}

void extractionChildStarted(pid_t pid) {
    child = pid;
}

void extractionChildEnded() {
    child = 0;
}

void extractionUndoForSignal() {
    if (child > 0) {
        killGroup(child);
        child = 0;
    }
    removePrivate();
}

void extractionStopChild(bool stop) {
    if (child > 0)
        kill(-child, stop ? SIGSTOP : SIGCONT);
}
