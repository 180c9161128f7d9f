// End-to-end runs of fcomp on standard input, pipes, FIFOs and process substitutions,
// each run through bash in the sandbox: the listing and names shown, the refusals, a
// copy that cannot be made, and that no run leaves anything in TMPDIR or the work
// directory.
#include <pty.h>

#include <chrono>
#include <regex>

#include "console/messages.h"
#include "e2e_runner.h"

namespace {

using e2e::header;
using e2e::numberedRule;
using e2e::Outcome;
using e2e::row;
using e2e::rule;
using e2e::Sandbox;

// The listing of a.txt (1 2 3) against b.txt (1 X 3) under the two names given.
std::string listing(const std::string& first, const std::string& second) {
    return header(first, second) + numberedRule(1, 1) + row("1", '|', "1") +
           row("2", '+', "X") + row("3", '|', "3") + rule();
}

// The files of the work directory, and the sandbox root for the FIFO and the other
// directories the scripts make (outside the work directory, whose names are checked).
void populate(const Sandbox& box) {
    box.write("a.txt", "1\n2\n3\n");
    box.write("b.txt", "1\nX\n3\n");
    box.mkdir("d");
}

// Runs script with bash -c in the work directory. The descriptor numbers bash gives
// process substitutions (/dev/fd/63, /dev/fd/62) are written /dev/fd/NN, the same width.
Outcome runBash(const Sandbox& box, const std::string& script) {
    Outcome run = box.program("/bin/bash", {"-c", script}, {}, false);
    run.out = std::regex_replace(run.out, std::regex("/dev/fd/[0-9][0-9]"), "/dev/fd/NN");
    return run;
}

struct StreamCase {
    const char* title;
    std::string script;
    std::string out;
    int status;
};

TEST(StreamRuns, StandardInputPipesAndFifosOnEachSide) {
    const std::string fifo = "mkfifo ../p && { cat ";
    const std::string fifoEnd = " > ../p & }; ";
    const std::string noCopy = "Error - 0: cannot be copied into a private file\n";
    const std::vector<StreamCase> cases = {
        {"- as side 1", "cat a.txt | fcomp - b.txt", listing("-", "B.TXT"), 0},
        {"- as side 2", "cat b.txt | fcomp a.txt -", listing("A.TXT", "-"), 0},
        {"a FIFO as side 1", fifo + "a.txt" + fifoEnd + "fcomp ../p b.txt",
         listing("../p", "B.TXT"), 0},
        {"a FIFO as side 2", fifo + "b.txt" + fifoEnd + "fcomp a.txt ../p",
         listing("A.TXT", "../p"), 0},
        {"a process substitution as side 1", "fcomp <(cat a.txt) b.txt",
         listing("/dev/fd/NN", "B.TXT"), 0},
        {"a process substitution as side 2", "fcomp a.txt <(cat b.txt)",
         listing("A.TXT", "/dev/fd/NN"), 0},
        {"both sides from pipes", "fcomp <(cat a.txt) <(cat b.txt)",
         listing("/dev/fd/NN", "/dev/fd/NN"), 0},
        {"standard input and a process substitution", "cat a.txt | fcomp - <(cat b.txt)",
         listing("-", "/dev/fd/NN"), 0},
        {"/dev/stdin on a pipe", "cat a.txt | fcomp /dev/stdin b.txt",
         listing("/dev/stdin", "B.TXT"), 0},
        {"- twice is the same data", "cat a.txt | fcomp - -", header("-", "-") + rule(), 0},
        {"standard input from a regular file, not copied", "fcomp - b.txt < a.txt",
         listing("-", "B.TXT"), 0},
        {"- in the message style names -", "cat a.txt | fcomp /Wb - b.txt",
         "Warning - 2: 2\nWarning B.TXT 2: X\n" + rule(), 0},
        {"a long stream is copied whole",
         "{ seq 200000; cat a.txt; } | fcomp /Wb - <(seq 200000; cat b.txt)",
         "Warning - 200002: 2\nWarning /dev/fd/NN 200002: X\n" + rule(), 0},
        {"TMPDIR missing: the copy is made under /tmp",
         "cat a.txt | TMPDIR=$HOME/missing fcomp - b.txt", listing("-", "B.TXT"), 0},
        {"TMPDIR read-only: made there (root) or under /tmp, and nothing stays",
         "mkdir ../ro && chmod 555 ../ro && cat a.txt | TMPDIR=$HOME/ro fcomp - b.txt; "
         "s=$?; [ -z \"$(ls -A ../ro)\" ] || echo left; exit $s",
         listing("-", "B.TXT"), 0},
        {"a copy that cannot be written is an error naming the argument",
         "trap '' XFSZ; ulimit -f 1; head -c 100000 /dev/zero | fcomp - b.txt", noCopy, 1},
        {"a pipe that cannot be copied as side 2",
         "trap '' XFSZ; ulimit -f 1; fcomp a.txt <(head -c 100000 /dev/zero)",
         "Error /dev/fd/NN 0: cannot be copied into a private file\n", 1},
        {"standard input a device", "fcomp - b.txt < /dev/null",
         "Error - 0: standard input is a terminal or a device, not a file\n", 1},
        {"a character device as a path is refused as before", "fcomp /dev/zero b.txt",
         "Fatal C:\\DEV\\ZERO 0: cannot be read\n", 1},
        {"a stream alone", "cat a.txt | fcomp -", "Error - 0: names no file to compare with\n", 1},
        {"a stream against a directory", "cat a.txt | fcomp - d",
         "Error - 0: is compared with a file only, not a directory or an archive\n", 1},
        {"a directory against a stream", "fcomp d <(cat a.txt)",
         "Error /dev/fd/NN 0: is compared with a file only, not a directory or an archive\n", 1},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        populate(box);
        Outcome run = runBash(box, c.script);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(e2e::fs::is_empty(box.tmp));
        EXPECT_EQ(box.listing(), "a.txt b.txt d");
    }
}

TEST(StreamRuns, ASignalWhileAFifoIsCopiedLeavesNothing) {
    Sandbox box;
    populate(box);
    // The writer sends a line and then holds the FIFO open, so that fcomp is still
    // copying when it is ended; then the writer is ended too.
    Outcome run = runBash(box,
                          "mkfifo ../p || exit 9; "
                          "{ printf 'a\\n'; exec sleep 30; } > ../p 2>/dev/null & "
                          "w=$!; fcomp ../p b.txt & f=$!; sleep 0.5; kill -TERM $f; wait $f; "
                          "echo \"status $?\"; kill $w");
    EXPECT_EQ(run.out, "status 143\n");
    EXPECT_TRUE(e2e::fs::is_empty(box.tmp));
    EXPECT_EQ(box.listing(), "a.txt b.txt d");
}

TEST(StreamRuns, DashHAndDashQuestionMarkShowTheHelp) {
    Sandbox box;
    Outcome letter = box.fcomp({"/I"});
    ASSERT_EQ(letter.out.substr(0, 5), "FCOMP");
    for (const char* asked : {"-h", "-?", "--help"}) {
        SCOPED_TRACE(asked);
        Outcome help = box.fcomp({asked});
        EXPECT_EQ(help.out, letter.out);
        EXPECT_EQ(help.status, 1);
        EXPECT_EQ(box.fcomp({"/N", asked}).out, letter.out);
    }
    // A file of such a name is still reached by a path.
    box.write("-h", "1\n");
    EXPECT_EQ(box.fcomp({"./-h", "./-h"}).out, header(".\\-H", ".\\-H") + rule());
}

// Reads from the pseudo-terminal's master into text until marker has come, the
// process has ended or ms have passed. True when the marker came.
bool readUntil(int master, std::string& text, const std::string& marker, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (text.find(marker) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        struct pollfd entry = {master, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) return false;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

TEST(StreamRuns, WithStandardInputAsDataThePagerWaitsForTheTerminalsKeys) {
    Sandbox box;
    std::string mine;
    std::string piped;
    for (int i = 1; i <= 60; ++i) {
        mine += "mine " + std::to_string(i) + "\n";
        piped += "piped " + std::to_string(i) + "\n";  // Enter and letters: keys, if read
    }
    box.write("a.txt", mine);
    box.write("piped.txt", piped);
    int master = -1;
    int slave = -1;
    struct winsize size = {24, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    e2e::Launch how;
    how.streams[0] = how.streams[1] = how.streams[2] = slave;
    how.terminal = true;
    pid_t shell = e2e::launch({"/bin/bash", "-c", "cat piped.txt | fcomp - a.txt"}, box.work,
                              box.environment({"TERM=dumb"}), how);
    ASSERT_GT(shell, 0);
    std::string text;
    EXPECT_TRUE(readUntil(master, text, MORE_PROMPT_TEXT, 20000)) << text;
    EXPECT_NE(text.find("-                                      A.TXT"), std::string::npos);
    // The pager waits: the data is no keyboard, and the terminal has had no key yet.
    std::string more;
    readUntil(master, more, "\x01", 500);
    EXPECT_EQ(waitpid(shell, nullptr, WNOHANG), 0);
    EXPECT_EQ(more, "");
    ASSERT_EQ(write(master, "\x1b", 1), 1);
    readUntil(master, more, "-+-", 20000);
    int status = -1;
    waitpid(shell, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(more.find(MORE_ERASE_TEXT), std::string::npos);
    close(master);
    close(slave);
    EXPECT_TRUE(e2e::fs::is_empty(box.tmp));
}

TEST(StreamRuns, AKeyWhileAFifoHasNoWriterStopsTheRun) {
    Sandbox box;
    populate(box);
    ASSERT_EQ(mkfifo((box.root + "/p").c_str(), 0600), 0);
    int master = -1;
    int slave = -1;
    struct winsize size = {24, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    e2e::Launch how;
    how.streams[0] = how.streams[1] = how.streams[2] = slave;
    how.terminal = true;
    pid_t run = e2e::launch({box.bin + "/fcomp", "../p", "b.txt"}, box.work,
                            box.environment({"TERM=dumb"}), how);
    ASSERT_GT(run, 0);
    // No writer comes: the run waits for one until a key is pressed.
    std::string text;
    readUntil(master, text, "\x01", 500);
    EXPECT_EQ(waitpid(run, nullptr, WNOHANG), 0);
    ASSERT_EQ(write(master, "x", 1), 1);
    const std::string fatal = std::string("Fatal ../p 0: ") + FATAL_STOPPED_TEXT;
    EXPECT_TRUE(readUntil(master, text, fatal, 20000)) << text;
    int status = -1;
    waitpid(run, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    close(master);
    close(slave);
    EXPECT_TRUE(e2e::fs::is_empty(box.tmp));
    EXPECT_EQ(box.listing(), "a.txt b.txt d");
}

}  // namespace
