// The report line: errors, warnings, the fatal end and the lines of the report styles.
#pragma once

#include <cstdint>

// The report line of the current style; control bytes of the name print as "?".
void report(const char* label, const char* name, std::int32_t number, const char* text);
// The "label name number: text" line in every style, also in the FileBlocks style.
void reportLine(const char* label, const char* name, std::int32_t number, const char* text);
void reportError(const char* name, std::int32_t number, const char* text);
void reportWarning(const char* name, std::int32_t number, const char* text);
