// Tests of HashedTextFile: loading, normalisation and CRCs, the line table, reading back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/progress.h"
#include "support/settings.h"
#include "platform/dosfs.h"
#include "text/crc.h"
#include "text/hashed_text_file.h"
#include "text_fixture.h"

namespace {

Settings options(std::uint16_t flags, int tabWidth = 8) {
    Settings s;
    s.flags = flags;
    s.tabWidth = static_cast<std::int16_t>(tabWidth);
    return s;
}

std::string textOf(String* s) {
    std::string t = s != nullptr && s->text() != nullptr ? s->text() : "";
    delete s;
    return t;
}

// Checks the loaded table against the reference split and normalisation of bytes.
void expectTable(HashedTextFile& f, const std::string& bytes, std::uint16_t flags, int tab,
                 bool checkTexts = true) {
    std::vector<RefLine> want = refSplit(bytes);
    ASSERT_EQ(f.lineCount, static_cast<std::int32_t>(want.size()));
    for (std::size_t i = 0; i < want.size(); ++i) {
        LineEntry* e = f.entryAt(static_cast<std::int32_t>(i));
        ASSERT_NE(e, nullptr) << "line " << i;
        std::string norm = refNormalise(want[i].text, flags, tab);
        EXPECT_EQ(e->offset, want[i].offset) << "line " << i;
        EXPECT_EQ(e->key, -static_cast<std::int32_t>(refCrc16(norm))) << "line " << i;
        EXPECT_EQ(e->crc32, refCrc32(norm)) << "line " << i;
    }
    if (!checkTexts)
        return;
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(textOf(f.lineText(static_cast<std::int32_t>(i))), want[i].text) << i;
}

TEST(HashedTextFile, CrcCheckValuesAndEmptyLine) {
    std::uint16_t c16 = 0xFFFF;
    std::uint32_t c32 = 0xFFFFFFFFu;
    for (const char* p = "123456789"; *p; ++p) {
        c16 = crc16Update(c16, static_cast<unsigned char>(*p));
        c32 = crc32Update(c32, static_cast<unsigned char>(*p));
    }
    EXPECT_EQ(c16, 0x6F91);
    EXPECT_EQ(c32, 0x340BC6D9u);
    // The run of bytes gives what the single steps give; its complement is the CRC-32
    // archives store (0xCBF43926 for these nine digits), split anywhere.
    const unsigned char* digits = reinterpret_cast<const unsigned char*>("123456789");
    EXPECT_EQ(crc32Bytes(0xFFFFFFFFu, digits, 9), c32);
    EXPECT_EQ(~crc32Bytes(crc32Bytes(0xFFFFFFFFu, digits, 4), digits + 4, 5), 0xCBF43926u);
    EXPECT_EQ(crc32Bytes(0x1234u, digits, 0), 0x1234u);

    ScratchDir dir;
    HashedTextFile f;
    Settings s = options(0);
    ASSERT_EQ(f.load(dir.write("C.TXT", "123456789\n\n").c_str(), &s, nullptr), 0);
    ASSERT_EQ(f.lineCount, 2);
    EXPECT_EQ(f.entryAt(0)->key, -0x6F91);
    EXPECT_EQ(f.entryAt(0)->crc32, 0x340BC6D9u);
    EXPECT_EQ(f.entryAt(1)->key, -65535);
    EXPECT_EQ(f.entryAt(1)->crc32, 0xFFFFFFFFu);
}

TEST(HashedTextFile, LoadLineEndings) {
    ScratchDir dir;
    Settings s = options(0);
    for (const EndingCase& c : endingCases()) {
        SCOPED_TRACE(c.name);
        HashedTextFile f;
        ASSERT_EQ(f.load(dir.write("E.TXT", c.bytes).c_str(), &s, nullptr), 0);
        EXPECT_EQ(f.lineNumber, -1);
        std::int32_t count = static_cast<std::int32_t>(c.texts.size());
        ASSERT_EQ(f.lineCount, count);
        for (std::int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(f.lineOffset(i), c.offsets[i]) << "line " << i;
            EXPECT_EQ(f.entryAt(i)->crc32, refCrc32(c.texts[i])) << "line " << i;
        }
        for (std::int32_t i = count; i-- > 0;)  // backwards: every request positions
            EXPECT_EQ(textOf(f.lineText(i)), c.texts[i]) << "line " << i;
        for (std::int32_t i = 0; i < count; ++i)  // forwards: reads on
            EXPECT_EQ(textOf(f.lineText(i)), c.texts[i]) << "line " << i;
        EXPECT_EQ(f.lineText(count), nullptr);
        EXPECT_EQ(f.lineText(-1), nullptr);
        EXPECT_EQ(f.lineOffset(count), -1);
        EXPECT_EQ(f.lineOffset(-1), -1);
    }
}

struct NormCase {
    std::uint16_t flags;
    int tab;
    std::string line;
};

// Each line checked against the reference, at the start of a file and with the 8 KiB
// chunk boundary falling at every position inside it.
TEST(HashedTextFile, NormalisationAtEveryChunkBoundary) {
    const std::uint16_t C = REF_CASE, S = REF_BLANKS, B = REF_TRAILING, X = REF_TABS;
    const NormCase cases[] = {
        {0, 8, "Hello, World\txyz  "},
        {C, 8, "abcXYZ az{`@ \xe1\xc1\xff mixed Case"},
        {S, 8, " a b\tc  \t d "},
        {B, 8, "ab   cd   \t  "},
        {B, 8, "     "},
        {X, 8, "\tx ab\tc\t\t"},
        {X, 4, "ab\tx\tabc\tabcd\t"},
        {B | X, 8, "a\tb \t "},
        {B | X, 4, "abc\t\t\tz\t"},
        {S | X, 4, "\ta \tb\t"},
        {S | B, 8, " x  y \t"},
        {C | S | B | X, 8, " Az\t\xe9 q\tR \t"},
        {C | B | X, 3, "aa\tbb \tc\t  "},
        {0, 8, std::string("\x01\x7f\x80\xfe\t ", 6)},
        {B, 8, rep(' ', 40) + "x" + rep(' ', 17)},
        {X, 1, "\t\ta\t"},
        {X, 19, "a\tb\t"},
    };
    ScratchDir dir;
    for (const NormCase& c : cases) {
        Settings s = options(c.flags, c.tab);
        SCOPED_TRACE("flags " + std::to_string(c.flags) + " tab " + std::to_string(c.tab) +
                     " line [" + c.line + "]");
        for (std::size_t k = 0; k <= c.line.size() + 8; ++k) {
            // A filler line of 8191 - k bytes and its LF put the line's start k bytes
            // before the boundary; k = size + 8 also moves the line end across it.
            std::string bytes = k == 0 ? c.line : rep('f', 8191 - k) + "\n" + c.line;
            bytes += "\r\n" + c.line;
            HashedTextFile f;
            ASSERT_EQ(f.load(dir.write("N.TXT", bytes).c_str(), &s, nullptr), 0);
            expectTable(f, bytes, c.flags, c.tab, k == 0);
            if (HasFailure())
                return;
        }
    }
}

struct PairCase {
    std::uint16_t flags;
    int tab;
    std::string a, b;
    bool same;
};

// The hashed forms the options promise to make equal, and those they must keep apart.
TEST(HashedTextFile, OptionsMakeLinesEqual) {
    const std::uint16_t C = REF_CASE, S = REF_BLANKS, B = REF_TRAILING, X = REF_TABS;
    const PairCase cases[] = {
        {C, 8, "abc", "ABC", true},
        {0, 8, "abc", "ABC", false},
        {C, 8, "\xe1", "\xc1", false},
        {S, 8, "a b", "ab", true},
        {S, 8, "a\tb", "ab", true},
        {B, 8, "ab   ", "ab", true},
        {B, 8, "a b", "ab", false},
        {B, 8, "   ", "", true},
        {X, 8, "\tx", "        x", true},
        {X, 4, "ab\tx", "ab  x", true},
        {X, 8, "ab\tx", "ab  x", false},
        {B | X, 8, "ab\t", "ab", true},
        {B, 8, "ab \t", "ab", false},
        {B, 8, "ab \t", "ab \t  ", true},
        {0, 8, "ab\t", "ab        ", false},
    };
    ScratchDir dir;
    for (const PairCase& c : cases) {
        SCOPED_TRACE("[" + c.a + "] [" + c.b + "] flags " + std::to_string(c.flags));
        Settings s = options(c.flags, c.tab);
        HashedTextFile f;
        ASSERT_EQ(f.load(dir.write("P.TXT", c.a + "\n" + c.b + "\n").c_str(), &s, nullptr), 0);
        ASSERT_EQ(f.lineCount, 2);
        EXPECT_EQ(f.entryAt(0)->key == f.entryAt(1)->key &&
                      f.entryAt(0)->crc32 == f.entryAt(1)->crc32,
                  c.same);
        EXPECT_EQ(f.occurrenceCount(static_cast<std::uint16_t>(-f.entryAt(0)->key)),
                  c.same ? 2 : 1);
    }
    Settings s = options(B);
    HashedTextFile f;
    ASSERT_EQ(f.load(dir.write("P.TXT", "  \t\n").c_str(), &s, nullptr), 0);
    EXPECT_NE(f.entryAt(0)->key, -65535) << "a trailing tab is hashed under B alone";
    s = options(B | X);
    ASSERT_EQ(f.load(dir.write("P.TXT", "  \t\n").c_str(), &s, nullptr), 0);
    EXPECT_EQ(f.entryAt(0)->key, -65535) << "and drops out with X";
}

// Random files of several chunks under random option sets, against the reference.
TEST(HashedTextFile, RandomFilesMatchReference) {
    const char alphabet[] = {'a', 'Z', 'q', ' ', ' ', '\t', '\r', '\n', '\x1a', '\0', '\xe1'};
    ScratchDir dir;
    std::uint32_t seed = 777;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 40; ++round) {
        std::uint16_t flags = static_cast<std::uint16_t>((round % 16) << 3);
        int tab = 1 + static_cast<int>(next() % 19);
        std::string bytes;
        std::size_t size = 8000 + next() % 18000;
        int lineEnds = 1 + static_cast<int>(next() % 60);  // one in lineEnds bytes or so
        while (bytes.size() < size) {
            std::uint32_t r = next();
            if (r % static_cast<std::uint32_t>(lineEnds) == 0)
                bytes += alphabet[6 + (r >> 4) % 5];
            else
                bytes += (r >> 4) % 3 ? static_cast<char>('a' + (r >> 6) % 26)
                                      : alphabet[(r >> 6) % 6];
        }
        SCOPED_TRACE("round " + std::to_string(round));
        Settings s = options(flags, tab);
        HashedTextFile f;
        ASSERT_EQ(f.load(dir.write("R.TXT", bytes).c_str(), &s, nullptr), 0);
        expectTable(f, bytes, flags, tab, round % 4 == 0);
        if (HasFailure())
            return;
    }
}

TEST(HashedTextFile, BinaryInput) {
    ScratchDir dir;
    std::string all;
    for (int rounds = 0; rounds < 100; ++rounds)
        for (int b = 0; b < 256; ++b)
            all += static_cast<char>((b * 7 + rounds) & 0xFF);
    for (std::uint16_t flags : {0x00, 0x08, 0x78, 0x60}) {
        SCOPED_TRACE(flags);
        Settings s = options(flags, 5);
        HashedTextFile f;
        ASSERT_EQ(f.load(dir.write("B.BIN", all).c_str(), &s, nullptr), 0);
        expectTable(f, all, flags, 5, flags == 0);
    }

    std::string nuls(20000, '\0');
    Settings s = options(0);
    HashedTextFile f;
    ASSERT_EQ(f.load(dir.write("Z.BIN", nuls).c_str(), &s, nullptr), 0);
    ASSERT_EQ(f.lineCount, 20000);
    EXPECT_EQ(f.occurrenceCount(0xFFFF), 2);
    for (std::int32_t i : {0, 1, 8191, 8192, 19999}) {
        EXPECT_EQ(f.entryAt(i)->key, -65535);
        EXPECT_EQ(f.lineOffset(i), i);
        String* t = f.lineText(i);
        ASSERT_NE(t, nullptr) << i;
        EXPECT_STREQ(t->text(), "");
        delete t;
    }
}

TEST(HashedTextFile, FilesThatDoNotOpen) {
    ScratchDir dir;
    std::string fifo = dir.dir + "/PIPE";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    dir.remember(fifo);
    std::string small = dir.write("SMALL.TXT", "a\nb\n");
    struct {
        const char* what;
        std::string path;
        long long size;
    } cases[] = {
        {"missing", dir.dir + "/NONE.TXT", -1},
        {"missing directory", dir.dir + "/NODIR/A.TXT", -1},
        {"directory", dir.dir, -1},
        {"fifo", fifo, -1},
        {"2 GiB", small, 2147483648LL},
        {"4 GiB + 2", small, 4294967298LL},
    };
    Settings s = options(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HashedTextFile f;
        ASSERT_EQ(f.load(small.c_str(), &s, nullptr), 0);
        ASSERT_EQ(f.lineCount, 2);
        hostSetSizeOverride(c.size);
        EXPECT_EQ(f.load(c.path.c_str(), &s, nullptr), -1);
        hostSetSizeOverride(-1);
        EXPECT_EQ(f.lineCount, 0);
        EXPECT_EQ(f.occurrenceCount(static_cast<std::uint16_t>(refCrc16("a"))), 0);
        EXPECT_STREQ(f.name.text(), c.path.c_str());
        EXPECT_LE(f.handle, 0);
        EXPECT_EQ(f.lineText(0), nullptr);
    }
}

// A host read failing in mid-file ends the load as a failure, keeping the lines that
// were complete before it.
TEST(HashedTextFile, ReadFailureInMidFile) {
    ScratchDir dir;
    std::string bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += "line " + std::to_string(10000 + i).substr(1) + "\n";  // 10 bytes a line
    std::string path = dir.write("F.TXT", bytes);
    // Reads of 64 KiB: the lines wholly inside the reads before the failing one stay.
    struct {
        long failAt;
        std::int32_t lines;
    } cases[] = {{1, 0}, {2, 6553}, {3, 13107}, {4, 19660}};
    Settings s = options(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failAt);
        HashedTextFile f;
        hostSetReadFailure(c.failAt);
        int result = f.load(path.c_str(), &s, nullptr);
        hostSetReadFailure(0);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(f.lineCount, c.lines);
        if (c.lines > 0) {
            EXPECT_EQ(textOf(f.lineText(c.lines - 1)),
                      "line " + std::to_string(9999 + c.lines).substr(1));
        }
    }
    HashedTextFile whole;
    hostSetReadFailure(5);  // after the last read
    EXPECT_EQ(whole.load(path.c_str(), &s, nullptr), 0);
    hostSetReadFailure(0);
    EXPECT_EQ(whole.lineCount, 20000);
}

TEST(HashedTextFile, OccurrenceCounters) {
    struct {
        std::uint16_t h;
        int byte;
        unsigned char once, twice;
    } cases[] = {
        {0, 0, 0x40, 0x80},
        {1, 0, 0x10, 0x20},
        {2, 0, 0x04, 0x08},
        {3, 0, 0x01, 0x02},
        {0x1235, 0x48D, 0x10, 0x20},
        {0xFFFF, 16383, 0x01, 0x02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.h);
        HashedTextFile f;
        EXPECT_EQ(f.occurrenceCount(c.h), 0);
        f.countOccurrence(c.h);
        EXPECT_EQ(f.occurrenceCount(c.h), 1);
        EXPECT_EQ(f.occurrences[c.byte], c.once);
        f.countOccurrence(c.h);
        f.countOccurrence(c.h);
        EXPECT_EQ(f.occurrenceCount(c.h), 2);
        EXPECT_EQ(f.occurrences[c.byte], c.twice);
        int others = 0;
        for (int i = 0; i < OCCURRENCE_BYTES; ++i)
            others += i != c.byte && f.occurrences[i] != 0;
        EXPECT_EQ(others, 0);
        f.clear();
        EXPECT_EQ(f.occurrenceCount(c.h), 0);
    }
}

TEST(HashedTextFile, TableHoldsAtMost2048Blocks) {
    const std::int32_t full = LINE_BLOCK_SIZE * MAX_LINE_BLOCKS;
    HashedTextFile f;
    EXPECT_EQ(f.entryAt(0), nullptr);
    for (std::int32_t i = 0; i < full; ++i)
        ASSERT_EQ(f.addLine(i, static_cast<std::uint16_t>(i), static_cast<std::uint32_t>(i)), 0);
    EXPECT_EQ(f.addLine(full, 1, 1), 1);
    EXPECT_EQ(f.lineCount, full);
    EXPECT_EQ(f.blockCount, MAX_LINE_BLOCKS);
    EXPECT_EQ(f.entryAt(full), nullptr);
    ASSERT_NE(f.entryAt(full - 1), nullptr);
    EXPECT_EQ(f.entryAt(full - 1)->offset, full - 1);
    EXPECT_EQ(f.entryAt(full - 1)->key, -static_cast<std::int32_t>((full - 1) & 0xFFFF));
    EXPECT_EQ(f.entryAt(513)->crc32, 513u);
    f.clear();
    EXPECT_EQ(f.lineCount, 0);
    EXPECT_EQ(f.blockCount, 0);
    EXPECT_EQ(f.entryAt(0), nullptr);
    ASSERT_EQ(f.addLine(7, 0, 0), 0);
    EXPECT_EQ(f.entryAt(1), nullptr) << "beyond the used part of a block";
    EXPECT_EQ(f.entryAt(0)->key, 0);

    ScratchDir dir;
    Settings s = options(0);
    std::string path = dir.write("L.TXT", std::string(full + 1, '\n'));
    HashedTextFile g;
    EXPECT_EQ(g.load(path.c_str(), &s, nullptr), 1);
    EXPECT_EQ(g.lineCount, full);
    EXPECT_EQ(g.lineOffset(full - 1), full - 1);
    EXPECT_EQ(textOf(g.lineText(full - 1)), "");
    std::string justFull = dir.write("M.TXT", std::string(full, '\n'));
    EXPECT_EQ(g.load(justFull.c_str(), &s, nullptr), 0);
    EXPECT_EQ(g.lineCount, full);
}

// Consecutive requests read on; any other request positions the file. Bytes planted in
// the reader's carry show which: they come back only when the file is not positioned.
TEST(HashedTextFile, LineTextReadsOnOrPositions) {
    ScratchDir dir;
    std::string bytes;
    for (int i = 0; i < 10; ++i)
        bytes += "line" + std::to_string(i) + "\r\n";
    Settings s = options(0);
    HashedTextFile f;
    ASSERT_EQ(f.load(dir.write("T.TXT", bytes).c_str(), &s, nullptr), 0);
    auto plant = [&] {
        std::strcpy(f.carry, "planted\n");
        f.carryCount = 8;
    };
    plant();
    EXPECT_EQ(textOf(f.lineText(5)), "line5") << "after load the first request positions";
    plant();
    EXPECT_EQ(textOf(f.lineText(6)), "planted") << "6 after 5 reads on";
    EXPECT_EQ(textOf(f.lineText(8)), "line8") << "8 after 6 positions";
    plant();
    EXPECT_EQ(textOf(f.lineText(5)), "line5") << "5 after 8 positions";
    EXPECT_EQ(f.lineNumber, 6);
}

class RecordingDisplay : public ProgressDisplay {
public:
    RecordingDisplay() : ProgressDisplay(1) {}
    void show(const char*) override {}
    int pollKey() override { return 0; }
    int progress(std::int32_t total, std::int32_t done) override {
        calls.push_back({total, done});
        return static_cast<int>(calls.size()) == stopAt ? 27 : 0;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> calls;
    int stopAt = 0;
};

TEST(HashedTextFile, ProgressOncePerSegmentAndStop) {
    ScratchDir dir;
    // Segments: "ab", "cd" (its LF skipped after the CR), the 8190 x's up to the
    // boundary, their continuation "yy", and "z" at the end.
    std::string bytes = "ab\r\ncd\n" + rep('x', 8185) + "yy\nz";
    std::string path = dir.write("G.TXT", bytes);
    const std::int32_t total = static_cast<std::int32_t>(bytes.size());
    Settings s = options(0);
    {
        RecordingDisplay d;
        HashedTextFile f;
        ASSERT_EQ(f.load(path.c_str(), &s, &d), 0);
        std::vector<std::pair<std::int32_t, std::int32_t>> want = {
            {total, 2}, {total, 6}, {total, 8192}, {total, 8194}, {total, total}};
        EXPECT_EQ(d.calls, want);
        EXPECT_EQ(f.lineCount, 4);
    }
    struct {
        int stopAt;
        std::int32_t lines;
    } stops[] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}};
    for (const auto& c : stops) {
        SCOPED_TRACE(c.stopAt);
        RecordingDisplay d;
        d.stopAt = c.stopAt;
        HashedTextFile f;
        EXPECT_EQ(f.load(path.c_str(), &s, &d), 1);
        EXPECT_EQ(static_cast<int>(d.calls.size()), c.stopAt);
        EXPECT_EQ(f.lineCount, c.lines);
    }
}

TEST(HashedTextFile, SecondLoadStartsAfresh) {
    ScratchDir dir;
    Settings c = options(REF_CASE);
    Settings plain = options(0);
    HashedTextFile f;
    ASSERT_EQ(f.load(dir.write("A.TXT", "abc\nabc\nxyz\n").c_str(), &c, nullptr), 0);
    EXPECT_EQ(f.occurrenceCount(refCrc16("ABC")), 2);
    EXPECT_EQ(f.flags, REF_CASE);
    String* t = f.lineText(1);  // leaves the reader part-way through the file
    delete t;
    ASSERT_EQ(f.load(dir.write("B.TXT", "abc\n").c_str(), &plain, nullptr), 0);
    EXPECT_EQ(f.flags, 0);
    EXPECT_EQ(f.lineCount, 1);
    EXPECT_EQ(f.occurrenceCount(refCrc16("ABC")), 0);
    EXPECT_EQ(f.occurrenceCount(refCrc16("abc")), 1);
    EXPECT_EQ(textOf(f.lineText(0)), "abc");
    EXPECT_EQ(f.lineText(1), nullptr);
}

// Every allocation of a small load and two read-backs failing in turn: the load gives
// the result of the step that lost its memory, and nothing stays allocated.
TEST(HashedTextFile, FailedAllocations) {
    ScratchDir dir;
    std::string bytes;
    for (int i = 0; i < 600; ++i)
        bytes += "row " + std::to_string(i) + "\n";
    std::string path = dir.write("A.TXT", bytes);
    Settings s = options(0);
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        long before = liveAllocations();
        setAllocationFailure(n);
        long calls;
        {
            HashedTextFile f;
            int result = f.load(path.c_str(), &s, nullptr);
            bool loadFailed = allocationCount() >= n;
            String* first = f.lineText(0);
            bool firstFailed = !loadFailed && allocationCount() >= n;
            String* last = f.lineText(599);
            calls = allocationCount();
            bool lastFailed = !loadFailed && !firstFailed && calls >= n;
            if (loadFailed) {
                EXPECT_NE(result, 0);
                if (result == 1) {
                    EXPECT_TRUE(f.lineCount == 0 || f.lineCount == 512) << f.lineCount;
                } else {
                    EXPECT_EQ(f.lineCount, 0);
                }
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(f.lineCount, 600);
                EXPECT_EQ(first == nullptr, firstFailed);
                EXPECT_EQ(last == nullptr, lastFailed);
            }
            if (first != nullptr) {
                EXPECT_STREQ(first->text(), "row 0");
            }
            if (last != nullptr) {
                EXPECT_STREQ(last->text(), "row 599");
            }
            delete first;
            delete last;
        }
        setAllocationFailure(0);
        EXPECT_EQ(liveAllocations(), before);
        if (calls < n)
            break;
    }
}

// Each load takes a read buffer of its own and gives it back at its end: without one
// the load fails and leaves the file closed, and the next load works.
TEST(HashedTextFile, MissingReadBuffer) {
    ScratchDir dir;
    std::string path = dir.write("A.TXT", "a\nb\n");
    Settings s = options(0);
    long before = liveAllocations();
    {
        HashedTextFile f;
        setAllocationFailure(2);  // the name's copy, then the read buffer
        EXPECT_EQ(f.load(path.c_str(), &s, nullptr), -1);
        setAllocationFailure(0);
        EXPECT_EQ(f.lineCount, 0);
        EXPECT_LE(f.handle, 0) << "the file is not left open";
        long during = liveAllocations();
        EXPECT_EQ(f.load(path.c_str(), &s, nullptr), 0);
        EXPECT_EQ(f.lineCount, 2);
        EXPECT_EQ(liveAllocations(), during + 1) << "only the line block stays";
    }
    EXPECT_EQ(liveAllocations(), before);
}

}  // namespace

namespace {

// A display that never shows anything: a load with it runs in one part.
class SilentDisplay : public ProgressDisplay {
public:
    SilentDisplay() : ProgressDisplay(1) {}
    void show(const char*) override {}
    int pollKey() override { return 0; }
};

// The first difference between the tables of two loads, or "".
std::string tableDifference(HashedTextFile& a, HashedTextFile& b) {
    if (a.lineCount != b.lineCount)
        return "line counts " + std::to_string(a.lineCount) + " / " + std::to_string(b.lineCount);
    for (std::int32_t i = 0; i < a.lineCount; ++i) {
        const LineEntry* x = a.entryAt(i);
        const LineEntry* y = b.entryAt(i);
        if (x->key != y->key || x->crc32 != y->crc32 || x->offset != y->offset)
            return "line " + std::to_string(i);
    }
    for (int h = 0; h < 65536; ++h)
        if (a.occurrenceCount(static_cast<std::uint16_t>(h)) != b.occurrenceCount(static_cast<std::uint16_t>(h)))
            return "occurrences of " + std::to_string(h);
    return "";
}

// Files large enough to load in parts (without a display) give the table of a load in
// one part (with one): line ends of every kind on and around the parts' starts, a CR
// LF pair split by one, lines across one or two parts, empty lines, under the option
// sets of both hashing paths.
TEST(HashedTextFile, LoadInPartsGivesTheTableOfOnePart) {
    ScratchDir dir;
    const std::size_t size = 8u << 20;  // four parts of 2 MiB
    std::mt19937 rng(42);
    auto randomText = [&](std::size_t bytes) {
        const char* ends[] = {"\n", "\r\n", "\r", "\x1a"};
        std::string text;
        while (text.size() < bytes) {
            std::size_t length = rng() % 50 == 0 ? rng() % 20000 : rng() % 60;
            for (std::size_t i = 0; i < length; ++i) text += "ab \tcDe"[rng() % 7];
            int end = static_cast<int>(rng() % 5);
            text += end == 4 ? std::string(1, '\0') : std::string(ends[end]);
        }
        text.resize(bytes);
        return text;
    };
    std::vector<std::pair<std::string, std::string>> files;
    files.push_back({"random", randomText(size + 12345)});
    std::string split = randomText(size);
    for (std::size_t part = 1; part < 4; ++part) {  // the starts of parts 1 to 3
        std::size_t at = size * part / 4;
        const char* around[] = {"x\r\ny", "\r\n\r\n", "ab\r", "\n\nq"};
        std::string s = around[part % 4];
        split.replace(at - 1, s.size(), s);
    }
    files.push_back({"line ends on the part starts", split});
    std::string across = randomText(size);
    across.replace(size / 4 - 10, 5u << 20, std::string(5u << 20, 'L'));  // over parts 1 and 2
    files.push_back({"a line across two part starts", across});
    files.push_back({"one line, no end", std::string(size, 'z')});
    std::string shortLines;
    while (shortLines.size() < size) shortLines += "aaaaaaaaaaaaaa\r\n";
    files.push_back({"short lines", shortLines});
    const std::uint16_t optionSets[] = {0, REF_CASE, REF_BLANKS | REF_TABS, REF_TRAILING};
    for (const auto& [name, bytes] : files) {
        std::string path = dir.write("P.TXT", bytes);
        for (std::uint16_t flags : optionSets) {
            SCOPED_TRACE(name + " flags " + std::to_string(flags));
            Settings s = options(flags, 4);
            HashedTextFile parts, whole;
            SilentDisplay silent;
            ASSERT_EQ(parts.load(path.c_str(), &s, nullptr), 0);
            ASSERT_EQ(whole.load(path.c_str(), &s, &silent), 0);
            EXPECT_EQ(tableDifference(parts, whole), "");
            // Read back as after any load (the first request positions the reader).
            EXPECT_EQ(textOf(parts.lineText(1)), textOf(whole.lineText(1)));
        }
    }
    // More lines than a table holds: the load in parts gives way to one in one part,
    // which stops at the limit as always.
    std::string path = dir.write("M.TXT", std::string(size, '\n'));
    Settings s = options(0);
    HashedTextFile parts, whole;
    SilentDisplay silent;
    EXPECT_EQ(parts.load(path.c_str(), &s, nullptr), 1);
    EXPECT_EQ(whole.load(path.c_str(), &s, &silent), 1);
    EXPECT_EQ(parts.lineCount, MAX_LINE_BLOCKS * LINE_BLOCK_SIZE);
    EXPECT_EQ(tableDifference(parts, whole), "");
}

// A file of eight times the lines a table holds: the parts stop together once they
// hold a table's blocks, instead of each filling a table, and the load in one part then
// stops at the limit. (Before, the parts took the blocks of all eight million lines.)
TEST(HashedTextFile, PartsOfAnOverfullFileStopAtOneTable) {
    ScratchDir dir;
    const std::string path =
        dir.write("N.TXT", std::string(8 * static_cast<std::size_t>(MAX_LINE_BLOCKS) * LINE_BLOCK_SIZE, '\0'));
    Settings s = options(0);
    HashedTextFile f;
    resetAllocationCount();
    EXPECT_EQ(f.load(path.c_str(), &s, nullptr), 1);
    EXPECT_EQ(f.failure, LOAD_TOO_MANY_LINES);
    EXPECT_EQ(f.lineCount, MAX_LINE_BLOCKS * LINE_BLOCK_SIZE);
    // One table's blocks for the parts (and one each for the block being filled), one
    // for the load in one part, and a few read buffers and tables.
    EXPECT_LT(allocationCount(), 2 * MAX_LINE_BLOCKS + 40);
}

// The Linux view's table grows past the DOS view's 2048 blocks, loaded in parts or in
// one, with the pointer array moved to the heap on the way; the DOS view still stops at
// its limit.
TEST(HashedTextFile, LinuxViewTableGrowsPastTheDosLimit) {
    ScratchDir dir;
    const std::int32_t lines = 4 * LINE_BLOCK_SIZE * MAX_LINE_BLOCKS + 1000;  // 4 MiB of "x\n"
    std::string bytes;
    for (std::int32_t i = 0; i < lines; ++i)
        bytes += i % 1000 == 999 ? "y\n" : "x\n";
    std::string path = dir.write("L.TXT", bytes);
    const struct {
        const char* what;
        std::uint16_t flags;
        bool display;
        int result;
        std::int32_t count;
    } cases[] = {
        {"DOS view in parts", 0, false, 1, LINE_BLOCK_SIZE * MAX_LINE_BLOCKS},
        {"DOS view in one part", 0, true, 1, LINE_BLOCK_SIZE * MAX_LINE_BLOCKS},
        {"Linux view in parts", LINUX_VIEW, false, 0, lines},
        {"Linux view in one part", LINUX_VIEW, true, 0, lines},
    };
    HashedTextFile reference;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Settings s = options(c.flags);
        SilentDisplay silent;
        HashedTextFile f;
        EXPECT_EQ(f.load(path.c_str(), &s, c.display ? &silent : nullptr), c.result);
        ASSERT_EQ(f.lineCount, c.count);
        if (c.result == 1)
            EXPECT_EQ(f.failure, LOAD_TOO_MANY_LINES);
        EXPECT_EQ(f.blockCount, (c.count + LINE_BLOCK_SIZE - 1) / LINE_BLOCK_SIZE);
        EXPECT_EQ(f.lineOffset(c.count - 1), 2 * static_cast<std::int64_t>(c.count - 1));
        EXPECT_EQ(f.entryAt(c.count), nullptr);
        EXPECT_EQ(textOf(f.lineText(c.count - 1)), c.count % 1000 == 0 ? "y" : "x");
        if (c.flags == 0)
            continue;
        if (reference.lineCount == 0) {
            ASSERT_EQ(reference.load(path.c_str(), &s, nullptr), 0);
        } else {
            EXPECT_EQ(tableDifference(f, reference), "");
        }
        f.clear();  // back to the pointers in the object, and growing again
        for (std::int32_t i = 0; i < c.count; ++i)
            ASSERT_EQ(f.addLine(2 * static_cast<std::int64_t>(i), 0, 0), 0);
        EXPECT_EQ(f.lineOffset(c.count - 1), 2 * static_cast<std::int64_t>(c.count - 1));
    }
}

}  // namespace
