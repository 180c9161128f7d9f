// End-to-end runs of fcomp on a pseudo-terminal: the status line while loading, a key
// that stops the run and one typed ahead that does not, the keys that end the listing at
// the pager, pages and widths that follow the terminal's size, and the terminal modes
// afterwards.
#include <algorithm>
#include <chrono>
#include <functional>

#include "console/messages.h"
#include "e2e_runner.h"
#include "pty_run.h"

namespace {

using e2e::BLANK;
using e2e::header;
using e2e::PtyRun;
using e2e::PtySize;
using e2e::rule;
using e2e::Sandbox;

TEST(TerminalRuns, StatusLineShowsTheLoadingTextsAndDots) {
    Sandbox box;
    box.write("a.txt", "one\ntwo\n");
    box.write("b.txt", "one\nzwei\n");
    PtyRun run(box, {"a.txt", "b.txt"});
    std::string status = run.readUntil(STATUS_LOADING_TEXT + std::string("B.TXT .."));
    // The display starts at column 0, the line is cleared after the pairing, and each
    // load shows its text with the side's name, and a dot for each line that brings the
    // progress to a further tenth (3 and 7 or 8 tenths for these two-line files).
    EXPECT_EQ(status, "\r" + BLANK + BLANK + STATUS_LOADING_TEXT + "A.TXT .." + BLANK + STATUS_LOADING_TEXT +
                          "B.TXT ..");
    std::string rest;
    EXPECT_EQ(run.finish(&rest), 0);
    // The comparison's own status text, then the cleared line, then the listing.
    EXPECT_EQ(rest.substr(0, BLANK.size()), BLANK);
    std::string listing = header("A.TXT", "B.TXT");
    std::size_t at = rest.find(BLANK + listing);
    ASSERT_NE(at, std::string::npos) << rest;
    EXPECT_EQ(rest.substr(at + BLANK.size()),
              listing + e2e::numberedRule(1, 1) + e2e::row("one", '|', "one") + e2e::row("two", '+', "zwei") +
                  rule());
    EXPECT_TRUE(run.modesRestored());
}

// Under /D the status line shows the contents stage after the matching, with a dot for
// each tenth of the blocks read; then the listing follows.
TEST(TerminalRuns, StatusLineShowsTheContentsStage) {
    Sandbox box;
    const std::string data(1 << 20, 'd');  // 16 blocks of 64 KiB
    for (const char* side : {"a", "b"}) {
        box.write(std::string(side) + "/one.bin", data);
        box.setTime(std::string(side) + "/one.bin", 2024, 5, 1, 12, 0);
    }
    PtyRun run(box, {"/D", "/A", "a", "b"});
    std::string status = run.readUntil(DIR_STAGE_CONTENTS_TEXT + std::string(".........."));
    EXPECT_NE(status.find(DIR_STAGE_3_TEXT), std::string::npos) << status;
    std::string rest;
    EXPECT_EQ(run.finish(&rest), 0);
    const std::string entry = e2e::entry("ONE.BIN", 1 << 20, 2024, 5, 1, 12, 0);
    std::string listing = header(".\\A\\", ".\\B\\*.*");
    std::size_t at = rest.find(BLANK + listing);
    ASSERT_NE(at, std::string::npos) << rest;
    EXPECT_EQ(rest.substr(at + BLANK.size()), listing + rule() + e2e::row(entry, '|', entry) + rule());
    EXPECT_TRUE(run.modesRestored());
}

// True when the output ends with the cleared status line and the fatal line of a stop
// by a key, naming A.TXT or B.TXT: the side that was loading when the key came, or side
// 2 when the matching had begun.
bool endsWithAStopOfAOrB(const std::string& rest) {
    for (const char* side : {"A.TXT", "B.TXT"}) {
        std::string fatal = BLANK + "Fatal " + side + " 0: " + FATAL_STOPPED_TEXT + "\n";
        if (rest.size() >= fatal.size() && rest.compare(rest.size() - fatal.size(), fatal.size(), fatal) == 0)
            return true;
    }
    return false;
}

TEST(TerminalRuns, AKeyWhileTheDotsGrowStopsTheRun) {
    Sandbox box;
    // Large enough that loading and matching take far longer than the key takes to come.
    std::string big;
    for (int i = 0; i < 400000; ++i) big += "line number " + std::to_string(i) + " of a long text\n";
    box.write("a.txt", big);
    box.write("b.txt", big + "one more\n");
    PtyRun run(box, {"a.txt", "b.txt"});
    run.readUntil(STATUS_LOADING_TEXT + std::string("A.TXT "));
    run.type("q");
    std::string rest;
    EXPECT_EQ(run.finish(&rest), 1);
    EXPECT_EQ(rest.find(header("A.TXT", "B.TXT")), std::string::npos) << "no listing after a stop";
    EXPECT_TRUE(endsWithAStopOfAOrB(rest)) << rest;
    EXPECT_TRUE(run.modesRestored());
}

// The two files of a listing long enough to stop at the pager, the second in arch.zip;
// returns the contents of the first, foo.c.
std::string pagerFixture(const Sandbox& box) {
    std::string mine;
    std::string archived;
    for (int i = 1; i <= 60; ++i) {
        mine += "mine " + std::to_string(i) + "\n";
        archived += "archived " + std::to_string(i) + "\n";
    }
    box.write("foo.c", mine);
    box.write("arch.zip", e2e::zipBytes({{"FOO.C", archived}}));
    return mine;
}

TEST(TerminalRuns, EscAtThePagerEndsTheListingAndClosesTheMember) {
    Sandbox box;
    const std::string mine = pagerFixture(box);
    PtyRun run(box, {"foo.c", "arch.zip"});
    run.readUntil(MORE_PROMPT_TEXT);
    run.type("\x1b");
    std::string rest;
    EXPECT_EQ(run.finish(&rest), 0);
    // The prompt is erased and the closing rule line ends the listing at once.
    EXPECT_EQ(rest, MORE_ERASE_TEXT + rule());
    EXPECT_EQ(box.listing(), "arch.zip foo.c");
    EXPECT_EQ(box.read("foo.c"), mine);
    EXPECT_TRUE(run.modesRestored());
}

TEST(TerminalRuns, EndingSignalsAtThePagerLeaveNoCopyAndRestoreTheModes) {
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM}) {
        SCOPED_TRACE(strsignal(signalNumber));
        Sandbox box;
        pagerFixture(box);
        PtyRun run(box, {"foo.c", "arch.zip"});
        run.readUntil(MORE_PROMPT_TEXT);
        // While paging, the copy has no name anywhere.
        EXPECT_EQ(box.listing(), "arch.zip foo.c");
        EXPECT_TRUE(e2e::fs::is_empty(box.tmp));
        EXPECT_FALSE(run.modesRestored()) << "raw mode at the prompt";
        run.signal(signalNumber);
        int status = run.finishStatus();
        ASSERT_TRUE(status != -1 && WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        EXPECT_EQ(box.listing(), "arch.zip foo.c");
        EXPECT_TRUE(e2e::fs::is_empty(box.tmp));
        EXPECT_TRUE(run.modesRestored());
    }
}

TEST(TerminalRuns, WithExitStatusAStopFromTheKeyboardIsTrouble) {
    Sandbox box;
    std::string big;
    for (int i = 0; i < 400000; ++i) big += "line number " + std::to_string(i) + " of a long text\n";
    box.write("a.txt", big);
    box.write("b.txt", big);
    PtyRun run(box, {"/E", "a.txt", "b.txt"});
    run.readUntil(STATUS_LOADING_TEXT + std::string("A.TXT "));
    run.type("q");
    std::string rest;
    // Equal files, but the run was stopped before it could tell.
    EXPECT_EQ(run.finish(&rest), 2);
    EXPECT_TRUE(endsWithAStopOfAOrB(rest)) << rest;
    EXPECT_TRUE(run.modesRestored());
}

TEST(TerminalRuns, WithExitStatusEscAtThePagerStillTellsWhatTheListWouldShow) {
    // With /A the equal lines or entries fill more than the first page; the only
    // difference comes last, where the listing never gets when Esc ends it at the prompt.
    std::string lines;
    for (int i = 1; i <= 60; ++i) lines += "line " + std::to_string(i) + "\n";
    auto directories = [](const Sandbox& box, bool extra) {
        for (int i = 10; i < 50; ++i) {
            for (const char* dir : {"d1/", "d2/"}) {
                std::string name = dir + ("f" + std::to_string(i) + ".c");
                box.write(name, "x\n");
                box.setTime(name, 2024, 3, 1, 10, 0);
            }
        }
        if (extra) box.write("d2/zz.c", "one more\n");
    };
    struct Case {
        const char* title;
        std::function<void(const Sandbox&)> setup;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"equal texts",
         [&](const Sandbox& box) {
             box.write("a.txt", lines);
             box.write("b.txt", lines);
         },
         {"/E", "/A", "a.txt", "b.txt"}, 0},
        {"texts with a difference past the prompt",
         [&](const Sandbox& box) {
             box.write("a.txt", lines);
             box.write("b.txt", lines + "one more\n");
         },
         {"/E", "/A", "a.txt", "b.txt"}, 1},
        {"equal directories", [&](const Sandbox& box) { directories(box, false); },
         {"/E", "/A", "/On", "d1", "d2"}, 0},
        {"directories with an entry past the prompt", [&](const Sandbox& box) { directories(box, true); },
         {"/E", "/A", "/On", "d1", "d2"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        c.setup(box);
        PtyRun run(box, c.args);
        std::string page = run.readUntil(MORE_PROMPT_TEXT);
        EXPECT_EQ(page.find("one more"), std::string::npos);
        EXPECT_EQ(page.find("ZZ"), std::string::npos);
        run.type("\x1b");
        std::string rest;
        EXPECT_EQ(run.finish(&rest), c.status);
        EXPECT_EQ(rest, MORE_ERASE_TEXT + rule());
        EXPECT_TRUE(run.modesRestored());
    }
}

TEST(TerminalRuns, TwoRunsExtractingAtOnceNeitherWaits) {
    Sandbox box;
    box.write("foo.c", "a\n");
    box.write("arch.zip", e2e::zipBytes({{"FOO.C", "b\n"}}));
    std::string slow = box.script("slow", "sleep 1\n" + box.pkunzipOfCommand());
    PtyRun first(box, {"foo.c", "arch.zip"}, {"COMSPEC=" + slow});
    first.readUntil("Extract FOO.C");
    PtyRun second(box, {"foo.c", "arch.zip"}, {"COMSPEC=" + slow});
    std::string shown = second.readUntil("Extract FOO.C");
    EXPECT_EQ(shown.find("Waiting"), std::string::npos) << shown;
    std::string rest;
    EXPECT_EQ(first.finish(&rest), 0);
    EXPECT_EQ(second.finish(&rest), 0);
    EXPECT_NE(rest.find(e2e::header("FOO.C", "ARCH.ZIP\\FOO.C")), std::string::npos) << rest;
    EXPECT_EQ(box.listing(), "arch.zip foo.c");
    EXPECT_TRUE(e2e::fs::is_empty(box.tmp));
}

TEST(TerminalRuns, SigkillAtThePagerLeavesNothing) {
    Sandbox box;
    pagerFixture(box);
    PtyRun run(box, {"foo.c", "arch.zip"});
    run.readUntil(MORE_PROMPT_TEXT);
    run.signal(SIGKILL);
    run.finishStatus();
    EXPECT_EQ(box.listing(), "arch.zip foo.c");
    EXPECT_TRUE(e2e::fs::is_empty(box.tmp));
    e2e::Outcome next = box.fcomp({"arch.zip", "arch.zip"});
    EXPECT_EQ(next.out.find("Warning"), std::string::npos) << next.out;
}

// A file written to while its listing waits at the pager: the rest of the listing goes
// on, a warning line after it names the file, and the run is trouble (1, 2 with /E).
TEST(TerminalRuns, AFileChangedWhileItIsComparedIsWarnedOfAndIsTrouble) {
    struct Case {
        const char* title;
        bool exitStatus;
        std::function<void(const std::string&)> change;  // done to a.txt at the pager
        bool emptyRows;                                   // its later lines read back empty
    };
    auto truncated = [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); };
    auto touched = [](const std::string& path) {
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const std::vector<Case> cases = {
        {"truncated", false, truncated, true},
        {"truncated, /E", true, truncated, true},
        {"modification time changed", false, touched, false},
        {"modification time changed, /E", true, touched, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        // Lines of 2,000 bytes: the last ones lie beyond the block that the listing
        // has read when it waits at the pager.
        std::string mine;
        std::string theirs;
        for (int i = 1; i <= 60; ++i) {
            mine += "mine " + std::to_string(i) + " " + std::string(2000, 'x') + "\n";
            theirs += "theirs " + std::to_string(i) + "\n";
        }
        box.write("a.txt", mine);
        box.write("b.txt", theirs);
        std::vector<std::string> args = {"a.txt", "b.txt"};
        if (c.exitStatus) args.insert(args.begin(), "/E");
        PtyRun run(box, args);
        run.readUntil(MORE_PROMPT_TEXT);
        c.change(box.path("a.txt"));
        run.type("xxxxxxxx");
        std::string rest;
        EXPECT_EQ(run.finish(&rest), c.exitStatus ? 2 : 1);
        const std::string warning = "Warning A.TXT 0: " + std::string(FILE_CHANGED_TEXT) + "\n";
        ASSERT_GE(rest.size(), warning.size());
        EXPECT_EQ(rest.substr(rest.size() - warning.size()), warning) << rest;
        EXPECT_EQ(rest.find("Warning B.TXT"), std::string::npos) << rest;
        // The last row: side 1's line as it reads back now.
        const std::string last = c.emptyRows ? e2e::row("", '+', "theirs 60")
                                             : e2e::row("mine 60 " + std::string(2000, 'x'), '+', "theirs 60");
        EXPECT_NE(rest.find(last + rule() + warning), std::string::npos) << rest;
    }
}

// The two files of a listing of 100 changed rows whose lines are longer than any
// terminal of the tests is wide.
void longLinesFixture(const Sandbox& box) {
    std::string mine;
    std::string theirs;
    for (int i = 1; i <= 100; ++i) {
        mine += "mine " + std::to_string(i) + " " + std::string(200, 'm') + "\n";
        theirs += "theirs " + std::to_string(i) + " " + std::string(200, 't') + "\n";
    }
    box.write("a.txt", mine);
    box.write("b.txt", theirs);
}

// The pager prompt and its erasing as printed on a terminal of the given columns (0: of
// no size): cut to the columns less one, so that neither wraps.
std::string promptFor(int columns) {
    std::string prompt = MORE_PROMPT_TEXT;
    return columns == 0 ? prompt : prompt.substr(0, static_cast<std::size_t>(columns - 1));
}
std::string eraseFor(int columns) {
    std::string erase = MORE_ERASE_TEXT;
    std::size_t blanks = erase.size() - 2;
    if (columns != 0 && blanks > static_cast<std::size_t>(columns - 1))
        blanks = static_cast<std::size_t>(columns - 1);
    return "\r" + std::string(blanks, ' ') + "\r";
}

// The lines of a page: the text up to the prompt, cut into lines (line feeds dropped).
std::vector<std::string> linesOf(const std::string& page, const std::string& prompt) {
    std::vector<std::string> lines;
    EXPECT_GE(page.size(), prompt.size());
    std::string text = page.substr(0, page.size() - prompt.size());
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the prompt begins a line: " << text;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

TEST(TerminalRuns, PagesAndWidthFollowTheTerminal) {
    struct Case {
        PtySize size;
        std::size_t pageLines;  // lines of the first page, the header not counted
        std::size_t width;      // width of the listing: its rule lines
        const char* key;        // the key that ends the listing at the first prompt
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {{10, 60}, 9, 59, "q", {}},    {{10, 160}, 9, 159, "Q", {}},  {{24, 60}, 23, 59, "Q", {}},
        {{24, 80}, 23, 79, "q", {}},   {{24, 160}, 23, 159, "q", {}}, {{50, 60}, 49, 59, "q", {}},
        {{50, 160}, 49, 159, "Q", {}},
        {{0, 0}, 23, 79, "q", {}},  // a terminal that gives no size: 24 rows of 80 columns
        // /W narrower than the terminal is kept; wider, it is cut to the terminal.
        {{24, 160}, 23, 40, "q", {"/W40"}}, {{24, 60}, 23, 59, "Q", {"/W200"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.rows) + "x" + std::to_string(c.size.columns) +
                     ", key " + c.key + (c.options.empty() ? "" : ", " + c.options[0]));
        Sandbox box;
        longLinesFixture(box);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"a.txt", "b.txt"});
        PtyRun run(box, args, {}, c.size);
        const std::string prompt = promptFor(c.size.columns);
        std::string page = run.readUntil(prompt);
        // The listing begins after the status line's last blanking.
        std::size_t start = page.rfind('\r', page.find('\n'));
        ASSERT_NE(start, std::string::npos) << page;
        std::vector<std::string> lines = linesOf(page.substr(start + 1), prompt);
        // The header, which the pager does not count (as on a 24-row terminal before),
        // then the page: the terminal's rows less one.
        EXPECT_EQ(lines.size(), c.pageLines + 1);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0].substr(0, 5), "A.TXT") << "the page begins with the header";
        EXPECT_EQ(lines[1].size(), c.width) << "the numbered rule line: " << lines[1];
        std::size_t widest = 0;
        for (const std::string& line : lines)
            widest = std::max(widest, line.size());
        const std::size_t columns = c.size.columns == 0 ? 80 : c.size.columns;
        EXPECT_LT(widest, columns) << "a row as wide as the terminal or wider";
        EXPECT_GE(widest, c.width) << "rows of long lines fill the listing's width";
        run.type(c.key);
        std::string rest;
        EXPECT_EQ(run.finish(&rest), 0);
        std::string closingRule(c.width, '-');
        closingRule[(c.width - 2) / 2 + 1] = '+';
        EXPECT_EQ(rest, eraseFor(c.size.columns) + closingRule + "\n");
        EXPECT_TRUE(run.modesRestored());
    }
}

TEST(TerminalRuns, APageAfterAResizeHasTheNewSize) {
    Sandbox box;
    longLinesFixture(box);
    PtyRun run(box, {"a.txt", "b.txt"}, {}, {10, 80});
    const std::string prompt = MORE_PROMPT_TEXT;
    std::string first = run.readUntil(prompt);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1 + 9);  // the header, 9 lines
    // Resized at the prompt: the page after the key is the new rows less one, after the
    // line that takes the erased prompt's row.
    for (unsigned short rows : {30, 12, 20}) {
        SCOPED_TRACE(rows);
        run.resize({rows, 80});
        run.type("x");
        std::string page = run.readUntil(prompt);
        ASSERT_EQ(page.substr(0, eraseFor(80).size()), eraseFor(80));
        EXPECT_EQ(linesOf(page.substr(eraseFor(80).size()), prompt).size(), rows);
    }
    run.type("\x1b");
    std::string rest;
    EXPECT_EQ(run.finish(&rest), 0);
    EXPECT_EQ(rest, eraseFor(80) + rule());
}

TEST(TerminalRuns, AnEnterTypedAheadDoesNotStopTheRun) {
    Sandbox box;
    box.write("a.txt", "one\ntwo\n");
    box.write("b.txt", "one\nzwei\n");
    // Typed while the shell was busy: it waits in the terminal when the run begins, and
    // would stop it at the status line's first dot if it were read.
    PtyRun run(box, {"a.txt", "b.txt"}, {}, {}, "\r");
    std::string rest;
    EXPECT_EQ(run.finish(&rest), 0);
    EXPECT_EQ(rest.find("Fatal"), std::string::npos) << rest;
    EXPECT_NE(rest.find(e2e::row("two", '+', "zwei") + rule()), std::string::npos) << rest;
    EXPECT_TRUE(run.modesRestored());
}

}  // namespace
