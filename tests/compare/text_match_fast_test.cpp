// Tests of the indexed line searches: against the line-by-line scans on random pairs, and without memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compare/diff_list.h"
#include "compare/line_index.h"
#include "compare/text_match.h"
#include "console/progress.h"
#include "support/alloc.h"
#include "support/settings.h"
#include "text/hashed_text_file.h"

namespace {

struct Line {
    std::uint16_t crc16;
    std::uint32_t crc32;
};

// The blocks the indexes take when built: two for text 2's index, and one for text 1's
// sole lines, which are only built when some CRC-16 occurs once in each text (without
// one no line can be an anchor and the anchor search has nothing to look up).
long indexBlocks(const std::vector<Line>& t1, const std::vector<Line>& t2) {
    std::vector<int> in1(65536), in2(65536);
    for (const Line& l : t1) in1[l.crc16]++;
    for (const Line& l : t2) in2[l.crc16]++;
    for (int h = 0; h < 65536; h++) {
        if (in1[h] == 1 && in2[h] == 1) return 3;
    }
    return 2;
}

// A display that records every progress report.
class RecordingDisplay : public ProgressDisplay {
public:
    RecordingDisplay() : ProgressDisplay(1) {}
    void show(const char*) override {}
    int pollKey() override { return 0; }
    int progress(std::int32_t total, std::int32_t done) override {
        reports.push_back((static_cast<std::int64_t>(total) << 32) | static_cast<std::uint32_t>(done));
        return 0;
    }
    std::vector<std::int64_t> reports;
};

std::unique_ptr<HashedTextFile> tableOf(const std::vector<Line>& content) {
    std::unique_ptr<HashedTextFile> table(new HashedTextFile);
    EXPECT_NE(table, nullptr);
    if (content.size() > static_cast<std::size_t>(MAX_LINE_BLOCKS) * LINE_BLOCK_SIZE)
        table->flags = LINUX_VIEW;  // a table past the DOS view's limit
    for (size_t i = 0; i < content.size(); i++) {
        EXPECT_EQ(table->addLine(static_cast<std::int32_t>(i), content[i].crc16, content[i].crc32), 0);
        table->countOccurrence(content[i].crc16);
    }
    return table;
}

std::vector<std::int32_t> keysOf(HashedTextFile* table) {
    std::vector<std::int32_t> keys;
    for (std::int32_t i = 0; i < table->lineCount; i++) keys.push_back(table->entryAt(i)->key);
    return keys;
}

// Everything a comparison leaves behind that the index must not change.
struct Outcome {
    int result = 0;
    std::vector<std::int64_t> rows;  // index1, index2 and flags packed
    std::vector<std::int32_t> keys1, keys2;
    std::vector<std::int64_t> reports;
    long allocations = 0;
};

// How compareText is to search: always through the indexes, always line by line, or
// as it chooses by the texts' length.
constexpr std::int32_t INDEXED = 0, LITERAL = INT32_MAX, BY_LENGTH = -1;

Outcome compare(const std::vector<Line>& text1, const std::vector<Line>& text2, int contextLines,
                std::int32_t indexMinimum, bool withDisplay, long failAllocation = 0) {
    auto t1 = tableOf(text1);
    auto t2 = tableOf(text2);
    RecordingDisplay display;
    DiffList list;
    list.contextLines = static_cast<std::int16_t>(contextLines);
    Outcome out;
    list.setLineIndexMinimum(indexMinimum);
    setAllocationFailure(failAllocation);
    resetAllocationCount();
    out.result = list.compareText(t1.get(), t2.get(), withDisplay ? &display : nullptr);
    out.allocations = allocationCount();
    setAllocationFailure(0);
    for (int i = 0; i < list.count; i++) {
        const DiffRecord* r = list.recordAt(i);
        out.rows.push_back((static_cast<std::int64_t>(r->index1) << 40) ^
                           (static_cast<std::int64_t>(r->index2) << 8) ^ r->flags);
    }
    out.keys1 = keysOf(t1.get());
    out.keys2 = keysOf(t2.get());
    out.reports = display.reports;
    return out;
}

// A first difference between two outcomes, or an empty text.
std::string difference(const Outcome& fast, const Outcome& literal) {
    if (fast.result != literal.result) return "result";
    if (fast.rows != literal.rows) return "rows";
    if (fast.keys1 != literal.keys1) return "links of text 1";
    if (fast.keys2 != literal.keys2) return "links of text 2";
    if (fast.reports != literal.reports) return "progress reports";
    return "";
}

// Random texts. Lines come from a small alphabet of synthetic hashes, so that repeats,
// CRC-16 collisions with different CRC-32, empty lines, lines of CRC-16 0 (key 0,
// which reads as linked to line 0) and unique lines all occur; text 2 is text 1 with
// lines replaced, deleted and inserted, stretches rewritten and blocks moved.
class PairMaker {
public:
    explicit PairMaker(unsigned seed) : rng(seed) {}

    Line draw(int alphabetSize) {
        if (crowding > 0 && rng() % 8 < static_cast<std::uint32_t>(crowding)) {
            // A crowded CRC-16 (0x2222) or CRC-16 0, with CRC-32s from a pool that the
            // ordinary lines' CRC-32s overlap: many lines per bucket (sorted by CRC-32
            // in the index), repeats among them, and key-0 lines whose CRC-32 is also
            // that of a line of another CRC-16.
            std::uint32_t crc = static_cast<std::uint32_t>(rng() % static_cast<unsigned>(4 * alphabetSize)) * 8;
            if (spreadCrowded) crc *= 0x9E3779B1u;  // the same repeats, all four bytes used
            return {static_cast<std::uint16_t>(rng() % 2 != 0 ? 0x2222 : 0x0000), crc};
        }
        std::uint32_t r = rng() % 16;
        if (r < 4) {  // a line unique wherever it is placed, most likely in the whole pair
            std::uint32_t n = nextUnique++;
            return {static_cast<std::uint16_t>(0x4000 + (n % 0x8000)), 0x100000u + n};
        }
        if (r == 4) return {0xFFFF, 0xFFFFFFFFu};                   // empty
        if (r == 5) return {0x0000, static_cast<std::uint32_t>(7 + rng() % 2)};  // CRC-16 0
        // Pairs of lines share a CRC-16; their CRC-32s differ in the low 12 bits or
        // only above them (the index keeps the low bits of each line's CRC-32).
        std::uint32_t n = static_cast<std::uint32_t>(rng() % static_cast<unsigned>(alphabetSize));
        std::uint32_t crc = (n / 2) * 8 + (n % 2) * ((n / 2) % 2 != 0 ? 0x8000u : 1u);
        return {static_cast<std::uint16_t>(0x100 + n / 2), crc};
    }

    std::vector<Line> text(int length, int alphabetSize) {
        std::vector<Line> out;
        for (int i = 0; i < length; i++) out.push_back(draw(alphabetSize));
        return out;
    }

    std::vector<Line> edit(const std::vector<Line>& from, int alphabetSize) {
        std::vector<Line> out;
        std::uint32_t rate = 3 + rng() % 20;  // one edit in `rate` lines on average
        for (size_t i = 0; i < from.size(); i++) {
            if (rng() % rate != 0) {
                out.push_back(from[i]);
                continue;
            }
            switch (rng() % 5) {
                case 0: out.push_back(draw(alphabetSize)); break;
                case 1: break;
                case 2:
                    out.push_back(draw(alphabetSize));
                    out.push_back(from[i]);
                    break;
                case 3:  // a stretch rewritten
                    for (std::uint32_t n = rng() % 40; n > 0 && i < from.size(); n--, i++) {
                        out.push_back(draw(alphabetSize));
                    }
                    break;
                default: out.push_back(from[i]); out.push_back(from[i]);
            }
        }
        for (std::uint32_t moves = rng() % 3; moves > 0 && out.size() > 4; moves--) {
            size_t start = rng() % out.size();
            size_t length = 1 + rng() % (out.size() - start);
            std::vector<Line> block(out.begin() + start, out.begin() + start + length);
            out.erase(out.begin() + start, out.begin() + start + length);
            size_t to = rng() % (out.size() + 1);
            out.insert(out.begin() + to, block.begin(), block.end());
        }
        return out;
    }

    std::mt19937 rng;
    std::uint32_t nextUnique = 0;
    int crowding = 0;  // eighths of the lines drawn from the two crowded CRC-16s
    bool spreadCrowded = false;  // the crowded lines' CRC-32s spread over all 32 bits
};

std::string describe(const std::vector<Line>& text) {
    std::ostringstream out;
    for (const Line& line : text) out << std::hex << line.crc16 << "/" << line.crc32 << " ";
    return out.str();
}

// Pairs of a few lines to a few blocks of 512, with contextLines 0 to 3: the indexed
// searches must leave exactly the links, rows and progress reports of the line-by-line
// scans. Each size class uses its own alphabet, from a handful of lines to hundreds.
TEST(TextMatchFast, SameLinksRowsAndReportsAsLineByLineScans) {
    struct Size {
        int pairs, maxLength, alphabet;
    };
    const Size sizes[] = {{3000, 20, 4}, {3000, 60, 12}, {300, 700, 40}, {40, 1800, 300}};
    // Crafted first: a line of CRC-16 0 (key 0) agrees with line 0 of text 2, which
    // is linked to line 0 and so has key 0 too; the backward extension from the anchor
    // U then walks C back behind the mismatch, and the gap fill's scan from D can no
    // longer stop at C but runs off text 2.
    // In the third pair the gap fill then links text 2's x x beyond the old C, the
    // main loop resumes behind them, and a later gap seeks x from before them: linked
    // lines in the index must be passed over.
    const Line z = {0x0000, 9}, x = {0x1234, 1}, u = {0x4321, 2}, q = {0x5555, 3},
               y = {0x6666, 4}, w = {0x7777, 5};
    const std::vector<Line> crafted[][2] = {
        {{z, x, z, u}, {z, u}},
        {{z, x, x, z, u, x}, {z, u, x, x}},
        {{z, x, x, z, u, q, x, y, w}, {z, u, x, x, y, x, w}},
    };
    for (const auto& pair : crafted) {
        for (int ctx = 0; ctx <= 1; ctx++) {
            Outcome fast = compare(pair[0], pair[1], ctx, INDEXED, true);
            Outcome literal = compare(pair[0], pair[1], ctx, LITERAL, true);
            EXPECT_EQ(difference(fast, literal), "") << describe(pair[0]) << "/ " << describe(pair[1]);
        }
    }
    PairMaker maker(20240611);
    int indexedRuns = 0;
    for (const Size& size : sizes) {
        for (int n = 0; n < size.pairs; n++) {
            int length = static_cast<int>(maker.rng() % static_cast<unsigned>(size.maxLength + 1));
            std::vector<Line> t1 = maker.text(length, size.alphabet);
            std::vector<Line> t2 = maker.rng() % 10 == 0 ? maker.text(length, size.alphabet)
                                                          : maker.edit(t1, size.alphabet);
            if (maker.rng() % 2) std::swap(t1, t2);
            if (maker.rng() % 3 == 0) {  // both start with one line of CRC-16 0, as above
                t1.insert(t1.begin(), z);
                t2.insert(t2.begin(), z);
            }
            int ctx = static_cast<int>(maker.rng() % 4);
            bool withDisplay = maker.rng() % 4 != 0;
            Outcome fast = compare(t1, t2, ctx, INDEXED, withDisplay);
            Outcome literal = compare(t1, t2, ctx, LITERAL, withDisplay);
            ASSERT_EQ(difference(fast, literal), "")
                << "pair " << n << " of length " << size.maxLength << ", context " << ctx
                << "\n text 1: " << describe(t1) << "\n text 2: " << describe(t2);
            // Without a display the only allocations are the indexes (two blocks for
            // text 2, one for text 1 when a line can be unique, built at the first
            // mismatch) and the list's blocks: most indexed runs must really have built them.
            if (!withDisplay && fast.allocations != literal.allocations) {
                ASSERT_EQ(fast.allocations, literal.allocations + indexBlocks(t1, t2));
                indexedRuns++;
            }
        }
    }
    EXPECT_GT(indexedRuns, 1000);
}

// Without a display the pass links the agreeing lines of a stretch within both blocks
// in one loop and the gap fill looks at the first lines from the mismatch itself; with
// one it steps line by line through the progress reports. Both must leave the same
// links and rows, through the indexes or not, also where the stretches cross blocks
// of 512 lines, meet the anchor or end at the last line.
TEST(TextMatchFast, WithoutDisplaySameLinksAndRowsAsStepByStep) {
    struct Size {
        int pairs, maxLength, alphabet;
    };
    const Size sizes[] = {{2000, 40, 6}, {300, 1300, 40}, {60, 3000, 400}};
    PairMaker maker(20261226);
    for (const Size& size : sizes) {
        for (int n = 0; n < size.pairs; n++) {
            int length = static_cast<int>(maker.rng() % static_cast<unsigned>(size.maxLength + 1));
            std::vector<Line> t1 = maker.text(length, size.alphabet);
            std::vector<Line> t2 = maker.edit(t1, size.alphabet);
            if (maker.rng() % 2) std::swap(t1, t2);
            int ctx = static_cast<int>(maker.rng() % 4);
            Outcome stepped = compare(t1, t2, ctx, LITERAL, true);
            for (std::int32_t search : {INDEXED, LITERAL}) {
                Outcome quiet = compare(t1, t2, ctx, search, false);
                quiet.reports = stepped.reports;  // no display, no reports
                ASSERT_EQ(difference(quiet, stepped), "")
                    << "pair " << n << " of length " << size.maxLength << ", context " << ctx
                    << (search == INDEXED ? ", indexed" : ", line by line")
                    << "\n text 1: " << describe(t1) << "\n text 2: " << describe(t2);
            }
        }
    }
}

// Texts crowded into one CRC-16 and into CRC-16 0, alone and mixed with ordinary
// lines: buckets far above the size from which the index sorts them by CRC-32, repeats
// within them (linked slots to pass over), and key 0 taken both by unlinked lines and
// by the lines linked to line 0. Every key, row and progress report as line by line.
// The longest pairs crowd each of the two CRC-16s with thousands of lines.
TEST(TextMatchFast, CrowdedAndZeroCrc16sAsLineByLine) {
    struct Size {
        int pairs, maxLength, alphabet, crowding;
    };
    const Size sizes[] = {{3000, 10, 1, 8}, {3000, 16, 2, 7}, {400, 300, 20, 8}, {400, 300, 20, 4}, {60, 1800, 200, 8},
                          {60, 1800, 200, 6}, {60, 1800, 200, 2}, {20, 4000, 1000, 8},
                          // buckets of thousands of lines, cut by their CRC-32s' top bytes
                          {4, 24000, 3000, 8}};
    PairMaker maker(1515);
    int indexedRuns = 0;
    for (const Size& size : sizes) {
        maker.crowding = size.crowding;
        maker.spreadCrowded = size.maxLength > 20000;
        for (int n = 0; n < size.pairs; n++) {
            int length = static_cast<int>(maker.rng() % static_cast<unsigned>(size.maxLength + 1));
            std::vector<Line> t1 = maker.text(length, size.alphabet);
            std::vector<Line> t2 = maker.rng() % 10 == 0 ? maker.text(length, size.alphabet)
                                                          : maker.edit(t1, size.alphabet);
            if (maker.rng() % 2) std::swap(t1, t2);
            if (maker.rng() % 2 == 0) {  // a mismatch on line 0: text 1's line 0 linked late
                t2.insert(t2.begin(), maker.draw(size.alphabet));
            }
            int ctx = static_cast<int>(maker.rng() % 4);
            bool withDisplay = maker.rng() % 4 != 0;
            Outcome fast = compare(t1, t2, ctx, INDEXED, withDisplay);
            Outcome literal = compare(t1, t2, ctx, LITERAL, withDisplay);
            ASSERT_EQ(difference(fast, literal), "")
                << "pair " << n << " of length " << size.maxLength << ", crowding " << size.crowding
                << ", context " << ctx << "\n text 1: " << describe(t1) << "\n text 2: " << describe(t2);
            if (!withDisplay && fast.allocations != literal.allocations) indexedRuns++;
        }
    }
    EXPECT_GT(indexedRuns, 200);  // of about 250 runs without a display
}

// A crowded CRC-16 of a million lines: the gap fill seeks each changed line through
// the index by its CRC-32, and the rows are those of the few changes. (Line by line
// this pair takes minutes; the test would time out.)
TEST(TextMatchFast, MillionLinesOfOneCrc16) {
    for (std::uint16_t crowded : {std::uint16_t{0x2222}, std::uint16_t{0}}) {
        std::vector<Line> t1, t2;
        for (std::uint32_t i = 0; i < 1000000; i++) t1.push_back({crowded, i * 2654435761u});
        t2 = t1;
        for (std::uint32_t i = 500; i < t2.size(); i += 1000) t2[i].crc32 ^= 0x5A5A5A5Au;
        Outcome fast = compare(t1, t2, 0, INDEXED, false);
        ASSERT_EQ(fast.result, 0);
        std::size_t changed = 0;
        for (std::int64_t row : fast.rows) changed += (row & REC_DIFFERENT) != 0;
        EXPECT_EQ(fast.rows.size(), 1000000u) << crowded;
        EXPECT_EQ(changed, 1000u) << crowded;
    }
}

// Texts of more than 2^20 lines (the Linux view's tables) get the rows of the line by
// line scans through the index: line numbers beyond 20 bits in its slots.
TEST(TextMatchFast, MoreThan2To20LinesAsLineByLine) {
    PairMaker maker(2024);
    std::vector<Line> t1;
    for (std::uint32_t i = 0; i < 1100000; i++) {
        // Every CRC-16 taken by about 17 lines, a few of them repeats of earlier lines.
        std::uint32_t n = i % 97 == 0 ? i / 2 : i;
        t1.push_back({static_cast<std::uint16_t>(n * 40503u), n * 2654435761u});
    }
    std::vector<Line> t2 = t1;
    for (std::uint32_t at = 1048570; at < t2.size(); at += 9973) {  // changes past line 2^20 too
        t2[at].crc32 ^= 0x5A5A5A5Au;
        if (at % 3 == 0) t2.insert(t2.begin() + at, maker.draw(50));
        if (at % 3 == 1) t2.erase(t2.begin() + at + 1);
    }
    t2[7].crc32 ^= 1;
    Outcome fast = compare(t1, t2, 1, INDEXED, false);
    Outcome literal = compare(t1, t2, 1, LITERAL, false);
    ASSERT_EQ(fast.result, 0);
    EXPECT_EQ(difference(fast, literal), "");
    EXPECT_NE(fast.allocations, literal.allocations) << "the index was built";
}

// The index's filter changes no answer: lookups of pairs held, held before a link, and
// never held (most of them), in texts of few and of many extra bucket bits, give the
// lines the index gives without it.
TEST(TextMatchFast, IndexFilterGivesTheSameAnswers) {
    for (std::uint32_t lines : {70000u, 1100000u}) {
        std::mt19937 rng(lines);
        std::vector<Line> content;
        for (std::uint32_t i = 0; i < lines; i++) {
            std::uint32_t n = rng() % (lines / 2);  // repeats, and pairs no line has
            content.push_back({static_cast<std::uint16_t>(n % 7 == 0 ? 0 : n * 40503u), n * 2654435761u});
        }
        auto table = tableOf(content);
        LineIndex plain, filtered;
        ASSERT_EQ(plain.build(table.get()), 0);
        ASSERT_EQ(filtered.build(table.get()), 0);
        ASSERT_EQ(filtered.addFilter(), 0);
        ASSERT_TRUE(filtered.hasFilter());
        for (std::uint32_t i = 0; i < lines; i += 5) table->entryAt(static_cast<std::int32_t>(i))->key = 1;
        long found = 0;
        for (int q = 0; q < 400000; q++) {
            std::uint32_t n = rng() % lines;  // half of them pairs no line has
            std::int32_t k = -static_cast<std::int32_t>(static_cast<std::uint16_t>(n % 7 == 0 ? 0 : n * 40503u));
            std::uint32_t crc = n * 2654435761u;
            std::int32_t from = static_cast<std::int32_t>(rng() % lines);
            std::int32_t limit = from + static_cast<std::int32_t>(rng() % (lines - from + 1));
            std::int32_t expected = plain.find(k, crc, from, limit);
            ASSERT_EQ(filtered.find(k, crc, from, limit), expected) << lines << " " << n;
            found += expected < limit;
        }
        EXPECT_GT(found, 20000) << "held pairs were looked up";
    }
}

// Without memory for an index the scans run line by line and give the same rows.
TEST(TextMatchFast, IndexWithoutMemoryGivesTheSameRows) {
    PairMaker maker(7);
    for (int n = 0; n < 200; n++) {
        std::vector<Line> t1 = maker.text(1 + static_cast<int>(maker.rng() % 1200), 30);
        std::vector<Line> t2 = maker.edit(t1, 30);
        t2.insert(t2.begin(), Line{0x3FFF, 0xABCDEF});  // a mismatch at once: the indexes are built
        Outcome literal = compare(t1, t2, 1, LITERAL, false);
        for (long failing = 1; failing <= 3; failing++) {
            long live = liveAllocations();
            Outcome out = compare(t1, t2, 1, INDEXED, false, failing);
            EXPECT_EQ(liveAllocations(), live) << "pair " << n << " failing " << failing;
            ASSERT_EQ(difference(out, literal), "") << "pair " << n << " failing " << failing;
            // The failing call was one of the indexes' (text 2's gives up at its first
            // failure, text 1's is then still built), not one of the list's blocks.
            EXPECT_EQ(out.allocations, literal.allocations + (failing == 1 ? 2 : 3)) << "pair " << n;
        }
    }
}

// By default only texts of 4,096 lines or more (both together) get the indexes, and
// only when they differ.
TEST(TextMatchFast, IndexesOnlyForLongTexts) {
    PairMaker maker(11);
    struct Case {
        int length;  // of each text
        long extraAllocations;
    };
    const Case cases[] = {{100, 0}, {2047, 0}, {2048, 3}, {5000, 3}};
    for (const Case& c : cases) {
        std::vector<Line> t1 = maker.text(c.length, 50);
        std::vector<Line> t2 = maker.text(c.length, 50);
        Outcome chosen = compare(t1, t2, 1, BY_LENGTH, false);
        Outcome literal = compare(t1, t2, 1, LITERAL, false);
        EXPECT_EQ(difference(chosen, literal), "") << c.length;
        EXPECT_EQ(chosen.allocations,
                  literal.allocations + (c.extraAllocations > 0 ? indexBlocks(t1, t2) : 0))
            << c.length;
        Outcome same = compare(t1, t1, 1, INDEXED, false);
        Outcome sameLiteral = compare(t1, t1, 1, LITERAL, false);
        EXPECT_EQ(same.allocations, sameLiteral.allocations) << c.length;
    }
}

}  // namespace
