// Tests of the readers of a loaded text on a line of more than 2^31 bytes (the Linux
// view allows files up to 4 GiB, and one line may take nearly all of it): the fetcher
// gives its length, its front and its whole bytes, and the check of equal rows compares
// it under each normalisation, without reporting it as not read back whole. The file
// is real, as the line's bytes must be (a hole would read as NULs, which end lines), and
// written once for all the cases; the tables are made by hand, as a load would make them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "support/settings.h"
#include "text/hashed_text_file.h"
#include "text/line_compare.h"
#include "text/line_fetcher.h"
#include "text_fixture.h"

namespace {

// "head", then " " + X_RUN bytes "x" + "\tY" (a column past 2^31 before its tab), then
// "tail" without a line end.
constexpr std::int64_t X_RUN = (1LL << 31) + 3;
constexpr std::int64_t LONG_START = 5;
constexpr std::int64_t LONG_LENGTH = 1 + X_RUN + 2;                 // without its LF
constexpr std::int64_t TAIL_START = LONG_START + LONG_LENGTH + 1;

// Room the file takes, with a margin for what the machine writes meanwhile.
constexpr long long ROOM_NEEDED = 3LL << 30;

// Free bytes for this user on the file system that holds path, or -1.
long long freeBytesAt(const std::string& path) {
    struct statvfs info;
    if (statvfs(path.c_str(), &info) != 0)
        return -1;
    return static_cast<long long>(info.f_bavail) * static_cast<long long>(info.f_frsize);
}

class LongLines : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        path = dir->dir + "/LONG.TXT";
        room = freeBytesAt(dir->dir) >= ROOM_NEEDED;
        if (!room)
            return;  // each test skips
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        dir->remember(path);
        const std::string head = "head\n ";
        ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        const std::string run(16 << 20, 'x');
        for (std::int64_t left = X_RUN; left > 0;) {
            const std::size_t n = left < static_cast<std::int64_t>(run.size())
                                      ? static_cast<std::size_t>(left) : run.size();
            ASSERT_EQ(write(fd, run.data(), n), static_cast<ssize_t>(n));
            left -= static_cast<std::int64_t>(n);
        }
        const std::string end = "\tY\ntail";
        ASSERT_EQ(write(fd, end.data(), end.size()), static_cast<ssize_t>(end.size()));
        close(fd);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    void SetUp() override {
        if (!room)
            GTEST_SKIP() << "less than 3 GiB free for a file of a line of 2 GiB";
        hostAllowLargeFiles(true);
    }
    void TearDown() override { hostAllowLargeFiles(false); }

    // A table of the file under flags: its lines at these offsets.
    void openTable(HashedTextFile& table, std::uint16_t flags,
                   const std::vector<std::int64_t>& offsets) {
        table.flags = static_cast<std::uint16_t>(LINUX_VIEW | flags);
        table.tabWidth = 8;
        table.name.assign(path.c_str());
        ASSERT_EQ(table.open(), 0);
        for (std::int64_t offset : offsets)
            ASSERT_EQ(table.addLine(offset, 0, 0), 0);
    }

    static ScratchDir* dir;
    static std::string path;
    static bool room;
};

ScratchDir* LongLines::dir = nullptr;
std::string LongLines::path;
bool LongLines::room = false;

TEST_F(LongLines, FetcherGivesTheLengthTheFrontAndTheWholeBytes) {
    HashedTextFile table;
    openTable(table, 0, {0, LONG_START, TAIL_START});
    LineFetcher fetcher;
    ASSERT_EQ(fetcher.prepare(), 0);
    const char* text = nullptr;
    std::int64_t held = -1;
    std::int64_t length = -1;

    // The front: the bytes kept, the length of the whole line.
    ASSERT_TRUE(fetcher.fetchFront(table, 1, 100, &text, &held, &length));
    EXPECT_EQ(held, 100);
    EXPECT_EQ(length, LONG_LENGTH);
    EXPECT_EQ(std::string(text), " " + std::string(99, 'x'));
    ASSERT_TRUE(fetcher.fetch(table, 2, &text, &length));
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), "tail");

    // The whole line, as fetch and as fetchWhole give it.
    ASSERT_TRUE(fetcher.fetch(table, 1, &text, &length));
    ASSERT_EQ(length, LONG_LENGTH);
    EXPECT_EQ(std::string(text, 3), " xx");
    EXPECT_EQ(std::string(text + LONG_LENGTH - 3, 4), std::string("x\tY\0", 4));
    ASSERT_TRUE(fetcher.fetchWhole(table, 1, &text, &length));
    ASSERT_EQ(length, LONG_LENGTH + 1);
    EXPECT_EQ(std::string(text + LONG_LENGTH - 2, 3), "\tY\n");
    EXPECT_FALSE(table.readBackFailed);
    EXPECT_FALSE(fetcher.outOfMemory());

    // A table that says the line is one byte shorter than it reads back.
    HashedTextFile shorter;
    openTable(shorter, 0, {LONG_START, TAIL_START - 1});
    ASSERT_TRUE(fetcher.fetchFront(shorter, 0, 10, &text, &held, &length));
    EXPECT_TRUE(shorter.readBackFailed);
}

// One comparison of the line with itself, or with itself without its leading blank (the
// table "without" starts it one byte later), under flags.
struct CheckCase {
    const char* name;
    std::uint16_t flags;
    bool againstWithout;  // the second side's line lacks the leading blank
    int same;
};

// The check of the long line: run gives each case to same, which must give its
// answer, and no side may be taken for one that did not read back whole.
class LongLinesCheck : public LongLines {
protected:
    void run(std::initializer_list<CheckCase> cases) {
        for (const CheckCase& c : cases) {
            SCOPED_TRACE(c.name);
            HashedTextFile with;
            HashedTextFile without;
            openTable(with, c.flags, {0, LONG_START, TAIL_START});
            openTable(without, c.flags, {0, LONG_START + 1, TAIL_START});
            LineComparer comparer;
            ASSERT_EQ(comparer.prepare(&with, c.againstWithout ? &without : &with), 0);
            EXPECT_EQ(comparer.same(1, 1), c.same);
            EXPECT_FALSE(comparer.unreadable[0] || comparer.unreadable[1]);
        }
    }
};

// The bytes compared in blocks, as they stand and with "a" to "z" folded; and the stretch
// of all three lines as one run of more than 2^31 bytes.
TEST_F(LongLinesCheck, ComparesTheBytesOfTheLine) {
    run({{"bytes", 0, false, 1},
         {"bytes, one blank less", 0, true, 0},
         {"/C", IGNORE_CASE, false, 1},
         {"/B, one blank less", IGNORE_TRAILING_BLANKS, true, 0}});
    HashedTextFile first;
    HashedTextFile second;
    openTable(first, 0, {0, LONG_START, TAIL_START});
    openTable(second, 0, {0, LONG_START, TAIL_START});
    LineComparer comparer;
    ASSERT_EQ(comparer.prepare(&first, &second), 0);
    EXPECT_EQ(comparer.firstNotSame(0, 0, 3), 3);
    EXPECT_FALSE(comparer.unreadable[0] || comparer.unreadable[1]);
}

// The normalised bytes, whose lengths differ between the sides (/S) and whose columns
// pass 2^31 before the tab (/X).
TEST_F(LongLinesCheck, ComparesTheNormalisedLine) {
    run({{"/S, one blank less", IGNORE_BLANKS, true, 1}, {"/X", EXPAND_TABS, false, 1}});
}

}  // namespace
