// Extraction of one archive member through the command interpreter, in a private
// directory, into a copy that is read without a name.
//
// The program does not read compressed data itself: it runs PKUNZIP with the archive
// and the member, which leaves the member in the command's current directory under its
// DOS name. That directory is one made for this extraction alone (see
// platform/extraction.h), so no file of the user's is ever created, moved or deleted,
// however the command ends. When the command has succeeded, the copy is opened there,
// its name and the directory are removed at once, and side 2 reads the copy through the
// file services under the archive path, a backslash and the member name: a text that no
// host file can answer to, since it leads through the archive, a regular file.
//
// Which member: the archive's central directory is read first. The member stored at
// the archive's root whose DOS name is the member name is the one meant; else the only
// member anywhere of that DOS name; several of them without one at the root make no
// comparison. When only one member carries the name, PKUNZIP is given the member name
// as always; when one at the root is chosen among several, it is given that member's
// stored name, which it takes as that member alone.
#include "files/extract.h"

#include <cstdio>
#include <cstring>

#include "console/progress.h"
#include "files/dir_listing.h"
#include "platform/dosfs.h"
#include "platform/environment.h"
#include "platform/extraction.h"

namespace {

// The command text and the status text are each built in a buffer of this size; a
// command that would not fit is refused before anything is made.
constexpr int COMMAND_BUFFER_SIZE = 300;
// The status with which PKUNZIP says that no member matched the name.
constexpr int PKUNZIP_NO_MATCH = 11;
// Longest DOS path of the archive from the root that the command can carry.
constexpr int ARCHIVE_PATH_SIZE = COMMAND_BUFFER_SIZE;

constexpr std::uint32_t END_SIGNATURE = 0x06054B50;
constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014B50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064B50;
constexpr int END_RECORD_SIZE = 22;
constexpr int CENTRAL_HEADER_SIZE = 46;
constexpr int ZIP64_LOCATOR_SIZE = 20;
constexpr int ZIP64_END_RECORD_SIZE = 56;
// The end record is followed by a comment of at most 65,535 bytes.
constexpr std::int32_t END_SEARCH_WINDOW = END_RECORD_SIZE + 65535;

// The text of s, or the empty text for a null buffer.
const char* textOf(const String& s) {
    return s.text() ? s.text() : "";
}

std::uint32_t get16(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}

std::uint32_t get32(const unsigned char* p) {
    return get16(p) | (get16(p + 2) << 16);
}

std::uint64_t get64(const unsigned char* p) {
    return get32(p) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}

// Sets the failure text from format and name. Always returns null, the failed
// extraction's result.
CompareSide* fail(ExtractionFailure& why, const char* format, const char* name) {
    std::snprintf(why.text, sizeof why.text, format, name);
    return nullptr;
}

// What the central directory says of the members of one DOS name.
struct MemberChoice {
    int named = 0;    // members whose last name component has that DOS name
    int atRoot = 0;   // of them, those stored without a directory
    String rootName;  // the stored name of the last of those at the root
};

// Counts, in the central directory that table (length bytes) holds, the members whose
// DOS name is member. 0, or -1 when memory ran out.
int countMembers(unsigned char* table, std::int32_t length, const char* member,
                 MemberChoice* choice) {
    std::int32_t at = 0;
    while (at + CENTRAL_HEADER_SIZE <= length && get32(table + at) == CENTRAL_SIGNATURE) {
        std::int32_t nameLength = static_cast<std::int32_t>(get16(table + at + 28));
        std::int32_t skip = CENTRAL_HEADER_SIZE + nameLength +
                            static_cast<std::int32_t>(get16(table + at + 30)) +
                            static_cast<std::int32_t>(get16(table + at + 32));
        if (at + skip > length)
            break;
        char* name = reinterpret_cast<char*>(table + at + CENTRAL_HEADER_SIZE);
        char saved = name[nameLength];  // the name ends where the next field starts
        name[nameLength] = '\0';
        bool embedded = std::strlen(name) != static_cast<std::size_t>(nameLength);
        const char* last = name;
        for (const char* p = name; *p != '\0'; ++p)
            if (*p == '/' || *p == '\\')
                last = p + 1;
        char dos[13];
        dosNameOf(last, dos);
        if (!embedded && *last != '\0' && std::strcmp(dos, member) == 0) {
            ++choice->named;
            if (last == name) {
                ++choice->atRoot;
                choice->rootName.assign(name);
                if (!choice->rootName.text()) {
                    name[nameLength] = saved;
                    return -1;
                }
            }
        }
        name[nameLength] = saved;
        at += skip;
    }
    return 0;
}

// Reads the central directory of the archive at path and counts the members of the
// DOS name member in it. 0; 1 when the directory cannot be found or read (the command
// then decides alone); -1 when memory ran out.
int readMembers(const char* path, const char* member, MemberChoice* choice) {
    ZipEntryReader reader(path);
    if (reader.memoryFailed)
        return -1;
    if (reader.open() != 0)
        return 1;
    const std::int64_t end = hostSeek(reader.handle, 0, HOST_SEEK_END);
    if (end < END_RECORD_SIZE || end > 0x7FFFFFFF)
        return 1;  // the archive reader keeps 32-bit signed offsets
    const std::int32_t size = static_cast<std::int32_t>(end);
    std::int32_t window = size < END_SEARCH_WINDOW ? size : END_SEARCH_WINDOW;
    unsigned char* tail = static_cast<unsigned char*>(checkedAlloc(static_cast<std::size_t>(window)));
    if (tail == nullptr)
        return -1;
    std::int32_t base = size - window;
    std::int64_t endRecord = -1;
    if (reader.readExact(tail, window, base) == 0) {
        for (std::int32_t i = window - END_RECORD_SIZE; i >= 0 && endRecord < 0; --i)
            if (get32(tail + i) == END_SIGNATURE)
                endRecord = base + i;
    }
    std::uint64_t tableSize = 0;
    std::uint64_t tableOffset = 0;
    if (endRecord >= 0) {
        const unsigned char* record = tail + (endRecord - base);
        tableSize = get32(record + 12);
        tableOffset = get32(record + 16);
        if (tableSize == 0xFFFFFFFFu || tableOffset == 0xFFFFFFFFu) {
            // The Zip64 end record, found through its locator before the end record.
            unsigned char locator[ZIP64_LOCATOR_SIZE];
            unsigned char zip64[ZIP64_END_RECORD_SIZE];
            std::uint64_t at = 0;
            bool found = endRecord >= ZIP64_LOCATOR_SIZE &&
                         reader.readExact(locator, ZIP64_LOCATOR_SIZE,
                                          static_cast<std::int32_t>(endRecord - ZIP64_LOCATOR_SIZE)) == 0 &&
                         get32(locator) == ZIP64_LOCATOR_SIGNATURE &&
                         (at = get64(locator + 8)) < static_cast<std::uint64_t>(size) &&
                         reader.readExact(zip64, ZIP64_END_RECORD_SIZE, static_cast<std::int32_t>(at)) == 0 &&
                         get32(zip64) == ZIP64_END_SIGNATURE;
            tableSize = found ? get64(zip64 + 40) : 0;
            tableOffset = found ? get64(zip64 + 48) : 0;
            if (!found)
                endRecord = -1;
        }
    }
    checkedFree(tail);
    if (endRecord < 0 || tableSize == 0 || tableSize > static_cast<std::uint64_t>(endRecord))
        return 1;
    // Bytes in front of the archive (a stub) that its offsets do not count move the
    // table to just before the end record.
    unsigned char signature[4];
    if (tableOffset + tableSize > static_cast<std::uint64_t>(endRecord) ||
        reader.readExact(signature, 4, static_cast<std::int32_t>(tableOffset)) != 0 ||
        get32(signature) != CENTRAL_SIGNATURE)
        tableOffset = static_cast<std::uint64_t>(endRecord) - tableSize;
    std::int32_t length = static_cast<std::int32_t>(tableSize);
    unsigned char* table = static_cast<unsigned char*>(checkedAlloc(static_cast<std::size_t>(length) + 1));
    if (table == nullptr)
        return -1;
    int result = 1;
    if (reader.readExact(table, length, static_cast<std::int32_t>(tableOffset)) == 0)
        result = countMembers(table, length, member, choice);
    checkedFree(table);
    return result;
}

// True when text can stand as one word of the command: no blank, tab, ">" or control
// byte, nothing a command interpreter would cut or read.
bool isOneWord(const char* text) {
    if (text[0] == '\0' || text[0] == '-')
        return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        if (*p <= ' ' || *p == 0x7F || *p == '>' || *p == '<' || *p == '|' || *p == '%')
            return false;
    return true;
}

// The reason for a command's status other than 0.
void describeStatus(ExtractionFailure& why, int status, const char* member) {
    if (status == COMMAND_NOT_FOUND) {
        const char* comspec = hostGetEnv("COMSPEC");
        std::snprintf(why.text, sizeof why.text, "%s not found",
                      comspec != nullptr && comspec[0] != '\0' ? "COMSPEC program" : "PKUNZIP");
    } else if (status == COMMAND_NOT_RUN) {
        std::snprintf(why.text, sizeof why.text, "PKUNZIP could not be started");
    } else if (status == PKUNZIP_NO_MATCH) {
        std::snprintf(why.text, sizeof why.text, "%s not in the archive", member);
    } else {
        std::snprintf(why.text, sizeof why.text, "PKUNZIP ended with status %d", status);
    }
}

}  // namespace

// Runs PKUNZIP for member of archive in a private directory. Returns the side of the
// copy (reuse when given, else a new heap side the caller owns), or null when the
// member was not extracted, with the reason in why. Nothing outside the
// private directory is touched either way, and the private directory is gone when this
// returns.
CompareSide* extractMember(CompareSide& archive, const char* member, CompareSide* reuse,
                           ProgressDisplay* display, ExtractionFailure& why) {
    why.text[0] = '\0';
    if (!member)
        return fail(why, "no member name", "");
    PathName m(member);
    if (m.memoryFailed || !m.full.text())
        return fail(why, "not enough memory", "");
    const char* dosMember = m.full.text();

    MemberChoice choice;
    int listed = readMembers(textOf(archive.full), dosMember, &choice);
    if (listed < 0)
        return fail(why, "not enough memory", "");
    const char* given = dosMember;  // what PKUNZIP is told
    if (listed == 0 && choice.named > 1) {
        if (choice.atRoot != 1)
            return fail(why, "several members are named %s", dosMember);
        given = textOf(choice.rootName);
        if (!isOneWord(given))
            return fail(why, "the stored name of %s cannot be given to PKUNZIP", dosMember);
    }

    char archivePath[ARCHIVE_PATH_SIZE];
    if (extractionAbsolutePath(textOf(archive.full), archivePath, sizeof archivePath) != 0 ||
        !isOneWord(archivePath))
        return fail(why, "the archive's path cannot be given to PKUNZIP", "");
    const char* options = hostGetEnv("DIDUZO");
    if (!options)
        options = "";
    char buffer[COMMAND_BUFFER_SIZE];
    const char* commandFormat = "PKUNZIP %s %s %s > NUL";
    int needed = std::snprintf(buffer, sizeof buffer, commandFormat, options, archivePath, given);
    if (needed < 0 || needed >= COMMAND_BUFFER_SIZE)
        return fail(why, "the command text is too long", "");

    // The side first: the copy is held under its path text.
    String held(textOf(archive.full), "\\");
    held.append(dosMember);
    if (!held.text())
        return fail(why, "not enough memory", "");
    CompareSide* side = reuse;
    if (side) {
        side->split(held.text());
        if (side->memoryFailed)
            return fail(why, "not enough memory", "");
    } else {
        side = new CompareSide(held.text());
        if (side && side->memoryFailed) {
            delete side;
            side = nullptr;
        }
        if (!side)
            return fail(why, "not enough memory", "");
    }
    // The DOS rule for the shown name: the archive path and the member when a file of
    // the member's name stands in the current directory, else the member name.
    side->shownName.assign(fileExists(dosMember) ? held.text() : dosMember);
    if (!side->shownName.text()) {
        if (side != reuse)
            delete side;
        return fail(why, "not enough memory", "");
    }

    if (extractionMakeDirectory() != 0) {
        if (side != reuse)
            delete side;
        return fail(why, "cannot make a private directory for PKUNZIP", "");
    }
    if (display) {
        char status[24];  // "Extract " and a DOS name of at most 12 characters
        std::snprintf(status, sizeof status, "Extract %.12s", dosMember);
        display->addStages(1);
        display->show(status);
    }
    int status = hostRunCommand(buffer, extractionDirectory());

    // A status of 0 promises the member under its name; without it nothing was
    // extracted, and a missing side must not pass for an empty one.
    int taken = 1;
    if (status != 0) {
        extractionRemoveDirectory();
        describeStatus(why, status, dosMember);
    } else {
        taken = extractionTakeCopy(dosMember, textOf(side->full));
        if (taken == 1)
            fail(why, "PKUNZIP left no file %s", dosMember);
        else if (taken != 0)
            fail(why, "the copy of %s cannot be held open", dosMember);
    }
    if (taken != 0) {
        if (side != reuse)
            delete side;
        return nullptr;
    }
    return side;
}
