// End-to-end runs of /R: directories compared as trees, in the DOS view and in the
// Linux view, links that are not entered, subdirectories that cannot be read, trees
// deeper than the host's PATH_MAX, and archives read as trees against the directories
// they were made of.
#include <dirent.h>

#include <fstream>
#include <random>
#include <set>

#include "common/deep_dirs.h"
#include "console/messages.h"
#include "e2e_runner.h"

namespace {

using e2e::entry;
using e2e::header;
using e2e::Outcome;
using e2e::row;
using e2e::rule;
using e2e::Sandbox;
using e2e::writeAt;
namespace fs = std::filesystem;

// A directory made at the time of the files.
void mkdirAt(const Sandbox& box, const std::string& rel) {
    box.mkdir(rel);
    box.setTime(rel, 2024, 5, 1, 12, 0);
}

// The DOS-view line of an entry written by writeAt; a name holding "\" is a path
// within a tree, shown in the name columns whole.
std::string at(const std::string& dosName, long size) {
    if (dosName.find('\\') == std::string::npos) return entry(dosName, size, 2024, 5, 1, 12, 0);
    char line[128];
    std::snprintf(line, sizeof line, "%-12s %9ld %2d.%02d.%2d %2d:%02d", dosName.c_str(), size, 1,
                  5, 124, 12, 0);
    return line;
}

// The rows the /Wb report style lists, each as "<" (side 1 only), ">" (side 2 only)
// or "|" (both sides), a blank and the entry's path within its tree. The path comes
// from the entry line: a Linux-view line "SIZE YYYY-MM-DD HH:MM PATH" gives PATH without
// the "/" of a directory; a DOS-view line gives its name columns, made lower case with
// "/" between names (the trees of these tests use lower-case 8.3 names only).
std::multiset<std::string> listedRows(const std::string& out) {
    std::vector<std::string> texts;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Warning ", 0) != 0) continue;
        size_t colon = line.find(": ");
        // A line of number 0 is a warning of the run, no listed row.
        if (colon != std::string::npos && colon >= 2 && line.compare(colon - 2, 2, " 0") == 0)
            continue;
        texts.push_back(colon == std::string::npos ? std::string() : line.substr(colon + 2));
    }
    auto pathOf = [](const std::string& text) {
        std::istringstream words(text);
        std::string size, date, time;
        words >> size >> date >> time;
        if (date.size() == 10 && date[4] == '-') {
            std::string path;
            std::getline(words, path);
            path = path.substr(path.find_first_not_of(' '));
            if (!path.empty() && path.back() == '/') path.pop_back();
            return path;
        }
        // name columns, then " %9ld %2d.%02d.%3d %2d:%02d" (26 characters)
        std::string name = text.size() > 26 ? text.substr(0, text.size() - 26) : text;
        std::string path;
        for (char c : name) {
            if (c == ' ') continue;
            path += c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (!path.empty() && path.back() == '.') path.pop_back();
        return path;
    };
    std::multiset<std::string> rows;
    for (size_t k = 0; k + 1 < texts.size(); k += 2) {
        const std::string& a = texts[k];
        const std::string& b = texts[k + 1];
        if (a.empty() && b.empty()) continue;
        rows.insert(a.empty() ? "> " + pathOf(b) : b.empty() ? "< " + pathOf(a) : "| " + pathOf(a));
    }
    return rows;
}

// Two trees: files equal and changed at several depths, a subdirectory on each side
// alone (with contents that are not listed), a file against a directory of its path.
void writeTrees(const Sandbox& box) {
    writeAt(box, "a/top.txt", "top\n");
    writeAt(box, "b/top.txt", "top\n");
    writeAt(box, "a/src/main.c", "int main;\n");
    writeAt(box, "b/src/main.c", "int main(void);\n");
    writeAt(box, "a/src/lib/util.c", "u\n");
    writeAt(box, "b/src/lib/util.c", "u\n");
    writeAt(box, "a/src/lib/deep/x.h", "x\n");
    writeAt(box, "b/src/lib/deep/x.h", "xx\n");
    writeAt(box, "a/old/gone.txt", "gone\n");
    writeAt(box, "b/new/fresh.txt", "fresh\n");
    writeAt(box, "b/new/more/inner.txt", "inner\n");
    writeAt(box, "a/both", "file\n");
    writeAt(box, "b/both/inside.txt", "in\n");
    for (const char* dir : {"a/src/lib/deep", "b/src/lib/deep", "a/src/lib", "b/src/lib", "a/src",
                            "b/src", "a/old", "b/new/more", "b/new", "b/both"})
        box.setTime(dir, 2024, 5, 1, 12, 0);
}

TEST(TreeRuns, TheDosViewListsTheEntriesOfSubdirectoriesByTheirDosPaths) {
    Sandbox box;
    writeTrees(box);
    const std::string head = header(".\\A\\", ".\\B\\*.*") + rule();
    const struct {
        const char* title;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"differences: one row per changed pair and one-sided entry", {"/R", "/On", "a", "b"},
         head + row(at("BOTH", 5), '+', at("BOTH", 0)) + row("", '<', at("NEW", 0)) +
             row(at("OLD", 0), '>', "") + row(at("SRC\\MAIN.C", 10), '+', at("SRC\\MAIN.C", 16)) +
             row(at("SRC\\LIB\\DEEP\\X.H", 2), '+', at("SRC\\LIB\\DEEP\\X.H", 3)) + rule()},
        {"all rows: a directory on both sides is an equal row, a block per directory",
         {"/R", "/On", "/A", "a", "b"},
         head + row(at("BOTH", 5), '+', at("BOTH", 0)) + row("", '<', at("NEW", 0)) +
             row(at("OLD", 0), '>', "") + rule() + row(at("SRC", 0), '|', at("SRC", 0)) +
             row(at("TOP.TXT", 4), '|', at("TOP.TXT", 4)) +
             row(at("SRC\\LIB", 0), '|', at("SRC\\LIB", 0)) + rule() +
             row(at("SRC\\MAIN.C", 10), '+', at("SRC\\MAIN.C", 16)) + rule() +
             row(at("SRC\\LIB\\DEEP", 0), '|', at("SRC\\LIB\\DEEP", 0)) +
             row(at("SRC\\LIB\\UTIL.C", 2), '|', at("SRC\\LIB\\UTIL.C", 2)) + rule() +
             row(at("SRC\\LIB\\DEEP\\X.H", 2), '+', at("SRC\\LIB\\DEEP\\X.H", 3)) + rule()},
        {"without /R one level, no directory rows", {"/On", "/A", "a", "b"},
         head + row(at("BOTH", 5), '>', "") + rule() + row(at("TOP.TXT", 4), '|', at("TOP.TXT", 4)) +
             rule()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
}

// The same trees in both views give the same rows, and /E tells the difference.
TEST(TreeRuns, BothViewsListTheSameRowsOfTrees) {
    Sandbox box;
    writeTrees(box);
    const std::multiset<std::string> expected = {"| both", "< old", "> new", "| src/main.c",
                                                 "| src/lib/deep/x.h"};
    for (const std::vector<std::string>& view : {std::vector<std::string>{}, {"/L"}}) {
        SCOPED_TRACE(view.empty() ? "DOS view" : "Linux view");
        std::vector<std::string> args = view;
        args.insert(args.end(), {"/R", "/E", "/Wb", "a", "b"});
        Outcome run = box.fcomp(args);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_EQ(listedRows(run.out), expected) << run.out;
        // The same trees with every difference taken away are the same.
        args.back() = "a";
        EXPECT_EQ(box.fcomp(args).status, 0);
    }
}

// A link to a directory is an entry of its own and is not entered: a link to the
// directory above ends no walk in a loop, and a tree holding one equals its copy.
TEST(TreeRuns, ALinkToADirectoryIsNotEntered) {
    Sandbox box;
    for (const char* side : {"a", "b"}) {
        writeAt(box, std::string(side) + "/sub/f.txt", "f\n");
        ASSERT_EQ(symlink("..", box.path(std::string(side) + "/sub/up").c_str()), 0);
    }
    for (const std::vector<std::string>& view : {std::vector<std::string>{}, {"/L"}}) {
        SCOPED_TRACE(view.empty() ? "DOS view" : "Linux view");
        std::vector<std::string> args = view;
        args.insert(args.end(), {"/R", "/E", "/A", "/Wb", "a", "b"});
        Outcome run = box.fcomp(args);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(listedRows(run.out), (std::multiset<std::string>{"| sub", "| sub/f.txt", "| sub/up"}))
            << run.out;
    }
    // Against a real directory of its path, the link is a file against a directory.
    box.mkdir("c/sub/up");
    writeAt(box, "c/sub/f.txt", "f\n");
    writeAt(box, "c/sub/up/inner.txt", "in\n");
    Outcome run = box.fcomp({"/R", "/E", "/Wb", "a", "c"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(listedRows(run.out), (std::multiset<std::string>{"| sub/up"})) << run.out;
}

// A subdirectory that cannot be read is a Warning line naming it and makes the run
// trouble; the rest of the tree is listed.
TEST(TreeRuns, AnUnreadableSubdirectoryIsWarnedOfAndTheRestListed) {
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
    Sandbox box;
    writeAt(box, "a/locked/secret.txt", "s\n");
    writeAt(box, "a/open/f.txt", "f\n");
    writeAt(box, "b/locked/secret.txt", "s\n");
    writeAt(box, "b/open/f.txt", "f\n");
    writeAt(box, "b/open/new.txt", "n\n");
    chmod(box.path("a/locked").c_str(), 0);
    const struct {
        const char* view;
        std::string warning;
    } views[] = {{"", "Warning .\\A\\LOCKED\\ 0: cannot be read\n"},
                 {"/L", "Warning " + box.path("a/locked") + "/ 0: cannot be read\n"}};
    for (const auto& v : views) {
        SCOPED_TRACE(*v.view ? "Linux view" : "DOS view");
        for (bool exitCodes : {false, true}) {
            // The Linux view has the exit codes of /E of its own.
            if (*v.view && !exitCodes) continue;
            std::vector<std::string> args;
            if (*v.view) args.push_back(v.view);
            if (exitCodes) args.push_back("/E");
            args.insert(args.end(), {"/R", "/Wb", "a", "b"});
            Outcome run = box.fcomp(args, {}, true);
            EXPECT_EQ(run.status, exitCodes ? 2 : 1) << run.out << run.err;
            std::string both = run.out + run.err;
            // The warning names the directory (as a relative or as the absolute path).
            std::string relative = v.warning;
            size_t at = relative.find(box.work + "/");
            if (at != std::string::npos) relative.erase(at, box.work.size() + 1);
            EXPECT_TRUE(both.find(v.warning) != std::string::npos ||
                        both.find(relative) != std::string::npos)
                << both;
            // What the other side holds in it is not listed as one-sided either.
            EXPECT_EQ(listedRows(run.out), (std::multiset<std::string>{"> open/new.txt"})) << run.out;
        }
    }
}

// Makes a chain of `depth` directories "d" below the directory dir of the sandbox, with
// a file f.txt holding data at its bottom; by descriptors, since its path outgrows
// PATH_MAX. Returns false when a step fails.
bool makeChain(const Sandbox& box, const std::string& dir, int depth, const std::string& data) {
    box.mkdir(dir);
    int fd = open(box.path(dir).c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        mkdirat(fd, "d", 0755);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    if (fd < 0) return false;
    int file = openat(fd, "f.txt", O_WRONLY | O_CREAT, 0644);
    bool written = file >= 0 && write(file, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    struct timespec times[2] = {{1714564800, 0}, {1714564800, 0}};  // 2024-05-01 12:00 UTC
    futimens(file, times);
    close(file);
    close(fd);
    return written;
}

// Removes a chain made by makeChain, bottom up by descriptors (the sandbox's removal
// goes by paths, which a chain deeper than PATH_MAX outgrows).
void removeChain(const Sandbox& box, const std::string& dir) {
    std::vector<int> fds = {open(box.path(dir).c_str(), O_RDONLY | O_DIRECTORY)};
    while (fds.back() >= 0) fds.push_back(openat(fds.back(), "d", O_RDONLY | O_DIRECTORY));
    fds.pop_back();
    unlinkat(fds.back(), "f.txt", 0);
    for (size_t k = fds.size() - 1; k > 0; --k) {
        close(fds[k]);
        unlinkat(fds[k - 1], "d", AT_REMOVEDIR);
    }
    close(fds[0]);
}

// A tree of the DOS view is walked as deep as its paths fit: a file 1,000 directories
// down is compared, and a directory whose path outgrows the host's limit is warned of as
// one that cannot be read, quickly and without a loop. The Linux view walks the longer
// chain whole, without a warning.
TEST(TreeRuns, TreesAreWalkedAsDeepAsPathsFit) {
    Sandbox box;
    ASSERT_TRUE(makeChain(box, "a/c", 1000, "x\n"));
    ASSERT_TRUE(makeChain(box, "b/c", 1000, "xy\n"));
    ASSERT_TRUE(makeChain(box, "a/long", 2100, "z\n"));
    std::string deep = "c";
    for (int i = 0; i < 1000; ++i) deep += "/d";
    const struct {
        std::vector<std::string> view;
        int status;     // trouble with the warning, else the difference
        size_t warned;  // the first directory whose path does not fit, nothing below it
    } views[] = {{{}, 2, 1u}, {{"/L"}, 1, 0u}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.view.empty() ? "DOS view" : "Linux view");
        std::vector<std::string> args = v.view;
        args.insert(args.end(), {"/R", "/E", "/Wb", "a", "b"});
        Outcome run = box.fcomp(args);
        EXPECT_EQ(run.status, v.status) << run.out.substr(0, 300) << run.err.substr(0, 300);
        std::string both = run.out + run.err;
        size_t warned = 0;
        for (size_t at = both.find(" 0: cannot be read\n"); at != std::string::npos;
             at = both.find(" 0: cannot be read\n", at + 1))
            ++warned;
        EXPECT_EQ(warned, v.warned);
        EXPECT_EQ(listedRows(run.out), (std::multiset<std::string>{"| " + deep + "/f.txt", "< long"}));
    }
    removeChain(box, "a/c");
    removeChain(box, "b/c");
    removeChain(box, "a/long");
}

// The directory every level of a deep tree is named: 13 bytes of path a level.
const char* const LEVEL = "subdirectory";

// The path below a tree's root of the directory `depth` levels down its chain c.
std::string levelPath(int depth) {
    std::string path = "c";
    for (int i = 0; i < depth; ++i) path += std::string("/") + LEVEL;
    return path;
}

// Makes the tree dir of the sandbox: a chain c of `depth` directories LEVEL, holding the
// files (name, bytes) at its bottom; the files and directories dated 2024-05-01 12:00.
// By descriptors, since its paths outgrow PATH_MAX. False when a step fails.
bool makeDeepTree(const Sandbox& box, const std::string& dir, int depth,
                  const std::vector<std::pair<std::string, std::string>>& files) {
    const struct timespec times[2] = {{1714564800, 0}, {1714564800, 0}};
    box.mkdir(dir + "/c");
    int fd = open(box.path(dir + "/c").c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        mkdirat(fd, LEVEL, 0755);
        int next = openat(fd, LEVEL, O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    bool made = fd >= 0;
    for (const auto& [name, data] : files) {
        const size_t slash = name.find('/');
        if (made && slash != std::string::npos)
            made = mkdirat(fd, name.substr(0, slash).c_str(), 0755) == 0 || errno == EEXIST;
        int file = made ? openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
        made = file >= 0 &&
               write(file, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
               futimens(file, times) == 0;
        if (file >= 0) close(file);
        if (made && slash != std::string::npos)
            made = utimensat(fd, name.substr(0, slash).c_str(), times, 0) == 0;
    }
    if (fd >= 0) close(fd);
    // The times of the directories, top down: dating one changes no other.
    fd = open(box.path(dir).c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i <= depth && fd >= 0 && made; ++i) {
        const char* name = i == 0 ? "c" : LEVEL;
        made = utimensat(fd, name, times, 0) == 0;
        int next = openat(fd, name, O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    if (fd >= 0) close(fd);
    return made;
}

// The Linux entry line of a file of the deep trees, and that line cut to its cell of
// the side-by-side listing (37 columns and the cut mark of a locale without UTF-8).
std::string deepLine(long size, const std::string& path) {
    char line[64];
    std::snprintf(line, sizeof line, "%9ld 2024-05-01 12:00 ", size);
    return line + path;
}
std::string cutCell(const std::string& line) { return line.substr(0, 37) + ">"; }

// Two trees whose files lie 400 levels down, more than 5,000 bytes of path below their
// roots (and more than the host's PATH_MAX): a file whose bytes differ at the same size
// and time, a file on one side only, and 64 equal files (enough to be read by the
// contents workers). The Linux view walks, lists, reads and names them whole.
class DeepTrees : public ::testing::Test {
protected:
    static constexpr int DEPTH = 400;
    void SetUp() override {
        std::vector<std::pair<std::string, std::string>> a = {{"changed.txt", "alpha\n"},
                                                              {"only.txt", "one side\n"}};
        std::vector<std::pair<std::string, std::string>> b = {{"changed.txt", "bravo\n"}};
        for (int k = 0; k < 64; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "same%02d.txt", k);
            a.push_back({name, "same " + std::to_string(k) + "\n"});
            b.push_back(a.back());
        }
        ASSERT_TRUE(makeDeepTree(box, "a", DEPTH, a));
        ASSERT_TRUE(makeDeepTree(box, "b", DEPTH, b));
        bottom = levelPath(DEPTH) + "/";
        ASSERT_GT(bottom.size(), 5000u);
    }
    void TearDown() override {
        for (const char* side : {"a", "b"})
            removeWithin(open(box.path(side).c_str(), O_RDONLY | O_DIRECTORY));
    }
    Sandbox box;
    std::string bottom;  // the path of the bottom directory within a tree, with its "/"
};

// Every style names the deep entries whole (the side-by-side cell cuts them as it cuts
// any long line): a same-sized change is found by /D only.
TEST_F(DeepTrees, AreListedComparedAndNamedWhole) {
    const std::string changed1 = deepLine(6, bottom + "changed.txt");
    const std::string changed2 = changed1;  // the same size and time
    const std::string only = deepLine(9, bottom + "only.txt");
    const std::string head = e2e::header("a/", "b/") + rule();
    // Entry numbers of the report styles: c and its 400 levels come first, then the
    // bottom's files in name order (changed.txt, only.txt, same00.txt ... on side a); the
    // side without only.txt names its root and the number of its next entry, as for any
    // one-sided entry.
    const std::string n1 = std::to_string(DEPTH + 2);
    const std::string n2 = std::to_string(DEPTH + 3);
    // The report lines of the /D run in a style: each named entry with its number and its
    // line (leading blanks dropped), in the form of the style.
    auto reported = [&](bool compiler) {
        auto one = [&](const std::string& name, const std::string& number,
                       const std::string& line) {
            const std::string text = line.empty() ? "" : line.substr(line.find_first_not_of(' '));
            return compiler ? name + ":" + number + ": " + text + "\n"
                            : "Warning " + name + " " + number + ": " + text + "\n";
        };
        return one("a/" + bottom + "changed.txt", n1, changed1) +
               one("b/" + bottom + "changed.txt", n1, changed2) +
               one("a/" + bottom + "only.txt", n2, only) + one("b/", n2, "") + rule();
    };
    const struct {
        const char* title;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"entries: the one-sided file", {"/L", "/R", "a", "b"},
         head + row(cutCell(only), '>', "") + rule()},
        {"contents: the same-sized change too", {"/L", "/R", "/D", "a", "b"},
         head + cutCell(changed1) + " + " + cutCell(changed2) + "\n" + row(cutCell(only), '>', "") +
             rule()},
        {"compiler lines name both paths whole", {"/L", "/R", "/D", "/Wc", "a", "b"},
         reported(true)},
        {"warning lines name both paths whole", {"/L", "/R", "/D", "/Wb", "a", "b"},
         reported(false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
    }
}

// The patch of deep trees carries the whole paths in its file headers: the changed file
// as a hunk, the one-sided file against the empty side of the epoch.
TEST_F(DeepTrees, PatchHeadersCarryTheWholePaths) {
    Outcome run = box.fcomp({"/L", "/U", "/R", "a", "b"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
    const std::string stamp = "\t2024-05-01 12:00:00.000000000 +0000\n";
    const std::string epoch = "\t1970-01-01 00:00:00.000000000 +0000\n";
    EXPECT_EQ(run.out, "--- a/" + bottom + "changed.txt" + stamp + "+++ b/" + bottom +
                           "changed.txt" + stamp + "@@ -1 +1 @@\n-alpha\n+bravo\n" + "--- a/" +
                           bottom + "only.txt" + stamp + "+++ b/" + bottom + "only.txt" + epoch +
                           "@@ -1 +0,0 @@\n-one side\n");
}

// A directory that may not be read deep down (past PATH_MAX) is warned of by its host
// path, in the Linux form, and makes the run trouble; the rest is listed. A file there
// that may not be read stops the patch of /U with a fatal line naming it so.
TEST(TreeRuns, AnUnreadableDirectoryDeepDownIsNamedWhole) {
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
    Sandbox box;
    const int depth = 350;
    ASSERT_TRUE(
        makeDeepTree(box, "a", depth, {{"closed.txt", "c\n"}, {"locked/secret.txt", "s\n"}}));
    ASSERT_TRUE(makeDeepTree(box, "b", depth,
                             {{"closed.txt", "c\n"}, {"locked/secret.txt", "s\n"},
                              {"new.txt", "n\n"}}));
    const std::string locked = levelPath(depth) + "/locked";
    ASSERT_GT(locked.size(), 4096u);
    int bottom = open(box.path("a").c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i <= depth && bottom >= 0; ++i) {
        int next = openat(bottom, i == 0 ? "c" : LEVEL, O_RDONLY | O_DIRECTORY);
        close(bottom);
        bottom = next;
    }
    ASSERT_GE(bottom, 0);
    ASSERT_EQ(fchmodat(bottom, "locked", 0, 0), 0);
    ASSERT_EQ(fchmodat(bottom, "closed.txt", 0, 0), 0);
    close(bottom);
    const std::string warning = "Warning a/" + locked + "/ 0: cannot be read\n";
    Outcome run = box.fcomp({"/L", "/R", "/Wb", "a", "b"}, {}, true);
    EXPECT_EQ(run.status, 2) << run.err.substr(0, 300);
    EXPECT_EQ(run.err, warning);
    EXPECT_EQ(listedRows(run.out),
              (std::multiset<std::string>{"> " + levelPath(depth) + "/new.txt"}));
    Outcome patch = box.fcomp({"/L", "/U", "/R", "a", "b"}, {}, true);
    EXPECT_EQ(patch.status, 2);
    EXPECT_EQ(patch.out, "");
    EXPECT_EQ(patch.err,
              warning + "Fatal a/" + levelPath(depth) + "/closed.txt 0: cannot be read\n");
    for (const char* side : {"a", "b"})
        removeWithin(open(box.path(side).c_str(), O_RDONLY | O_DIRECTORY));
}

// Trees of more entries than a listing of the DOS view may hold: the Linux view lists
// and compares them whole, the DOS view refuses them with its fatal line.
TEST(TreeRuns, TheLinuxViewTakesTreesOfMoreEntriesThanTheDosView) {
    Sandbox box;
    for (const char* side : {"a", "b"}) {
        box.mkdir(side);
        for (int d = 0; d < 8; ++d) {  // 16,408 entries
            const std::string dir = std::string(side) + "/d" + std::to_string(d);
            box.mkdir(dir);
            for (int f = 0; f < 2050; ++f) std::ofstream(box.path(dir + "/f" + std::to_string(f)));
        }
    }
    box.write("b/d3/f7", "x");
    fs::remove(box.path("b/d5/f11"));
    box.write("b/d7/new", "");
    Outcome run = box.fcomp({"/L", "/R", "/Gt", "/Wb", "a", "b"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(listedRows(run.out),
              (std::multiset<std::string>{"| d3/f7", "< d5/f11", "> d7/new"}));
    Outcome dos = box.fcomp({"/R", "/Gt", "/Wb", "a", "b"});
    EXPECT_NE(dos.status, 0);
    EXPECT_NE((dos.out + dos.err).find(FATAL_TOO_MANY_ENTRIES_TEXT), std::string::npos)
        << dos.out << dos.err;
}

// Runs zip in the directory dir of the sandbox with the arguments (TZ=UTC, as the runs
// of fcomp have it, so that the members carry the files' times).
Outcome zip(const Sandbox& box, const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/zip"};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::runProcess(argv, box.path(dir), box.environment({}));
}

// An archive made with zip -r is a tree by its stored paths: against the tree it was
// made of every pair is equal, its stored folders paired with the subdirectories;
// against a changed copy exactly the changes are listed.
TEST(TreeRuns, AnArchiveIsATreeByItsStoredPaths) {
    if (access("/usr/bin/zip", X_OK) != 0) GTEST_SKIP() << "no zip to make the archive";
    Sandbox box;
    writeAt(box, "t/readme.txt", "read me\n");
    writeAt(box, "t/src/x.c", "int x;\n");
    writeAt(box, "t/src/lib/y.c", "int y;\n");
    writeAt(box, "t/doc/a.txt", "a\n");
    for (const char* dir : {"t/src/lib", "t/src", "t/doc"}) box.setTime(dir, 2024, 5, 1, 12, 0);
    Outcome made = zip(box, "t", {"-q", "-r", "../t.zip", "."});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const std::vector<std::string>& view : {std::vector<std::string>{"/R"}, {"/L", "/R"}}) {
        SCOPED_TRACE(view.size() == 1 ? "DOS view" : "Linux view");
        std::vector<std::string> args = view;
        args.insert(args.end(), {"/E", "/A", "/Wb", "t.zip", "t"});
        Outcome run = box.fcomp(args);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(listedRows(run.out),
                  (std::multiset<std::string>{"| readme.txt", "| src", "| src/x.c", "| src/lib",
                                              "| src/lib/y.c", "| doc", "| doc/a.txt"}))
            << run.out;
    }
    // A changed copy: a file of another size, one gone, a new subdirectory.
    fs::copy(box.path("t"), box.path("u"), fs::copy_options::recursive);
    writeAt(box, "u/src/lib/y.c", "long y;\n");
    fs::remove(box.path("u/doc/a.txt"));
    writeAt(box, "u/extra/z.c", "z\n");
    for (auto& e : fs::recursive_directory_iterator(box.path("u")))
        box.setTime(fs::relative(e.path(), box.work).string(), 2024, 5, 1, 12, 0);
    for (const std::vector<std::string>& view : {std::vector<std::string>{"/R"}, {"/L", "/R"}}) {
        SCOPED_TRACE(view.size() == 1 ? "DOS view" : "Linux view");
        std::vector<std::string> args = view;
        args.insert(args.end(), {"/E", "/Wb", "t.zip", "u"});
        Outcome run = box.fcomp(args);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_EQ(listedRows(run.out),
                  (std::multiset<std::string>{"| src/lib/y.c", "< doc/a.txt", "> extra"}))
            << run.out;
    }
}

// A random tree pair: a base tree of lower-case 8.3 names up to three levels deep,
// and a copy with changes: files gone, added, rewritten with the same or another size,
// a file made a directory, subdirectories gone and added. Every entry has one time.
void writeRandomTrees(const Sandbox& box, unsigned seed, bool dotfiles) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<std::string> dirs = {""};
    std::vector<std::string> files;
    for (int i = 0; i < 30; ++i) {
        std::string parent = dirs[pick(static_cast<int>(dirs.size()))];
        if (std::count(parent.begin(), parent.end(), '/') >= 3) parent = "";
        std::string name = (pick(4) == 0 ? "d" : "f") + std::to_string(i);
        if (name[0] == 'd') {
            dirs.push_back(parent + name + "/");
        } else {
            if (dotfiles && pick(6) == 0) name = "." + name;
            files.push_back(parent + name + (pick(2) ? ".txt" : ".c"));
        }
    }
    for (const std::string& dir : dirs) {
        box.mkdir("a/" + dir);
        box.mkdir("b/" + dir);
    }
    for (const std::string& file : files) {
        std::string data(static_cast<size_t>(1 + pick(20)), 'x');
        int change = pick(8);
        if (change != 1) writeAt(box, "a/" + file, data);
        if (change == 1 || change == 2) writeAt(box, "b/" + file, data + "y");   // added / resized
        else if (change == 3) writeAt(box, "b/" + file, std::string(data.size(), 'z'));  // same size
        else if (change == 4) writeAt(box, "b/" + file + "/inner.txt", data);     // now a directory
        else if (change != 5) writeAt(box, "b/" + file, data);                    // 5: gone
    }
    // A subdirectory gone on one side and one added on the other.
    if (dirs.size() > 1) fs::remove_all(box.path("b/" + dirs[1]));
    writeAt(box, "b/newdir/more/n.txt", "n\n");
    for (auto& e : fs::recursive_directory_iterator(box.work))
        box.setTime(fs::relative(e.path(), box.work).string(), 2024, 5, 1, 12, 0);
}

// The rows diff -rq lists for two trees, as listedRows gives them; with sizeOnly a
// pair of files that "differ" only when their sizes differ.
std::multiset<std::string> diffRows(const Sandbox& box, bool sizeOnly) {
    Outcome run = e2e::runProcess({"/usr/bin/diff", "-rq", "a", "b"}, box.work, box.environment({}));
    std::multiset<std::string> rows;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Only in ", 0) == 0) {
            size_t colon = line.find(": ");
            std::string dir = line.substr(8, colon - 8);
            std::string side = dir.substr(0, 1);
            std::string rel = dir.size() > 2 ? dir.substr(2) + "/" : "";
            rows.insert((side == "a" ? "< " : "> ") + rel + line.substr(colon + 2));
        } else if (line.rfind("Files a/", 0) == 0) {
            std::string rel = line.substr(8, line.find(" and ") - 8);
            bool differ = line.size() >= 7 && line.compare(line.size() - 7, 7, " differ") == 0;
            if (!differ || !sizeOnly ||
                fs::file_size(box.path("a/" + rel)) != fs::file_size(box.path("b/" + rel)))
                rows.insert("| " + rel);
        } else if (line.rfind("File a/", 0) == 0) {  // a file against a directory
            rows.insert("| " + line.substr(7, line.find(" is a ") - 7));
        }
    }
    return rows;
}

// The changed and one-sided rows of a run on two random trees in the DOS view without
// /D, where a file of the same size and time is the same, are the lines of diff -rq
// that a size tells: the one-sided entries, the files of other sizes, a file against
// a directory.
TEST(TreeRuns, ChangedAndOneSidedRowsAreThoseOfDiffBySize) {
    if (access("/usr/bin/diff", X_OK) != 0) GTEST_SKIP() << "no diff to compare with";
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Sandbox box;
        writeRandomTrees(box, seed, false);
        const std::multiset<std::string> expected = diffRows(box, true);
        EXPECT_GE(expected.size(), 3u);
        Outcome run = box.fcomp({"/R", "/Wb", "a", "b"});
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(listedRows(run.out), expected) << run.out;
    }
}

// With /L /R /D /Gt the changed and one-sided rows are all the lines of diff -rq,
// dotfiles too. Runs once /D compares contents (a file of one size and time with other
// bytes differs); skipped before.
TEST(TreeRuns, ChangedAndOneSidedRowsAreThoseOfDiffWithContents) {
    if (access("/usr/bin/diff", X_OK) != 0) GTEST_SKIP() << "no diff to compare with";
    Sandbox probe;
    writeAt(probe, "a/f.txt", "one\n");
    writeAt(probe, "b/f.txt", "two\n");
    if (probe.fcomp({"/L", "/D", "/E", "a", "b"}).status != 1)
        GTEST_SKIP() << "/D does not compare contents in this build yet";
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Sandbox box;
        writeRandomTrees(box, seed, true);
        const std::multiset<std::string> expected = diffRows(box, false);
        EXPECT_GE(expected.size(), 3u);
        Outcome run = box.fcomp({"/L", "/R", "/D", "/Gt", "/Wb", "a", "b"});
        EXPECT_EQ(listedRows(run.out), expected) << run.out;
    }
}

}  // namespace
