// Directory listings: the entries of a wildcard pattern or a ZIP archive, kept in found
// order in a chain, with an index that can be put into name, extension, date or size order.
//
// A scan reads the entries once, either from the host's directory search or from the
// archive's local headers, and appends them to the chain. The index then holds one
// reference per entry. Sorting refills the index from the chain (found order) and, for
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
    checkedFree(source);
}

bool DirEntry::setSourceName(const char* text) {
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
    checkedFree(source);
    source = text;
    pairByOwnName();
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

// The extension of a source name: from the last "." of its last component on (a
// leading dot, as of ".profile", starts no extension), else "". Cannot fail.
static const char* hostExtensionOf(const char* name) {
    const char* slash = std::strrchr(name, '/');
    const char* last = slash != nullptr ? slash + 1 : name;
    const char* dot = std::strrchr(last, '.');
    return dot != nullptr && dot != last ? dot : "";
}

int compareEntries(const DirEntry* a, const DirEntry* b, std::int16_t order) {
    int result;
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
    count = 0;
    damaged = false;
}

// True for the search results that end a directory search normally.
static bool isNormalEnd(int dosError) {
    return dosError == DOS_NO_MORE_FILES || dosError == DOS_FILE_NOT_FOUND ||
           dosError == DOS_PATH_NOT_FOUND;
}

// Reads the entries of the pattern or archive at path into the chain and indexes them in
// found order. Returns count; -1 for a null path, a failed directory search (the entries
// found before stay), an archive that cannot be opened or read (nothing stays) or more
// entries than MAX_LISTING_ENTRIES (the listing is then cleared, as a partial listing
// would compare as if the rest were missing); -2 when the path, a directory entry or
// its host name, an archive member's entry, long name or stored path, the archive's central directory table or the
// index cannot be allocated (the listing is cleared). An archive whose walk could not
// reach every member it names keeps the members read and sets damaged.
int DirListing::scan(const char* path) {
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
    if (archive) {
        ZipEntryReader reader(full.text());
        if (reader.memoryFailed)
            return -2;
        if (reader.open() != 0)
            return -1;
        for (;;) {
            DirEntry* entry = reader.nextEntry();
            if (entry == nullptr)
                break;
            if (count >= MAX_LISTING_ENTRIES) {
                delete entry;
                clear();
                overLimit = true;
                return -1;
            }
            (last == nullptr ? first : last->next) = entry;
            last = entry;
            ++count;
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
    } else {
        const unsigned mask = linuxView ? ATTR_HIDDEN : 0;
        int result = hostFindFirst(full.text() != nullptr ? full.text() : "", mask, &search);
        while (result == 0) {
            DirEntry* entry = count < MAX_LISTING_ENTRIES ? new DirEntry(search) : nullptr;
            // The host name is copied now: the search owns it only until find next.
            if (entry != nullptr && !entry->setSourceName(hostFoundName(&search))) {
                delete entry;
                entry = nullptr;
            }
            if (entry == nullptr) {
                bool tooMany = count >= MAX_LISTING_ENTRIES;
                while (hostFindNext(&search) == 0) {
                    // run the search to its end so that the host releases its state
                }
                clear();
                overLimit = tooMany;
                return tooMany ? -1 : -2;
            }
            (last == nullptr ? first : last->next) = entry;
            last = entry;
            result = hostFindNext(&search);
            ++count;
        }
        if (result == DOS_NOT_ENOUGH_MEMORY) {  // the search could not hold the directory
            clear();
            return -2;
        }
        searchFailed = !isNormalEnd(result);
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
// refill it and sort it stably, so ties keep found order. Cannot fail.
void DirListing::sort(int key) {
    if (linuxView && key == Name)
        key = HostName;
    else if (linuxView && key == Extension)
        key = HostExtension;
    if (key == order)
        return;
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
    if (index == nullptr || n < 0 || n >= count)
        return nullptr;
    return index[n];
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
// cannot be allocated.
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
    std::snprintf(text, sizeof text, "%-8.8s%-4.4s %9ld %2d.%02d.%2d %2d:%02d", namePart,
                  shownExt, static_cast<long>(entry->size), entry->date & 0x1F,
                  (entry->date >> 5) & 0x0F, (entry->date >> 9) + 80, entry->time >> 11,
                  (entry->time >> 5) & 0x3F);
    maskControlBytes(text);
    line->assign(text);
    if (line->text() == nullptr) {
        delete line;
        return nullptr;
    }
    return line;
}
