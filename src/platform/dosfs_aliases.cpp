// The DOS names of all entries of one host directory, with numeric-tail aliases where
// the cuts of several host names are the same.
//
// Every entry of a directory must be reachable under a DOS name of its own. The table
// is built from one read of the directory: the host names are sorted in byte order and
// each is cut (dosNameOf). An entry whose cut no other entry shares keeps it. The
// entries whose cut is shared are then walked in byte order of their host names, and
// each gets the alias NAME~N.EXT: the name part of its cut shortened so that "~N" fits
// in 8 characters, then "~N", then the extension of its cut. The numbers of one cut
// count up from 1 in that order; a number whose alias is already taken is skipped. Taken
// are every cut of the directory (kept or shared, so an alias never looks like a host
// name a resolution could match by its bytes or ignoring case) and every alias already
// given (two cuts that agree in their first characters would otherwise give the same
// aliases). The shared cut itself is no entry's name. The result depends only on the set
// of host names, so the same names come back on every run.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dosfs.h"
#include "platform/dosfs_private.h"
#include "support/alloc.h"

namespace {

// One entry while the table is built: its place in byte order and its cut.
struct CutRow {
    char cut[13];
    int host;  // index of the host name in byte order
};

int compareHostNames(const void* a, const void* b) {
    return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

int compareCutRows(const void* a, const void* b) {
    const CutRow* x = static_cast<const CutRow*>(a);
    const CutRow* y = static_cast<const CutRow*>(b);
    int order = std::strcmp(x->cut, y->cut);
    return order != 0 ? order : x->host - y->host;
}

// A set of DOS names in open addressing; capacity is a power of two.
struct NameSet {
    char (*slots)[13];
    unsigned mask;
};

unsigned hashName(const char* name) {
    unsigned h = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        h = (h ^ *p) * 16777619u;
    return h;
}

// True when name is in the set; otherwise it is added when add is set.
bool inSet(NameSet* set, const char* name, bool add) {
    for (unsigned i = hashName(name) & set->mask;; i = (i + 1) & set->mask) {
        if (set->slots[i][0] == '\0') {
            if (add)
                std::strcpy(set->slots[i], name);
            return false;
        }
        if (std::strcmp(set->slots[i], name) == 0)
            return true;
    }
}

// The alias of cut with the number n, or false when "~n" leaves no room in 8 characters.
bool makeAlias(const char* cut, int n, char out[13]) {
    char tail[12];
    int tailLength = std::snprintf(tail, sizeof tail, "~%d", n);
    if (tailLength < 2 || tailLength > 8)
        return false;
    const char* dot = std::strrchr(cut, '.');
    int nameLength = static_cast<int>(dot != nullptr ? dot - cut : std::strlen(cut));
    if (nameLength > 8 - tailLength)
        nameLength = 8 - tailLength;
    std::memcpy(out, cut, static_cast<std::size_t>(nameLength));
    std::memcpy(out + nameLength, tail, static_cast<std::size_t>(tailLength));
    int used = nameLength + tailLength;
    if (dot != nullptr) {
        std::size_t extLength = std::strlen(dot);  // the dot and at most 3 characters
        std::memcpy(out + used, dot, extLength);
        used += static_cast<int>(extLength);
    }
    out[used] = '\0';
    return true;
}

// Gives every entry of the table its DOS name. 0, or 2 when memory ran out.
int assignDosNames(DirNames* names) {
    int count = names->count;
    if (count == 0)
        return 0;
    CutRow* rows = static_cast<CutRow*>(checkedAlloc(sizeof(CutRow) * count));
    int* groupOf = static_cast<int*>(checkedAlloc(sizeof(int) * count));
    int* nextNumber = static_cast<int*>(checkedAlloc(sizeof(int) * count));
    unsigned capacity = 16;
    while (capacity < 4u * static_cast<unsigned>(count))
        capacity *= 2;
    NameSet taken = {static_cast<char(*)[13]>(checkedAllocZero(13u * capacity)), capacity - 1};
    int result = 0;
    if (rows == nullptr || groupOf == nullptr || nextNumber == nullptr || taken.slots == nullptr) {
        result = 2;
    } else {
        for (int i = 0; i < count; ++i) {
            entryCutOf(names->hostNames[i], rows[i].cut);
            rows[i].host = i;
        }
        std::qsort(rows, static_cast<std::size_t>(count), sizeof(CutRow), compareCutRows);
        // Runs of equal cuts: a run of one keeps its cut, a longer run is a group.
        int groups = 0;
        for (int i = 0; i < count;) {
            int end = i + 1;
            while (end < count && std::strcmp(rows[end].cut, rows[i].cut) == 0)
                ++end;
            if (rows[i].cut[0] != '\0')
                inSet(&taken, rows[i].cut, true);
            for (int k = i; k < end; ++k) {
                int host = rows[k].host;
                if (end - i == 1 || rows[i].cut[0] == '\0') {
                    std::strcpy(names->dosNames[host], rows[i].cut);
                    groupOf[host] = -1;
                } else {
                    names->dosNames[host][0] = '\0';
                    groupOf[host] = groups;
                }
            }
            if (end - i > 1 && rows[i].cut[0] != '\0')
                nextNumber[groups++] = 1;
            i = end;
        }
        for (int host = 0; host < count; ++host) {
            int group = groupOf[host];
            if (group < 0)
                continue;
            char cut[13];
            entryCutOf(names->hostNames[host], cut);
            for (int n = nextNumber[group];; ++n) {
                char alias[13];
                if (!makeAlias(cut, n, alias))
                    break;  // no number left: the entry has no DOS name
                if (!inSet(&taken, alias, true)) {
                    std::strcpy(names->dosNames[host], alias);
                    nextNumber[group] = n + 1;
                    break;
                }
            }
        }
    }
    checkedFree(rows);
    checkedFree(groupOf);
    checkedFree(nextNumber);
    checkedFree(taken.slots);
    return result;
}

}  // namespace

int loadDirNames(const char* hostDir, DirNames* names) {
    names->count = 0;
    names->hostNames = nullptr;
    names->dosNames = nullptr;
    DIR* stream = nullptr;
    if (std::strlen(hostDir) < static_cast<std::size_t>(HOST_PATH_MAX)) {
        stream = opendir(hostDir[0] == '\0' ? "." : hostDir);
    } else {
        // A path longer than open takes: opened piece by piece, then read by descriptor.
        const int fd = openHostPathAnyLength(hostDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOMEM ? 2 : 1;
        stream = fdopendir(fd);
        if (stream == nullptr)
            close(fd);
    }
    if (stream == nullptr)
        return 1;
    int capacity = 0;
    int result = 0;
    for (;;) {
        errno = 0;
        struct dirent* entry = readdir(stream);
        if (entry == nullptr) {
            if (errno != 0)
                result = 1;
            break;
        }
        const char* name = entry->d_name;  // "." and ".." too, which keep their names
        if (names->count == capacity) {
            int grown = capacity == 0 ? 64 : capacity * 2;
            char** larger = static_cast<char**>(checkedAlloc(sizeof(char*) * grown));
            if (larger == nullptr) {
                result = 2;
                break;
            }
            if (names->count > 0)
                std::memcpy(larger, names->hostNames, sizeof(char*) * names->count);
            checkedFree(names->hostNames);
            names->hostNames = larger;
            capacity = grown;
        }
        std::size_t length = std::strlen(name);
        char* copy = static_cast<char*>(checkedAlloc(length + 1));
        if (copy == nullptr) {
            result = 2;
            break;
        }
        std::memcpy(copy, name, length + 1);
        names->hostNames[names->count++] = copy;
    }
    closedir(stream);
    if (result == 0 && names->count > 0) {
        std::qsort(names->hostNames, static_cast<std::size_t>(names->count), sizeof(char*),
                   compareHostNames);
        names->dosNames = static_cast<char(*)[13]>(checkedAlloc(13u * names->count));
        if (names->dosNames == nullptr)
            result = 2;
        else
            result = assignDosNames(names);
    }
    if (result != 0)
        freeDirNames(names);
    return result;
}

void freeDirNames(DirNames* names) {
    for (int i = 0; i < names->count; ++i)
        checkedFree(names->hostNames[i]);
    checkedFree(names->hostNames);
    checkedFree(names->dosNames);
    names->count = 0;
    names->hostNames = nullptr;
    names->dosNames = nullptr;
}

int findHostName(const DirNames* names, const char* hostName) {
    int low = 0, high = names->count;
    while (low < high) {
        int mid = (low + high) / 2;
        int order = std::strcmp(names->hostNames[mid], hostName);
        if (order == 0)
            return mid;
        if (order < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return -1;
}

int findDosName(const DirNames* names, const char* dosName) {
    for (int i = 0; i < names->count; ++i)
        if (std::strcmp(names->dosNames[i], dosName) == 0)
            return i;
    return -1;
}
