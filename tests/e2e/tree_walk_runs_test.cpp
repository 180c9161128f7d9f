// End-to-end runs of two trees of the Linux view, which are compared directory by
// directory: the warnings of unreadable directories and files in the order a scan of
// the whole trees gives them, and a peak memory that does not grow with the trees; on a
// terminal too, with the status texts of a whole comparison and a key that stops it.
#include <sys/resource.h>
#include <sys/wait.h>

#include "console/messages.h"
#include "e2e_runner.h"
#include "pty_run.h"

namespace {

using e2e::BLANK;
using e2e::Outcome;
using e2e::PtyRun;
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

// The output of a run on a terminal up to the last clearing of its status line, cut
// into the status texts it showed (the first two are the display's start and the
// clearing after the pairing), and what followed it.
struct TerminalOutput {
    std::vector<std::string> texts;  // without their dots
    std::vector<std::size_t> dots;   // the dots after each text
    std::string after;
};

TerminalOutput cutAtStatusLines(const std::string& output) {
    TerminalOutput cut;
    const std::size_t last = output.rfind(BLANK);
    if (last == std::string::npos) {
        cut.after = output;
        return cut;
    }
    cut.after = output.substr(last + BLANK.size());
    const std::string shown = output.substr(0, last);
    for (std::size_t from = 0;;) {
        const std::size_t next = shown.find(BLANK, from);
        std::string text = shown.substr(from, next == std::string::npos ? std::string::npos : next - from);
        const std::size_t dotsFrom = text.find_last_not_of('.') + 1;
        cut.dots.push_back(text.size() - dotsFrom);
        cut.texts.push_back(text.substr(0, dotsFrom));
        if (next == std::string::npos) break;
        from = next + BLANK.size();
    }
    return cut;
}

// On a terminal the walk shows the texts of the whole comparison in its order, the
// matching's dots and under /D the contents stage's, at most ten each; then the listing
// is what the same run prints off the terminal, and the exit code the same.
TEST(TreeRunsByDirectories, OnATerminalTheStatusTextsAreTheWholeComparisonsThenTheListing) {
    Sandbox box;
    for (const char* side : {"a", "b"}) {
        const std::string s = side;
        writeAt(box, s + "/same.txt", "same\n");
        writeAt(box, s + "/sub/deeper/equal", "e\n");
        writeAt(box, s + "/sub/bytes", side);  // the same size and time, other bytes
        writeAt(box, s + "/sub/sized", s + s);
        writeAt(box, s + "/z/last", "z\n");
    }
    writeAt(box, "b/sub/sized", "longer");
    writeAt(box, "a/only1/f", "1\n");
    writeAt(box, "b/sub/only2", "2\n");
    const std::vector<std::vector<std::string>> optionSets = {
        {"/L", "/R"}, {"/L", "/R", "/D"}, {"/L", "/R", "/A"}, {"/L", "/R", "/D", "/A"}};
    for (const auto& options : optionSets) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"a", "b"});
        const bool contents = std::find(options.begin(), options.end(), "/D") != options.end();
        SCOPED_TRACE(::testing::PrintToString(options));
        const Outcome off = box.fcomp(args);
        PtyRun run(box, args, {"NO_COLOR=1"});  // off the terminal there is no colour

        std::string output;
        EXPECT_EQ(run.finish(&output), off.status);
        const TerminalOutput cut = cutAtStatusLines(output);
        std::vector<std::string> texts = {"\r", "", STATUS_LOADING_TEXT + std::string("a/ "),
                                          STATUS_LOADING_TEXT + std::string("b/ "),
                                          DIR_STAGE_1_TEXT, DIR_STAGE_2_TEXT, DIR_STAGE_3_TEXT};
        if (contents) texts.push_back(DIR_STAGE_CONTENTS_TEXT);
        EXPECT_EQ(cut.texts, texts) << output;
        for (std::size_t k = 6; k < cut.dots.size(); ++k) {
            EXPECT_GE(cut.dots[k], 1u) << cut.texts[k];
            EXPECT_LE(cut.dots[k], 10u) << cut.texts[k];
        }
        EXPECT_EQ(cut.after, off.out);
        EXPECT_NE(off.out.find("only2"), std::string::npos) << off.out;
        // Files of the same size and time differ by their bytes only under /D.
        EXPECT_EQ(off.out.find("sub/bytes   +") != std::string::npos, contents) << off.out;
    }
}

// Two tree pairs of 1,000 and 20,000 files for the runs on a terminal, made once.
class TreeRunsOnATerminal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        box = new Sandbox;
        makeTrees(*box, "small", 1000);
        makeTrees(*box, "large", 20000);
    }
    static void TearDownTestSuite() {
        delete box;
        box = nullptr;
    }
    static Sandbox* box;
};

Sandbox* TreeRunsOnATerminal::box = nullptr;

// On a terminal too, twenty times the entries take less than 4 MB more at the peak (a
// listing of the whole trees takes some 8 MB more here).
TEST_F(TreeRunsOnATerminal, PeakMemoryDoesNotGrowWithTheTrees) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own memory grows with what the run allocates";
#endif
    for (const char* contents : {"", "/D"}) {
        SCOPED_TRACE(*contents ? "with /D" : "without /D");
        long peaks[2] = {};
        for (int large = 0; large < 2; ++large) {
            std::vector<std::string> args = {"/L", "/R"};
            if (*contents) args.push_back(contents);
            const std::string dir = large ? "large" : "small";
            args.insert(args.end(), {dir + "/a", dir + "/b"});
            PtyRun run(*box, args);
            std::string output;
            EXPECT_EQ(run.finish(&output), 1) << output;
            EXPECT_NE(output.find("d000/file0"), std::string::npos) << output;  // the changed file
            peaks[large] = run.peakKilobytes();
            ASSERT_GT(peaks[large], 0);
        }
        EXPECT_LT(peaks[1] - peaks[0], 4096) << peaks[0] << " KB against " << peaks[1] << " KB";
    }
}

// A key typed while the trees are walked stops the run as it stops a whole comparison:
// the status line cleared, the fatal line naming side 2, the Linux view's exit code of
// trouble, and no listing.
TEST_F(TreeRunsOnATerminal, AKeyStopsTheWalk) {
    for (const char* contents : {"", "/D"}) {
        SCOPED_TRACE(*contents ? "with /D" : "without /D");
        std::vector<std::string> args = {"/L", "/R"};
        if (*contents) args.push_back(contents);
        args.insert(args.end(), {"large/a", "large/b"});
        PtyRun run(*box, args);
        run.readUntil(DIR_STAGE_3_TEXT);
        run.type("q");
        std::string rest;
        EXPECT_EQ(run.finish(&rest), 2);
        EXPECT_EQ(rest.find("d000/file0"), std::string::npos) << "no listing after a stop: " << rest;
        EXPECT_EQ(rest.find(DIR_STAGE_CONTENTS_TEXT), std::string::npos) << "stopped in the walk: " << rest;
        const std::string fatal = BLANK + "Fatal large/b/ 0: " + FATAL_STOPPED_TEXT + "\n";
        ASSERT_GE(rest.size(), fatal.size()) << rest;
        EXPECT_EQ(rest.substr(rest.size() - fatal.size()), fatal) << rest;
        EXPECT_TRUE(run.modesRestored());
    }
}

}  // namespace
