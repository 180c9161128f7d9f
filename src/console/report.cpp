// The report line: one error, warning or fatal line in the report style of its run.
#include "console/report.h"

#include <cstdio>
#include <cstring>

#include "support/settings.h"
#include "support/alloc.h"
#include "console/safe_name.h"
#include "platform/output.h"

// Characters a signed 32-bit number can take when printed with "%ld": sign and 10 digits.
constexpr std::size_t NUMBER_CHARS = 11;

// The text printed for a missing name or text.
static const char* orUnknown(const char* text) { return text != nullptr ? text : "?"; }

// Prints text to out, its control bytes as "?" unless raw is set. Cannot fail.
static void printText(std::FILE* out, const char* text, bool raw) {
    if (raw) {
        std::fputs(text, out);
        return;
    }
    for (const char* p = text; *p != '\0'; ++p)
        std::fputc(isControlByte(*p) ? '?' : *p, out);
}

// Texts of more bytes than this are printed piece by piece rather than assembled into
// one line: no copy of a listed line of gigabytes, and none through printf, which
// counts no more than 2^31 - 1 bytes. The pieces give the same line.
constexpr std::size_t ASSEMBLED_TEXT_MAX = 1 << 20;

// The stream of a report that is no row of the listing, with standard output flushed
// first when that is another stream, so that the lines keep their order on a terminal.
static std::FILE* reportOut() {
    std::FILE* out = reportStream();
    if (out != stdout)
        std::fflush(stdout);
    return out;
}

// Prints the label line: label, then blank, name, blank and number when there is a
// name, then ": " and the text. The line is assembled in a buffer sized to fit it, so a
// long listed line is shown whole; when that buffer cannot be allocated, or the text is
// longer than ASSEMBLED_TEXT_MAX, the pieces are printed one after the other, which
// gives the same line. Control bytes print as "?" in the whole line, except in the text
// when rawText is set (a listed line of a file). Cannot fail.
static void printLabelLine(std::FILE* out, const char* label, const char* name,
                           std::int32_t number, const char* shownText, bool rawText) {
    const std::size_t textLength = std::strlen(shownText);
    std::size_t size = std::strlen(label) + 2 + textLength + 1;
    if (name != nullptr)
        size += 1 + std::strlen(name) + 1 + NUMBER_CHARS;
    char* line = textLength > ASSEMBLED_TEXT_MAX ? nullptr : static_cast<char*>(checkedAlloc(size));
    if (line == nullptr) {
        printText(out, label, false);
        if (name != nullptr) {
            std::fputc(' ', out);
            printText(out, name, false);
            std::fprintf(out, " %ld", static_cast<long>(number));
        }
        std::fputs(": ", out);
        printText(out, shownText, rawText);
        std::fputc('\n', out);
        return;
    }
    std::size_t used = static_cast<std::size_t>(std::snprintf(line, size, "%s", label));
    if (name != nullptr)
        used += static_cast<std::size_t>(
            std::snprintf(line + used, size - used, " %s %ld", name, static_cast<long>(number)));
    for (std::size_t i = 0; i < used; ++i)
        if (isControlByte(line[i]))
            line[i] = '?';
    std::snprintf(line + used, size - used, ": %s", shownText);
    if (!rawText)
        maskControlBytes(line + used);
    std::fprintf(out, "%s\n", line);
    checkedFree(line);
}

// Prints one report to the report stream. In the FileBlocks style: a "File name:" line, then the number
// left-justified in 8 columns and the text. In the other styles the label line (see
// printLabelLine); a null label prints nothing. Control bytes print as "?", except in
// the text when rawText is set. Cannot fail.
static void printReport(ReportStyle style, const char* label, const char* name, std::int32_t number,
                        const char* text, bool rawText) {
    const char* shownText = orUnknown(text);
    if (style == FileBlocks) {
        std::FILE* out = reportOut();
        std::fputs("File ", out);
        printText(out, orUnknown(name), false);
        std::fprintf(out, ":\n%-8ld", static_cast<long>(number));
        printText(out, shownText, rawText);
        std::fputc('\n', out);
        return;
    }
    if (label == nullptr)
        return;
    printLabelLine(reportOut(), label, name, number, shownText, rawText);
}

// Prints one report, its control bytes as "?" in every part. Cannot fail.
void report(ReportStyle style, const char* label, const char* name, std::int32_t number,
            const char* text) {
    printReport(style, label, name, number, text, false);
}

// Prints the label line in every report style, for a report that belongs to no listed
// line; control bytes as "?" in every part. Cannot fail.
void reportLine(const char* label, const char* name, std::int32_t number, const char* text) {
    if (label != nullptr)
        printLabelLine(reportOut(), label, name, number, orUnknown(text), false);
}

// report with the label "Error". Cannot fail.
void reportError(ReportStyle style, const char* name, std::int32_t number, const char* text) {
    report(style, "Error", name, number, text);
}

// report with the label "Warning". Cannot fail.
void reportWarning(ReportStyle style, const char* name, std::int32_t number, const char* text) {
    report(style, "Warning", name, number, text);
}

// The warning line of a listed line in every style: the line's text as the file holds
// it, the name with its control bytes as "?". Cannot fail.
void reportListedLine(const char* name, std::int32_t number, const char* text) {
    printLabelLine(stdout, "Warning", name, number, orUnknown(text), true);
}
