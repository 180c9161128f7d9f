// Reading the options from the command line into the settings and the report style.
#pragma once

#include "support/settings.h"

class Pager;

constexpr char SWITCH_CHAR = '/';

// The option scanner over one command line: which argument comes next, the position in
// the option group being read, and the value of the option just returned. The caller
// makes one per command line; it holds no copy of the arguments.
class OptionScanner {
public:
    OptionScanner(int argc, char** argv) : argc(argc), argv(argv) {}

    // The next option letter, '?' for a letter not in letters (a null list holds
    // none), -1 when the options end. Cannot fail.
    int nextOption(const char* letters);
    // True while an option group is being read (its further letters are still to come).
    bool inGroup() const { return groupCursor != nullptr; }

    int argc;
    char** argv;
    // Index of the next argument to scan; after parseOptions, the first path argument.
    int nextArgIndex = 1;
    // Value text of the option just returned, or null.
    const char* optionValue = nullptr;

private:
    int endOptions();

    // The next character to scan in the current option group, or null when none is open.
    const char* groupCursor = nullptr;
};

// Reads the options of the scanner's command line into settings and style, from the
// left: 0 when read (scanner->nextArgIndex is then on the first path argument); nonzero
// after a letter not in the option table, when MSG_BAD_OPTION has been shown through
// the run's pager with the argument. Option I shows the help text through the pager and
// ends the process with exit code 1 (2 after /E, which exitStatus reads from settings).
// With an origin (the name of the variable the options came from), the line of a bad
// option says so: "Unknown option: /Q (in FCOMP)".
int parseOptions(OptionScanner* scanner, Settings* settings, ReportStyle* style, Pager* pager,
                 const char* origin = nullptr);

// True when the listing is to be in colour: always after /K or --color=always (the
// last colour word wins); never after --color=never or when the output is no terminal
// (toTerminal false); on a terminal after --color=auto; and without a colour word on a
// terminal in the Linux view, unless noColor (the value of NO_COLOR, null when unset)
// is set and not empty. Cannot fail.
bool colourWanted(const Settings& settings, bool toTerminal, const char* noColor);

// The variable whose value holds default options, read before the command line.
constexpr char OPTIONS_VARIABLE[] = "FCOMP";

// Reads the options of text, the value of the variable origin, into settings and style
// as parseOptions does: the words of text at blanks and tabs, each an option group. A
// null or blank text reads nothing. 0 when read; 1 after a bad option or a word that is
// no option has been shown as MSG_BAD_OPTION with the word and "(in origin)", or after
// a lack of memory has been reported as an error naming origin.
int parseOptionText(const char* text, const char* origin, Settings* settings,
                    ReportStyle* style, Pager* pager);
