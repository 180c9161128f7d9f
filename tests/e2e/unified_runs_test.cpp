// End-to-end runs of fcomp /U: random pairs whose unified diff GNU patch turns from the
// first file into the second byte for byte, the normalising options against diff -u
// -i -w -Z, the header lines, the context of /M and the exit codes.
#include <random>

#include "e2e_runner.h"

namespace {

using e2e::Outcome;
using e2e::Sandbox;

const char* const PATCH = "/usr/bin/patch";
const char* const DIFF = "/usr/bin/diff";

bool haveTool(const char* path) {
    return access(path, X_OK) == 0;
}

// The lines of a text with their line ends, as patch counts them: each ends after a
// line feed, the last may have none.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// A line as /C /S /B compare it: its end dropped, blanks and tabs dropped, upper case.
std::string normalised(const std::string& line) {
    std::string out;
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return out;
}

// Random small texts and edits of them, from a seed.
class PairMaker {
public:
    explicit PairMaker(unsigned seed) : random(seed) {}

    int below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }

    // A line's text from a few words, so that lines repeat and matches are ambiguous.
    std::string text() {
        static const char* const words[] = {"a", "b", "c", "alpha", "beta", "x = 1;", "", "}", "{"};
        std::string line = words[below(9)];
        if (below(3) == 0)
            line += std::string(" ") + words[below(9)];
        return line;
    }
    // The line end of a line: LF mostly, CR LF in a CR LF file and now and then.
    std::string end(bool crlf) { return crlf != (below(10) == 0) ? "\r\n" : "\n"; }

    // Texts of one side: lines and whether each ends; at most a dozen lines.
    std::vector<std::string> lines(int most) {
        std::vector<std::string> out;
        int count = below(most + 1);
        for (int i = 0; i < count; ++i) out.push_back(text());
        return out;
    }
    // The edits of file 1's lines that make file 2's: inserts, deletes and changes.
    std::vector<std::string> edit(std::vector<std::string> lines) {
        int edits = below(5);
        for (int e = 0; e < edits; ++e) {
            int at = lines.empty() ? 0 : below(static_cast<int>(lines.size()) + 1);
            switch (below(3)) {
                case 0: lines.insert(lines.begin() + at, text()); break;
                case 1:
                    if (at < static_cast<int>(lines.size())) lines.erase(lines.begin() + at);
                    break;
                default:
                    if (at < static_cast<int>(lines.size())) lines[at] = text();
            }
        }
        return lines;
    }
    // The bytes of lines with line ends; the last line's end left out when asked.
    std::string join(const std::vector<std::string>& lines, bool crlf, bool finalEnd) {
        std::string bytes;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            bytes += lines[i];
            if (i + 1 < lines.size() || finalEnd) bytes += end(crlf);
        }
        return bytes;
    }
    // Blanks and case changed now and then, which /C /S /B do not count.
    std::string disguise(const std::string& line) {
        std::string out;
        for (char c : line) {
            if (below(6) == 0) out += ' ';
            out += below(4) == 0 && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        if (below(4) == 0) out += below(2) == 0 ? "  " : "\t";
        return out;
    }

    std::mt19937 random;
};

// What the hunks of a unified diff say, checked against the two files: every line of
// the diff is a line of the side it belongs to, byte for byte (a context line one of
// file 2's); the ranges follow each other; the lines between the hunks and the context
// lines are equal on both sides (byte for byte when exact, else as /C /S /B see them).
// Returns the first fault, "" when none.
std::string checkHunks(const std::string& diff, const std::string& one, const std::string& two,
                       bool exact) {
    std::vector<std::string> lines1 = linesOf(one);
    std::vector<std::string> lines2 = linesOf(two);
    std::vector<std::string> out = linesOf(diff);
    if (out.size() < 3 || out[0].rfind("--- ", 0) != 0 || out[1].rfind("+++ ", 0) != 0)
        return "no header lines";
    std::size_t at1 = 0;  // lines of each side passed so far
    std::size_t at2 = 0;
    auto sameBetween = [&](std::size_t to1, std::size_t to2) -> std::string {
        if (to1 - at1 != to2 - at2) return "unequal gap before line " + std::to_string(to1 + 1);
        for (; at1 < to1; ++at1, ++at2) {
            if (exact ? lines1[at1] != lines2[at2] : normalised(lines1[at1]) != normalised(lines2[at2]))
                return "lines between hunks differ at " + std::to_string(at1 + 1);
        }
        return "";
    };
    for (std::size_t i = 2; i < out.size();) {
        long a = 0, b = 1, c = 0, d = 1;
        const std::string& head = out[i];
        if (std::sscanf(head.c_str(), "@@ -%ld,%ld +%ld,%ld @@", &a, &b, &c, &d) != 4) {
            b = d = 1;
            if (std::sscanf(head.c_str(), "@@ -%ld,%ld +%ld @@", &a, &b, &c) != 3 &&
                std::sscanf(head.c_str(), "@@ -%ld +%ld,%ld @@", &a, &c, &d) != 3 &&
                std::sscanf(head.c_str(), "@@ -%ld +%ld @@", &a, &c) != 2)
                return "bad hunk header " + head;
        }
        std::size_t start1 = static_cast<std::size_t>(b == 0 ? a : a - 1);
        std::size_t start2 = static_cast<std::size_t>(d == 0 ? c : c - 1);
        if (start1 < at1 || start2 < at2) return "hunks overlap at " + head;
        std::string fault = sameBetween(start1, start2);
        if (!fault.empty()) return fault;
        ++i;
        long left1 = b, left2 = d;
        while (left1 > 0 || left2 > 0) {
            if (i >= out.size()) return "hunk cut short: " + head;
            std::string line = out[i++].substr(1);
            const char mark = out[i - 1][0];
            if (i < out.size() && out[i] == "\\ No newline at end of file\n") {
                line.pop_back();
                ++i;
            }
            if (mark != '+' && (left1 == 0 || at1 >= lines1.size())) return "too many old lines";
            if (mark != '-' && (left2 == 0 || at2 >= lines2.size())) return "too many new lines";
            if (mark == '-' && line != lines1[at1]) return "removed line not file 1's: " + line;
            if (mark != '-' && line != lines2[at2]) return "line not file 2's: " + line;
            if (mark == ' ' && (exact ? line != lines1[at1] : normalised(line) != normalised(lines1[at1])))
                return "context line not file 1's: " + line;
            if (mark != '+') { ++at1; --left1; }
            if (mark != '-') { ++at2; --left2; }
        }
    }
    return sameBetween(lines1.size(), lines2.size()).empty() && at1 == lines1.size()
               ? ""
               : "the ends of the files differ after the last hunk";
}

// Random pairs in shards of PAIRS_PER_SHARD seeds, run in parallel by CTest.
constexpr int PAIRS_PER_SHARD = 500;

class RandomPairs : public ::testing::TestWithParam<int> {};

// The main property: patch applied to file 1 with fcomp's unified diff gives file 2
// byte for byte; files of the same bytes give no output and exit code 0, any others 1.
TEST_P(RandomPairs, PatchTurnsFileOneIntoFileTwo) {
    if (!haveTool(PATCH)) GTEST_SKIP() << "GNU patch is not installed at " << PATCH;
    Sandbox box;
    PairMaker make(static_cast<unsigned>(GetParam()) * 7919u + 17u);
    int different = 0;
    for (int n = 0; n < PAIRS_PER_SHARD; ++n) {
        std::vector<std::string> lines1 = make.lines(n % 10 == 0 ? 1 : 12);
        std::vector<std::string> lines2 = make.below(8) == 0 ? lines1 : make.edit(lines1);
        const bool crlf1 = make.below(4) == 0;
        const bool crlf2 = make.below(6) == 0 ? !crlf1 : crlf1;
        const bool end1 = make.below(4) != 0;
        const bool end2 = make.below(6) == 0 ? !end1 : end1;
        const std::string one = make.join(lines1, crlf1, end1);
        const std::string two = make.join(lines2, crlf2, end2);
        box.write("one.txt", one);
        box.write("two.txt", two);
        std::vector<std::string> args = {"/U", "one.txt", "two.txt"};
        const int context = make.below(5) - 1;  // -1: no /M
        if (context >= 0) args.insert(args.begin(), "/M" + std::to_string(context));
        Outcome run = box.fcomp(args);
        SCOPED_TRACE("pair " + std::to_string(n) + " of seed " + std::to_string(GetParam()) +
                     "\none:\n" + one + "\ntwo:\n" + two + "\ndiff:\n" + run.out);
        ASSERT_EQ(run.err, "");
        if (one == two) {
            ASSERT_EQ(run.status, 0);
            ASSERT_EQ(run.out, "");
            continue;
        }
        ++different;
        ASSERT_EQ(run.status, 1);
        ASSERT_EQ(checkHunks(run.out, one, two, true), "");
        box.write("p.diff", run.out);
        box.write("copy.txt", one);
        Outcome applied = box.program(PATCH, {"-s", "-f", "-o", "out.txt", "copy.txt", "p.diff"}, {}, false);
        ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
        ASSERT_EQ(box.read("out.txt"), two);
    }
    EXPECT_GT(different, PAIRS_PER_SHARD / 2);  // the generator makes mostly unequal pairs
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomPairs, ::testing::Range(0, 6));

// With /C /S /B the normalised lines decide: fcomp tells a difference exactly when
// diff -u -i -w -Z does, and its hunks hold the sides' lines with every line outside
// them and every context line equal once normalised.
TEST(UnifiedNormalised, DecidesAsDiffIgnoringCaseAndBlanks) {
    if (!haveTool(DIFF)) GTEST_SKIP() << "GNU diff is not installed at " << DIFF;
    Sandbox box;
    PairMaker make(4242);
    int different = 0;
    for (int n = 0; n < 600; ++n) {
        std::vector<std::string> lines1 = make.lines(10);
        std::vector<std::string> lines2 = make.below(3) == 0 ? lines1 : make.edit(lines1);
        for (std::string& line : lines2) line = make.disguise(line);
        const std::string one = make.join(lines1, false, true);
        const std::string two = make.join(lines2, make.below(5) == 0, true);
        box.write("one.txt", one);
        box.write("two.txt", two);
        Outcome run = box.fcomp({"/C", "/S", "/B", "/U", "one.txt", "two.txt"});
        Outcome gnu = box.program(DIFF, {"-u", "-i", "-w", "-Z", "one.txt", "two.txt"}, {}, false);
        SCOPED_TRACE("pair " + std::to_string(n) + "\none:\n" + one + "\ntwo:\n" + two +
                     "\ndiff:\n" + run.out + "\ndiff -u -i -w -Z:\n" + gnu.out);
        ASSERT_EQ(run.status, gnu.status);
        if (run.status == 0) {
            ASSERT_EQ(run.out, "");
            continue;
        }
        ++different;
        ASSERT_EQ(checkHunks(run.out, one, two, false), "");
    }
    EXPECT_GT(different, 100);
}

// Pairs of fixed texts: the exact output with its header lines, for the context of /M,
// CR LF files, missing final line ends, empty files and one line.
struct FixedCase {
    const char* title;
    std::string one;
    std::string two;
    std::vector<std::string> options;
    int status;
    std::string hunks;  // the output after the two header lines
};

TEST(UnifiedFixed, WritesHunksAsDiffDoes) {
    const std::string ten = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
    const std::vector<FixedCase> cases = {
        {"default three lines of context", ten, "1\n2\n3\n4\nfive\n6\n7\n8\n9\n10\n", {}, 1,
         "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n"},
        {"/M1, two hunks", ten, "one\n2\n3\n4\n5\n6\n7\n8\n9\nten\n", {"/M1"}, 1,
         "@@ -1,2 +1,2 @@\n-1\n+one\n 2\n@@ -9,2 +9,2 @@\n 9\n-10\n+ten\n"},
        {"/M2, changes 4 apart make one hunk", ten, "1\n2\nthree\n4\n5\n6\n7\neight\n9\n10\n",
         {"/M2"}, 1,
         "@@ -1,10 +1,10 @@\n 1\n 2\n-3\n+three\n 4\n 5\n 6\n 7\n-8\n+eight\n 9\n 10\n"},
        {"/M0", ten, "1\n2\n3\n4\n6\n7\n8\n9\n10\n", {"/M0"}, 1, "@@ -5 +4,0 @@\n-5\n"},
        {"CR LF against LF", "a\r\nb\r\n", "a\r\nb\n", {}, 1,
         "@@ -1,2 +1,2 @@\n a\r\n-b\r\n+b\n"},
        {"a final line end taken away", "a\nb\n", "a\nb", {}, 1,
         "@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n"},
        {"empty against one line", "", "only\n", {}, 1, "@@ -0,0 +1 @@\n+only\n"},
        {"one line against empty", "only", "", {}, 1,
         "@@ -1 +0,0 @@\n-only\n\\ No newline at end of file\n"},
    };
    Sandbox box;
    for (const FixedCase& c : cases) {
        SCOPED_TRACE(c.title);
        box.write("one.txt", c.one);
        box.write("two.txt", c.two);
        box.setTime("one.txt", 2026, 12, 20, 9, 30);
        box.setTime("two.txt", 2026, 12, 21, 10, 5);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"/U", "one.txt", "two.txt"});
        Outcome run = box.fcomp(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out,
                  "--- one.txt\t2026-12-20 09:30:00.000000000 +0000\n"
                  "+++ two.txt\t2026-12-21 10:05:00.000000000 +0000\n" + c.hunks);
        if (haveTool(DIFF)) {
            std::vector<std::string> gnu = {"-u", "one.txt", "two.txt"};
            if (!c.options.empty()) gnu[0] = "-U" + c.options[0].substr(2);
            Outcome diff = box.program(DIFF, gnu, {}, false);
            EXPECT_EQ(diff.out.substr(diff.out.find("@@")), c.hunks) << "diff -u writes otherwise";
        }
    }
}

// The header names are the arguments as typed, in the DOS view as in the Linux view; a
// directory as the second argument gets the file's name after it; the date is the file's, in local time with its
// offset (TZ names an hour east of UTC here).
TEST(UnifiedHeaders, NameTheArgumentsAsTyped) {
    Sandbox box;
    box.write("src/old.txt", "a\n");
    box.write("new/old.txt", "b\n");
    box.setTime("src/old.txt", 2026, 12, 20, 9, 30);
    box.setTime("new/old.txt", 2026, 12, 20, 9, 31);
    const std::string hunk = "@@ -1 +1 @@\n-a\n+b\n";
    struct Case {
        std::vector<std::string> args;
        std::string first, second;
    } cases[] = {
        {{"/U", "src/old.txt", "new/old.txt"}, "src/old.txt", "new/old.txt"},
        {{"/U", "./src/old.txt", "new"}, "./src/old.txt", "new/old.txt"},
        {{"/U", "src/old.txt", "new/"}, "src/old.txt", "new/old.txt"},
        {{"/L", "/U", "./src/old.txt", "new"}, "./src/old.txt", "new/old.txt"},
    };
    for (const Case& c : cases) {
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(run.status, 1) << c.args[2];
        EXPECT_EQ(run.out, "--- " + c.first + "\t2026-12-20 09:30:00.000000000 +0000\n+++ " +
                               c.second + "\t2026-12-20 09:31:00.000000000 +0000\n" + hunk);
    }
    std::vector<std::string> env = box.environment({});
    for (std::string& setting : env)
        if (setting.rfind("TZ=", 0) == 0) setting = "TZ=XYZ-1";
    Outcome east = e2e::runProcess({box.bin + "/fcomp", "/U", "src/old.txt", "new/old.txt"},
                                   box.work, env);
    EXPECT_EQ(east.out.substr(0, east.out.find('\n')),
              "--- src/old.txt\t2026-12-20 10:30:00.000000000 +0100");
}

// Exit codes as /E: identical files give nothing and 0, also when the list is made
// without matching; a missing file 2; a line end that patch would not count as one
// (a lone CR, a NUL, a Ctrl-Z in mid-file) a fatal line and 2, with no diff.
TEST(UnifiedExitCodes, AreThoseOfSlashE) {
    Sandbox box;
    box.write("a.txt", "one\ntwo\n");
    box.write("same.txt", "one\ntwo\n");
    box.write("upper.txt", "ONE\ntwo\n");
    box.write("cr.txt", "one\rtwo\n");
    box.write("nul.txt", std::string("one\0two\n", 8));
    box.write("ctrlz.txt", "one\x1atwo\n");
    EXPECT_EQ(box.fcomp({"/U", "a.txt", "same.txt"}).status, 0);
    EXPECT_EQ(box.fcomp({"/U", "a.txt", "same.txt"}).out, "");
    Outcome upper = box.fcomp({"/U", "/C", "a.txt", "upper.txt"});
    EXPECT_EQ(upper.status, 0);
    EXPECT_EQ(upper.out, "");
    EXPECT_EQ(box.fcomp({"/U", "a.txt", "upper.txt"}).status, 1);
    EXPECT_EQ(box.fcomp({"/U", "a.txt", "missing.txt"}).status, 2);
    for (const char* odd : {"cr.txt", "nul.txt", "ctrlz.txt"}) {
        Outcome run = box.fcomp({"/U", "a.txt", odd});
        EXPECT_EQ(run.status, 2) << odd;
        EXPECT_EQ(run.out.rfind("---", 0), std::string::npos) << odd << ": " << run.out;
        EXPECT_NE(run.out.find("no unified diff can hold it"), std::string::npos) << odd;
    }
}

}  // namespace

namespace {

// A text of `lines` numbered lines, with line `crAt` (when not negative) ended by a
// lone CR, line `crlfAt` by CR LF, and no line end after the last one.
std::string numberedLines(int lines, int crAt, int crlfAt) {
    std::string text;
    for (int i = 0; i < lines; i++) {
        text += "line " + std::to_string(i);
        if (i + 1 == lines) break;
        text += i == crAt ? "\r" : i == crlfAt ? "\r\n" : "\n";
    }
    return text;
}

// Lists long enough that their stretches of equal rows are compared in parts on
// threads before the first pass: the hunks are those of diff -u, also for an equal row
// whose line ends differ in the middle of a stretch, and a lone CR inside a stretch
// that both files share is still refused.
TEST(UnifiedLong, StretchesComparedInPartsAsLineByLine) {
    const int lines = 400000;
    Sandbox box;
    std::string one = numberedLines(lines, -1, -1);
    std::string two = numberedLines(lines, -1, 250001);  // CR LF on one equal row
    // Changed lines every 37 lines: thousands of records, in many blocks of the list.
    std::string edited;
    std::size_t start = 0;
    for (int i = 0; start < two.size(); i++) {
        std::size_t end = two.find('\n', start);
        end = end == std::string::npos ? two.size() : end + 1;
        edited += i % 37 == 5 ? "changed " + std::to_string(i) + "\n" : two.substr(start, end - start);
        start = end;
    }
    two = edited;
    box.write("one.txt", one);
    box.write("two.txt", two);
    Outcome run = box.fcomp({"/U", "one.txt", "two.txt"});
    EXPECT_EQ(run.status, 1);
    ASSERT_NE(run.out.find("@@"), std::string::npos);
    EXPECT_NE(run.out.find("-line 250001\n+line 250001\r\n"), std::string::npos);
    if (haveTool(DIFF)) {
        Outcome diff = box.program(DIFF, {"-u", "one.txt", "two.txt"}, {}, false);
        EXPECT_EQ(run.out.substr(run.out.find("@@")), diff.out.substr(diff.out.find("@@")));
    }
    box.write("cr1.txt", numberedLines(lines, 200000, -1));
    box.write("cr2.txt", numberedLines(lines, 200000, -1) + "\nmore");
    Outcome refused = box.fcomp({"/U", "cr1.txt", "cr2.txt"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out.find("@@"), std::string::npos);
}

}  // namespace
