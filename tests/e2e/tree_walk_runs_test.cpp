// End-to-end runs of two trees of the Linux view, which are compared directory by
// directory: the warnings of unreadable directories and files in the order a scan of
// the whole trees gives them, and a peak memory that does not grow with the trees.
#include <sys/resource.h>
#include <sys/wait.h>

#include "e2e_runner.h"

namespace {

using e2e::Outcome;
using e2e::Sandbox;
using e2e::writeAt;

// Unreadable directories deep and shallow on both sides, one of them within a
// directory of one side only, and a file that cannot be read for its contents: side 1's
// directories come first, the shallower before the deeper (as a scan of the whole tree
// reaches them, not as the walk reads them: "a/b/c" before "y"), then side 2's, then
// the file; the rows are those of the readable rest.
TEST(TreeRunsByDirectories, WarningsComeInTheOrderOfWholeScans) {
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
    Sandbox box;
    for (const char* side : {"a", "b"}) {
        const std::string s = side;
        writeAt(box, s + "/a/b/c/f", "1\n");
        writeAt(box, s + "/y/f", "2\n");
        writeAt(box, s + "/m/n/f", "3\n");
        writeAt(box, s + "/same.txt", "4\n");
    }
    writeAt(box, "a/one/sided/locked/f", "5\n");
    writeAt(box, "b/m/n/new", "6\n");
    for (const char* locked : {"a/a/b/c", "a/y", "a/one/sided/locked", "b/m/n", "a/same.txt"})
        ASSERT_EQ(chmod(box.path(locked).c_str(), 0), 0);
    Outcome run = box.fcomp({"/L", "/R", "/D", "/Wb", box.path("a"), box.path("b")}, {}, true);
    for (const char* locked : {"a/a/b/c", "a/y", "a/one/sided/locked", "b/m/n"})
        chmod(box.path(locked).c_str(), 0755);
    chmod(box.path("a/same.txt").c_str(), 0644);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    const std::string unreadable = " 0: cannot be read\n";
    EXPECT_EQ(run.err,
              "Warning " + box.path("a/y/") + unreadable +
              "Warning " + box.path("a/a/b/c/") + unreadable +
              "Warning " + box.path("a/one/sided/locked/") + unreadable +
              "Warning " + box.path("b/m/n/") + unreadable +
              "Warning " + box.path("a/same.txt") +
              " 0: cannot be read to compare its contents: listed as different\n");
    // The listed rows: the directory of one side and the unreadable file.
    EXPECT_NE(run.out.find("one/"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("same.txt"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("sided/locked"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("m/n/new"), std::string::npos) << run.out;
}

// Two trees of files files each, equal but for one file, in directories of 100.
void makeTrees(const Sandbox& box, const std::string& dir, int files) {
    for (const char* side : {"/a/", "/b/"}) {
        for (int n = 0; n < files; ++n) {
            char rel[64];
            std::snprintf(rel, sizeof rel, "d%03d/file%05d.txt", n / 100, n);
            writeAt(box, dir + side + rel, std::string(static_cast<size_t>(n % 97), 'x'));
        }
    }
    writeAt(box, dir + "/b/d000/file00001.txt", "changed");
}

// The peak memory in KB of a run of fcomp with args in the sandbox, its output thrown
// away; -1 when it cannot be run.
long peakKilobytes(const Sandbox& box, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {box.bin + "/fcomp"};
    argv.insert(argv.end(), args.begin(), args.end());
    const int null = open("/dev/null", O_RDWR);
    e2e::Launch how;
    how.streams[0] = how.streams[1] = how.streams[2] = null;
    const pid_t child = e2e::launch(argv, box.work, box.environment({}), how);
    close(null);
    if (child < 0) return -1;
    int status = 0;
    struct rusage usage = {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 1)
        return -1;
    return usage.ru_maxrss;
}

// Twenty times the entries take less than 4 MB more at the peak, with the contents
// compared and without (a listing of the whole trees takes some 214 bytes an entry:
// 8 MB more here).
TEST(TreeRunsByDirectories, PeakMemoryDoesNotGrowWithTheTrees) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own memory grows with what the run allocates";
#endif
    Sandbox box;
    makeTrees(box, "small", 1000);
    makeTrees(box, "large", 20000);
    for (const char* contents : {"", "/D"}) {
        SCOPED_TRACE(*contents ? "with /D" : "without /D");
        std::vector<std::string> options = {"/L", "/R"};
        if (*contents) options.push_back(contents);
        std::vector<std::string> small = options;
        small.insert(small.end(), {"small/a", "small/b"});
        std::vector<std::string> large = options;
        large.insert(large.end(), {"large/a", "large/b"});
        const long smallPeak = peakKilobytes(box, small);
        const long largePeak = peakKilobytes(box, large);
        ASSERT_GT(smallPeak, 0);
        ASSERT_GT(largePeak, 0);
        EXPECT_LT(largePeak - smallPeak, 4096) << smallPeak << " KB against " << largePeak << " KB";
    }
}

}  // namespace
