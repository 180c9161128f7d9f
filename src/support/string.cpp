// The String type: construction, assignment, building and queries on one owned buffer.
#include "support/string.h"

#include <cstring>

// Builds, edits and compares a text held in one heap block that its String owns. The two free
// functions make fresh blocks, and the constructors and assignments store their results in the
// buffer field. Operations that need more room allocate a new block and swap it in, while
// character removal and upper-casing rewrite the existing one. Pointers obtained earlier from a
// String therefore go stale once its buffer is replaced.
char* boundedCopy(const char* text, int n) {
    char* block = static_cast<char*>(checkedAlloc(static_cast<std::size_t>(n) + 1));
    if (block == nullptr)
        return nullptr;
    if (text == nullptr) {
        block[0] = '\0';
    } else {
        std::strncpy(block, text, static_cast<std::size_t>(n));
        // strncpy writes no terminator when text has n or more characters: "abcdef" with n = 3
        // fills block[0] to block[2], so the NUL must go to block[3].
        block[n] = '\0';
    }
    return block;
}

char* copyText(const char* text) {
    if (text == nullptr)
        return nullptr;
    std::size_t size = std::strlen(text) + 1;
    char* block = static_cast<char*>(checkedAlloc(size));
    if (block != nullptr)
        std::memcpy(block, text, size);
    return block;
}

String::String(const char* text, int n) { assign(text, n); }

String::String(const String& other) : buffer(copyText(other.buffer)) {}

String::String(const char* a, const char* b) { setConcat(a, b, nullptr); }

String::String(String* heapString) {
    if (heapString == nullptr)
        return;
    buffer = heapString->buffer;
    // Detached first, so that the destructor run by delete does not free the block now owned here.
    heapString->buffer = nullptr;
    delete heapString;
}

String::~String() {
    checkedFree(buffer);
    buffer = nullptr;
}

void String::assign(const char* text) {
    checkedFree(buffer);
    buffer = copyText(text);
}

void String::assign(const char* text, int n) {
    checkedFree(buffer);
    buffer = n > 0 ? boundedCopy(text, n) : copyText(text);
}

char* String::setConcat(const char* a, const char* b, const char* c) {
    checkedFree(buffer);
    // Cleared before allocating, so a failure leaves an empty String and not a pointer to the
    // freed block.
    buffer = nullptr;
    std::size_t la = a ? std::strlen(a) : 0;
    std::size_t lb = b ? std::strlen(b) : 0;
    std::size_t lc = c ? std::strlen(c) : 0;
    char* block = static_cast<char*>(checkedAlloc(la + lb + lc + 1));
    if (block == nullptr)
        return nullptr;
    if (la) std::memcpy(block, a, la);
    if (lb) std::memcpy(block + la, b, lb);
    if (lc) std::memcpy(block + la + lb, c, lc);
    block[la + lb + lc] = '\0';
    buffer = block;
    return buffer;
}

char* String::append(const char* text) {
    if (buffer == nullptr) {
        buffer = copyText(text);
        return buffer;
    }
    if (text == nullptr)
        return buffer;
    std::size_t la = std::strlen(buffer);
    std::size_t lb = std::strlen(text);
    char* block = static_cast<char*>(checkedAlloc(la + lb + 1));
    if (block == nullptr)
        return buffer;
    std::memcpy(block, buffer, la);
    std::memcpy(block + la, text, lb + 1);
    // Freed only after both copies, so text may point into the old buffer.
    checkedFree(buffer);
    buffer = block;
    return buffer;
}

char* String::pad(int width, char fill) {
    if (width <= 0 || length() >= width)
        return buffer;
    char* block = boundedCopy(buffer, width);
    if (block == nullptr)
        return buffer;
    checkedFree(buffer);
    buffer = block;
    // keep becomes the index just past the last non-blank: "ab " padded to 5 with '.' gives keep =
    // 2 and the result "ab...". A null buffer gives keep = 0, so the whole width is filled.
    int keep = 0;
    for (int i = 0; i < width && buffer[i] != '\0'; ++i)
        if (buffer[i] != ' ')
            keep = i + 1;
    for (int i = keep; i < width; ++i)
        buffer[i] = fill;
    buffer[width] = '\0';
    return buffer;
}

void String::removeChars(const char* set) {
    if (buffer == nullptr || set == nullptr)
        return;
    // Compacts in place: write never gets ahead of read, so no unread character is overwritten.
    char* write = buffer;
    for (const char* read = buffer; *read != '\0'; ++read)
        if (std::strchr(set, *read) == nullptr)
            *write++ = *read;
    *write = '\0';
}

char* String::toUpper() {
    if (buffer == nullptr)
        return nullptr;
    for (char* p = buffer; *p != '\0'; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    return buffer;
}

int String::length() const { return buffer ? static_cast<int>(std::strlen(buffer)) : 0; }

// Null and "" compare equal; the result is 1 for a match, unlike strcmp's 0.
int String::equals(const char* other) const {
    const char* a = buffer ? buffer : "";
    const char* b = other ? other : "";
    return std::strcmp(a, b) == 0 ? 1 : 0;
}

char* String::release() {
    char* block = buffer;
    buffer = nullptr;
    return block;
}

void String::adoptBuffer(char* block) {
    checkedFree(buffer);
    buffer = block;
}
