// Tests of the comparison of two trees directory by directory against the comparison
// of their whole listings: the same records in the same order, the same entry lines for
// every listed row, on small trees with the names and dates that order rows unlike a
// walk in depth.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/diff_records.h"
#include "common/scratch_dir.h"
#include "compare/diff_list.h"
#include "compare/tree_match.h"
#include "files/dir_listing.h"
#include "files/path_name.h"
#include "files/tree_walk.h"
#include "support/settings.h"
#include "support/string.h"

namespace {

// 2024-05-01 12:00 UTC, and days before it.
constexpr std::time_t NOON = 1714564800;
constexpr std::time_t DAY = 86400;

// A file of one side: its path within the side's tree, its bytes and its time.
struct TreeFile {
    std::string path;
    std::string bytes;
    std::time_t time = NOON;
};

// One case: the files (and empty directories, paths ending in "/") of the two trees.
struct TreeCase {
    const char* name;
    std::vector<TreeFile> side1;
    std::vector<TreeFile> side2;
};

void make(const std::string& root, const std::vector<TreeFile>& files) {
    std::filesystem::create_directories(root);
    for (const TreeFile& f : files) {
        const std::string path = root + "/" + f.path;
        if (path.back() == '/') {
            std::filesystem::create_directories(path);
            continue;
        }
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << f.bytes;
        std::filesystem::last_write_time(
            path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(f.time)));
    }
}

// The pattern a run scans a directory side with, as the driver makes it.
std::string patternOf(const std::string& dir) {
    PathName probe(dir.c_str());
    probe.classify();
    probe.setName("*.*");
    return probe.full.text();
}

// What a comparison gives: its records, and the entry lines of each listed row.
struct Rows {
    std::vector<Rec> records;
    std::vector<std::string> lines;
};

std::string lineOf(const DirListing& listing, std::int32_t n) {
    if (n < 0) return "-";
    String* line = listing.entryLine(n);
    std::string text = line != nullptr && line->text() != nullptr ? line->text() : "<none>";
    delete line;
    return text;
}

void listRows(DiffList& list, const DirListing& l1, const DirListing& l2, bool allLines,
              Rows& rows) {
    rows.records = records(list);
    for (const Rec& r : rows.records)
        if ((r.flags & REC_DIFFERENT) != 0 || allLines)
            rows.lines.push_back(lineOf(l1, r.i1) + " | " + lineOf(l2, r.i2));
}

// The rows of the whole listings' comparison, as a run that loads both trees gives.
Rows wholeRows(const Settings& settings) {
    DirListing l1;
    DirListing l2;
    l1.linuxView = l2.linuxView = true;
    EXPECT_GE(l1.scan(patternOf("n1").c_str(), SCAN_TREE), 0);
    EXPECT_GE(l2.scan(patternOf("n2").c_str(), SCAN_TREE), 0);
    l1.sort(settings.entryOrder);
    l2.sort(settings.entryOrder);
    DiffList list;
    EXPECT_EQ(list.compareDirectories(&l1, &l2, &settings, nullptr), 0);
    Rows rows;
    listRows(list, l1, l2, (settings.flags & ALL_LINES) != 0, rows);
    return rows;
}

// The rows of the comparison directory by directory; result gets compareTreeWalks'.
Rows walkedRows(const Settings& settings, int* result) {
    DirListing root1;
    DirListing root2;
    root1.linuxView = root2.linuxView = true;
    EXPECT_EQ(root1.prepareTree(patternOf("n1").c_str()), 0);
    EXPECT_EQ(root2.prepareTree(patternOf("n2").c_str()), 0);
    TreeWalk walk1;
    TreeWalk walk2;
    DiffList list;
    *result = compareTreeWalks(list, root1, root2, walk1, walk2, &settings, nullptr);
    Rows rows;
    listRows(list, root1, root2, (settings.flags & ALL_LINES) != 0, rows);
    return rows;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

const TreeCase CASES[] = {
    // "a-c/" sorts before "a/", "a/b/" after "a/": no walk in depth gives that order.
    {"NamesAgainstTheOrderOfDirectories",
     {{"a-c/x", "1"}, {"a.b", "2"}, {"a/b/c", "3"}, {"a/b-c", "4"}, {"a/b.d/e", "5"}, {"a0/f", "6"},
      {".dot/i", "7"}, {"\xc3\xa9/\xc3\xbc.txt", "8"}, {"e/empty/"}},
     {{"a-c/x", "10"}, {"a.b", "2"}, {"a/b/c", "33"}, {"a/b/new", "n"}, {"a/b.d/e", "55"},
      {"a0/f", "66"}, {".dot/j", "7"}, {"\xc3\xa9/\xc3\xbc.txt", "88"}, {"e/empty/"}}},
    // Side 1's k is the newest of its directory and newer than side 2's, and side 2's
    // own e falls between them: in the root, e goes before its namesake's row; in a
    // subdirectory, after it.
    {"OwnEntriesAmongChangedDates",
     {{"k", "k", NOON + 2000 * DAY}, {"s/k", "k", NOON + 2000 * DAY}, {"s/t/k", "k", NOON - 100 * DAY}},
     {{"k", "k", NOON - 800 * DAY}, {"e", "e", NOON + 1000 * DAY}, {"s/k", "k", NOON - 800 * DAY},
      {"s/e", "e", NOON + 1000 * DAY}, {"s/t/k", "k", NOON - 900 * DAY},
      {"s/t/e", "e", NOON - 500 * DAY}, {"s/t/f", "f", NOON}}},
    // What a directory of one side holds is not listed; a directory against a file of
    // its name neither.
    {"DirectoriesOfOneSide",
     {{"only1/f", "o"}, {"only1/g/h", "o"}, {"df/inner", "i"}, {"x/file", "f"}, {"x/sub/y", "y"}},
     {{"only2/deep/f", "d"}, {"df", "file"}, {"x/file", "f"}, {"x/sub", "not a directory"}}},
    // Names that differ only in case pair within their directory.
    {"CaseTwinsWithinADirectory",
     {{"README.md", "r"}, {"e/Foo.c", "f"}, {"e/Bar", "1"}, {"e/bar", "2"}},
     {{"readme.md", "r"}, {"e/FOO.C", "f"}, {"e/BAR", "3"}}},
    // Two directories that differ only in case: left to the whole comparison.
    {"DirectoriesThatDifferInCase",
     {{"Dir/x", "1"}, {"dir/y", "2"}, {"top", "t"}},
     {{"Dir/X", "1"}, {"dir/Y", "2"}, {"top", "t"}}},
};

void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.name; }

class TreeMatchCases : public ::testing::TestWithParam<TreeCase> {};

// Every case, under each order of entries and with /D and /A: the walk gives the whole
// comparison's records and listed lines exactly.
TEST_P(TreeMatchCases, GiveTheRowsOfTheWholeComparison) {
    const TreeCase& c = GetParam();
    ScratchDir scratch;
    make("n1", c.side1);
    make("n2", c.side2);
    const std::uint16_t extras[] = {0, COMPARE_CONTENTS, ALL_LINES, COMPARE_CONTENTS | ALL_LINES};
    for (std::int16_t order : {Date, Name, Extension, Size}) {
        for (std::uint16_t extra : extras) {
            SCOPED_TRACE("order " + std::to_string(order) + ", flags " + std::to_string(extra));
            Settings settings;
            settings.flags = static_cast<std::uint16_t>(LINUX_VIEW | RECURSE | extra);
            settings.entryOrder = order;
            const Rows whole = wholeRows(settings);
            int result = -1;
            const Rows walked = walkedRows(settings, &result);
            if (std::string(c.name) == "DirectoriesThatDifferInCase") {
                EXPECT_EQ(result, TREES_WHOLE);
                continue;
            }
            ASSERT_EQ(result, TREES_COMPARED);
            EXPECT_EQ(show(walked.records), show(whole.records));
            EXPECT_EQ(joined(walked.lines), joined(whole.lines));
            EXPECT_FALSE(whole.lines.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, TreeMatchCases, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The rows of the date case in the default order, spelled out: the walk must not only
// agree with the whole comparison but give this order, own entries before their
// neighbour's row in the root and after it below.
TEST(TreeMatch, OwnEntriesTakeTheirPlaceInTheRootAndBelow) {
    ScratchDir scratch;
    make("n1", CASES[1].side1);
    make("n2", CASES[1].side2);
    Settings settings;
    settings.flags = LINUX_VIEW | RECURSE;
    int result = -1;
    const Rows walked = walkedRows(settings, &result);
    ASSERT_EQ(result, TREES_COMPARED);
    std::vector<std::string> paths;
    for (const std::string& line : walked.lines) {
        const size_t bar = line.find(" | ");
        const std::string left = line.substr(0, bar);
        const std::string right = line.substr(bar + 3);
        const std::string& side = left != "-" ? left : right;
        paths.push_back(side.substr(side.rfind(' ') + 1) + (left == "-" ? " >" : right == "-" ? " <" : ""));
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"e >", "k", "s/k", "s/e >", "s/t/f >", "s/t/k",
                                               "s/t/e >"}));
}

}  // namespace
