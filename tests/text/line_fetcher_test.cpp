// Tests of LineFetcher: listed lines read back from 64 KiB blocks, the same as readLine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "support/alloc.h"
#include "support/settings.h"
#include "text/hashed_text_file.h"
#include "text/line_fetcher.h"
#include "text_fixture.h"

namespace {

// The text of line i as seeking and readLine give it: the oracle; "<null>" for none.
std::string byReader(HashedTextFile& f, std::int32_t i) {
    String* s = f.lineText(i);
    std::string t = s == nullptr ? "<null>" : s->text() != nullptr ? s->text() : "";
    delete s;
    return t;
}

std::string byFetcher(LineFetcher& fetcher, HashedTextFile& f, std::int32_t i) {
    const char* text = nullptr;
    std::int64_t length = -1;
    if (!fetcher.fetch(f, i, &text, &length))
        return "<null>";
    EXPECT_EQ(std::string(text).size(), static_cast<std::size_t>(length)) << "line " << i;
    return std::string(text, static_cast<std::size_t>(length));
}

// Line ends at, before and after the 64 KiB block boundaries, lines across one and
// across several blocks, and the short cases of the readers' own table.
std::vector<std::pair<const char*, std::string>> blockCases() {
    std::vector<std::pair<const char*, std::string>> cases;
    for (const EndingCase& c : endingCases())
        cases.push_back({c.name, c.bytes});
    cases.push_back({"LF at 65535", rep('a', 65535) + "\nb\n"});
    cases.push_back({"LF at 65536", rep('a', 65536) + "\nb\n"});
    cases.push_back({"CR at 65535, LF at 65536", rep('a', 65535) + "\r\nb"});
    cases.push_back({"line ends at the file end on a boundary", "x\n" + rep('a', 65534)});
    cases.push_back({"one line of 3 blocks", rep('m', 3 * 65536)});
    cases.push_back({"line of 200,000 between short ones",
                     "a\tb\n" + rep('z', 200000) + "\r\n\x1a" "c\n"});
    return cases;
}

TEST(LineFetcher, GivesTheTextsOfTheLineReader) {
    ScratchDir dir;
    Settings s;
    for (const auto& [name, bytes] : blockCases()) {
        SCOPED_TRACE(name);
        HashedTextFile f;
        ASSERT_EQ(f.load(dir.write("F.TXT", bytes).c_str(), &s, nullptr), 0);
        LineFetcher fetcher;
        ASSERT_EQ(fetcher.prepare(), 0);
        std::vector<std::int32_t> order;
        for (std::int32_t i = -1; i <= f.lineCount; ++i)
            order.push_back(i);
        for (int pass = 0; pass < 2; ++pass) {  // in order, then backwards
            for (std::int32_t i : order)
                EXPECT_EQ(byFetcher(fetcher, f, i), byReader(f, i)) << "line " << i;
            std::reverse(order.begin(), order.end());
        }
    }
}

// fetchWhole gives each line's bytes with its line end: from its offset to the next
// line's, the last line to the end of the file; in order and backwards, and also with
// fetch (which writes NULs over line ends in the block) called on the same fetcher in
// between. A line not in the table is not found.
TEST(LineFetcher, WholeLinesKeepTheirLineEnds) {
    ScratchDir dir;
    Settings s;
    for (const auto& [name, bytes] : blockCases()) {
        SCOPED_TRACE(name);
        HashedTextFile f;
        ASSERT_EQ(f.load(dir.write("W.TXT", bytes).c_str(), &s, nullptr), 0);
        LineFetcher fetcher;
        ASSERT_EQ(fetcher.prepare(), 0);
        std::string joined;
        for (int pass = 0; pass < 3; ++pass) {
            joined.clear();
            for (std::int32_t k = 0; k < f.lineCount; ++k) {
                const std::int32_t i = pass == 1 ? f.lineCount - 1 - k : k;
                if (pass == 2)
                    byFetcher(fetcher, f, i);
                const char* text = nullptr;
                std::int64_t length = -1;
                ASSERT_TRUE(fetcher.fetchWhole(f, i, &text, &length)) << "line " << i;
                const std::size_t from = static_cast<std::size_t>(f.lineOffset(i));
                const std::int32_t next = f.lineOffset(i + 1);
                const std::string expected =
                    next < 0 ? bytes.substr(from) : bytes.substr(from, static_cast<std::size_t>(next) - from);
                ASSERT_EQ(std::string(text, static_cast<std::size_t>(length)), expected) << "line " << i;
                if (pass != 1)
                    joined += expected;
            }
            if (pass != 1 && f.lineCount > 0) {
                EXPECT_EQ(joined, bytes.substr(static_cast<std::size_t>(f.lineOffset(0))));
            }
        }
        const char* text = nullptr;
        std::int64_t length = -1;
        EXPECT_FALSE(fetcher.fetchWhole(f, f.lineCount, &text, &length));
        EXPECT_FALSE(fetcher.fetchWhole(f, -1, &text, &length));
    }
}

// Random files of short and long lines with every line end, read in order and at
// random; each text is the reader's.
TEST(LineFetcher, RandomFilesInAnyOrder) {
    ScratchDir dir;
    Settings s;
    std::mt19937 rng(15);
    const char* ends[] = {"\n", "\r\n", "\r", "\x1a"};  // and NUL
    for (int round = 0; round < 12; ++round) {
        std::string bytes;
        while (bytes.size() < 300000) {
            std::size_t length = rng() % 8 == 0 ? rng() % 90000 : rng() % 80;
            bytes += std::string(length, static_cast<char>('a' + rng() % 26));
            int end = static_cast<int>(rng() % 5);
            bytes += end == 4 ? std::string(1, '\0') : std::string(ends[end]);
        }
        HashedTextFile f;
        ASSERT_EQ(f.load(dir.write("R.TXT", bytes).c_str(), &s, nullptr), 0);
        LineFetcher fetcher;
        ASSERT_EQ(fetcher.prepare(), 0);
        for (std::int32_t i = 0; i < f.lineCount; ++i)
            ASSERT_EQ(byFetcher(fetcher, f, i), byReader(f, i)) << "round " << round << " line " << i;
        for (int k = 0; k < 200; ++k) {
            std::int32_t i = static_cast<std::int32_t>(rng() % static_cast<unsigned>(f.lineCount));
            ASSERT_EQ(byFetcher(fetcher, f, i), byReader(f, i)) << "round " << round << " line " << i;
        }
    }
}

// A file cut after loading: lines behind the new end are not there (null, as the
// reader gives), the line across it ends there. Without its block buffer, or with a
// failing read, a fetcher finds nothing; a read that fails inside a line ends the line.
TEST(LineFetcher, CutFilesFailedReadsAndNoBuffer) {
    ScratchDir dir;
    Settings s;
    std::string bytes = "one\n" + rep('b', 70000) + "\nthree\n";
    std::string path = dir.write("C.TXT", bytes);
    HashedTextFile f;
    ASSERT_EQ(f.load(path.c_str(), &s, nullptr), 0);
    ASSERT_EQ(f.lineCount, 3);

    LineFetcher unprepared;
    const char* text = nullptr;
    std::int64_t length = 0;
    EXPECT_FALSE(unprepared.fetch(f, 0, &text, &length));

    LineFetcher fetcher;
    ASSERT_EQ(fetcher.prepare(), 0);
    hostSetReadFailure(1);
    EXPECT_FALSE(fetcher.fetch(f, 0, &text, &length)) << "the first read fails";
    EXPECT_EQ(byFetcher(fetcher, f, 0), "one") << "and is tried again";
    hostSetReadFailure(1);  // the second block of line 1
    EXPECT_EQ(byFetcher(fetcher, f, 1), rep('b', 65532));
    hostSetReadFailure(0);
    EXPECT_EQ(byFetcher(fetcher, f, 1), rep('b', 70000));

    ASSERT_EQ(truncate(path.c_str(), 1000), 0);
    LineFetcher again;
    ASSERT_EQ(again.prepare(), 0);
    for (std::int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(byFetcher(again, f, i), byReader(f, i)) << "line " << i;
    EXPECT_EQ(byFetcher(again, f, 2), "<null>");

    setAllocationFailure(1);
    LineFetcher starved;
    EXPECT_EQ(starved.prepare(), 1);
    setAllocationFailure(0);
    EXPECT_FALSE(starved.fetch(f, 0, &text, &length));
}

// A listed line that does not read back as the line that was loaded (cut off, its line
// end moved) marks the file as changed, whatever its size and time say; so do a new size
// or a new modification time alone. Lines that read back whole mark nothing, also when
// fetched twice.
TEST(LineFetcher, LinesThatDoNotReadBackWholeMarkTheFileChanged) {
    ScratchDir dir;
    Settings s;
    struct Case {
        const char* name;
        std::string loaded;
        std::string now;     // written over the file in place after the load
        bool sameTime;       // the modification time put back to that of the load
        bool readBackFails;  // when every line is fetched
        bool changed;
    };
    const std::vector<Case> cases = {
        {"unchanged, LF", "one\ntwo\nthree", "one\ntwo\nthree", true, false, false},
        {"unchanged, CR LF and a long line", "a\r\n" + rep('b', 70000) + "\r\nc\r\n",
         "a\r\n" + rep('b', 70000) + "\r\nc\r\n", true, false, false},
        {"only the time changed", "one\ntwo\n", "one\ntwo\n", false, false, true},
        {"line end moved, same size and time", "one\ntwo\nsix\n", "onetwo\n\nsix\n", true, true, true},
        {"long line cut, same time", "a\n" + rep('b', 70000) + "\nc\n", "a\n" + rep('b', 66000), true, true, true},
        {"cut before the last line", "one\ntwo\nthree\n", "one\n", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("M.TXT", c.loaded);
        HashedTextFile f;
        ASSERT_EQ(f.load(path.c_str(), &s, nullptr), 0);
        ASSERT_TRUE(f.stamped);
        EXPECT_FALSE(f.changedSinceLoad());
        FILE* out = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(out, nullptr);
        std::fwrite(c.now.data(), 1, c.now.size(), out);
        std::fclose(out);
        if (c.now.size() < c.loaded.size()) {
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.now.size())), 0);
        }
        struct timespec times[2] = {{f.loadStamp.seconds, f.loadStamp.nanoseconds},
                                    {f.loadStamp.seconds, f.loadStamp.nanoseconds}};
        if (!c.sameTime) times[1].tv_sec -= 100;
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        LineFetcher fetcher;
        ASSERT_EQ(fetcher.prepare(), 0);
        for (int pass = 0; pass < 2; ++pass)
            for (std::int32_t i = 0; i < f.lineCount; ++i) byFetcher(fetcher, f, i);
        EXPECT_EQ(f.readBackFailed, c.readBackFails);
        EXPECT_EQ(f.changedSinceLoad(), c.changed);
        // A new load takes the file as it is now.
        ASSERT_EQ(f.load(path.c_str(), &s, nullptr), 0);
        EXPECT_FALSE(f.changedSinceLoad());
    }
}

}  // namespace
