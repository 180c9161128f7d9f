// A DOS path cut into drive, directory, name and extension, with its classification.
#pragma once

#include <cstdint>

#include "support/string.h"

enum PathKind { None = 0, File = 1, Directory = 2, Pattern = 3 };

class PathName : public HeapObject {
public:
    PathName();                           // empty full text (not null), no split
    explicit PathName(const char* text);  // copy of text (null: empty), then split
    PathName(const PathName& other);      // all parts and kind copied
    virtual ~PathName() = default;
    PathName& operator=(const PathName&) = delete;

    void split(const char* text);
    void rebuild();
    void setName(const char* text);
    void setExtension(const char* text);
    PathKind classify();

    bool isFile();
    bool isDirectory();
    bool isPattern();
    bool isNone();
    bool isArchive();
    bool needsListing();

    String full;
    char drive[3] = {0, ':', 0};
    String dir;
    String name;
    String ext;
    std::int16_t kind = None;
    // Set when a part or the rebuilt text could not be allocated since the last split
    // that was given a text, so that the parts may not say what the text said.
    bool memoryFailed = false;
};

// True when the path names an existing entry that is not a directory.
bool fileExists(const char* path);
// True when the path names an existing directory (a trailing backslash, a drive root).
bool directoryExists(const char* path);

// Where the parts of a path text lie, found without allocating. The text must already be
// free of blanks and tabs and in upper case. Offsets are into the text; a missing part
// has length 0. The lengths of name and ext are already cut to 8 and 4 characters.
struct PathParts {
    char driveLetter;  // NUL when the text has no drive
    int dirStart, dirLength;
    int nameStart, nameLength;
    int extStart, extLength;
};
// Cuts text as PathName::split does; cannot fail (a null text has no parts).
void locatePathParts(const char* text, PathParts* parts);

// The DOS entry name NAME.EXT of a stored path: blanks and tabs removed, upper case, the
// drive and everything up to the last backslash dropped, name cut to 8 and extension to
// 4 characters, as a PathName of the text would give them. Works in place on text (which
// it changes) and writes at most 13 bytes with the NUL to out; cannot fail.
void dosEntryNameOf(char* text, char out[13]);
