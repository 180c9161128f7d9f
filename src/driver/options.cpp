// The option scanner and the reading of the options into the settings.
#include "driver/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/packed_text.h"
#include "console/safe_name.h"
#include "driver/exit_status.h"
#include "platform/dosfs.h"
#include "support/string.h"

int nextArgIndex = 1;
const char* optionValue = nullptr;

// Value ranges of the options that take a number.
constexpr int MIN_TAB_WIDTH = 1;
constexpr int MAX_TAB_WIDTH = 19;   // wider stops leave no room for text in a column
constexpr int MIN_PAGE_WIDTH = 20;  // narrower than this no row of the listing fits
constexpr int MIN_CONTEXT_LINES = 0;

// The next character to scan in the current option group, or null when no group is open.
static const char* groupCursor = nullptr;

// True when the text is digits only (or empty).
static bool allDigits(const char* text) {
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// True when group (an argument beginning with the switch character) is an option group
// in a form the help text lists: /I alone, or letters without a value (/NA) that may end
// in one letter with its value in the listed form (/T4, /W60, /Wb, /Gs, /Od) or with
// nothing after it (/T 4).
static bool listedGroup(const char* group) {
    const char* p = group + 1;
    if ((p[0] == 'I' || p[0] == 'i') && p[1] == '\0')
        return true;
    if (*p == '\0')
        return false;
    for (; *p != '\0'; ++p) {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        if (std::strchr("ABCEFNSX", letter) != nullptr)
            continue;
        const char* value = p + 1;
        bool oneLetter = value[0] != '\0' && value[1] == '\0';
        char first = static_cast<char>(std::tolower(static_cast<unsigned char>(value[0])));
        switch (letter) {
            case 'T': case 'M': return allDigits(value);
            case 'W': return allDigits(value) || std::strcmp(value, "b") == 0 || std::strcmp(value, "g") == 0;
            case 'G': return value[0] == '\0' || (oneLetter && (first == 's' || first == 't'));
            case 'O': return value[0] == '\0' || (oneLetter && std::strchr("nedts", first) != nullptr);
            default: return false;
        }
    }
    return true;
}

// True when an argument beginning with the switch character is a host path rather than
// an option group: it is neither "/" alone nor a group the help text lists, and it names an existing host
// entry or holds a further "/" (/home/me/a.txt, /tmp/x/).
static bool hostPathArgument(const char* group) {
    if (group[1] == '\0' || listedGroup(group))
        return false;  // "/" alone ends the options as it always did
    return std::strchr(group + 1, '/') != nullptr ||
           hostArgumentPath(group, nullptr, 0) != ARG_DOS_PATH;
}

// Ends the options: closes the group and gives -1.
static int endOptions() {
    groupCursor = nullptr;
    optionValue = nullptr;
    return -1;
}

int nextOption(int argc, char** argv, const char* letters) {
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

// First character of a value in lower case; 0 for no value.
static char letterOf(const char* value) {
    return value == nullptr ? 0 : static_cast<char>(std::tolower(static_cast<unsigned char>(value[0])));
}

// Applies one option letter with its value to the settings. 0 when the letter is in the
// option table; 1 otherwise, with nothing changed. Option I does not return: it ends the
// process as trouble (exit code 1, or 2 after /E).
static int applyOption(int letter, const char* value) {
    switch (std::toupper(letter)) {
        case 'A': settings.flags |= ALL_LINES; break;
        case 'B': settings.flags |= IGNORE_TRAILING_BLANKS; break;
        case 'C': settings.flags |= IGNORE_CASE; break;
        case 'E': settings.flags |= EXIT_STATUS; break;
        case 'F': settings.flags |= FOLD_LINES; break;
        case 'N': settings.flags |= LINE_NUMBERS; break;
        case 'S': settings.flags |= IGNORE_BLANKS; break;
        case 'X': settings.flags |= EXPAND_TABS; break;
        case 'G':
            if (letterOf(value) == 's')
                settings.ignoreEntrySize = 1;
            else if (letterOf(value) == 't')
                settings.ignoreEntryTime = 1;
            break;
        case 'I':
            showText(&MSG_HELP);
            std::fflush(stdout);
            std::exit(exitStatus(true, false, false));
        case 'M':
            if (value != nullptr && numberOf(value) >= MIN_CONTEXT_LINES)
                settings.contextLines = static_cast<std::int16_t>(numberOf(value));
            break;
        case 'O':
            switch (letterOf(value)) {
                case 'n': settings.entryOrder = 1; break;
                case 'e': settings.entryOrder = 2; break;
                case 'd': case 't': settings.entryOrder = 3; break;
                case 's': settings.entryOrder = 4; break;
                default: break;
            }
            break;
        case 'T':
            if (value != nullptr && numberOf(value) >= MIN_TAB_WIDTH && numberOf(value) <= MAX_TAB_WIDTH)
                settings.tabWidth = static_cast<std::int16_t>(numberOf(value));
            break;
        case 'W':
            if (value == nullptr)
                break;
            if (value[0] == 'b')
                reportStyle = MessageLines;
            else if (value[0] == 'g')
                reportStyle = FileBlocks;
            else if (numberOf(value) >= MIN_PAGE_WIDTH)
                settings.pageWidth = static_cast<std::int16_t>(numberOf(value));
            break;
        default:
            return 1;
    }
    return 0;
}

int parseOptions(int argc, char** argv) {
    for (;;) {
        // "--help", where an option group could stand, is the help option of the
        // host's programs: it does what /I does.
        if (groupCursor == nullptr && nextArgIndex < argc && argv[nextArgIndex] != nullptr &&
            std::strcmp(argv[nextArgIndex], "--help") == 0)
            applyOption('I', nullptr);
        // The letter list is packed like the messages and unpacked for every call; when
        // it cannot be unpacked the scanner sees no letters and rejects the option.
        String letters(&MSG_OPTION_LETTERS);
        int group = nextArgIndex;  // a group being scanned keeps the index on it
        int letter = nextOption(argc, argv, letters.text());
        if (letter == -1)
            return 0;
        const char* value = optionValue;
        if (letter == '?' || applyOption(letter, value) != 0) {
            showText(&MSG_BAD_OPTION);
            printName(group < argc ? argv[group] : nullptr);  // control bytes as "?"
            std::putchar('\n');
            pagerStep();
            return 1;
        }
    }
}

void resetOptions() {
    nextArgIndex = 1;
    optionValue = nullptr;
    groupCursor = nullptr;
    settings = Settings{};
    reportStyle = SideBySide;
}
