// End-to-end runs of fcomp for every way of pairing the path arguments, with the exact
// standard output and exit code of each.
#include "console/messages.h"
#include "e2e_runner.h"

namespace {

using e2e::entry;
using e2e::header;
using e2e::numberedRule;
using e2e::Outcome;
using e2e::row;
using e2e::rule;
using e2e::Sandbox;

// Completes an error line that stops at the number, so "Error .\\FOO.BAK 0" + NO_SUCH reads "Error
// .\FOO.BAK 0: " followed by the message text and a newline.
const std::string NO_SUCH = std::string(": ") + NO_SUCH_PATH_TEXT + "\n";

// The work directory shared by the cases: a file with its backup, two directories and
// an archive, each file with a fixed date.
void populate(const Sandbox& box, bool withBackup) {
    box.write("foo.c", "a\nb\nc\n");
    box.setTime("foo.c", 2024, 3, 1, 10, 0);
    // The backup gets no fixed time because no expected output shows its date; the one listing
    // that uses it compares contents.
    if (withBackup) box.write("foo.bak", "a\nX\nc\n");
    box.write("src/foo.c", "a\nb\nc\nd\n");
    box.setTime("src/foo.c", 2024, 2, 3, 9, 30);
    box.write("src/bar.c", "bar\n");
    box.setTime("src/bar.c", 2024, 1, 2, 8, 0);
    box.write("old/foo.c", "a\nb\nc\n");
    box.setTime("old/foo.c", 2023, 12, 24, 18, 5);
    box.write("old/zed.c", "z");
    // The dates fix the expected row order of the directory listings: in old, ZED.C (January 2024)
    // stands before FOO.C (December 2023), which is not the order of the names.
    box.setTime("old/zed.c", 2024, 1, 2, 8, 0);
    box.mkdir("empty");
    // No date is given here, yet the expected archive rows reuse fooEntry, so the date zipBytes
    // stores by default has to stay 2024-03-01 10:00.
    box.write("x.zip", e2e::zipBytes({{"foo.c", "a\nb\nc\n"}}));
}

struct RunCase {
    const char* title;
    std::vector<std::string> args;
    bool withBackup;
    std::string out;
    int status;
};

TEST(PairingRuns, OutputAndExitCode) {
    // The numbers in the rule match the first line shown on each side: 1 and 1 here, where the
    // rows start at "a", but 3 and 3 in the directory case, whose rows start at "c".
    const std::string backupListing = header("FOO.C", "FOO.BAK") + numberedRule(1, 1) +
                                      row("a", '|', "a") + row("b", '+', "X") + row("c", '|', "c") + rule();
    // The second argument is the size in bytes: "a\nb\nc\n" gives 6, src/foo.c with its fourth
    // line gives 8, and old/zed.c, a "z" without a newline, gives 1. Changing a text in populate
    // means changing these too.
    const std::string fooEntry = entry("FOO.C", 6, 2024, 3, 1, 10, 0);
    const std::string oldFoo = entry("FOO.C", 6, 2023, 12, 24, 18, 5);
    const std::string oldZed = entry("ZED.C", 1, 2024, 1, 2, 8, 0);
    // Differences alone do not raise the exit code: the backup listing shows b against X and still
    // expects 0. Only the refused or unreadable pairings expect 1.
    const std::vector<RunCase> cases = {
        {"single file against its .BAK", {"foo.c"}, true, backupListing, 0},
        {"a third argument is refused", {"foo.c", "foo.bak", "whatever"}, true,
         std::string("Error whatever 0: ") + TOO_MANY_PATHS_TEXT + "\n", 1},
        {".BAK missing", {"foo.c"}, false, "Error .\\FOO.BAK 0" + NO_SUCH, 1},
        {"directory alone: usage", {"src"}, false, USAGE_TEXT, 1},
        {"directory alone in the message style", {"/Wb", "src"}, false,
         std::string("Error: ") + NEED_FILE_TEXT + "\n", 1},
        {"missing first path", {"nothere.c", "foo.c"}, false, "Error .\\NOTHERE.C 0" + NO_SUCH, 1},
        {"missing second path", {"foo.c", "nothere.c"}, false, "Error .\\NOTHERE.C 0" + NO_SUCH, 1},
        {"file against a directory", {"foo.c", "src"}, false,
         header("FOO.C", ".\\SRC\\FOO.C") + numberedRule(3, 3) + row("c", '|', "c") + row("", '>', "d") + rule(), 0},
        {"file missing in the directory", {"foo.c", "empty"}, false, "Error .\\EMPTY\\FOO.C 0" + NO_SUCH, 1},
        {"file against a pattern is refused", {"foo.c", "src\\*.c"}, false,
         std::string("Error: ") + FILE_AGAINST_PATTERN_TEXT + "\n", 1},
        {"pattern against a file: listing against text", {"*.c", "foo.c"}, false,
         header(".\\*.C", "FOO.C") + rule() + row(fooEntry, '+', "a") + row("", '<', "b") + row("", '<', "c") + rule(), 0},
        {"two directories", {"src", "old"}, false,
         header(".\\SRC\\", ".\\OLD\\*.*") + rule() + row("", '<', oldZed) +
             row(entry("FOO.C", 8, 2024, 2, 3, 9, 30), '>', oldFoo) +
             row(entry("BAR.C", 4, 2024, 1, 2, 8, 0), '>', "") + rule(), 0},
        {"archive against a directory without that archive", {"x.zip", "old"}, false,
         header("X.ZIP", ".\\OLD\\*.*") + rule() + row("", '<', oldZed) + row(fooEntry, '>', oldFoo) + rule(), 0},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.title);
        // A new sandbox for each case keeps a foo.bak written for one case from satisfying the
        // ".BAK missing" case.
        Sandbox box;
        populate(box, c.withBackup);
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, c.status);
        // Holds for the failing cases too, since their error lines are expected on standard
        // output.
        EXPECT_EQ(run.err, "");
    }
}

TEST(PairingRuns, ArchiveAgainstTheArchiveOfTheSameNameInADirectory) {
    Sandbox box;
    populate(box, false);
    // This file is the only change from the table's archive case: with the same arguments, x.zip
    // is now paired with its namesake instead of with the directory's files.
    box.write("old/x.zip", e2e::zipBytes({{"foo.c", "a\nb\nc\nd\n"}}));
    Outcome run = box.fcomp({"x.zip", "old"});
    // The two members carry the same date and differ only in size, 6 against 8 bytes, and the
    // expected mark is '+'. In the table, FOO.C rows whose left side is newer have '>'.
    EXPECT_EQ(run.out, header("X.ZIP", ".\\OLD\\X.ZIP") + rule() +
                           row(entry("FOO.C", 6, 2024, 3, 1, 10, 0), '+', entry("FOO.C", 8, 2024, 3, 1, 10, 0)) +
                           rule());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

}  // namespace
