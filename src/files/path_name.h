// A DOS path cut into drive, directory, name and extension, with its classification.
#pragma once

#include <cstdint>

#include "support/string.h"

enum PathKind { None = 0, File = 1, Directory = 2, Pattern = 3 };

class PathName : public HeapObject {
public:
    PathName();                          // empty full text (not null), no split
    explicit PathName(const char* text); // copy of text (null: empty), then split
    PathName(const PathName& other);     // all parts and kind copied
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
};

// True when the path names an existing entry that is not a directory.
bool fileExists(const char* path);
// True when the path names an existing directory (a trailing backslash, a drive root).
bool directoryExists(const char* path);
