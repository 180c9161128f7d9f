// Names on the console: control bytes of a name shown as "?".
#include "console/safe_name.h"

#include <cstdio>

// Masking in place and direct printing share one byte test and swap byte for byte, so a text keeps
// its length.
static constexpr char SHOWN_FOR_CONTROL = '?';

bool isControlByte(char c) {
    // Where char is signed, byte 0xC4 would compare as -60, below 0x20, and wrongly count as
    // control.
    unsigned char byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

void maskControlBytes(char* text) {
    if (text == nullptr)
        return;
    for (char* p = text; *p != '\0'; ++p)
        if (isControlByte(*p))
            *p = SHOWN_FOR_CONTROL;
}

int printName(const char* name) {
    if (name == nullptr)
        return 0;
    int printed = 0;
    for (const char* p = name; *p != '\0'; ++p, ++printed)
        std::putchar(isControlByte(*p) ? SHOWN_FOR_CONTROL : *p);
    return printed;
}
