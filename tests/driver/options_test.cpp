// Tests of the option scanner and of reading the options into the settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/messages.h"
#include "console/packed_text.h"
#include "driver/options.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A writable argument vector with the program name in front and a null after the last.
class CommandLine {
public:
    // Puts the program name at index 0, as in a real argument vector, so the first argument of a
    // case has index 1. That is why a line with no arguments, or one that starts with a path, is
    // expected to leave nextArgIndex at 1.
    explicit CommandLine(const std::vector<std::string>& args) : texts(args) {
        texts.insert(texts.begin(), "fcomp");
        // The pointers are taken only after the insertion, because inserting moves the strings and
        // would leave earlier pointers stale. They stay valid only while texts is left unchanged.
        for (std::string& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
    // Counts the program name but not the closing null, so it is one less than the size of
    // pointers.
    int argc() const { return static_cast<int>(texts.size()); }
    char** argv() { return pointers.data(); }

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

// One expected result of nextOption. The letter is '?' where the scanner rejects what it read.
struct Scanned {
    int letter;
    const char* value;  // null for no value
};

// Calls the scanner once for each expected result and then once more, which has to report the end.
// The scanner keeps its place within a word between calls: "/NA" gives N on the first call and A
// on the second, and only then does the scan move to the next word.
TEST(NextOption, Scanning) {
    const char* letters = OPTION_LETTERS_TEXT;
    struct Case {
        std::vector<std::string> args;
        std::vector<Scanned> expected;  // every result before -1
        // Counted with the program name at 0. For "/T", "4", "a" it is 3, since T takes "4" as its
        // value and "a" at index 3 is the first word left.
        int indexAtEnd;                 // nextArgIndex once -1 was returned
    };
    // A letter with a value takes the rest of its word, so "/NT4" gives N and then T with "4". If
    // nothing follows in the word, the next word is the value, unless it is an option itself:
    // "/T", "/N" gives T without one. A word that is "/" alone or begins with "//" is consumed and
    // ends the options, so "/N", "//", "/A" stops at index 3 and A is never returned.
    const Case cases[] = {
        {{"/NA", "x"}, {{'N', nullptr}, {'A', nullptr}}, 2},
        {{"/t4"}, {{'t', "4"}}, 2},
        {{"/T", "4", "a"}, {{'T', "4"}}, 3},
        {{"/T"}, {{'T', nullptr}}, 2},
        {{"/T", "/N"}, {{'T', nullptr}, {'N', nullptr}}, 3},
        {{"/NT4", "b"}, {{'N', nullptr}, {'T', "4"}}, 2},
        {{"/Q"}, {{'?', nullptr}}, 2},
        {{"/:"}, {{'?', nullptr}}, 2},
        {{"/N", "//", "/A"}, {{'N', nullptr}}, 3},
        {{"//N", "/A"}, {}, 2},
        {{"/", "/A"}, {}, 2},
        {{"A", "/C"}, {}, 1},
        {{}, {}, 1},
    };
    for (const Case& c : cases) {
        CommandLine line(c.args);
        OptionScanner scanner(line.argc(), line.argv());
        // The label shows the first argument only, and the empty case needs a text of its own
        // because it has no args[0].
        std::string trace = c.args.empty() ? "(none)" : c.args[0];
        for (const Scanned& want : c.expected) {
            EXPECT_EQ(scanner.nextOption(letters), want.letter) << trace;
            // A missing value has to be a null pointer, not an empty string, so it is compared as
            // a pointer.
            if (want.value == nullptr) {
                EXPECT_EQ(scanner.optionValue, nullptr) << trace;
            } else {
                EXPECT_STREQ(scanner.optionValue, want.value) << trace;
            }
        }
        // The call that returns -1 also has to clear optionValue, so the value of the last option
        // does not linger after the end.
        EXPECT_EQ(scanner.nextOption(letters), -1) << trace;
        EXPECT_EQ(scanner.optionValue, nullptr) << trace;
        EXPECT_EQ(scanner.nextArgIndex, c.indexAtEnd) << trace;
    }
}

// Reads each command line into new settings and compares all of the listed fields, not just the
// one the option is about. An option that changed a neighbouring field would therefore fail its
// case too.
TEST(ParseOptions, CommandLines) {
    // The initial values are what the settings hold when no option changes them. A case with a
    // plain Expect{} says that the option was read but left everything as it was.
    struct Expect {
        std::int16_t tabWidth = 8, pageWidth = 79, contextLines = 1;
        std::uint16_t flags = 0;
        std::int16_t entryOrder = 3, ignoreEntrySize = 0, ignoreEntryTime = 0;
        ReportStyle style = SideBySide;
    };
    // Builds an expectation from the defaults plus the changes made in the passed function, so
    // that a case names only the fields that differ.
    auto with = [](auto change) {
        Expect e;
        change(e);
        return e;
    };
    struct Case {
        std::vector<std::string> args;
        // 0 when the options were read, 1 when a letter was refused. A value out of range is not a
        // refusal: "/T20" gives 0 and leaves the tab width at 8.
        int result;
        // Compared only when the result is 0, so the number given in a refused case has no effect.
        int firstPath;
        Expect expect;
    };
    // Several cases stand on both sides of a limit: tab widths 0 and 20 are ignored while 19 is
    // taken, and page width 19 is ignored while 20 is taken. The style letter after W must be
    // lower case, so "/WB" changes nothing, whereas O and G accept both cases. G reads one
    // character of its value: "/Gst" sets only the size, and ignoring the time as well takes "/Gs"
    // and "/Gt". A text that is no number reads as 0, which M accepts, as in "/Mx".
    const Case cases[] = {
        {{"/t4", "a"}, 0, 2, with([](Expect& e) { e.tabWidth = 4; })},
        {{"/T4", "a"}, 0, 2, with([](Expect& e) { e.tabWidth = 4; })},
        {{"/T", "4", "a"}, 0, 3, with([](Expect& e) { e.tabWidth = 4; })},
        {{"/T20"}, 0, 2, Expect{}},
        {{"/T0"}, 0, 2, Expect{}},
        {{"/T19"}, 0, 2, with([](Expect& e) { e.tabWidth = 19; })},
        {{"/W60"}, 0, 2, with([](Expect& e) { e.pageWidth = 60; })},
        {{"/W19"}, 0, 2, Expect{}},
        {{"/W20"}, 0, 2, with([](Expect& e) { e.pageWidth = 20; })},
        {{"/Wb"}, 0, 2, with([](Expect& e) { e.style = MessageLines; })},
        {{"/Wg"}, 0, 2, with([](Expect& e) { e.style = FileBlocks; })},
        {{"/WB"}, 0, 2, Expect{}},
        {{"/W60", "/Wb"}, 0, 3, with([](Expect& e) { e.pageWidth = 60; e.style = MessageLines; })},
        {{"/M0"}, 0, 2, with([](Expect& e) { e.contextLines = 0; })},
        {{"/Mx"}, 0, 2, with([](Expect& e) { e.contextLines = 0; })},
        {{"/M-1"}, 0, 2, Expect{}},
        {{"/M", " 7"}, 0, 3, with([](Expect& e) { e.contextLines = 7; })},
        {{"/Od"}, 0, 2, Expect{}},
        {{"/On", "/OT"}, 0, 3, Expect{}},  // a later value replaces an earlier one
        {{"/Oe"}, 0, 2, with([](Expect& e) { e.entryOrder = 2; })},
        {{"/OS"}, 0, 2, with([](Expect& e) { e.entryOrder = 4; })},
        {{"/Oz"}, 0, 2, Expect{}},
        {{"/O"}, 0, 2, Expect{}},
        {{"/Gst"}, 0, 2, with([](Expect& e) { e.ignoreEntrySize = 1; })},
        {{"/Gs", "/Gt"}, 0, 3, with([](Expect& e) { e.ignoreEntrySize = 1; e.ignoreEntryTime = 1; })},
        {{"/GT"}, 0, 2, with([](Expect& e) { e.ignoreEntryTime = 1; })},
        {{"/CS", "A", "B"}, 0, 2,
         with([](Expect& e) { e.flags = IGNORE_CASE | IGNORE_BLANKS; })},
        {{"A", "/C", "B"}, 0, 1, Expect{}},
        {{"/T"}, 0, 2, Expect{}},
        {{"/T", "/N"}, 0, 3, with([](Expect& e) { e.flags = LINE_NUMBERS; })},
        {{"/anbfx"}, 0, 2,
         with([](Expect& e) {
             // Five letters in one word each set a bit of their own, and the bits add up in flags
             // without clearing one another.
             e.flags = ALL_LINES | LINE_NUMBERS | IGNORE_TRAILING_BLANKS | FOLD_LINES | EXPAND_TABS;
         })},
        {{"/N", "//", "/A"}, 0, 3, with([](Expect& e) { e.flags = LINE_NUMBERS; })},
        {{"/", "/A"}, 0, 2, Expect{}},
        {{"/C"}, 0, 2, with([](Expect& e) { e.flags = IGNORE_CASE; })},
        {{}, 0, 1, Expect{}},
        {{"/Q", "A"}, 1, 2, Expect{}},
        {{"/NQ", "A"}, 1, 2, with([](Expect& e) { e.flags = LINE_NUMBERS; })},
        {{"/E", "A"}, 0, 2, with([](Expect& e) { e.flags = EXIT_STATUS; })},
        {{"/eN", "A"}, 0, 2, with([](Expect& e) { e.flags = EXIT_STATUS | LINE_NUMBERS; })},
        // /E before a rejected letter is read (so the usage exits as trouble, 2).
        {{"/EQ", "A"}, 1, 2, with([](Expect& e) { e.flags = EXIT_STATUS; })},
        {{"/Q", "/E", "A"}, 1, 2, Expect{}},
    };
    // Scanner, settings, style and pager are made anew for each case, so no option carries over
    // into the next.
    for (const Case& c : cases) {
        // The settings and the style that the options are read into.
        Settings settings;
        ReportStyle reportStyle = SideBySide;
        Pager pager;  // paging off, as for output that is no terminal
        pager.turnOff();
        CommandLine line(c.args);
        OptionScanner scanner(line.argc(), line.argv());
        std::string trace;
        for (const std::string& arg : c.args)
            trace += arg + " ";
        // The capture has to be closed by GetCapturedStdout before the next one starts, because
        // googletest allows one capture of standard output at a time.
        CaptureStdout();
        int result = parseOptions(&scanner, &settings, &reportStyle, &pager);
        std::string output = GetCapturedStdout();
        EXPECT_EQ(result, c.result) << trace;
        // A refusal prints the whole word, not just the bad letter: "/NQ" is shown as "/NQ". The
        // comparison uses args[0], so in a refused case the bad word has to be the first argument.
        EXPECT_EQ(output, c.result == 0 ? "" : BAD_OPTION_TEXT + c.args[0] + "\n") << trace;
        if (c.result == 0) {
            EXPECT_EQ(scanner.nextArgIndex, c.firstPath) << trace;
        }
        // The settings are compared after a refusal as well. Letters read before the bad one keep
        // their effect, so "/NQ" leaves LINE_NUMBERS set, while in "/Q", "/E" the second word is
        // never reached.
        const Expect& e = c.expect;
        EXPECT_EQ(settings.tabWidth, e.tabWidth) << trace;
        EXPECT_EQ(settings.pageWidth, e.pageWidth) << trace;
        EXPECT_EQ(settings.contextLines, e.contextLines) << trace;
        EXPECT_EQ(settings.flags, e.flags) << trace;
        EXPECT_EQ(settings.entryOrder, e.entryOrder) << trace;
        EXPECT_EQ(settings.ignoreEntrySize, e.ignoreEntrySize) << trace;
        EXPECT_EQ(settings.ignoreEntryTime, e.ignoreEntryTime) << trace;
        EXPECT_EQ(reportStyle, e.style) << trace;
    }
}

// The number is cut to 16 bits before its range is checked. A refused number leaves contextLines
// at its default of 1, and 32767 is the largest value that gets through unchanged.
TEST(ParseOptions, NumbersTakeTheirLow16Bits) {
    struct Case {
        const char* arg;
        std::int16_t contextLines;
    };
    // 65536 + 3 reads as 3; 32768 reads as -32768 and is refused.
    const Case cases[] = {{"/M65539", 3}, {"/M32768", 1}, {"/M32767", 32767}, {"/M+5", 5}};
    for (const Case& c : cases) {
        Settings settings;
        ReportStyle reportStyle = SideBySide;
        Pager pager;
        CommandLine line({c.arg});
        OptionScanner scanner(line.argc(), line.argv());
        // The result is 0 for the refused number too, so only contextLines shows whether it was
        // taken.
        EXPECT_EQ(parseOptions(&scanner, &settings, &reportStyle, &pager), 0) << c.arg;
        EXPECT_EQ(settings.contextLines, c.contextLines) << c.arg;
    }
}

TEST(ParseOptions, HelpEndsTheProcessWithCode1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Help calls for the end of the process, so the statement runs in a child process and the test
    // looks at its exit code. Standard output goes to /dev/null to keep the help text out of the
    // test log, and a failed redirection exits with 2 so that it cannot pass for the expected 1.
    EXPECT_EXIT(
        {
            if (std::freopen("/dev/null", "w", stdout) == nullptr)
                std::exit(2);
            Settings settings;
            ReportStyle reportStyle = SideBySide;
            Pager pager;  // paging off, as for output that is no terminal
            pager.turnOff();
            CommandLine line({"/N", "/I", "A"});
            OptionScanner scanner(line.argc(), line.argv());
            parseOptions(&scanner, &settings, &reportStyle, &pager);
        },
        testing::ExitedWithCode(1), "");
}

// On a host where paths begin with "/", an argument can look like an option and still be a path.
// It counts as a path when it names an existing entry or holds a further "/" after the first. Such
// an argument ends the options, and firstPath is its index.
TEST(ParseOptions, AHostPathBeginningWithTheSwitchCharacterEndsTheOptions) {
    // A directory of the host root that exists on every Linux machine, and a letter
    // group that no help line lists (T with a value that is no number).
    const std::string missing = "/tmp/fcomp-options-missing/a.txt";
    struct Case {
        std::vector<std::string> args;
        int firstPath;       // 0: the options were refused
        std::uint16_t flags;
        std::int16_t tabWidth;
    } cases[] = {
        {{"/tmp", "/tmp"}, 1, 0, 8},                     // names an existing entry
        {{missing, "b"}, 1, 0, 8},                       // holds a further "/"
        {{"/tmp/x/"}, 1, 0, 8},
        {{"/N", missing, "b"}, 2, LINE_NUMBERS, 8},      // options in front keep working
        {{"/T4", "/NA", "/tmp"}, 3, LINE_NUMBERS | ALL_LINES, 4},
        {{"/T", "/tmp"}, 2, 0, 8},                       // T gets no value from a path
        {{"/T", "4", "/tmp"}, 3, 0, 4},
        {{"/N", "//", "/tmp"}, 3, LINE_NUMBERS, 8},
        {{"/Q", "a"}, 0, 0, 8},                          // no such entry: still an option
        {{"/NA", "a"}, 2, LINE_NUMBERS | ALL_LINES, 8},
    };
    // For "/T4", "/NA", "/tmp" the first two words are read as options, giving tab width 4 and two
    // flags, and the scan stops at index 3. For "/T", "/tmp" the path is not used up as the value
    // of T, so the width stays 8 and the first path is at index 2.
    for (const Case& c : cases) {
        Settings settings;
        ReportStyle reportStyle = SideBySide;
        Pager pager;  // paging off, as for output that is no terminal
        pager.turnOff();
        CommandLine line(c.args);
        OptionScanner scanner(line.argc(), line.argv());
        CaptureStdout();
        int result = parseOptions(&scanner, &settings, &reportStyle, &pager);
        std::string output = GetCapturedStdout();
        // Turns both sides into a yes or no: a firstPath of 0 cannot be a real index, since 0 is
        // the program name, and so it marks the refused case.
        EXPECT_EQ(result != 0, c.firstPath == 0) << c.args[0];
        if (c.firstPath != 0) {
            EXPECT_EQ(scanner.nextArgIndex, c.firstPath) << c.args[0];
        }
        EXPECT_EQ(settings.flags, c.flags) << c.args[0];
        EXPECT_EQ(settings.tabWidth, c.tabWidth) << c.args[0];
        EXPECT_EQ(output, c.firstPath == 0 ? BAD_OPTION_TEXT + c.args[0] + "\n" : "") << c.args[0];
    }
}

// Help ends the process as trouble: 1, or 2 when /E was read before /I.
TEST(ParseOptions, HelpAfterExitStatusEndsWithCode2) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    // The order of the letters decides the code. With "/I" in front the process ends before "/E"
    // is read, so the code is 1, while "/EI" has already set the flag within the same word and
    // gives 2.
    const Case cases[] = {
        {{"/E", "/I", "A"}, 2},
        {{"/EI", "A"}, 2},
        {{"/I", "/E", "A"}, 1},
    };
    for (const Case& c : cases) {
        // A failed redirection exits with 3 here, because 1 and 2 are both expected codes in this
        // table.
        EXPECT_EXIT(
            {
                if (std::freopen("/dev/null", "w", stdout) == nullptr)
                    std::exit(3);
                // The exit code reads /E from the settings the options are read into.
                Settings settings;
                ReportStyle reportStyle = SideBySide;
                Pager pager;  // paging off, as for output that is no terminal
                pager.turnOff();
                CommandLine line(c.args);
                OptionScanner scanner(line.argc(), line.argv());
                parseOptions(&scanner, &settings, &reportStyle, &pager);
            },
            testing::ExitedWithCode(c.code), "")
            << c.args[0];
    }
}

// In the letter table a colon after a letter marks an option that takes a value. Each letter has
// to be there in upper and lower case with the same marking, or "/t4" and "/T4" would be scanned
// differently.
TEST(ParseOptions, OptionLettersHoldTheTable) {
    const std::string letters = OPTION_LETTERS_TEXT;
    for (char c : std::string("ABCEFNSXI")) {
        // Adding 32 turns an ASCII capital into its small letter, for example 'A' (65) into 'a'
        // (97).
        for (char l : {c, static_cast<char>(c + 32)}) {
            std::size_t at = letters.find(l);
            // Has to stop the test on failure: npos + 1 wraps to 0, and the next check would then
            // look at the first letter of the table instead.
            ASSERT_NE(at, std::string::npos) << l;
            // If the letter is the last one, at + 1 equals the length, where std::string yields a
            // null character, so the check still holds.
            EXPECT_NE(letters[at + 1], ':') << l;
        }
    }
    for (char c : std::string("GMOTW")) {
        for (char l : {c, static_cast<char>(c + 32)}) {
            std::size_t at = letters.find(l);
            ASSERT_NE(at, std::string::npos) << l;
            EXPECT_EQ(letters[at + 1], ':') << l;
        }
    }
}

}  // namespace

namespace {

// Options read from the text of a variable: words at blanks and tabs, each read as a
// command-line argument would be; a bad word is named with the variable.
TEST(ParseOptionText, WordsOfTheVariable) {
    struct TextCase {
        const char* text;       // null: the variable is unset
        int result;
        std::string shown;      // what the reading prints (the stream of the Linux view
                                // aside: these cases print on standard output)
        std::uint16_t flags;
        ReportStyle style;
        std::int16_t pageWidth;
    };
    // "/NA /T 4" succeeds because T takes the word "4" as its value; a word left over that is no
    // option is refused, as "a.txt" is. Reading stops at the first bad word and keeps what came
    // before it: "/N /Q /A" leaves LINE_NUMBERS set and never reaches A. The word "//" is refused
    // here, although on the command line it ends the options.
    const std::vector<TextCase> cases = {
        {nullptr, 0, "", 0, SideBySide, DEFAULT_PAGE_WIDTH},
        {"", 0, "", 0, SideBySide, DEFAULT_PAGE_WIDTH},
        {" \t ", 0, "", 0, SideBySide, DEFAULT_PAGE_WIDTH},
        {"/N", 0, "", LINE_NUMBERS, SideBySide, DEFAULT_PAGE_WIDTH},
        {"  /N\t/Wc /W60  ", 0, "", LINE_NUMBERS, CompilerLines, 60},
        {"/NA /T 4", 0, "", LINE_NUMBERS | ALL_LINES, SideBySide, DEFAULT_PAGE_WIDTH},
        {"/Q", 1, std::string(BAD_OPTION_TEXT) + "/Q (in FCOMP)\n", 0, SideBySide,
         DEFAULT_PAGE_WIDTH},
        {"/N /Q /A", 1, std::string(BAD_OPTION_TEXT) + "/Q (in FCOMP)\n", LINE_NUMBERS, SideBySide,
         DEFAULT_PAGE_WIDTH},
        {"/N a.txt", 1, std::string(BAD_OPTION_TEXT) + "a.txt (in FCOMP)\n", LINE_NUMBERS,
         SideBySide, DEFAULT_PAGE_WIDTH},
        {"/N // /A", 1, std::string(BAD_OPTION_TEXT) + "// (in FCOMP)\n", LINE_NUMBERS,
         SideBySide, DEFAULT_PAGE_WIDTH},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
        Settings settings;
        ReportStyle style = SideBySide;
        Pager pager;
        pager.turnOff();
        CaptureStdout();
        // The text is handed over directly and the name only serves the message, so the test does
        // not touch the environment.
        int result = parseOptionText(c.text, OPTIONS_VARIABLE, &settings, &style, &pager);
        EXPECT_EQ(GetCapturedStdout(), c.shown);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(settings.flags, c.flags);
        EXPECT_EQ(style, c.style);
        EXPECT_EQ(settings.pageWidth, c.pageWidth);
    }
}

}  // namespace
