// End-to-end runs of the Linux view (/L): host names in headers, entry lines and every
// report style, the Linux entry line with dotfiles and its cut mark, a directory against
// a file, the report stream and exit codes, the FCOMP variable, and the DOS view kept.
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <sstream>

#include "console/messages.h"
#include "e2e_runner.h"

namespace {

using e2e::Outcome;
using e2e::Sandbox;

// Two small directories: a text that differs, a dotfile on one side, a long name whose
// sizes differ, and a text that is alike; all dated 2026-12-20 09:30.
void populate(const Sandbox& box) {
    box.write("old/ChangeLog", "a\nb\nc\n");
    box.write("new/ChangeLog", "a\nB\nc\n");
    box.write("old/.hidden", "x\n");
    // The sizes are part of the expected entry lines: "yy\n" is 3 bytes and "yy\nmore\n" is 8, the
    // numbers handed to linuxEntry() later. A change of these texts must be carried over there.
    box.write("old/a_very_long_file_name_indeed.txt", "yy\n");
    box.write("new/a_very_long_file_name_indeed.txt", "yy\nmore\n");
    box.write("old/same.txt", "s\n");
    box.write("new/same.txt", "s\n");
    box.write("notes/todo.txt", "one\ntwo\n");
    box.write("notes/todo.bak", "one\n");
    // The member ChangeLog has "X" where the two files have "b" and "B", so a listing shows which
    // of the three texts was read.
    box.write("arc.zip", e2e::zipBytes({{"ChangeLog", "a\nX\nc\n"}, {"dir/inner.txt", "q\n"}}));
    // Times are set after all the writes, because a write would set the modification time anew.
    // They must agree with the date and time that linuxEntry() has fixed in its format.
    for (const char* file : {"old/ChangeLog", "new/ChangeLog", "old/.hidden",
                             "old/a_very_long_file_name_indeed.txt",
                             "new/a_very_long_file_name_indeed.txt", "old/same.txt",
                             "new/same.txt", "notes/todo.txt", "notes/todo.bak"})
        box.setTime(file, 2026, 12, 20, 9, 30);
}

// The Linux entry line as the listing shows it.
std::string linuxEntry(long size, const std::string& name) {
    // The part before the name takes 27 characters: 9 for the size, 10 for the date, 5 for the
    // time and three blanks. The buffer has ample room for it, and the name is joined on as a
    // string, so its length does not matter here.
    char line[64];
    std::snprintf(line, sizeof line, "%9ld 2026-12-20 09:30 ", size);
    return line + name;
}

// One run and its exact result: expected is the whole of standard output, not a part of it, and
// env holds NAME=value settings for that run alone.
struct ListingCase {
    const char* title;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string expected;
    int status;
};

// Runs each case in one shared sandbox and compares the complete listing, so a case must not leave
// changed files behind for those after it. The expected exit code is 1 for a difference and 0 for
// none, without /E being given.
TEST(LinuxViewRuns, HeadersAndEntryLines) {
    Sandbox box;
    populate(box);
    const std::string longName = "a_very_long_file_name_indeed.txt";
    // A cell has 38 columns: 37 of the entry and one for the mark. As the name starts after 27
    // characters, ten of its letters remain, which gives "a_very_lon>".
    const std::string cutOld = linuxEntry(3, longName).substr(0, 37) + ">";
    const std::string cutNew = linuxEntry(8, longName).substr(0, 37) + ">";
    // In a UTF-8 locale the mark is the ellipsis, one column wide but three bytes long. The cell
    // is then 40 bytes for the same 38 columns.
    const std::string cutUtf8Old = linuxEntry(3, longName).substr(0, 37) + "\xE2\x80\xA6";
    const std::string cutUtf8New = linuxEntry(8, longName).substr(0, 37) + "\xE2\x80\xA6";
    // An entry found only on side 1 has '>' in the middle column and an empty second cell. A text
    // line found only on side 1 has '<' instead, as the .BAK case below expects.
    const std::string dotfile = e2e::row(linuxEntry(2, ".hidden"), '>', "");
    // Folding breaks the 59 characters of a long entry after column 38, so the second row holds
    // the remaining 21, taken with substr(38), and a blank in place of the marker.
    const std::vector<ListingCase> cases = {
        {"two directories, a cut name marked",
         {"/L", "old", "new"},
         {},
         e2e::header("old/", "new/") + e2e::rule() + dotfile +
             // the cut cells are longer in bytes than row() keeps: built by hand
             cutOld + " + " + cutNew + "\n" + e2e::rule(),
         1},
        {"the cut mark of a UTF-8 locale",
         {"/L", "old/", "new/"},
         {"LC_ALL=C.UTF-8"},
         e2e::header("old/", "new/") + e2e::rule() + dotfile + cutUtf8Old + " + " + cutUtf8New +
             "\n" + e2e::rule(),
         1},
        {"folded: the long name whole",
         {"/L", "/F", "old", "new"},
         {},
         e2e::header("old/", "new/") + e2e::rule() + dotfile +
             e2e::row(linuxEntry(3, longName), '+', linuxEntry(8, longName)) +
             e2e::row(linuxEntry(3, longName).substr(38), ' ', linuxEntry(8, longName).substr(38)) +
             e2e::rule(),
         1},
        {"a file carried into a directory by its host name",
         {"/L", "old/ChangeLog", "new"},
         {},
         e2e::header("old/ChangeLog", "new/ChangeLog") + e2e::numberedRule(1, 1) +
             e2e::row("a", '|', "a") + e2e::row("b", '+', "B") + e2e::row("c", '|', "c") +
             e2e::rule(),
         1},
        {"a directory against a file: the file of its name inside",
         {"/L", "old", "new/ChangeLog"},
         {},
         e2e::header("old/ChangeLog", "new/ChangeLog") + e2e::numberedRule(1, 1) +
             e2e::row("a", '|', "a") + e2e::row("b", '+', "B") + e2e::row("c", '|', "c") +
             e2e::rule(),
         1},
        {"the .BAK partner by its host name beside the file",
         {"/L", "notes/todo.txt"},
         {},
         e2e::header("notes/todo.txt", "notes/todo.bak") + e2e::numberedRule(1, 1) +
             e2e::row("one", '|', "one") + e2e::row("two", '<', "") + e2e::rule(),
         1},
#ifdef PKUNZIP_BINARY
        {"a member by the archive's path and its name",
         {"/L", "old/ChangeLog", "arc.zip"},
         {},
         e2e::header("old/ChangeLog", "arc.zip/ChangeLog") + e2e::numberedRule(1, 1) +
             e2e::row("a", '|', "a") + e2e::row("b", '+', "X") + e2e::row("c", '|', "c") +
             e2e::rule(),
         1},
#endif
        {"a long first path stays apart from the second",
         {"/L", "old/../old/../old/../old/../old/same.txt", "new/same.txt"},
         {},
         "old/../old/../old/../old/../old/same.txt new/same.txt\n" + e2e::rule(),
         0},
        {"alike texts by the paths as given",
         {"/L", "./old/same.txt", "new//same.txt"},
         {},
         e2e::header("./old/same.txt", "new//same.txt") + e2e::rule(),
         0},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.title);
        Outcome run = box.fcomp(c.args, c.env);
        EXPECT_EQ(run.out, c.expected);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, c.status);
    }
}

// The file names the report lines of a run name: "Warning NAME N:", "File NAME:" or
// "NAME:N:" by the style.
std::vector<std::string> reportedNames(const std::string& out, const std::string& style) {
    // The patterns are static so that they are compiled once for all calls. Each is anchored at
    // the start of the line and takes the name as a run of non-blank characters, so a name with a
    // blank in it would not be recognised.
    static const std::regex warning("^Warning (\\S+) [0-9]+: ");
    static const std::regex block("^File (\\S+):$");
    static const std::regex compiler("^(\\S+):[0-9]+: ");
    // A style other than /Wb and /Wg is read as compiler lines.
    const std::regex& form = style == "/Wb" ? warning : style == "/Wg" ? block : compiler;
    std::vector<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        // Rules, headers and the numbered text lines below a "File NAME:" line do not match and
        // are passed over. The name is copied at once, since the match points into line, which the
        // next getline overwrites.
        if (std::regex_search(line, match, form))
            names.push_back(match[1]);
    }
    return names;
}

// Checks the names in two ways: each one reported must lead to something that exists below the
// sandbox, and certain names must turn up at least once per style. The first check alone would
// also pass if a style named the wrong existing file.
TEST(LinuxViewRuns, EveryReportStyleNamesPathsThatExist) {
    Sandbox box;
    populate(box);
    // Each of these pairs must hold a difference, because the loop expects exit code 1 and at
    // least one reported name from every run.
    const std::vector<std::vector<std::string>> pairs = {
        {"old", "new"},
        {"/A", "old", "new"},
        {"old/ChangeLog", "new/ChangeLog"},
        {"old", "new/ChangeLog"},
        {"notes/todo.txt"},
        {"old", "arc.zip"},
#ifdef PKUNZIP_BINARY
        {"old/ChangeLog", "arc.zip"},
#endif
    };
    for (const std::string style : {"/Wb", "/Wg", "/Wc"}) {
        // Names are gathered over all pairs of a style, since no single pair brings up every name
        // looked for at the end. The set drops repeats, so the count there is 1 however often a
        // name was reported.
        std::set<std::string> seen;
        for (const auto& pair : pairs) {
            std::vector<std::string> args = {"/L", style};
            args.insert(args.end(), pair.begin(), pair.end());
            SCOPED_TRACE(style + " " + pair.back());
            Outcome run = box.fcomp(args);
            EXPECT_EQ(run.status, 1);
            const std::vector<std::string> names = reportedNames(run.out, style);
            EXPECT_FALSE(names.empty()) << run.out;
            for (const std::string& name : names) {
                struct stat info;
                EXPECT_EQ(stat(box.path(name).c_str(), &info), 0) << name << " in\n" << run.out;
                seen.insert(name);
            }
        }
        SCOPED_TRACE(style);
        // Entries are named by their own paths, texts by the paths given.
        for (const char* name : {"old/.hidden", "old/ChangeLog", "new/ChangeLog",
                                 "new/a_very_long_file_name_indeed.txt", "new/", "notes/todo.bak"})
            EXPECT_EQ(seen.count(name), 1u) << name;
    }
}

// Reads the sort order back from a report listing. All files have the same size and time, so only
// their names can decide the order.
TEST(LinuxViewRuns, NameOrdersByHostNames) {
    Sandbox box;
    for (const char* file : {"one/a.txt", "one/B.txt", "one/c.log", "one/.z", "two/a.txt"}) {
        box.write(file, "x\n");
        box.setTime(file, 2026, 12, 20, 9, 30);
    }
    struct OrderCase {
        const char* order;
        std::vector<std::string> names;  // the names of side 1 in the listing, in order
    };
    // Names go by byte value, so '.' comes before capitals and capitals before small letters. By
    // extension, ".z" still comes first, though "z" would sort after "txt": a leading dot starts
    // no extension. B.txt and a.txt share an extension and fall back to name order.
    const std::vector<OrderCase> cases = {
        {"/On", {".z", "B.txt", "a.txt", "c.log"}},
        {"/Oe", {".z", "c.log", "B.txt", "a.txt"}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.order);
        // /A is needed because a.txt is alike on both sides and would otherwise not be listed; /Wc
        // puts each name at the start of a line of its own.
        Outcome run = box.fcomp({"/L", "/A", "/Wc", c.order, "one", "two"});
        std::vector<std::string> names;
        std::istringstream lines(run.out);
        std::string line;
        // Keeps the lines of side 1 and cuts the name out between "one/" and the first colon: in
        // "one/B.txt:" the colon is at 9, so substr(4, 5) gives "B.txt".
        while (std::getline(lines, line))
            if (line.rfind("one/", 0) == 0 && line.find(':') != std::string::npos)
                names.push_back(line.substr(4, line.find(':') - 4));
        EXPECT_EQ(names, c.names) << run.out;
    }
}

// Pins the NAME:LINE: TEXT form in both views on the same pair of files. A changed line gives one
// report line for side 1 and then one for side 2.
TEST(LinuxViewRuns, CompilerLinesInBothViews) {
    Sandbox box;
    populate(box);
    Outcome linux = box.fcomp({"/L", "/Wc", "old/ChangeLog", "new/ChangeLog"});
    EXPECT_EQ(linux.out, "old/ChangeLog:2: b\nnew/ChangeLog:2: B\n" + e2e::rule());
    EXPECT_EQ(linux.status, 1);
    // The DOS view names the DOS paths, as the Warning lines of /Wb do.
    Outcome dos = box.fcomp({"/Wc", "old/ChangeLog", "new/ChangeLog"});
    Outcome warnings = box.fcomp({"/Wb", "old/ChangeLog", "new/ChangeLog"});
    // DOS names are in capitals with backslashes and at most eight letters before the extension,
    // so ChangeLog becomes CHANGELO.
    EXPECT_EQ(dos.out, "OLD\\CHANGELO:2: b\nNEW\\CHANGELO:2: B\n" + e2e::rule());
    EXPECT_EQ(warnings.out,
              "Warning OLD\\CHANGELO 2: b\nWarning NEW\\CHANGELO 2: B\n" + e2e::rule());
    // The files differ, yet the DOS view ends with 0 as long as /E is not given; the same
    // comparison under /L ended with 1 above.
    EXPECT_EQ(dos.status, 0);
    // A side without the line: the number after its last line and an empty text.
    Outcome shorter = box.fcomp({"/L", "/Wc", "notes/todo.txt"});
    EXPECT_EQ(shorter.out, "notes/todo.txt:2: two\nnotes/todo.bak:2: \n" + e2e::rule());
}

// One run judged by its streams and exit code; the listing itself is not compared, only whether
// there is one.
struct StreamCase {
    const char* title;
    std::vector<std::string> args;
    int status;
    bool listing;        // standard output holds a listing (else nothing)
    std::string errorIn;  // text standard error holds ("" for nothing)
};

// Under /L the exit codes are 0 for alike, 1 for different and 2 for trouble, and an error goes to
// standard error with nothing on standard output, so a script can tell a listing from a failure.
TEST(LinuxViewRuns, ReportsOnStandardErrorAndTheExitCodesOfE) {
    Sandbox box;
    populate(box);
    const std::vector<StreamCase> cases = {
        {"alike", {"/L", "old/same.txt", "new/same.txt"}, 0, true, ""},
        {"different", {"/L", "old/ChangeLog", "new/ChangeLog"}, 1, true, ""},
        {"different directories", {"/L", "old", "new"}, 1, true, ""},
        {"a missing path", {"/L", "old/nothing", "new"}, 2, false, "Error old/nothing 0: "},
        {"a missing second path", {"/L", "old", "new/nothing"}, 2, false, "Error new/nothing 0: "},
        {"a missing namesake of a file", {"/L", "old/.hidden", "new"}, 2, false,
         "Error new/.hidden 0: "},
        {"a missing partner", {"/L", "old/ChangeLog"}, 2, false, "Error old/ChangeLog.bak 0: "},
        {"a missing namesake in the directory", {"/L", "notes", "old/ChangeLog"}, 2, false,
         "Error notes/ChangeLog 0: "},
        {"a third path", {"/L", "a", "b", "c"}, 2, false, "Error c"},
        {"in a report style too", {"/L", "/Wc", "old/nothing", "new"}, 2, false, "Error "},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.title);
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(!run.out.empty(), c.listing) << run.out;
        if (c.errorIn.empty())
            EXPECT_EQ(run.err, "");
        else
            EXPECT_NE(run.err.find(c.errorIn), std::string::npos) << run.err;
    }
    // The DOS view keeps its error lines on standard output and its exit code 1.
    Outcome dos = box.fcomp({"old/nothing", "new"});
    EXPECT_EQ(dos.err, "");
    // rfind with position 0 can match only at the very start, so this tests that the output begins
    // with "Error ".
    EXPECT_EQ(dos.out.rfind("Error ", 0), 0u) << dos.out;
    EXPECT_EQ(dos.status, 1);
}

// Without /L, a directory against a file is not turned into a comparison with the file of the same
// name inside it: the listing opens with the directory's own DOS path and has its entries.
TEST(LinuxViewRuns, TheDosViewKeepsTheListingOfADirectoryAgainstAFile) {
    Sandbox box;
    populate(box);
    Outcome run = box.fcomp({"old", "new/ChangeLog"});
    EXPECT_EQ(run.out.rfind(".\\OLD\\", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("CHANGELO"), std::string::npos) << run.out;
    EXPECT_EQ(run.status, 0);
}

// One setting of FCOMP together with a command line. Only the beginning of the output is compared,
// which is enough to tell the view, the report style or the message.
struct VariableCase {
    const char* title;
    std::string variable;           // the value of FCOMP
    std::vector<std::string> args;  // the command line
    std::string outStart;           // what standard output (or error) begins with
    int status;
    bool onError = false;           // outStart is on standard error, standard output empty
};

// Covers how options from FCOMP join those of the command line: they serve as defaults, the
// command line overrides them, and a bad word is reported with its source.
TEST(LinuxViewRuns, DefaultOptionsFromTheVariable) {
    Sandbox box;
    populate(box);
    const std::vector<std::string> texts = {"old/ChangeLog", "new/ChangeLog"};
    // Puts options in front of the two paths. The vector is taken by value, so each call changes
    // and returns its own copy.
    auto with = [&](std::vector<std::string> front) {
        front.insert(front.end(), texts.begin(), texts.end());
        return front;
    };
    // The view in force when a bad option is met decides how it is reported: "/Q" alone gives 1 on
    // standard output, "/L /Q" gives 2 on standard error. The width case checks only the start of
    // the header, which does not show the width; the rule line measured after the loop does.
    const std::vector<VariableCase> cases = {
        {"the Linux view by default", "/L", texts, "old/ChangeLog  ", 1},
        {"words at blanks and tabs", " /L \t/Wc ", texts, "old/ChangeLog:2: b\n", 1},
        {"grouped letters", "/LN", texts, "old/ChangeLog  ", 1},
        {"the command line wins", "/L /Wc", with({"/Wb"}), "Warning old/ChangeLog 2: b\n", 1},
        {"a width given twice: the command line's", "/L /W40", with({"/W60"}),
         e2e::header("old/ChangeLog", "new/ChangeLog").substr(0, 10), 1},
        {"empty", "", texts, "OLD\\CHANGELO  ", 0},
        {"a bad option named as from the variable", "/Q", texts,
         "Unknown option: /Q (in FCOMP)\nUsage:", 1},
        {"after /L a bad option gives 2, on standard error", "/L /Q", texts,
         "Unknown option: /Q (in FCOMP)\nUsage:", 2, true},
        {"a path is no option", "/L old", texts, "Unknown option: old (in FCOMP)\n", 2, true},
        {"a bad option of the command line is not", "/L", with({"/Q"}),
         "Unknown option: /Q\nUsage:", 2, true},
        {"no path: the usage", "/L", {}, "Usage:", 2, true},
        {"one directory: the usage", "/L", {"old"}, "Usage:", 2, true},
    };
    for (const VariableCase& c : cases) {
        SCOPED_TRACE(c.title);
        // For the empty case this sets FCOMP to an empty value, which is not the same as leaving
        // it unset.
        Outcome run = box.fcomp(c.args, {"FCOMP=" + c.variable});
        const std::string& shown = c.onError ? run.err : run.out;
        // Output shorter than outStart makes substr return what there is, so the comparison fails
        // with a message and does not throw.
        EXPECT_EQ(shown.substr(0, c.outStart.size()), c.outStart) << shown;
        EXPECT_EQ(c.onError ? run.out : run.err, "");
        EXPECT_EQ(run.status, c.status);
    }
    // The width the command line gave, 60, is the one the rule line has.
    Outcome width = box.fcomp(with({"/W60"}), {"FCOMP=/L /W40"});
    // The rule is the second line of the listing, and getline drops the newline, so its size is
    // the width in columns.
    std::istringstream lines(width.out);
    std::string header, rule;
    std::getline(lines, header);
    std::getline(lines, rule);
    EXPECT_EQ(rule.size(), 60u) << width.out;
}

// The DOS view stays byte for byte that of the program before the Linux view: the same
// runs give the same output and exit codes as the kept baseline build, where there is one.
TEST(LinuxViewRuns, TheDosViewIsTheBaselines) {
    const char* baseline = "/work/baseline/fcomp";
    struct stat info;
    // Without the baseline build the test is skipped, not failed, so the suite also runs on
    // machines that do not have it.
    if (stat(baseline, &info) != 0)
        GTEST_SKIP() << "no baseline build at " << baseline;
    Sandbox box;
    populate(box);
    // Failing runs belong here too: a bad option, a missing path and a single directory must keep
    // their messages and exit codes as well.
    const std::vector<std::vector<std::string>> runs = {
        {"old", "new"},
        {"/A", "old", "new"},
        {"/Wb", "old", "new"},
        {"/Wg", "/A", "old", "new"},
        {"old/ChangeLog", "new/ChangeLog"},
        {"/N", "old/ChangeLog", "new"},
        {"old", "new/ChangeLog"},
        {"notes/todo.txt"},
        {"/E", "old/nothing", "new"},
        {"/F", "/W40", "old", "new"},
        {"/Q", "old", "new"},
        {"old"},
        {"/Wb", "old"},
        {"/E", "old/ChangeLog", "new/nothing"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args.back());
        Outcome now = box.fcomp(args);
        // Both programs run on the same sandbox, so names, sizes and times are equal and a
        // difference can come only from the programs.
        Outcome before = box.program(baseline, args, {}, false);
        EXPECT_EQ(now.out, before.out);
        EXPECT_EQ(now.err, before.err);
        EXPECT_EQ(now.status, before.status);
    }
}

// Texts past the DOS view's limits: 1,100,000 lines list in the Linux view, with line
// numbers of seven digits in the rules and the /N cells, where the DOS view ends with
// its fatal line; a file of 4 GiB (sparse) is named with the Linux view's reason.
TEST(LinuxViewRuns, TextsPastTheDosViewLimits) {
    using e2e::header;
    using e2e::row;
    using e2e::rule;
    Sandbox box;
    std::string lines;
    // Each line holds its own number, so the expected rows follow from the line numbers. 1,100,000
    // lines are more than the 1,048,576 that the DOS view takes.
    for (int i = 1; i <= 1100000; ++i) lines += std::to_string(i) + "\n";
    const std::string changed = "1050001\n";
    std::string other = lines;
    // The search starts at the newline before the number to find a whole line, and the +1 leaves
    // that newline in place. "changed" has seven letters like "1050001", so the two files stay
    // equal in size.
    other.replace(other.find("\n" + changed) + 1, changed.size(), "changed\n");
    box.write("many.txt", lines);
    box.write("other.txt", other);
    ASSERT_EQ(truncate(box.path("huge.txt").c_str(), 0), -1);  // not there yet
    box.write("huge.txt", "");
    // truncate does not create a file, hence the empty write before it. Growing the file to 2^32
    // bytes leaves a hole, which reads as zeros and needs next to no disk space.
    ASSERT_EQ(truncate(box.path("huge.txt").c_str(), 0x100000000LL), 0);
    // Each half of the rule opens with the number of its first context line, 1050000, one before
    // the changed line. The second half begins at offset 39.
    std::string numbered = rule();
    numbered.replace(0, 7, "1050000");
    numbered.replace(39, 7, "1050000");
    // The first cell is padded to 39 characters. For the second, the cases cut the padding off
    // with substr(0, 15): seven digits, the marker and seven characters of text.
    auto cell = [](int number, char marker, const std::string& text) {
        std::string c = std::to_string(number) + marker + text;
        c.resize(39, ' ');
        return c;
    };
    // With /N the numbers stand in the cells, so this rule has none and keeps a blank between its
    // halves: 39 + 1 + 39 columns.
    const std::string plainRule = std::string(39, '-') + " " + std::string(39, '-') + "\n";
    const struct {
        const char* title;
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {"the Linux view lists them",
         {"/L", "many.txt", "other.txt"},
         header("many.txt", "other.txt") + numbered + row("1050000", '|', "1050000") +
             row("1050001", '+', "changed") + row("1050002", '|', "1050002") + rule(),
         "",
         1},
        {"numbered cells of seven digits",
         {"/L", "/N", "many.txt", "other.txt"},
         std::string("many.txt").append(32, ' ') + "other.txt\n" + plainRule + cell(1050000, ' ', "1050000") + " " +
             cell(1050000, ' ', "1050000").substr(0, 15) + "\n" + cell(1050001, '+', "1050001") +
             " " + cell(1050001, '+', "changed").substr(0, 15) + "\n" + cell(1050002, ' ', "1050002") +
             " " + cell(1050002, ' ', "1050002").substr(0, 15) + "\n" + plainRule,
         "",
         1},
        {"the DOS view refuses them", {"many.txt", "other.txt"},
         std::string("Fatal MANY.TXT 0: ") + FATAL_TOO_MANY_LINES_TEXT + "\n", "", 1},
        {"4 GiB: the Linux view's reason", {"/L", "huge.txt", "many.txt"}, "",
         std::string("Fatal huge.txt 0: ") + FATAL_TOO_LARGE_TEXT + "\n", 2},
        {"4 GiB: the DOS view's", {"huge.txt", "many.txt"},
         std::string("Fatal HUGE.TXT 0: ") + FATAL_UNREADABLE_TEXT + "\n", "", 1},
    };
    // Both streams are compared whole, so a refused text must give its one fatal line and nothing
    // else: on standard output with 1 in the DOS view, on standard error with 2 under /L.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.status);
    }
}

}  // namespace
