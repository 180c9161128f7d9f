// The ZIP member reader: walks an archive's local file headers and gives one directory
// entry per member.
//
// The walk starts at offset 0 and steps from one local header to the next over the
// member's name, extra field and compressed data; it ends at the first record that is not
// a local header, normally the first central directory entry. The step is computed
// exactly in 64 bits: a step that does not move forward or lands beyond 31 bits ends the
// walk after the member just read, so crafted sizes can neither loop nor overflow.
// Two kinds of members carry no usable sizes in their local header:
//  - A member with flag bit 3 keeps its sizes in a data descriptor after its data. Its
//    sizes come from its central directory entry, found through the last end record of
//    the central directory by the member's local header offset. The next header follows
//    the data and the descriptor: an optional signature, the CRC-32 and the two sizes
//    (8 bytes each when the local header has a Zip64 extra field, else 4 bytes each).
//  - A member whose local sizes read 0xFFFFFFFF takes both sizes from the Zip64 extra
//    field of its local header, or else from its central directory entry.
// When that information cannot be read, the member is walked on its local sizes. The
// central directory is read only when a member first needs it. Sizes keep their low 32
// bits.
#include <cstring>

#include "files/dir_listing.h"

static constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034B50;
static constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014B50;
static constexpr std::uint32_t END_SIGNATURE = 0x06054B50;
static constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;
static constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064B50;
static constexpr std::uint32_t DESCRIPTOR_SIGNATURE = 0x08074B50;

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
// Member names longer than this end the walk: the name buffer holds 500 bytes with the NUL.
static constexpr int MAX_MEMBER_NAME = 499;
static constexpr std::uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
static constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;
static constexpr std::uint32_t SIZE_IN_ZIP64 = 0xFFFFFFFF;
static constexpr std::int64_t MAX_OFFSET = 0x7FFFFFFF;
// A listing takes at most MAX_LISTING_ENTRIES members, and the one after them only ends
// the scan; no walk needs the central sizes of more members than that.
static constexpr std::int32_t MAX_CENTRAL_ENTRIES = MAX_LISTING_ENTRIES + 1;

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
// number of bytes read, or -1 when the archive is not open or the seek or read fails.
std::int32_t ZipEntryReader::readAt(void* buffer, std::int32_t length, std::int32_t offset) {
    if (handle == -1)
        return -1;
    if (offset != -1 && hostSeek(handle, offset, HOST_SEEK_START) < 0)
        return -1;
    return hostRead(handle, buffer, length);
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
// header offsets of the central entries into a table (at most MAX_CENTRAL_ENTRIES).
// Returns true when the table was read; false when there is no end record or the
// directory lies outside the file, and false with memoryFailed set when the table cannot
// be allocated.
bool ZipEntryReader::loadCentralDirectory() {
    centralState = -1;
    std::int32_t fileSize = hostSeek(handle, 0, HOST_SEEK_END);
    if (fileSize < END_RECORD_SIZE)
        return false;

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
    if (directorySize == SIZE_IN_ZIP64 || directoryOffset == SIZE_IN_ZIP64) {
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
    if (directoryOffset > static_cast<std::uint64_t>(fileSize) ||
        directorySize > static_cast<std::uint64_t>(fileSize) - directoryOffset)
        return false;
    std::int64_t at = static_cast<std::int64_t>(directoryOffset);
    std::int64_t end = at + static_cast<std::int64_t>(directorySize);

    std::int64_t capacity = static_cast<std::int64_t>(directorySize) / CENTRAL_HEADER_SIZE;
    if (capacity > MAX_CENTRAL_ENTRIES)
        capacity = MAX_CENTRAL_ENTRIES;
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
        if (readExact(header, CENTRAL_HEADER_SIZE, static_cast<std::int32_t>(at)) != 0 ||
            get32(header) != CENTRAL_SIGNATURE)
            break;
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
        central[centralCount++] = CentralSizes{localOffset, compressed, uncompressed};
        at += CENTRAL_HEADER_SIZE + nameLength + extraLength + commentLength;
    }
    centralState = 1;
    return true;
}

// The central sizes of the member whose local header is at localOffset. Returns true
// and sets both sizes when its entry is found; false when the central directory cannot
// be read or holds no entry for that offset. Lookups start after the last match, as the
// central directory normally lists the members in the order of their local headers.
bool ZipEntryReader::centralSizesOf(std::int32_t localOffset, std::uint64_t* compressed,
                                    std::uint64_t* uncompressed) {
    if (centralState == 0)
        loadCentralDirectory();
    if (centralState != 1)
        return false;
    for (std::int32_t step = 0; step < centralCount; ++step) {
        std::int32_t i = (centralCursor + step) % centralCount;
        if (central[i].localOffset == static_cast<std::uint64_t>(localOffset)) {
            *compressed = central[i].compressed;
            *uncompressed = central[i].uncompressed;
            centralCursor = (i + 1) % centralCount;
            return true;
        }
    }
    return false;
}

// The member at position as a new DirEntry, with position moved to the next local header.
// Returns null, with the walk over, when the header or name cannot be read, the header
// has another signature or a name longer than MAX_MEMBER_NAME, or the entry cannot be
// allocated, or when the central directory table it needs cannot be allocated
// (memoryFailed is then set). A member whose next header would not lie beyond it or
// beyond 31 bits is still returned; the walk ends after it.
DirEntry* ZipEntryReader::nextEntry() {
    if (position < 0)
        return nullptr;
    std::int32_t here = position;
    position = -1;  // every early return below ends the walk

    unsigned char header[LOCAL_HEADER_SIZE];
    if (readExact(header, LOCAL_HEADER_SIZE, here) != 0 || get32(header) != LOCAL_SIGNATURE)
        return nullptr;
    FindRecord record;
    std::memset(&record, 0, sizeof record);
    record.time = get16(header + 10);
    record.date = get16(header + 12);
    std::uint16_t flags = get16(header + 6);
    std::uint64_t compressed = get32(header + 18);
    std::uint64_t uncompressed = get32(header + 22);
    std::int32_t nameLength = get16(header + 26);
    std::int32_t extraLength = get16(header + 28);
    if (nameLength > MAX_MEMBER_NAME)
        return nullptr;
    char nameBuffer[MAX_MEMBER_NAME + 1];
    std::memset(nameBuffer, 0, sizeof nameBuffer);
    if (readExact(nameBuffer, nameLength, -1) != 0)
        return nullptr;
    dosEntryNameOf(nameBuffer, record.name);

    std::int64_t extraStart = static_cast<std::int64_t>(here) + LOCAL_HEADER_SIZE + nameLength;
    std::int64_t dataStart = extraStart + extraLength;
    std::int64_t descriptorLength = 0;
    if ((flags & FLAG_DATA_DESCRIPTOR) != 0) {
        std::uint64_t c, u;
        if (centralSizesOf(here, &c, &u)) {
            compressed = c;
            uncompressed = u;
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
        if (zip64Extra(extraStart, extraLength, data, 16) == 16) {
            uncompressed = get64(data);
            compressed = get64(data + 8);
        } else if (centralSizesOf(here, &c, &u)) {
            compressed = c;
            uncompressed = u;
        }
    }
    if (memoryFailed)
        return nullptr;
    record.size = static_cast<std::int32_t>(static_cast<std::uint32_t>(uncompressed));

    std::int64_t next = -1;
    if (compressed <= static_cast<std::uint64_t>(MAX_OFFSET)) {
        next = dataStart + static_cast<std::int64_t>(compressed) + descriptorLength;
        if (next <= here || next > MAX_OFFSET)
            next = -1;
    }
    DirEntry* entry = new DirEntry(record);
    if (entry != nullptr)
        position = static_cast<std::int32_t>(next);
    return entry;
}
