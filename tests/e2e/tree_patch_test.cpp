// End-to-end runs of fcomp /U /R: random trees whose unified diff GNU patch -p1, run in a
// copy of tree 1, turns into tree 2; identical trees; a binary file pair.
#include <random>

#include "e2e_runner.h"

namespace {

using e2e::Outcome;
using e2e::Sandbox;

const char* const PATCH = "/usr/bin/patch";
const char* const DIFF = "/usr/bin/diff";

bool haveTools() {
    return access(PATCH, X_OK) == 0 && access(DIFF, X_OK) == 0;
}

// Random small trees from a seed.
class TreeMaker {
public:
    explicit TreeMaker(unsigned seed) : random(seed) {}
    int below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }

    // A text of a few lines: LF or CR LF ends, now and then no final line end, or empty.
    std::string text() {
        static const char* const words[] = {"a", "b", "alpha", "x = 1;", "", "}"};
        const int lines = below(6);
        const bool crlf = below(4) == 0;
        std::string out;
        for (int i = 0; i < lines; ++i) {
            out += words[below(6)];
            if (i + 1 < lines || below(3) != 0) out += crlf ? "\r\n" : "\n";
        }
        return out;
    }
    // A text made from another by changing, adding or dropping a line.
    std::string edit(const std::string& from) {
        std::string out = from;
        switch (below(4)) {
            case 0: out += "added\n"; break;
            case 1: out = "first\n" + out; break;
            case 2: {
                std::size_t end = out.find('\n');
                out = end == std::string::npos ? "" : out.substr(end + 1);
                break;
            }
            default: out = text();
        }
        return out;
    }

private:
    std::mt19937 random;
};

// The paths a tree may hold: the root, nested directories, and directories that are
// often on one side only.
const char* const PATHS[] = {"a.txt", "b.txt", "sub/c.txt", "sub/d.txt", "sub/deep/e.txt",
                             "sub/deep/f.txt", "one/g.txt", "one/two/h.txt", "other/i.txt",
                             "other/deeper/j.txt"};

// The main property: for random trees, patch -p1 in a copy of tree 1 gives tree 2 (diff -r
// finds nothing), and the exit code is 1 exactly when the trees differ.
TEST(TreePatch, PatchTurnsTreeOneIntoTreeTwo) {
    if (!haveTools()) GTEST_SKIP() << "GNU patch and diff are needed";
    Sandbox box;
    TreeMaker make(4242u);
    int applied = 0;
    for (int n = 0; n < 120; ++n) {
        const std::string t1 = "t1_" + std::to_string(n);
        const std::string t2 = "t2_" + std::to_string(n);
        box.mkdir(t1);
        box.mkdir(t2);
        bool differ = false;
        for (const char* rel : PATHS) {
            const int what = make.below(6);  // 0 only in 1, 1 only in 2, 2 none, else both
            if (what == 2) continue;
            // A one-sided file is not empty: an empty new file has no hunk to create it.
            std::string one = make.text();
            while (what < 2 && one.empty()) one = make.text();
            if (what == 0) {
                box.write(t1 + "/" + rel, one);
                differ = true;
            } else if (what == 1) {
                box.write(t2 + "/" + rel, one);
                differ = true;
            } else {
                const std::string two = make.below(3) == 0 ? one : make.edit(one);
                box.write(t1 + "/" + rel, one);
                box.write(t2 + "/" + rel, two);
                differ = differ || one != two;
            }
        }
        std::vector<std::string> args = {"/U", "/R", t1, t2};
        if (n % 2 == 1) args.insert(args.begin(), "/L");
        Outcome run = box.fcomp(args);
        SCOPED_TRACE("trees " + std::to_string(n) + "\ndiff:\n" + run.out);
        ASSERT_EQ(run.err, "");
        ASSERT_EQ(run.status, differ ? 1 : 0);
        if (!differ) {
            ASSERT_EQ(run.out, "");
            continue;
        }
        const std::string copy = "copy_" + std::to_string(n);
        ASSERT_EQ(box.program("/bin/cp", {"-r", t1, copy}, {}, false).status, 0);
        box.write("p.diff", run.out);
        Outcome patched =
            box.program(PATCH, {"-d", copy, "-p1", "-s", "-f", "-i", "../p.diff"}, {}, false);
        ASSERT_EQ(patched.status, 0) << patched.out << patched.err;
        Outcome compared = box.program(DIFF, {"-r", copy, t2}, {}, false);
        ASSERT_EQ(compared.status, 0) << compared.out;
        ++applied;
    }
    EXPECT_GT(applied, 60);  // the generator makes mostly different trees
}

// A whole directory on one side only: its files, nested, come as new files (and as removed
// ones the other way round), and patch creates and removes them.
TEST(TreePatch, OneSidedDirectoriesComeFileByFile) {
    if (!haveTools()) GTEST_SKIP() << "GNU patch and diff are needed";
    Sandbox box;
    box.write("t1/keep.txt", "k\n");
    box.write("t1/gone/x.txt", "x1\nx2\n");
    box.write("t1/gone/in/y.txt", "y");
    box.write("t2/keep.txt", "k\n");
    box.write("t2/new/in/z.txt", "z1\r\nz2\r\n");
    Outcome run = box.fcomp({"/U", "/R", "t1", "t2"});
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("--- t1/gone/in/y.txt\t"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("+++ t2/gone/in/y.txt\t1970-01-01 00:00:00.000000000 +0000\n"
                           "@@ -1 +0,0 @@\n-y\n\\ No newline at end of file\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("--- t1/new/in/z.txt\t1970-01-01 00:00:00.000000000 +0000\n"
                           "+++ t2/new/in/z.txt\t"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("@@ -0,0 +1,2 @@\n+z1\r\n+z2\r\n"), std::string::npos) << run.out;
    // In path order: gone/in/y.txt, gone/x.txt, new/in/z.txt; keep.txt is the same.
    EXPECT_LT(run.out.find("t1/gone/in/y.txt"), run.out.find("t1/gone/x.txt"));
    EXPECT_LT(run.out.find("t1/gone/x.txt"), run.out.find("t1/new/in/z.txt"));
    EXPECT_EQ(run.out.find("keep.txt"), std::string::npos);
    ASSERT_EQ(box.program("/bin/cp", {"-r", "t1", "c"}, {}, false).status, 0);
    box.write("p.diff", run.out);
    ASSERT_EQ(box.program(PATCH, {"-d", "c", "-p1", "-s", "-f", "-i", "../p.diff"}, {}, false).status, 0);
    EXPECT_FALSE(box.exists("c/gone/x.txt"));
    EXPECT_FALSE(box.exists("c/gone/in/y.txt"));
    EXPECT_EQ(box.read("c/new/in/z.txt"), "z1\r\nz2\r\n");
    EXPECT_EQ(box.program(DIFF, {"-r", "c", "t2"}, {}, false).status, 0);
}

// Trees of the same bytes give no output and exit code 0; files of the same size and
// time whose bytes differ are found all the same.
TEST(TreePatch, ComparesBytesNotSizesOrTimes) {
    Sandbox box;
    box.write("t1/s/a.txt", "same\n");
    box.write("t2/s/a.txt", "same\n");
    box.write("t1/b.txt", "abc\n");
    box.write("t2/b.txt", "abc\n");
    Outcome same = box.fcomp({"/U", "/R", "t1", "t2"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "");
    box.write("t2/b.txt", "abd\n");
    box.setTime("t1/b.txt", 2020, 1, 2, 3, 4);
    box.setTime("t2/b.txt", 2020, 1, 2, 3, 4);
    Outcome changed = box.fcomp({"/U", "/R", "t1", "t2"});
    EXPECT_EQ(changed.status, 1) << changed.err;
    EXPECT_NE(changed.out.find("@@ -1 +1 @@\n-abc\n+abd\n"), std::string::npos) << changed.out;
}

// A pair of which one file holds a NUL byte gives diff's line for binary files, and the
// run still differs.
TEST(TreePatch, BinaryFilesAreOneLine) {
    Sandbox box;
    box.write("t1/bin", std::string("a\0b\n", 4));
    box.write("t2/bin", std::string("a\0c\n", 4));
    box.write("t1/t.txt", "t\n");
    box.write("t2/t.txt", "t\n");
    Outcome run = box.fcomp({"/L", "/U", "/R", "t1", "t2"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "Binary files t1/bin and t2/bin differ\n");
}

}  // namespace
