// Tests that the option table, the help, the scanner's letter list and the reading of
// the options tell the same story, row by row, so a new row cannot leave one behind.
#include "support/option_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/messages.h"
#include "console/packed_text.h"
#include "driver/options.h"
#include "support/settings.h"
#include "support/string.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The lines of a text, each without its line feed.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The value of field after a run of parseOptions.
int fieldValue(OptionField field, const Settings& settings, ReportStyle style) {
    switch (field) {
        case FIELD_TAB_WIDTH:
            return settings.tabWidth;
        case FIELD_PAGE_WIDTH:
            return settings.pageWidth;
        case FIELD_CONTEXT_LINES:
            return settings.contextLines;
        case FIELD_ENTRY_ORDER:
            return settings.entryOrder;
        case FIELD_IGNORE_ENTRY_SIZE:
            return settings.ignoreEntrySize;
        case FIELD_IGNORE_ENTRY_TIME:
            return settings.ignoreEntryTime;
        case FIELD_REPORT_STYLE:
            return style;
        case FIELD_NONE:
            break;
    }
    ADD_FAILURE() << "no field";
    return -1;
}

// One command line read by parseOptions into fresh settings.
struct Read {
    int result;
    int nextArgIndex;
    std::string output;
    Settings settings;
    ReportStyle style = SideBySide;
};

Read readOptions(std::vector<std::string> args) {
    args.insert(args.begin(), "fcomp");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    Read read;
    Pager pager;  // paging off, as for output that is no terminal
    pager.turnOff();
    OptionScanner scanner(static_cast<int>(args.size()), argv.data());
    CaptureStdout();
    read.result = parseOptions(&scanner, &read.settings, &read.style, &pager);
    read.output = GetCapturedStdout();
    read.nextArgIndex = scanner.nextArgIndex;
    return read;
}

TEST(OptionTable, EachLetterHasOneRow) {
    std::set<char> seen;
    for (const OptionSpec& row : OPTION_TABLE) {
        EXPECT_TRUE(row.letter >= 'A' && row.letter <= 'Z') << row.letter;
        EXPECT_TRUE(seen.insert(row.letter).second) << row.letter;
        EXPECT_EQ(findOption(row.letter), &row) << row.letter;
        EXPECT_EQ(findOption(static_cast<char>(row.letter + 32)), &row) << row.letter;
    }
    EXPECT_EQ(findOption('Q'), nullptr);
    EXPECT_EQ(findOption(':'), nullptr);
    EXPECT_EQ(findOption('\0'), nullptr);
}

// Each row's help lines have the help's form: "  /L" and the rest of the option form
// padded to column 9, or a further line indented to it; each ends with a line feed.
TEST(OptionTable, HelpLinesHaveTheListsForm) {
    for (const OptionSpec& row : OPTION_TABLE) {
        const std::string help = row.help;
        ASSERT_FALSE(help.empty()) << row.letter;
        EXPECT_EQ(help.back(), '\n') << row.letter;
        EXPECT_EQ(help.rfind(std::string("  /") + row.letter, 0), 0u) << row.letter;
        for (const std::string& line : linesOf(help)) {
            ASSERT_GT(line.size(), 9u) << line;
            EXPECT_NE(line[9], ' ') << line;
            if (line[2] == '/') {
                EXPECT_EQ(line.substr(0, 4), std::string("  /") + row.letter) << line;
                std::size_t formEnd = line.find(' ', 2);
                EXPECT_LE(formEnd, 8u) << line;
                EXPECT_EQ(line.find_first_not_of(' ', formEnd), 9u) << line;
            } else {
                EXPECT_EQ(line.substr(0, 9), std::string(9, ' ')) << line;
            }
        }
    }
}

// The help lists every row, in table order, and names no option letter the table lacks.
TEST(OptionTable, HelpListsEveryLetterAndNoOther) {
    const std::string help = HELP_TEXT;
    std::size_t at = 0;
    for (const OptionSpec& row : OPTION_TABLE) {
        std::size_t found = help.find(row.help, at);
        ASSERT_NE(found, std::string::npos) << row.letter;
        at = found + std::strlen(row.help);
    }
    std::set<char> named;
    for (std::size_t i = 0; i + 1 < help.size(); ++i)
        if (help[i] == '/' && help[i + 1] >= 'A' && help[i + 1] <= 'Z')
            named.insert(help[i + 1]);
    std::set<char> table;
    for (const OptionSpec& row : OPTION_TABLE) table.insert(row.letter);
    EXPECT_EQ(named, table);
    String unpacked(&MSG_HELP);
    ASSERT_NE(unpacked.text(), nullptr);
    EXPECT_EQ(std::string(unpacked.text()), help);
}

// The scanner's letter list holds each row in both cases, a colon after each case of a
// letter that takes a value, and nothing else.
TEST(OptionTable, LetterListIsTheTable) {
    std::string expected;
    for (const OptionSpec& row : OPTION_TABLE) {
        for (char letter : {row.letter, static_cast<char>(row.letter + 32)}) {
            expected += letter;
            if (row.kind == OPTION_VALUE)
                expected += ':';
        }
    }
    EXPECT_EQ(std::string(OPTION_LETTERS_TEXT), expected);
    String unpacked(&MSG_OPTION_LETTERS);
    ASSERT_NE(unpacked.text(), nullptr);
    EXPECT_EQ(std::string(unpacked.text()), expected);
}

// A row's start value is the settings' start value, and the help names it and the range.
TEST(OptionTable, DefaultsAndRangesAreTheSettingsAndTheHelps) {
    const Settings start;
    for (const OptionSpec& row : OPTION_TABLE) {
        const std::string help = row.help;
        if (row.numberField != FIELD_NONE) {
            EXPECT_EQ(fieldValue(row.numberField, start, SideBySide), row.initial) << row.letter;
            EXPECT_NE(help.find("(default " + std::to_string(row.initial) + ")"),
                      std::string::npos)
                << row.letter;
            std::string range = "from " + std::to_string(row.low);
            if (row.high != NO_UPPER_LIMIT)
                range += " to " + std::to_string(row.high);
            EXPECT_NE(help.find(range), std::string::npos) << row.letter;
            continue;
        }
        for (const OptionChoice& choice : row.choices) {
            if (choice.letter == '\0')
                break;
            if (choice.value == row.initial) {
                EXPECT_EQ(fieldValue(choice.field, start, SideBySide), row.initial) << row.letter;
                EXPECT_NE(help.find(std::string("(default ") + choice.letter + ")"),
                          std::string::npos)
                    << row.letter;
                break;  // the first letter of the start value is the one the help names
            }
        }
    }
}

// Every row is read as the table says: a flag sets its bits, each choice its field, a
// number at the ends of its range is taken and one beyond is not.
TEST(OptionTable, EveryRowIsReadAsTheTableSays) {
    for (const OptionSpec& row : OPTION_TABLE) {
        const std::string letter(1, row.letter);
        if (row.kind == OPTION_HELP)
            continue;  // ends the process; the options tests see it do so
        if (row.kind == OPTION_FLAG) {
            Read read = readOptions({"/" + letter, "a"});
            EXPECT_EQ(read.result, 0) << letter;
            EXPECT_EQ(read.nextArgIndex, 2) << letter;
            EXPECT_EQ(read.settings.flags, row.bits) << letter;
            continue;
        }
        for (const OptionChoice& choice : row.choices) {
            if (choice.letter == '\0')
                break;
            for (const std::vector<std::string>& args :
                 {std::vector<std::string>{"/" + letter + choice.letter, "a"},
                  std::vector<std::string>{"/" + letter, std::string(1, choice.letter), "a"}}) {
                Read read = readOptions(args);
                EXPECT_EQ(read.result, 0) << letter << choice.letter;
                EXPECT_EQ(read.nextArgIndex, static_cast<int>(args.size()))
                    << letter << choice.letter;
                EXPECT_EQ(fieldValue(choice.field, read.settings, read.style), choice.value)
                    << letter << choice.letter;
            }
        }
        if (row.numberField == FIELD_NONE)
            continue;
        struct Probe {
            int number;
            bool taken;
        };
        std::vector<Probe> probes = {{row.low, true}, {row.high, true}, {row.low - 1, false}};
        if (row.high != NO_UPPER_LIMIT)
            probes.push_back({row.high + 1, false});
        for (const Probe& probe : probes) {
            const std::string value = std::to_string(probe.number);
            Read read = readOptions({"/" + letter + value, "a"});
            EXPECT_EQ(read.result, 0) << letter << value;
            EXPECT_EQ(fieldValue(row.numberField, read.settings, read.style),
                      probe.taken ? probe.number : row.initial)
                << letter << value;
        }
    }
}

}  // namespace
