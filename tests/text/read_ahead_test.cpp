// Tests of ReadAhead and of the fetcher's reads through it: blocks read ahead on
// threads are the file's bytes, blocks it does not hold are left to the caller.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "support/settings.h"
#include "text/hashed_text_file.h"
#include "text/line_fetcher.h"
#include "text/read_ahead.h"
#include "text_fixture.h"

namespace {

constexpr std::int64_t B = AHEAD_BLOCK_SIZE;

// Bytes whose every block differs: lines of 7 to 99 bytes numbered in turn.
std::string numberedLines(std::size_t size) {
    std::string bytes;
    for (int n = 0; bytes.size() < size; ++n)
        bytes += "line " + std::to_string(n) + std::string(static_cast<std::size_t>(n % 93), 'x') + "\n";
    return bytes;
}

// Block number of a file as the stream gives it, "<caller>" when it leaves it to the
// caller.
std::string taken(ReadAhead& ahead, int handle, std::int64_t number) {
    unsigned char* bytes = nullptr;
    std::int32_t got = -1;
    if (!ahead.take(handle, number * B, &bytes, &got))
        return "<caller>";
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(got));
}

std::string blockOf(const std::string& bytes, std::int64_t number) {
    const std::size_t from = static_cast<std::size_t>(number * B);
    return from >= bytes.size() ? std::string() : bytes.substr(from, static_cast<std::size_t>(B));
}

// The blocks a stream begun at block 1 gives, asked in this order: the ones ahead
// within the slots (also with some skipped), none behind the one held, none too far
// ahead, none of another handle; at the end of the data empty blocks.
TEST(ReadAhead, GivesTheBlocksAheadAndLeavesTheOthersToTheCaller) {
    ScratchDir dir;
    const std::string bytes = numberedLines(static_cast<std::size_t>(30 * B + 1000));
    const std::string path = dir.write("A.TXT", bytes);
    const int handle = hostOpenHostPath(path.c_str());
    ASSERT_GT(handle, 0);

    ReadAhead unstarted;
    EXPECT_EQ(taken(unstarted, handle, 1), "<caller>") << "no stream";

    struct Ask {
        std::int64_t number;
        bool fromStream;
    };
    const Ask asks[] = {
        {1, true},  {2, true},   {5, true},   {5, false} /* the one held */,
        {4, false} /* behind */,  {13, true} /* the last the slots reach */,
        {13 + AHEAD_SLOTS + 1, false} /* too far */, {14, true}, {30, false},
    };
    ReadAhead ahead;
    ahead.follow(handle, B);
    for (const Ask& ask : asks) {
        SCOPED_TRACE(ask.number);
        const std::string got = taken(ahead, handle, ask.number);
        if (ask.fromStream)
            EXPECT_EQ(got, blockOf(bytes, ask.number));
        else
            EXPECT_EQ(got, "<caller>");
    }
    EXPECT_EQ(taken(ahead, handle + 1, 15), "<caller>") << "another handle";

    ahead.follow(handle, 28 * B);
    EXPECT_EQ(taken(ahead, handle, 30), blockOf(bytes, 30)) << "the short last block";
    EXPECT_EQ(taken(ahead, handle, 31), "") << "behind the end of the data";
    ahead.forget();
    EXPECT_EQ(taken(ahead, handle, 32), "<caller>") << "forgotten";
    ahead.stop();
    hostClose(handle);
}

// Lines fetched in the orders a listing asks them (in turn, with gaps inside and
// beyond the blocks read ahead, back again, from two fetchers at once) are the
// reader's lines. After the file was cut while a stream ran, a line is the reader's
// or, from blocks read ahead before the cut, the line as it was or the start of it
// (the rest of it cut); never other bytes.
TEST(ReadAhead, FetchedLinesAreTheReadersInEveryOrder) {
    ScratchDir dir;
    Settings s;
    const std::string bytes = numberedLines(static_cast<std::size_t>(24 * B));
    const std::string path = dir.write("F.TXT", bytes);
    HashedTextFile f;
    ASSERT_EQ(f.load(path.c_str(), &s, nullptr), 0);
    auto fetched = [&](LineFetcher& fetcher, std::int32_t i) {
        const char* text = nullptr;
        std::int64_t length = 0;
        if (!fetcher.fetch(f, i, &text, &length))
            return std::string("<null>");
        return std::string(text, static_cast<std::size_t>(length));
    };
    auto byReader = [&](std::int32_t i) {
        String* line = f.lineText(i);
        std::string t = line == nullptr || line->text() == nullptr ? "<null>" : line->text();
        delete line;
        return t;
    };
    const std::int32_t n = f.lineCount;
    struct Order {
        const char* name;
        std::int32_t step;  // lines from one fetch to the next
    };
    const Order orders[] = {{"every line", 1}, {"every 97th", 97}, {"every 1500th", 1500},
                            {"every 9000th", 9000}};
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        LineFetcher first;
        LineFetcher second;
        ASSERT_EQ(first.prepare(), 0);
        ASSERT_EQ(second.prepare(), 0);
        for (std::int32_t i = 0; i < n; i += order.step) {
            ASSERT_EQ(fetched(first, i), byReader(i)) << "line " << i;
            ASSERT_EQ(fetched(second, n - 1 - i / 2), byReader(n - 1 - i / 2)) << "line " << i;
        }
        for (std::int32_t i = n - 1; i >= 0; i -= 4 * order.step + 1)
            ASSERT_EQ(fetched(first, i), byReader(i)) << "back, line " << i;
    }

    std::vector<std::string> before;
    for (std::int32_t i = 0; i < n; ++i)
        before.push_back(byReader(i));
    LineFetcher cut;
    ASSERT_EQ(cut.prepare(), 0);
    for (std::int32_t i = 0; i < n / 4; ++i)
        ASSERT_EQ(fetched(cut, i), before[static_cast<std::size_t>(i)]);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(6 * B + 10)), 0);
    for (std::int32_t i = n / 4; i < n; ++i) {
        const std::string got = fetched(cut, i);
        const std::string& was = before[static_cast<std::size_t>(i)];
        if (got != byReader(i)) {
            ASSERT_NE(got, "<null>") << "after the cut, line " << i;
            ASSERT_EQ(was.compare(0, got.size(), got), 0) << "after the cut, line " << i;
        }
    }
    EXPECT_EQ(fetched(cut, n - 1), "<null>") << "far behind the cut";
}

}  // namespace
