// End-to-end runs of fcomp comparing a file with its namesake inside an archive: the
// member is extracted by PKUNZIP in a private directory and compared; which member of
// several of the name; the work directory is never touched, also by a failure.
#include <functional>

#include "console/messages.h"
#include "e2e_runner.h"

namespace {

using e2e::header;
using e2e::numberedRule;
using e2e::Outcome;
using e2e::row;
using e2e::rule;
using e2e::Sandbox;

// The two texts differ in their middle line alone, so one listing shows both an equal and a
// differing row, and a resident file overwritten by the member would read back with "B".
const std::string FOO = "a\nb\nc\n";
const std::string ARCHIVED_FOO = "a\nB\nc\n";

// The listing of foo.c against the archived FOO.C, the second side shown as `shown`.
std::string fooListing(const std::string& first, const std::string& shown) {
    // Expects the rows in the order a, b, c: '|' stands between equal lines and '+' between the
    // differing pair b and B.
    return header(first, shown) + numberedRule(1, 1) + row("a", '|', "a") + row("b", '+', "B") +
           row("c", '|', "c") + rule();
}

// The error line of a failed extraction of FOO.C, with its reason.
std::string cannotExtract(const std::string& why) { return "Error ARCH.ZIP 0: cannot extract FOO.C: " + why + "\n"; }

// The texts differ, yet the expected status is 0, because without /E a difference is not reported
// in the exit code.
TEST(ExtractionRuns, MemberIsComparedAndDeleted) {
    struct Case {
        const char* title;
        std::vector<std::string> before;  // extra files in the work directory
        std::vector<std::string> args;
        std::string out;
        // Names of the top level in byte order, so upper case comes first: "FOO.000 FOO.100
        // arch.zip foo.c". A file inside sub shows up only as "sub".
        std::string after;  // the work directory afterwards
    };
    const std::vector<Case> cases = {
        {"no resident file: the member under its own name", {}, {"sub\\foo.c", "arch.zip"},
         fooListing("SUB\\FOO.C", "FOO.C"), "arch.zip sub"},
        {"a file of the member's name here", {}, {"foo.c", "arch.zip"},
         fooListing("FOO.C", "ARCH.ZIP\\FOO.C"), "arch.zip foo.c"},
        {"numbered names are ordinary files", {"FOO.000", "FOO.100"}, {"foo.c", "arch.zip"},
         fooListing("FOO.C", "ARCH.ZIP\\FOO.C"), "FOO.000 FOO.100 arch.zip foo.c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        box.write("arch.zip", e2e::zipBytes({{"foo.c", ARCHIVED_FOO}}));
        // Any first argument other than "foo.c" is taken to be the file in sub, here and in the
        // read-back below; a case with a third path needs both places changed.
        if (c.args[0] == "foo.c") {
            box.write("foo.c", FOO);
        } else {
            box.write("sub/foo.c", FOO);
        }
        for (const std::string& name : c.before) box.write(name, "taken\n");
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // The listing proves that no name was added or lost, but says nothing of contents; the
        // reads that follow show that the resident file and the extra files kept their text.
        EXPECT_EQ(box.listing(), c.after);
        EXPECT_EQ(box.read(c.args[0] == "foo.c" ? "foo.c" : "sub/foo.c"), FOO);
        for (const std::string& name : c.before) EXPECT_EQ(box.read(name), "taken\n");
        // An empty TMPDIR means that the private directory itself is gone, not just the member in
        // it.
        EXPECT_TRUE(e2e::fs::is_empty(box.tmp));
    }
}

TEST(ExtractionRuns, AnArchiveWhosePathHoldsABlankIsFound) {
    // The command's words are cut at blanks: the component with a blank goes by its DOS
    // name, the others by their host names.
    Sandbox box;
    box.write("my dir/arch.zip", e2e::zipBytes({{"foo.c", ARCHIVED_FOO}}));
    // A decoy: its directory name also starts with "my dir" and its foo.c holds other text, so
    // picking the wrong directory would change the listing.
    box.write("my dir 2/arch.zip", e2e::zipBytes({{"foo.c", "other\n"}}));
    box.write("foo.c", FOO);
    // The interpreter gets /C as its first argument and the whole command text as its second,
    // hence $2. The script saves that text and then really extracts, so both passes of the loop
    // can expect the same listing.
    std::string record = box.script("record", "printf '%s\\n' \"$2\" > \"" + box.root + "/command\"\n" +
                                                  box.pkunzipOfCommand());
    for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"COMSPEC=" + record}}) {
        SCOPED_TRACE(env.empty() ? "built-in" : "COMSPEC");
        Outcome run = box.fcomp({"foo.c", "my dir/arch.zip"}, env);
        EXPECT_EQ(run.out, fooListing("FOO.C", "MYDIR\\ARCH.ZIP\\FOO.C"));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(box.listing(), "foo.c my dir my dir 2");
    }
    // Written by the COMSPEC pass alone, and outside the work directory so that the listing above
    // stays the same. Only "my dir" is replaced, by MYDIR; arch.zip keeps its lower case. The two
    // blanks after PKUNZIP come from an unset DIDUZO.
    EXPECT_EQ(box.read("../command"),
              "PKUNZIP  " + e2e::fs::canonical(box.work).string() + "/MYDIR/arch.zip FOO.C > NUL\n");
}

TEST(ExtractionRuns, TheMemberAtTheRootElseTheOnlyOneOfTheName) {
    struct Case {
        const char* title;
        std::vector<e2e::Member> members;
        std::string out;
        int status;
    };
    const std::string several = cannotExtract("several members are named FOO.C");
    // The members that must not be chosen hold "x" or "y", so a wrong choice shows in the listing.
    // Names are matched without regard to case: foo.c and FOO.C at the root are two candidates and
    // neither wins, although their contents differ.
    const std::vector<Case> cases = {
        {"at the root and in folders: the root one",
         {{"src/foo.c", "x\n"}, {"foo.c", ARCHIVED_FOO}, {"old/lib/FOO.C", "y\n"}},
         fooListing("FOO.C", "ARCH.ZIP\\FOO.C"), 0},
        {"in one folder only: that one", {{"src/foo.c", ARCHIVED_FOO}, {"src/bar.c", "x\n"}},
         fooListing("FOO.C", "ARCH.ZIP\\FOO.C"), 0},
        {"in two folders only: refused", {{"src/foo.c", "x\n"}, {"lib/foo.c", ARCHIVED_FOO}}, several, 1},
        {"two at the root of one DOS name: refused", {{"foo.c", "x\n"}, {"FOO.C", ARCHIVED_FOO}}, several, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The choice of member must not depend on the options passed through DIDUZO, so each case
        // runs with an empty value and with -o and expects the same result.
        for (const char* diduzo : {"", "-o"}) {
            SCOPED_TRACE(std::string("DIDUZO=") + diduzo);
            Sandbox box;
            box.write("arch.zip", e2e::zipBytes(c.members));
            box.write("foo.c", FOO);
            // Taken after the fixtures are written and before the run, so it covers the refused
            // cases as well as the successful ones.
            const auto before = e2e::snapshot(box.work);
            Outcome run = box.fcomp({"foo.c", "arch.zip"}, {std::string("DIDUZO=") + diduzo});
            EXPECT_EQ(run.out, c.out);
            EXPECT_EQ(run.status, c.status);
            EXPECT_TRUE(e2e::snapshot(box.work) == before);
            EXPECT_TRUE(e2e::fs::is_empty(box.tmp));
        }
    }
}

// A COMSPEC program of the test that records its arguments, one a line, and ends with
// the given status.
std::string recordingInterpreter(const Sandbox& box, int status) {
    // Quoting "$@" keeps an argument with blanks on one line, which lets a test tell one long
    // argument from several words. The script extracts nothing whatever status it returns, and its
    // record lies in the sandbox root, out of the work directory's listing.
    return box.script("record", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + box.root +
                                    "/args\"\nexit " + std::to_string(status) + "\n");
}

// The interpreter ends with 1, so each run stops at the extraction error and only the command text
// is left to examine.
TEST(ExtractionRuns, CommandTextCarriesDiduzoArchiveAndMember) {
    struct Case {
        const char* title;
        std::vector<std::string> env;
        std::string command;
    };
    // The value of DIDUZO stands between two blanks of the command: "-o  -x" keeps its inner
    // double blank, while an empty or unset value leaves the two blanks side by side. ARCHIVE is a
    // placeholder filled in below, as the real path differs from sandbox to sandbox.
    const std::vector<Case> cases = {
        {"DIDUZO unset: two blanks", {}, "PKUNZIP  ARCHIVE FOO.C > NUL"},
        {"DIDUZO set: its value unchanged", {"DIDUZO=-o  -x"}, "PKUNZIP -o  -x ARCHIVE FOO.C > NUL"},
        {"DIDUZO empty", {"DIDUZO="}, "PKUNZIP  ARCHIVE FOO.C > NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        box.write("arch.zip", e2e::zipBytes({{"foo.c", ARCHIVED_FOO}}));
        box.write("foo.c", FOO);
        std::vector<std::string> env = c.env;
        env.push_back("COMSPEC=" + recordingInterpreter(box, 1));
        Outcome run = box.fcomp({"foo.c", "arch.zip"}, env);
        EXPECT_EQ(run.out, cannotExtract("PKUNZIP ended with status 1"));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "");
        std::ifstream in(box.root + "/args");
        std::ostringstream args;
        args << in.rdbuf();
        // The archive by its path from the root: the command runs elsewhere.
        std::string command = c.command;
        // 7 is the length of "ARCHIVE". Each command must contain that word, since replace throws
        // when find gives npos.
        command.replace(command.find("ARCHIVE"), 7, e2e::fs::canonical(box.path("arch.zip")).string());
        // Two lines in all: the switch, then the entire command as a single argument, with "> NUL"
        // still in it as plain text.
        EXPECT_EQ(args.str(), "/C\n" + command + "\n");
        EXPECT_EQ(box.listing(), "arch.zip foo.c");
    }
}

TEST(ExtractionRuns, EveryFailureLeavesTheResidentFileIntact) {
    struct Case {
        const char* title;
        bool resident;
        // A function rather than a fixed list, because the scripts it makes have paths inside the
        // sandbox of the case. It runs after the archive and the first file are written, so it may
        // replace or remove fixtures.
        std::function<std::vector<std::string>(const Sandbox&)> prepare;  // gives extra env
        std::string why;  // the reason the error line gives
    };
    const std::vector<Case> cases = {
        {"interpreter returns 1", true,
         [](const Sandbox& b) { return std::vector<std::string>{"COMSPEC=" + recordingInterpreter(b, 1)}; },
         "PKUNZIP ended with status 1"},
        {"interpreter returns 0 and makes nothing", true,
         [](const Sandbox& b) { return std::vector<std::string>{"COMSPEC=" + recordingInterpreter(b, 0)}; },
         "PKUNZIP left no file FOO.C"},
        {"interpreter returns 0 and makes nothing, no resident file", false,
         [](const Sandbox& b) { return std::vector<std::string>{"COMSPEC=" + recordingInterpreter(b, 0)}; },
         "PKUNZIP left no file FOO.C"},
        {"interpreter writes the member and returns 1, no resident file", false,
         [](const Sandbox& b) {
             // The file FOO.C does exist after this command, but the status decides: the
             // half-written member is neither compared nor kept. As FOO.C is written to the
             // command's current directory, the unchanged listing also shows that this is not the
             // work directory.
             return std::vector<std::string>{"COMSPEC=" + b.script("half", "printf 'half' > FOO.C\nexit 1\n")};
         },
         "PKUNZIP ended with status 1"},
        {"member not in the archive", true,
         [](const Sandbox& b) {
             b.write("arch.zip", e2e::zipBytes({{"other.c", "x"}}));
             return std::vector<std::string>{};
         },
         "FOO.C not in the archive"},
        {"a DIDUZO word before the archive is taken as the archive (-x.ZIP, missing)", true,
         [](const Sandbox&) { return std::vector<std::string>{"DIDUZO=-x"}; },
         "PKUNZIP ended with status 1"},
        {"no PKUNZIP to be found", true,
         [](const Sandbox& b) {
             e2e::fs::remove(b.bin + "/pkunzip");
             return std::vector<std::string>{};
         },
         "PKUNZIP not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        box.write("arch.zip", e2e::zipBytes({{"foo.c", ARCHIVED_FOO}}));
        // Without a resident file the first text goes to sub, leaving the member's name free in
        // the work directory, where a stray copy would then appear as a new entry.
        std::string first = c.resident ? "foo.c" : "sub/foo.c";
        box.write(first, FOO);
        std::vector<std::string> env = c.prepare(box);
        // Read only after prepare, whose own changes must not count as changes made by the run.
        std::string before = box.listing();
        Outcome run = box.fcomp({c.resident ? "foo.c" : "sub\\foo.c", "arch.zip"}, env);
        EXPECT_EQ(run.out, cannotExtract(c.why));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(box.listing(), before);
        EXPECT_EQ(box.read(first), FOO);
        EXPECT_TRUE(e2e::fs::is_empty(box.tmp));
    }
}

TEST(ExtractionRuns, LoadFailureDeletesTheMemberBeforeTheFatalLine) {
    const std::string UNREADABLE = std::string(FATAL_UNREADABLE_TEXT) + "\n";
    struct Case {
        const char* title;
        std::vector<std::string> args;
        std::string unreadable;
        std::string out;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"side 1 unreadable, extracted member deleted", {"foo.c", "arch.zip"}, "foo.c",
         "Fatal FOO.C 0: " + UNREADABLE, "arch.zip foo.c old"},
        {"side 2 unreadable", {"foo.c", "foo.bak"}, "foo.bak", "Fatal FOO.BAK 0: " + UNREADABLE,
         "arch.zip foo.bak foo.c old"},
        {"directory of side 2 that may not be read", {"*.c", "old"}, "old",
         "Fatal .\\OLD\\*.* 0: " + UNREADABLE, "arch.zip foo.bak foo.c old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        box.write("arch.zip", e2e::zipBytes({{"foo.c", ARCHIVED_FOO}}));
        box.write("foo.c", FOO);
        if (c.args[1] == "foo.bak" || c.args[1] == "old") box.write("foo.bak", FOO);
        box.write("old/foo.c", FOO);
        chmod(box.path(c.unreadable).c_str(), 0);
        // The last argument runs fcomp unprivileged: root could read a file of mode 0, and the
        // expected failure would not occur.
        Outcome run = box.fcomp(c.args, {}, true);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(box.listing(), c.after);
        // Restored before the read below, which in the first case opens the very file that was
        // made unreadable. The mode includes the execute bits because "old" is a directory.
        chmod(box.path(c.unreadable).c_str(), 0777);
        EXPECT_EQ(box.read("foo.c"), FOO);
    }
}

TEST(ExtractionRuns, HostileNamesRunNothing) {
    // Each name would start the program Z if a shell ever saw the command text.
    struct Case {
        std::string file;     // host name of the first argument, also stored in the archive
        std::string dos;      // its DOS name
        std::string archive;  // host name of the archive
    };
    const std::vector<Case> cases = {
        {"$(z).c", "$(Z).C", "arch.zip"},
        {";z;.c", ";Z;.C", "arch.zip"},
        {"`z`.c", "`Z`.C", "arch.zip"},
        {"a|z", "A|Z", "arch.zip"},
        {"foo.c", "FOO.C", "$(z).zip"},
        {"foo.c", "FOO.C", "a;z.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.archive);
        Sandbox box;
        box.script("Z", "touch \"" + box.root + "/PWNED\"\n");
        // The member has the same text as the file, so the expected output is a header and a rule
        // without rows. Reaching it proves that the odd name was extracted and compared, not
        // merely refused.
        box.write(c.archive, e2e::zipBytes({{c.file, FOO}}));
        box.write(c.file, FOO);
        std::string archiveDos = c.archive;
        // Upper case alone gives the DOS name here because these archive names already fit 8.3:
        // "a;z.zip" becomes "A;Z.ZIP". The cast is needed since toupper is undefined for negative
        // char values.
        for (char& ch : archiveDos) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        Outcome run = box.fcomp({c.file, c.archive});
        EXPECT_EQ(run.out, header(c.dos, archiveDos + "\\" + c.dos) + rule());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(e2e::fs::exists(box.root + "/PWNED"));
        std::vector<std::string> names = {c.archive, c.file};
        // Which name comes first varies with the case: ";z;.c" sorts before "arch.zip", but "a|z"
        // after it.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(box.listing(), names[0] + " " + names[1]);
    }
}

}  // namespace
