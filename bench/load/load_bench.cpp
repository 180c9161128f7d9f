// Loading benchmark: hashes a generated pair of ~45 MB, 1,000,000-line text files with
// the default options and with /C /S /B /X, beside `wc -l` and `cksum` on the same files.
//
// Usage: bench_load [directory]   (default: a fresh directory under /tmp, removed after)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/settings.h"
#include "support/alloc.h"
#include "text/hashed_text_file.h"

namespace {

constexpr int LINES = 1000000;  // lines per generated file
constexpr int RUNS = 5;         // timed repetitions; the best one counts

// Writes a file of LINES lines of program-like text: indentation by tabs or blanks,
// mixed case words, now and then trailing blanks; about 45 bytes a line. variant
// changes every 97th line so that the two files differ.
long long writeFile(const std::string& path, int variant) {
    static const char* words[] = {"int",   "Count", "return", "if",     "value", "Index",
                                  "while", "BUFFER", "next",  "for",    "size",  "Table",
                                  "const", "line",  "offset", "HASH",   "else",  "file"};
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return -1;
    unsigned seed = 1;
    long long bytes = 0;
    std::string line;
    for (int i = 0; i < LINES; ++i) {
        seed = seed * 1103515245u + 12345u;
        line.clear();
        unsigned r = seed >> 8;
        line.append(r % 4, (r & 16) ? '\t' : ' ');
        int target = 28 + static_cast<int>((r >> 5) % 30);
        unsigned k = r >> 3;
        while (static_cast<int>(line.size()) < target) {
            line += words[k % 18];
            line += (k & 64) ? " = " : " ";
            k = k * 2654435761u + 7;
        }
        if (variant != 0 && i % 97 == 0)
            line += "changed";
        if (r % 11 == 0)
            line += "   ";
        line += '\n';
        bytes += static_cast<long long>(line.size());
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
    return bytes;
}

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Best time of RUNS loads of path under flags; prints lines and the table's memory.
double timeLoad(const std::string& path, std::uint16_t flags, long long* tableBytes) {
    Settings s;
    s.flags = flags;
    double best = 1e9;
    for (int run = 0; run < RUNS; ++run) {
        HashedTextFile* f = new HashedTextFile;
        if (f == nullptr)
            return -1;
        auto start = std::chrono::steady_clock::now();
        int result = f->load(path.c_str(), &s, nullptr);
        double t = seconds(start);
        if (result != 0) {
            std::printf("load of %s gave %d\n", path.c_str(), result);
            delete f;
            return -1;
        }
        if (t < best)
            best = t;
        *tableBytes = static_cast<long long>(f->blockCount) * sizeof(LineBlock) +
                      static_cast<long long>(sizeof(HashedTextFile)) + 8193;
        delete f;
    }
    return best;
}

// Best time of RUNS runs of a shell command on the file, its output thrown away.
double timeCommand(const char* command, const std::string& path) {
    std::string line = std::string(command) + " '" + path + "' > /dev/null";
    double best = 1e9;
    for (int run = 0; run < RUNS; ++run) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(line.c_str()) != 0)
            return -1;
        double t = seconds(start);
        if (t < best)
            best = t;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    bool own = argc < 2;
    if (own) {
        char pattern[] = "/tmp/fcbenchXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return 1;
        dir = pattern;
    } else {
        dir = argv[1];
    }
    std::string files[2] = {dir + "/A.TXT", dir + "/B.TXT"};
    long long sizes[2];
    for (int i = 0; i < 2; ++i) {
        sizes[i] = writeFile(files[i], i);
        if (sizes[i] < 0) {
            std::printf("cannot write %s\n", files[i].c_str());
            return 1;
        }
    }
    std::printf("files: %s %lld bytes, %s %lld bytes, %d lines each; best of %d runs\n",
                files[0].c_str(), sizes[0], files[1].c_str(), sizes[1], LINES, RUNS);
    std::printf("%-22s %10s %10s %10s\n", "", "A.TXT s", "B.TXT s", "MB/s");

    struct {
        const char* name;
        std::uint16_t flags;
    } modes[] = {{"load, default", 0},
                 {"load, /C /S /B /X",
                  IGNORE_CASE | IGNORE_BLANKS | IGNORE_TRAILING_BLANKS | EXPAND_TABS},
                 {"load, /C", IGNORE_CASE},
                 {"load, /B /X", IGNORE_TRAILING_BLANKS | EXPAND_TABS}};
    long long tableBytes = 0;
    for (const auto& m : modes) {
        double a = timeLoad(files[0], m.flags, &tableBytes);
        double b = timeLoad(files[1], m.flags, &tableBytes);
        if (a < 0 || b < 0)
            return 1;
        std::printf("%-22s %10.4f %10.4f %10.0f\n", m.name, a, b,
                    (sizes[0] + sizes[1]) / 1e6 / (a + b));
    }
    for (const char* command : {"wc -l", "cksum"}) {
        double a = timeCommand(command, files[0]);
        double b = timeCommand(command, files[1]);
        if (a < 0 || b < 0) {
            std::printf("%s failed\n", command);
            continue;
        }
        std::printf("%-22s %10.4f %10.4f %10.0f\n", command, a, b,
                    (sizes[0] + sizes[1]) / 1e6 / (a + b));
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("table of one file: %lld bytes (%.2f per line); peak resident set %ld KiB\n",
                tableBytes, static_cast<double>(tableBytes) / LINES, usage.ru_maxrss);
    if (own) {
        unlink(files[0].c_str());
        unlink(files[1].c_str());
        rmdir(dir.c_str());
    }
    return 0;
}
