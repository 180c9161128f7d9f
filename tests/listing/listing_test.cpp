// Tests of the difference listing: whole listings against the expected files in data/.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "compare/diff_list.h"
#include "listing/cells.h"
#include "listing/listing.h"
#include "listing/row_output.h"
#include "console/packed_text.h"
#include "support/settings.h"
#include "files/compare_side.h"
#include "files/dir_listing.h"
#include "files/path_name.h"
#include "platform/console.h"
#include "support/alloc.h"
#include "support/string.h"
#include "common/stdout_capture.h"

namespace {


std::string readFile(const std::string& path) {
    std::string out;
    FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr)
        return out;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        out.append(chunk, n);
    std::fclose(file);
    return out;
}

std::string expectedListing(const std::string& name) {
    return readFile(std::string(FCOMP_TEST_DIR) + "/console/data/" + name);
}

// The text of a file of these lines, each ended by a line feed.
std::string linesText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// A line of 100 characters: nine letters and a digit, ten times, so cuts are visible.
std::string hundredCharacters() {
    std::string line;
    for (int k = 0; k < 10; ++k)
        line += std::string(9, static_cast<char>('a' + k)) + static_cast<char>('0' + k);
    return line;
}

// A line of 250 characters: "000:004:008:...".
std::string twoHundredFiftyCharacters() {
    std::string line;
    char piece[16];
    for (int i = 0; line.size() < 250; i += 4) {
        std::snprintf(piece, sizeof piece, "%03d:", i);
        line += piece;
    }
    return line.substr(0, 250);
}

struct Fixture {
    std::vector<std::string> first;
    std::vector<std::string> second;
};

Fixture fixtureNamed(const std::string& name) {
    if (name == "equal")
        return {{"one", "two", "three"}, {"one", "two", "three"}};
    if (name == "middle") {
        Fixture f;
        for (int i = 1; i <= 7; ++i)
            f.first.push_back("line " + std::to_string(i));
        f.second = f.first;
        f.second[4] = "LINE FIVE changed";
        return f;
    }
    if (name == "five")
        return {{"a", "b", "c", "d", "e"}, {"a", "b", "X", "d", "e"}};
    if (name == "wide") {
        Fixture f;
        for (int i = 1; i <= 10000; ++i)
            f.first.push_back("line " + std::to_string(i));
        f.second = f.first;
        f.second[4999] = "changed 5000";
        return f;
    }
    if (name == "long")
        return {{"short", hundredCharacters(), "end"}, {"short", "other", "end"}};
    if (name == "oneside")
        return {{"one", "two", "gone", "three", "four"}, {"one", "two", "three", "new", "four"}};
    if (name == "tabs") {
        std::string tail(1100, 'z');
        return {{"x", "abc\tdef", "y", "ab\tcd" + tail, "w"},
                {"x", "abc\tDEF", "y", "ab\tCD" + tail, "w"}};
    }
    if (name == "missing") {
        Fixture f;
        for (int i = 1; i <= 10; ++i) {
            if (i != 8)
                f.first.push_back("line " + std::to_string(i));
            f.second.push_back(i == 8 ? twoHundredFiftyCharacters() : "line " + std::to_string(i));
        }
        return f;
    }
    if (name == "top")
        return {{"same", "   indented"}, {"new top", "same", "   INDENTED"}};
    if (name == "empty")
        return {{"p", "", "q"}, {"p", "x", "q"}};
    if (name == "xyz")
        return {{"x", "y", "z"}, {"x", "Y", "z"}};
    ADD_FAILURE() << "no fixture " << name;
    return {};
}

// Sets the modification time of a file to the given local date and time.
void setModified(const std::string& path, int year, int month, int day, int hour, int minute) {
    std::tm when = {};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_isdst = -1;
    utimbuf times = {};
    times.actime = times.modtime = std::mktime(&when);
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

class ListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        pager.turnOff();
        char pattern[] = "/tmp/lstXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        savedDirectory = std::filesystem::current_path();
        std::filesystem::current_path(directory);
    }
    void TearDown() override {
        setAllocationFailure(0);
        diffList.clear();
        std::filesystem::current_path(savedDirectory);
        std::filesystem::remove_all(directory);
    }

    void writeFile(const std::string& name, const std::string& text) {
        FILE* file = std::fopen(name.c_str(), "wb");
        ASSERT_NE(file, nullptr) << name;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }

    void writeFixture(const std::string& name) {
        Fixture f = fixtureNamed(name);
        writeFile("a.txt", linesText(f.first));
        writeFile("b.txt", linesText(f.second));
    }

    // Loads the two paths as sides, compares them and prints the listing with the
    // settings and report style of the comparison; returns what was printed and puts
    // printListing's result into *result. beforeListing runs between the comparison and
    // the listing. Checks that the listing leaks nothing.
    std::string runListing(const char* path1, const char* path2, int* result = nullptr,
                           const std::function<void()>& beforeListing = {}) {
        PathName first(path1);
        first.classify();
        CompareSide side1(path1);
        CompareSide side2(path2);
        EXPECT_EQ(side1.load(&settings, nullptr), 0);
        EXPECT_EQ(side2.load(&settings, nullptr), 0);
        EXPECT_EQ(diffList.compareSides(side1, side2, &settings, nullptr), 0);
        // The listing is given the settings and style of the comparison.
        const Settings given = settings;
        const ReportStyle style = reportStyle;
        if (beforeListing)
            beforeListing();
        long live = liveAllocations();
        int printed = -1;
        std::string out;
        {
            ListingState listing(diffList, given, style, pager);
            listing.cellsCountColumns = cellsCountColumns;
            listing.colour = colour;
            out = printedBy([&] { printed = printListing(listing, first, side1, side2); });
            listingAllocations = allocationCount();
            setAllocationFailure(0);
            EXPECT_EQ(liveAllocations(), live) << "the listing kept memory when it returned";
        }
        EXPECT_EQ(liveAllocations(), live) << "the listing left memory allocated";
        if (result != nullptr)
            *result = printed;
        return out;
    }

    // The state of the run the listings are made in.
    Settings settings;
    ReportStyle reportStyle = SideBySide;
    DiffList diffList;
    Pager pager;
    bool cellsCountColumns = false;  // what the listings are made with
    bool colour = false;
    long listingAllocations = 0;  // allocations counted during the last listing
    std::filesystem::path directory;
    std::filesystem::path savedDirectory;
};

struct TextCase {
    const char* expected;  // file in data/
    const char* fixture;
    std::uint16_t flags;
    std::int16_t contextLines;
    std::int16_t pageWidth;
    ReportStyle style;
};

TEST_F(ListingTest, TextListingsMatchTheExpectedFiles) {
    const std::uint16_t N = LINE_NUMBERS;
    const std::uint16_t F = FOLD_LINES;
    const std::uint16_t A = ALL_LINES;
    const TextCase cases[] = {
        {"equal.txt", "equal", 0, 1, 79, SideBySide},
        {"equal_report.txt", "equal", 0, 1, 79, MessageLines},
        {"equal_report.txt", "equal", 0, 1, 79, FileBlocks},
        {"middle.txt", "middle", 0, 1, 79, SideBySide},
        {"middle_m0.txt", "middle", 0, 0, 79, SideBySide},
        {"middle_a.txt", "middle", A, 1, 79, SideBySide},
        {"five_n.txt", "five", N, 1, 79, SideBySide},
        {"five_n_m0.txt", "five", N, 0, 79, SideBySide},
        {"wide_n.txt", "wide", N, 1, 79, SideBySide},
        {"long.txt", "long", 0, 1, 79, SideBySide},
        {"long_f.txt", "long", F, 1, 79, SideBySide},
        {"long_n.txt", "long", N, 1, 79, SideBySide},
        {"long_nf.txt", "long", N | F, 1, 79, SideBySide},
        {"empty_n.txt", "empty", N, 1, 79, SideBySide},
        {"oneside.txt", "oneside", 0, 1, 79, SideBySide},
        {"tabs.txt", "tabs", 0, 1, 79, SideBySide},
        {"missing_wb.txt", "missing", 0, 1, 79, MessageLines},
        {"missing_wg.txt", "missing", 0, 1, 79, FileBlocks},
        {"top_wb.txt", "top", 0, 1, 79, MessageLines},
        {"w20.txt", "long", 0, 1, 20, SideBySide},
        {"w21.txt", "long", 0, 1, 21, SideBySide},
        {"w60_f.txt", "long", F, 1, 60, SideBySide},
        {"w60_nf.txt", "long", N | F, 1, 60, SideBySide},
        // A page so narrow that the number field leaves no room for text.
        {"tiny_nf.txt", "long", N | F, 1, 4, SideBySide},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.expected);
        writeFixture(c.fixture);
        settings = Settings{};
        settings.flags = c.flags;
        settings.contextLines = c.contextLines;
        settings.pageWidth = c.pageWidth;
        reportStyle = c.style;
        int result = -1;
        EXPECT_EQ(runListing("a.txt", "b.txt", &result), expectedListing(c.expected));
        EXPECT_EQ(result, 0);
    }
}

// Two directories in name order: an equal pair, a changed pair of the same date, an
// entry only in the second, a pair newer on the first side, a pair newer on the second,
// an entry only in the first.
TEST_F(ListingTest, DirectoryMarkersComeFromTheDates) {
    std::filesystem::create_directory("d1");
    std::filesystem::create_directory("d2");
    struct File {
        const char* path;
        int size;
        int year, month, day, hour, minute;
    };
    const File files[] = {
        {"d1/alpha.txt", 5, 1995, 6, 15, 10, 0}, {"d2/alpha.txt", 5, 1995, 6, 15, 10, 0},
        {"d1/beta.txt", 5, 1995, 6, 15, 10, 0},  {"d2/beta.txt", 7, 1995, 6, 15, 10, 0},
        {"d2/delta.txt", 6, 1999, 9, 9, 9, 9},   {"d1/eps.txt", 4, 1997, 2, 3, 8, 5},
        {"d2/eps.txt", 4, 1996, 2, 3, 8, 5},     {"d1/gamma.txt", 3, 1996, 1, 1, 12, 30},
        {"d2/gamma.txt", 3, 1997, 1, 1, 12, 30}, {"d1/only1.txt", 2, 1998, 12, 31, 23, 59},
    };
    for (const File& f : files) {
        writeFile(f.path, std::string(static_cast<std::size_t>(f.size), 'x'));
        setModified(f.path, f.year, f.month, f.day, f.hour, f.minute);
    }
    const struct {
        const char* expected;
        std::uint16_t flags;
    } cases[] = {{"dir.txt", 0}, {"dir_a.txt", ALL_LINES}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        settings = Settings{};
        settings.entryOrder = Name;
        settings.flags = c.flags;
        EXPECT_EQ(runListing("d1", "d2"), expectedListing(c.expected));
    }
}

// The listing prints with the settings and style it is given, whatever the run's
// state says by then.
TEST_F(ListingTest, TheListingPrintsWithTheStateItIsGiven) {
    const struct {
        const char* expected;
        const char* fixture;
        ReportStyle style;
        ReportStyle globalStyle;
    } cases[] = {{"middle.txt", "middle", SideBySide, FileBlocks},
                 {"long.txt", "long", SideBySide, MessageLines},
                 {"missing_wb.txt", "missing", MessageLines, FileBlocks},
                 {"missing_wg.txt", "missing", FileBlocks, SideBySide}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        writeFixture(c.fixture);
        settings = Settings{};
        reportStyle = c.style;
        const ReportStyle globalStyle = c.globalStyle;
        std::string out = runListing("a.txt", "b.txt", nullptr, [this, globalStyle] {
            settings.flags = LINE_NUMBERS | FOLD_LINES | ALL_LINES;
            settings.pageWidth = 30;
            settings.tabWidth = 3;
            reportStyle = globalStyle;
        });
        EXPECT_EQ(out, expectedListing(c.expected));
    }
}

// Lines of the first file that cannot be read back (the file is emptied after the
// comparison) show as empty cells without a number, and as empty texts with their own
// numbers in the report style.
TEST_F(ListingTest, UnreadableLinesShowEmpty) {
    const struct {
        const char* expected;
        std::uint16_t flags;
        ReportStyle style;
    } cases[] = {{"unreadable_na.txt", LINE_NUMBERS | ALL_LINES, SideBySide},
                 {"unreadable_wb.txt", 0, MessageLines}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        writeFixture("xyz");
        settings = Settings{};
        settings.flags = c.flags;
        reportStyle = c.style;
        std::string out = runListing("a.txt", "b.txt", nullptr, [] {
            ASSERT_EQ(truncate("a.txt", 0), 0);
        });
        EXPECT_EQ(out, expectedListing(c.expected));
    }
}

TEST_F(ListingTest, NoLineBufferIsReportedAndPrintsNothing) {
    writeFixture("middle");
    int result = 0;
    std::string out = runListing("a.txt", "b.txt", &result, [] { setAllocationFailure(1); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "");
}

// Esc at the pager prompt: in the middle of a folded record the listing ends with the
// closing rule line; at a rule line it ends at once, without one.
TEST_F(ListingTest, PagerStopEndsTheListing) {
    writeFixture("long");
    settings.flags = FOLD_LINES;
    std::string prompt = printedBy([this] {
        showText(&MSG_MORE_PROMPT, pager);
        showText(&MSG_MORE_ERASE, pager);
    });
    const struct {
        const char* expected;
        std::int16_t pageLines;  // lines through the pager before the prompt
    } cases[] = {{"stop_fold.txt", 4}, {"stop_rule.txt", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        std::string listing = expectedListing(c.expected);
        // The header does not count for the pager: the prompt follows line pageLines + 1.
        std::size_t split = 0;
        for (int line = 0; line <= c.pageLines; ++line)
            split = listing.find('\n', split) + 1;
        std::string expected = listing.substr(0, split) + prompt + listing.substr(split);

        int keys[2];
        ASSERT_EQ(pipe(keys), 0);
        ASSERT_EQ(write(keys[1], "\x1b", 1), 1);
        keyboardUseDescriptor(keys[0]);
        std::string out =
            runListing("a.txt", "b.txt", nullptr, [&] { pager.pageCounter = c.pageLines; });
        keyboardUseDescriptor(-1);
        close(keys[0]);
        close(keys[1]);
        pager.turnOff();
        EXPECT_EQ(out, expected);
    }
}

// A listing of many rows, where paging is off, goes through the buffers and the writer
// thread of the listing's output; where paging is on (a page longer than the listing,
// so no prompt) every piece is written at once. Both give the same bytes, in every
// style that uses the buffers: rows that cross the buffers' edges, folded rows of a
// line longer than a buffer, coloured rows and a unified diff; and the listing is long
// enough to pass all the buffers more than once.
TEST_F(ListingTest, BufferedOutputIsTheDirectOutput) {
    std::string textA, textB;
    for (int i = 0; i < 17000; ++i) {
        const std::string n = std::to_string(i);
        const std::string same = "line " + n + " of the first text\twith a tab, shown whole";
        textA += same + "\n";
        textB += (i % 3 == 0 ? same : "LINE " + n + " of the second text, unlike the first") + "\n";
        if (i == 8000) {
            std::string huge;
            for (int k = 0; huge.size() < OUTPUT_BUFFER_SIZE + OUTPUT_BUFFER_SIZE / 4; ++k)
                huge += std::to_string(k) + ",";
            textA += huge + "\n";
            textB += huge + ";\n";
        }
    }
    writeFile("a.txt", textA);
    writeFile("b.txt", textB);
    const struct {
        const char* what;
        std::uint16_t flags;
        bool colour;
    } cases[] = {
        {"plain", 0, false},
        {"line numbers", LINE_NUMBERS, false},
        {"folded", FOLD_LINES, false},
        {"folded, numbered", FOLD_LINES | LINE_NUMBERS, false},
        {"all lines", ALL_LINES, false},
        {"colour", 0, true},
        {"colour, folded", FOLD_LINES, true},
        {"unified", UNIFIED_DIFF, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings = Settings{};
        settings.flags = c.flags;
        settings.pageWidth = 160;
        colour = c.colour;
        int bufferedResult = -1;
        pager.turnOff();
        const std::string buffered = runListing("a.txt", "b.txt", &bufferedResult);
        int directResult = -1;
        const std::string direct = runListing("a.txt", "b.txt", &directResult, [this] {
            pager.pageCounter = 32767;  // paging on, but no page ends within the listing
        });
        pager.turnOff();
        EXPECT_EQ(bufferedResult, 0);
        EXPECT_EQ(directResult, 0);
        EXPECT_GT(direct.size(), (OUTPUT_BUFFERS + 1) * OUTPUT_BUFFER_SIZE);
        ASSERT_EQ(buffered.size(), direct.size());
        EXPECT_TRUE(buffered == direct) << "the bytes differ";
    }
    colour = false;
}

// Every allocation of a long listing failing in turn, where paging is off: a listing
// either comes out whole (with empty rule lines when the rule line cannot be made), or
// (a line that cannot be held) stops before a record with every row before it
// written, or (no row buffer) prints nothing; the listing's output and the readers of
// its lines do without what they cannot have.
TEST_F(ListingTest, BufferedOutputUnderFailedAllocations) {
    std::string textA, textB;
    for (int i = 0; i < 12000; ++i) {
        const std::string n = std::to_string(i);
        textA += "first " + n + " of the listing, as long as a row can show it whole\n";
        textB += "second " + n + " of the listing, as long as a row can show it whole\n";
        if (i % 4000 == 0) {  // lines across the readers' blocks, which need a line buffer
            textA += std::string(150000, 'a') + "\n";
            textB += std::string(140000, 'b') + "\n";
        }
    }
    writeFile("a.txt", textA);
    writeFile("b.txt", textB);
    settings.flags = FOLD_LINES;
    const std::string whole = runListing("a.txt", "b.txt");
    ASSERT_GT(whole.size(), 2 * OUTPUT_BUFFERS * OUTPUT_BUFFER_SIZE);
    // The same listing with every rule line empty: its lines of the page's width made
    // of "-", "+" and the digits of line numbers only.
    std::string withoutRules;
    for (std::size_t at = 0, end; (end = whole.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = whole.substr(at, end - at);
        const bool rule = line.size() == static_cast<std::size_t>(settings.pageWidth) &&
                          line.find("----") != std::string::npos &&
                          line.find_first_not_of("0123456789-+") == std::string::npos;
        withoutRules += (rule ? std::string() : line) + "\n";
    }
    ASSERT_NE(withoutRules, whole);
    runListing("a.txt", "b.txt", nullptr, [&] { resetAllocationCount(); });
    const long count = listingAllocations;
    ASSERT_GT(count, OUTPUT_BUFFERS);
    int stopped = 0;
    for (long failing = 1; failing <= count; ++failing) {
        SCOPED_TRACE(failing);
        int result = -1;
        const std::string out =
            runListing("a.txt", "b.txt", &result, [&] { setAllocationFailure(failing); });
        ASSERT_TRUE(result == 0 || result == 1) << result;
        if (result == 0) {
            EXPECT_TRUE(out == whole || out == withoutRules) << "the bytes differ";
        } else {
            ++stopped;
            ASSERT_LE(out.size(), whole.size());
            EXPECT_TRUE(whole.compare(0, out.size(), out) == 0) << "not the front of the listing";
        }
    }
    EXPECT_GT(stopped, 0);
}

// Lines far longer than the line reader's blocks, folded: the cells of each side,
// read in order, give the whole line back, in rows of exactly one cell width, with
// and without line numbers.
TEST_F(ListingTest, FoldedLongLinesComeBackWhole) {
    std::string longA, longB;
    for (int i = 0; longA.size() < 300000; ++i)
        longA += std::to_string(i) + ",";
    for (int i = 0; longB.size() < 250000; ++i)
        longB += std::to_string(i * 7) + ";";
    writeFile("a.txt", "same\n" + longA + "\nend\n");
    writeFile("b.txt", "same\n" + longB + "\r\nend\n");
    const struct {
        std::uint16_t flags;
        std::size_t textColumn;  // where a cell's text starts
        std::size_t room;        // characters of text in a cell
        std::size_t rightStart;  // where the second cell starts
    } cases[] = {{FOLD_LINES, 0, 39, 42}, {FOLD_LINES | LINE_NUMBERS, 2, 38, 41}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        settings.flags = c.flags;
        settings.pageWidth = 80;
        std::string out = runListing("a.txt", "b.txt");
        std::string gotA, gotB;
        std::size_t rows = 0;
        std::size_t at = out.find('\n') + 1;  // after the header
        for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string row = out.substr(at, end - at);
            if (row.find("same") != std::string::npos || row.find("end") != std::string::npos ||
                row.find("---") != std::string::npos)
                continue;
            ++rows;
            ASSERT_GE(row.size(), c.rightStart) << row;
            std::string left = row.substr(c.textColumn, c.room);
            while (!left.empty() && left.back() == ' ')
                left.pop_back();
            gotA += left;
            if (row.size() > c.rightStart + c.textColumn)
                gotB += row.substr(c.rightStart + c.textColumn);
        }
        EXPECT_TRUE(gotA == longA) << gotA.size() << " of " << longA.size() << " bytes";
        EXPECT_TRUE(gotB == longB) << gotB.size() << " of " << longB.size() << " bytes";
        EXPECT_EQ(rows, (longA.size() + c.room - 1) / c.room);
    }
}

// The cells of a UTF-8 terminal, on one differing line per side: whole characters in
// display columns, a wide character that passes the cell's end left for the next row,
// marks with their character, broken bytes one column each, tab stops in columns, the
// number prefix, and a room too narrow for a wide character.
TEST_F(ListingTest, CellsCountColumnsInUtf8) {
    const std::uint16_t N = LINE_NUMBERS;
    const std::uint16_t F = FOLD_LINES;
    const std::string open = "A.TXT     B.TXT\n0001------0001------\n";
    const std::string close = "----------+---------\n";
    const std::string openN = "A.TXT      B.TXT\n---------- ---------\n";
    const std::string closeN = "---------- ---------\n";
    const struct {
        const char* what;
        std::string lineA;
        std::string lineB;
        std::uint16_t flags;
        std::int16_t pageWidth;
        std::string expected;
    } cases[] = {
        {"a wide character at an odd cut goes whole to the next row",
         "東京都渋谷区", "a東京都渋谷区", F, 20,
         open + "東京都渋  + a東京都渋\n谷区        谷区\n" + close},
        {"without folding the rest is cut at a character", "東京都渋谷区", "a東京都渋谷区", 0,
         20, open + "東京都渋  + a東京都渋\n" + close},
        {"a mark after a full cell stays on its letter; a mark may open a cell",
         "abcdefghe\xCC\x81jk", "\xCC\x81xyz", F, 20,
         open + "abcdefghe\xCC\x81 + \xCC\x81xyz\njk          \n" + close},
        {"broken bytes count one column each and pass unchanged",
         "\xFF\xFE\xC0\xAF\xED\xA0\x80" "abcdef", "x\xC3", 0, 20,
         open + "\xFF\xFE\xC0\xAF\xED\xA0\x80" "ab + x\xC3\n" + close},
        {"tab stops in columns", "東\tx", "é\tz", 0, 20,
         open + "東      x + é       z\n" + close},
        {"tab stop after a broken byte; a wide character after a tab at the cut",
         "\xC3\tx", "ab\t東y", 0, 20, open + "\xC3       x + ab\n" + close},
        {"number prefix before wide characters", "東京都渋谷区", "a東京都渋谷区", N | F, 20,
         openN + "1+東京都渋 1+a東京都\n  谷区       渋谷区\n" + closeN},
        {"a wide character in a room of one column ends the line", "東x", "y東", N | F, 6,
         "A.TXTB.TXT\n--- --\n1+  1+y\n    \n--- --\n"},
    };
    cellsCountColumns = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("a.txt", c.lineA + "\n");
        writeFile("b.txt", c.lineB + "\n");
        settings = Settings{};
        settings.flags = c.flags;
        settings.pageWidth = c.pageWidth;
        EXPECT_EQ(runListing("a.txt", "b.txt"), c.expected);
    }
    cellsCountColumns = false;
}

// Counting columns changes nothing for ASCII text, and nothing in the report styles.
TEST_F(ListingTest, CellsCountColumnsLeaveAsciiAndReportsAlone) {
    const struct {
        const char* expected;
        const char* fixture;
        std::uint16_t flags;
        std::int16_t pageWidth;
        ReportStyle style;
    } cases[] = {
        {"long_nf.txt", "long", LINE_NUMBERS | FOLD_LINES, 79, SideBySide},
        {"w60_f.txt", "long", FOLD_LINES, 60, SideBySide},
        {"tabs.txt", "tabs", 0, 79, SideBySide},
        {"tiny_nf.txt", "long", LINE_NUMBERS | FOLD_LINES, 4, SideBySide},
        {"missing_wb.txt", "missing", 0, 79, MessageLines},
    };
    cellsCountColumns = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        writeFixture(c.fixture);
        settings = Settings{};
        settings.flags = c.flags;
        settings.pageWidth = c.pageWidth;
        reportStyle = c.style;
        EXPECT_EQ(runListing("a.txt", "b.txt"), expectedListing(c.expected));
    }
    cellsCountColumns = false;
}

// The tab expansion of a listed line: stops every tabWidth bytes, or display columns
// in a UTF-8 locale; lines that are too long, or could widen too much, are left alone.
TEST(ListingCells, ExpandTabs) {
    const struct {
        std::string line;
        int tabWidth;
        bool byColumns;
        std::string expected;  // the line itself when it is left alone
    } cases[] = {
        {"abc\tdef", 8, false, "abc     def"},
        {"\tx", 8, false, "        x"},
        {"abcdefgh\tx", 8, false, "abcdefgh        x"},  // a tab on a stop takes a whole width
        {"a\tb\tc", 4, false, "a   b   c"},
        {"a\t\tb", 1, false, "a  b"},
        {"no tabs", 8, false, "no tabs"},
        {std::string(1024 - 2, 'q') + "\ty", 8, false, std::string(1024 - 2, 'q') + "  y"},
        {std::string(1025 - 2, 'q') + "\ty", 8, false, std::string(1025 - 2, 'q') + "\ty"},
        {std::string(128, '\t'), 8, false, std::string(1024, ' ')},
        {std::string(129, '\t'), 8, false, std::string(129, '\t')},
        {"a\tb", 0, false, "a\tb"},
        // A wide character takes two columns, an accented letter of two bytes one.
        {"\xE6\x9D\xB1\tx", 8, true, "\xE6\x9D\xB1      x"},
        {"\xE6\x9D\xB1\tx", 8, false, "\xE6\x9D\xB1     x"},
        {"\xC3\xA9\tz", 4, true, "\xC3\xA9   z"},
    };
    for (const auto& c : cases) {
        char out[EXPANDED_SIZE];
        std::snprintf(out, sizeof out, "%s", "untouched");
        const long length = expandTabsInto(c.line.data(), static_cast<long>(c.line.size()),
                                           c.tabWidth, c.byColumns, out);
        if (c.expected == c.line) {
            EXPECT_EQ(length, -1) << c.line.substr(0, 20);
            EXPECT_STREQ(out, "untouched") << c.line.substr(0, 20);
        } else {
            EXPECT_EQ(std::string(out, static_cast<std::size_t>(length > 0 ? length : 0)),
                      c.expected) << c.line.substr(0, 20);
            EXPECT_EQ(out[length > 0 ? length : 0], '\0');
        }
    }
    char out[EXPANDED_SIZE];
    EXPECT_EQ(expandTabsInto(nullptr, 0, 8, false, out), -1) << "no line is left alone";
    EXPECT_EQ(expandTabsInto("", 0, 8, false, out), -1) << "an empty line is left alone";

    setAllocationFailure(1);
    const long length = expandTabsInto("a\tb", 3, 8, false, out);
    setAllocationFailure(0);
    EXPECT_EQ(length, 9) << "the expansion takes no memory";
    EXPECT_STREQ(out, "a       b");
}

// A cell fitted to its width: cut or padded with blanks, counted in display columns;
// and the second cell's trailing blanks dropped.
TEST(ListingCells, FitCellAndTrimmedLength) {
    const struct {
        const char* text;
        int columns;  // display columns of the text
        int width;
        const char* expected;
    } fits[] = {
        {"ab  ", 4, 6, "ab    "},
        {"abcdef", 6, 3, "abc"},
        {"", 0, 3, "   "},
        {"a b ", 4, 4, "a b "},
        {"x", 1, 0, ""},
        {"\xE6\x9D\xB1", 2, 4, "\xE6\x9D\xB1  "},  // a wide character: two columns, three bytes
        {"e\xCC\x81", 1, 3, "e\xCC\x81  "},       // a letter with its mark: one column
    };
    for (const auto& c : fits) {
        char buffer[16] = {};
        std::snprintf(buffer, sizeof buffer, "%s", c.text);
        const int bytes = fitCell(buffer, static_cast<int>(std::strlen(c.text)), c.columns, c.width);
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(bytes)), c.expected)
            << c.text << " to " << c.width;
    }
    const struct {
        const char* text;
        const char* expected;
    } trims[] = {{"ab  ", "ab"}, {"   ", ""}, {"a b", "a b"}, {"", ""}, {" a\t ", " a\t"}};
    for (const auto& c : trims) {
        const int length = trimmedLength(c.text, static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(std::string(c.text, static_cast<std::size_t>(length)), c.expected)
            << '"' << c.text << '"';
    }
}

}  // namespace
