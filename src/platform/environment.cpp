// Environment lookup and the command interpreter: COMSPEC's program with "/C", or a
// built-in interpreter that cuts the text into words, handles ">" and finds the program
// as DOS finds one. No host shell ever sees the text.
#include "platform/environment.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dosfs.h"
#include "platform/dosfs_private.h"
#include "platform/signals_private.h"
#include "support/alloc.h"

extern char** environ;
// Added to the signal number of a program that a signal ended, as host shells do.
constexpr int SIGNAL_STATUS_BASE = 128;

const char* hostGetEnv(const char* name) {
    if (name == nullptr)
        return nullptr;
    return std::getenv(name);
}

// Starts program with argv, standard output on outFd when it is not -1, and waits for
// it. The program leads a process group of its own, so that a signal that ends this
// process can end the command with everything it started (the handlers learn of it
// before any signal can come), and starts with the signal mask and actions this
// process had before. Returns its exit status, SIGNAL_STATUS_BASE plus the signal when
// a signal ended it, COMMAND_NOT_FOUND when there is no such program, or
// COMMAND_NOT_RUN when it could not be started. With a workingDir the program starts
// in that directory (program must then be an absolute path).
static int spawnAndWait(const char* program, char* const argv[], int outFd,
                        const char* workingDir) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return COMMAND_NOT_RUN;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return COMMAND_NOT_RUN;
    }
    sigset_t old;
    sigset_t handled;
    handledSignals(&handled);
    blockHandledSignals(&old);
    bool ready =
        (outFd < 0 || posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO) == 0) &&
        (workingDir == nullptr ||
         posix_spawn_file_actions_addchdir_np(&actions, workingDir) == 0) &&
        posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
        posix_spawnattr_setsigmask(&attributes, &old) == 0 &&
        posix_spawnattr_setsigdefault(&attributes, &handled) == 0 &&
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF) == 0;
    std::fflush(stdout);  // what the program printed so far comes before the child's
    pid_t pid;
    int failed = ready ? posix_spawn(&pid, program, &actions, &attributes, argv, environ) : EINVAL;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed == 0)
        extractionChildStarted(pid);
    restoreSignalMask(&old);
    if (failed != 0)
        return failed == ENOENT || failed == ENOTDIR ? COMMAND_NOT_FOUND : COMMAND_NOT_RUN;
    int status = 0;
    int result = COMMAND_NOT_RUN;
    for (;;) {
        if (waitpid(pid, &status, 0) == pid) {
            if (WIFEXITED(status))
                result = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                result = SIGNAL_STATUS_BASE + WTERMSIG(status);
            break;
        }
        if (errno != EINTR)
            break;
    }
    blockHandledSignals(&old);
    extractionChildEnded();
    restoreSignalMask(&old);
    return result;
}

// The program's host path made absolute (this process's directory in front of a
// relative one), for a command that starts in another directory. 0, or 1 when the
// directory cannot be read or the path does not fit.
static int absoluteProgram(const char* program, char out[HOST_PATH_MAX]) {
    if (program[0] == '/')
        return std::snprintf(out, HOST_PATH_MAX, "%s", program) < HOST_PATH_MAX ? 0 : 1;
    char here[HOST_PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr)
        return 1;
    return joinHostPath(here, program, out, HOST_PATH_MAX);
}

// True when a host path names a regular file this process may execute.
static bool isProgram(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

// Looks for the DOS name word, and the forms with .COM or .EXE added (no extension) or
// dropped (.COM or .EXE given), in the host directory dir. 0 and the program's host path
// in out, or 1.
static int findInDirectory(const char* dir, const char* word, char* out, int size) {
    char dosName[13];
    dosNameOf(word, dosName);
    if (dosName[0] == '\0')
        return 1;
    char forms[2][13];
    const char* candidates[3] = {word, nullptr, nullptr};
    int count = 1;
    char* dot = std::strrchr(dosName, '.');
    std::size_t stem = std::strlen(dosName);
    if (dot == nullptr) {  // at most 8 characters: room for the extension
        static const char* const extensions[] = {".COM", ".EXE"};
        for (const char* extension : extensions) {
            std::memcpy(forms[count - 1], dosName, stem);
            std::memcpy(forms[count - 1] + stem, extension, 5);
            candidates[count] = forms[count - 1];
            ++count;
        }
    } else if (std::strcmp(dot, ".COM") == 0 || std::strcmp(dot, ".EXE") == 0) {
        *dot = '\0';
        std::strcpy(forms[0], dosName);
        candidates[count++] = forms[0];
    }
    for (int i = 0; i < count; ++i) {
        char hostName[HOST_NAME_BUFFER];
        if (hostMatchName(dir, candidates[i], hostName, sizeof hostName) != 0)
            continue;
        if (joinHostPath(dir[0] == '\0' ? "." : dir, hostName, out, size) == 0 && isProgram(out))
            return 0;
    }
    return 1;
}

// Finds the program a command word names, as DOS finds one: a word with a directory is
// looked up there; a bare name in the directory of the running program, then in each
// directory of PATH (the current directory is not searched, so a file that a run has
// just written there cannot stand in for a tool). 0 and the host path in out, or 1.
static int findProgram(const char* word, char* out, int size) {
    const char* name = word;
    if (word[0] != '\0' && word[1] == ':')
        name = word + 2;
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    if (*name == '\0' || std::strlen(name) >= static_cast<std::size_t>(HOST_NAME_BUFFER))
        return 1;
    if (name != word) {
        char dosDir[HOST_PATH_MAX];
        char dir[HOST_PATH_MAX];
        std::size_t length = static_cast<std::size_t>(name - word);
        if (length >= sizeof dosDir)
            return 1;
        std::memcpy(dosDir, word, length);
        dosDir[length] = '\0';
        if (resolveDosPath(dosDir, dir, sizeof dir, nullptr) != 0)
            return 1;
        return findInDirectory(dir, name, out, size);
    }

    char self[HOST_PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        char* slash = std::strrchr(self, '/');
        if (slash != nullptr) {
            slash[slash == self ? 1 : 0] = '\0';
            if (findInDirectory(self, name, out, size) == 0)
                return 0;
        }
    }
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return 1;
    while (*path != '\0') {
        const char* end = std::strchr(path, ':');
        std::size_t length = end != nullptr ? static_cast<std::size_t>(end - path)
                                            : std::strlen(path);
        if (length > 0 && length < static_cast<std::size_t>(HOST_PATH_MAX)) {
            char dir[HOST_PATH_MAX];
            std::memcpy(dir, path, length);
            dir[length] = '\0';
            if (findInDirectory(dir, name, out, size) == 0)
                return 0;
        }
        if (end == nullptr)
            break;
        path = end + 1;
    }
    return 1;
}

// True when a redirection target names the null device.
static bool isNullDevice(const char* name) {
    return (name[0] == 'N' || name[0] == 'n') && (name[1] == 'U' || name[1] == 'u') &&
           (name[2] == 'L' || name[2] == 'l') && (name[3] == '\0' || (name[3] == ':' && name[4] == '\0'));
}

// True when a DOS path starts at a root: a separator, or a drive and a separator.
static bool startsAtRoot(const char* path) {
    if (path[0] != '\0' && path[1] == ':')
        path += 2;
    return path[0] == '\\' || path[0] == '/';
}

// Opens the target of a redirection for writing: NUL is the null device, any other name
// a DOS path (inside workingDir when given and the path is not absolute), created under
// its DOS name when it is missing. The descriptor, or -1.
static int openTarget(const char* name, bool append, const char* workingDir) {
    if (isNullDevice(name))
        return open("/dev/null", O_WRONLY | O_CLOEXEC);
    char inside[HOST_PATH_MAX];
    if (workingDir != nullptr && !startsAtRoot(name)) {
        if (name[0] != '\0' && name[1] == ':')
            name += 2;  // "C:NAME": relative to the command's directory
        if (std::snprintf(inside, sizeof inside, "%s\\%s", workingDir, name) >=
            static_cast<int>(sizeof inside))
            return -1;
        name = inside;
    }
    char path[HOST_PATH_MAX];
    if (hostResolvePath(name, path, sizeof path) != 0)
        return -1;
    // O_NONBLOCK: a FIFO without a reader fails instead of hanging the run.
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                            (append ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0)
        return -1;
    int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The built-in interpreter. The text is cut into words at blanks and tabs; ">" (or
// ">>" to append) anywhere in the text takes the next word as the target of standard
// output. The first word names the program, the others are its arguments, passed as
// they stand: no character in them has a meaning to anyone but that program.
static int runBuiltIn(const char* commandText, const char* workingDir) {
    std::size_t length = std::strlen(commandText);
    char* text = static_cast<char*>(checkedAlloc(length + 1));
    // At most one word per two bytes of text, plus the terminating null.
    char** words = static_cast<char**>(checkedAlloc((length / 2 + 2) * sizeof(char*)));
    int status = COMMAND_NOT_RUN;
    if (text != nullptr && words != nullptr) {
        std::memcpy(text, commandText, length + 1);
        int count = 0;
        const char* target = nullptr;
        bool append = false;
        bool wantTarget = false;
        char* p = text;
        bool ok = true;
        while (*p != '\0') {
            if (*p == ' ' || *p == '\t') {
                *p++ = '\0';
                continue;
            }
            if (*p == '>') {
                if (wantTarget)
                    ok = false;  // "> >": a redirection without its name
                *p++ = '\0';
                append = *p == '>';
                if (append)
                    *p++ = '\0';
                wantTarget = true;
                continue;
            }
            char* start = p;
            while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '>')
                ++p;
            if (*p == ' ' || *p == '\t')
                *p++ = '\0';
            // A '>' right behind the word is cut off by the next turn of the loop.
            if (wantTarget) {
                target = start;
                wantTarget = false;
            } else {
                words[count++] = start;
            }
        }
        words[count] = nullptr;
        // The cuts above write NULs only behind words, so each word is complete now.
        char program[HOST_PATH_MAX];
        bool found =
            ok && !wantTarget && count > 0 && findProgram(words[0], program, sizeof program) == 0;
        if (ok && !wantTarget && count > 0 && !found)
            status = COMMAND_NOT_FOUND;
        if (found) {
            int outFd = target != nullptr ? openTarget(target, append, workingDir) : -1;
            char absolute[HOST_PATH_MAX];
            if ((target == nullptr || outFd >= 0) &&
                (workingDir == nullptr || absoluteProgram(program, absolute) == 0)) {
                words[0] = workingDir == nullptr ? program : absolute;
                status = spawnAndWait(words[0], words, outFd, workingDir);
            }
            if (outFd >= 0)
                close(outFd);
        }
    }
    checkedFree(words);
    checkedFree(text);
    return status;
}

int hostRunCommand(const char* commandText, const char* workingDir) {
    if (commandText == nullptr)
        return COMMAND_NOT_RUN;
    const char* comspec = std::getenv("COMSPEC");
    if (comspec != nullptr && comspec[0] != '\0') {
        char absolute[HOST_PATH_MAX];
        if (workingDir != nullptr) {
            if (absoluteProgram(comspec, absolute) != 0)
                return COMMAND_NOT_FOUND;
            comspec = absolute;
        }
        char slashC[] = "/C";
        char* argv[] = {const_cast<char*>(comspec), slashC, const_cast<char*>(commandText),
                        nullptr};
        return spawnAndWait(comspec, argv, -1, workingDir);
    }
    return runBuiltIn(commandText, workingDir);
}
