// The report line: errors, warnings, the fatal end and the lines of the report styles.
#pragma once

#include <cstdint>

void report(const char* label, const char* name, std::int32_t number, const char* text);
void reportError(const char* name, std::int32_t number, const char* text);
void reportWarning(const char* name, std::int32_t number, const char* text);
