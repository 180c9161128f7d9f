// End-to-end tests of the console: the help text paged in a pseudo-terminal, terminal
// modes restored on every way out, and the help, usage and option error with the
// output redirected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/messages.h"
#include "e2e/e2e_runner.h"

namespace {

constexpr int WAIT_MS = 10000;  // longest wait for output that must come

// The help text as the program prints it, cut into lines with their line feeds.
std::vector<std::string> helpLines() {
    std::vector<std::string> lines;
    std::string line;
    for (const char* p = HELP_TEXT; *p != '\0'; ++p) {
        line += *p;
        if (p[0] == '%' && p[1] == '%')
            ++p;
        if (*p == '\n') {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Lines first to last (1-based, inclusive) of the help text.
std::string helpRange(int first, int last) {
    std::vector<std::string> lines = helpLines();
    std::string text;
    for (int i = first; i <= last && i <= static_cast<int>(lines.size()); ++i)
        text += lines[i - 1];
    return text;
}

// Starts fcomp with the arguments; standard input and error are `in`, standard output is
// `out`. With a terminal given, it becomes the child's controlling terminal; without
// one the child has none.
pid_t startFcomp(const std::vector<std::string>& args, int in, int out, bool terminal) {
    std::vector<std::string> argv = {FCOMP_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    e2e::Launch how;
    how.streams[0] = in;
    how.streams[1] = out;
    how.streams[2] = in;
    how.terminal = terminal;
    how.noCoreFile = true;  // SIGQUIT must not leave a core file behind
    return e2e::launch(argv, ".", {"PATH=/usr/bin:/bin"}, how);
}

// Waits for the child to end; its wait status, or -1 when it did not end in time (it is
// killed then).
int waitFor(pid_t child, int timeoutMs = WAIT_MS) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        usleep(10000);
    }
    return status;
}

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// fcomp running on a pseudo-terminal. The test keeps the terminal side open, so it can
// read the modes the program sets, before, during and after the run.
class TerminalRun {
public:
    explicit TerminalRun(const std::vector<std::string>& args) {
        struct winsize size = {24, 80, 0, 0};
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
            ADD_FAILURE() << "openpty";
            return;
        }
        tcgetattr(slave, &before);
        child = startFcomp(args, slave, slave, true);
    }
    ~TerminalRun() {
        if (child > 0 && !ended)
            waitFor(child, 0);
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
    }

    // Output up to and including the next appearance of marker, with the terminal's
    // "\r\n" read as "\n"; on a time-out, what came so far (and a test failure).
    std::string readUntil(const std::string& marker) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        for (;;) {
            std::size_t at = pending.find(marker);
            if (at != std::string::npos) {
                std::string text = pending.substr(0, at + marker.size());
                pending.erase(0, at + marker.size());
                return text;
            }
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0 || !readSome(left)) {
                ADD_FAILURE() << "no \"" << marker << "\" in: " << pending;
                std::string text = pending;
                pending.clear();
                return text;
            }
        }
    }
    // True when nothing arrives within ms milliseconds.
    bool quietFor(int ms) { return !readSome(ms) && pending.empty(); }
    void type(const std::string& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    termios modes() const {
        termios now;
        tcgetattr(slave, &now);
        return now;
    }
    // Waits for the end; the wait status, and the rest of the output in rest.
    int finish(std::string* rest) {
        int status = waitFor(child);
        ended = true;
        while (readSome(100)) {
        }
        *rest = pending;
        pending.clear();
        return status;
    }

    pid_t child = -1;
    termios before{};

private:
    // Reads what arrives within ms milliseconds into pending; false when nothing did.
    bool readSome(int ms) {
        struct pollfd entry = {master, POLLIN, 0};
        if (poll(&entry, 1, ms) <= 0)
            return false;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n' && !pending.empty() && pending.back() == '\r')
                pending.back() = '\n';
            else
                pending += buffer[i];
        }
        return true;
    }

    int master = -1;
    int slave = -1;
    bool ended = false;
    std::string pending;
};

const std::string PROMPT = MORE_PROMPT_TEXT;
const std::string ERASE = MORE_ERASE_TEXT;

TEST(Terminal, HelpIsPagedAndTheModesAreRestored) {
    const int helpSize = static_cast<int>(helpLines().size());
    ASSERT_GT(helpSize, 48) << "the page arithmetic below assumes more than two pages";
    TerminalRun run({"/I"});
    ASSERT_GT(run.child, 0);
    EXPECT_TRUE(run.before.c_lflag & ECHO);

    // The first page: 23 lines, then the prompt.
    EXPECT_EQ(run.readUntil(PROMPT), helpRange(1, 23) + PROMPT);
    termios waiting = run.modes();
    EXPECT_EQ(waiting.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw mode while waiting";

    // A blank: exactly one more line. Nothing is echoed.
    run.type(" ");
    EXPECT_EQ(run.readUntil(PROMPT), ERASE + helpRange(24, 24) + PROMPT);

    // An arrow key: a full page of 24 lines; its scan code does not answer the next prompt.
    run.type("\x1b[B");
    EXPECT_EQ(run.readUntil(PROMPT), ERASE + helpRange(25, 48) + PROMPT);
    EXPECT_TRUE(run.quietFor(300)) << "the prompt was passed without a key";

    // Esc holds the help like any key (it is not stopped); the rest follows, a page at a
    // time, exit code 1.
    run.type("\x1b");
    int shown = 48;
    while (shown + 24 < helpSize) {
        EXPECT_EQ(run.readUntil(PROMPT), ERASE + helpRange(shown + 1, shown + 24) + PROMPT);
        run.type("x");
        shown += 24;
    }
    std::string rest;
    int status = run.finish(&rest);
    EXPECT_EQ(rest, ERASE + helpRange(shown + 1, helpSize));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(sameModes(run.modes(), run.before)) << "terminal modes changed";
}

TEST(Terminal, SignalsRestoreTheModes) {
    for (int signalNumber : {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE}) {
        TerminalRun run({"/I"});
        ASSERT_GT(run.child, 0);
        run.readUntil(PROMPT);
        EXPECT_FALSE(sameModes(run.modes(), run.before)) << "raw mode at the prompt";
        kill(run.child, signalNumber);
        std::string rest;
        int status = run.finish(&rest);
        ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(signalNumber);
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        EXPECT_TRUE(sameModes(run.modes(), run.before)) << strsignal(signalNumber);
    }
}

// Output read from the terminal's master side until marker appears (or 10 s pass).
std::string readMaster(int master, const std::string& marker) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (text.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        struct pollfd entry = {master, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// Polls the terminal's modes for up to 2 s until they equal (or differ from) want.
bool modesBecome(int terminal, const termios& want, bool equal) {
    for (int i = 0; i < 200; ++i) {
        termios now;
        tcgetattr(terminal, &now);
        if (sameModes(now, want) == equal)
            return true;
        usleep(10000);
    }
    return false;
}

TEST(Terminal, AStopGivesTheTerminalBackAndTheContinueTakesRawModeAgain) {
    int master, slave;
    struct winsize size = {24, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    termios before;
    tcgetattr(slave, &before);
    // As a shell with job control runs it: a session leader, and fcomp in a foreground
    // process group of its own (a group without such a parent is never stopped).
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t leader = fork();
    if (leader == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        signal(SIGTTOU, SIG_IGN);
        pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);
            tcsetpgrp(slave, getpid());
            signal(SIGTTOU, SIG_DFL);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            char* argv[] = {const_cast<char*>(FCOMP_BINARY), const_cast<char*>("/I"), nullptr};
            char path[] = "PATH=/usr/bin:/bin";
            char* env[] = {path, nullptr};
            execve(FCOMP_BINARY, argv, env);
            _exit(127);
        }
        setpgid(child, child);
        if (write(report[1], &child, sizeof child) != sizeof child)
            _exit(1);
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(report[1]);
    pid_t program = -1;
    ASSERT_EQ(read(report[0], &program, sizeof program), static_cast<ssize_t>(sizeof program));
    close(report[0]);
    EXPECT_NE(readMaster(master, PROMPT).find(PROMPT), std::string::npos);
    EXPECT_TRUE(modesBecome(slave, before, false)) << "raw mode at the prompt";
    termios raw;
    tcgetattr(slave, &raw);

    kill(program, SIGTSTP);
    EXPECT_TRUE(modesBecome(slave, before, true)) << "the terminal given back while stopped";
    std::ifstream stat("/proc/" + std::to_string(program) + "/stat");
    std::string pidText, name, state;
    stat >> pidText >> name >> state;
    EXPECT_EQ(state, "T") << "the program is stopped";

    kill(program, SIGCONT);
    EXPECT_TRUE(modesBecome(slave, raw, true)) << "raw mode again after the continue";
    // A key for each prompt, however many pages the help takes, until the run ends; the
    // output is drained meanwhile.
    ASSERT_EQ(write(master, "\x1b", 1), 1);
    int status = 0;
    std::string seen;
    for (int i = 0; i < 1000 && waitpid(leader, &status, WNOHANG) == 0; ++i) {
        struct pollfd entry = {master, POLLIN, 0};
        char buffer[4096];
        if (poll(&entry, 1, 10) <= 0)
            continue;
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        seen.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t at; (at = seen.find(PROMPT)) != std::string::npos;) {
            seen.erase(0, at + PROMPT.size());
            if (write(master, "\x1b", 1) != 1)
                break;
        }
        if (seen.size() > PROMPT.size())
            seen.erase(0, seen.size() - PROMPT.size());
    }
    bool ended = WIFEXITED(status) || WIFEXITED(waitFor(leader));
    if (!ended)
        kill(program, SIGKILL);  // the leader's child must not outlive the test
    EXPECT_TRUE(ended);
    EXPECT_TRUE(sameModes(before, [&] {
        termios now;
        tcgetattr(slave, &now);
        return now;
    }()));
    close(master);
    close(slave);
}

TEST(Terminal, HelpIntoAFileHasNoPrompt) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before;
    tcgetattr(slave, &before);
    char name[] = "/tmp/fcomp-help-XXXXXX";
    int file = mkstemp(name);
    ASSERT_GE(file, 0);
    // A keyboard exists (the terminal), so only the paging decision keeps the prompt away.
    pid_t child = startFcomp({"/I"}, slave, file, true);
    int status = waitFor(child);
    close(file);
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    unlink(name);
    ASSERT_TRUE(WIFEXITED(status)) << "did not end: waiting for a key?";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(text.str(), helpRange(1, static_cast<int>(helpLines().size())));
    termios after;
    tcgetattr(slave, &after);
    EXPECT_TRUE(sameModes(before, after));
    close(master);
    close(slave);
}

TEST(Terminal, HelpOnTheNullDeviceWithATerminalKeyboardEnds) {
    // /dev/null is a character device but no terminal: no pager, so the run does not
    // wait unseen for a key on the terminal it has.
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before;
    tcgetattr(slave, &before);
    int null = open("/dev/null", O_RDWR);
    ASSERT_GE(null, 0);
    pid_t child = startFcomp({"/I"}, slave, null, true);
    int status = waitFor(child);
    close(null);
    ASSERT_TRUE(WIFEXITED(status)) << "did not end: waiting for a key?";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    termios after;
    tcgetattr(slave, &after);
    EXPECT_TRUE(sameModes(before, after)) << "no raw mode for output that is no terminal";
    close(master);
    close(slave);
}

TEST(Terminal, HelpOnTheNullDeviceWithoutKeyboardEnds) {
    // With no keyboard every key reads as Enter and the pager never waits.
    int null = open("/dev/null", O_RDWR);
    ASSERT_GE(null, 0);
    pid_t child = startFcomp({"/I"}, null, null, false);
    int status = waitFor(child);
    close(null);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(CommandLine, UsageAndOptionErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {{}, USAGE_TEXT},
        {{"/C"}, USAGE_TEXT},
        {{"/N", "//"}, USAGE_TEXT},
        {{"/Q"}, std::string(BAD_OPTION_TEXT) + "/Q\n" + USAGE_TEXT},
        {{"/NQ", "a", "b"}, std::string(BAD_OPTION_TEXT) + "/NQ\n" + USAGE_TEXT},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {FCOMP_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        e2e::Outcome run = e2e::runProcess(argv, "/", {"PATH=/usr/bin:/bin"});
        std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(run.status, 1) << shown;
        EXPECT_EQ(run.out, c.output) << shown;
        EXPECT_EQ(run.err, "") << shown;
    }
}

}  // namespace
