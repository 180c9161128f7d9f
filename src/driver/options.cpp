// The option scanner and the reading of the options into the settings, by the option table.
#include "driver/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/packed_text.h"
#include "console/safe_name.h"
#include "driver/exit_status.h"
#include "console/report.h"
#include "platform/dosfs.h"
#include "support/alloc.h"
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
// for row: nothing (/T 4, /O), digits for a number (/T4, /W60), or one choice letter
// (/Wb, /Gs, /Od).
static bool listedValue(const OptionSpec& row, const char* value) {
    if (value[0] == '\0')
        return true;
    if (row.numberField != FIELD_NONE && allDigits(value))
        return true;
    return value[1] == '\0' && findChoice(row, value[0]) != nullptr;
}

// True when group (an argument beginning with the switch character) is an option group
// in a form the help text lists: the help letter alone (/I), or letters without a value
// (/NA) that may end in one letter with its value in a listed form (/NT4, /Wb, /T).
static bool listedGroup(const char* group) {
    const char* p = group + 1;
    const OptionSpec* row = findOption(p[0]);
    if (row != nullptr && row->kind == OPTION_HELP && p[1] == '\0')
        return true;
    if (*p == '\0')
        return false;
    for (; *p != '\0'; ++p) {
        row = findOption(*p);
        if (row == nullptr || row->kind == OPTION_HELP)
            return false;
        if (row->kind == OPTION_VALUE)
            return listedValue(*row, p + 1);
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
        case FIELD_CONTEXT_LINES:
            settings->contextLines = value;
            settings->contextLinesGiven = true;
            break;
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
static void applyValue(const OptionSpec& row, const char* value, Settings* settings,
                       ReportStyle* style) {
    if (value == nullptr)
        return;
    const OptionChoice* choice = findChoice(row, value[0]);
    if (choice != nullptr) {
        setField(choice->field, choice->value, settings, style);
        return;
    }
    if (row.numberField == FIELD_NONE)
        return;
    int number = numberOf(value);
    if (number >= row.low && number <= row.high)
        setField(row.numberField, static_cast<std::int16_t>(number), settings, style);
}

// Applies one option letter with its value to settings and style. 0 when the letter is
// in the option table; 1 otherwise, with nothing changed. The help option does not
// return: it ends the process as trouble (exit code 1, or 2 after /E).
static int applyOption(int letter, const char* value, Settings* settings, ReportStyle* style,
                       Pager* pager) {
    const OptionSpec* row = findOption(static_cast<char>(letter));
    if (row == nullptr)
        return 1;
    switch (row->kind) {
        case OPTION_FLAG:
            settings->flags |= row->bits;
            break;
        case OPTION_HELP:
            showText(&MSG_HELP, *pager);
            std::fflush(stdout);
            std::exit(exitStatus(*settings, true, false, false));
        case OPTION_VALUE:
            applyValue(*row, value, settings, style);
            break;
    }
    return 0;
}

// True for the arguments with which the host's programs ask for their help: "--help",
// "-h" and "-?" (a file of such a name is still reached as ./-h).
static bool isHostHelp(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
           std::strcmp(argument, "-?") == 0;
}

// Shows MSG_BAD_OPTION with the group (control bytes as "?") and, with an origin,
// "(in origin)": on standard output through the pager, or in the Linux view (when an
// option before it chose it) on standard error. Cannot fail.
static void showBadOption(const char* group, const char* origin, bool linuxView, Pager* pager) {
    std::FILE* out = linuxView ? stderr : stdout;
    if (linuxView)
        writeText(out, &MSG_BAD_OPTION);
    else
        showText(&MSG_BAD_OPTION, *pager);
    const char* texts[2] = {group, origin};
    for (int which = 0; which < 2; ++which) {
        if (which == 1 && origin == nullptr)
            break;
        if (which == 1)
            std::fputs(" (in ", out);
        for (const char* p = texts[which]; p != nullptr && *p != '\0'; ++p)
            std::fputc(isControlByte(*p) ? '?' : *p, out);
    }
    if (origin != nullptr)
        std::fputc(')', out);
    std::fputc('\n', out);
    if (!linuxView)
        pager->step();
}

// Reads word as the colour option: -1 when it is none (it does not begin with
// "--color" or "--colour"); 0 when it is "--color" alone (always) or has "=always",
// "=never" or "=auto" (also "yes", "force", "no", "none", "tty", "if-tty"), which then
// set the settings; 1 for another value, with nothing changed. Cannot fail.
static int readColourWord(const char* word, Settings* settings) {
    // The names and values are held in the rows themselves, so that the tables need
    // no pointer the loader would relocate and stay constant data.
    static constexpr char NAMES[2][9] = {"--color", "--colour"};
    const char* rest = nullptr;
    for (const char* name : NAMES) {
        const std::size_t length = std::strlen(name);
        if (std::strncmp(word, name, length) == 0 && (word[length] == '\0' || word[length] == '='))
            rest = word + length;
    }
    if (rest == nullptr)
        return -1;
    struct When {
        char name[8];
        int choice;  // a ColourChoice, or -1 for always
    };
    static constexpr When WHENS[] = {{"", -1},         {"=always", -1},        {"=yes", -1},
                                     {"=force", -1},   {"=never", COLOUR_NEVER},
                                     {"=no", COLOUR_NEVER}, {"=none", COLOUR_NEVER},
                                     {"=auto", COLOUR_AUTO}, {"=tty", COLOUR_AUTO}};
    for (const When& when : WHENS) {
        if (std::strcmp(rest, when.name) != 0)
            continue;
        if (when.choice == -1) {
            settings->flags |= COLOUR_ALWAYS;
        } else {
            settings->flags &= static_cast<std::uint16_t>(~COLOUR_ALWAYS);
            settings->colour = static_cast<std::int16_t>(when.choice);
        }
        return 0;
    }
    return 1;
}

bool colourWanted(const Settings& settings, bool toTerminal, const char* noColor) {
    if ((settings.flags & COLOUR_ALWAYS) != 0)
        return true;
    if (settings.colour == COLOUR_NEVER || !toTerminal)
        return false;
    if (settings.colour == COLOUR_AUTO)
        return true;
    const bool noColorSet = noColor != nullptr && noColor[0] != '\0';
    return (settings.flags & LINUX_VIEW) != 0 && !noColorSet;
}

int parseOptions(OptionScanner* scanner, Settings* settings, ReportStyle* style, Pager* pager,
                 const char* origin) {
    const int argc = scanner->argc;
    char** argv = scanner->argv;
    for (;;) {
        // "--help", "-h" and "-?", where an option group could stand, are the help
        // option of the host's programs: they do what /I does.
        int group = scanner->nextArgIndex;  // a group being scanned keeps the index on it
        if (!scanner->inGroup() && group < argc && argv[group] != nullptr &&
            isHostHelp(argv[group]))
            applyOption('I', nullptr, settings, style, pager);
        // "--color=when" (or "--colour"), where an option group could stand, is the
        // colour option of the host's programs; a when it does not know is a bad option.
        int colourWord = -1;
        if (!scanner->inGroup() && group < argc && argv[group] != nullptr &&
            (colourWord = readColourWord(argv[group], settings)) != -1) {
            if (colourWord != 0) {
                showBadOption(argv[group], origin, (settings->flags & LINUX_VIEW) != 0, pager);
                return 1;
            }
            ++scanner->nextArgIndex;
            continue;
        }
        // The letter list is packed like the messages and unpacked for every call; when
        // it cannot be unpacked the scanner sees no letters and rejects the option.
        String letters(&MSG_OPTION_LETTERS);
        int letter = scanner->nextOption(letters.text());
        if (letter == -1)
            return 0;
        if (letter == '?' ||
            applyOption(letter, scanner->optionValue, settings, style, pager) != 0) {
            showBadOption(group < argc ? argv[group] : nullptr, origin,
                          (settings->flags & LINUX_VIEW) != 0, pager);
            return 1;
        }
    }
}

// True for the bytes that part the words of an option text.
static bool isBlank(char c) { return c == ' ' || c == '\t'; }

int parseOptionText(const char* text, const char* origin, Settings* settings,
                    ReportStyle* style, Pager* pager) {
    if (text == nullptr)
        return 0;
    // The words are cut in a copy of the text; the scanner sees them as arguments after
    // the program's name, as it sees the command line.
    const std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>(checkedAlloc(length + 1));
    int words = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (!isBlank(text[i]) && (i == 0 || isBlank(text[i - 1])))
            ++words;
    char** argv = static_cast<char**>(checkedAlloc(sizeof(char*) * (words + 2)));
    if (copy == nullptr || argv == nullptr) {
        checkedFree(copy);
        checkedFree(argv);
        reportError(*style, origin, 0, "not enough memory");
        return 1;
    }
    std::memcpy(copy, text, length + 1);
    int argc = 0;
    argv[argc++] = const_cast<char*>("fcomp");  // never written: the scanner only reads
    for (char* p = copy; *p != '\0';) {
        while (isBlank(*p))
            *p++ = '\0';
        if (*p == '\0')
            break;
        argv[argc++] = p;
        while (*p != '\0' && !isBlank(*p))
            ++p;
    }
    argv[argc] = nullptr;
    OptionScanner scanner(argc, argv);
    int result = parseOptions(&scanner, settings, style, pager, origin);
    if (result == 0 && scanner.nextArgIndex < argc) {
        // A path, or the words after "//", have no place among default options.
        int word = scanner.nextArgIndex;
        if (word > 1 && std::strcmp(argv[word - 1], "//") == 0)
            --word;
        showBadOption(argv[word], origin, (settings->flags & LINUX_VIEW) != 0, pager);
        result = 1;
    }
    checkedFree(argv);
    checkedFree(copy);
    return result;
}
