// The option table: every option letter with its value, what it sets and its help lines.
#pragma once

#include <cstdint>

#include "support/settings.h"

/*
 * One row per option letter, in the order of the help's option list. The scanner's
 * letter list (MSG_OPTION_LETTERS), the help's option list, the forms of an option group
 * that the help lists (which tell an option group from a path beginning with "/") and
 * the reading of a value into the settings all come from these rows, so a new option is
 * one row here, plus its field in Settings when it sets a new one.
 */

// What an option takes after its letter.
enum OptionKind : std::uint8_t {
    OPTION_FLAG,   // no value: sets bits of Settings::flags; may stand in a group (/NA)
    OPTION_HELP,   // no value: shows the help and ends the process; listed alone only
    OPTION_VALUE,  // a value, attached (/T4) or the next argument (/T 4)
};

// The field of the run's state that a value sets.
enum OptionField : std::uint8_t {
    FIELD_NONE,
    FIELD_TAB_WIDTH,
    FIELD_PAGE_WIDTH,
    FIELD_CONTEXT_LINES,
    FIELD_ENTRY_ORDER,
    FIELD_IGNORE_ENTRY_SIZE,
    FIELD_IGNORE_ENTRY_TIME,
    FIELD_REPORT_STYLE,
};

// A value whose first character is letter sets field to value.
struct OptionChoice {
    char letter;  // lower case; 0 ends the choices
    OptionField field;
    std::int16_t value;
};

// The most choices one option has (O: n, e, d, t, s), with room for the end mark.
constexpr int MAX_OPTION_CHOICES = 6;

// Bounds of a number that has no upper limit but the 16 bits it is read into.
constexpr std::int16_t NO_UPPER_LIMIT = 32767;

// Room for the help's lines of one letter (W's eight lines take 563 bytes). The lines
// are held in the row itself, so that the table needs no pointer the loader would
// relocate and stays constant data; a longer text does not build.
constexpr int OPTION_HELP_ROOM = 576;

struct OptionSpec {
    char letter;                // upper case; the lower case letter means the same
    OptionKind kind;
    std::uint16_t bits;         // OPTION_FLAG: the bits set in Settings::flags
    // A value: first its choices (the first character, either case unless exactCase),
    // then, when numberField is not FIELD_NONE, the value read as a number, which sets
    // numberField when it lies from low to high. Any other value, or none, sets nothing.
    OptionField numberField;
    std::int16_t low;
    std::int16_t high;
    // The start value of the field the option sets (the number field, else the choices'
    // field), which the help names as the default.
    std::int16_t initial;
    bool exactCase;             // the choice letters count in lower case only
    OptionChoice choices[MAX_OPTION_CHOICES];
    // The help's lines for the letter, each ended by a line feed, in the help's form:
    // two blanks, the option form padded to seven columns, the text; further lines of
    // the text indented to it. A percent sign would have to be written doubled.
    char help[OPTION_HELP_ROOM];
};

inline constexpr OptionSpec OPTION_TABLE[] = {
    {'A', OPTION_FLAG, ALL_LINES, FIELD_NONE, 0, 0, 0, false, {},
     "  /A     list every line or entry, the unchanged ones too\n"},
    {'B', OPTION_FLAG, IGNORE_TRAILING_BLANKS, FIELD_NONE, 0, 0, 0, false, {},
     "  /B     ignore blanks at the end of a line\n"},
    {'C', OPTION_FLAG, IGNORE_CASE, FIELD_NONE, 0, 0, 0, false, {},
     "  /C     ignore the case of letters\n"},
    {'F', OPTION_FLAG, FOLD_LINES, FIELD_NONE, 0, 0, 0, false, {},
     "  /F     fold a long line onto further rows instead of cutting it\n"},
    {'N', OPTION_FLAG, LINE_NUMBERS, FIELD_NONE, 0, 0, 0, false, {},
     "  /N     show line numbers\n"},
    {'S', OPTION_FLAG, IGNORE_BLANKS, FIELD_NONE, 0, 0, 0, false, {},
     "  /S     ignore every blank and tab\n"},
    {'X', OPTION_FLAG, EXPAND_TABS, FIELD_NONE, 0, 0, 0, false, {},
     "  /X     expand tabs to the next tab stop before lines are compared\n"},
    // Wider tab stops than 19 leave no room for text in a column.
    {'T', OPTION_VALUE, 0, FIELD_TAB_WIDTH, 1, 19, DEFAULT_TAB_WIDTH, false, {},
     "  /Tn    tab stops every n columns, n from 1 to 19 (default 8)\n"},
    {'M', OPTION_VALUE, 0, FIELD_CONTEXT_LINES, 0, NO_UPPER_LIMIT, DEFAULT_CONTEXT_LINES, false,
     {}, "  /Mn    unchanged lines listed around each difference, n from 0 (default 1)\n"},
    // Narrower than 20 columns no row of the listing fits.
    {'W', OPTION_VALUE, 0, FIELD_PAGE_WIDTH, 20, NO_UPPER_LIMIT, DEFAULT_PAGE_WIDTH, true,
     {{'b', FIELD_REPORT_STYLE, MessageLines},
      {'g', FIELD_REPORT_STYLE, FileBlocks},
      {'c', FIELD_REPORT_STYLE, CompilerLines}},
     "  /Wn    width of the listing, n from 20 columns up (default 79); on a\n"
     "         terminal its width less one, the most a row may take there\n"
     "  /Wb    report style: each listed line as a Warning line naming the\n"
     "         file and the line number\n"
     "  /Wg    report style: each listed line as a line \"File name:\" followed\n"
     "         by a line with the line number and the text\n"
     "  /Wc    report style: each listed line as path:line: text, the form\n"
     "         of compilers and grep -n that editors open\n"
     "         (b, g and c in lower case; a width and a style can both be given)\n"},
    {'O', OPTION_VALUE, 0, FIELD_NONE, 0, 0, DEFAULT_ENTRY_ORDER, false,
     {{'n', FIELD_ENTRY_ORDER, Name},
      {'e', FIELD_ENTRY_ORDER, Extension},
      {'d', FIELD_ENTRY_ORDER, Date},
      {'t', FIELD_ENTRY_ORDER, Date},
      {'s', FIELD_ENTRY_ORDER, Size}},
     "  /Ox    order of entries: n name, e extension, d or t date, s size (default d)\n"},
    {'G', OPTION_VALUE, 0, FIELD_NONE, 0, 0, 0, false,
     {{'s', FIELD_IGNORE_ENTRY_SIZE, 1}, {'t', FIELD_IGNORE_ENTRY_TIME, 1}},
     "  /Gs    do not compare entries of the same name by size\n"
     "  /Gt    do not compare entries of the same name by date and time\n"},
    {'L', OPTION_FLAG, LINUX_VIEW, FIELD_NONE, 0, 0, 0, false, {},
     "  /L     the Linux view: names and paths as Linux has them, dotfiles,\n"
     "         dates as 2026-12-20, errors on standard error, exit codes of /E;\n"
     "         a name longer than its half of the listing ends in > (an\n"
     "         ellipsis in a UTF-8 locale) and /F shows it whole; DIR FILE\n"
     "         compares the file of FILE's name in DIR\n"},
    {'R', OPTION_FLAG, RECURSE, FIELD_NONE, 0, 0, 0, false, {},
     "  /R     compare directories as trees, their subdirectories too; an entry of\n"
     "         a subdirectory shows its path (SUB\\MAIN.C, or src/main.c with /L)\n"},
    {'D', OPTION_FLAG, COMPARE_CONTENTS, FIELD_NONE, 0, 0, 0, false, {},
     "  /D     compare entries of the same name and size by their contents\n"},
    {'U', OPTION_FLAG, UNIFIED_DIFF, FIELD_NONE, 0, 0, 0, false, {},
     "  /U     two text files: a unified diff that patch applies, in place of the\n"
     "         listing, with /M context lines (default 3) and the exit codes of /E;\n"
     "         with /R for two trees, one per differing file, for patch -p1\n"},
    {'K', OPTION_FLAG, COLOUR_ALWAYS, FIELD_NONE, 0, 0, 0, false, {},
     "  /K     colour: removed lines red, added lines green, the changed part of\n"
     "         a changed pair reversed; also into a file or a pipe (as\n"
     "         --color=always). Without it colour is on in a terminal in the\n"
     "         Linux view, off when NO_COLOR is set; --color=auto asks for it\n"
     "         in a terminal in the DOS view too, --color=never turns it off\n"},
    {'E', OPTION_FLAG, EXIT_STATUS, FIELD_NONE, 0, 0, 0, false, {},
     "  /E     exit codes that tell: 0 no difference, 1 differences, 2 trouble\n"},
    {'I', OPTION_HELP, 0, FIELD_NONE, 0, 0, 0, false, {},
     "  /I     show this help (--help too; FCOMP --version shows the version)\n"},
};

constexpr int OPTION_COUNT = sizeof OPTION_TABLE / sizeof OPTION_TABLE[0];

// The row of letter in either case, or null when the table has none. Cannot fail.
constexpr const OptionSpec* findOption(char letter) {
    char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    for (const OptionSpec& row : OPTION_TABLE)
        if (row.letter == upper)
            return &row;
    return nullptr;
}

// The choice of row that a value beginning with first selects, or null. Cannot fail.
constexpr const OptionChoice* findChoice(const OptionSpec& row, char first) {
    if (!row.exactCase && first >= 'A' && first <= 'Z')
        first = static_cast<char>(first - 'A' + 'a');
    for (const OptionChoice& choice : row.choices) {
        if (choice.letter == '\0')
            break;
        if (choice.letter == first)
            return &choice;
    }
    return nullptr;
}
