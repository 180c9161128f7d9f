// End-to-end runs of fcomp killed or raced while it extracts a member: by each ending
// signal during the command, by SIGKILL followed by one more run, by a closed pipe,
// two runs at once in one directory, and names that two host files answer to. After
// each, the work directory is byte for byte what it was.
#include <map>

#include "e2e_runner.h"

namespace {

using e2e::Outcome;
using e2e::Sandbox;
using e2e::Started;
using e2e::snapshot;
namespace fs = e2e::fs;

const std::string FOO = "a\nb\nc\n";
const std::string ARCHIVED_FOO = "a\nB\nc\n";

// The names of a snapshot, for a readable failure.
std::string names(const std::map<std::string, std::string>& tree) {
    std::string all;
    for (const auto& entry : tree) all += entry.first + " ";
    return all;
}

// Starts fcomp in the work directory with the arguments, its output streams in pipes.
Started start(const Sandbox& box, const std::vector<std::string>& args,
              const std::vector<std::string>& extraEnv) {
    std::vector<std::string> argv = {box.bin + "/fcomp"};
    argv.insert(argv.end(), args.begin(), args.end());
    // No core file: SIGQUIT must not leave one in the tree.
    return e2e::startCaptured(argv, box.work, box.environment(extraEnv), true);
}

// Waits up to 20 s for the file path to appear; false on a time-out.
bool waitForFile(const std::string& path) {
    for (int i = 0; i < 2000; ++i) {
        if (fs::exists(path))
            return true;
        usleep(10000);
    }
    return false;
}

// The raw wait status of a started run, its output read to the end.
int finish(const Started& s, std::string* out = nullptr) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(s.out, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(s.out);
    close(s.err);
    int status = 0;
    waitpid(s.pid, &status, 0);
    if (out)
        *out = text;
    return status;
}

// A COMSPEC script that runs the real pkunzip on the archive and member, with a
// marker file in the sandbox root (outside the work directory) at the moment given:
// "before" touches it and sleeps before pkunzip runs, "after" runs pkunzip first, so
// that the copy exists while it sleeps. It touches "late" if it ever gets past its
// sleep, which a stopped command never does.
std::string slowInterpreter(const Sandbox& box, const std::string& when, int seconds = 2) {
    std::string pk = "\"" + box.bin + "/pkunzip\" ARCH.ZIP FOO.C > /dev/null\n";
    std::string mark = "touch \"" + box.root + "/ready\"\n";
    std::string nap = "sleep " + std::to_string(seconds) + "\n";
    std::string late = "touch \"" + box.root + "/late\"\n";
    std::string body = when == "before" ? mark + nap + pk + late : pk + mark + nap + late;
    return box.script("slow", body);
}

TEST(ExtractionSignals, EachEndingSignalDuringTheCommandLeavesTheTreeAsItWas) {
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM};
    for (bool resident : {true, false}) {
        for (int signalNumber : signals) {
            SCOPED_TRACE(std::string(strsignal(signalNumber)) +
                         (resident ? ", resident file" : ", none"));
            Sandbox box;
            box.write("arch.zip", e2e::zipBytes({{"foo.c", ARCHIVED_FOO}}));
            box.write(resident ? "foo.c" : "sub/foo.c", FOO);
            const auto before = snapshot(box.work);
            Started run = start(box, {resident ? "foo.c" : "sub\\foo.c", "arch.zip"},
                                {"COMSPEC=" + slowInterpreter(box, "after", 20)});
            ASSERT_TRUE(waitForFile(box.root + "/ready"));
            ASSERT_TRUE(box.exists("FOO.C")) << "the copy is there while the command sleeps";
            kill(run.pid, signalNumber);
            int status = finish(run);
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), signalNumber);
            const auto after = snapshot(box.work);
            EXPECT_TRUE(after == before) << names(after);
        }
    }
}

// True when the directory holds an entry whose name starts with prefix.
bool holdsEntryStartingWith(const std::string& dir, const std::string& prefix) {
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            return true;
    return false;
}

TEST(ExtractionSignals, AnEndingSignalWhilePkunzipWritesLeavesNoTemporaryFile) {
    // A member large enough (256 MiB of zeros, deflated to a few hundred KiB) that the
    // real pkunzip is still writing its temporary file when the run is ended: the run
    // asks its command to end, and pkunzip removes what it was writing.
    for (int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signalNumber));
        Sandbox box;
        box.write("foo.c", FOO);
        const std::string make =
            "python3 -c \"import zipfile,sys\n"
            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
            "  with z.open('foo.c', 'w') as f:\n"
            "    for i in range(256): f.write(bytes(1 << 20))\" '" + box.work + "/arch.zip'";
        ASSERT_EQ(std::system(make.c_str()), 0);
        const auto before = snapshot(box.work);
        Started run = start(box, {"foo.c", "arch.zip"}, {});
        bool writing = false;
        for (int i = 0; i < 20000 && !writing; ++i) {
            writing = holdsEntryStartingWith(box.work, "PKUZ");
            if (!writing)
                usleep(1000);
        }
        ASSERT_TRUE(writing) << "pkunzip never started its temporary file";
        kill(run.pid, signalNumber);
        int status = finish(run);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        const auto after = snapshot(box.work);
        EXPECT_TRUE(after == before) << names(after);
    }
}

TEST(ExtractionSignals, TheCommandIsStoppedWithTheRun) {
    // Killed while the command sleeps before pkunzip runs: if the command lived on, it
    // would write the member (and the marker) after the run has gone.
    Sandbox box;
    box.write("arch.zip", e2e::zipBytes({{"foo.c", ARCHIVED_FOO}}));
    box.write("foo.c", FOO);
    const auto before = snapshot(box.work);
    Started run =
        start(box, {"foo.c", "arch.zip"}, {"COMSPEC=" + slowInterpreter(box, "before", 1)});
    ASSERT_TRUE(waitForFile(box.root + "/ready"));
    kill(run.pid, SIGTERM);
    int status = finish(run);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    usleep(1500000);
    EXPECT_FALSE(fs::exists(box.root + "/late"));
    const auto after = snapshot(box.work);
    EXPECT_TRUE(after == before) << names(after);
}

TEST(ExtractionSignals, SigkillThenOneMoreRunPutsEverythingBack) {
    struct Case {
        const char* title;
        bool resident;
        std::string when;  // when the command sleeps: before or after pkunzip
    };
    const Case cases[] = {
        {"resident file aside, copy written", true, "after"},
        {"resident file aside, command still to write", true, "before"},
        {"no resident file, copy written", false, "after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        box.write("arch.zip", e2e::zipBytes({{"foo.c", ARCHIVED_FOO}}));
        // A host name other than the DOS name shows a move back under the wrong name.
        box.write(c.resident ? "Foo.c" : "sub/foo.c", FOO);
        box.write("other.txt", "x\n");
        const auto before = snapshot(box.work);
        Started run = start(box, {c.resident ? "foo.c" : "sub\\foo.c", "arch.zip"},
                            {"COMSPEC=" + slowInterpreter(box, c.when, 3)});
        ASSERT_TRUE(waitForFile(box.root + "/ready"));
        kill(run.pid, SIGKILL);
        // Not read to the end: the orphaned command still holds the output pipe.
        waitpid(run.pid, nullptr, 0);
        close(run.out);
        close(run.err);
        EXPECT_FALSE(box.exists("Foo.c") && c.resident) << "the resident file is aside now";
        // The next run, of any kind, in that directory puts things back first.
        Outcome next = box.fcomp({"other.txt", "other.txt"});
        EXPECT_EQ(next.status, 0);
        std::string firstLine = next.out.substr(0, next.out.find('\n') + 1);
        EXPECT_EQ(firstLine,
                  c.resident ? "Warning FOO.C 0: put back from FOO.000 after an interrupted run\n"
                             : "Warning FOO.C 0: copy of an interrupted run deleted\n");
        usleep(3500000 * (c.when == "before"));
        EXPECT_FALSE(fs::exists(box.root + "/late")) << "the dead run's command was stopped";
        const auto after = snapshot(box.work);
        EXPECT_TRUE(after == before) << names(after);
        // And a run after that says nothing more.
        Outcome third = box.fcomp({"other.txt", "other.txt"});
        EXPECT_EQ(third.out.find("Warning"), std::string::npos) << third.out;
    }
}

TEST(ExtractionSignals, AClosedPipeLeavesNoCopy) {
    Sandbox box;
    std::string mine, archived;
    for (int i = 0; i < 20000; ++i) {
        mine += "mine " + std::to_string(i) + "\n";
        archived += "theirs " + std::to_string(i) + "\n";
    }
    box.write("big.txt", mine);
    box.write("big.zip", e2e::zipBytes({{"BIG.TXT", archived}}));
    const auto before = snapshot(box.work);
    Started run = start(box, {"big.txt", "big.zip"}, {});
    char buffer[100];
    ASSERT_GT(read(run.out, buffer, sizeof buffer), 0);
    close(run.out);  // the reader goes, as "| head -2" does
    close(run.err);
    int status = 0;
    waitpid(run.pid, &status, 0);
    // Ended by the signal, or by exit code 1 where the write failure is seen first.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 1))
        << status;
    const auto after = snapshot(box.work);
    EXPECT_TRUE(after == before) << names(after);
}

// The listing of foo.c against the archived FOO.C, the second side shown as `shown`.
std::string fooListing(const std::string& first, const std::string& shown) {
    return e2e::header(first, shown) + e2e::numberedRule(1, 1) + e2e::row("a", '|', "a") +
           e2e::row("b", '+', "B") + e2e::row("c", '|', "c") + e2e::rule();
}

TEST(ExtractionSignals, TwoRunsInOneDirectoryTakeTurns) {
    struct Case {
        const char* title;
        int trials;
        bool slow;  // a COMSPEC that sleeps, so that the runs surely overlap
    };
    const Case cases[] = {{"the built-in interpreter", 100, false},
                          {"a slow interpreter", 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        box.write("arch.zip", e2e::zipBytes({{"foo.c", ARCHIVED_FOO}}));
        box.write("foo.c", FOO);
        box.write("other/foo.c", FOO);
        std::vector<std::string> env;
        if (c.slow) {
            env.push_back("COMSPEC=" +
                          box.script("nap", "sleep 0.3\nexec \"" + box.bin +
                                                "/pkunzip\" ARCH.ZIP FOO.C > /dev/null\n"));
        }
        const auto before = snapshot(box.work);
        for (int i = 0; i < c.trials; ++i) {
            SCOPED_TRACE("trial " + std::to_string(i));
            Started a = start(box, {"foo.c", "arch.zip"}, env);
            Started b = start(box, {"other\\foo.c", "arch.zip"}, env);
            std::string outA, outB;
            int statusA = finish(a, &outA);
            int statusB = finish(b, &outB);
            ASSERT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0) << outA;
            ASSERT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0) << outB;
            ASSERT_EQ(outA, fooListing("FOO.C", "ARCH.ZIP\\FOO.C"));
            ASSERT_EQ(outB, fooListing("OTHER\\FOO.C", "ARCH.ZIP\\FOO.C"));
            const auto after = snapshot(box.work);
            ASSERT_TRUE(after == before) << names(after);
        }
    }
}

TEST(ExtractionSignals, NamesThatTwoFilesAnswerToDeleteNothing) {
    struct Case {
        const char* title;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> args;
        std::string member;  // the archive's member
    };
    const Case cases[] = {
        {"settings1.h and settings2.h against SETTINGS.H",
         {{"settings1.h", "one\n"}, {"settings2.h", "two\n"}, {"o/settings.h", "mine\n"}},
         {"o\\settings.h", "cfg.zip"},
         "SETTINGS.H"},
        {"foo.c beside FOO.C",
         {{"foo.c", "lower\n"}, {"FOO.C", "upper\n"}},
         {"foo.c", "cfg.zip"},
         "FOO.C"},
        {"Foo.c beside FOO.C, the first file elsewhere",
         {{"Foo.c", "lower\n"}, {"FOO.C", "upper\n"}, {"sub/foo.c", "mine\n"}},
         {"sub\\foo.c", "cfg.zip"},
         "FOO.C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        box.write("cfg.zip", e2e::zipBytes({{c.member, "archived\n"}}));
        for (const auto& [name, data] : c.files) box.write(name, data);
        const auto before = snapshot(box.work);
        Outcome run = box.fcomp(c.args);
        // Either the member is compared or the extraction is refused with its reason;
        // how depends on which host file the name reaches, but no file is touched.
        if (run.status == 0) {
            EXPECT_NE(run.out.find("archived"), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out.rfind("Error CFG.ZIP 0: cannot extract ", 0), 0u) << run.out;
        }
        const auto after = snapshot(box.work);
        EXPECT_TRUE(after == before) << names(after);
    }
}

}  // namespace

namespace {

TEST(ExtractionSignals, AResidentNameTakenMeanwhileIsSaidAndTheFileKept) {
    // The command takes the resident file's own host name: the file cannot go back and
    // stays under its numbered name, the run says where, and so does the next run.
    Sandbox box;
    box.write("arch.zip", e2e::zipBytes({{"foo.c", ARCHIVED_FOO}}));
    box.write("foo.c", FOO);
    std::string script = box.script("taker", "\"" + box.bin +
                                                 "/pkunzip\" ARCH.ZIP FOO.C > /dev/null\n"
                                                 "printf 'intruder\\n' > foo.c\n");
    Outcome run = box.fcomp({"foo.c", "arch.zip"}, {"COMSPEC=" + script});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "Error ARCH.ZIP 0: cannot extract FOO.C: FOO.C cannot be moved back: it stays as "
              "FOO.000\n");
    EXPECT_EQ(box.read("FOO.000"), FOO);
    Outcome next = box.fcomp({"arch.zip", "arch.zip"});
    EXPECT_EQ(next.out.substr(0, next.out.find('\n') + 1),
              "Warning FOO.C 0: left as FOO.000 by an earlier run: the name is taken\n");
    EXPECT_EQ(box.listing(), "FOO.000 arch.zip foo.c");  // no copy, no journal
    EXPECT_EQ(box.read("FOO.000"), FOO);
}

}  // namespace
