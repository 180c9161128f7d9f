// A file opened through the host's handle services, with a buffered line reader.
#pragma once

#include <cstdint>

#include "support/string.h"

class TextFile : public HeapObject {
public:
    TextFile() = default;
    virtual ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // 0 on success; 1 when a file is already open or the host refuses.
    int open();
    // 1 when nothing is open or the host close fails; else 0.
    int close();
    // Positions at offset with the given line number; 0 when the host reached offset.
    int seek(std::int64_t offset, std::int32_t line);
    // Length of the file (below hostFileLimit()); leaves the file positioned at its end.
    std::int64_t size();
    // Next line without its line end as a new heap String (caller owns), or null when no
    // further line exists or memory ran out. Stores the line's first offset via lineStart.
    String* readLine(std::int64_t* lineStart);

    std::int32_t lineNumber = 0;
    std::int64_t position = 0;
    std::int16_t handle = 0;
    String name;
    // When set, the host path open opens as it stands (hostOpenHostPath) instead of
    // resolving name through the DOS view: a file found by a walk of the Linux view,
    // which may lie deeper than a DOS path reaches. name then only names it.
    String hostPath;
    char carry[513] = {};
    std::int16_t carryCount = 0;
    std::int16_t pendingLF = 0;
};
