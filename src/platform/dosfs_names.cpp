// The DOS view of host names: the DOS name of a host name, the resolution of a DOS
// path to a host path one component at a time, and the translation of host paths given
// on the command line into DOS paths.
//
// A DOS path names host files through their DOS names. Each component of the path is
// looked up in the host directory reached so far: first under exactly its own bytes
// (a single fstatat, no directory read), otherwise by reading the directory and taking
// the one entry whose host name equals the component ignoring case, else the entry
// whose DOS name the component is; a cut that several entries share (each of them has
// an alias of its own, dosfs_aliases.cpp) names none of them, so no file is ever taken
// for another. "." is skipped, ".." goes up through the kernel (so it steps out of the
// directory a symbolic link led to, as links are followed). A drive letter names the
// host root; "\" and "/" both separate.
//
// The door walks a host path the other way: each component is matched by its host
// spelling and replaced by the DOS name of the entry it matched, so the program, which
// cuts every path into 8.3 parts, is handed a path that names exactly that entry.
#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/dosfs_private.h"

static bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Moves *p past the separators at it and the path component that follows them, and
// sets *start to that component. Returns its length; 0 when no component is left.
static std::size_t nextComponent(const char** p, const char** start) {
    while (isSeparator(**p))
        ++*p;
    *start = *p;
    while (**p != '\0' && !isSeparator(**p))
        ++*p;
    return static_cast<std::size_t>(*p - *start);
}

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

void entryCutOf(const char* hostName, char out[13]) {
    dosNameOf(hostName, out);
    if ((std::strcmp(out, ".") == 0 || std::strcmp(out, "..") == 0) &&
        std::strcmp(hostName, out) != 0)
        out[0] = '\0';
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

bool isLongComponent(const char* component, std::size_t length) {
    const char* lastDot = nullptr;
    for (std::size_t i = 0; i < length; ++i) {
        if (component[i] == '*' || component[i] == '?')
            return false;
        if (component[i] == '.')
            lastDot = component + i;
    }
    std::size_t nameChars = 0;
    std::size_t extChars = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char* c = component + i;
        if (*c == ' ' || *c == '\t' || c == lastDot)
            continue;
        if (lastDot != nullptr && c > lastDot)
            ++extChars;
        else
            ++nameChars;
    }
    return nameChars > 8 || extChars > 3;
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

    // A name longer than 8.3 is never cut: only the entry of that name ignoring case.
    bool longName = isLongComponent(component, componentLength);
    char wanted[13];
    dosNameOf(component, wanted);
    if (wanted[0] == '\0')
        return 1;
    DIR* stream = opendir(dir);
    if (stream == nullptr)
        return 1;
    // One pass finds the entries equal ignoring case and those of the same cut; an entry
    // whose cut is its own has that cut as its DOS name.
    char caseMatch[HOST_NAME_BUFFER];
    char cutMatch[HOST_NAME_BUFFER];
    int caseMatches = 0;
    int cutMatches = 0;
    while (struct dirent* entry = readdir(stream)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
            std::strlen(name) >= sizeof caseMatch)
            continue;
        if (equalIgnoringCase(name, component) && caseMatches++ == 0)
            std::strcpy(caseMatch, name);
        char dosName[13];
        entryCutOf(name, dosName);
        if (std::strcmp(dosName, wanted) == 0 && cutMatches++ == 0)
            std::strcpy(cutMatch, name);
    }
    closedir(stream);
    const char* found = nullptr;
    DirNames names = {0, nullptr, nullptr};
    if (caseMatches == 1) {
        found = caseMatch;
    } else if (longName) {
        found = nullptr;
    } else if (cutMatches == 1) {
        found = cutMatch;
    } else if (cutMatches == 0 && std::strchr(wanted, '~') != nullptr &&
               loadDirNames(hostDir, &names) == 0) {
        int index = findDosName(&names, wanted);  // an alias
        if (index >= 0)
            found = names.hostNames[index];
    }
    int result = 1;
    if (found != nullptr && std::strlen(found) + 1 <= static_cast<std::size_t>(size)) {
        std::strcpy(out, found);
        result = 0;
    }
    freeDirNames(&names);
    return result;
}

int entryDosName(const char* hostDir, const char* hostName, char out[13]) {
    char cut[13];
    entryCutOf(hostName, cut);
    DIR* stream = opendir(hostDir[0] == '\0' ? "." : hostDir);
    if (stream == nullptr)
        return 1;
    bool present = false;
    int sameCut = 0;
    while (struct dirent* entry = readdir(stream)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (std::strcmp(name, hostName) == 0)
            present = true;
        char dosName[13];
        entryCutOf(name, dosName);
        if (std::strcmp(dosName, cut) == 0)
            ++sameCut;
    }
    closedir(stream);
    if (!present || cut[0] == '\0')
        return 1;
    if (sameCut == 1) {
        std::strcpy(out, cut);
        return 0;
    }
    DirNames names;
    int loaded = loadDirNames(hostDir, &names);
    if (loaded != 0)
        return loaded;
    int index = findHostName(&names, hostName);
    int result = 1;
    if (index >= 0 && names.dosNames[index][0] != '\0') {
        std::strcpy(out, names.dosNames[index]);
        result = 0;
    }
    freeDirNames(&names);
    return result;
}

// resolveDosPath, from the entries kept at the door when useKept is set.
static int resolvePath(const char* dosPath, char* hostPath, int size, ResolvedPath* result,
                       bool useKept) {
    if (dosPath == nullptr || size < 2)
        return 1;
    char path[HOST_PATH_MAX];
    path[0] = '\0';
    const char* p = dosPath;
    int lastStart = -1;
    bool lastFound = false;
    bool trailingSeparator = false;
    // A beginning of the path that the door or the pairing found an entry for goes on
    // from that entry, whatever its DOS name means in the directory now.
    int kept = useKept ? keptPrefix(dosPath, &p, path, sizeof path) : KEPT_NONE;
    if (kept == KEPT_NOTHING)
        return 1;
    if (kept == KEPT_FOUND) {
        const char* slash = std::strrchr(path, '/');
        lastStart = slash != nullptr ? static_cast<int>(slash - path) + 1 : 0;
        struct stat info;
        lastFound = fstatat(AT_FDCWD, path, &info, AT_SYMLINK_NOFOLLOW) == 0;
        const char* q = p;
        while (isSeparator(*q))
            ++q;
        if (*q == '\0' && q != p) {
            trailingSeparator = true;
            lastStart = -1;
        }
    } else {
        if (p[0] != '\0' && p[1] == ':')
            p += 2;  // every drive letter names the host root (or, without a separator, ".")
        if (isSeparator(*p))
            std::strcpy(path, "/");
    }
    while (*p != '\0') {
        const char* start = nullptr;
        std::size_t length = nextComponent(&p, &start);
        if (length == 0)
            break;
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
            // The new name must not stand for a host entry the component does not name
            // (its cut may be the host name of one of several that share it).
            char probe[HOST_PATH_MAX];
            if (joinHostPath(path, hostName, probe, sizeof probe) != 0 ||
                fstatat(AT_FDCWD, probe, &info, AT_SYMLINK_NOFOLLOW) == 0)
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

int resolveDosPath(const char* dosPath, char* hostPath, int size, ResolvedPath* result) {
    return resolvePath(dosPath, hostPath, size, result, true);
}

int resolveDosPathAsItIs(const char* dosPath, char* hostPath, int size, ResolvedPath* result) {
    return resolvePath(dosPath, hostPath, size, result, false);
}

int hostResolvePath(const char* dosPath, char* hostPath, int size) {
    return resolveDosPath(dosPath, hostPath, size, nullptr);
}

int hostPathStatus(const char* dosPath) {
    if (hostIsHeldPath(dosPath))
        return PATH_FILE;
    char path[HOST_PATH_MAX];
    ResolvedPath resolved;
    if (resolveDosPath(dosPath, path, sizeof path, &resolved) != 0)
        return PATH_MISSING;
    struct stat info;
    if (stat(path, &info) != 0)
        return PATH_MISSING;
    return S_ISDIR(info.st_mode) ? PATH_DIRECTORY : PATH_FILE;
}

// Appends text to the DOS path being built in out; false when it does not fit.
static bool appendText(char* out, int size, int* used, const char* text) {
    std::size_t length = std::strlen(text);
    if (out == nullptr)
        return true;
    if (static_cast<std::size_t>(*used) + length + 1 > static_cast<std::size_t>(size))
        return false;
    std::memcpy(out + *used, text, length + 1);
    *used += static_cast<int>(length);
    return true;
}

// The host entry of hostDir that component spells: the same bytes, else the one name
// equal to it ignoring case. 0 with the host name in out; 1 when none; 2 when several
// are equal to it ignoring case and none exactly.
static int spelledEntry(const char* hostDir, const char* component, char out[HOST_NAME_BUFFER]) {
    std::size_t length = std::strlen(component);
    if (length >= static_cast<std::size_t>(HOST_NAME_BUFFER))
        return 1;
    char probe[HOST_PATH_MAX];
    struct stat info;
    const char* dir = hostDir[0] == '\0' ? "." : hostDir;
    if (joinHostPath(dir, component, probe, sizeof probe) != 0)
        return 1;
    if (fstatat(AT_FDCWD, probe, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        std::memcpy(out, component, length + 1);
        return 0;
    }
    DIR* stream = opendir(dir);
    if (stream == nullptr)
        return 1;
    int matches = 0;
    while (struct dirent* entry = readdir(stream)) {
        if (equalIgnoringCase(entry->d_name, component) && matches++ == 0)
            std::strcpy(out, entry->d_name);
    }
    closedir(stream);
    return matches == 0 ? 1 : matches == 1 ? 0 : 2;
}

// The DOS name of the entry hostName of hostDir when its directory cannot be listed
// (searched but not read): the entry is there by its status, so it goes by its cut,
// which the record kept at the door ties to that entry. 0 with the cut in out; 1 when
// the entry is not there or has no cut.
static int unlistedEntryName(const char* hostDir, const char* hostName, char out[13]) {
    char probe[HOST_PATH_MAX];
    struct stat info;
    if (joinHostPath(hostDir[0] == '\0' ? "." : hostDir, hostName, probe, sizeof probe) != 0 ||
        fstatat(AT_FDCWD, probe, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return 1;
    entryCutOf(hostName, out);
    return out[0] != '\0' ? 0 : 1;
}

// A DOS path argument whose last component is longer than 8.3 (old\ChangeLogs) is cut
// by the program (OLD\CHANGELO), and the cut may be the DOS name of another entry
// (ChangeLog). So the cut path is kept as naming what the whole typed name names: the
// entry of exactly that name, or the one equal to it ignoring case, or nothing. A
// pattern, a name within 8.3 and a path ending in a separator are left alone. Cannot
// fail; a path too long to keep is left alone too.
static void keepTypedLongName(const char* dosText) {
    const char* last = dosText;
    for (const char* p = dosText; *p != '\0'; ++p)
        if (isSeparator(*p) || (p == dosText + 1 && *p == ':'))
            last = p + 1;
    std::size_t length = std::strlen(last);
    if (length == 0 || !isLongComponent(last, length))
        return;
    std::size_t dirLength = static_cast<std::size_t>(last - dosText);
    char cutPath[HOST_PATH_MAX];
    char hostDir[HOST_PATH_MAX];
    if (dirLength + 13 > sizeof cutPath)
        return;
    std::memcpy(cutPath, dosText, dirLength);
    dosNameOf(last, cutPath + dirLength);
    char hostName[HOST_NAME_BUFFER];
    char hostPath[HOST_PATH_MAX];
    bool found = false;
    if (dirLength == 0) {
        hostDir[0] = '\0';
        found = true;
    } else {
        char dir[HOST_PATH_MAX];
        std::memcpy(dir, dosText, dirLength);
        dir[dirLength] = '\0';
        found = resolveDosPath(dir, hostDir, sizeof hostDir, nullptr) == 0;
    }
    // A name longer than any host name names nothing.
    found = found && length < static_cast<std::size_t>(HOST_NAME_BUFFER) &&
            hostMatchName(hostDir, last, hostName, sizeof hostName) == 0 &&
            joinHostPath(hostDir, hostName, hostPath, sizeof hostPath) == 0;
    keepHostEntry(cutPath, found ? hostPath : nullptr);
}

int hostArgumentPath(const char* argument, char* out, int size) {
    if (argument == nullptr)
        return ARG_NO_ROOM;
    char host[HOST_PATH_MAX];
    host[0] = '\0';
    int used = 0;
    if (out != nullptr) {
        if (size < 1)
            return ARG_NO_ROOM;
        out[0] = '\0';
    }
    const char* p = argument;
    int result = ARG_HOST_PATH;
    if (*p == '\0') {
        result = ARG_DOS_PATH;
    } else if (isSeparator(*p)) {
        std::strcpy(host, "/");
        if (!appendText(out, size, &used, "C:\\"))
            return ARG_NO_ROOM;
    }
    while (result == ARG_HOST_PATH) {
        const char* start = nullptr;
        std::size_t length = nextComponent(&p, &start);
        if (length == 0)
            break;
        char component[HOST_NAME_BUFFER];
        if (length >= sizeof component) {
            result = ARG_DOS_PATH;
            break;
        }
        std::memcpy(component, start, length);
        component[length] = '\0';
        bool more = *p != '\0';  // a separator follows: this must be a directory

        char hostName[HOST_NAME_BUFFER];
        char dosName[13];
        const char* dosText = component;
        if (std::strcmp(component, ".") == 0 || std::strcmp(component, "..") == 0) {
            std::strcpy(hostName, component);
        } else {
            int spelled = spelledEntry(host, component, hostName);
            if (spelled == 2) {
                result = ARG_AMBIGUOUS;
                break;
            }
            int named = spelled == 0 ? entryDosName(host, hostName, dosName) : 1;
            if (named == 2)
                return ARG_NO_MEMORY;  // passed on unchanged, it might name another file
            if (named == 1 && spelled == 0)
                named = unlistedEntryName(host, hostName, dosName);
            if (named != 0) {
                result = ARG_DOS_PATH;
                break;
            }
            dosText = dosName;
        }
        if (joinHostPath(host, hostName, host, sizeof host) != 0) {
            result = ARG_DOS_PATH;
            break;
        }
        struct stat info;
        if (more && (stat(host, &info) != 0 || !S_ISDIR(info.st_mode))) {
            result = ARG_DOS_PATH;
            break;
        }
        if (!appendText(out, size, &used, dosText) || (more && !appendText(out, size, &used, "\\")))
            return ARG_NO_ROOM;
    }
    if (result == ARG_AMBIGUOUS && out != nullptr)
        out[0] = '\0';
    if (result == ARG_HOST_PATH && out != nullptr)
        keepHostEntry(out, host[0] == '\0' ? "." : host);  // the entry, until the run ends
    if (result != ARG_DOS_PATH || out == nullptr)
        return result;
    // Anything else goes on as it was written, with "/" as a directory separator.
    std::size_t length = std::strlen(argument);
    if (length + 1 > static_cast<std::size_t>(size))
        return ARG_NO_ROOM;
    for (std::size_t i = 0; i <= length; ++i)
        out[i] = argument[i] == '/' ? '\\' : argument[i];
    keepTypedLongName(out);
    return result;
}

int hostSameNameIn(const char* dosFile, const char* dosDir, char out[13]) {
    char file[HOST_PATH_MAX];
    char dir[HOST_PATH_MAX];
    ResolvedPath resolved;
    if (resolveDosPath(dosFile, file, sizeof file, &resolved) != 0 || !resolved.lastFound ||
        resolved.lastStart < 0)
        return 2;
    if (resolveDosPath(dosDir, dir, sizeof dir, nullptr) != 0) {
        dosNameOf(file + resolved.lastStart, out);
        return 1;
    }
    const char* hostName = file + resolved.lastStart;
    char namesake[HOST_NAME_BUFFER];
    char found[13];
    // The namesake as the directory lists it, exact or the one equal ignoring case; in a
    // directory that may be searched but not read, the entry of exactly that name.
    const char* entryName = nullptr;
    if (spelledEntry(dir, hostName, namesake) == 0 && entryDosName(dir, namesake, found) == 0)
        entryName = namesake;
    else if (unlistedEntryName(dir, hostName, found) == 0)
        entryName = hostName;
    if (entryName != nullptr) {
        std::strcpy(out, found);
        // The carried file is that entry until the run ends, whatever the name means later.
        char dosPath[HOST_PATH_MAX];
        char hostPath[HOST_PATH_MAX];
        std::size_t dirLength = std::strlen(dosDir);
        bool separated = dirLength > 0 && isSeparator(dosDir[dirLength - 1]);
        if (dirLength + 14 < sizeof dosPath &&
            joinHostPath(dir, entryName, hostPath, sizeof hostPath) == 0) {
            std::memcpy(dosPath, dosDir, dirLength);
            if (!separated && dirLength > 0 && !(dirLength == 2 && dosDir[1] == ':'))
                dosPath[dirLength++] = '\\';
            std::strcpy(dosPath + dirLength, found);
            keepHostEntry(dosPath, hostPath);
        }
        return 0;
    }
    dosNameOf(hostName, out);  // an alias of the file's own directory means nothing here
    return 1;
}
