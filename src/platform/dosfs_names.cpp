// The DOS view of host names: the DOS name of a host name, and the resolution of a DOS
// path to a host path one component at a time.
//
// A DOS path names host files through their DOS names. Each component of the path is
// looked up in the host directory reached so far: first under exactly its own bytes
// (a single fstatat, no directory read), otherwise by reading the directory and taking
// the entry with the same DOS name, preferring one whose host name equals the component
// ignoring case, then the first in byte order. "." is skipped, ".." goes up through the
// kernel (so it steps out of the directory a symbolic link led to, as links are
// followed). A drive letter names the host root; "\" and "/" both separate.
#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/dosfs_private.h"

static bool isSeparator(char c) { return c == '\\' || c == '/'; }

void dosNameOf(const char* hostName, char out[13]) {
    // The last dot among the bytes that survive the removal of blanks and tabs.
    const char* lastDot = nullptr;
    for (const char* p = hostName; *p != '\0'; ++p)
        if (*p == '.')
            lastDot = p;
    int n = 0;
    int nameChars = 0;
    const char* p = hostName;
    for (; *p != '\0' && p != lastDot; ++p) {
        char c = *p;
        if (c == ' ' || c == '\t')
            continue;
        if (nameChars < 8) {
            out[n++] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
            ++nameChars;
        }
    }
    if (lastDot != nullptr) {
        out[n++] = '.';
        int extChars = 0;
        for (p = lastDot + 1; *p != '\0' && extChars < 3; ++p) {
            char c = *p;
            if (c == ' ' || c == '\t')
                continue;
            out[n++] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
            ++extChars;
        }
    }
    out[n] = '\0';
}

// True when a and b are equal with a-z and A-Z taken as the same; other bytes exact.
static bool equalIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

int joinHostPath(const char* dir, const char* name, char* out, int size) {
    std::size_t dirLength = std::strlen(dir);
    std::size_t nameLength = std::strlen(name);
    bool slash = dirLength > 0 && dir[dirLength - 1] != '/';
    std::size_t total = dirLength + (slash ? 1 : 0) + nameLength + 1;
    if (size <= 0 || total > static_cast<std::size_t>(size))
        return 1;
    std::memmove(out, dir, dirLength);
    std::size_t n = dirLength;
    if (slash)
        out[n++] = '/';
    std::memmove(out + n, name, nameLength);
    out[n + nameLength] = '\0';
    return 0;
}

int hostMatchName(const char* hostDir, const char* component, char* out, int size) {
    const char* dir = hostDir[0] == '\0' ? "." : hostDir;
    std::size_t componentLength = std::strlen(component);

    // Fast path: an entry under exactly these bytes is the best match there can be.
    struct stat info;
    if (componentLength < static_cast<std::size_t>(HOST_NAME_BUFFER)) {
        char probe[HOST_PATH_MAX];
        if (joinHostPath(dir, component, probe, sizeof probe) == 0 &&
            fstatat(AT_FDCWD, probe, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (componentLength + 1 > static_cast<std::size_t>(size))
                return 1;
            std::memcpy(out, component, componentLength + 1);
            return 0;
        }
    }

    char wanted[13];
    dosNameOf(component, wanted);
    if (wanted[0] == '\0')
        return 1;
    DIR* stream = opendir(dir);
    if (stream == nullptr)
        return 1;
    char best[HOST_NAME_BUFFER];
    bool haveBest = false;
    bool bestIgnoringCase = false;
    while (struct dirent* entry = readdir(stream)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        char dosName[13];
        dosNameOf(name, dosName);
        if (std::strcmp(dosName, wanted) != 0)
            continue;
        bool ignoringCase = equalIgnoringCase(name, component);
        bool better;
        if (!haveBest)
            better = true;
        else if (ignoringCase != bestIgnoringCase)
            better = ignoringCase;
        else
            better = std::strcmp(name, best) < 0;
        if (better && std::strlen(name) < sizeof best) {
            std::strcpy(best, name);
            haveBest = true;
            bestIgnoringCase = ignoringCase;
        }
    }
    closedir(stream);
    if (!haveBest || std::strlen(best) + 1 > static_cast<std::size_t>(size))
        return 1;
    std::strcpy(out, best);
    return 0;
}

int resolveDosPath(const char* dosPath, char* hostPath, int size, ResolvedPath* result) {
    if (dosPath == nullptr || size < 2)
        return 1;
    char path[HOST_PATH_MAX];
    path[0] = '\0';
    const char* p = dosPath;
    if (p[0] != '\0' && p[1] == ':')
        p += 2;  // every drive letter names the host root (or, without a separator, ".")
    if (isSeparator(*p))
        std::strcpy(path, "/");
    int lastStart = -1;
    bool lastFound = false;
    bool trailingSeparator = false;
    while (*p != '\0') {
        while (isSeparator(*p))
            ++p;
        if (*p == '\0')
            break;
        const char* start = p;
        while (*p != '\0' && !isSeparator(*p))
            ++p;
        std::size_t length = static_cast<std::size_t>(p - start);
        bool isLast = true;
        for (const char* q = p; *q != '\0'; ++q)
            if (!isSeparator(*q)) {
                isLast = false;
                break;
            }
        trailingSeparator = isLast && *p != '\0';
        char component[HOST_PATH_MAX];
        if (length >= sizeof component || (length >= HOST_NAME_BUFFER && !isLast))
            return 1;
        std::memcpy(component, start, length);
        component[length] = '\0';
        lastStart = -1;
        lastFound = true;
        if (std::strcmp(component, ".") == 0)
            continue;
        char hostName[HOST_NAME_BUFFER];
        const char* use;
        if (std::strcmp(component, "..") == 0) {
            use = "..";
        } else if (hostMatchName(path, component, hostName, sizeof hostName) == 0) {
            use = hostName;
        } else {
            if (!isLast || trailingSeparator)
                return 1;  // a directory on the way is missing
            struct stat info;
            if (stat(path[0] == '\0' ? "." : path, &info) != 0 || !S_ISDIR(info.st_mode))
                return 1;  // the new name would stand in something that is no directory
            dosNameOf(component, hostName);
            if (hostName[0] == '\0')
                return 1;
            use = hostName;
            lastFound = false;
        }
        int start2 = static_cast<int>(std::strlen(path));
        if (start2 > 0 && path[start2 - 1] != '/')
            ++start2;
        if (joinHostPath(path, use, path, sizeof path) != 0)
            return 1;
        lastStart = trailingSeparator ? -1 : start2;
    }
    if (path[0] == '\0')
        std::strcpy(path, ".");
    if (trailingSeparator && path[std::strlen(path) - 1] != '/') {
        std::size_t n = std::strlen(path);
        if (n + 2 > sizeof path)
            return 1;
        path[n] = '/';
        path[n + 1] = '\0';
    }
    std::size_t n = std::strlen(path);
    if (n + 1 > static_cast<std::size_t>(size))
        return 1;
    std::memcpy(hostPath, path, n + 1);
    if (result != nullptr) {
        result->lastStart = lastStart;
        result->lastFound = lastFound;
    }
    return 0;
}

int hostResolvePath(const char* dosPath, char* hostPath, int size) {
    return resolveDosPath(dosPath, hostPath, size, nullptr);
}

int hostPathStatus(const char* dosPath) {
    char path[HOST_PATH_MAX];
    ResolvedPath resolved;
    if (resolveDosPath(dosPath, path, sizeof path, &resolved) != 0)
        return PATH_MISSING;
    struct stat info;
    if (stat(path, &info) != 0)
        return PATH_MISSING;
    return S_ISDIR(info.st_mode) ? PATH_DIRECTORY : PATH_FILE;
}
