// End-to-end runs of fcomp on host files named the Linux way: long names whose DOS cuts
// collide, names that differ only in case, paths written with "/", absolute paths, the
// fatal line of a file over the line limit, a third path, long names that name nothing,
// aliases that move while a run goes on, directories that may not be read, and control
// bytes in the texts that carry names.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <set>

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

const std::string NO_SUCH = std::string(": ") + NO_SUCH_PATH_TEXT + "\n";

// Two directories whose long names cut to one DOS name, and two names of one file in
// two cases, each file with lines of its own.
void populate(const Sandbox& box) {
    box.write("a/configuration_old.yaml", "old a\n");
    box.write("a/configuration_new.yaml", "new a\n");
    box.write("b/configuration_old.yaml", "old b\nx\n");
    box.write("b/configuration_new.yaml", "new b\n");
    box.write("Foo.c", "mixed\n");
    box.write("FOO.C", "upper\n");
    box.write("folder_one/list.txt", "one\n");
    box.write("folder_two/list.txt", "two\n");
}

struct RunCase {
    const char* title;
    std::vector<std::string> args;
    std::string out;
    int status;
};

TEST(HostNamesRuns, EachNameReachesItsOwnFile) {
    const std::string oldPair = header("A\\CONFIG~2.YAM", "B\\CONFIG~2.YAM") + numberedRule(1, 1) +
                                row("old a", '+', "old b") + row("", '>', "x") + rule();
    const std::string newPair = header("A\\CONFIG~1.YAM", "B\\CONFIG~1.YAM") + numberedRule(1, 1) +
                                row("new a", '+', "new b") + rule();
    const std::vector<RunCase> cases = {
        {"long colliding names with /", {"a/configuration_old.yaml", "b/configuration_old.yaml"}, oldPair, 0},
        {"long colliding names with \\", {"a\\configuration_old.yaml", "b\\configuration_old.yaml"}, oldPair, 0},
        {"the other long name with /", {"a/configuration_new.yaml", "b/configuration_new.yaml"}, newPair, 0},
        {"the other long name with \\", {"a\\configuration_new.yaml", "b\\configuration_new.yaml"}, newPair, 0},
        {"the aliases typed as DOS names", {"a\\CONFIG~2.YAM", "b/config~2.yam"}, oldPair, 0},
        {"two cases of one name", {"Foo.c", "FOO.C"},
         header("FOO~2.C", "FOO~1.C") + numberedRule(1, 1) + row("mixed", '+', "upper") + rule(), 0},
        {"a shared cut names no file", {"a\\CONFIGUR.YAM", "b\\CONFIGUR.YAM"}, "Error A\\CONFIGUR.YAM 0" + NO_SUCH, 1},
        {"a spelling that fits two names ignoring case", {"foo.c", "FOO.C"},
         std::string("Error foo.c 0: ") + AMBIGUOUS_PATH_TEXT + "\n", 1},
        {"long directory names written with /", {"folder_one/list.txt", "folder_two/list.txt"},
         header("FOLDER_O\\LIST.TXT", "FOLDER_T\\LIST.TXT") + numberedRule(1, 1) + row("one", '+', "two") + rule(), 0},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        populate(box);
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, "");
    }
}

TEST(HostNamesRuns, AbsolutePathsAndOptionsInFrontOfThem) {
    Sandbox box;
    // A directory of its own in /tmp, whose cut no other entry there shares: the
    // sandboxes of tests run in parallel share the cut of their prefix, and their
    // aliases change as they come and go.
    char own[] = "/tmp/XXXXXX";
    ASSERT_NE(mkdtemp(own), nullptr);
    const std::string dir = own;
    e2e::fs::create_directories(dir + "/a");
    e2e::fs::create_directories(dir + "/b");
    std::ofstream(dir + "/a/configuration_old.yaml") << "old a\n";
    std::ofstream(dir + "/a/configuration_new.yaml") << "new a\n";
    std::ofstream(dir + "/b/configuration_old.yaml") << "old b\nx\n";
    std::ofstream(dir + "/b/configuration_new.yaml") << "new b\n";
    std::string dos = "C:\\TMP\\" + dir.substr(5);
    for (char& c : dos) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string listing = numberedRule(1, 1) + row("old a", '+', "old b") + row("", '>', "x") + rule();
    const std::vector<RunCase> cases = {
        {"two absolute paths", {dir + "/a/configuration_old.yaml", dir + "/b/configuration_old.yaml"},
         header(dos + "\\A\\CONFIG~2.YAM", dos + "\\B\\CONFIG~2.YAM") + listing, 0},
        {"an option in front", {"/C", dir + "/a/configuration_old.yaml", dir + "/b/configuration_old.yaml"},
         header(dos + "\\A\\CONFIG~2.YAM", dos + "\\B\\CONFIG~2.YAM") + listing, 0},
        {"options in front, carried into a directory",
         {"/T4", "/A", dir + "/a/configuration_old.yaml", dir + "/b/"},
         header(dos + "\\A\\CONFIG~2.YAM", dos + "\\B\\CONFIG~2.YAM") + rule() +  // /A: no line numbers
             row("old a", '+', "old b") + row("", '>', "x") + rule(), 0},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.title);
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, "");
    }
    e2e::fs::remove_all(dir);
}

TEST(HostNamesRuns, AFileCarriedIntoADirectoryFindsItsHostNamesake) {
    Sandbox box;
    box.write("new/src/configuration_new.yaml", "new\n");
    box.write("new/src/configuration_old.yaml", "mine\n");
    // Here the same host name comes first in byte order, so its alias differs.
    box.write("old/configuration_old.yaml", "theirs\n");
    box.write("old/configuration_older.yaml", "older\n");
    Outcome run = box.fcomp({"new/src/configuration_old.yaml", "old"});
    EXPECT_EQ(run.out, header("NEW\\SRC\\CONFIG~2.YAM", ".\\OLD\\CONFIG~1.YAM") + numberedRule(1, 1) +
                           row("mine", '+', "theirs") + rule());
    EXPECT_EQ(run.status, 0);
}

TEST(HostNamesRuns, APatternWithSlashesListsLikeTheSameWithBackslashes) {
    Sandbox box;
    populate(box);
    box.setTime("a/configuration_old.yaml", 2024, 5, 1, 12, 0);
    box.setTime("a/configuration_new.yaml", 2024, 5, 2, 12, 0);
    box.setTime("b/configuration_old.yaml", 2024, 5, 1, 12, 0);
    box.setTime("b/configuration_new.yaml", 2024, 5, 3, 12, 0);
    Outcome slashes = box.fcomp({"a/*.yaml", "b/*.yaml"});
    Outcome backslashes = box.fcomp({"a\\*.yaml", "b\\*.yaml"});
    EXPECT_EQ(slashes.status, 0);
    EXPECT_EQ(slashes.out, backslashes.out);
    // The same alias on each side pairs the same host name: the newer date on side 2
    // marks "<", the other size "+".
    EXPECT_EQ(slashes.out, header("A\\*.YAM", "B\\*.YAM") + rule() +
                               row(entry("CONFIG~1.YAM", 6, 2024, 5, 2, 12, 0), '<',
                                   entry("CONFIG~1.YAM", 6, 2024, 5, 3, 12, 0)) +
                               row(entry("CONFIG~2.YAM", 6, 2024, 5, 1, 12, 0), '+',
                                   entry("CONFIG~2.YAM", 8, 2024, 5, 1, 12, 0)) +
                               rule());
    Outcome longDirs = box.fcomp({"folder_one/*.txt", "folder_two/*.txt"});
    EXPECT_EQ(longDirs.out, box.fcomp({"folder_one\\*.txt", "folder_two\\*.txt"}).out);
    EXPECT_EQ(longDirs.out.substr(0, 39), "FOLDER_ONE\\*.TXT                       ");
}

TEST(HostNamesRuns, ADirectoryWithCollisionsAgainstItsCopyAndItself) {
    Sandbox box;
    const char* names[] = {"libcrypt.a", "libcrypto.a", "libcrypto.so", "libcrypt.so", "Makefile",
                           "makefile", "report_2023.txt", "report_2024.txt", "report_2025.txt",
                           "CONFIG~1.YAM", "configuration_new.yaml", "configuration_old.yaml"};
    int day = 1;
    for (const char* name : names) {
        box.write(std::string("d/") + name, std::string(name) + "\n");
        box.setTime(std::string("d/") + name, 2020, 1, day++, 8, 0);
    }
    ASSERT_EQ(std::system(("cp -a '" + box.path("d") + "' '" + box.path("e") + "'").c_str()), 0);
    const std::string nothing = rule();
    Outcome copy = box.fcomp({"d", "e"});
    EXPECT_EQ(copy.out, header(".\\D\\", ".\\E\\*.*") + nothing);
    EXPECT_EQ(copy.status, 0);
    Outcome itself = box.fcomp({"d", "d"});
    EXPECT_EQ(itself.out, header(".\\D\\", ".\\D\\*.*") + nothing);
    EXPECT_EQ(itself.status, 0);

    // /A lists every host file once, each under a name of its own.
    Outcome all = box.fcomp({"/A", "d", "e"});
    EXPECT_EQ(all.status, 0);
    std::set<std::string> shown;
    int rows = 0;
    std::istringstream lines(all.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 41 || line[39] != '|') continue;
        ++rows;
        shown.insert(line.substr(0, 12));
        EXPECT_EQ(line.substr(0, 12), line.substr(41, 12));
    }
    EXPECT_EQ(rows, 12);
    EXPECT_EQ(shown.size(), 12u);
    EXPECT_EQ(shown.count("CONFIG~1.YAM"), 1u);
    EXPECT_EQ(shown.count("LIBCRY~1.A  "), 1u);
    EXPECT_EQ(shown.count("LIBCRY~2.SO "), 1u);
}

TEST(HostNamesRuns, SystemDirectoriesAgainstThemselves) {
    int compared = 0;
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/include"}) {
        SCOPED_TRACE(dir);
        if (!e2e::fs::is_directory(dir)) continue;
        ++compared;
        Sandbox box;
        Outcome run = box.fcomp({dir, dir});
        std::string dos = std::string("C:") + dir;
        for (char& c : dos) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (dos.find("X86_64-LINUX-GNU") != std::string::npos)
            dos.replace(dos.find("X86_64-LINUX-GNU"), 16, "X86_64-L");
        EXPECT_EQ(run.out, header(dos + "\\", dos + "\\*.*") + rule());
        EXPECT_EQ(run.status, 0);

        // /A: every regular file that is not hidden, once, under a name of its own.
        std::size_t files = 0;
        std::error_code ignored;
        for (const auto& e : e2e::fs::directory_iterator(dir, ignored))
            if (e.path().filename().string()[0] != '.' && e2e::fs::is_regular_file(e.path(), ignored)) ++files;
        Outcome all = box.fcomp({"/A", dir, dir});
        std::set<std::string> shown;
        std::size_t rows = 0;
        std::istringstream lines(all.out);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.size() < 41 || line[39] != '|') continue;
            ++rows;
            shown.insert(line.substr(0, 12));
        }
        EXPECT_EQ(rows, files);
        EXPECT_EQ(shown.size(), files);
        EXPECT_EQ(all.status, 0);
    }
    if (compared == 0) GTEST_SKIP() << "neither system directory is there";
}

TEST(HostNamesRuns, AFileOverTheLineLimitIsNamedWithTheReason) {
    Sandbox box;
    const std::string limit(1048576, '\n');
    box.write("full.txt", limit);
    box.write("over.txt", limit + "\n");
    box.write("small.txt", "\n");
    Outcome over = box.fcomp({"over.txt", "small.txt"});
    EXPECT_EQ(over.out, std::string("Fatal OVER.TXT 0: ") + FATAL_TOO_MANY_LINES_TEXT + "\n");
    EXPECT_EQ(over.status, 1);
    Outcome second = box.fcomp({"small.txt", "over.txt"});
    EXPECT_EQ(second.out, std::string("Fatal OVER.TXT 0: ") + FATAL_TOO_MANY_LINES_TEXT + "\n");
    EXPECT_EQ(second.status, 1);
    Outcome full = box.fcomp({"full.txt", "full.txt"});
    EXPECT_EQ(full.out, header("FULL.TXT", "FULL.TXT") + rule());
    EXPECT_EQ(full.status, 0);
}

TEST(HostNamesRuns, LongHelpOptionPrintsTheHelp) {
    Sandbox box;
    Outcome help = box.fcomp({"--help"});
    Outcome letter = box.fcomp({"/I"});
    EXPECT_EQ(help.out, letter.out);
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(help.out.substr(0, 5), "FCOMP");
    EXPECT_EQ(box.fcomp({"/N", "--help"}).out, letter.out);
}

// True when no byte of the text would reach a terminal as a control code.
bool printable(const std::string& text) {
    for (char ch : text) {
        unsigned char byte = static_cast<unsigned char>(ch);
        if (byte != '\n' && (byte < 0x20 || byte == 0x7F)) return false;
    }
    return true;
}

// A shell that expands old/*.h new/*.h hands over four paths: refused, naming the
// third, instead of comparing the first two files of old.
TEST(HostNamesRuns, AThirdPathIsRefusedNamingIt) {
    const std::string refused = std::string(" 0: ") + TOO_MANY_PATHS_TEXT + "\n";
    const std::vector<RunCase> cases = {
        {"an expanded pattern on each side", {"old/a.h", "old/b.h", "new/a.h", "new/b.h"},
         "Error new/a.h" + refused, 1},
        {"the telling exit codes", {"/E", "old/a.h", "new/a.h", "new/b.h"}, "Error new/b.h" + refused, 2},
        {"the file style", {"/Wg", "old/a.h", "new/a.h", "x"},
         std::string("File x:\n0       ") + TOO_MANY_PATHS_TEXT + "\n", 1},
        {"a missing third path", {"old/a.h", "new/a.h", "gone\x1b[2J"}, "Error gone?[2J" + refused, 1},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        box.write("old/a.h", "a\n");
        box.write("old/b.h", "b\n");
        box.write("new/a.h", "a\n");
        box.write("new/b.h", "b\n");
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, c.status);
    }
}

// A name longer than 8.3 names only the entry of that name (ignoring case when one is):
// old/ChangeLogs is not old/ChangeLog, whose DOS name is the cut CHANGELO. A name
// within 8.3 keeps the DOS rules.
TEST(HostNamesRuns, ALongTypedNameIsNeverCutToReachAnotherFile) {
    const std::string pair = header("OLD\\CHANGELO", "NEW\\CHANGELO") + numberedRule(1, 1) +
                             row("a", '+', "b") + rule();
    const std::vector<RunCase> cases = {
        {"a missing long name", {"/E", "old/ChangeLogs", "new/ChangeLog"}, "Error OLD\\CHANGELO 0" + NO_SUCH, 2},
        {"written the DOS way", {"old\\ChangeLogs", "new\\ChangeLog"}, "Error OLD\\CHANGELO 0" + NO_SUCH, 1},
        {"as the second path", {"new/ChangeLog", "old/ChangeLogs"}, "Error OLD\\CHANGELO 0" + NO_SUCH, 1},
        {"a missing long directory", {"old_stuff_gone/x.c", "new/x.c"}, "Error OLD_STUFF_GONE\\X.C 0" + NO_SUCH, 1},
        {"the long name in another case", {"OLD/changelog", "new/ChangeLog"}, pair, 0},
        {"the DOS name itself", {"old\\CHANGELO", "new/ChangeLog"}, pair, 0},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        box.write("old/ChangeLog", "a\n");
        box.write("new/ChangeLog", "b\n");
        box.write("old_stuff_here/x.c", "x\n");
        box.write("new/x.c", "y\n");
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, c.status);
    }
}

// Runs fcomp with the arguments, stopped by its test hook between the door and the
// loads while meanwhile() changes the tree.
Outcome runWithAChangeAfterTheDoor(const Sandbox& box, const std::vector<std::string>& args,
                                   const std::function<void()>& meanwhile) {
    std::vector<std::string> argv = {box.bin + "/fcomp"};
    argv.insert(argv.end(), args.begin(), args.end());
    e2e::Started run = e2e::startCaptured(argv, box.work, box.environment({"FCOMP_TEST_STOP_AFTER_DOOR=1"}));
    int status = 0;
    bool stopped = run.pid > 0 && waitpid(run.pid, &status, WUNTRACED) == run.pid && WIFSTOPPED(status);
    EXPECT_TRUE(stopped) << "the run did not stop after the door";
    meanwhile();
    if (stopped) kill(run.pid, SIGCONT);
    return e2e::collect(run.pid, run.out, run.err);
}

// configuration_a.yaml, created after the door turned configuration_new.yaml into
// CONFIG~1.YAM, takes that alias; the run still compares the files it was given.
TEST(HostNamesRuns, AnAliasTakenAfterTheDoorChangesNothing) {
    Sandbox box;
    box.write("site/configuration_new.yaml", "port: 8080\n");
    box.write("site/configuration_old.yaml", "old\n");
    box.write("backup/configuration_new.yaml", "port: 80\n");
    box.write("backup/configuration_old.yaml", "old\n");
    Outcome run = runWithAChangeAfterTheDoor(box, {"site/configuration_new.yaml", "backup/configuration_new.yaml"}, [&] {
        box.write("site/configuration_a.yaml", "intruder a\n");
        box.write("backup/configuration_a.yaml", "intruder b\n");
    });
    EXPECT_EQ(run.out, header("SITE\\CONFIG~1.YAM", "BACKUP\\CONFIG~1.YAM") + numberedRule(1, 1) +
                           row("port: 8080", '+', "port: 80") + rule());
    EXPECT_EQ(run.status, 0);
    // The alias did move: typed now, it names the new files.
    Outcome typed = box.fcomp({"site\\CONFIG~1.YAM", "backup\\CONFIG~1.YAM"});
    EXPECT_EQ(typed.out, header("SITE\\CONFIG~1.YAM", "BACKUP\\CONFIG~1.YAM") + numberedRule(1, 1) +
                             row("intruder a", '+', "intruder b") + rule());
}

// A directory that may be searched but not read (mode 0311): a file in it named
// exactly is found by its status; a name in another case cannot be matched without
// reading the directory. Run as an unprivileged user, for whom the mode holds.
TEST(HostNamesRuns, AFileNamedExactlyInADirectoryThatCannotBeRead) {
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
    Sandbox box;
    box.write("locked/secret_notes.txt", "one\n");
    box.write("locked/Up.c", "u\n");
    box.write("open/secret_notes.txt", "two\n");
    box.write("open/Up.c", "o\n");
    ASSERT_EQ(chmod(box.path("locked").c_str(), 0311), 0);
    const std::vector<RunCase> cases = {
        {"two files", {"locked/secret_notes.txt", "open/secret_notes.txt"},
         header("LOCKED\\SECRET_N.TXT", "OPEN\\SECRET_N.TXT") + numberedRule(1, 1) + row("one", '+', "two") + rule(), 0},
        {"carried into the directory", {"open/secret_notes.txt", "locked"},
         header("OPEN\\SECRET_N.TXT", ".\\LOCKED\\SECRET_N.TXT") + numberedRule(1, 1) + row("two", '+', "one") + rule(), 0},
        {"a short name", {"locked/Up.c", "open/Up.c"},
         header("LOCKED\\UP.C", "OPEN\\UP.C") + numberedRule(1, 1) + row("u", '+', "o") + rule(), 0},
        {"another case", {"locked/up.c", "open/Up.c"}, "Error LOCKED\\UP.C 0" + NO_SUCH, 1},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.title);
        Outcome run = box.fcomp(c.args, {}, true);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, c.status);
    }
}

// Control bytes of a name print as "?" in the message part of a report too (the
// extraction's failure names the member), while a listed line keeps its bytes.
TEST(HostNamesRuns, ControlBytesOfNamesInReportTextsPrintAsQuestionMarks) {
    Sandbox box;
    const std::string hostile = "e\x1b]2;X\x07.c";
    box.write(hostile, "a\n");
    box.write("arch.zip", e2e::zipBytes({{"other.c", "o\n"}}));
    box.write("esc.txt", "x\x1b[1my\n");
    box.write("plain.txt", "z\n");
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string shown;  // the output begins with it
        int status;
    } cases[] = {
        {"a member that cannot be extracted", {hostile, "arch.zip"}, "Error ARCH.ZIP 0: cannot extract E?]2;X?.C", 1},
        {"a third path", {"esc.txt", "plain.txt", "\x1b" "c\x1b[2J"}, "Error ?c?[2J 0: ", 1},
        {"a missing path", {"esc.txt", "no\x1b[2Jthing.txt"}, "Error .\\NO?[2JTH.TXT 0: ", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out.rfind(c.shown, 0), 0u) << run.out;
        EXPECT_TRUE(printable(run.out)) << run.out;
    }
    Outcome listed = box.fcomp({"/Wb", "esc.txt", "plain.txt"});
    EXPECT_EQ(listed.out, "Warning ESC.TXT 1: x\x1b[1my\nWarning PLAIN.TXT 1: z\n" + rule());
}

}  // namespace
