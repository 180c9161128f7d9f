// The option settings of a run, the orders of directory entries and the report style.
#pragma once

#include <cstdint>

// The orders of the entries of a directory listing: Found is the order of the scan;
// Settings::entryOrder holds one of the others, which the options choose. A listing of
// the Linux view puts Name and Extension into HostName and HostExtension, which order
// by the names the host has (source names) instead of the DOS names.
enum EntryOrder {
    Found = 0,
    Name = 1,
    Extension = 2,
    Date = 3,
    Size = 4,
    HostName = 5,
    HostExtension = 6
};

// The start values of the settings that the options can change, named because the
// option table states them too.
constexpr std::int16_t DEFAULT_TAB_WIDTH = 8;
constexpr std::int16_t DEFAULT_PAGE_WIDTH = 79;
constexpr std::int16_t DEFAULT_CONTEXT_LINES = 1;
constexpr std::int16_t DEFAULT_ENTRY_ORDER = Date;

// Flag bits of Settings::flags.
constexpr std::uint16_t LINE_NUMBERS = 0x02;            // /N
constexpr std::uint16_t ALL_LINES = 0x04;               // /A
constexpr std::uint16_t IGNORE_CASE = 0x08;             // /C
constexpr std::uint16_t IGNORE_BLANKS = 0x10;           // /S
constexpr std::uint16_t IGNORE_TRAILING_BLANKS = 0x20;  // /B
constexpr std::uint16_t EXPAND_TABS = 0x40;             // /X
constexpr std::uint16_t FOLD_LINES = 0x80;              // /F
// /E: the exit code tells equal (0), different (1) and trouble (2) apart. Read only
// when the process ends; neither the comparison nor the listing looks at it.
constexpr std::uint16_t EXIT_STATUS = 0x100;
// /L: the Linux view: names and paths as the host has them, dotfiles, ISO dates, the
// reports on standard error and the exit codes of /E.
constexpr std::uint16_t LINUX_VIEW = 0x200;
// /R: directories are compared as trees, their subdirectories too.
constexpr std::uint16_t RECURSE = 0x400;
// /D: entries of the same name and size are compared by their contents.
constexpr std::uint16_t COMPARE_CONTENTS = 0x800;
// /U: two text files give a unified diff instead of the listing, with the exit codes
// of /E; two trees (/R) one for each pair of files that differ.
constexpr std::uint16_t UNIFIED_DIFF = 0x1000;

// The context lines of a unified diff when /M is not given, as the host's tools have it.
constexpr std::int16_t DEFAULT_UNIFIED_CONTEXT = 3;

// /K: the listing in colour, also into a file or a pipe (as --color=always).
constexpr std::uint16_t COLOUR_ALWAYS = 0x2000;

// What --color asked for (Settings::colour). COLOUR_ALWAYS in the flags, set by /K or
// by --color=always, wins over it; a later --color clears that bit, so the last word
// of the options decides.
enum ColourChoice : std::int16_t {
    COLOUR_UNASKED = 0,  // nothing said: colour on a terminal in the Linux view only
    COLOUR_AUTO = 1,     // --color=auto: colour on a terminal, in either view
    COLOUR_NEVER = 2,    // --color=never
};

struct Settings {
    std::int16_t tabWidth = DEFAULT_TAB_WIDTH;          // distance between tab stops, 1 to 19
    std::int16_t pageWidth = DEFAULT_PAGE_WIDTH;        // listing width, 20 or more
    std::int16_t contextLines = DEFAULT_CONTEXT_LINES;  // unchanged lines around a difference
    std::uint16_t flags = 0;                            // the bits above
    std::int16_t entryOrder = DEFAULT_ENTRY_ORDER;      // an EntryOrder other than Found
    std::int16_t ignoreEntrySize = 0;  // 1: namesakes are not compared by size
    std::int16_t ignoreEntryTime = 0;  // 1: namesakes are not compared by date and time
    std::int16_t colour = COLOUR_UNASKED;  // a ColourChoice, what --color said
    // True when /M set contextLines: the unified diff then takes it in place of its own
    // default, which differs from the listing's.
    bool contextLinesGiven = false;
};

enum ReportStyle { SideBySide = 0, MessageLines = 1, FileBlocks = 2, CompilerLines = 3 };

// A run holds one settings record and one report style, which parseOptions (in
// driver/) fills; each stage is handed the ones it reads.
