// The option settings of a run and the global report style.
#pragma once

#include <cstdint>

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

struct Settings {
    std::int16_t tabWidth = 8;         // distance between tab stops, 1 to 19
    std::int16_t pageWidth = 79;       // listing width, 20 or more
    std::int16_t contextLines = 1;     // unchanged lines listed around a difference
    std::uint16_t flags = 0;           // the bits above
    std::int16_t entryOrder = 3;       // EntryOrder: 1 Name, 2 Extension, 3 Date, 4 Size
    std::int16_t ignoreEntrySize = 0;  // 1: namesakes are not compared by size
    std::int16_t ignoreEntryTime = 0;  // 1: namesakes are not compared by date and time
};

enum ReportStyle { SideBySide = 0, MessageLines = 1, FileBlocks = 2 };

// The one settings record and the report style, both set only by parseOptions (in
// driver/); every stage reads them.
extern Settings settings;
extern ReportStyle reportStyle;
