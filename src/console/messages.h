// The readable source of every packed text of the program, packed at build time.
#pragma once

// These arrays are only read during constant evaluation by the packer in messages.cpp,
// so the program itself carries the packed bytes alone. Each text is used as a printf
// format piece by piece, so a percent sign is written doubled. No line may hold a tab
// or a byte above 127 other than the box-drawing characters of the packer's table.
// FCOMP_VERSION, the version of the build, comes from the build as a text literal.
#ifndef FCOMP_VERSION
#error "FCOMP_VERSION must be defined by the build"
#endif

inline constexpr char HELP_TEXT[] =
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
    "  FILE ARC.ZIP       FILE against the member of the same name, which\n"
    "                     PKUNZIP extracts into the current directory; the\n"
    "                     extracted copy is deleted at the end of the run\n"
    "  A file against a wildcard pattern is refused. Paths after the second\n"
    "  are ignored.\n"
    "\n"
    "Options (one letter after /, upper or lower case, all before the paths):\n"
    "  /A     list every line or entry, the unchanged ones too\n"
    "  /B     ignore blanks at the end of a line\n"
    "  /C     ignore the case of letters\n"
    "  /F     fold a long line onto further rows instead of cutting it\n"
    "  /N     show line numbers\n"
    "  /S     ignore every blank and tab\n"
    "  /X     expand tabs to the next tab stop before lines are compared\n"
    "  /Tn    tab stops every n columns, n from 1 to 19 (default 8)\n"
    "  /Mn    unchanged lines listed before and after each difference,\n"
    "         n from 0 up (default 1)\n"
    "  /Wn    width of the listing, n from 20 columns up (default 79)\n"
    "  /Wb    report style: each listed line as a Warning line naming the\n"
    "         file and the line number\n"
    "  /Wg    report style: each listed line as a line \"File name:\" followed\n"
    "         by a line with the line number and the text\n"
    "         (b and g in lower case; a width and a style can both be given)\n"
    "  /Ox    order of directory entries: n name, e extension, d or t date\n"
    "         and time, s size (default d)\n"
    "  /Gs    do not compare entries of the same name by size\n"
    "  /Gt    do not compare entries of the same name by date and time\n"
    "  /E     exit codes that tell: 0 no difference, 1 differences, 2 trouble\n"
    "  /I     show this help (FCOMP --version shows the version alone)\n"
    "  A value follows its letter (/T4) or comes as the next argument (/T 4).\n"
    "  Letters without a value may be grouped (/NA). A value that is out of\n"
    "  range or missing is ignored, and the default or an earlier value stays.\n"
    "\n"
    "Paths are DOS paths: a drive letter, directories separated by \\, names\n"
    "of up to 8 characters and extensions of up to 3 (longer ones are cut),\n"
    "wildcards * and ?. Write host paths with backslashes: /home/me/a.txt is\n"
    "C:\\home\\me\\a.txt or \\home\\me\\a.txt. An argument that begins with / is\n"
    "an option (// ends the options); inside a path / separates no directories.\n"
    "\n"
    "Keys: the listing pauses after each screen. A blank shows one more line,\n"
    "Esc or Ctrl-C ends the listing, any other key shows the next screen.\n"
    "A key pressed while files are loaded or compared stops the run.\n"
    "\n"
    "Environment:\n"
    "  DIDUZO  options put into the PKUNZIP command that extracts a member:\n"
    "          PKUNZIP %%DIDUZO%% archive member > NUL\n"
    "\n"
    "Exit codes:\n"
    "  0  the listing of the differences was printed\n"
    "  1  anything else: this help, the usage, an error, a stopped run\n"
    "  With /E: 0 no difference, 1 differences found (also when the listing\n"
    "  was ended at a pause), 2 trouble: an error, a stopped run, a failed\n"
    "  write, and after /E this help, the usage or a rejected option\n";

inline constexpr char USAGE_TEXT[] =
    "Usage:  FCOMP [options] path1 [path2]\n"
    "Compares two text files, directories, wildcard patterns or ZIP archives.\n"
    "FCOMP /I lists the options and the forms of the paths.\n";

inline constexpr char BAD_OPTION_TEXT[] = "Unknown option.\n";

// The next four are the texts of report lines, which add the line end.
inline constexpr char NO_SUCH_PATH_TEXT[] = "no such file or directory";
inline constexpr char FILE_AGAINST_PATTERN_TEXT[] =
    "a file cannot be compared with a wildcard pattern";
inline constexpr char NEED_FILE_TEXT[] = "a single path must name a file";
// The text of the warning line after the listing of an archive that was listed short.
inline constexpr char ARCHIVE_DAMAGED_TEXT[] =
    "damaged archive: members it names may be missing from the listing";

// Status texts: the status line continues on the same line (a name, then dots).
inline constexpr char STATUS_LOADING_TEXT[] = "Loading ";
inline constexpr char MATCHING_LINES_TEXT[] = "Matching lines ";
inline constexpr char DIR_STAGE_1_TEXT[] = "Reading the entries ";
inline constexpr char DIR_STAGE_2_TEXT[] = "Sorting the entries ";
inline constexpr char DIR_STAGE_3_TEXT[] = "Matching the entries ";

// The pager prompt and the text that blanks it again; neither holds a line feed, so
// printing them never counts as a line of the page.
inline constexpr char MORE_PROMPT_TEXT[] =
    "-- More --  blank: one line, Esc: stop, other key: next page ";
inline constexpr char MORE_ERASE_TEXT[] =
    "\r                                                              \r";

// The option letters in both cases; a colon follows each letter that takes a value.
inline constexpr char OPTION_LETTERS_TEXT[] = "AaBbCcEeFfIiNnSsXxG:g:M:m:O:o:T:t:W:w:";
