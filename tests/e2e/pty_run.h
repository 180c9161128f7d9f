// fcomp run on a pseudo-terminal for end-to-end tests: its output read as it comes,
// keys typed to it, the terminal resized, and how it ended.
#pragma once

#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>

#include <chrono>
#include <utility>

#include "e2e_runner.h"

namespace e2e {

inline constexpr int PTY_WAIT_MS = 20000;  // longest wait for output that must come

// The status line blanked: a carriage return, 40 blanks and a carriage return.
inline const std::string BLANK = "\r" + std::string(40, ' ') + "\r";

// The size a pseudo-terminal reports: rows and columns, 0 and 0 for one that gives none.
struct PtySize {
    unsigned short rows = 24;
    unsigned short columns = 80;
};

// fcomp started in a sandbox's work directory with a pseudo-terminal as its controlling
// terminal and all three standard streams. Keys given as typedAhead are typed before the
// program starts, and the terminal has taken them (their echo came back) by then.
class PtyRun {
public:
    PtyRun(const Sandbox& box, const std::vector<std::string>& args,
           const std::vector<std::string>& extraEnv = {}, PtySize ptySize = {},
           const std::string& typedAhead = "") {
        struct winsize size = {ptySize.rows, ptySize.columns, 0, 0};
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
            ADD_FAILURE() << "openpty";
            return;
        }
        tcgetattr(slave, &before);
        if (!typedAhead.empty()) {
            type(typedAhead);
            readUntil("\n");  // the echo: the keys wait in the terminal's input
        }
        std::vector<std::string> argv = {box.bin + "/fcomp"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> extra = extraEnv;
        extra.push_back("TERM=dumb");
        e2e::Launch how;
        how.streams[0] = how.streams[1] = how.streams[2] = slave;
        how.terminal = true;
        how.noCoreFile = true;  // SIGQUIT must not leave a core file behind
        child = e2e::launch(argv, box.work, box.environment(extra), how);
    }
    ~PtyRun() {
        if (child > 0 && !ended) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }

    // Output up to and including the next marker ("\r\n" read as "\n"); on a time-out,
    // what came so far, with a test failure.
    std::string readUntil(const std::string& marker) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PTY_WAIT_MS);
        for (;;) {
            std::size_t at = pending.find(marker);
            if (at != std::string::npos) {
                std::string text = pending.substr(0, at + marker.size());
                pending.erase(0, at + marker.size());
                return text;
            }
            if (std::chrono::steady_clock::now() > deadline || (!readSome(200) && ended)) {
                ADD_FAILURE() << "no \"" << marker << "\" in: " << pending;
                return std::exchange(pending, "");
            }
        }
    }
    void type(const std::string& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Waits for the end: the exit code (-1 when killed or timed out), the rest of the
    // output in rest.
    // Sends a signal to the run.
    void signal(int signalNumber) const { kill(child, signalNumber); }
    // Gives the terminal another size, as a window being resized does (the program gets
    // SIGWINCH).
    void resize(PtySize ptySize) {
        struct winsize size = {ptySize.rows, ptySize.columns, 0, 0};
        ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    }
    // Waits for the end: the raw wait status (-1 on a time-out).
    int finishStatus() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PTY_WAIT_MS);
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            readSome(10);
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                ended = true;
                return -1;
            }
        }
        ended = true;
        return status;
    }
    // The peak memory of the run in KB is kept for peakKilobytes.
    int finish(std::string* rest) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PTY_WAIT_MS);
        int status = 0;
        struct rusage usage = {};
        while (wait4(child, &status, WNOHANG, &usage) == 0) {
            readSome(10);
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                status = -1;
                break;
            }
        }
        ended = true;
        peak = status != -1 ? usage.ru_maxrss : -1;
        while (readSome(100)) {
        }
        *rest = std::exchange(pending, "");
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The peak memory in KB of a run that finish saw end, -1 before.
    long peakKilobytes() const { return peak; }
    // True when the terminal modes are those from before the run.
    bool modesRestored() const {
        termios now;
        tcgetattr(slave, &now);
        return now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag &&
               now.c_lflag == before.c_lflag && std::memcmp(now.c_cc, before.c_cc, sizeof now.c_cc) == 0;
    }

private:
    bool readSome(int ms) {
        struct pollfd entry = {master, POLLIN, 0};
        if (poll(&entry, 1, ms) <= 0) return false;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n' && !pending.empty() && pending.back() == '\r') {
                pending.back() = '\n';
            } else {
                pending += buffer[i];
            }
        }
        return true;
    }

    int master = -1;
    int slave = -1;
    pid_t child = -1;
    bool ended = false;
    termios before{};
    std::string pending;
    long peak = -1;
};

}  // namespace e2e
