// Helpers of the end-to-end tests: a fresh sandbox directory per test, running the built
// programs in it with captured output, a snapshot of a directory tree, and a small writer
// of ZIP archives.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace e2e {

namespace fs = std::filesystem;

// What one run of a program left: its exit code (or -1 when it did not exit normally)
// and everything it wrote to each stream.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Seconds a program may run before the test kills it.
constexpr int RUN_TIMEOUT_SECONDS = 60;

// Reads both pipes until both are closed, then waits for the child.
inline Outcome collect(pid_t child, int outFd, int errFd) {
    Outcome run;
    struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    std::time_t deadline = std::time(nullptr) + RUN_TIMEOUT_SECONDS;
    while (open > 0) {
        if (std::time(nullptr) > deadline) {
            kill(child, SIGKILL);
            break;
        }
        if (poll(fds, 2, 1000) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return run;
}

// How launch() sets up a program's process besides its arguments and environment.
struct Launch {
    // The descriptors that become its standard input, output and error; -1 leaves that
    // one closed. Every other descriptor is closed in it.
    int streams[3] = {-1, -1, -1};
    bool terminal = false;       // streams[0] is a terminal, made its controlling one
    bool noCoreFile = false;     // a signal that dumps core leaves no core file behind
    bool ignoreSigpipe = false;  // SIGPIPE ignored, as a shell with `trap '' PIPE` leaves it
    // The largest file it may write, in bytes, with SIGXFSZ ignored, so that a write
    // beyond it fails as on a full disk; -1 for no limit.
    long long fileSizeLimit = -1;
};

// Starts argv[0] with the arguments, in directory cwd, with exactly the environment env
// (NAME=value texts), in a session of its own and so without a controlling terminal
// unless `how` gives one. Returns its process id, or -1 when the fork fails; the program
// ends with 126 when it cannot enter cwd or take its descriptors, 127 when it cannot run.
inline pid_t launch(const std::vector<std::string>& argv, const std::string& cwd,
                    const std::vector<std::string>& env, const Launch& how) {
    // Built before the fork, so that the child only makes system calls.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t child = fork();
    if (child != 0) return child;
    // Each descriptor is first copied above 2, so that none of the dup2 calls replaces
    // one that a later call still takes from.
    int from[3];
    for (int i = 0; i < 3; ++i) {
        from[i] = how.streams[i] < 0 ? -1 : fcntl(how.streams[i], F_DUPFD, 3);
        if (how.streams[i] >= 0 && from[i] < 0) _exit(126);
    }
    for (int i = 0; i < 3; ++i) {
        if (from[i] < 0) {
            close(i);
        } else {
            dup2(from[i], i);
        }
    }
    closefrom(3);
    setsid();
    if (how.terminal) ioctl(0, TIOCSCTTY, 0);
    if (how.noCoreFile) {
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
    if (how.ignoreSigpipe) signal(SIGPIPE, SIG_IGN);
    if (how.fileSizeLimit >= 0) {
        struct rlimit size = {static_cast<rlim_t>(how.fileSizeLimit),
                              static_cast<rlim_t>(how.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &size);
        signal(SIGXFSZ, SIG_IGN);
    }
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

// A started program whose output streams come back through pipes.
struct Started {
    pid_t pid = -1;
    int out = -1;  // reading end of its standard output
    int err = -1;  // reading end of its standard error
};

// Starts argv[0] as launch() does, standard input from /dev/null and both output
// streams into pipes; with noCoreFile a signal leaves no core file. Returns the process
// and the reading ends of the pipes; pid -1 when a pipe or the fork fails.
inline Started startCaptured(const std::vector<std::string>& argv, const std::string& cwd,
                             const std::vector<std::string>& env, bool noCoreFile = false) {
    Started run;
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return run;
    Launch how;
    how.streams[0] = open("/dev/null", O_RDONLY);
    how.streams[1] = out[1];
    how.streams[2] = err[1];
    how.noCoreFile = noCoreFile;
    run.pid = launch(argv, cwd, env, how);
    close(how.streams[0]);
    close(out[1]);
    close(err[1]);
    run.out = out[0];
    run.err = err[0];
    return run;
}

// Runs argv[0] with the arguments, in directory cwd, with exactly the environment env
// (NAME=value texts), standard input from /dev/null and both output streams captured.
inline Outcome runProcess(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::vector<std::string>& env) {
    Started run = startCaptured(argv, cwd, env);
    if (run.pid < 0) {
        close(run.out);
        close(run.err);
        return {};
    }
    return collect(run.pid, run.out, run.err);
}

// Every file and directory under root with its contents ("" for a directory, whose name
// ends in "/"), so that a leftover, a missing or a renamed entry and a changed byte all
// show when two snapshots are compared.
inline std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory()) {
            tree[rel + "/"] = "";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            tree[rel] = s.str();
        }
    }
    return tree;
}

// The rule line of the default width 79: dashes with "+" in the marker column 39.
inline std::string rule() {
    std::string line(79, '-');
    line[39] = '+';
    return line + "\n";
}

// A rule line numbered with the 1-based line numbers a and b (0 for none).
inline std::string numberedRule(int a, int b) {
    std::string line = rule();
    char number[16];
    if (a > 0) {
        std::snprintf(number, sizeof number, "%04d", a);
        line.replace(0, 4, number);
    }
    if (b > 0) {
        std::snprintf(number, sizeof number, "%04d", b);
        line.replace(39, 4, number);
    }
    return line;
}

// The listing header: the first name left-justified in 39 columns, then the second.
inline std::string header(const std::string& first, const std::string& second) {
    std::string line = first;
    if (line.size() < 39) line.resize(39, ' ');
    return line + second + "\n";
}

// One side-by-side row without line numbers: the left cell padded to 39 columns, the
// marker and a blank, then the right cell with its trailing blanks cut.
inline std::string row(const std::string& left, char marker, const std::string& right) {
    std::string line = left.substr(0, 38);
    line.resize(39, ' ');
    line += marker;
    line += ' ';
    std::string cell = right.substr(0, 38);
    while (!cell.empty() && cell.back() == ' ') cell.pop_back();
    return line + cell + "\n";
}

// The listing line of a directory entry (UTC mtime as set by Sandbox::setTime).
inline std::string entry(const std::string& name, long size, int year, int month, int day,
                         int hour, int minute) {
    std::string base = name;
    std::string ext = ".";
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        base = name.substr(0, dot);
        ext = name.substr(dot);
    }
    char line[64];
    std::snprintf(line, sizeof line, "%-8.8s%-4.4s %9ld %2d.%02d.%2d %2d:%02d", base.c_str(),
                  ext.c_str(), size, day, month, year - 1900, hour, minute);
    return line;
}

// One member of a test archive.
struct Member {
    std::string name;
    std::string data;
    std::uint16_t method = 0;    // 0 stored; any other value is written as it stands
    std::uint16_t flags = 0;     // general purpose flags (bit 0: encrypted)
    bool badCrc = false;         // store a CRC that does not match the data
    std::int64_t size = -1;      // uncompressed size to record; -1: the data's length
};

inline std::uint32_t crc32Of(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The bytes of a ZIP archive holding the members, their data stored as given. All
// members carry the date 2024-03-01 10:00.
inline std::string zipBytes(const std::vector<Member>& members) {
    std::string out;
    std::string central;
    auto put16 = [](std::string& s, std::uint32_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::string& s, std::uint32_t v) {
        put16(s, v & 0xFFFF);
        put16(s, v >> 16);
    };
    const std::uint16_t time = (10 << 11);
    const std::uint16_t date = ((2024 - 1980) << 9) | (3 << 5) | 1;
    for (const Member& m : members) {
        std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        std::uint32_t crc = crc32Of(m.data) ^ (m.badCrc ? 0x5A5A5A5Au : 0u);
        std::uint32_t size = static_cast<std::uint32_t>(m.data.size());
        std::uint32_t uncompressed = m.size < 0 ? size : static_cast<std::uint32_t>(m.size);
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, m.flags);
        put16(out, m.method);
        put16(out, time);
        put16(out, date);
        put32(out, crc);
        put32(out, size);
        put32(out, uncompressed);
        put16(out, static_cast<std::uint32_t>(m.name.size()));
        put16(out, 0);
        out += m.name;
        out += m.data;
        put32(central, 0x02014B50);
        put16(central, 20);
        put16(central, 20);
        put16(central, m.flags);
        put16(central, m.method);
        put16(central, time);
        put16(central, date);
        put32(central, crc);
        put32(central, size);
        put32(central, uncompressed);
        put16(central, static_cast<std::uint32_t>(m.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += m.name;
    }
    std::uint32_t centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(members.size()));
    put16(out, static_cast<std::uint32_t>(members.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// A fresh directory tree for one test: root/bin holds copies of fcomp and pkunzip (so
// that the built-in command interpreter finds PKUNZIP beside the running fcomp), and
// root/work is the current directory of every run, root/tmp their TMPDIR. Removed at
// the end of the test.
class Sandbox {
public:
    Sandbox() {
        const char* parent = std::getenv("TMPDIR");
        std::string pattern = std::string(parent && *parent ? parent : "/tmp") + "/fcomp-e2e-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) {
            ADD_FAILURE() << "mkdtemp failed";
            return;
        }
        root = name.data();
        bin = root + "/bin";
        work = root + "/work";
        tmp = root + "/tmp";
        fs::create_directory(bin);
        fs::create_directory(work);
        fs::create_directory(tmp);
        chmod(tmp.c_str(), 01777);  // the TMPDIR of the runs, open to all as /tmp is
        // Readable for the unprivileged user of the permission tests; work writable too.
        chmod(root.c_str(), 0755);
        chmod(bin.c_str(), 0755);
        chmod(work.c_str(), 0777);
        fs::copy_file(FCOMP_BINARY, bin + "/fcomp");
#ifdef PKUNZIP_BINARY
        fs::copy_file(PKUNZIP_BINARY, bin + "/pkunzip");
#endif
    }
    ~Sandbox() {
        if (root.empty()) return;
        std::error_code ignored;
        // Give back permissions taken away by a test so that everything can be removed.
        for (auto it = fs::recursive_directory_iterator(root, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(root, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    std::string path(const std::string& rel) const { return work + "/" + rel; }

    void write(const std::string& rel, const std::string& content) const {
        fs::path p = path(rel);
        if (p.has_parent_path()) fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        chmod(p.c_str(), 0666);
    }
    std::string read(const std::string& rel) const {
        std::ifstream in(path(rel), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& rel) const {
        std::error_code ignored;
        return fs::exists(fs::symlink_status(path(rel), ignored));
    }
    void mkdir(const std::string& rel) const {
        fs::create_directories(path(rel));
        chmod(path(rel).c_str(), 0777);
    }
    // Writes an executable shell script into the bin directory; returns its path.
    std::string script(const std::string& name, const std::string& body) const {
        std::string file = bin + "/" + name;
        std::ofstream(file, std::ios::binary) << "#!/bin/sh\n" << body;
        chmod(file.c_str(), 0755);
        return file;
    }
    // Sets the modification time of a file, in UTC (the runs use TZ=UTC).
    void setTime(const std::string& rel, int year, int month, int day, int hour, int minute) const {
        struct tm t = {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = timegm(&t);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        utimensat(AT_FDCWD, path(rel).c_str(), times, 0);
    }
    // Shell text for a COMSPEC script, which is given "/C" and the command text
    // "PKUNZIP  ARCHIVE MEMBER > NUL" (DIDUZO unset): runs the real pkunzip on the
    // archive and member, in the directory the command runs in.
    std::string pkunzipOfCommand() const {
        return "set -f\nset -- $2\n\"" + bin + "/pkunzip\" \"$2\" \"$3\" > /dev/null\n";
    }
    // The names in the work directory, sorted, as one text "a b c".
    std::string listing() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(work)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string all;
        for (auto& n : names) all += (all.empty() ? "" : " ") + n;
        return all;
    }

    // The environment of every run: PATH, TZ, and the extra NAME=value texts.
    std::vector<std::string> environment(const std::vector<std::string>& extra) const {
        std::vector<std::string> env = {"PATH=" + bin + ":/usr/bin:/bin", "TZ=UTC", "HOME=" + root,
                                        "TMPDIR=" + tmp};
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    // Runs fcomp in the work directory with the arguments.
    Outcome fcomp(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
              bool unprivileged = false) const {
        return program(bin + "/fcomp", args, extraEnv, unprivileged);
    }
    Outcome pkunzip(const std::vector<std::string>& args) const {
        return program(bin + "/pkunzip", args, {}, false);
    }
    // Runs a program in the work directory; unprivileged runs it as user and group
    // 65534 when the tests run as root (for whom permissions stop no read).
    Outcome program(const std::string& exe, const std::vector<std::string>& args,
                const std::vector<std::string>& extraEnv, bool unprivileged) const {
        std::vector<std::string> argv;
        if (unprivileged && geteuid() == 0) {
            argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        argv.push_back(exe);
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, work, environment(extraEnv));
    }

    std::string root;
    std::string bin;
    std::string work;
    std::string tmp;  // the runs' TMPDIR, where an extraction makes its private directory
};

// Writes a file of a test at one fixed time, 2024-05-01 12:00, so that files of equal
// bytes are equal entries unless a case moves one.
inline void writeAt(const Sandbox& box, const std::string& rel, const std::string& data) {
    box.write(rel, data);
    box.setTime(rel, 2024, 5, 1, 12, 0);
}

}  // namespace e2e
