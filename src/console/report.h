// The report line: errors, warnings, the fatal end and the lines of the report styles.
//
// Every report but a listed line goes to the host layer's report stream (standard
// output, or standard error in the Linux view); a listed line is a row of the listing
// and goes to standard output.
#pragma once

#include <cstdint>

#include "support/settings.h"

// The report line of the given style. Every byte a terminal would take as a control
// code (safe_name.h) prints as "?", in the label, the name and the text alike, since a
// text may carry a name too (cannot extract NAME: ...).
void report(ReportStyle style, const char* label, const char* name, std::int32_t number,
            const char* text);
// The "label name number: text" line in every style, also in the FileBlocks style.
void reportLine(const char* label, const char* name, std::int32_t number, const char* text);
void reportError(ReportStyle style, const char* name, std::int32_t number, const char* text);
void reportWarning(ReportStyle style, const char* name, std::int32_t number, const char* text);
// The "Warning name number: text" line of a line the listing shows from a file, in
// every style: the text is the line as the file holds it (its bytes are the listing's,
// not a name's); the name is masked.
void reportListedLine(const char* name, std::int32_t number, const char* text);
