// TextFile: a file opened through the host's handle services, and its line reader,
// which reads 512 bytes at a time and assembles a line of any length in linear time.
#include "text/text_file.h"

#include <cstring>

#include "platform/dosfs.h"

// Bytes fetched from the file per read of the line reader; the carry holds the unread
// rest of one such read, so it has room for READ_SIZE - 1 bytes and a NUL.
static constexpr int READ_SIZE = 512;
static_assert(sizeof(TextFile::carry) == READ_SIZE + 1, "carry holds one read and a NUL");

TextFile::~TextFile() { close(); }

// Opens `name` (or hostPath, when set) for reading. 0 on success; 1 when a file is
// already open (nothing changes then) or when the host refuses, which leaves a negative
// handle.
int TextFile::open() {
    if (handle > 0)
        return 1;
    lineNumber = 0;
    position = 0;
    carryCount = 0;
    pendingLF = 0;
    const char* path = name.text();
    const char* host = hostPath.text();
    handle = static_cast<std::int16_t>(host != nullptr ? hostOpenHostPath(host)
                                                       : hostOpenRead(path != nullptr ? path : ""));
    return handle > 0 ? 0 : 1;
}

// Closes the file. 1 when nothing is open or the host close fails; else 0. The handle
// is 0 afterwards in every case where a file was open.
int TextFile::close() {
    if (handle <= 0)
        return 1;
    int open = handle;
    handle = 0;
    return hostClose(open) != 0 ? 1 : 0;
}

// Positions the file at offset and drops the buffered rest of the line reader. 0 when
// the host reached offset; 1 when it did not or no file is open.
int TextFile::seek(std::int64_t offset, std::int32_t line) {
    position = offset;
    lineNumber = line;
    carryCount = 0;
    pendingLF = 0;
    if (handle <= 0 || offset < 0)
        return 1;
    return hostSeek(handle, offset, HOST_SEEK_START) == offset ? 0 : 1;
}

// The file's length, found by positioning at its end (the file stays there and no field
// changes). -1 when no file is open or the host cannot position it.
std::int64_t TextFile::size() {
    if (handle <= 0)
        return -1;
    return hostSeek(handle, 0, HOST_SEEK_END);
}

// Index of the first CR, LF, Ctrl-Z or NUL in text, which is NUL-terminated.
static int lineEndIndex(const char* text) {
    int i = 0;
    for (;;) {
        char c = text[i];
        if (c == '\r' || c == '\n' || c == '\x1a' || c == '\0')
            return i;
        ++i;
    }
}

// A line being assembled: its bytes so far in one heap block with room to grow.
struct LineBuilder {
    char* bytes = nullptr;
    std::size_t length = 0;    // bytes held, without a terminator
    std::size_t capacity = 0;  // size of the block
};

// Smallest block a line starts with; it doubles from there.
static constexpr std::size_t FIRST_LINE_BLOCK = 128;

// Appends n bytes to the line, doubling its block as often as needed, so that a line
// of L bytes costs O(L) copying in all however many chunks it comes in. Returns false
// when a larger block cannot be had; the line then holds what it held before.
static bool appendBytes(LineBuilder* line, const char* bytes, std::size_t n) {
    std::size_t need = line->length + n + 1;
    if (need > line->capacity) {
        std::size_t capacity = line->capacity < FIRST_LINE_BLOCK ? FIRST_LINE_BLOCK : line->capacity;
        while (capacity < need)
            capacity *= 2;
        char* block = static_cast<char*>(checkedAlloc(capacity));
        if (block == nullptr)
            return false;
        if (line->length > 0)
            std::memcpy(block, line->bytes, line->length);
        checkedFree(line->bytes);
        line->bytes = block;
        line->capacity = capacity;
    }
    if (n > 0)
        std::memcpy(line->bytes + line->length, bytes, n);
    line->length += n;
    line->bytes[line->length] = '\0';
    return true;
}

// The assembled line as a new heap String that takes over its block, or null (the
// block released) when the String object cannot be allocated.
static String* finishLine(LineBuilder* line) {
    String* result = new String();
    if (result == nullptr) {
        checkedFree(line->bytes);
        line->bytes = nullptr;
        return nullptr;
    }
    result->adoptBuffer(line->bytes);
    line->bytes = nullptr;
    return result;
}

// Reads the next line. Gives a new heap String with the line's bytes before its line
// end, or null at end of data and when memory runs out (the bytes of the current read
// are lost then). A failed host read counts as end of data. Lines longer than one read
// are assembled in a block that doubles when full; bytes after a line end wait in carry
// for the next call.
String* TextFile::readLine(std::int64_t* lineStart) {
    char buffer[READ_SIZE + 1];
    int start = 0;  // first unconsumed byte of buffer
    int n = 0;      // unconsumed bytes from start on; buffer[start + n] is a NUL
    LineBuilder line;
    for (;;) {
        if (carryCount > 0) {
            std::memcpy(buffer, carry, static_cast<std::size_t>(carryCount) + 1);
            start = 0;
            n = carryCount;
            carryCount = 0;
        } else if (n == 0) {
            std::int32_t got = handle > 0 ? hostRead(handle, buffer, READ_SIZE) : 0;
            if (got <= 0 || got > READ_SIZE) {
                if (line.bytes == nullptr)
                    return nullptr;
                ++lineNumber;
                return finishLine(&line);
            }
            start = 0;
            n = got;
            buffer[n] = '\0';
        }
        if (pendingLF) {
            pendingLF = 0;
            if (buffer[start] == '\n') {
                ++start;
                --n;
                ++position;
            }
            continue;
        }

        char* text = buffer + start;
        int len = lineEndIndex(text);
        char end = text[len];
        bool first = line.bytes == nullptr;
        if (!appendBytes(&line, text, static_cast<std::size_t>(len))) {
            checkedFree(line.bytes);
            return nullptr;
        }
        if (first && lineStart != nullptr)
            *lineStart = position;
        position += len;
        n -= len;
        if (n == 0)
            continue;  // stopped at the NUL behind the data: the line goes on

        ++position;
        start += len + 1;
        --n;
        if (end == '\r') {
            if (n == 0) {
                pendingLF = 1;
            } else if (buffer[start] == '\n') {
                ++position;
                ++start;
                --n;
            }
        }
        if (n > 0) {
            std::memcpy(carry, buffer + start, static_cast<std::size_t>(n) + 1);
            carryCount = static_cast<std::int16_t>(n);
        }
        ++lineNumber;
        return finishLine(&line);
    }
}
