// Tests of the byte-for-byte test of two files and its line count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "support/alloc.h"
#include "support/settings.h"
#include "text/hashed_text_file.h"
#include "text/same_bytes.h"
#include "text_fixture.h"

namespace {

// The same bytes: the count is the loader's line count, for every line-end case and
// around the 64 KiB blocks.
TEST(SameBytes, CountsTheLinesOfTheLoader) {
    ScratchDir dir;
    Settings s;
    std::vector<std::pair<std::string, std::string>> cases;
    for (const EndingCase& c : endingCases()) cases.push_back({c.name, c.bytes});
    cases.push_back({"CR at 65535, LF at 65536", rep('a', 65535) + "\r\nb"});
    cases.push_back({"LF at 65535", rep('a', 65535) + "\n"});
    cases.push_back({"CR at 65535 alone", rep('a', 65535) + "\r"});
    cases.push_back({"two blocks exactly", rep('a', 131071) + "\x1a"});
    cases.push_back({"line ends only", "\r\r\n\n\r\x1a\n" + std::string(3, '\0')});
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::string a = dir.write("A.TXT", bytes);
        std::string b = dir.write("B.TXT", bytes);
        HashedTextFile f;
        ASSERT_EQ(f.load(a.c_str(), &s, nullptr), 0);
        std::int64_t lines = -1;
        ASSERT_EQ(sameBytes(a.c_str(), b.c_str(), &lines), 1);
        EXPECT_EQ(lines, f.lineCount);
    }
}

TEST(SameBytes, DifferencesAndFilesThatDoNotOpen) {
    ScratchDir dir;
    const std::string base = rep('x', 200000) + "\n";
    const struct {
        const char* name;
        std::string second;
    } cases[] = {{"first byte", "y" + base.substr(1)},
                 {"last byte", base.substr(0, base.size() - 1) + "\r"},
                 {"in the second block", base.substr(0, 70000) + "z" + base.substr(70001)},
                 {"one byte longer", base + "\n"},
                 {"one byte shorter", base.substr(1)},
                 {"empty", ""}};
    std::string a = dir.write("A.TXT", base);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string b = dir.write("B.TXT", c.second);
        std::int64_t lines = -7;
        EXPECT_EQ(sameBytes(a.c_str(), b.c_str(), &lines), 0);
        EXPECT_EQ(lines, -7) << "left alone";
    }
    std::int64_t lines = 0;
    std::string missing = a.substr(0, a.size() - 5) + "MISSING.TXT";
    EXPECT_EQ(sameBytes(a.c_str(), missing.c_str(), &lines), 0);
    EXPECT_EQ(sameBytes(missing.c_str(), a.c_str(), &lines), 0);
    std::string e1 = dir.write("E1.TXT", "");
    std::string e2 = dir.write("E2.TXT", "");
    EXPECT_EQ(sameBytes(e1.c_str(), e2.c_str(), &lines), 1);
    EXPECT_EQ(lines, 0);
}

// Files of 4 MiB and more are compared in up to four stretches at once: the count is
// still the loader's when a CR LF pair, a CR alone or a line runs across the edge of
// two stretches, and a difference or a failed read in any stretch is no match.
TEST(SameBytes, LargeFilesInStretches) {
    ScratchDir dir;
    Settings s;
    const std::size_t size = 9 * 1024 * 1024 + 3;  // four stretches
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i)
        text += (i % 3 == 0 ? "a line of some forty bytes or so\r\n" : i % 3 == 1 ? "a longer line, of fifty bytes or thereabouts\n" : "a short line, thirty bytes\r");
    text.resize(size);
    std::vector<std::size_t> edges;  // the first byte of each stretch after the first
    for (int i = 1; i < 4; ++i) edges.push_back(size * static_cast<std::size_t>(i) / 4);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    std::string pairs = text;
    for (std::size_t e : edges) pairs.replace(e - 1, 2, "\r\n");
    cases.push_back({"CR LF across each edge", pairs});
    std::string alone = text;
    for (std::size_t e : edges) alone.replace(e - 1, 2, "\rx");
    cases.push_back({"CR alone before each edge", alone});
    std::string lines = text;
    for (std::size_t e : edges) lines.replace(e - 2, 4, "abcd");
    cases.push_back({"lines across each edge, no end at the last byte", lines + "tail"});
    std::string ending = text;
    ending.back() = '\n';
    cases.push_back({"a line end as the last byte", ending});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string a = dir.write("A.TXT", c.bytes);
        std::string b = dir.write("B.TXT", c.bytes);
        HashedTextFile f;
        ASSERT_EQ(f.load(a.c_str(), &s, nullptr), 0);
        std::int64_t count = -1;
        ASSERT_EQ(sameBytes(a.c_str(), b.c_str(), &count), 1);
        EXPECT_EQ(count, f.lineCount);
    }
    std::string a = dir.write("A.TXT", text);
    for (std::size_t at : {std::size_t{0}, edges[0] - 1, edges[1], edges[2] + 70000, size - 1}) {
        SCOPED_TRACE(at);
        std::string other = text;
        other[at] = other[at] == 'z' ? 'y' : 'z';
        std::string b = dir.write("B.TXT", other);
        std::int64_t count = -7;
        EXPECT_EQ(sameBytes(a.c_str(), b.c_str(), &count), 0);
        EXPECT_EQ(count, -7) << "left alone";
    }
    std::string b = dir.write("B.TXT", text);
    for (long failing : {1L, 2L, 5L, 40L}) {
        SCOPED_TRACE(failing);
        std::int64_t count = -7;
        hostSetReadFailure(failing);
        EXPECT_EQ(sameBytes(a.c_str(), b.c_str(), &count), 0);
        hostSetReadFailure(0);
        EXPECT_EQ(count, -7);
    }
    std::int64_t count = -1;
    EXPECT_EQ(sameBytes(a.c_str(), b.c_str(), &count), 1) << "no failure left over";
}

// Stops after a number of agreed blocks and keeps what it was told.
class Recorder : public BlockWatcher {
public:
    explicit Recorder(int stopAfter) : stopAfter(stopAfter) {}
    int agreed(const unsigned char* bytes, std::int32_t n) override {
        seen.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
        nulAfter = nulAfter && bytes[n] == '\0';
        return ++blocks == stopAfter ? 1 : 0;
    }
    int stopAfter;
    int blocks = 0;
    bool nulAfter = true;
    std::string seen;
};

// The block comparison of two open files: each outcome, the blocks its watcher sees,
// and a failed read named by the file it hit.
TEST(CompareOpenFiles, OutcomesAndWatchedBlocks) {
    ScratchDir dir;
    const std::string base = rep('x', 140000);
    const struct {
        const char* name;
        std::string second;
        long failingRead;  // the host read that fails, 0 for none
        int stopAfter;     // the watcher stops after this many blocks, 0 never
        int result;
        std::size_t seen;  // bytes the watcher was told of
    } cases[] = {
        {"same bytes, three blocks", base, 0, 0, BYTES_SAME, base.size()},
        {"in the third block", base.substr(0, 139999) + "y", 0, 0, BYTES_DIFFER, 131072},
        {"in the first block", "y" + base.substr(1), 0, 0, BYTES_DIFFER, 0},
        {"one byte longer", base + "x", 0, 0, BYTES_DIFFER, 131072},
        {"a block longer", base + rep('x', 65536), 0, 0, BYTES_DIFFER, 131072},
        {"the first file's read fails", base, 3, 0, BYTES_UNREADABLE_1, 65536},
        {"the second file's read fails", base, 2, 0, BYTES_UNREADABLE_2, 0},
        {"the watcher stops", base, 0, 2, BYTES_STOPPED, 131072},
    };
    std::string a = dir.write("A.BIN", base);
    unsigned char* block1 = static_cast<unsigned char*>(checkedAlloc(SAME_BLOCK + 1));
    unsigned char* block2 = static_cast<unsigned char*>(checkedAlloc(SAME_BLOCK));
    ASSERT_NE(block1, nullptr);
    ASSERT_NE(block2, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string b = dir.write("B.BIN", c.second);
        int h1 = hostOpenHostPath(a.c_str());
        int h2 = hostOpenHostPath(b.c_str());
        ASSERT_GT(h1, 0);
        ASSERT_GT(h2, 0);
        Recorder watcher(c.stopAfter);
        hostSetReadFailure(c.failingRead);
        EXPECT_EQ(compareOpenFiles(h1, h2, block1, block2, &watcher), c.result);
        hostSetReadFailure(0);
        EXPECT_EQ(watcher.seen.size(), c.seen);
        EXPECT_EQ(watcher.seen, base.substr(0, watcher.seen.size()));
        EXPECT_TRUE(watcher.nulAfter);
        EXPECT_EQ(hostClose(h1), 0);
        EXPECT_EQ(hostClose(h2), 0);
    }
    // Two empty files agree without a block; no watcher at all is fine.
    std::string e1 = dir.write("E1.BIN", "");
    std::string e2 = dir.write("E2.BIN", "");
    int h1 = hostOpenHostPath(e1.c_str());
    int h2 = hostOpenHostPath(e2.c_str());
    EXPECT_EQ(compareOpenFiles(h1, h2, block1, block2, nullptr), BYTES_SAME);
    hostClose(h1);
    hostClose(h2);
    checkedFree(block1);
    checkedFree(block2);
}

}  // namespace
