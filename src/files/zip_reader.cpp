// The ZIP member reader: walks an archive's local file headers and gives one directory
// entry per member.
//
// The walk starts at offset 0 and steps from one local header to the next over the
// member's name, extra field and compressed data; it normally ends at the first record
// that is not a local header, the first central directory entry. The step is computed
// exactly in 64 bits: a step that does not move forward or lands beyond 31 bits leads
// nowhere, so crafted sizes can neither loop nor overflow.
// Two kinds of members carry no usable sizes in their local header:
//  - A member with flag bit 3 keeps its sizes in a data descriptor after its data. Its
//    sizes come from its central directory entry, found by the member's local header
//    offset. The next header follows the data and the descriptor: an optional
//    signature, the CRC-32 and the two sizes (8 bytes each when the local header has a
//    Zip64 extra field, else 4 bytes each).
//  - A member whose local sizes read 0xFFFFFFFF takes both sizes from the Zip64 extra
//    field of its local header, or else from its central directory entry.
// When that information cannot be read, the member is walked on its local sizes.
// Each entry keeps the member's stored CRC-32 of its bytes, from the local header or,
// for a member with a data descriptor, from its central entry (unknown without one).
//
// The central directory, found through the last end record, is read once when the walk
// starts: the sizes and local header offset of each entry, and whether the walk has
// listed it. When the end record's directory offset does not hold a central header but
// the place where the directory must end before the end record does, the archive has
// bytes in front of it (a stub, say) that its offsets do not count; every offset then
// moves by the difference.
//
// Where the walk loses its way (a gap or junk between members, bytes before the first
// header, a header without its signature, a step that leads nowhere or into the middle
// of something) it goes on at the lowest local header offset that the central directory
// names beyond the last member listed, and from there steps as before. A named offset
// without a readable local header is passed over. Offsets only grow, each member lies
// at least one header beyond the one before, so the walk always ends. When it ends
// while the central directory names a member that was not listed, or when there is no
// central directory or it cannot be read whole (then nothing tells whether members are
// missing, as in a truncated archive), the archive is marked damaged: the listing holds
// what could be read and the caller says that it may be short. An archive whose members all walk
// lists exactly as the plain walk lists it.
//
// Sizes that do not fit in 31 bits are given as 2147483647, as the host gives them
// for its files. A member name longer than the name buffer is read into a block of its
// own, so it is cut like any other and the walk goes on. A failed read (not a short
// one) marks the archive unreadable and ends the walk.
#include <cstring>

#include "files/dir_listing.h"

static constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034B50;
static constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014B50;
static constexpr std::uint32_t END_SIGNATURE = 0x06054B50;
static constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;
static constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064B50;
static constexpr std::uint32_t DESCRIPTOR_SIGNATURE = 0x08074B50;
// A digital signature record may close the central directory, within its size.
static constexpr std::uint32_t DIGITAL_SIGNATURE = 0x05054B50;

static constexpr int LOCAL_HEADER_SIZE = 30;
static constexpr int CENTRAL_HEADER_SIZE = 46;
static constexpr int END_RECORD_SIZE = 22;
static constexpr int ZIP64_LOCATOR_SIZE = 20;
static constexpr int ZIP64_END_RECORD_SIZE = 56;
// The end record is followed by a comment of at most 65,535 bytes, so it starts within
// the final 22 + 65,535 bytes of the archive.
static constexpr std::int32_t END_SEARCH_WINDOW = END_RECORD_SIZE + 65535;
// Bytes read at a time while looking for the end record.
static constexpr int END_SEARCH_CHUNK = 4096;
// Member names up to this length are read into a buffer on the stack (500 bytes with
// the NUL); longer ones into a block of their own.
static constexpr int MAX_MEMBER_NAME = 499;
static constexpr std::uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
static constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;
static constexpr std::uint32_t SIZE_IN_ZIP64 = 0xFFFFFFFF;
static constexpr std::int64_t MAX_OFFSET = 0x7FFFFFFF;
// The size given for a member whose size does not fit in 31 bits.
static constexpr std::uint64_t MAX_SIZE = 0x7FFFFFFF;
// What the walk knows of a central directory entry.
static constexpr std::int8_t ENTRY_NOT_REACHED = 0;
static constexpr std::int8_t ENTRY_LISTED = 1;
static constexpr std::int8_t ENTRY_UNREADABLE = 2;

static std::uint16_t get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

static std::uint32_t get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

static std::uint64_t get64(const unsigned char* p) {
    return static_cast<std::uint64_t>(get32(p)) | static_cast<std::uint64_t>(get32(p + 4)) << 32;
}

ZipEntryReader::ZipEntryReader(const char* archivePath) : PathName(archivePath) {}

ZipEntryReader::~ZipEntryReader() {
    close();
}

// Opens the archive for reading (closing it first when open) and starts the walk at 0.
// Returns 0, or 1 when the file cannot be opened (the walk is then over).
int ZipEntryReader::open() {
    if (handle != -1)
        close();
    position = -1;
    lastHeader = -1;
    walkOver = false;
    readFailed = false;
    damaged = false;
    int opened = hostOpenRead(full.text() != nullptr ? full.text() : "");
    if (opened < 0)
        return 1;
    handle = static_cast<std::int16_t>(opened);
    position = 0;
    return 0;
}

// Ends the walk and closes the archive. Returns -1 when the close fails, else 0.
int ZipEntryReader::close() {
    position = -1;
    releaseCentralDirectory();
    if (handle == -1)
        return 0;
    int result = hostClose(handle);
    handle = -1;
    return result != 0 ? -1 : 0;
}

// Reads up to length bytes at offset (-1: at the current file position). Returns the
// number of bytes read, or -1 when the archive is not open or the seek or read fails;
// a failed seek or read also sets readFailed.
std::int32_t ZipEntryReader::readAt(void* buffer, std::int32_t length, std::int32_t offset) {
    if (handle == -1)
        return -1;
    if (offset != -1 && hostSeek(handle, offset, HOST_SEEK_START) < 0) {
        readFailed = true;
        return -1;
    }
    std::int32_t got = hostRead(handle, buffer, length);
    if (got < 0)
        readFailed = true;
    return got;
}

// 0 when exactly length bytes were read at offset, 1 when none were, -1 otherwise.
int ZipEntryReader::readExact(void* buffer, std::int32_t length, std::int32_t offset) {
    std::int32_t got = readAt(buffer, length, offset);
    if (got == length)
        return 0;
    return got == 0 ? 1 : -1;
}

void ZipEntryReader::releaseCentralDirectory() {
    checkedFree(central);
    central = nullptr;
    centralCount = 0;
    centralCursor = 0;
    centralState = 0;
    centralShort = false;
}

// Looks for the Zip64 extra field (id 1) among the extra records of length bytes at
// start, and copies up to want bytes of its data to out. Returns the number of bytes
// copied, or -1 when there is no such field or the records cannot be read.
int ZipEntryReader::zip64Extra(std::int64_t start, std::int32_t length, unsigned char* out,
                               int want) {
    std::int64_t at = start;
    std::int64_t end = start + length;
    while (at + 4 <= end && at <= MAX_OFFSET) {
        unsigned char record[4];
        if (readExact(record, 4, static_cast<std::int32_t>(at)) != 0)
            return -1;
        std::int64_t dataLength = get16(record + 2);
        if (at + 4 + dataLength > end)
            dataLength = end - at - 4;  // a record cut short by the field's end
        if (get16(record) == ZIP64_EXTRA_ID) {
            int take = dataLength < want ? static_cast<int>(dataLength) : want;
            if (take > 0 && readExact(out, take, -1) != 0)
                return -1;
            return take;
        }
        at += 4 + dataLength;
    }
    return -1;
}

// Finds the last end record of the central directory and reads the sizes and local
// header offsets of the central entries into a table (at most one more than entryLimit),
// moving every offset by the length of bytes in front of the archive when its offsets
// do not count them. Returns true when the table was read (centralShort set when an
// entry within the directory could not be read); false when there is no end record or
// the directory lies outside the file, and false with memoryFailed set when the table
// cannot be allocated (or readFailed when a read fails).
bool ZipEntryReader::loadCentralDirectory() {
    centralState = -1;
    // An archive of 2 GiB or more (which opens in the Linux view) is read as one whose
    // directory cannot be found: the reader keeps 32-bit signed offsets, without zip64.
    const std::int64_t fileEnd = hostSeek(handle, 0, HOST_SEEK_END);
    if (fileEnd < 0)
        readFailed = true;
    if (fileEnd < END_RECORD_SIZE || fileEnd > MAX_OFFSET)
        return false;
    const std::int32_t fileSize = static_cast<std::int32_t>(fileEnd);

    // Look for the end record's signature from the end backwards; the first hit is the
    // last record. Candidates are the starts that leave room for a whole record.
    std::int64_t lowest = fileSize > END_SEARCH_WINDOW ? fileSize - END_SEARCH_WINDOW : 0;
    std::int64_t top = fileSize - END_RECORD_SIZE;
    std::int64_t endRecord = -1;
    unsigned char chunk[END_SEARCH_CHUNK];
    while (top >= lowest && endRecord < 0) {
        std::int64_t bottom = top - (END_SEARCH_CHUNK - 4) + 1;
        if (bottom < lowest)
            bottom = lowest;
        std::int32_t length = static_cast<std::int32_t>(top - bottom + 4);
        if (readExact(chunk, length, static_cast<std::int32_t>(bottom)) != 0)
            return false;
        for (std::int64_t i = top - bottom; i >= 0; --i) {
            if (get32(chunk + i) == END_SIGNATURE) {
                endRecord = bottom + i;
                break;
            }
        }
        top = bottom - 1;
    }
    if (endRecord < 0)
        return false;

    unsigned char record[ZIP64_END_RECORD_SIZE];
    if (readExact(record, END_RECORD_SIZE, static_cast<std::int32_t>(endRecord)) != 0)
        return false;
    std::uint64_t directorySize = get32(record + 12);
    std::uint64_t directoryOffset = get32(record + 16);
    bool zip64 = directorySize == SIZE_IN_ZIP64 || directoryOffset == SIZE_IN_ZIP64;
    if (zip64) {
        // The Zip64 end record, found through its locator just before the end record.
        unsigned char locator[ZIP64_LOCATOR_SIZE];
        if (endRecord < ZIP64_LOCATOR_SIZE ||
            readExact(locator, ZIP64_LOCATOR_SIZE,
                      static_cast<std::int32_t>(endRecord - ZIP64_LOCATOR_SIZE)) != 0 ||
            get32(locator) != ZIP64_LOCATOR_SIGNATURE)
            return false;
        std::uint64_t zip64End = get64(locator + 8);
        if (zip64End > static_cast<std::uint64_t>(endRecord) ||
            readExact(record, ZIP64_END_RECORD_SIZE, static_cast<std::int32_t>(zip64End)) != 0 ||
            get32(record) != ZIP64_END_SIGNATURE)
            return false;
        directorySize = get64(record + 40);
        directoryOffset = get64(record + 48);
    }
    if (directorySize > static_cast<std::uint64_t>(endRecord))
        return false;
    // Bytes in front of the archive: the directory ends where the end record starts,
    // so it starts directorySize before it. Only then are the offsets moved, when the
    // declared place holds no central header and the moved one does.
    std::int64_t shift = 0;
    std::int64_t actualStart = endRecord - static_cast<std::int64_t>(directorySize);
    if (!zip64 && directorySize >= CENTRAL_HEADER_SIZE &&
        static_cast<std::uint64_t>(actualStart) > directoryOffset) {
        unsigned char signature[4];
        bool declaredHolds =
            directoryOffset <= static_cast<std::uint64_t>(MAX_OFFSET) &&
            readExact(signature, 4, static_cast<std::int32_t>(directoryOffset)) == 0 &&
            get32(signature) == CENTRAL_SIGNATURE;
        if (!declaredHolds && readExact(signature, 4, static_cast<std::int32_t>(actualStart)) == 0 &&
            get32(signature) == CENTRAL_SIGNATURE) {
            shift = actualStart - static_cast<std::int64_t>(directoryOffset);
            directoryOffset = static_cast<std::uint64_t>(actualStart);
        }
    }
    if (readFailed)
        return false;
    if (directoryOffset > static_cast<std::uint64_t>(fileSize) ||
        directorySize > static_cast<std::uint64_t>(fileSize) - directoryOffset)
        return false;
    std::int64_t at = static_cast<std::int64_t>(directoryOffset);
    std::int64_t end = at + static_cast<std::int64_t>(directorySize);

    std::int64_t capacity = static_cast<std::int64_t>(directorySize) / CENTRAL_HEADER_SIZE;
    // A listing takes at most entryLimit members, and the one after them only ends the
    // scan; no walk needs the central sizes of more members than that.
    if (capacity > static_cast<std::int64_t>(entryLimit) + 1)
        capacity = static_cast<std::int64_t>(entryLimit) + 1;
    if (capacity > 0) {
        central = static_cast<CentralSizes*>(
            checkedAlloc(sizeof(CentralSizes) * static_cast<std::size_t>(capacity)));
        if (central == nullptr) {
            memoryFailed = true;
            return false;
        }
    }
    while (centralCount < capacity && at + CENTRAL_HEADER_SIZE <= end) {
        unsigned char header[CENTRAL_HEADER_SIZE];
        int got = readExact(header, CENTRAL_HEADER_SIZE, static_cast<std::int32_t>(at));
        if (got == 0 && get32(header) == DIGITAL_SIGNATURE)
            break;
        if (got != 0 || get32(header) != CENTRAL_SIGNATURE) {
            centralShort = true;
            break;
        }
        std::uint32_t crc32 = get32(header + 16);
        std::uint64_t compressed = get32(header + 20);
        std::uint64_t uncompressed = get32(header + 24);
        std::uint64_t localOffset = get32(header + 42);
        std::int32_t nameLength = get16(header + 28);
        std::int32_t extraLength = get16(header + 30);
        std::int32_t commentLength = get16(header + 32);
        if (compressed == SIZE_IN_ZIP64 || uncompressed == SIZE_IN_ZIP64 ||
            localOffset == SIZE_IN_ZIP64) {
            // The Zip64 field holds, in this order, only the values that read 0xFFFFFFFF.
            unsigned char data[24];
            int got = zip64Extra(at + CENTRAL_HEADER_SIZE + nameLength, extraLength, data, 24);
            int used = 0;
            std::uint64_t* fields[3] = {&uncompressed, &compressed, &localOffset};
            for (std::uint64_t* field : fields) {
                if (*field != SIZE_IN_ZIP64)
                    continue;
                if (used + 8 <= got) {
                    *field = get64(data + used);
                    used += 8;
                }
            }
        }
        if (localOffset <= static_cast<std::uint64_t>(MAX_OFFSET))
            localOffset += static_cast<std::uint64_t>(shift);
        central[centralCount++] =
            CentralSizes{localOffset, compressed, uncompressed, crc32, ENTRY_NOT_REACHED};
        at += CENTRAL_HEADER_SIZE + nameLength + extraLength + commentLength;
    }
    if (readFailed)
        return false;
    centralState = 1;
    return true;
}

// The index of the central entry for the local header at localOffset that the walk has
// not reached yet, or -1 when there is none (or the directory was not read). Lookups
// start beside the last match, looking after it and before it in turn, as the central
// directory normally lists the members in the order of their local headers or in the
// reverse order, so that a walk over n members costs O(n) lookups then.
std::int32_t ZipEntryReader::centralEntryAt(std::int32_t localOffset) {
    if (centralState != 1 || centralCount == 0)
        return -1;
    for (std::int32_t step = 0; step < centralCount; ++step) {
        const std::int32_t candidates[2] = {
            (centralCursor + step) % centralCount,
            ((centralCursor - 2 - step) % centralCount + centralCount) % centralCount};
        for (std::int32_t i : candidates) {
            if (central[i].localOffset == static_cast<std::uint64_t>(localOffset) &&
                central[i].state == ENTRY_NOT_REACHED) {
                centralCursor = (i + 1) % centralCount;
                return i;
            }
        }
    }
    return -1;
}

// The central sizes and CRC-32 of the member whose local header is at localOffset.
// Returns true and sets all three when its entry is found; false when the central
// directory cannot be read or holds no entry for that offset.
bool ZipEntryReader::centralSizesOf(std::int32_t localOffset, std::uint64_t* compressed,
                                    std::uint64_t* uncompressed, std::uint32_t* crc32) {
    std::int32_t i = centralEntryAt(localOffset);
    if (i < 0)
        return false;
    *compressed = central[i].compressed;
    *uncompressed = central[i].uncompressed;
    *crc32 = central[i].crc32;
    centralCursor = i;  // the member is listed next, which finds its entry once more
    return true;
}

// The index of the entry not reached yet with the lowest local header offset from
// lowest on, or -1 when there is none.
std::int32_t ZipEntryReader::nextNamedEntry(std::int64_t lowest) {
    std::int32_t best = -1;
    for (std::int32_t i = 0; i < centralCount; ++i) {
        if (central[i].state != ENTRY_NOT_REACHED ||
            central[i].localOffset < static_cast<std::uint64_t>(lowest) ||
            central[i].localOffset > static_cast<std::uint64_t>(MAX_OFFSET))
            continue;
        if (best < 0 || central[i].localOffset < central[best].localOffset)
            best = i;
    }
    return best;
}

// Reads the member whose local header is at here. Returns 0 with *entry set to a new
// DirEntry and position moved to the next local header (-1 when the step leads
// nowhere: not beyond the member or beyond 31 bits); 1 when no member can be read
// there (the header or name cannot be read or the header has another signature);
// -1 when memory runs out for the name, its stored copy or the entry (memoryFailed set) or a read fails
// (readFailed set).
int ZipEntryReader::readMember(std::int32_t here, DirEntry** entry) {
    unsigned char header[LOCAL_HEADER_SIZE];
    if (readExact(header, LOCAL_HEADER_SIZE, here) != 0 || get32(header) != LOCAL_SIGNATURE)
        return readFailed ? -1 : 1;
    FindRecord record;
    std::memset(&record, 0, sizeof record);
    record.time = get16(header + 10);
    record.date = get16(header + 12);
    std::uint16_t flags = get16(header + 6);
    // The CRC-32 of the member's bytes; a member with a data descriptor has it there
    // and in its central entry instead, its local field reading 0.
    std::uint32_t crc32 = get32(header + 14);
    bool crcKnown = (flags & FLAG_DATA_DESCRIPTOR) == 0;
    std::uint64_t compressed = get32(header + 18);
    std::uint64_t uncompressed = get32(header + 22);
    std::int32_t nameLength = get16(header + 26);
    std::int32_t extraLength = get16(header + 28);
    char nameBuffer[MAX_MEMBER_NAME + 1];
    char* name = nameBuffer;
    if (nameLength > MAX_MEMBER_NAME) {
        name = static_cast<char*>(checkedAlloc(static_cast<std::size_t>(nameLength) + 1));
        if (name == nullptr) {
            memoryFailed = true;
            return -1;
        }
    }
    std::memset(name, 0, static_cast<std::size_t>(nameLength) + 1);
    int nameRead = readExact(name, nameLength, -1);
    // The stored path, folders and all, is the name the member pairs by; the DOS name
    // cut from it is only what the listing shows.
    char* stored = nullptr;
    if (nameRead == 0) {
        std::size_t storedLength = std::strlen(name);
        stored = static_cast<char*>(checkedAlloc(storedLength + 1));
        if (stored != nullptr) {
            std::memcpy(stored, name, storedLength + 1);
            dosEntryNameOf(name, record.name);
        }
    }
    if (name != nameBuffer)
        checkedFree(name);
    if (nameRead != 0)
        return readFailed ? -1 : 1;
    if (stored == nullptr) {
        memoryFailed = true;
        return -1;
    }

    std::int64_t extraStart = static_cast<std::int64_t>(here) + LOCAL_HEADER_SIZE + nameLength;
    std::int64_t dataStart = extraStart + extraLength;
    std::int64_t descriptorLength = 0;
    if ((flags & FLAG_DATA_DESCRIPTOR) != 0) {
        std::uint64_t c, u;
        std::uint32_t k;
        if (centralSizesOf(here, &c, &u, &k)) {
            compressed = c;
            uncompressed = u;
            crc32 = k;
            crcKnown = true;
            unsigned char scratch[16];
            bool zip64 = zip64Extra(extraStart, extraLength, scratch, 0) >= 0;
            if (compressed <= static_cast<std::uint64_t>(MAX_OFFSET)) {
                std::int64_t dataEnd = dataStart + static_cast<std::int64_t>(compressed);
                unsigned char signature[4];
                if (dataEnd <= MAX_OFFSET &&
                    readExact(signature, 4, static_cast<std::int32_t>(dataEnd)) == 0 &&
                    get32(signature) == DESCRIPTOR_SIGNATURE)
                    descriptorLength += 4;
            }
            descriptorLength += 4 + (zip64 ? 16 : 8);
        }
    } else if (compressed == SIZE_IN_ZIP64 || uncompressed == SIZE_IN_ZIP64) {
        unsigned char data[16];
        std::uint64_t c, u;
        std::uint32_t k;
        if (zip64Extra(extraStart, extraLength, data, 16) == 16) {
            uncompressed = get64(data);
            compressed = get64(data + 8);
        } else if (centralSizesOf(here, &c, &u, &k)) {
            compressed = c;
            uncompressed = u;
        }
    }
    if (readFailed) {
        checkedFree(stored);
        return -1;
    }
    record.size = static_cast<std::int32_t>(uncompressed > MAX_SIZE ? MAX_SIZE : uncompressed);

    std::int64_t next = -1;
    if (compressed <= static_cast<std::uint64_t>(MAX_OFFSET)) {
        next = dataStart + static_cast<std::int64_t>(compressed) + descriptorLength;
        if (next <= here || next > MAX_OFFSET)
            next = -1;
    }
    *entry = new DirEntry(record);
    if (*entry == nullptr) {
        checkedFree(stored);
        memoryFailed = true;
        return -1;
    }
    (*entry)->adoptSourceName(stored);
    (*entry)->crc32 = crc32;
    (*entry)->crcKnown = crcKnown;
    position = static_cast<std::int32_t>(next);
    return 0;
}

// Ends the walk: position -1, and the archive marked damaged when the central directory
// could not be read whole or names a member that was not listed.
void ZipEntryReader::endWalk() {
    position = -1;
    walkOver = true;
    if (centralState != 1 || centralShort) {
        damaged = true;
        return;
    }
    for (std::int32_t i = 0; i < centralCount && !damaged; ++i) {
        if (central[i].state == ENTRY_LISTED)
            continue;
        // A second entry for a listed header names no further member.
        bool listed = false;
        for (std::int32_t j = 0; j < centralCount && !listed; ++j)
            listed = central[j].state == ENTRY_LISTED &&
                     central[j].localOffset == central[i].localOffset;
        if (!listed)
            damaged = true;
    }
}

// The member at position, or, where the walk has lost its way there, at the next local
// header that the central directory names, as a new DirEntry; position is moved to the
// header after it. Returns null when the walk has ended (position is then -1, and
// damaged says whether members were left out): no further member can be found, an
// entry cannot be allocated, the central directory table cannot be allocated
// (memoryFailed set) or a read fails (readFailed set).
DirEntry* ZipEntryReader::nextEntry() {
    if (handle == -1 || walkOver)
        return nullptr;
    if (centralState == 0)
        loadCentralDirectory();
    if (memoryFailed || readFailed) {
        endWalk();
        return nullptr;
    }
    // Each member starts after the whole local header of the one before.
    std::int64_t lowest = lastHeader < 0 ? 0 : static_cast<std::int64_t>(lastHeader) + LOCAL_HEADER_SIZE;
    std::int32_t at = position;  // -1: the last step led nowhere
    std::int32_t named = -1;     // the central entry the walk went to, or -1 after a step
    for (;;) {
        if (at >= lowest) {
            DirEntry* entry = nullptr;
            int result = readMember(at, &entry);
            if (result < 0) {
                endWalk();
                return nullptr;
            }
            std::int32_t i = named >= 0 ? named : centralEntryAt(at);
            if (i >= 0)
                central[i].state = result == 0 ? ENTRY_LISTED : ENTRY_UNREADABLE;
            if (result == 0) {
                lastHeader = at;
                return entry;
            }
        }
        named = nextNamedEntry(lowest);
        if (named < 0) {
            endWalk();
            return nullptr;
        }
        at = static_cast<std::int32_t>(central[named].localOffset);
    }
}
