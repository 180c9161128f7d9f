// The readable source of every packed text of the program, packed at build time.
#pragma once

#include <cstddef>

#include "support/option_table.h"

// These arrays are only read during constant evaluation by the packer in messages.cpp,
// so the program itself carries the packed bytes alone. Each text is used as a printf
// format piece by piece, so a percent sign is written doubled. No line may hold a tab
// or a byte above 127 other than the box-drawing characters of the packer's table.
// FCOMP_VERSION, the version of the build, comes from the build as a text literal.
#ifndef FCOMP_VERSION
#error "FCOMP_VERSION must be defined by the build"
#endif

// The help: its head, the option list of the option table, then its tail.
inline constexpr char HELP_HEAD_TEXT[] =
    "FCOMP " FCOMP_VERSION " compares two text files line by line, or two directories,\n"
    "wildcard patterns or ZIP archives entry by entry.\n"
    "\n"
    "Usage:  FCOMP [options] path1 [path2]\n"
    "\n"
    "Forms of the paths:\n"
    "  FILE               FILE against its backup of the extension .BAK\n"
    "  FILE1 FILE2        two text files, line by line\n"
    "  FILE DIR           FILE against the file of the same name in DIR\n"
    "  DIR1 DIR2          two directories, entry by entry: name, size, date, time\n"
    "  PATTERN1 PATTERN2  the entries that match two wildcard patterns, such as\n"
    "                     *.C or SRC\\*.*\n"
    "  ARC.ZIP DIR        the members of an archive against a directory, or\n"
    "                     against the archive of the same name in DIR if any\n"
    "  ARC1.ZIP ARC2.ZIP  the members of two archives\n"
    "  FILE ARC.ZIP       FILE against the member of the same name (the one at\n"
    "                     the archive's root, else the only one of the name),\n"
    "                     which PKUNZIP extracts in a private directory of its\n"
    "                     own; nothing is written where your files are\n"
    "  A file against a wildcard pattern is refused, and so is a third path\n"
    "  (quote a pattern that the shell would expand: 'src/*.c').\n"
    "\n"
    "Options (one letter after /, upper or lower case, all before the paths):\n";
inline constexpr char HELP_TAIL_TEXT[] =
    "  A value follows its letter (/T4) or comes as the next argument (/T 4).\n"
    "  Letters without a value may be grouped (/NA). A value that is out of\n"
    "  range or missing is ignored, and the default or an earlier value stays.\n"
    "\n"
    "Paths: Linux paths as written (a/b.txt, /home/me/Foo.c, long names, any\n"
    "case) or DOS paths (C:\\HOME\\ME\\FOO.C); / and \\ both separate directories.\n"
    "Files are shown by DOS names (8.3, upper case); names that cut alike get\n"
    "names of their own in byte order: configuration_new.yaml is CONFIG~1.YAM,\n"
    "configuration_old.yaml CONFIG~2.YAM, and CONFIGUR.YAM names neither.\n"
    "In the Linux view (/L) files keep their own names and paths.\n"
    "An argument that begins with / and names a file or holds another / is a\n"
    "path. A text file has at most 1,048,576 lines and is smaller than 2 GiB;\n"
    "in the Linux view below 4 GiB, of up to 1,073,741,824 lines, and a listing\n"
    "of a directory, tree or archive may hold any number of entries.\n"
    "- is standard input; it, a pipe or a FIFO (<(sort a)) is read once.\n"
    "\n"
    "Keys: the listing pauses after each screen of the terminal. A blank shows\n"
    "one more line; q, Esc or Ctrl-C ends the listing; any other key shows the\n"
    "next screen. A key pressed while files are loaded or compared stops the\n"
    "run; keys typed before the run began are dropped.\n"
    "\n"
    "Environment:\n"
    "  FCOMP   options read before those of the command line, which come\n"
    "          after them and win: export FCOMP=/L makes the Linux view the\n"
    "          default; a bad option there is named with (in FCOMP)\n"
    "  DIDUZO  options put into the PKUNZIP command that extracts a member:\n"
    "          PKUNZIP %%DIDUZO%% archive member > NUL\n"
    "          (run in a private directory, the archive by its full path)\n"
    "\n"
    "Exit codes:\n"
    "  0  the listing of the differences was printed\n"
    "  1  anything else: this help, the usage, an error, a stopped run\n"
    "  With /E or /L: 0 no difference, 1 differences found (also when the listing\n"
    "  was ended at a pause), 2 trouble: an error, a stopped run, a failed\n"
    "  write, and after /E this help, the usage or a rejected option\n";

inline constexpr char USAGE_TEXT[] =
    "Usage:  FCOMP [options] path1 [path2]\n"
    "Compares two text files, directories, wildcard patterns or ZIP archives.\n"
    "FCOMP /I lists the options and the forms of the paths.\n";

// Followed on the same line by the argument that could not be read.
inline constexpr char BAD_OPTION_TEXT[] = "Unknown option: ";

// The next five are the texts of error report lines, which add the line end.
inline constexpr char NO_SUCH_PATH_TEXT[] = "no such file or directory";
inline constexpr char FILE_AGAINST_PATTERN_TEXT[] =
    "a file cannot be compared with a wildcard pattern";
inline constexpr char NEED_FILE_TEXT[] = "a single path must name a file";
inline constexpr char AMBIGUOUS_PATH_TEXT[] =
    "names several files that differ only in case; write the name exactly";
// The error naming a third path argument: a shell may have expanded a pattern.
inline constexpr char TOO_MANY_PATHS_TEXT[] =
    "only two paths are compared; quote a pattern (fcomp 'src/*.c' 'old/*.c')";

// The reasons of the fatal line that ends a run whose side could not be loaded.
inline constexpr char FATAL_UNREADABLE_TEXT[] = "cannot be read";
inline constexpr char FATAL_STOPPED_TEXT[] = "stopped by a key";
inline constexpr char FATAL_TOO_MANY_LINES_TEXT[] =
    "more than 1,048,576 lines, the most a file may have";
// The Linux view's table holds more lines, and its files may reach 4 GiB.
inline constexpr char FATAL_TOO_MANY_LINES_LARGE_TEXT[] =
    "more than 1,073,741,824 lines, the most a file may have";
inline constexpr char FATAL_TOO_LARGE_TEXT[] =
    "4 GiB or more, larger than a file that can be compared";
inline constexpr char FATAL_TOO_MANY_ENTRIES_TEXT[] =
    "more than 16,383 entries, the most a listing may have";
inline constexpr char FATAL_NO_MEMORY_TEXT[] = "not enough memory";

// The text of the warning line of an archive that was listed short.
inline constexpr char ARCHIVE_DAMAGED_TEXT[] =
    "damaged archive: members it names may be missing from the listing";

// The text of the warning line of a subdirectory of a tree that could not be read.
inline constexpr char DIRECTORY_UNREADABLE_TEXT[] = "cannot be read";

// The text of the warning line of a file that was written to while it was compared.
inline constexpr char FILE_CHANGED_TEXT[] = "changed while it was compared";

// The text of the warning line of a paired entry whose bytes could not be read for /D.
inline constexpr char CONTENTS_UNREADABLE_TEXT[] =
    "cannot be read to compare its contents: listed as different";

// The text of the fatal line of a unified diff that a line end would break: patch
// counts lines at line feeds only.
inline constexpr char UNIFIED_LINE_END_TEXT[] =
    "a line ends in a lone CR, a Ctrl-Z or a NUL: no unified diff can hold it";

// Status texts: the status line continues on the same line (a name, then dots).
inline constexpr char STATUS_LOADING_TEXT[] = "Loading ";
inline constexpr char MATCHING_LINES_TEXT[] = "Matching lines ";
inline constexpr char DIR_STAGE_1_TEXT[] = "Reading the entries ";
inline constexpr char DIR_STAGE_2_TEXT[] = "Sorting the entries ";
inline constexpr char DIR_STAGE_3_TEXT[] = "Matching the entries ";
inline constexpr char DIR_STAGE_CONTENTS_TEXT[] = "Comparing the contents ";

// The pager prompt and the text that blanks it again; neither holds a line feed, so
// printing them never counts as a line of the page.
inline constexpr char MORE_PROMPT_TEXT[] =
    "-- More --  blank: one line, Esc: stop, other key: next page ";
inline constexpr char MORE_ERASE_TEXT[] =
    "\r                                                              \r";

// A text built at compile time from the option table, exactly the size it needs.
template <std::size_t N>
struct BuiltText {
    char chars[N];
};

// Length of a NUL-terminated text, during constant evaluation.
consteval std::size_t builtLength(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

// Appends text at chars[at]; gives the position after it.
template <std::size_t N>
consteval std::size_t builtAppend(BuiltText<N>& built, std::size_t at, const char* text) {
    for (std::size_t i = 0; text[i] != '\0'; ++i)
        built.chars[at++] = text[i];
    return at;
}

// The option letters in both cases; a colon follows each letter that takes a value.
consteval std::size_t optionLettersSize() {
    std::size_t n = 1;
    for (const OptionSpec& row : OPTION_TABLE)
        n += row.kind == OPTION_VALUE ? 4 : 2;
    return n;
}
consteval BuiltText<optionLettersSize()> buildOptionLetters() {
    BuiltText<optionLettersSize()> built{};
    std::size_t at = 0;
    for (const OptionSpec& row : OPTION_TABLE) {
        for (int lower = 0; lower < 2; ++lower) {
            built.chars[at++] = static_cast<char>(row.letter + lower * ('a' - 'A'));
            if (row.kind == OPTION_VALUE)
                built.chars[at++] = ':';
        }
    }
    built.chars[at] = '\0';
    return built;
}
inline constexpr auto OPTION_LETTERS_BUILT = buildOptionLetters();
inline constexpr const char (&OPTION_LETTERS_TEXT)[sizeof OPTION_LETTERS_BUILT.chars] =
    OPTION_LETTERS_BUILT.chars;

// The whole help: head, the help lines of the option table in its order, tail.
consteval std::size_t helpSize() {
    std::size_t n = builtLength(HELP_HEAD_TEXT) + builtLength(HELP_TAIL_TEXT) + 1;
    for (const OptionSpec& row : OPTION_TABLE)
        n += builtLength(row.help);
    return n;
}
consteval BuiltText<helpSize()> buildHelp() {
    BuiltText<helpSize()> built{};
    std::size_t at = builtAppend(built, 0, HELP_HEAD_TEXT);
    for (const OptionSpec& row : OPTION_TABLE)
        at = builtAppend(built, at, row.help);
    at = builtAppend(built, at, HELP_TAIL_TEXT);
    built.chars[at] = '\0';
    return built;
}
inline constexpr auto HELP_BUILT = buildHelp();
inline constexpr const char (&HELP_TEXT)[sizeof HELP_BUILT.chars] = HELP_BUILT.chars;
