// Entry listings of a directory pattern or a ZIP archive, their orders and entry lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/path_name.h"
#include "platform/dosfs.h"
#include "support/settings.h"

// One entry of a listing. name is the DOS name the listing shows; sourceName is the
// name its source has for it, by which entries of two listings are paired: a DOS name
// is given per directory, so it is no identity (an alias may mean another file in
// another directory), and the 8.3 cut of an archive member's path drops its folders.
struct DirEntry : public HeapObject {
    explicit DirEntry(const FindRecord& record);
    DirEntry(const DirEntry&) = delete;  // the entry owns its source name
    ~DirEntry();

    // Keeps a copy of text as the source name (null keeps none). Returns true, or false
    // when the copy cannot be allocated (then the entry keeps none).
    bool setSourceName(const char* text);
    // Takes text, a block of the checked allocator, as the source name; cannot fail. A
    // DOS path that came in the old source name's block (adoptSourceAndDosPath) goes.
    void adoptSourceName(char* text);
    // Takes block, a block of the checked allocator, as the source name (its first
    // sourceLength bytes and a NUL) and the DOS path (what follows, with its NUL), so
    // that the two take one block; cannot fail.
    void adoptSourceAndDosPath(char* block, std::size_t sourceLength);
    // The host name of a directory entry, the stored path of an archive member with its
    // folders; the DOS name for an entry whose source gave no other name.
    const char* sourceName() const { return source != nullptr ? source : name; }
    // The name directory matching pairs by: the source name, or the source name of the
    // partner on the other side that the matching found equal to it ignoring case (set
    // by pairWith, valid while the partner lives, and cleared by pairByOwnName).
    const char* pairingName() const { return pairedAs != nullptr ? pairedAs : sourceName(); }
    // A hash of pairingName: entries whose hashes differ have different names, which
    // the matching tells without reaching the names' own blocks.
    std::uint32_t pairingHash() const { return pairHash; }
    // Pairs by the source name of partner from now on; cannot fail.
    void pairWith(const DirEntry* partner) {
        pairedAs = partner->sourceName();
        pairHash = partner->pairHash;
    }
    // Pairs by its own source name again; cannot fail.
    void pairByOwnName();
    // The hash pairingHash gives for an entry of that name; cannot fail.
    static std::uint32_t hashOf(const char* name);

    // True for an entry that is a directory (never for a link to one).
    bool isDirectory() const { return (attributes & ATTR_DIRECTORY) != 0; }
    // Keeps a copy of the first length bytes of text as the entry's DOS path within its
    // tree (SUB\MAIN.C). Returns true, or false when the copy cannot be allocated.
    bool setDosPath(const char* text, std::size_t length);
    // The DOS path of the entry within its tree: the DOS names of its directories and
    // its own, "\" between them; its DOS name for an entry at the root.
    const char* treeDosPath() const { return dosPath != nullptr ? dosPath : name; }

    DirEntry* next = nullptr;
    std::uint8_t attributes;
    std::uint16_t time;
    std::uint16_t date;
    std::int32_t size;
    char name[13];
    const char* ext;  // the first "." of name and what follows, or a shared "."
    char* source = nullptr;            // owned source name, or null for none
    char* dosPath = nullptr;           // DOS path in a tree, null at the root
    bool dosPathInSource = false;      // dosPath lies in the source name's block
    bool unreadable = false;           // a subdirectory the walk could not read
    bool dropped = false;              // matching scratch: left out of the comparison
    // Bytes of the source name that name the entry's directory within its tree, with
    // the "/" after it (4 for src/zlib.h); 0 for an entry at the root or not in a tree.
    // 32 bits, as a tree of the Linux view may be deeper than 64 KB of path.
    std::uint32_t parentLength = 0;
    const char* pairedAs = nullptr;    // see pairingName
    std::uint32_t pairHash = 0;        // see pairingHash
    std::uint32_t crc32 = 0;           // an archive member's stored CRC-32 of its bytes
    bool crcKnown = false;             // crc32 was read from the archive
    bool namesakeThere = false;        // matching scratch: the other side holds this name
    bool placedByName = false;         // matching scratch: arranged beside its namesake

private:
    // Frees the DOS path, unless it lies in the source name's block; cannot fail.
    void dropDosPath();
};

// Negative when a comes before b in order (an EntryOrder; Found and any other value
// compare by name), 0 when equal, positive otherwise. Entries of a tree first go by
// their directories (the root's entries first, then each subdirectory's by its path),
// then by the order within one directory. Cannot fail.
int compareEntries(const DirEntry* a, const DirEntry* b, std::int16_t order);

// A listing of the DOS view holds at most this many entries: the count it keeps is 16-bit
// and the index one allocation of entry references that stays below 64 KB on the
// original 4-byte pointers.
constexpr int MAX_LISTING_ENTRIES = 16383;
// A listing of the Linux view holds at most this many entries, so that the rows of two
// listings (one per entry of either side) still count in 32 bits; memory runs out long
// before on any host of today.
constexpr std::int32_t MAX_LINUX_LISTING_ENTRIES = 0x3FFFFFFF;

class DirListing : public PathName {
public:
    DirListing() = default;
    DirListing(const DirListing&) = delete;  // the listing owns its entries and index
    ~DirListing() override;

    void clear();
    // Entry count (0 or more); -1 for a null path, a failed search, an archive that
    // cannot be opened or read, or more entries than entryLimit() (then
    // cleared); -2 out of memory (cleared). damaged tells of an archive listed short,
    // or of a tree with a subdirectory that could not be read (its entry is marked
    // unreadable). options holds the SCAN_ bits below.
    int scan(const char* path, unsigned options = 0);
    // Leaves out every entry marked dropped: unlinks and deletes them and refills the
    // index in the listing's order. Cannot fail.
    void removeDropped();
    // The host path of an entry of this listing: the host path of the listing's root
    // directory joined with the entry's source name by "/". 0 with the path in out; 1
    // when it does not fit in size bytes, the root cannot be resolved, or the listing is
    // an archive (whose members have no host path).
    int hostPathOf(const DirEntry* entry, char* out, int size) const;
    // The same host path, of any length (an entry deep in a tree of the Linux view may
    // have one longer than any fixed buffer): written into room (size bytes) when it fits,
    // else into longer, allocated. The path, in room or longer; null when the root cannot
    // be resolved, the listing is an archive, or longer cannot be allocated.
    const char* hostPathOf(const DirEntry* entry, char* room, int size, String& longer) const;
    bool overLimit = false;  // the last scan found more than entryLimit() entries
    // The most entries a scan keeps: MAX_LISTING_ENTRIES in the DOS view,
    // MAX_LINUX_LISTING_ENTRIES in the Linux view.
    std::int32_t entryLimit() const {
        return linuxView ? MAX_LINUX_LISTING_ENTRIES : MAX_LISTING_ENTRIES;
    }
    // The Linux view, set before the scan: the scan lists dotfiles (the hidden entries of
    // the host's directory search) too, in every directory of a tree, reads an archive
    // as a tree, entry lines take the Linux form, and the name orders sort by source
    // names (HostName, HostExtension).
    bool linuxView = false;
    void sort(int order);
    // The entry at position n of the index; in a listing of kept entries (keepNumbered)
    // the one kept as number n. Null when there is none.
    DirEntry* entryAt(std::int32_t n) const;

    // Prepares the listing as the root of a tree that is walked directory by directory
    // (TreeWalk) instead of scanned: the path (a directory's "DIR/*.*") is cut and the
    // host path of its directory resolved, for hostPathOf and the walk; no entry is
    // read. 0; 1 when the path names an archive, when the root cannot be resolved or
    // when a part of the path cannot be allocated (the listing is then cleared).
    int prepareTree(const char* path);
    // The host path of the root that prepareTree resolved; empty for the current
    // directory. Cannot fail.
    const char* rootHostPath() const { return rootHost.text() != nullptr ? rootHost.text() : ""; }
    // Reads the entries of one directory of a tree of the Linux view into this listing,
    // which must be empty, as a scan of the whole tree would list them: the root
    // (parent null) by its DOS directory path rootDir (ending in a separator, or
    // empty), a subdirectory (parent, an entry of it) by its host path below rootHost;
    // dotfiles too, a link to a directory as an entry that is no directory. The index
    // is then in found order. One of the TREE_DIRECTORY_ codes below; on _FAILED the
    // entries found before the failure stay; on the others the listing is cleared.
    int readTreeDirectory(HostSearchTable* table, const char* rootDir, const char* rootHost,
                          const DirEntry* parent);
    // Takes entry, taken out of another listing (see releaseUnmarked), as the one shown
    // as number: the numbers come rising, and entryAt(number) gives it from then on.
    // True, or false when the tables cannot grow (the entry is then deleted).
    bool keepNumbered(DirEntry* entry, std::int32_t number);
    // Empties the listing: deletes the entries of its chain except those marked
    // dropped, which another listing has taken (keepNumbered), and frees the index.
    // Cannot fail.
    void releaseUnmarked();
    // The length of the DOS directory part of a pattern: up to its last separator, or
    // past its drive; 0 when it has neither. Cannot fail.
    static std::size_t directoryPartOf(const char* pattern);
    // The printed line of entry n as a new heap String (caller owns), or null: in the
    // DOS view "NAME    .EXT      SIZE DD.MM.YY HH:MM", in the Linux view
    // "     SIZE YYYY-MM-DD HH:MM name" with the source name whole, "/" after a directory.
    String* entryLine(std::int32_t n) const;

    FindRecord search = {};
    // The directory searches of the scan that runs, null between scans.
    HostSearchTable* searchTable = nullptr;
    DirEntry* first = nullptr;
    DirEntry** index = nullptr;
    std::int32_t count = 0;
    std::int16_t order = -1;
    bool damaged = false;  // the scanned archive names members that could not be listed
    bool tree = false;     // scanned as a tree: entries carry paths within it
    bool fromArchive = false;  // the entries are members of an archive

private:
    // The host path of the scanned pattern's directory, resolved once by the scan for
    // hostPathOf: 1 resolved into rootHost, -1 not resolvable, 0 not yet resolved.
    int resolveRoot(char* out, int size) const;
    // The root's host path for hostPathOf, kept or resolved into resolved; null when it
    // cannot be had.
    const char* rootForPaths(char* resolved, int size) const;
    String rootHost;
    std::int8_t rootHostState = 0;
    // For the kept entries of keepNumbered: the number of each entry of the index, and
    // the room of the two tables; null while the listing keeps none.
    std::int32_t* numbers = nullptr;
    std::int32_t keptRoom = 0;
};

// Results of DirListing::readTreeDirectory.
constexpr int TREE_DIRECTORY_READ = 0;
constexpr int TREE_DIRECTORY_FAILED = 1;     // the search ended with an error
constexpr int TREE_DIRECTORY_NO_MEMORY = 2;
constexpr int TREE_DIRECTORY_TOO_MANY = 3;   // more entries than entryLimit()

// Bits of the options of DirListing::scan.
// Subdirectories are walked too: each entry's source name is its path relative to the
// root ("src/zlib.h"), its DOS path that of the DOS names; subdirectories are entries
// of their own. A link to a directory is an entry (not a directory) and is not walked.
// An archive is read as a tree by its stored paths, with this bit or in the Linux
// view: a stored folder ("doc/") is a directory entry named "doc".
constexpr unsigned SCAN_TREE = 0x01;

class ZipEntryReader : public PathName {
public:
    explicit ZipEntryReader(const char* archivePath);
    ZipEntryReader(const ZipEntryReader&) = delete;  // the reader owns its file and table
    ~ZipEntryReader() override;

    int open();   // 0 on success, 1 on failure
    int close();  // -1 when the close fails, else 0
    std::int32_t readAt(void* buffer, std::int32_t length, std::int32_t offset);
    int readExact(void* buffer, std::int32_t length, std::int32_t offset);
    // The next member as a new DirEntry, or null when the walk has ended (then see
    // memoryFailed, readFailed and damaged).
    DirEntry* nextEntry();

    std::int16_t handle = -1;
    std::int32_t position = -1;
    // The most members the listing that reads them keeps (DirListing::entryLimit).
    std::int32_t entryLimit = MAX_LISTING_ENTRIES;
    bool readFailed = false;  // a seek or read of the archive failed: it cannot be read
    bool damaged = false;     // the walk ended with members named but not listed

private:
    // The sizes that the central directory gives for the member at a local header offset;
    // read on the first need only, for members whose local header lacks its sizes.
    struct CentralSizes {
        std::uint64_t localOffset;
        std::uint64_t compressed;
        std::uint64_t uncompressed;
        std::uint32_t crc32;  // the CRC-32 of the member's bytes
        std::int8_t state;  // not reached, listed, or no member readable at its offset
    };
    bool loadCentralDirectory();
    std::int32_t centralEntryAt(std::int32_t localOffset);
    bool centralSizesOf(std::int32_t localOffset, std::uint64_t* compressed,
                        std::uint64_t* uncompressed, std::uint32_t* crc32);
    std::int32_t nextNamedEntry(std::int64_t lowest);
    int readMember(std::int32_t here, DirEntry** entry);
    void endWalk();
    int zip64Extra(std::int64_t start, std::int32_t length, unsigned char* out, int want);
    void releaseCentralDirectory();

    CentralSizes* central = nullptr;  // table in central directory order
    std::int32_t centralCount = 0;    // entries in the table
    std::int32_t centralCursor = 0;   // where the next lookup starts: members come in order
    std::int8_t centralState = 0;     // 0 not read yet, 1 read, -1 not readable
    bool centralShort = false;        // an entry within the directory could not be read
    std::int32_t lastHeader = -1;     // local header offset of the last member listed
    bool walkOver = false;            // the walk has ended
};
