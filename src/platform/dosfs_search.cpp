// The directory search of the DOS view: find first and find next with an attribute
// mask and DOS wildcards, filling the 43-byte find record.
//
// Names are matched as DOS matches them: the pattern and each entry's DOS name are laid
// out as 8 + 3 characters padded with blanks, a "*" turns the rest of its part into "?",
// and a "?" matches any character or a blank. The DOS name of an entry is its own within
// its directory (a numeric-tail alias where several host names cut to the same name,
// dosfs_aliases.cpp), so find first reads the whole directory once into a table of host
// names in byte order with their DOS names, and the search walks that table. Entries
// therefore come in byte order of their host names.
//
// The search state lives in a small table of open searches; the 21 reserved bytes of
// the find record hold a mark, the table slot and the slot's serial number, so a stale
// record never continues someone else's search. A search that ends frees its slot and
// its name table; when every slot is taken, the oldest search is dropped. The calls
// without a table share one of the process; a caller that owns a table of its own
// (hostNewSearchTable) can search on its own thread beside other searches.
//
// Each entry found is looked up once, without following a link: only a link is looked
// up again, for what it leads to, and the search keeps that it was a link.
#include "platform/dosfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/dosfs_private.h"
#include "support/alloc.h"

// Searches open at one time. The program runs one scan at a time; the rest is headroom
// for searches that were abandoned and for callers that nest a search.
constexpr int HOST_SEARCHES = 8;
// The mark in the first reserved byte of a find record that holds a search.
constexpr unsigned char SEARCH_MARK = 0xF5;
// DOS codes of failures other than the normal ends.
constexpr int DOS_TOO_MANY_OPEN_FILES = 4;

struct Search {
    bool used;
    std::uint32_t serial;     // copied into the record; a mismatch means a stale record
    unsigned long age;        // start order: the lowest is the oldest search
    int dirFd;                // the directory, for the status of each entry
    unsigned mask;
    char pattern[11];         // 8 + 3 layout of the pattern, "?" for any character
    DirNames names;           // every entry of the directory with its DOS name
    int cursor;               // next entry of names to look at
    int found;                // the entry of names the record was last filled with
    bool foundLink;           // the entry found is a symbolic link on the host
};

struct HostSearchTable : public HeapObject {
    Search slots[HOST_SEARCHES] = {};
    std::uint32_t serial = 0;
    unsigned long age = 0;
};

static HostSearchTable sharedSearches;
static int searchFailure = 0;  // test hook: every search fails with this code, 0 off

// The table a call works on: its own, or the shared one.
static HostSearchTable& tableOf(HostSearchTable* table) {
    return table != nullptr ? *table : sharedSearches;
}

HostSearchTable* hostNewSearchTable() {
    return new HostSearchTable();
}

void hostSetSearchFailure(int dosError) { searchFailure = dosError; }

// Lays out a DOS name (or a pattern in DOS form) as 8 + 3 characters, blank padded;
// "*" fills the rest of its part with "?". "." and ".." stand in the name part whole.
static void layoutName(const char* dosName, char out[11]) {
    std::memset(out, ' ', 11);
    if (std::strcmp(dosName, ".") == 0 || std::strcmp(dosName, "..") == 0) {
        std::memcpy(out, dosName, std::strlen(dosName));
        return;
    }
    const char* dot = std::strrchr(dosName, '.');
    const char* end = dot != nullptr ? dot : dosName + std::strlen(dosName);
    int n = 0;
    for (const char* p = dosName; p < end && n < 8; ++p) {
        if (*p == '*') {
            while (n < 8)
                out[n++] = '?';
            break;
        }
        out[n++] = *p;
    }
    if (dot == nullptr)
        return;
    n = 8;
    for (const char* p = dot + 1; *p != '\0' && n < 11; ++p) {
        if (*p == '*') {
            while (n < 11)
                out[n++] = '?';
            break;
        }
        out[n++] = *p;
    }
}

// True when the 8 + 3 layout of a name fits the 8 + 3 layout of a pattern.
static bool layoutMatches(const char pattern[11], const char name[11]) {
    for (int i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != name[i])
            return false;
    return true;
}

// Packs a host time into the DOS date and time, local time, with the clamps: before
// 1980-01-01 gives 1980-01-01 00:00:00, after 2107-12-31 23:59:58 gives that value.
static void packDosTime(time_t when, std::uint16_t* date, std::uint16_t* time) {
    struct tm local;
    bool ok = localtime_r(&when, &local) != nullptr;
    int year = ok ? local.tm_year + 1900 : (when < 0 ? 1979 : 2108);
    if (year < 1980) {
        *date = static_cast<std::uint16_t>((0 << 9) | (1 << 5) | 1);
        *time = 0;
        return;
    }
    if (year > 2107) {
        *date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
        *time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    int halfSeconds = local.tm_sec / 2;
    if (halfSeconds > 29)
        halfSeconds = 29;  // a leap second
    *date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                       local.tm_mday);
    *time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                       halfSeconds);
}

static void endSearch(Search* search) {
    if (!search->used)
        return;
    if (search->dirFd >= 0)
        close(search->dirFd);
    search->dirFd = -1;
    freeDirNames(&search->names);
    search->used = false;
}

// Takes entries from the table until one fits the pattern and the attribute mask, and
// fills the record with it. 0 when an entry was found, -1 when the search has no more.
static int step(Search* search, FindRecord* record) {
    for (;;) {
        if (search->cursor >= search->names.count)
            return -1;
        int at = search->cursor++;
        const char* name = search->names.hostNames[at];
        const char* dosName = search->names.dosNames[at];
        if (dosName[0] == '\0')
            continue;  // a name of blanks only has no DOS name to find it by
        char layout[11];
        layoutName(dosName, layout);
        if (!layoutMatches(search->pattern, layout))
            continue;

        struct stat info;
        int fd = search->dirFd;
        unsigned char attributes = 0;
        if (fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone since the pass
        const bool link = S_ISLNK(info.st_mode);
        if (link && fstatat(fd, name, &info, 0) != 0) {
            if (fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;  // gone since the pass
            attributes = ATTR_SYSTEM;  // a link that leads nowhere
        } else if (S_ISDIR(info.st_mode)) {
            attributes = ATTR_DIRECTORY;
        } else if (!S_ISREG(info.st_mode)) {
            attributes = ATTR_SYSTEM;
        } else if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            attributes = ATTR_READ_ONLY;
        }
        if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            attributes |= ATTR_HIDDEN;
        // Found only when the mask holds each of its hidden, system and directory bits;
        // read-only never keeps an entry out.
        unsigned kinds = attributes & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
        if ((kinds & ~search->mask) != 0)
            continue;

        record->attributes = attributes;
        std::uint16_t date, time;
        packDosTime(info.st_mtime, &date, &time);
        record->date = date;
        record->time = time;
        long long size = S_ISDIR(info.st_mode) ? 0 : static_cast<long long>(info.st_size);
        record->size = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(size);
        std::strcpy(record->name, dosName);
        search->found = at;
        search->foundLink = link;
        return 0;
    }
}

// The slot a find record refers to, or null when it refers to no open search.
static Search* searchOf(HostSearchTable& table, const FindRecord* record) {
    if (record->reserved[0] != SEARCH_MARK || record->reserved[1] >= HOST_SEARCHES)
        return nullptr;
    Search* search = &table.slots[record->reserved[1]];
    std::uint32_t serial;
    std::memcpy(&serial, &record->reserved[2], sizeof serial);
    if (!search->used || search->serial != serial)
        return nullptr;
    return search;
}

// Ends the search of a record and clears its reserved bytes; returns code.
static int finish(Search* search, FindRecord* record, int code) {
    if (search != nullptr)
        endSearch(search);
    std::memset(record->reserved, 0, sizeof record->reserved);
    return code;
}

static int startSearch(HostSearchTable& table, const char* directory, const char* namePart,
                       unsigned attributeMask, FindRecord* record);

void hostFreeSearchTable(HostSearchTable* table) {
    if (table == nullptr)
        return;
    for (Search& slot : table->slots)
        endSearch(&slot);
    delete table;
}

int hostFindFirst(const char* dosPattern, unsigned attributeMask, FindRecord* record) {
    return hostFindFirst(nullptr, dosPattern, attributeMask, record);
}

int hostFindFirst(HostSearchTable* own, const char* dosPattern, unsigned attributeMask,
                  FindRecord* record) {
    HostSearchTable& table = tableOf(own);
    if (record == nullptr)
        return DOS_PATH_NOT_FOUND;
    Search* previous = searchOf(table, record);
    if (previous != nullptr)
        endSearch(previous);  // the record starts over: its old search is done
    if (searchFailure != 0)
        return finish(nullptr, record, searchFailure);
    if (dosPattern == nullptr)
        return finish(nullptr, record, DOS_PATH_NOT_FOUND);

    // The directory part ends at the last separator, or after the drive.
    const char* namePart = dosPattern;
    if (dosPattern[0] != '\0' && dosPattern[1] == ':')
        namePart = dosPattern + 2;
    for (const char* p = namePart; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/')
            namePart = p + 1;
    char directory[HOST_PATH_MAX];
    std::size_t dirLength = static_cast<std::size_t>(namePart - dosPattern);
    if (dirLength >= sizeof directory)
        return finish(nullptr, record, DOS_PATH_NOT_FOUND);
    char dosDirectory[HOST_PATH_MAX];
    std::memcpy(dosDirectory, dosPattern, dirLength);
    dosDirectory[dirLength] = '\0';
    if (resolveDosPath(dosDirectory, directory, sizeof directory, nullptr) != 0)
        return finish(nullptr, record, DOS_PATH_NOT_FOUND);
    return startSearch(table, directory, namePart, attributeMask, record);
}

int hostFindFirstIn(const char* hostDirectory, const char* dosNamePattern,
                    unsigned attributeMask, FindRecord* record) {
    return hostFindFirstIn(nullptr, hostDirectory, dosNamePattern, attributeMask, record);
}

int hostFindFirstIn(HostSearchTable* own, const char* hostDirectory,
                    const char* dosNamePattern, unsigned attributeMask, FindRecord* record) {
    HostSearchTable& table = tableOf(own);
    if (record == nullptr)
        return DOS_PATH_NOT_FOUND;
    Search* previous = searchOf(table, record);
    if (previous != nullptr)
        endSearch(previous);  // the record starts over: its old search is done
    if (searchFailure != 0)
        return finish(nullptr, record, searchFailure);
    if (hostDirectory == nullptr || dosNamePattern == nullptr)
        return finish(nullptr, record, DOS_PATH_NOT_FOUND);
    return startSearch(table, hostDirectory[0] != '\0' ? hostDirectory : ".", dosNamePattern,
                       attributeMask, record);
}

// Opens the search of the host directory for the DOS name pattern namePart (no
// directory part) and finds its first entry, as hostFindFirst returns.
static int startSearch(HostSearchTable& table, const char* directory, const char* namePart,
                       unsigned attributeMask, FindRecord* record) {
    char dosName[13];
    dosNameOf(namePart, dosName);
    int fd = openHostPathAnyLength(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        int code = DOS_ACCESS_DENIED;
        if (errno == ENOENT || errno == ENOTDIR)
            code = DOS_PATH_NOT_FOUND;
        else if (errno == EMFILE || errno == ENFILE)
            code = DOS_TOO_MANY_OPEN_FILES;
        else if (errno == ENOMEM)
            code = DOS_NOT_ENOUGH_MEMORY;  // the copy of a long path
        return finish(nullptr, record, code);
    }
    DirNames names;
    int loaded = loadDirNames(directory, &names);
    if (loaded != 0) {
        close(fd);
        return finish(nullptr, record, loaded == 2 ? DOS_NOT_ENOUGH_MEMORY : DOS_ACCESS_DENIED);
    }

    Search* search = nullptr;
    for (Search& slot : table.slots)
        if (!slot.used) {
            search = &slot;
            break;
        }
    if (search == nullptr) {
        search = &table.slots[0];
        for (Search& slot : table.slots)
            if (slot.age < search->age)
                search = &slot;
        endSearch(search);
    }
    search->used = true;
    search->serial = ++table.serial;
    search->age = ++table.age;
    search->dirFd = fd;
    search->mask = attributeMask;
    layoutName(dosName, search->pattern);
    search->names = names;
    search->cursor = 0;
    search->found = -1;
    search->foundLink = false;

    std::memset(record->reserved, 0, sizeof record->reserved);
    record->reserved[0] = SEARCH_MARK;
    record->reserved[1] = static_cast<unsigned char>(search - table.slots);
    std::memcpy(&record->reserved[2], &search->serial, sizeof search->serial);

    int result = step(search, record);
    if (result == 0)
        return 0;
    return finish(search, record, result < 0 ? DOS_FILE_NOT_FOUND : result);
}

int hostFindNext(FindRecord* record) {
    return hostFindNext(nullptr, record);
}

int hostFindNext(HostSearchTable* own, FindRecord* record) {
    if (record == nullptr)
        return DOS_NO_MORE_FILES;
    Search* search = searchOf(tableOf(own), record);
    if (searchFailure != 0)
        return finish(search, record, searchFailure);
    if (search == nullptr)
        return DOS_NO_MORE_FILES;
    int result = step(search, record);
    if (result == 0)
        return 0;
    return finish(search, record, result < 0 ? DOS_NO_MORE_FILES : result);
}

const char* hostFoundName(const FindRecord* record) {
    return hostFoundName(nullptr, record);
}

const char* hostFoundName(HostSearchTable* own, const FindRecord* record) {
    if (record == nullptr)
        return nullptr;
    const Search* search = searchOf(tableOf(own), record);
    if (search == nullptr || search->found < 0)
        return nullptr;
    return search->names.hostNames[search->found];
}

bool hostFoundIsLink(const FindRecord* record) {
    return hostFoundIsLink(nullptr, record);
}

bool hostFoundIsLink(HostSearchTable* own, const FindRecord* record) {
    if (record == nullptr)
        return false;
    const Search* search = searchOf(tableOf(own), record);
    return search != nullptr && search->found >= 0 && search->foundLink;
}
