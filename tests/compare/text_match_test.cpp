// Tests of text line matching: worked examples, the CRC-16 0 rows, stopping, and random pairs.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compare/diff_list.h"
#include "compare/line_cursor.h"
#include "console/packed_text.h"
#include "console/progress.h"
#include "support/string.h"
#include "text/crc.h"
#include "text/hashed_text_file.h"

namespace {

struct Line {
    std::uint16_t crc16;
    std::uint32_t crc32;
};

struct Row {
    int index1;
    int index2;
    int flags;
    bool operator==(const Row& o) const {
        return index1 == o.index1 && index2 == o.index2 && flags == o.flags;
    }
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << "(" << r.index1 << "," << r.index2 << ",0x" << std::hex << r.flags << std::dec
               << ")";
}

Line hashOf(const std::string& text) {
    std::uint16_t c16 = 0xFFFF;
    std::uint32_t c32 = 0xFFFFFFFFu;
    for (unsigned char ch : text) {
        c16 = crc16Update(c16, ch);
        c32 = crc32Update(c32, ch);
    }
    return {c16, c32};
}

// Lines from words separated by blanks; "_" stands for an empty line.
std::vector<Line> lines(const std::string& words) {
    std::vector<Line> out;
    std::istringstream in(words);
    std::string word;
    while (in >> word) out.push_back(hashOf(word == "_" ? "" : word));
    return out;
}

std::unique_ptr<HashedTextFile> tableOf(const std::vector<Line>& content) {
    std::unique_ptr<HashedTextFile> table(new HashedTextFile);
    EXPECT_NE(table, nullptr);
    for (size_t i = 0; i < content.size(); i++) {
        EXPECT_EQ(table->addLine(static_cast<std::int32_t>(i * 10), content[i].crc16,
                                 content[i].crc32),
                  0);
        table->countOccurrence(content[i].crc16);
    }
    return table;
}

// A display that records what it is told and asks to stop at progress call stopAt.
class FakeDisplay : public ProgressDisplay {
public:
    explicit FakeDisplay(long stopAtCall = 0) : ProgressDisplay(1), stopAt(stopAtCall) {}
    void show(const char* text) override { shown.push_back(text != nullptr ? text : "(null)"); }
    int pollKey() override { return 0; }
    int progress(std::int32_t total, std::int32_t done) override {
        calls++;
        totals.push_back(total);
        dones.push_back(done);
        return stopAt != 0 && calls >= stopAt ? 1 : 0;
    }
    long stopAt;
    long calls = 0;
    std::vector<std::string> shown;
    std::vector<std::int32_t> totals;
    std::vector<std::int32_t> dones;
};

struct Outcome {
    int result;
    std::vector<Row> rows;
};

Outcome compare(const std::vector<Line>& text1, const std::vector<Line>& text2, int contextLines,
                ProgressDisplay* display = nullptr) {
    auto t1 = tableOf(text1);
    auto t2 = tableOf(text2);
    DiffList list;
    list.contextLines = static_cast<std::int16_t>(contextLines);
    Outcome out;
    out.result = list.compareText(t1.get(), t2.get(), display);
    for (int i = 0; i < list.count; i++) {
        DiffRecord* r = list.recordAt(i);
        out.rows.push_back({r->index1, r->index2, r->flags});
    }
    return out;
}

// Ends the test program with a message when a comparison runs for more than a few
// seconds: a comparison that never ends must fail, not hang.
const char* watchedCase = "";
extern "C" void watchdogExpired(int) {
    const char* head = "watchdog: comparison did not end: ";
    if (write(2, head, std::strlen(head)) < 0 ||
        write(2, watchedCase, std::strlen(watchedCase)) < 0 || write(2, "\n", 1) < 0) {
    }
    _exit(3);
}
struct Watchdog {
    explicit Watchdog(unsigned seconds) {
        signal(SIGALRM, watchdogExpired);
        alarm(seconds);
    }
    ~Watchdog() { alarm(0); }
};

struct Case {
    const char* name;
    std::vector<Line> text1;
    std::vector<Line> text2;
    int contextLines;
    std::vector<Row> rows;
};

TEST(TextMatch, WorkedExamples) {
    const Line p = {0x1234, 1}, q = {0x1234, 2};  // equal CRC-16, different CRC-32
    const Line a = hashOf("a"), u = hashOf("u");
    const Case cases[] = {
        {"one line replaced", lines("a b c d e"), lines("a b X d e"), 1,
         {{0, 0, 0x00}, {1, 1, 0x40}, {2, 2, 0x41}, {3, 3, 0x40}, {4, 4, 0x00}}},
        {"one line replaced, no context", lines("a b c d e"), lines("a b X d e"), 0,
         {{0, 0, 0x00}, {1, 1, 0x00}, {2, 2, 0x41}, {3, 3, 0x00}, {4, 4, 0x00}}},
        {"three lines against one", lines("a X Y Z b"), lines("a P b"), 1,
         {{0, 0, 0x40}, {1, 1, 0x41}, {2, -1, 0x41}, {3, -1, 0x41}, {4, 2, 0x40}}},
        {"lines added at the end", lines("a b c"), lines("a b c d e"), 1,
         {{0, 0, 0x00}, {1, 1, 0x00}, {2, 2, 0x40}, {-1, 3, 0x41}, {-1, 4, 0x41}}},
        {"lines removed at the end", lines("a b c d e"), lines("a b c"), 1,
         {{0, 0, 0x00}, {1, 1, 0x00}, {2, 2, 0x40}, {3, -1, 0x41}, {4, -1, 0x41}}},
        {"moved block", lines("a b c d e f"), lines("a e f b c d"), 1,
         {{0, 0, 0x40}, {-1, 1, 0x41}, {-1, 2, 0x41}, {1, 3, 0x40}, {2, 4, 0x00},
          {3, 5, 0x40}, {4, -1, 0x41}, {5, -1, 0x41}}},
        {"empty line as anchor", lines("X _ Z U"), lines("Y _ W U"), 1,
         {{0, 0, 0x41}, {1, 1, 0x40}, {2, 2, 0x41}, {3, 3, 0x40}}},
        {"late link", lines("X _ _ U1"), lines("Y _ W _ U1"), 1,
         {{0, 0, 0x41}, {1, 1, 0x40}, {-1, 2, 0x41}, {2, 3, 0x40}, {3, 4, 0x00}}},
        {"empty text 1", {}, lines("a b c"), 1, {{-1, 0, 0x41}, {-1, 1, 0x41}, {-1, 2, 0x41}}},
        {"empty text 2", lines("a _ a"), {}, 1, {{0, -1, 0x41}, {1, -1, 0x41}, {2, -1, 0x41}}},
        {"both empty", {}, {}, 1, {}},
        {"identical with repeats", lines("a b a _ b _"), lines("a b a _ b _"), 2,
         {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}, {5, 5, 0}}},
        // b's partner lies in text 2 before the second mismatch, so X finds none.
        {"partner behind the mismatch", lines("a b X c"), lines("a X b c"), 0,
         {{0, 0, 0}, {-1, 1, 0x41}, {1, 2, 0}, {2, -1, 0x41}, {3, 3, 0}}},
        // No unique line after the mismatch: the last lines stand in for the anchor.
        {"last lines as anchor", lines("a P Q e e"), lines("a R e e"), 0,
         {{0, 0, 0}, {1, 1, 0x41}, {2, -1, 0x41}, {3, 2, 0}, {4, 3, 0}}},
        {"last lines differ", lines("a P Q"), lines("a R S"), 0,
         {{0, 0, 0}, {1, 1, 0x41}, {2, 2, 0x41}}},
        // Mismatch on the last line of text 1 and no anchor: Z is never linked.
        {"no anchor on the last line", lines("a Z"), lines("a Y Y Z Z"), 0,
         {{0, 0, 0}, {1, 1, 0x41}, {-1, 2, 0x41}, {-1, 3, 0x41}, {-1, 4, 0x41}}},
        // d occurs twice in each text, so it is never an anchor; the gap fill links it.
        {"gap fill links repeated lines", lines("a X d d u"), lines("a d d Y u"), 0,
         {{0, 0, 0}, {1, -1, 0x41}, {2, 1, 0}, {3, 2, 0}, {-1, 3, 0x41}, {4, 4, 0}}},
        {"CRC-16 collision", {a, p, u}, {a, q, u}, 0, {{0, 0, 0}, {1, 1, 0x41}, {2, 2, 0}}},
        {"CRC-16 and CRC-32 equal", {a, p, u}, {a, p, u}, 0, {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}},
    };
    for (const Case& c : cases) {
        Outcome out = compare(c.text1, c.text2, c.contextLines);
        EXPECT_EQ(out.result, 0) << c.name;
        EXPECT_EQ(out.rows, c.rows) << c.name;
    }
}

TEST(TextMatch, LinksWrittenIntoTheTables) {
    // Moved block: b c d are linked by stepping from the anchor b; e and f stay unlinked.
    auto t1 = tableOf(lines("a b c d e f"));
    auto t2 = tableOf(lines("a e f b c d"));
    DiffList list;
    ASSERT_EQ(list.compareText(t1.get(), t2.get(), nullptr), 0);
    const int partner1[] = {0, 3, 4, 5, -1, -1};
    const int partner2[] = {0, -1, -1, 1, 2, 3};
    for (int i = 0; i < 6; i++) {
        int k1 = t1->entryAt(i)->key, k2 = t2->entryAt(i)->key;
        EXPECT_TRUE(partner1[i] < 0 ? k1 < 0 : k1 == partner1[i]) << "text 1 line " << i << " key " << k1;
        EXPECT_TRUE(partner2[i] < 0 ? k2 < 0 : k2 == partner2[i]) << "text 2 line " << i << " key " << k2;
    }
}

TEST(TextMatch, LinesWithCrc16ZeroEndAndPairTruly) {
    // A CRC-16 of 0 gives key 0, which reads as a link to line 0 of text 1.
    const Line zero = hashOf("%(y"), b = hashOf("b"), c = hashOf("c");
    const Line otherZero = {0, zero.crc32 ^ 1};
    ASSERT_EQ(zero.crc16, 0);
    const Case cases[] = {
        {"one zero line", {b}, {zero, b}, 1, {{-1, 0, 0x41}, {0, 1, 0x40}}},
        {"two zero lines", {b}, {zero, zero, b}, 0, {{-1, 0, 0x41}, {-1, 1, 0x41}, {0, 2, 0}}},
        {"zero line, then more", {b, c}, {zero, b, c}, 1,
         {{-1, 0, 0x41}, {0, 1, 0x40}, {1, 2, 0}}},
        // An unlinked zero line of text 1 facing line 0 of text 2 is not its partner.
        {"zero line facing line 0", {zero, b}, {b}, 1, {{0, -1, 0x41}, {1, 0, 0x40}}},
        {"two different zero lines", {zero}, {otherZero}, 1, {{0, -1, 0x41}, {-1, 0, 0x41}}},
        {"the same zero line", {zero, b}, {zero, c}, 0, {{0, 0, 0}, {1, 1, 0x41}}},
    };
    for (const Case& cs : cases) {
        watchedCase = cs.name;
        Watchdog watchdog(5);
        Outcome out = compare(cs.text1, cs.text2, cs.contextLines);
        EXPECT_EQ(out.result, 0) << cs.name;
        EXPECT_EQ(out.rows, cs.rows) << cs.name;
    }
}

TEST(TextMatch, StopRequestDuringLinkingLeavesTheListEmpty) {
    struct Pair {
        std::vector<Line> text1, text2;
    };
    const Pair pairs[] = {
        {lines("a b c d e f"), lines("a e f b c d")},          // anchor search, cross check
        {lines("a X d d u"), lines("a d d Y u")},              // gap fill with links
        {lines("a b X c"), lines("a X b c")},                  // failed scans
    };
    for (const Pair& p : pairs) {
        FakeDisplay counting;
        Outcome full = compare(p.text1, p.text2, 1, &counting);
        ASSERT_EQ(full.result, 0);
        ASSERT_GT(counting.calls, 3);
        ASSERT_EQ(counting.shown.size(), 1u);
        EXPECT_EQ(counting.shown[0], String(&MSG_MATCHING_LINES).text());
        // Every report counts against both texts, but the last, which says "done".
        const std::int32_t total = static_cast<std::int32_t>(p.text1.size() + p.text2.size());
        for (long i = 0; i + 1 < counting.calls; i++) {
            EXPECT_EQ(counting.totals[i], total);
            EXPECT_LE(counting.dones[i], total);
        }
        EXPECT_EQ(counting.totals.back(), 1);
        EXPECT_EQ(counting.dones.back(), 1);
        for (long stopAt = 1; stopAt <= counting.calls; stopAt++) {
            FakeDisplay stopping(stopAt);
            Outcome out = compare(p.text1, p.text2, 1, &stopping);
            EXPECT_EQ(out.result, -1) << "stop at call " << stopAt;
            EXPECT_TRUE(out.rows.empty()) << "stop at call " << stopAt;
            EXPECT_EQ(stopping.calls, stopAt);
        }
    }
}

// ---------------------------------------------------------------------------------
// Random pairs. Lines are drawn from a small alphabet of hashes so that repeats, empty
// lines, CRC-16 collisions with different CRC-32 and unique lines all occur; text 2 is
// text 1 edited (lines replaced, inserted, deleted, a block moved) or drawn afresh.

struct Alphabet {
    std::vector<Line> common;  // lines that repeat
    std::uint32_t nextUnique;  // counter for lines that occur only where placed
};

Line drawLine(std::mt19937& rng, Alphabet& alphabet) {
    if (rng() % 4 == 0) {
        std::uint32_t n = alphabet.nextUnique++;
        return {static_cast<std::uint16_t>(0x8000 + (n & 0x3FFF)), 0x10000u + n};
    }
    return alphabet.common[rng() % alphabet.common.size()];
}

std::vector<Line> drawText(std::mt19937& rng, Alphabet& alphabet, int length) {
    std::vector<Line> text;
    for (int i = 0; i < length; i++) text.push_back(drawLine(rng, alphabet));
    return text;
}

std::vector<Line> edit(std::mt19937& rng, Alphabet& alphabet, const std::vector<Line>& text) {
    if (rng() % 8 == 0) return drawText(rng, alphabet, static_cast<int>(rng() % 24));
    std::vector<Line> out;
    for (const Line& line : text) {
        switch (rng() % 10) {
            case 0: out.push_back(drawLine(rng, alphabet)); break;  // replaced
            case 1: break;                                          // deleted
            case 2:                                                 // inserted before
                out.push_back(drawLine(rng, alphabet));
                out.push_back(line);
                break;
            default: out.push_back(line);
        }
    }
    if (out.size() > 4 && rng() % 3 == 0) {  // move a block
        size_t from = rng() % out.size();
        size_t length = 1 + rng() % (out.size() - from);
        std::vector<Line> block(out.begin() + from, out.begin() + from + length);
        out.erase(out.begin() + from, out.begin() + from + length);
        size_t to = rng() % (out.size() + 1);
        out.insert(out.begin() + to, block.begin(), block.end());
    }
    return out;
}

// The context rule, written independently of the list: a difference is 0x41; an equal
// row within contextLines rows of a difference, before or after it, is 0x40.
std::vector<int> expectedFlags(const std::vector<int>& differs, int contextLines) {
    int n = static_cast<int>(differs.size());
    std::vector<int> flags(n, 0);
    for (int i = 0; i < n; i++) {
        if (differs[i]) {
            flags[i] = 0x41;
            continue;
        }
        for (int j = i - contextLines; j <= i + contextLines; j++) {
            if (j >= 0 && j < n && differs[j]) flags[i] = 0x40;
        }
    }
    return flags;
}

// Checks every property of one comparison; returns a description of the first
// violation, or an empty text.
std::string violation(const std::vector<Line>& t1, const std::vector<Line>& t2, int ctx,
                      const Outcome& out, long progressCalls, long watchdogCalls) {
    if (out.result != 0) {
        return progressCalls >= watchdogCalls ? "linking did not end" : "result not 0";
    }
    int next1 = 0, next2 = 0;
    std::vector<int> differs;
    for (const Row& r : out.rows) {
        std::ostringstream where;
        where << "row " << r;
        if (r.index1 < 0 && r.index2 < 0) return where.str() + ": -1 on both sides";
        if (r.index1 >= 0 && r.index1 != next1++) return where.str() + ": text 1 out of order";
        if (r.index2 >= 0 && r.index2 != next2++) return where.str() + ": text 2 out of order";
        if (r.flags != 0x00 && r.flags != 0x40 && r.flags != 0x41) return where.str() + ": flags";
        bool equal = (r.flags & REC_DIFFERENT) == 0;
        if (equal && (r.index1 < 0 || r.index2 < 0)) return where.str() + ": one-sided equal";
        if (equal && (t1[r.index1].crc16 != t2[r.index2].crc16 ||
                      t1[r.index1].crc32 != t2[r.index2].crc32)) {
            return where.str() + ": equal row of different lines";
        }
        differs.push_back(equal ? 0 : 1);
    }
    if (next1 != static_cast<int>(t1.size())) return "a line of text 1 is missing";
    if (next2 != static_cast<int>(t2.size())) return "a line of text 2 is missing";
    std::vector<int> expected = expectedFlags(differs, ctx);
    for (size_t i = 0; i < out.rows.size(); i++) {
        if (out.rows[i].flags != expected[i]) {
            std::ostringstream where;
            where << "row " << i << " flags 0x" << std::hex << out.rows[i].flags << ", expected 0x"
                  << expected[i];
            return where.str();
        }
    }
    return "";
}

std::string describe(const std::vector<Line>& text) {
    std::ostringstream out;
    for (const Line& line : text) out << std::hex << line.crc16 << "/" << line.crc32 << " ";
    return out.str();
}

void runRandomPairs(const std::vector<Line>& common, unsigned seed, int pairs) {
    std::mt19937 rng(seed);
    Alphabet alphabet{common, 0};
    for (int n = 0; n < pairs; n++) {
        std::vector<Line> t1 = drawText(rng, alphabet, static_cast<int>(rng() % 24));
        std::vector<Line> t2 = edit(rng, alphabet, t1);
        if (rng() % 2) std::swap(t1, t2);
        int ctx = static_cast<int>(rng() % 4);
        // Linking reports progress at every step, so a bound on the reports bounds
        // the rounds of its loops.
        const long watchdogCalls = 200000;
        FakeDisplay display(watchdogCalls);
        Outcome out = compare(t1, t2, ctx, &display);
        std::string problem = violation(t1, t2, ctx, out, display.calls, watchdogCalls);
        ASSERT_EQ(problem, "") << "pair " << n << " seed " << seed << " context " << ctx
                               << "\n text 1: " << describe(t1) << "\n text 2: " << describe(t2);
    }
}

const Line EMPTY = {0xFFFF, 0xFFFFFFFFu};

TEST(TextMatch, RandomPairsKeepEveryProperty) {
    const std::vector<Line> common = {
        EMPTY,          {0x1111, 1}, {0x1111, 2}, {0x2222, 3}, {0x2222, 4},
        {0x3333, 5},    {0x4444, 6}, {0x5555, 7}, {0x6666, 8}, hashOf("a")};
    watchedCase = "random pairs";
    Watchdog watchdog(20);
    runRandomPairs(common, 1, 4000);
    runRandomPairs(common, 2, 4000);
}

// Lines whose CRC-16 is 0 carry key 0, which reads as a link to line 0 before they
// are linked: the rows must still cover both texts once, in order, and end.
TEST(TextMatch, RandomPairsWithCrc16ZeroLines) {
    const std::vector<Line> common = {
        EMPTY, {0x0000, 100}, {0x0000, 101}, {0x1111, 1}, {0x1111, 2}, {0x2222, 3}, {0x3333, 5}};
    watchedCase = "random pairs with CRC-16 0";
    Watchdog watchdog(20);
    runRandomPairs(common, 3, 4000);
    runRandomPairs(common, 4, 4000);
}

}  // namespace
