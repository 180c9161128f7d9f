// The system's text value: one owned heap buffer holding a NUL-terminated byte text.
#pragma once

#include "support/alloc.h"

struct PackedText;

// A null buffer is the empty text; a buffer holding only the terminator is an empty
// text too. Copies duplicate the buffer. Every allocation is checked: a failed one
// leaves the String empty (or unchanged where an operation says so), never aborts.
class String : public HeapObject {
public:
    String() = default;
    // n > 0: bounded copy of n characters (a null text gives room for n characters
    // holding the empty text). n <= 0: copy of the whole text; null gives null.
    explicit String(const char* text, int n = 0);
    String(const String& other);
    // Concatenation of a and b, each null counting as empty; non-null unless out of memory.
    String(const char* a, const char* b);
    // Adopts a heap String: takes its buffer, then destroys and frees the object.
    explicit String(String* heapString);
    // Unpacks a packed text (defined with the message store); null or no memory: empty.
    explicit String(const PackedText* packed);
    ~String();

    String& operator=(const String&) = delete;

    void assign(const char* text);
    void assign(const char* text, int n);
    // Buffer of exactly strlen(a)+strlen(b)+strlen(c)+1 bytes; null a is empty, null b
    // or c skipped. Returns the new buffer, or null when allocation failed (String empty).
    char* setConcat(const char* a, const char* b, const char* c);
    // Appends text; on a failed allocation the old text stays. Returns the buffer.
    char* append(const char* text);
    // Widens to exactly width characters (never truncates), trailing blanks replaced by
    // fill. When the wider buffer cannot be allocated the String is left unchanged.
    char* pad(int width, char fill);

    void removeChars(const char* set);
    char* toUpper();

    const char* text() const { return buffer; }
    char* data() { return buffer; }
    int length() const;
    int equals(const char* other) const;

    // Hands the buffer over to the caller, leaving this String null.
    char* release();
    // Takes ownership of a buffer from checkedAlloc, releasing the old one.
    void adoptBuffer(char* block);

private:
    char* buffer = nullptr;
};

// Bounded copy of n characters into a new buffer of n + 1 bytes; null when out of memory.
char* boundedCopy(const char* text, int n);
// Copy of the whole text into a new buffer; null for a null text or when out of memory.
char* copyText(const char* text);
