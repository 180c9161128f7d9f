// Tests of LineComparer: pairs of lines of two loaded texts compared in their normalised
// form, against the reference normalisation, and lines that no longer read back whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "support/alloc.h"
#include "support/settings.h"
#include "text/hashed_text_file.h"
#include "text/line_compare.h"
#include "text_fixture.h"

namespace {

const struct {
    const char* name;
    std::uint16_t flags;
    int tabWidth;
} OPTION_SETS[] = {
    {"plain", 0, 8},
    {"/C", IGNORE_CASE, 8},
    {"/S", IGNORE_BLANKS, 8},
    {"/B", IGNORE_TRAILING_BLANKS, 8},
    {"/X /T3", EXPAND_TABS, 3},
    {"/B /X /T1", IGNORE_TRAILING_BLANKS | EXPAND_TABS, 1},
    {"/C /S /B /X", IGNORE_CASE | IGNORE_BLANKS | IGNORE_TRAILING_BLANKS | EXPAND_TABS, 8},
};

// Random lines of few distinct bytes, so that many pairs are the same once normalised;
// now and then a line longer than a reader's block.
std::string randomLine(std::mt19937& random) {
    static const char alphabet[] = "aAbB \t";
    std::size_t length = random() % 12;
    if (random() % 80 == 0) length = COMPARE_BLOCK_SIZE + random() % 1000;
    std::string line;
    for (std::size_t i = 0; i < length; ++i) line += alphabet[random() % 6];
    return line;
}

// The line ends the files use, one chosen per line.
const char* const ENDS[] = {"\n", "\r\n", "\r", "\x1a"};

TEST(LineCompare, RandomPairsAgainstTheReferenceNormalisation) {
    ScratchDir dir;
    std::mt19937 random(7);
    for (const auto& set : OPTION_SETS) {
        SCOPED_TRACE(set.name);
        Settings s;
        s.flags = set.flags;
        s.tabWidth = static_cast<std::int16_t>(set.tabWidth);
        for (int round = 0; round < 20; ++round) {
            std::vector<std::string> lines1;
            std::vector<std::string> lines2;
            std::string bytes1;
            std::string bytes2;
            const int count = 1 + static_cast<int>(random() % 80);
            for (int i = 0; i < count; ++i) {
                lines1.push_back(randomLine(random));
                // Half the pairs: the same line with blanks or case changed at random.
                std::string other = lines1.back();
                if (random() % 2) {
                    for (char& c : other)
                        if (random() % 3 == 0) c = c == ' ' ? '\t' : c == 'a' ? 'A' : c;
                    if (random() % 2) other += " ";
                } else {
                    other = randomLine(random);
                }
                lines2.push_back(other);
                // A line end after every line; the last one may go without (unless the
                // last line is empty, which would then not be a line).
                const bool lastBare = i + 1 == count && random() % 2 && !lines1.back().empty();
                bytes1 += lines1.back() + (lastBare ? "" : "\r\n");
                const std::string end = i + 1 == count && !other.empty() && random() % 2
                                            ? ""
                                            : std::string(i % 5 == 4 ? std::string(1, '\0') : ENDS[i % 4]);
                bytes2 += other + end;
            }
            HashedTextFile f1;
            HashedTextFile f2;
            ASSERT_EQ(f1.load(dir.write("A.TXT", bytes1).c_str(), &s, nullptr), 0);
            ASSERT_EQ(f2.load(dir.write("B.TXT", bytes2).c_str(), &s, nullptr), 0);
            ASSERT_EQ(f1.lineCount, count);
            ASSERT_EQ(f2.lineCount, count);
            LineComparer comparer;
            ASSERT_EQ(comparer.prepare(&f1, &f2), 0);
            for (int i = 0; i < count; ++i) {
                const bool same = refNormalise(lines1[i], set.flags, set.tabWidth) ==
                                  refNormalise(lines2[i], set.flags, set.tabWidth);
                EXPECT_EQ(comparer.same(i, i), same ? 1 : 0)
                    << "round " << round << " line " << i << " of " << count;
            }
            EXPECT_FALSE(comparer.unreadable[0]);
            EXPECT_FALSE(comparer.unreadable[1]);
        }
    }
}

// Long runs of the same lines, compared as stretches of bytes where they can be: the
// first pair that differs is found wherever it lies, also where the stretches meet and
// in a part where the line ends differ (which no stretch passes).
TEST(LineCompare, FirstNotSameFindsTheFirstPairThatDiffers) {
    ScratchDir dir;
    Settings s;
    const int count = 5000;
    for (bool otherEnds : {false, true}) {
        for (int changed : {0, 15, 16, 17, 47, 150, 4000, count - 1, count}) {
            SCOPED_TRACE(std::string(otherEnds ? "CR LF in lines 100 to 199, " : "") +
                         "line " + std::to_string(changed) + " changed");
            std::string bytes1;
            std::string bytes2;
            for (int i = 0; i < count; ++i) {
                const std::string line = "line " + std::to_string(i);
                bytes1 += line + "\n";
                bytes2 += (i == changed ? line + "!" : line) +
                          (otherEnds && i >= 100 && i < 200 ? "\r\n" : "\n");
            }
            HashedTextFile f1;
            HashedTextFile f2;
            ASSERT_EQ(f1.load(dir.write("A.TXT", bytes1).c_str(), &s, nullptr), 0);
            ASSERT_EQ(f2.load(dir.write("B.TXT", bytes2).c_str(), &s, nullptr), 0);
            LineComparer comparer;
            ASSERT_EQ(comparer.prepare(&f1, &f2), 0);
            EXPECT_EQ(comparer.firstNotSame(0, 0, count), changed);
            if (changed + 1 < count) {
                EXPECT_EQ(comparer.firstNotSame(changed + 1, changed + 1, count - changed - 1),
                          count - changed - 1);
            }
            EXPECT_FALSE(comparer.unreadable[0] || comparer.unreadable[1]);
        }
    }
}

TEST(LineCompare, LinesThatNoLongerReadBackWholeAreNeitherSameNorDifferent) {
    ScratchDir dir;
    Settings s;
    const std::string bytes = "one\ntwo\nthree\nfour\n";  // B.TXT, left alone
    struct Case {
        const char* name;
        std::string loaded;  // A.TXT's bytes at the load
        std::string now;     // and after it
        int line;            // the pair asked for
        int expected;
    };
    const std::vector<Case> cases = {
        {"unchanged", bytes, bytes, 2, 1},
        {"cut after the line, before its line end", bytes, "one\ntwo\nthree", 2, -1},
        {"cut before the line", bytes, "one\n", 2, -1},
        {"cut within the line: a difference", bytes, "one\ntwo\nth", 2, 0},
        {"CR LF pair made LF and another byte", "one\ntwo\nthree\r\nfour\n",
         "one\ntwo\nthree\nXfour\n", 2, -1},
        {"CR LF pair unchanged", "one\ntwo\nthree\r\nfour\n", "one\ntwo\nthree\r\nfour\n", 2, 1},
        {"the last line without its line end", bytes, "one\ntwo\nthree\nfour", 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HashedTextFile f1;
        HashedTextFile f2;
        const std::string path = dir.write("A.TXT", c.loaded);
        ASSERT_EQ(f1.load(path.c_str(), &s, nullptr), 0);
        ASSERT_EQ(f2.load(dir.write("B.TXT", bytes).c_str(), &s, nullptr), 0);
        // Rewritten in place, so that the open file sees the new bytes.
        FILE* out = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(out, nullptr);
        std::fwrite(c.now.data(), 1, c.now.size(), out);
        std::fclose(out);
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.now.size())), 0);
        LineComparer comparer;
        ASSERT_EQ(comparer.prepare(&f1, &f2), 0);
        EXPECT_EQ(comparer.same(c.line, c.line), c.expected);
        EXPECT_EQ(comparer.unreadable[0], c.expected < 0);
        EXPECT_FALSE(comparer.unreadable[1]);
        EXPECT_FALSE(f1.readBackFailed) << "until the comparer marks it";
        comparer.markTexts();
        EXPECT_EQ(f1.readBackFailed, c.expected < 0);
        EXPECT_FALSE(f2.readBackFailed);
    }
}

TEST(LineCompare, FailedReadsAndNoMemory) {
    ScratchDir dir;
    Settings s;
    HashedTextFile f1;
    HashedTextFile f2;
    ASSERT_EQ(f1.load(dir.write("A.TXT", "same\n").c_str(), &s, nullptr), 0);
    ASSERT_EQ(f2.load(dir.write("B.TXT", "same\n").c_str(), &s, nullptr), 0);
    {
        LineComparer comparer;
        ASSERT_EQ(comparer.prepare(&f1, &f2), 0);
        hostSetReadFailure(2);
        EXPECT_EQ(comparer.same(0, 0), -1);
        hostSetReadFailure(0);
        comparer.markTexts();
        EXPECT_FALSE(f1.readBackFailed);
        EXPECT_TRUE(f2.readBackFailed);
    }
    const long live = liveAllocations();
    for (long n = 1; n <= 2; ++n) {
        setAllocationFailure(n);
        LineComparer comparer;
        EXPECT_EQ(comparer.prepare(&f1, &f2), 1);
        setAllocationFailure(0);
    }
    EXPECT_EQ(liveAllocations(), live);
}

}  // namespace
