// End-to-end runs of fcomp ended, killed or raced while it extracts a member: by each
// ending signal during the command, by SIGKILL during the command and during the
// listing, by a closed pipe, by other runs and by other users in the same directory.
// The member is extracted in a private directory under TMPDIR: after each, the work
// directory is byte for byte what it was, and no copy is left anywhere.
#include <sys/file.h>

#include <chrono>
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

// The entries of a directory, as "a b c".
std::string entriesOf(const std::string& dir) {
    std::vector<std::string> all;
    for (auto& e : fs::directory_iterator(dir)) all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    std::string text;
    for (auto& n : all) text += (text.empty() ? "" : " ") + n;
    return text;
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

// A COMSPEC script that runs the real pkunzip on the command's archive and member, with
// a marker file in the sandbox root at the moment given: "before" touches it and sleeps
// before pkunzip runs, "after" runs pkunzip first, so that the copy exists while it
// sleeps. It touches "late" if it ever gets past its sleep, which a stopped command
// never does.
std::string slowInterpreter(const Sandbox& box, const std::string& when, int seconds = 2) {
    std::string pk = box.pkunzipOfCommand();
    std::string mark = "touch \"" + box.root + "/ready\"\n";
    std::string nap = "sleep " + std::to_string(seconds) + "\n";
    std::string late = "touch \"" + box.root + "/late\"\n";
    std::string body = when == "before" ? mark + nap + pk + late : pk + mark + nap + late;
    return box.script("slow", body);
}

// The one private directory under the sandbox's TMPDIR, or "" when there is none.
std::string privateDir(const Sandbox& box) {
    std::string found;
    for (auto& e : fs::directory_iterator(box.tmp))
        if (e.path().filename().string().rfind("fcomp-", 0) == 0)
            found = e.path().string();
    return found;
}

TEST(ExtractionSignals, EachEndingSignalDuringTheCommandLeavesNothing) {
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
            // The copy is in the private directory, made for the run alone.
            std::string mine = privateDir(box);
            ASSERT_NE(mine, "");
            EXPECT_EQ(entriesOf(mine), "FOO.C");
            struct stat info;
            ASSERT_EQ(stat(mine.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            EXPECT_EQ(info.st_uid, geteuid());
            kill(run.pid, signalNumber);
            int status = finish(run);
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), signalNumber);
            const auto after = snapshot(box.work);
            EXPECT_TRUE(after == before) << names(after);
            EXPECT_EQ(entriesOf(box.tmp), "");
        }
    }
}

TEST(ExtractionSignals, AnEndingSignalWhilePkunzipWritesLeavesNoTemporaryFile) {
    // A member large enough (256 MiB of zeros, deflated to a few hundred KiB) that the
    // real pkunzip is still writing its temporary file when the run is ended.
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
            std::string mine = privateDir(box);
            std::error_code ignored;
            if (!mine.empty())
                for (auto& e : fs::directory_iterator(mine, ignored))
                    writing = writing || e.path().filename().string().rfind("PKUZ", 0) == 0;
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
        EXPECT_EQ(entriesOf(box.tmp), "");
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
    EXPECT_EQ(entriesOf(box.tmp), "");
}

TEST(ExtractionSignals, SigkillDuringTheCommandLeavesAtMostThePrivateDirectory) {
    for (const char* when : {"after", "before"}) {
        SCOPED_TRACE(when);
        Sandbox box;
        box.write("arch.zip", e2e::zipBytes({{"foo.c", ARCHIVED_FOO}}));
        box.write("Foo.c", FOO);  // a host name other than the DOS name
        box.write("other.txt", "x\n");
        const auto before = snapshot(box.work);
        Started run = start(box, {"foo.c", "arch.zip"}, {"COMSPEC=" + slowInterpreter(box, when, 2)});
        ASSERT_TRUE(waitForFile(box.root + "/ready"));
        kill(run.pid, SIGKILL);
        waitpid(run.pid, nullptr, 0);
        close(run.out);  // not read to the end: the orphaned command holds the pipe
        close(run.err);
        usleep(2500000);  // the orphaned command ends (and writes in its own directory)
        EXPECT_TRUE(snapshot(box.work) == before) << names(snapshot(box.work));
        // What stays is the run's own private directory, closed to others; a later run
        // neither reads nor removes it, and works as ever.
        std::string left = privateDir(box);
        ASSERT_NE(left, "");
        EXPECT_EQ(entriesOf(box.tmp), fs::path(left).filename().string());
        struct stat info;
        ASSERT_EQ(stat(left.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        const auto leftover = snapshot(box.tmp);
        Outcome next = box.fcomp({"foo.c", "arch.zip"});
        EXPECT_EQ(next.status, 0);
        EXPECT_NE(next.out.find("+ B"), std::string::npos) << next.out;
        EXPECT_TRUE(snapshot(box.work) == before);
        EXPECT_TRUE(snapshot(box.tmp) == leftover);
    }
}

// A text of 20,000 lines and an archive whose member of that name differs in every
// line: a listing long enough to stand still on a full pipe.
void writeBigPair(Sandbox& box) {
    std::string mine, archived;
    for (int i = 0; i < 20000; ++i) {
        mine += "mine " + std::to_string(i) + "\n";
        archived += "theirs " + std::to_string(i) + "\n";
    }
    box.write("big.txt", mine);
    box.write("big.zip", e2e::zipBytes({{"BIG.TXT", archived}}));
}

TEST(ExtractionSignals, DuringTheListingTheCopyHasNoNameAndSigkillLeavesNothing) {
    Sandbox box;
    writeBigPair(box);
    const auto before = snapshot(box.work);
    Started run = start(box, {"big.txt", "big.zip"}, {});
    char buffer[100];
    ASSERT_GT(read(run.out, buffer, sizeof buffer), 0);  // the listing has begun
    usleep(300000);  // and stands still on the full pipe
    EXPECT_EQ(entriesOf(box.tmp), "") << "a name of the copy exists during the listing";
    // The run still reads the copy through a descriptor whose file has no name.
    bool heldDeleted = false;
    std::string fds = "/proc/" + std::to_string(run.pid) + "/fd";
    for (auto& e : fs::directory_iterator(fds)) {
        std::error_code ignored;
        std::string target = fs::read_symlink(e.path(), ignored).string();
        heldDeleted = heldDeleted || (target.rfind(box.tmp, 0) == 0 &&
                                      target.find("(deleted)") != std::string::npos);
    }
    EXPECT_TRUE(heldDeleted);
    kill(run.pid, SIGKILL);
    waitpid(run.pid, nullptr, 0);
    close(run.out);
    close(run.err);
    EXPECT_TRUE(snapshot(box.work) == before) << names(snapshot(box.work));
    EXPECT_EQ(entriesOf(box.tmp), "");
}

TEST(ExtractionSignals, AClosedPipeLeavesNoCopy) {
    Sandbox box;
    writeBigPair(box);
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
    EXPECT_EQ(entriesOf(box.tmp), "");
}

// The listing of foo.c against the archived FOO.C, the second side shown as `shown`.
std::string fooListing(const std::string& first, const std::string& shown) {
    return e2e::header(first, shown) + e2e::numberedRule(1, 1) + e2e::row("a", '|', "a") +
           e2e::row("b", '+', "B") + e2e::row("c", '|', "c") + e2e::rule();
}

TEST(ExtractionSignals, TwoRunsInOneDirectoryExtractApart) {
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
        if (c.slow) env.push_back("COMSPEC=" + box.script("nap", "sleep 0.3\n" + box.pkunzipOfCommand()));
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
            ASSERT_EQ(entriesOf(box.tmp), "");
        }
    }
}

TEST(ExtractionSignals, DuringAnExtractionTheUsersFileIsTheUsersAlone) {
    // While one run's command sleeps with its copy extracted, another run compares the
    // user's foo.c (not the archive's), and the user saves foo.c in place and as an
    // editor does (a new file renamed over it): the saved text survives the run.
    for (bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "saved by a rename" : "saved in place");
        Sandbox box;
        box.write("arch.zip", e2e::zipBytes({{"foo.c", ARCHIVED_FOO}}));
        box.write("foo.c", FOO);
        box.write("same.c", FOO);
        Started run = start(box, {"foo.c", "arch.zip"}, {"COMSPEC=" + slowInterpreter(box, "after", 2)});
        ASSERT_TRUE(waitForFile(box.root + "/ready"));
        Outcome second = box.fcomp({"foo.c", "same.c"});
        EXPECT_EQ(second.status, 0);
        EXPECT_EQ(second.out, e2e::header("FOO.C", "SAME.C") + e2e::rule());
        if (renamed) {
            box.write("foo.c.new", "saved\n");
            fs::rename(box.path("foo.c.new"), box.path("foo.c"));
        } else {
            box.write("foo.c", "saved\n");
        }
        std::string out;
        int status = finish(run, &out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        EXPECT_EQ(box.read("foo.c"), "saved\n");
        EXPECT_EQ(box.listing(), "arch.zip foo.c same.c");
        EXPECT_EQ(entriesOf(box.tmp), "");
    }
}

// Runs body in a child process as user and group 65534 when the tests run as root (as
// this process's user otherwise); the child's pid. The child ends when body returns.
template <typename Body>
pid_t asAnotherUser(Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        body();
        _exit(0);
    }
    return pid;
}

TEST(ExtractionSignals, AnotherUsersLockOnTheDirectoryDelaysNothing) {
    Sandbox box;
    box.write("arch.zip", e2e::zipBytes({{"foo.c", ARCHIVED_FOO}}));
    box.write("foo.c", FOO);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string work = box.work;
    pid_t holder = asAnotherUser([&] {
        int fd = open(work.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(3);
        char one = 1;
        if (write(ready[1], &one, 1) != 1) _exit(4);
        pause();
    });
    close(ready[1]);
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1) << "the lock could not be taken";
    close(ready[0]);
    auto began = std::chrono::steady_clock::now();
    Outcome run = box.fcomp({"foo.c", "arch.zip"});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, fooListing("FOO.C", "ARCH.ZIP\\FOO.C"));
    EXPECT_LT(seconds, 5.0);
}

TEST(ExtractionSignals, AReadOnlyCurrentDirectoryWorks) {
    Sandbox box;
    box.write("arch.zip", e2e::zipBytes({{"foo.c", ARCHIVED_FOO}}));
    box.write("foo.c", FOO);
    chmod(box.work.c_str(), 0555);
    const auto before = snapshot(box.work);
    Outcome run = box.fcomp({"foo.c", "arch.zip"}, {}, true);  // unprivileged: no root bypass
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, fooListing("FOO.C", "ARCH.ZIP\\FOO.C"));
    EXPECT_TRUE(snapshot(box.work) == before);
    EXPECT_EQ(entriesOf(box.tmp), "");
    chmod(box.work.c_str(), 0755);
}

// "DEVICE INODE" of a file.
std::string identityOf(const std::string& path) {
    struct stat info;
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return std::to_string(static_cast<unsigned long long>(info.st_dev)) + " " +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

// The start time of a process, field 22 of /proc/PID/stat.
std::string startTimeOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    return field;
}

TEST(ExtractionSignals, PlantedJournalsAreOrdinaryFiles) {
    // Journals in the form an earlier design replayed, naming a process of the victim
    // and its files: none is read, every file and the process stay as they were.
    enum class Planted { ByTheUser, ByAnotherUserInASharedDirectory, FromATarball };
    for (Planted how : {Planted::ByTheUser, Planted::ByAnotherUserInASharedDirectory, Planted::FromATarball}) {
        SCOPED_TRACE(static_cast<int>(how));
        Sandbox box;
        box.write("notes.txt", "my notes\n");
        box.write("session.key", "secret\n");
        box.write("Makefile", "all:\n");
        box.write("a.txt", "a\n");
        box.write("b.txt", "b\n");
        box.write("arch.zip", e2e::zipBytes({{"notes.txt", "archived notes\n"}}));
        pid_t victim = fork();
        if (victim == 0) {
            execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            _exit(127);
        }
        usleep(100000);
        const std::string journal =
            "fcomp extraction journal 1\n"
            "resident " + identityOf(box.path("session.key")) + " session.key .hidden%0Aname\n"
            "expect notes.txt\n"
            "child " + std::to_string(victim) + " " + startTimeOf(victim) + "\n"
            "copy " + identityOf(box.path("Makefile")) + " Makefile\n"
            "copy " + identityOf(box.path("notes.txt")) + " notes.txt\n";
        if (how == Planted::ByTheUser) {
            box.write(".fcomp-1.journal", journal);
        } else if (how == Planted::ByAnotherUserInASharedDirectory) {
            chmod(box.work.c_str(), 01777);
            const std::string target = box.path(".fcomp-2.journal");
            pid_t writer = asAnotherUser([&] {
                std::ofstream(target) << journal;
            });
            waitpid(writer, nullptr, 0);
            ASSERT_TRUE(fs::exists(target));
        } else {
            std::string staging = box.root + "/staging";
            fs::create_directory(staging);
            std::ofstream(staging + "/.fcomp-1.journal") << journal;
            std::string tar = "tar -C '" + staging + "' -cf '" + box.root + "/planted.tar' .fcomp-1.journal && "
                              "tar -C '" + box.work + "' -xf '" + box.root + "/planted.tar'";
            ASSERT_EQ(std::system(tar.c_str()), 0);
        }
        const auto before = snapshot(box.work);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"a.txt", "b.txt"}, std::vector<std::string>{"notes.txt", "arch.zip"}}) {
            SCOPED_TRACE(args[0] + " " + args[1]);
            Outcome run = box.fcomp(args);
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(run.out.find("Warning"), std::string::npos) << run.out;
            EXPECT_TRUE(snapshot(box.work) == before) << names(snapshot(box.work));
        }
        EXPECT_EQ(waitpid(victim, nullptr, WNOHANG), 0) << "the victim's process ended";
        kill(victim, SIGKILL);
        waitpid(victim, nullptr, 0);
        chmod(box.work.c_str(), 0777);
    }
}

}  // namespace
