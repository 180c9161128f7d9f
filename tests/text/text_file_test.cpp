// Tests of TextFile: open, close, seek, size and the 512-byte line reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "text/text_file.h"
#include "text_fixture.h"

namespace {

// Holds what readAll gathered from one file in the form the references use, so the tests can
// compare text and offset line by line with endingCases or refSplit. The texts are copies, as each
// String is deleted once read.
struct ReadResult {
    std::vector<RefLine> lines;
    std::int32_t lineNumber;
};

// Reads every line of the file through readLine, then checks that a further call
// gives null again without changing the line counter.
ReadResult readAll(const std::string& path) {
    TextFile f;
    f.name.assign(path.c_str());
    EXPECT_EQ(f.open(), 0) << path;
    ReadResult r;
    // The bound ends the test if the reader never gives null, where an open loop would hang.
    for (int guard = 0; guard < 1000000; ++guard) {
        // No line can start at -7, so a start that readLine leaves unset shows up as a wrong
        // offset.
        std::int64_t start = -7;
        String* line = f.readLine(&start);
        if (line == nullptr)
            break;
        EXPECT_NE(line->text(), nullptr) << "an empty line is an empty text, not null";
        r.lines.push_back({line->text() ? line->text() : "", start});
        delete line;
    }
    // Saved before the extra call below, which must leave the counter at this value.
    r.lineNumber = f.lineNumber;
    EXPECT_EQ(f.readLine(nullptr), nullptr);
    EXPECT_EQ(f.lineNumber, r.lineNumber);
    return r;
}

TEST(TextFile, ReadLineEndings) {
    ScratchDir dir;
    for (const EndingCase& c : endingCases()) {
        SCOPED_TRACE(c.name);
        ReadResult r = readAll(dir.write("E.TXT", c.bytes));
        // Must stop the test on a mismatch, since the loop below indexes r.lines by the expected
        // count.
        ASSERT_EQ(r.lines.size(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            EXPECT_EQ(r.lines[i].text, c.texts[i]) << "line " << i;
            EXPECT_EQ(r.lines[i].offset, c.offsets[i]) << "line " << i;
        }
        EXPECT_EQ(r.lineNumber, static_cast<std::int32_t>(c.texts.size()));
    }
}

// Random files over an alphabet rich in line ends, compared with the reference split.
TEST(TextFile, ReadLineMatchesReferenceOnRandomFiles) {
    ScratchDir dir;
    const char alphabet[] = {'a', 'b', '\r', '\n', '\x1a', '\0', ' '};
    std::uint32_t seed = 12345;
    for (int round = 0; round < 60; ++round) {
        std::string bytes;
        // Sizes run from 400 up to at most 1799 bytes, so files take between one and four 512-byte
        // reads: round 0 gives 400, round 15 gives 400 + 1455 % 1400 = 455.
        std::size_t size = 400 + (round * 97) % 1400;
        for (std::size_t i = 0; i < size; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The fixed seed makes every run use the same files. Of the 40 values, 0 to 6 pick
            // from the alphabet and four of those end a line, so about one byte in ten is a line
            // end.
            std::uint32_t r = (seed >> 16) % 40;
            bytes += r < sizeof alphabet ? alphabet[r] : static_cast<char>('c' + r % 20);
        }
        std::vector<RefLine> want = refSplit(bytes);
        ReadResult r = readAll(dir.write("R.TXT", bytes));
        ASSERT_EQ(r.lines.size(), want.size()) << "round " << round;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(r.lines[i].text, want[i].text) << "round " << round << " line " << i;
            EXPECT_EQ(r.lines[i].offset, want[i].offset) << "round " << round << " line " << i;
        }
    }
}

TEST(TextFile, SeekToLineStartReadsTheSameLine) {
    ScratchDir dir;
    // The lines start at 0, 5, 707, 714 and 715, the one at 714 being empty. The last literal is
    // split because the f of "four" would otherwise be read as another hex digit of \x1a.
    std::string bytes = "one\r\n" + rep('x', 700) + "\r\nthree\r\n\x1a" "four";
    std::string path = dir.write("S.TXT", bytes);
    std::vector<RefLine> want = refSplit(bytes);
    TextFile f;
    f.name.assign(path.c_str());
    ASSERT_EQ(f.open(), 0);
    EXPECT_EQ(f.size(), static_cast<std::int32_t>(bytes.size()));
    // Going from the last line to the first makes each later seek move backwards, so data buffered
    // by the previous read must not be served again.
    for (std::size_t k = want.size(); k-- > 0;) {
        // The second argument becomes the line counter, and reading one line steps it from 40 to
        // 41.
        ASSERT_EQ(f.seek(want[k].offset, 40), 0);
        std::int64_t start = -1;
        String* line = f.readLine(&start);
        ASSERT_NE(line, nullptr);
        EXPECT_STREQ(line->text(), want[k].text.c_str());
        EXPECT_EQ(start, want[k].offset);
        EXPECT_EQ(f.lineNumber, 41);
        delete line;
    }
}

TEST(TextFile, OpenAndCloseResults) {
    ScratchDir dir;
    TextFile missing;
    missing.name.assign((dir.dir + "/NONE.TXT").c_str());
    EXPECT_EQ(missing.open(), 1);
    // The handle tells the states apart: negative after a failed open, positive while open, 0
    // after close.
    EXPECT_LT(missing.handle, 0);
    EXPECT_EQ(missing.close(), 1);
    EXPECT_EQ(missing.readLine(nullptr), nullptr);
    EXPECT_EQ(missing.seek(0, 0), 1);

    TextFile f;
    f.name.assign(dir.write("O.TXT", "ab\ncd\n").c_str());
    ASSERT_EQ(f.open(), 0);
    EXPECT_GT(f.handle, 0);
    // Moves the counter to 1, so that a second open that reset it would be noticed below.
    String* first = f.readLine(nullptr);
    ASSERT_NE(first, nullptr);
    delete first;
    std::int16_t h = f.handle;
    EXPECT_EQ(f.open(), 1) << "a second open fails";
    EXPECT_EQ(f.handle, h);
    EXPECT_EQ(f.lineNumber, 1) << "and changes nothing";
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(f.handle, 0);
    EXPECT_EQ(f.close(), 1);
}

// A failed host read ends the data: the reader gives what it has assembled, or null.
TEST(TextFile, FailedReadIsEndOfData) {
    ScratchDir dir;
    // The first read brings 512 of the letters, the second the other 488 with the line end, so a
    // failure at the third read cannot shorten the first line.
    std::string path = dir.write("F.TXT", rep('a', 1000) + "\nb\n");
    struct {
        long failAt;
        bool line;
        std::string text;
    } cases[] = {
        {1, false, ""},
        {2, true, rep('a', 512)},
        {3, true, rep('a', 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failAt);
        TextFile f;
        f.name.assign(path.c_str());
        ASSERT_EQ(f.open(), 0);
        hostSetReadFailure(c.failAt);
        String* line = f.readLine(nullptr);
        // Disarmed before the assertion, which may leave the test early and would carry the
        // failure into later tests.
        hostSetReadFailure(0);
        ASSERT_EQ(line != nullptr, c.line);
        EXPECT_EQ(f.lineNumber, c.line ? 1 : 0);
        if (line != nullptr) {
            EXPECT_EQ(std::string(line->text()), c.text);
        }
        delete line;
    }
}

// Every allocation of reading a long line failing in turn: null or the whole line,
// never a shortened one, and nothing left allocated.
TEST(TextFile, FailedAllocationsGiveNullAndLeakNothing) {
    ScratchDir dir;
    std::string path = dir.write("A.TXT", rep('a', 1300) + "\n");
    // Moves the failure one allocation further each round. If a read makes 4 calls, rounds 1 to 4
    // must give null and round 5 gives the line and ends the loop.
    for (long n = 1;; ++n) {
        TextFile f;
        f.name.assign(path.c_str());
        ASSERT_EQ(f.open(), 0);
        long before = liveAllocations();
        setAllocationFailure(n);
        String* line = f.readLine(nullptr);
        // Fetched before the next call, which restarts the count.
        long calls = allocationCount();
        setAllocationFailure(0);
        bool gotLine = line != nullptr;
        if (line != nullptr) {
            EXPECT_EQ(std::string(line->text()), rep('a', 1300)) << "failure at call " << n;
            delete line;
        }
        EXPECT_EQ(liveAllocations(), before) << "leak with failure at call " << n;
        // Fewer calls than n means the failure was never reached, so the read must have succeeded.
        if (calls < n) {
            EXPECT_TRUE(gotLine);
            break;
        }
        EXPECT_FALSE(gotLine) << "failure at call " << n;
    }
}

}  // namespace

// A long line grows its block by doubling: a line of 4 MB (8,192 reads) takes a few
// dozen allocations at most, not one per read, and comes back whole with its offset.
TEST(TextFile, LongLinesTakeFewAllocations) {
    ScratchDir dir;
    struct {
        std::size_t length;
        long maxAllocations;
    } cases[] = {{511, 3}, {512, 3}, {513, 4}, {100000, 14}, {4u << 20, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string body;
        body.reserve(c.length);
        // The 23-letter cycle does not divide 512: each block starts 6 letters further on than the
        // one before, so a lost, repeated or swapped block changes the text.
        for (std::size_t i = 0; i < c.length; ++i) body += static_cast<char>('a' + i % 23);
        std::string path = dir.write("L.TXT", "x\n" + body + "\r\nend");
        TextFile f;
        f.name.assign(path.c_str());
        ASSERT_EQ(f.open(), 0);
        // Consumes "x" before counting starts, so only the long line's own allocations are
        // measured.
        delete f.readLine(nullptr);
        setAllocationFailure(0);  // counts the calls from here on
        std::int64_t start = -1;
        String* line = f.readLine(&start);
        long calls = allocationCount();
        ASSERT_NE(line, nullptr);
        EXPECT_LE(calls, c.maxAllocations);
        EXPECT_EQ(start, 2);
        EXPECT_EQ(std::string(line->text()), body);
        delete line;
        String* last = f.readLine(&start);
        ASSERT_NE(last, nullptr);
        EXPECT_STREQ(last->text(), "end");
        // Skips "x" and its LF, the body, then CR LF: a body of 511 puts "end" at 515.
        EXPECT_EQ(start, static_cast<std::int32_t>(2 + c.length + 2));
        delete last;
    }
}
