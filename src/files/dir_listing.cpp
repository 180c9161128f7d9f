// Directory listings: the entries of a wildcard pattern or a ZIP archive, kept in found
// order in a chain, with an index that can be put into name, extension, date or size order.
//
// A scan reads the entries once, either from the host's directory search or from the
// archive's local headers, and appends them to the chain. A tree is walked level by
// level with the chain as its queue: the root's entries are appended first, then a
// cursor goes along the chain and, at each directory entry, appends that directory's
// entries behind the last one; the walk ends when the cursor reaches the end. So only
// one directory search is open at a time however deep the tree is, and a link to a
// directory, which is kept as an entry that is no directory, is never entered (a loop
// of links cannot recur). The root is searched by its DOS path; a subdirectory by its
// host path below the root's, its source name, so that no level resolves the DOS names
// of all the directories above it again. The entries of a tree sort directory by
// directory (see compareEntries).
//
// A tree of the Linux view may instead be read one directory at a time
// (readTreeDirectory, for TreeWalk), each directory's entries named and ordered as the
// walk of the whole tree gives them. The listing that then stands for the tree
// (prepareTree) holds only the entries kept for the rows a listing prints, each under
// its position in the whole tree's index (keepNumbered).
//
// The index then holds one reference per entry. Sorting refills the index from the chain (found order) and, for
// the other orders, sorts it with a stable bottom-up merge sort, so entries that compare
// equal always keep the order in which they were found. When the merge buffer cannot be
// allocated, a stable insertion sort in place does the same work more slowly.
#include "files/dir_listing.h"

#include <cstdio>
#include <cstring>

#include "console/safe_name.h"


// The extension of every name without a dot, shared so that such names compare and
// print with the extension ".".
static const char NO_EXTENSION[] = ".";

DirEntry::DirEntry(const FindRecord& record)
    : attributes(record.attributes), time(record.time), date(record.date), size(record.size) {
    std::memcpy(name, record.name, sizeof name);
    name[sizeof name - 1] = '\0';
    const char* dot = std::strchr(name, '.');
    ext = dot != nullptr ? dot : NO_EXTENSION;
    pairHash = hashOf(name);
}

// FNV-1a over the bytes of name.
std::uint32_t DirEntry::hashOf(const char* name) {
    std::uint32_t hash = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
        hash = (hash ^ *p) * 16777619u;
    return hash;
}

void DirEntry::pairByOwnName() {
    pairedAs = nullptr;
    pairHash = hashOf(sourceName());
}

DirEntry::~DirEntry() {
    dropDosPath();
    checkedFree(source);
}

void DirEntry::dropDosPath() {
    if (!dosPathInSource)
        checkedFree(dosPath);
    dosPath = nullptr;
    dosPathInSource = false;
}

bool DirEntry::setDosPath(const char* text, std::size_t length) {
    dropDosPath();
    dosPath = static_cast<char*>(checkedAlloc(length + 1));
    if (dosPath == nullptr)
        return false;
    std::memcpy(dosPath, text, length);
    dosPath[length] = '\0';
    return true;
}

bool DirEntry::setSourceName(const char* text) {
    if (dosPathInSource)
        dropDosPath();
    checkedFree(source);
    source = nullptr;
    bool copied = true;
    if (text != nullptr) {
        std::size_t length = std::strlen(text);
        source = static_cast<char*>(checkedAlloc(length + 1));
        if (source != nullptr)
            std::memcpy(source, text, length + 1);
        copied = source != nullptr;
    }
    pairByOwnName();
    return copied;
}

void DirEntry::adoptSourceName(char* text) {
    if (dosPathInSource)
        dropDosPath();
    checkedFree(source);
    source = text;
    pairByOwnName();
}

void DirEntry::adoptSourceAndDosPath(char* block, std::size_t sourceLength) {
    adoptSourceName(block);
    dropDosPath();
    dosPath = block + sourceLength + 1;
    dosPathInSource = true;
}

// Byte-wise comparison with the bytes taken as unsigned values.
static int compareTexts(const char* a, const char* b) {
    return std::strcmp(a, b);  // strcmp compares as unsigned char
}

// The Date rule: later date first, then later time.
static int compareDates(const DirEntry* a, const DirEntry* b) {
    if (a->date != b->date)
        return a->date > b->date ? -1 : 1;
    if (a->time != b->time)
        return a->time > b->time ? -1 : 1;
    return 0;
}

// The directories of two entries of a tree: negative when a's comes first (the root
// before every subdirectory, a directory before those within it), 0 for the same one.
static int compareParents(const DirEntry* a, const DirEntry* b) {
    if (a->parentLength == 0 || b->parentLength == 0)
        return a->parentLength == b->parentLength ? 0 : (a->parentLength == 0 ? -1 : 1);
    std::size_t common = a->parentLength < b->parentLength ? a->parentLength : b->parentLength;
    int result = std::memcmp(a->sourceName(), b->sourceName(), common);
    if (result != 0)
        return result;
    return static_cast<int>(a->parentLength) - static_cast<int>(b->parentLength);
}

// The extension of a source name: from the last "." of its last component on (a
// leading dot, as of ".profile", starts no extension), else "". Cannot fail.
static const char* hostExtensionOf(const char* name) {
    const char* slash = std::strrchr(name, '/');
    const char* last = slash != nullptr ? slash + 1 : name;
    const char* dot = std::strrchr(last, '.');
    return dot != nullptr && dot != last ? dot : "";
}

int compareEntries(const DirEntry* a, const DirEntry* b, std::int16_t order) {
    int result = compareParents(a, b);
    if (result != 0)
        return result;
    switch (order) {
        case HostName:
            return compareTexts(a->sourceName(), b->sourceName());
        case HostExtension:
            result = compareTexts(hostExtensionOf(a->sourceName()),
                                  hostExtensionOf(b->sourceName()));
            return result != 0 ? result : compareTexts(a->sourceName(), b->sourceName());
        case Extension:
            result = compareTexts(a->ext, b->ext);
            return result != 0 ? result : compareTexts(a->name, b->name);
        case Date:
            return compareDates(a, b);
        case Size:
            if (a->size != b->size)
                return a->size > b->size ? -1 : 1;
            return compareDates(a, b);
        default:
            result = compareTexts(a->name, b->name);
            return result != 0 ? result : compareTexts(a->ext, b->ext);
    }
}

DirListing::~DirListing() {
    clear();
}

void DirListing::clear() {
    DirEntry* entry = first;
    while (entry != nullptr) {
        DirEntry* next = entry->next;
        delete entry;
        entry = next;
    }
    first = nullptr;
    checkedFree(index);
    index = nullptr;
    checkedFree(numbers);
    numbers = nullptr;
    keptRoom = 0;
    count = 0;
    damaged = false;
    tree = false;
    fromArchive = false;
    rootHostState = 0;
}

// True for the search results that end a directory search normally.
static bool isNormalEnd(int dosError) {
    return dosError == DOS_NO_MORE_FILES || dosError == DOS_FILE_NOT_FOUND ||
           dosError == DOS_PATH_NOT_FOUND;
}

// Appends entry to the chain of listing behind *last; false (entry deleted) when the
// listing holds as many entries as its limit already.
static bool append(DirListing& listing, DirEntry* entry, DirEntry** last) {
    if (listing.count >= listing.entryLimit()) {
        delete entry;
        return false;
    }
    (*last == nullptr ? listing.first : (*last)->next) = entry;
    *last = entry;
    ++listing.count;
    return true;
}

// Results of the reading of one directory.
constexpr int LEVEL_READ = 0;
constexpr int LEVEL_FAILED = 1;     // the search ended with an error: entries found stay
constexpr int LEVEL_NO_MEMORY = 2;
constexpr int LEVEL_TOO_MANY = 3;

// The entry of the find record as a new DirEntry, named within its tree below parent
// (null for the root): source name parent/hostname, DOS path PARENT\NAME. A link to a
// directory becomes an entry that is no directory. Null when it cannot be allocated.
static DirEntry* foundEntry(HostSearchTable* searches, const FindRecord& record,
                            const DirEntry* parent) {
    DirEntry* entry = new DirEntry(record);
    if (entry == nullptr)
        return nullptr;
    const char* hostName = hostFoundName(searches, &record);
    if (hostName == nullptr)
        hostName = record.name;
    if (entry->isDirectory() && hostFoundIsLink(searches, &record))
        entry->attributes = static_cast<std::uint8_t>((entry->attributes & ~ATTR_DIRECTORY) |
                                                      ATTR_SYSTEM);
    if (parent == nullptr) {
        if (!entry->setSourceName(hostName)) {
            delete entry;
            return nullptr;
        }
        return entry;
    }
    // One block: parent/hostname, a NUL, PARENT\NAME, a NUL.
    const char* parentSource = parent->sourceName();
    const char* parentDos = parent->treeDosPath();
    const std::size_t parentLength = std::strlen(parentSource);
    const std::size_t hostLength = std::strlen(hostName);
    const std::size_t parentDosLength = std::strlen(parentDos);
    const std::size_t dosLength = std::strlen(record.name);
    const std::size_t sourceLength = parentLength + 1 + hostLength;
    char* block = static_cast<char*>(
        checkedAlloc(sourceLength + 1 + parentDosLength + 1 + dosLength + 1));
    if (block == nullptr) {
        delete entry;
        return nullptr;
    }
    char* p = block;
    std::memcpy(p, parentSource, parentLength);
    p += parentLength;
    *p++ = '/';
    std::memcpy(p, hostName, hostLength + 1);
    p += hostLength + 1;
    std::memcpy(p, parentDos, parentDosLength);
    p += parentDosLength;
    *p++ = '\\';
    std::memcpy(p, record.name, dosLength + 1);
    entry->adoptSourceAndDosPath(block, sourceLength);
    entry->parentLength = static_cast<std::uint32_t>(parentLength + 1);
    return entry;
}

// Reads the entries of one directory search of pattern with mask into the chain, below
// parent (null for the root); with directoriesOnly only the directories it finds. The
// pattern is a DOS path pattern, or with hostDir a name pattern within that host
// directory. The search is always run to its end, so the host releases its state. One
// of LEVEL_.
static int readLevel(DirListing& listing, const char* hostDir, const char* pattern,
                     unsigned mask, const DirEntry* parent, bool directoriesOnly,
                     DirEntry** last) {
    FindRecord& search = listing.search;
    HostSearchTable* table = listing.searchTable;
    int result = hostDir != nullptr ? hostFindFirstIn(table, hostDir, pattern, mask, &search)
                                    : hostFindFirst(table, pattern, mask, &search);
    int outcome = LEVEL_READ;
    while (result == 0) {
        // A directory's "." and ".." are no entries of the tree.
        const bool dots = std::strcmp(search.name, ".") == 0 || std::strcmp(search.name, "..") == 0;
        // The search for subdirectories takes no link: a link is an entry like a file.
        const bool wanted = !directoriesOnly || ((search.attributes & ATTR_DIRECTORY) != 0 &&
                                                 !hostFoundIsLink(table, &search));
        if (!dots && wanted) {
            // The host name is copied now: the search owns it only until find next.
            DirEntry* entry = foundEntry(table, search, parent);
            if (entry == nullptr || !append(listing, entry, last)) {
                outcome = entry == nullptr ? LEVEL_NO_MEMORY : LEVEL_TOO_MANY;
                while (hostFindNext(table, &search) == 0) {
                    // run the search to its end so that the host releases its state
                }
                return outcome;
            }
        }
        result = hostFindNext(table, &search);
    }
    if (result == DOS_NOT_ENOUGH_MEMORY)  // the search could not hold the directory
        return LEVEL_NO_MEMORY;
    return isNormalEnd(result) ? LEVEL_READ : LEVEL_FAILED;
}

// Reads one directory of the tree with the name pattern: the root by the DOS directory
// path rootDir (ending in a separator, or empty), a subdirectory (parent) by its host
// path below rootHost (the root's host path, empty for the current directory), which a
// search finds without resolving the DOS names of all its directories again. One search
// for the entries that match the pattern and, unless the pattern takes every name, one
// for the subdirectories. One of LEVEL_.
static int readTreeLevel(DirListing& listing, const char* rootDir, const char* rootHost,
                         const char* namePattern, unsigned mask, const DirEntry* parent,
                         DirEntry** last) {
    String dir;
    if (parent != nullptr) {
        const std::size_t length = std::strlen(rootHost);
        const char* separator = length == 0 || rootHost[length - 1] == '/' ? "" : "/";
        dir.setConcat(rootHost, separator, parent->sourceName());
    } else {
        dir.assign(rootDir);
    }
    if (dir.text() == nullptr && (parent != nullptr || rootDir[0] != '\0'))
        return LEVEL_NO_MEMORY;
    const char* hostDir = parent != nullptr ? dir.text() : nullptr;
    const char* prefix = parent != nullptr ? "" : dir.text();
    const bool everyName = std::strcmp(namePattern, "*.*") == 0;
    String pattern;
    pattern.setConcat(prefix, namePattern, "");
    if (pattern.text() == nullptr)
        return LEVEL_NO_MEMORY;
    int read = readLevel(listing, hostDir, pattern.text(),
                         everyName ? mask | ATTR_DIRECTORY : mask, parent, false, last);
    if (read != LEVEL_READ || everyName)
        return read;
    pattern.setConcat(prefix, "*.*", "");
    if (pattern.text() == nullptr)
        return LEVEL_NO_MEMORY;
    return readLevel(listing, hostDir, pattern.text(), mask | ATTR_DIRECTORY, parent, true,
                     last);
}

// The length of the DOS directory part of a pattern: up to its last separator, or past
// its drive; 0 when it has neither.
static std::size_t directoryPartLength(const char* pattern) {
    std::size_t length = 0;
    if (pattern[0] != '\0' && pattern[1] == ':')
        length = 2;
    for (std::size_t i = 0; pattern[i] != '\0'; ++i)
        if (pattern[i] == '\\' || pattern[i] == '/')
            length = i + 1;
    return length;
}

std::size_t DirListing::directoryPartOf(const char* pattern) {
    return directoryPartLength(pattern);
}

int DirListing::readTreeDirectory(HostSearchTable* table, const char* rootDir,
                                  const char* rootHost, const DirEntry* parent) {
    clear();
    tree = true;
    searchTable = table;
    DirEntry* last = nullptr;
    const int read = readTreeLevel(*this, rootDir, rootHost, "*.*", ATTR_HIDDEN, parent, &last);
    searchTable = nullptr;
    if (read == LEVEL_NO_MEMORY || read == LEVEL_TOO_MANY) {
        clear();
        return read == LEVEL_TOO_MANY ? TREE_DIRECTORY_TOO_MANY : TREE_DIRECTORY_NO_MEMORY;
    }
    if (count > 0) {
        index = static_cast<DirEntry**>(checkedAlloc(sizeof(DirEntry*) * static_cast<std::size_t>(count)));
        if (index == nullptr) {
            clear();
            return TREE_DIRECTORY_NO_MEMORY;
        }
        order = -1;
        sort(Found);
    }
    return read == LEVEL_FAILED ? TREE_DIRECTORY_FAILED : TREE_DIRECTORY_READ;
}

int DirListing::prepareTree(const char* path) {
    clear();
    overLimit = false;
    if (path == nullptr)
        return 1;
    split(path);
    const bool archive = !memoryFailed && isArchive();
    if (memoryFailed || archive)
        return 1;
    char resolved[HOST_PATH_MAX];
    if (resolveRoot(resolved, sizeof resolved) != 0)
        return 1;
    rootHost.assign(resolved);
    if (rootHost.text() == nullptr)
        return 1;
    rootHostState = 1;
    tree = true;
    return 0;
}

// Walks the tree of the pattern: the root's entries that match it, then, level by
// level, those of every subdirectory (see the head of this file). A subdirectory whose
// search fails is marked unreadable and sets damaged, and so, in the DOS view, is one
// whose host path would not fit in HOST_PATH_MAX (the Linux view walks a tree of any
// depth: the host layer opens a longer path piece by piece); the rest is listed. One of
// LEVEL_ (LEVEL_FAILED: the root failed).
static int walkTree(DirListing& listing, const char* pattern, unsigned mask, DirEntry** last) {
    const std::size_t rootLength = directoryPartLength(pattern);
    String rootDir;
    if (rootLength > 0)
        rootDir.assign(pattern, static_cast<int>(rootLength));
    const char* namePattern = pattern + rootLength;
    if (rootLength > 0 && rootDir.text() == nullptr)
        return LEVEL_NO_MEMORY;
    const char* root = rootDir.text() != nullptr ? rootDir.text() : "";
    // The host path of the root, below which every subdirectory is searched; when it
    // cannot be had, no subdirectory can be read.
    char rootHost[HOST_PATH_MAX];
    rootHost[0] = '\0';
    const bool rootKnown = root[0] == '\0' || hostResolvePath(root, rootHost, sizeof rootHost) == 0;
    const std::size_t hostLength = std::strlen(rootHost);

    int read = readTreeLevel(listing, root, rootHost, namePattern, mask, nullptr, last);
    if (read != LEVEL_READ)
        return read;
    for (DirEntry* entry = listing.first; entry != nullptr; entry = entry->next) {
        if (!entry->isDirectory())
            continue;
        // Room for root/path/name: a path of its entries that fits.
        if (!rootKnown || (!listing.linuxView &&
                           hostLength + std::strlen(entry->sourceName()) + 2 >= HOST_PATH_MAX)) {
            entry->unreadable = true;
            continue;
        }
        read = readTreeLevel(listing, root, rootHost, namePattern, mask, entry, last);
        if (read == LEVEL_FAILED)
            entry->unreadable = true;
        else if (read != LEVEL_READ)
            return read;
    }
    for (DirEntry* entry = listing.first; entry != nullptr; entry = entry->next)
        listing.damaged = listing.damaged || entry->unreadable;
    return LEVEL_READ;
}

// Bytes of one part of a stored path that its DOS name is cut from: the DOS name takes
// at most 8 + 1 + 3 of them after the blanks are dropped, so a longer part is cut.
constexpr std::size_t PART_BUFFER = 256;

// Makes the members of an archive a tree by their stored paths: a stored folder
// ("doc/") becomes the directory entry "doc"; each member's DOS name is cut from the
// last part of its path and its DOS path joins the DOS names of all parts by "\".
// false when a DOS path cannot be allocated.
static bool makeMemberTree(DirListing& listing) {
    for (DirEntry* entry = listing.first; entry != nullptr; entry = entry->next) {
        char* source = entry->source;
        if (source == nullptr)
            continue;
        std::size_t length = std::strlen(source);
        if (length > 1 && source[length - 1] == '/') {
            source[--length] = '\0';
            entry->attributes = ATTR_DIRECTORY;
            entry->size = 0;
            entry->pairByOwnName();
        }
        const char* slash = std::strrchr(source, '/');
        std::size_t parent = slash != nullptr ? static_cast<std::size_t>(slash - source) + 1 : 0;
        entry->parentLength =
            static_cast<std::uint32_t>(parent > 0xFFFFFFFFu ? 0xFFFFFFFFu : parent);
        dosNameOf(source + parent, entry->name);
        const char* dot = std::strchr(entry->name, '.');
        entry->ext = dot != nullptr ? dot : NO_EXTENSION;
        if (parent == 0)
            continue;
        // Each part gives at most 12 characters and a "\".
        char* dos = static_cast<char*>(checkedAlloc(length * 13 + 1));
        if (dos == nullptr)
            return false;
        std::size_t used = 0;
        for (const char* part = source; *part != '\0';) {
            const char* end = std::strchr(part, '/');
            std::size_t partLength = end != nullptr ? static_cast<std::size_t>(end - part)
                                                    : std::strlen(part);
            char piece[PART_BUFFER];
            std::size_t take = partLength < sizeof piece - 1 ? partLength : sizeof piece - 1;
            std::memcpy(piece, part, take);
            piece[take] = '\0';
            char dosName[13];
            dosNameOf(piece, dosName);
            if (used > 0)
                dos[used++] = '\\';
            std::size_t n = std::strlen(dosName);
            std::memcpy(dos + used, dosName, n);
            used += n;
            part = end != nullptr ? end + 1 : part + partLength;
        }
        bool kept = entry->setDosPath(dos, used);
        checkedFree(dos);
        if (!kept)
            return false;
    }
    return true;
}

// Reads the entries of the pattern or archive at path into the chain and indexes them in
// found order. Returns count; -1 for a null path, a failed directory search (the entries
// found before stay), an archive that cannot be opened or read (nothing stays) or more
// entries than entryLimit() (the listing is then cleared, as a partial listing
// would compare as if the rest were missing); -2 when the path, a directory entry or
// its host name, an archive member's entry, long name or stored path, the archive's central directory table or the
// index cannot be allocated (the listing is cleared). An archive whose walk could not
// reach every member it names keeps the members read and sets damaged; so does a tree
// with a subdirectory that could not be read (see walkTree).
int DirListing::scan(const char* path, unsigned options) {
    clear();
    overLimit = false;
    if (path == nullptr)
        return -1;
    split(path);
    bool archive = !memoryFailed && isArchive();
    if (memoryFailed)
        return -2;

    DirEntry* last = nullptr;  // the last appended entry, so appending never walks
    bool searchFailed = false;
    const unsigned mask = linuxView ? ATTR_HIDDEN : 0;
    if (archive) {
        fromArchive = true;
        ZipEntryReader reader(full.text());
        if (reader.memoryFailed)
            return -2;
        reader.entryLimit = entryLimit();
        if (reader.open() != 0)
            return -1;
        for (;;) {
            DirEntry* entry = reader.nextEntry();
            if (entry == nullptr)
                break;
            if (!append(*this, entry, &last)) {
                clear();
                overLimit = true;
                return -1;
            }
        }
        if (reader.memoryFailed) {
            clear();
            return -2;
        }
        if (reader.readFailed) {
            clear();
            return -1;
        }
        damaged = reader.damaged;
        if ((options & SCAN_TREE) != 0 || linuxView) {
            tree = true;
            if (!makeMemberTree(*this)) {
                clear();
                return -2;
            }
        }
    } else {
        char resolved[HOST_PATH_MAX];
        if (resolveRoot(resolved, sizeof resolved) != 0) {
            rootHostState = -1;
        } else {
            rootHost.assign(resolved);
            rootHostState = 1;  // kept or not: hostPathOf resolves again without it
        }
        const char* pattern = full.text() != nullptr ? full.text() : "";
        // The scan's own searches: listings can be scanned on two threads at once.
        searchTable = hostNewSearchTable();
        if (searchTable == nullptr) {
            clear();
            return -2;
        }
        int read;
        if ((options & SCAN_TREE) != 0) {
            tree = true;
            read = walkTree(*this, pattern, mask, &last);
        } else {
            read = readLevel(*this, nullptr, pattern, mask, nullptr, false, &last);
        }
        hostFreeSearchTable(searchTable);
        searchTable = nullptr;
        if (read == LEVEL_NO_MEMORY || read == LEVEL_TOO_MANY) {
            clear();
            overLimit = read == LEVEL_TOO_MANY;
            return read == LEVEL_TOO_MANY ? -1 : -2;
        }
        searchFailed = read == LEVEL_FAILED;
    }

    if (count > 0) {
        index = static_cast<DirEntry**>(checkedAlloc(sizeof(DirEntry*) * count));
        if (index == nullptr) {
            clear();
            return -2;
        }
        order = -1;
        sort(Found);
    }
    return searchFailed ? -1 : count;
}

void DirListing::removeDropped() {
    DirEntry** link = &first;
    bool removed = false;
    while (*link != nullptr) {
        DirEntry* entry = *link;
        if (entry->dropped) {
            *link = entry->next;
            delete entry;
            --count;
            removed = true;
        } else {
            link = &entry->next;
        }
    }
    if (!removed)
        return;  // the index holds every entry in its order still
    const std::int16_t kept = order;
    order = -1;
    sort(kept < 0 ? static_cast<int>(Found) : kept);
}

// Resolves the host path of the scanned pattern's directory into out (size bytes): 0, or
// 1 when it cannot be resolved or allocated.
int DirListing::resolveRoot(char* out, int size) const {
    const char* pattern = full.text() != nullptr ? full.text() : "";
    const std::size_t rootLength = directoryPartLength(pattern);
    String rootDir;
    if (rootLength > 0)
        rootDir.assign(pattern, static_cast<int>(rootLength));
    if (rootLength > 0 && rootDir.text() == nullptr)
        return 1;
    return hostResolvePath(rootDir.text() != nullptr ? rootDir.text() : "", out, size) != 0 ? 1
                                                                                          : 0;
}

// The root's host path for hostPathOf: as the scan resolved it, so that a tree's
// thousands of entries do not resolve it again each; resolved into resolved (size bytes)
// when the scan could not keep it. Null when it cannot be had.
const char* DirListing::rootForPaths(char* resolved, int size) const {
    if (rootHostState < 0)
        return nullptr;
    if (rootHostState != 0 && rootHost.text() != nullptr)
        return rootHost.text();
    return resolveRoot(resolved, size) == 0 ? resolved : nullptr;
}

int DirListing::hostPathOf(const DirEntry* entry, char* out, int size) const {
    if (entry == nullptr || out == nullptr || size <= 0 || fromArchive)
        return 1;
    char resolved[HOST_PATH_MAX];
    const char* root = rootForPaths(resolved, sizeof resolved);
    if (root == nullptr)
        return 1;
    std::size_t length = std::strlen(root);
    const char* separator = length == 0 || root[length - 1] == '/' ? "" : "/";
    int written = std::snprintf(out, static_cast<std::size_t>(size), "%s%s%s", root, separator,
                                entry->sourceName());
    return written >= 0 && written < size ? 0 : 1;
}

const char* DirListing::hostPathOf(const DirEntry* entry, char* room, int size,
                                   String& longer) const {
    if (entry == nullptr || room == nullptr || size <= 0 || fromArchive)
        return nullptr;
    char resolved[HOST_PATH_MAX];
    const char* root = rootForPaths(resolved, sizeof resolved);
    if (root == nullptr)
        return nullptr;
    const std::size_t rootLength = std::strlen(root);
    const char* separator = rootLength == 0 || root[rootLength - 1] == '/' ? "" : "/";
    const std::size_t separatorLength = std::strlen(separator);
    const char* source = entry->sourceName();
    const std::size_t sourceLength = std::strlen(source);
    if (rootLength + separatorLength + sourceLength < static_cast<std::size_t>(size)) {
        char* p = room;
        std::memcpy(p, root, rootLength);
        p += rootLength;
        std::memcpy(p, separator, separatorLength);
        p += separatorLength;
        std::memcpy(p, source, sourceLength + 1);
        return room;
    }
    return longer.setConcat(root, separator, source);
}

// Stable merge sort of n references by compareEntries in order, using scratch (room for n).
static void mergeSort(DirEntry** items, DirEntry** scratch, int n, std::int16_t order) {
    DirEntry** from = items;
    DirEntry** to = scratch;
    for (int width = 1; width < n; width *= 2) {
        for (int low = 0; low < n; low += 2 * width) {
            int middle = low + width < n ? low + width : n;
            int high = low + 2 * width < n ? low + 2 * width : n;
            int left = low, right = middle, out = low;
            while (left < middle && right < high)
                to[out++] =
                    compareEntries(from[left], from[right], order) <= 0 ? from[left++]
                                                                        : from[right++];
            while (left < middle) to[out++] = from[left++];
            while (right < high) to[out++] = from[right++];
        }
        DirEntry** swap = from;
        from = to;
        to = swap;
    }
    if (from != items)
        std::memcpy(items, from, sizeof(DirEntry*) * static_cast<std::size_t>(n));
}

// Stable insertion sort in place, for when no merge buffer can be had.
static void insertionSort(DirEntry** items, int n, std::int16_t order) {
    for (int i = 1; i < n; ++i) {
        DirEntry* item = items[i];
        int j = i;
        while (j > 0 && compareEntries(items[j - 1], item, order) > 0) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = item;
    }
}

// Puts the index into the given order (in the Linux view Name and Extension by source
// names: HostName, HostExtension). Found refills it from the chain; the other orders
// refill it and sort it stably, so ties keep found order. A listing of kept entries
// (keepNumbered) keeps the order of their numbers. Cannot fail.
void DirListing::sort(int key) {
    if (linuxView && key == Name)
        key = HostName;
    else if (linuxView && key == Extension)
        key = HostExtension;
    if (key == order || numbers != nullptr)
        return;  // kept entries stay in the order of their numbers
    if (index == nullptr) {
        order = static_cast<std::int16_t>(key);
        return;
    }
    int filled = 0;
    for (DirEntry* entry = first; entry != nullptr && filled < count; entry = entry->next)
        index[filled++] = entry;
    order = static_cast<std::int16_t>(key);
    if (key == Found)
        return;
    DirEntry** scratch = static_cast<DirEntry**>(checkedAlloc(sizeof(DirEntry*) * count));
    if (scratch != nullptr) {
        mergeSort(index, scratch, count, order);
        checkedFree(scratch);
    } else {
        insertionSort(index, count, order);
    }
}

DirEntry* DirListing::entryAt(std::int32_t n) const {
    if (numbers != nullptr) {
        // Kept entries: the one of number n, by a binary search of the rising numbers.
        std::int32_t low = 0;
        std::int32_t high = count;
        while (low < high) {
            const std::int32_t middle = low + (high - low) / 2;
            if (numbers[middle] < n)
                low = middle + 1;
            else
                high = middle;
        }
        return low < count && numbers[low] == n ? index[low] : nullptr;
    }
    if (index == nullptr || n < 0 || n >= count)
        return nullptr;
    return index[n];
}

bool DirListing::keepNumbered(DirEntry* entry, std::int32_t number) {
    if (count >= keptRoom) {
        const std::int32_t room = keptRoom > 0 ? keptRoom * 2 : 64;
        DirEntry** moreIndex = static_cast<DirEntry**>(
            checkedAlloc(sizeof(DirEntry*) * static_cast<std::size_t>(room)));
        std::int32_t* moreNumbers = static_cast<std::int32_t*>(
            checkedAlloc(sizeof(std::int32_t) * static_cast<std::size_t>(room)));
        if (moreIndex == nullptr || moreNumbers == nullptr) {
            checkedFree(moreIndex);
            checkedFree(moreNumbers);
            delete entry;
            return false;
        }
        if (count > 0) {
            std::memcpy(moreIndex, index, sizeof(DirEntry*) * static_cast<std::size_t>(count));
            std::memcpy(moreNumbers, numbers, sizeof(std::int32_t) * static_cast<std::size_t>(count));
        }
        checkedFree(index);
        checkedFree(numbers);
        index = moreIndex;
        numbers = moreNumbers;
        keptRoom = room;
    }
    // The chain goes from the newest entry back, so that adding one never walks it; it
    // only serves the deletion of the entries.
    entry->next = first;
    entry->dropped = false;
    first = entry;
    index[count] = entry;
    numbers[count] = number;
    ++count;
    return true;
}

void DirListing::releaseUnmarked() {
    DirEntry* entry = first;
    while (entry != nullptr) {
        DirEntry* next = entry->next;
        if (!entry->dropped)
            delete entry;
        entry = next;
    }
    first = nullptr;
    clear();
}

// Longest entry line: 8 + 4 + 1 + 11 (a negative size) + 1 + 2 + 1 + 2 + 1 + 3 + 1 + 2 +
// 1 + 2 characters and the NUL, rounded up.
static constexpr int ENTRY_LINE_SIZE = 64;

// Room for the Linux entry line without its name: a size of up to 11 characters, the
// date, the time, the blanks between them, the "/" of a directory and the NUL.
static constexpr int LINUX_LINE_EXTRA = 40;

// The Linux entry line of entry: size in 9 columns, ISO date, time and the source name
// whole, "/" after a directory, control bytes as "?". A new heap String, or null when it
// cannot be allocated.
static String* linuxEntryLine(const DirEntry* entry) {
    const char* name = entry->sourceName();
    const std::size_t size = std::strlen(name) + LINUX_LINE_EXTRA;
    char* text = static_cast<char*>(checkedAlloc(size));
    if (text == nullptr)
        return nullptr;
    std::snprintf(text, size, "%9ld %04d-%02d-%02d %02d:%02d %s%s",
                  static_cast<long>(entry->size), (entry->date >> 9) + 1980,
                  (entry->date >> 5) & 0x0F, entry->date & 0x1F, entry->time >> 11,
                  (entry->time >> 5) & 0x3F, name,
                  (entry->attributes & ATTR_DIRECTORY) != 0 ? "/" : "");
    maskControlBytes(text);
    String* line = new String();
    if (line != nullptr)
        line->adoptBuffer(text);
    else
        checkedFree(text);
    return line;
}

// The printed line of entry n as a new heap String owned by the caller, control bytes
// of the name shown as "?"; null when there is no such entry or the String or its text
// cannot be allocated. An entry within a subdirectory of a tree shows its DOS path
// (SUB\MAIN.C) in the 12 columns of the name, and as many more as it needs.
String* DirListing::entryLine(std::int32_t n) const {
    const DirEntry* entry = entryAt(n);
    if (entry == nullptr)
        return nullptr;
    if (linuxView)
        return linuxEntryLine(entry);
    String* line = new String();
    if (line == nullptr)
        return nullptr;
    PathParts parts;
    locatePathParts(entry->name, &parts);
    char namePart[9];
    std::memcpy(namePart, entry->name + parts.nameStart,
                static_cast<std::size_t>(parts.nameLength));
    namePart[parts.nameLength] = '\0';
    // The extension shown is the one the name part ends at: the last dot. A DOS name
    // holds one dot at most, but a host name's (libgd.so.3 is LIBGD.SO.3) may hold more,
    // and the first dot would show LIBGD.SO.3 and LIBGD.SO.11 alike.
    const char* shownExt = parts.extLength > 0 ? entry->name + parts.extStart : entry->ext;
    char text[ENTRY_LINE_SIZE];
    const int day = entry->date & 0x1F, month = (entry->date >> 5) & 0x0F;
    const int year = (entry->date >> 9) + 80, hour = entry->time >> 11;
    const int minute = (entry->time >> 5) & 0x3F;
    const long size = static_cast<long>(entry->size);
    if (entry->dosPath != nullptr) {
        const std::size_t room = std::strlen(entry->dosPath) + ENTRY_LINE_SIZE;
        char* wide = static_cast<char*>(checkedAlloc(room));
        if (wide == nullptr) {
            delete line;
            return nullptr;
        }
        std::snprintf(wide, room, "%-12s %9ld %2d.%02d.%2d %2d:%02d", entry->dosPath, size, day,
                      month, year, hour, minute);
        maskControlBytes(wide);
        line->assign(wide);
        checkedFree(wide);
    } else {
        std::snprintf(text, sizeof text, "%-8.8s%-4.4s %9ld %2d.%02d.%2d %2d:%02d", namePart,
                      shownExt, size, day, month, year, hour, minute);
        maskControlBytes(text);
        line->assign(text);
    }
    if (line->text() == nullptr) {
        delete line;
        return nullptr;
    }
    return line;
}
