// Names on the console: the bytes of a name that a terminal would take as control
// codes are shown as "?", so that a file or member name cannot move the cursor, change
// colours or retitle the window.
#pragma once

// True for the bytes shown as "?": those below 0x20 and 0x7F.
bool isControlByte(char c);
// Replaces every control byte of the NUL-terminated text by "?" in place; a null text
// is left alone. Cannot fail.
void maskControlBytes(char* text);
// Prints the name to standard output with its control bytes as "?" (a null name prints
// nothing). Returns the number of bytes printed. Allocates nothing; cannot fail.
int printName(const char* name);
