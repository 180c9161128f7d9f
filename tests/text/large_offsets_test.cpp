// Tests of the readers of a loaded text at offsets of 2 GiB and more (the Linux view's
// large files): a sparse file holds two runs of lines, one across the 2 GiB mark and
// one up to its end just below 4 GiB, and the table names their offsets as a load
// would. The hole between them is never read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "support/settings.h"
#include "text/hashed_text_file.h"
#include "text/line_compare.h"
#include "text/line_fetcher.h"
#include "text_fixture.h"

namespace {

struct PlacedLine {
    std::int64_t offset;
    std::string bytes;  // with its line end
};

// The first run ends with a line that the jump to the next run leaves not read back
// whole; the last line of the file has no line end.
const std::int64_t RUN1 = 0x7FFFFFF0LL;
const std::int64_t RUN2 = 0xFFFEFFF8LL;  // 8 bytes before a 64 KiB block boundary
const std::vector<PlacedLine>& placedLines() {
    static const std::vector<PlacedLine> lines = [] {
        std::vector<PlacedLine> out;
        std::int64_t at = RUN1;
        for (const char* bytes : {"crossing the 2 GiB mark\n", "alpha\r\n", "beta\n", "end of run\n"}) {
            out.push_back({at, bytes});
            at += static_cast<std::int64_t>(std::string(bytes).size());
        }
        at = RUN2;
        for (const char* bytes : {"across a block\n", "alpha\r\n", "crossing the 2 GiB mark\n", "last"}) {
            out.push_back({at, bytes});
            at += static_cast<std::int64_t>(std::string(bytes).size());
        }
        return out;
    }();
    return lines;
}
constexpr std::int32_t RUN_END = 3;  // the line before the jump

std::string textOf(const std::string& bytes) {
    std::string text = bytes;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

class LargeOffsets : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.dir + "/SPARSE.TXT";
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        dir.remember(path);
        for (const PlacedLine& line : placedLines())
            ASSERT_EQ(pwrite(fd, line.bytes.data(), line.bytes.size(), line.offset),
                      static_cast<ssize_t>(line.bytes.size()));
        close(fd);
        hostAllowLargeFiles(true);
        for (HashedTextFile* table : {&first, &second}) {
            table->flags = LINUX_VIEW;
            table->name.assign(path.c_str());
            ASSERT_EQ(table->open(), 0);
            for (const PlacedLine& line : placedLines())
                ASSERT_EQ(table->addLine(line.offset, 0, 0), 0);
        }
    }
    void TearDown() override { hostAllowLargeFiles(false); }

    ScratchDir dir;
    std::string path;
    HashedTextFile first;
    HashedTextFile second;
};

TEST_F(LargeOffsets, TableAndLineTextReachEveryLine) {
    const std::int32_t count = static_cast<std::int32_t>(placedLines().size());
    for (std::int32_t i = count - 1; i >= 0; --i) {  // backwards: each one positions
        SCOPED_TRACE(i);
        EXPECT_EQ(first.lineOffset(i), placedLines()[i].offset);
        String* text = first.lineText(i);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text->text()), textOf(placedLines()[i].bytes));
        delete text;
    }
}

TEST_F(LargeOffsets, FetcherReadsLinesAndTheirBytes) {
    LineFetcher fetcher;
    ASSERT_EQ(fetcher.prepare(), 0);
    const std::int32_t count = static_cast<std::int32_t>(placedLines().size());
    for (std::int32_t i = 0; i < count; ++i) {
        if (i == RUN_END)
            continue;
        SCOPED_TRACE(i);
        const char* text = nullptr;
        std::int64_t length = 0;
        ASSERT_TRUE(fetcher.fetch(first, i, &text, &length));
        EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), textOf(placedLines()[i].bytes));
        if (i + 1 == count)
            continue;  // the whole bytes of the last line run to the end of the data
        ASSERT_TRUE(fetcher.fetchWhole(first, i, &text, &length));
        EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), placedLines()[i].bytes);
    }
    EXPECT_FALSE(first.readBackFailed);
    const char* text = nullptr;
    std::int64_t length = 0;
    ASSERT_TRUE(fetcher.fetch(first, RUN_END, &text, &length));
    EXPECT_TRUE(first.readBackFailed) << "the next line does not follow it";
}

TEST_F(LargeOffsets, ComparerReadsBothSidesThere) {
    LineComparer comparer;
    ASSERT_EQ(comparer.prepare(&first, &second), 0);
    const struct {
        std::int32_t line1, line2;
        int same;
    } pairs[] = {{0, 6, 1}, {1, 5, 1}, {2, 4, 0}, {4, 4, 1}, {6, 0, 1}, {0, 0, 1}};
    for (const auto& p : pairs)
        EXPECT_EQ(comparer.same(p.line1, p.line2), p.same) << p.line1 << " " << p.line2;
    // Runs of lines at the same distances are compared as one stretch of bytes.
    EXPECT_EQ(comparer.firstNotSame(0, 0, 3), 3);
    EXPECT_EQ(comparer.firstNotSame(4, 4, 3), 3);
    EXPECT_EQ(comparer.firstNotSame(1, 5, 2), 1);
    EXPECT_FALSE(comparer.unreadable[0] || comparer.unreadable[1]);
}

}  // namespace
