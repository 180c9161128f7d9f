// End-to-end runs of the Linux view on long lines: a side-by-side row shows the same
// front of a line of 200,000 bytes as of the same line cut short (the listing holds
// only what a cell can show of it); the outputs that write a line whole write all of
// it; and a line of more than 2^31 bytes lists, checks and compares right.
#include <sys/statvfs.h>
#include <unistd.h>

#include "e2e_runner.h"

namespace {

using e2e::Outcome;
using e2e::Sandbox;

const char* const PATCH = "/usr/bin/patch";

bool haveTool(const char* path) {
    return access(path, X_OK) == 0;
}

// Bytes of the long lines: far across the 64 KiB blocks of the listing's reader.
constexpr std::size_t LONG_BYTES = 200000;
// Bytes the cut lines keep: more than a cell of the widest listing below takes (99
// columns of up to 16 bytes) and more than the 1024 bytes up to which tabs are expanded.
constexpr std::size_t CUT_BYTES = 3000;

// Fronts that put tabs, control bytes and UTF-8 characters (two, three and four bytes,
// wide ones, combining marks) in and around the cells of the listings below.
std::vector<std::string> fronts() {
    return {"plain front of a line, longer than the cell of every width used here",
            "\ttab\tat\tthe\tstart\tand\tmore\ttabs\tin\tthe\tcell",
            "ctrl \x01\x02\x1b[31m bytes and a DEL \x7f in the cell",
            "caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC\xE2\x82\xAC \xF0\x9F\x98\x80 emoji",
            "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97 wide "
            "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97",
            "marks e\xCC\x81\xCC\x82 at 37: abcdefghijklmnopqrstuvwxyza\xCC\x81\xCC\x81 tail"};
}

// The line of a front, grown to bytes with a filler that never ends a line.
std::string grown(const std::string& front, std::size_t bytes, char filler) {
    std::string line = front;
    while (line.size() < bytes) line += static_cast<char>(filler + line.size() % 7);
    line.resize(bytes);
    return line;
}

// Where two long texts first differ, for a failure message that does not print them.
std::string firstDifference(const std::string& got, const std::string& expected) {
    if (got == expected) return "";
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    return "differs at byte " + std::to_string(at) + " of " + std::to_string(got.size()) +
           " (expected " + std::to_string(expected.size()) + "): " + got.substr(at, 60);
}

// A pair of texts: each front as a line on both sides, the second side's copy changed
// in its 20th byte for every other front, between short lines.
std::pair<std::string, std::string> pairOf(std::size_t bytes) {
    std::string one = "head\n";
    std::string two = "head\n";
    const std::vector<std::string> all = fronts();
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::string line = grown(all[i], bytes, 'a');
        one += line + "\n";
        if (i % 2 == 1) line[20] = '#';
        two += line + "\nshort " + std::to_string(i) + "\n";
    }
    return {one, two + "tail\n"};
}

TEST(LongLineRuns, RowsShowTheFrontOfALongLineAsOfTheLineCutShort) {
    Sandbox box;
    const auto [longOne, longTwo] = pairOf(LONG_BYTES);
    const auto [cutOne, cutTwo] = pairOf(CUT_BYTES);
    box.write("long/a.txt", longOne);
    box.write("long/b.txt", longTwo);
    box.write("shrt/a.txt", cutOne);
    box.write("shrt/b.txt", cutTwo);
    const struct {
        std::vector<std::string> options;
        std::string locale;
    } cases[] = {
        {{"/L"}, "LC_ALL=C"},
        {{"/L"}, "LC_ALL=C.UTF-8"},
        {{"/L", "/N", "/A"}, "LC_ALL=C.UTF-8"},
        {{"/L", "/W200", "/M1"}, "LC_ALL=C.UTF-8"},
        {{"/L", "/W200", "/T3"}, "LC_ALL=C"},
        {{"/L", "/K"}, "LC_ALL=C.UTF-8"},  // colours: the changed pairs read whole
    };
    for (const auto& c : cases) {
        std::string title;
        for (const std::string& option : c.options) title += option + " ";
        SCOPED_TRACE(title + c.locale);
        std::vector<std::string> longArgs = c.options;
        std::vector<std::string> cutArgs = c.options;
        for (const char* name : {"a.txt", "b.txt"}) {
            longArgs.push_back(std::string("long/") + name);
            cutArgs.push_back(std::string("shrt/") + name);
        }
        Outcome fromLong = box.fcomp(longArgs, {c.locale});
        Outcome fromCut = box.fcomp(cutArgs, {c.locale});
        ASSERT_EQ(fromLong.status, 1);
        EXPECT_EQ(fromLong.err, "");
        EXPECT_EQ(fromLong.status, fromCut.status);
        // The same rows but for the directory in the header line.
        std::string expected = fromCut.out;
        for (std::size_t at; (at = expected.find("shrt/")) != std::string::npos;)
            expected.replace(at, 5, "long/");
        EXPECT_EQ(firstDifference(fromLong.out, expected), "");
        // Not vacuous: the rows show the fronts.
        EXPECT_NE(fromLong.out.find("plain front of a line"), std::string::npos) << fromLong.out;
    }
}

// The report styles, folded rows and the unified diff on a changed pair of lines of
// 200,000 bytes that differ in their last byte.
TEST(LongLineRuns, WholeLineOutputsWriteTheWholeLine) {
    Sandbox box;
    const std::string line1 = grown("the line", LONG_BYTES, 'a');
    std::string line2 = line1;
    line2.back() = '#';
    box.write("a.txt", "head\n" + line1 + "\ntail\n");
    box.write("b.txt", "head\n" + line2 + "\ntail\n");
    const std::string rule = e2e::rule();
    const struct {
        const char* style;
        std::string expected;
    } reports[] = {
        {"/Wb", "Warning a.txt 2: " + line1 + "\nWarning b.txt 2: " + line2 + "\n" + rule},
        {"/Wg", "File a.txt:\n2       " + line1 + "\nFile b.txt:\n2       " + line2 + "\n" + rule},
        {"/Wc", "a.txt:2: " + line1 + "\nb.txt:2: " + line2 + "\n" + rule},
    };
    for (const auto& r : reports) {
        SCOPED_TRACE(r.style);
        Outcome run = box.fcomp({"/L", r.style, "a.txt", "b.txt"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(firstDifference(run.out, r.expected), "");
    }

    // Folded: the cells of the rows of the pair, one after the other, are its lines.
    Outcome folded = box.fcomp({"/L", "/F", "/M0", "a.txt", "b.txt"});
    EXPECT_EQ(folded.status, 1);
    std::istringstream rows(folded.out);
    std::string row;
    std::string left;
    std::string right;
    std::size_t rowsOfPair = 0;
    while (std::getline(rows, row)) {
        // 38 columns of text and a blank, the middle column ("+" or a blank), a blank.
        if (row.size() > 41 && (row[39] == '+' || row[39] == ' ') && row[40] == ' ') {
            left += row.substr(0, 38);
            right += row.substr(41);
            ++rowsOfPair;
        }
    }
    while (!left.empty() && left.back() == ' ') left.pop_back();  // the last cell's padding
    EXPECT_EQ(firstDifference(left, line1), "");
    EXPECT_EQ(firstDifference(right, line2), "");
    EXPECT_EQ(rowsOfPair, (LONG_BYTES + 37) / 38);

    // The unified diff: patch makes b.txt of a.txt with it.
    if (!haveTool(PATCH)) GTEST_SKIP() << "GNU patch is not installed at " << PATCH;
    Outcome unified = box.fcomp({"/L", "/U", "a.txt", "b.txt"});
    ASSERT_EQ(unified.status, 1) << unified.err;
    box.write("p.diff", unified.out);
    box.write("copy.txt", box.read("a.txt"));
    Outcome applied = box.program(PATCH, {"-s", "-f", "-o", "out.txt", "copy.txt", "p.diff"}, {}, false);
    ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
    EXPECT_TRUE(box.read("out.txt") == box.read("b.txt"));
}

// A line of more than 2^31 bytes on both sides, equal, between lines that differ in case:
// the row shows its front, /C finds the files the same, and neither calls a file changed.
TEST(LongLineRuns, LineOfMoreThan2GiB) {
    Sandbox box;
    struct statvfs room;
    if (statvfs(box.path(".").c_str(), &room) != 0 ||
        static_cast<long long>(room.f_bavail) * static_cast<long long>(room.f_frsize) <
            (6LL << 30))
        GTEST_SKIP() << "less than 6 GiB free for two files of a line of 2 GiB";
    constexpr std::size_t RUN = (std::size_t{1} << 31) + 16;
    {
        std::ofstream out(box.path("a.txt"), std::ios::binary);
        out << "head\n";
        const std::string block(16 << 20, 'x');
        for (std::size_t left = RUN; left > 0;) {
            const std::size_t n = left < block.size() ? left : block.size();
            out.write(block.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
        out << "\ntail\n";
    }
    // b.txt: a copy with "Tail" for "tail".
    std::filesystem::copy_file(box.path("a.txt"), box.path("b.txt"));
    {
        std::fstream out(box.path("b.txt"), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(5 + RUN + 1));
        out.put('T');
    }
    const std::string x(38, 'x');
    const std::string header = "a.txt" + std::string(34, ' ') + "b.txt\n";
    const std::string rule = e2e::rule();
    Outcome plain = box.fcomp({"/L", "a.txt", "b.txt"});
    EXPECT_EQ(plain.out, header + "0002" + std::string(35, '-') + "0002" + std::string(36, '-') +
                             "\n" + x + " | " + x + "\ntail" + std::string(35, ' ') + "+ Tail\n" +
                             rule);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.status, 1);
    Outcome folded = box.fcomp({"/L", "/C", "a.txt", "b.txt"});
    EXPECT_EQ(folded.out, header + rule);
    EXPECT_EQ(folded.err, "");
    EXPECT_EQ(folded.status, 0);
}

}  // namespace
