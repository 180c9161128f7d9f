// The option scanner and the reading of the options into the settings, by the option table.
#include "driver/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/packed_text.h"
#include "console/safe_name.h"
#include "driver/exit_status.h"
#include "platform/dosfs.h"
#include "support/option_table.h"
#include "support/string.h"

// True when the text is digits only (or empty).
static bool allDigits(const char* text) {
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// True when value, what follows a value letter in its group, has a form the help lists
// for spec: nothing (/T 4, /O), digits for a number (/T4, /W60), or one choice letter
// (/Wb, /Gs, /Od).
static bool listedValue(const OptionSpec& spec, const char* value) {
    if (value[0] == '\0')
        return true;
    if (spec.numberField != FIELD_NONE && allDigits(value))
        return true;
    return value[1] == '\0' && findChoice(spec, value[0]) != nullptr;
}

// True when group (an argument beginning with the switch character) is an option group
// in a form the help text lists: the help letter alone (/I), or letters without a value
// (/NA) that may end in one letter with its value in a listed form (/NT4, /Wb, /T).
static bool listedGroup(const char* group) {
    const char* p = group + 1;
    const OptionSpec* spec = findOption(p[0]);
    if (spec != nullptr && spec->kind == OPTION_HELP && p[1] == '\0')
        return true;
    if (*p == '\0')
        return false;
    for (; *p != '\0'; ++p) {
        spec = findOption(*p);
        if (spec == nullptr || spec->kind == OPTION_HELP)
            return false;
        if (spec->kind == OPTION_VALUE)
            return listedValue(*spec, p + 1);
    }
    return true;
}

// True when an argument beginning with the switch character is a host path rather than
// an option group: it is neither "/" alone nor a group the help text lists, and it names
// an existing host entry or holds a further "/" (/home/me/a.txt, /tmp/x/).
static bool hostPathArgument(const char* group) {
    if (group[1] == '\0' || listedGroup(group))
        return false;  // "/" alone ends the options as it always did
    return std::strchr(group + 1, '/') != nullptr ||
           hostArgumentPath(group, nullptr, 0) != ARG_DOS_PATH;
}

// Ends the options: closes the group and gives -1.
int OptionScanner::endOptions() {
    groupCursor = nullptr;
    optionValue = nullptr;
    return -1;
}

int OptionScanner::nextOption(const char* letters) {
    if (nextArgIndex >= argc)
        return endOptions();
    if (groupCursor == nullptr) {
        const char* group = argv[nextArgIndex];
        if (group == nullptr || group[0] != SWITCH_CHAR)
            return endOptions();
        if (group[1] == SWITCH_CHAR) {
            ++nextArgIndex;
            return endOptions();
        }
        if (hostPathArgument(group))
            return endOptions();  // the first path argument
        groupCursor = group + 1;
    }
    char letter = *groupCursor;
    if (letter == '\0') {  // "/" alone
        ++nextArgIndex;
        return endOptions();
    }
    ++groupCursor;
    const char* entry = letter == ':' || letters == nullptr ? nullptr : std::strchr(letters, letter);
    if (entry != nullptr && entry[1] == ':') {
        ++nextArgIndex;
        if (*groupCursor != '\0') {
            optionValue = groupCursor;
        } else if (nextArgIndex < argc && argv[nextArgIndex] != nullptr &&
                   argv[nextArgIndex][0] != SWITCH_CHAR) {
            optionValue = argv[nextArgIndex];
            ++nextArgIndex;
        } else {
            optionValue = nullptr;
        }
        groupCursor = nullptr;
        return letter;
    }
    optionValue = nullptr;
    // An unknown letter is stepped over like a letter without value, so a caller that
    // goes on scanning continues after it.
    if (*groupCursor == '\0') {
        ++nextArgIndex;
        groupCursor = nullptr;
    }
    return entry == nullptr ? '?' : letter;
}

// The option value read as a number: the standard conversion, then its low 16 bits as a
// signed value. A value without digits reads as 0.
static int numberOf(const char* value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(std::strtol(value, nullptr, 10)));
}

// Sets field of the settings or the report style to value. Cannot fail.
static void setField(OptionField field, std::int16_t value, Settings* settings,
                     ReportStyle* style) {
    switch (field) {
        case FIELD_TAB_WIDTH: settings->tabWidth = value; break;
        case FIELD_PAGE_WIDTH: settings->pageWidth = value; break;
        case FIELD_CONTEXT_LINES: settings->contextLines = value; break;
        case FIELD_ENTRY_ORDER: settings->entryOrder = value; break;
        case FIELD_IGNORE_ENTRY_SIZE: settings->ignoreEntrySize = value; break;
        case FIELD_IGNORE_ENTRY_TIME: settings->ignoreEntryTime = value; break;
        case FIELD_REPORT_STYLE: *style = static_cast<ReportStyle>(value); break;
        case FIELD_NONE: break;
    }
}

// Applies the value of a value option: a choice by the value's first character, else
// the value read as a number when it lies in the option's range. A missing value, or
// one that is neither, changes nothing. Cannot fail.
static void applyValue(const OptionSpec& spec, const char* value, Settings* settings,
                       ReportStyle* style) {
    if (value == nullptr)
        return;
    const OptionChoice* choice = findChoice(spec, value[0]);
    if (choice != nullptr) {
        setField(choice->field, choice->value, settings, style);
        return;
    }
    if (spec.numberField == FIELD_NONE)
        return;
    int number = numberOf(value);
    if (number >= spec.low && number <= spec.high)
        setField(spec.numberField, static_cast<std::int16_t>(number), settings, style);
}

// Applies one option letter with its value to settings and style. 0 when the letter is
// in the option table; 1 otherwise, with nothing changed. The help option does not
// return: it ends the process as trouble (exit code 1, or 2 after /E).
static int applyOption(int letter, const char* value, Settings* settings, ReportStyle* style,
                       Pager* pager) {
    const OptionSpec* spec = findOption(static_cast<char>(letter));
    if (spec == nullptr)
        return 1;
    switch (spec->kind) {
        case OPTION_FLAG:
            settings->flags |= spec->bits;
            break;
        case OPTION_HELP:
            showText(&MSG_HELP, *pager);
            std::fflush(stdout);
            std::exit(exitStatus(*settings, true, false, false));
        case OPTION_VALUE:
            applyValue(*spec, value, settings, style);
            break;
    }
    return 0;
}

int parseOptions(OptionScanner* scanner, Settings* settings, ReportStyle* style, Pager* pager) {
    const int argc = scanner->argc;
    char** argv = scanner->argv;
    for (;;) {
        // "--help", where an option group could stand, is the help option of the
        // host's programs: it does what /I does.
        int group = scanner->nextArgIndex;  // a group being scanned keeps the index on it
        if (!scanner->inGroup() && group < argc && argv[group] != nullptr &&
            std::strcmp(argv[group], "--help") == 0)
            applyOption('I', nullptr, settings, style, pager);
        // The letter list is packed like the messages and unpacked for every call; when
        // it cannot be unpacked the scanner sees no letters and rejects the option.
        String letters(&MSG_OPTION_LETTERS);
        int letter = scanner->nextOption(letters.text());
        if (letter == -1)
            return 0;
        if (letter == '?' ||
            applyOption(letter, scanner->optionValue, settings, style, pager) != 0) {
            showText(&MSG_BAD_OPTION, *pager);
            printName(group < argc ? argv[group] : nullptr);  // control bytes as "?"
            std::putchar('\n');
            pager->step();
            return 1;
        }
    }
}
