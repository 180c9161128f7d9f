// DOS path names: cutting a path text into its parts, rebuilding it, and classifying it
// as a file, a directory, a wildcard pattern or nothing by asking the file system.
#include "files/path_name.h"

#include <cstring>

#include "platform/dosfs.h"

// Longest name part and extension part (the dot included) that a DOS name can hold.
static constexpr int NAME_CHARS = 8;
static constexpr int EXT_CHARS = 4;

// True when text holds a "*" or a "?".
static bool hasWildcard(const char* text) {
    return text != nullptr &&
           (std::strchr(text, '*') != nullptr || std::strchr(text, '?') != nullptr);
}

void locatePathParts(const char* text, PathParts* parts) {
    *parts = PathParts{0, 0, 0, 0, 0, 0, 0};
    if (text == nullptr)
        return;
    int p = 0;
    if (text[0] != '\0' && text[1] == ':') {
        parts->driveLetter = text[0];
        p = 2;
    }
    const char* slash = std::strrchr(text + p, '\\');
    if (slash != nullptr) {
        int end = static_cast<int>(slash - text) + 1;
        parts->dirStart = p;
        parts->dirLength = end - p;
        p = end;
    }
    if (text[p] == '\0')
        return;
    int nameLength = static_cast<int>(std::strlen(text + p));
    const char* dot = std::strrchr(text + p, '.');
    if (dot != nullptr) {
        int extStart = static_cast<int>(dot - text);
        int extLength = static_cast<int>(std::strlen(dot));
        parts->extStart = extStart;
        parts->extLength = extLength < EXT_CHARS ? extLength : EXT_CHARS;
        nameLength = extStart - p;
    }
    parts->nameStart = p;
    parts->nameLength = nameLength < NAME_CHARS ? nameLength : NAME_CHARS;
}

void dosEntryNameOf(char* text, char out[13]) {
    out[0] = '\0';
    if (text == nullptr)
        return;
    char* write = text;
    for (const char* read = text; *read != '\0'; ++read) {
        char c = *read;
        if (c == ' ' || c == '\t')
            continue;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        *write++ = c;
    }
    *write = '\0';
    PathParts parts;
    locatePathParts(text, &parts);
    std::memcpy(out, text + parts.nameStart, static_cast<std::size_t>(parts.nameLength));
    std::memcpy(out + parts.nameLength, text + parts.extStart,
                static_cast<std::size_t>(parts.extLength));
    out[parts.nameLength + parts.extLength] = '\0';
}

// Copies text into s; returns false when a non-empty text could not be allocated.
static bool assignPart(String& s, const char* text, int n = 0) {
    s.assign(text, n);
    return s.text() != nullptr || text == nullptr;
}

PathName::PathName() {
    memoryFailed = !assignPart(full, "");
}

PathName::PathName(const char* text) {
    memoryFailed = !assignPart(full, text != nullptr ? text : "");
    split(nullptr);
}

PathName::PathName(const PathName& other)
    : HeapObject(),
      full(other.full),
      dir(other.dir),
      name(other.name),
      ext(other.ext),
      kind(other.kind),
      memoryFailed(other.memoryFailed) {
    std::memcpy(drive, other.drive, sizeof drive);
    if ((full.text() == nullptr && other.full.text() != nullptr) ||
        (dir.text() == nullptr && other.dir.text() != nullptr) ||
        (name.text() == nullptr && other.name.text() != nullptr) ||
        (ext.text() == nullptr && other.ext.text() != nullptr))
        memoryFailed = true;
}

// Cuts full (or a copy of text, when given) into drive, dir, name and extension after
// removing blanks and tabs and upper-casing it, then rebuilds full from the parts. A
// failed allocation leaves the part concerned empty and sets memoryFailed.
void PathName::split(const char* text) {
    drive[0] = '\0';
    drive[1] = ':';
    drive[2] = '\0';
    dir.assign(nullptr);
    name.assign(nullptr);
    ext.assign(nullptr);
    if (text != nullptr) {
        memoryFailed = false;
        String copy(text);  // text may lie inside full's own buffer
        if (copy.text() == nullptr)
            memoryFailed = true;
        full.adoptBuffer(copy.release());
    } else if (full.text() == nullptr && !assignPart(full, "")) {
        memoryFailed = true;
    }
    full.removeChars(" \t");
    full.toUpper();

    PathParts parts;
    locatePathParts(full.text(), &parts);
    const char* t = full.text();
    drive[0] = parts.driveLetter;
    if (parts.dirLength > 0 && !assignPart(dir, t + parts.dirStart, parts.dirLength))
        memoryFailed = true;
    if (parts.nameLength > 0 && !assignPart(name, t + parts.nameStart, parts.nameLength))
        memoryFailed = true;
    if (parts.extLength > 0 && !assignPart(ext, t + parts.extStart, parts.extLength))
        memoryFailed = true;
    rebuild();
}

// Sets full to drive, dir, name and ext in upper case and kind to None. When the new
// text cannot be allocated, full keeps its old text and memoryFailed is set.
void PathName::rebuild() {
    kind = None;
    char driveText[3] = {drive[0], drive[0] != '\0' ? ':' : '\0', '\0'};
    const char* pieces[4] = {driveText, dir.text(), name.text(), ext.text()};
    std::size_t total = 0;
    for (const char* piece : pieces) total += piece != nullptr ? std::strlen(piece) : 0;
    char* block = static_cast<char*>(checkedAlloc(total + 1));
    if (block == nullptr) {
        memoryFailed = true;
        return;
    }
    std::size_t at = 0;
    for (const char* piece : pieces) {
        if (piece == nullptr)
            continue;
        std::size_t length = std::strlen(piece);
        std::memcpy(block + at, piece, length);
        at += length;
    }
    block[at] = '\0';
    full.adoptBuffer(block);
    full.toUpper();
}

void PathName::setName(const char* text) {
    split(nullptr);
    if (text == nullptr || text[0] == '\0') {
        name.assign(nullptr);
        ext.assign(nullptr);
    } else {
        PathName other(text);
        if (other.memoryFailed || !assignPart(name, other.name.text()) ||
            !assignPart(ext, other.ext.text()))
            memoryFailed = true;
    }
    rebuild();
}

void PathName::setExtension(const char* text) {
    split(nullptr);
    if (text == nullptr || text[0] == '\0') {
        ext.assign(nullptr);
    } else {
        PathName other(text);
        if (other.memoryFailed || !assignPart(ext, other.ext.text()))
            memoryFailed = true;
    }
    rebuild();
}

// Decides kind from the file system. A file keeps its text; anything else gets the
// current directory ".\" when it has no directory, and a directory ends with a
// backslash and has only drive and dir. Returns the kind; None when nothing exists.
PathKind PathName::classify() {
    bool pattern = hasWildcard(name.text()) || hasWildcard(ext.text());
    if (!pattern && fileExists(full.text())) {
        kind = File;
        return File;
    }
    if (dir.length() == 0) {
        if (!assignPart(dir, ".\\"))
            memoryFailed = true;
        rebuild();
    }
    PathName probe(full.text());
    if (pattern)
        probe.setName("");
    if (probe.memoryFailed)
        memoryFailed = true;
    PathKind found;
    if (!directoryExists(probe.full.text())) {
        found = None;
    } else if (pattern) {
        found = Pattern;
    } else {
        int length = full.length();
        if (length == 0 || full.text()[length - 1] != '\\') {
            full.append("\\");
            if (full.length() != length + 1)
                memoryFailed = true;
            split(nullptr);
        }
        found = Directory;
    }
    kind = static_cast<std::int16_t>(found);
    return found;
}

bool PathName::isFile() {
    if (kind == None)
        classify();
    return kind == File;
}

bool PathName::isDirectory() {
    if (kind == None)
        classify();
    return kind == Directory;
}

bool PathName::isPattern() {
    if (kind == None)
        classify();
    return kind == Pattern;
}

bool PathName::isNone() {
    if (kind == None)
        classify();
    return kind == None;
}

bool PathName::isArchive() {
    if (kind == None)
        classify();
    return kind == File && ext.equals(".ZIP");
}

bool PathName::needsListing() {
    if (kind == None)
        classify();
    return kind != File || ext.equals(".ZIP");
}

// A path with a wildcard never reaches the file status service: it names no one file.
bool fileExists(const char* path) {
    if (path == nullptr || hasWildcard(path))
        return false;
    return hostPathStatus(path) == PATH_FILE;
}

bool directoryExists(const char* path) {
    if (path == nullptr)
        return false;
    return hostPathStatus(path) == PATH_DIRECTORY;
}
