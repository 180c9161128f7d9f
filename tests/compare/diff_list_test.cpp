// Tests of the difference list: blocks, lookup by position, context marking, out of memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compare/diff_list.h"
#include "support/alloc.h"

namespace {

// Appends one record per character of states ('0' equal, '1' different) and returns
// the flags of all records in order.
std::vector<int> flagsFor(const std::string& states, int contextLines) {
    DiffList list;
    list.contextLines = static_cast<std::int16_t>(contextLines);
    for (size_t i = 0; i < states.size(); i++) {
        list.state = states[i] == '1' ? 1 : 0;
        EXPECT_EQ(list.append(static_cast<int>(i), static_cast<int>(i)), 0);
    }
    std::vector<int> flags;
    for (int i = 0; i < list.count; i++) flags.push_back(list.recordAt(i)->flags);
    return flags;
}

TEST(DiffList, RecordIsFifteenBytesBackToBack) {
    EXPECT_EQ(sizeof(DiffRecord), 15u);
    DiffList list;
    list.append(1, 2);
    list.append(3, 4);
    EXPECT_EQ(reinterpret_cast<char*>(list.recordAt(1)) - reinterpret_cast<char*>(list.recordAt(0)), 15);
}

TEST(DiffList, EmptyAndOutOfRangePositions) {
    DiffList list;
    EXPECT_EQ(list.recordAt(0), nullptr);
    EXPECT_EQ(list.index1At(0), -1);
    EXPECT_EQ(list.index2At(0), -1);
    list.append(5, 6);
    for (int position : {-1, -1024, 1, 1024}) {
        EXPECT_EQ(list.recordAt(position), nullptr) << position;
        EXPECT_EQ(list.index1At(position), -1) << position;
    }
    EXPECT_EQ(list.index1At(0), 5);
    EXPECT_EQ(list.index2At(0), 6);
}

TEST(DiffList, BlocksOf1024AcrossBoundaries) {
    DiffList list;
    const int n = 2 * DIFF_BLOCK_RECORDS + 5;
    for (int i = 0; i < n; i++) ASSERT_EQ(list.append(i, -i), 0);
    EXPECT_EQ(list.count, n);
    ASSERT_NE(list.first, nullptr);
    EXPECT_EQ(list.first->used, DIFF_BLOCK_RECORDS);
    EXPECT_EQ(list.first->prev, nullptr);
    ASSERT_NE(list.first->next, nullptr);
    EXPECT_EQ(list.first->next->prev, list.first);
    EXPECT_EQ(list.first->next->next->used, 5);
    EXPECT_EQ(list.first->next->next->next, nullptr);
    for (int position : {0, 1023, 1024, 2047, 2048, n - 1}) {
        EXPECT_EQ(list.index1At(position), position);
        EXPECT_EQ(list.index2At(position), -position);
    }
    EXPECT_EQ(list.recordAt(1024), &list.first->next->records[0]);
    EXPECT_EQ(list.current, list.first->next);  // lookup leaves the record's block
    EXPECT_EQ(list.recordAt(n), nullptr);
}

TEST(DiffList, ClearFreesBlocksAndKeepsCounters) {
    long before = liveAllocations();
    {
        DiffList list;
        list.contextLines = 3;
        list.state = 1;
        // Lines two apart: rows that do not continue each other take a record each.
        for (int i = 0; i < 1500; i++) list.append(2 * i, 2 * i);
        EXPECT_EQ(liveAllocations(), before + 2);
        list.clear();
        EXPECT_EQ(liveAllocations(), before);
        EXPECT_EQ(list.first, nullptr);
        EXPECT_EQ(list.current, nullptr);
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(list.state, 1);
        EXPECT_EQ(list.lastState, 1);
        EXPECT_EQ(list.contextLines, 3);
        list.append(7, 8);
        EXPECT_EQ(list.index1At(0), 7);
    }
    EXPECT_EQ(liveAllocations(), before);
}

TEST(DiffList, ContextMarking) {
    struct Case {
        const char* states;
        int contextLines;
        std::vector<int> flags;
    };
    const Case cases[] = {
        {"00100", 1, {0x00, 0x40, 0x41, 0x40, 0x00}},
        {"00100", 0, {0x00, 0x00, 0x41, 0x00, 0x00}},
        {"0001100000", 2, {0x00, 0x40, 0x40, 0x41, 0x41, 0x40, 0x40, 0x00, 0x00, 0x00}},
        // Fewer than 2 x contextLines equal rows between two differences: all shown.
        {"1000100", 2, {0x41, 0x40, 0x40, 0x40, 0x41, 0x40, 0x40}},
        {"10001", 1, {0x41, 0x40, 0x00, 0x40, 0x41}},
        // A difference first: nothing before it to mark.
        {"1100", 3, {0x41, 0x41, 0x40, 0x40}},
        {"111", 1, {0x41, 0x41, 0x41}},
        {"000", 2, {0x00, 0x00, 0x00}},
        {"01010", 1, {0x40, 0x41, 0x40, 0x41, 0x40}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flagsFor(c.states, c.contextLines), c.flags)
            << c.states << " with " << c.contextLines;
    }
}

TEST(DiffList, HasDifferenceLooksAtEveryRecordButNotAtContext) {
    struct Case {
        std::string states;  // '0' equal, '1' different, as in flagsFor
        bool markShown;      // every equal record marked REC_SHOWN afterwards
        bool different;
    };
    const Case cases[] = {
        {"", false, false},
        {"0", false, false},
        // Equal records listed as context (or by /A) are no difference.
        {"00000", true, false},
        {"1", false, true},
        {"00100", false, true},
        {"00001", true, true},
        // The only difference in the third block, far from the first.
        {std::string(2500, '0') + "1" + std::string(10, '0'), false, true},
        {std::string(3 * DIFF_BLOCK_RECORDS, '0'), true, false},
    };
    for (const Case& c : cases) {
        DiffList list;
        list.contextLines = 1;
        for (size_t i = 0; i < c.states.size(); i++) {
            list.state = c.states[i] == '1' ? 1 : 0;
            ASSERT_EQ(list.append(static_cast<int>(i), static_cast<int>(i)), 0);
        }
        if (c.markShown) {
            for (std::int32_t i = 0; i < list.count; i++) list.recordAt(i)->flags |= REC_SHOWN;
        }
        // A lookup of the first record leaves `current` on the first block; the answer
        // must not depend on where the last lookup stopped.
        list.recordAt(0);
        EXPECT_EQ(list.hasDifference(), c.different) << c.states.size() << " records";
        list.clear();
        EXPECT_FALSE(list.hasDifference()) << "after clear";
    }
}

TEST(DiffList, BackwardWalkLongerThanOneBlock) {
    // 2100 equal records over three blocks, then a difference with 1500 lines of context.
    std::string states(2100, '0');
    states += '1';
    std::vector<int> flags = flagsFor(states, 1500);
    ASSERT_EQ(flags.size(), 2101u);
    for (int i = 0; i < 2100; i++) {
        ASSERT_EQ(flags[i], i >= 600 ? 0x40 : 0x00) << i;
    }
    EXPECT_EQ(flags[2100], 0x41);
    // Two differences 1030 equal records apart, across the block boundary at 1024:
    // the forward context of the first and the backward walk of the second meet.
    states = std::string(3, '0') + "1" + std::string(1030, '0') + "1" + std::string(3, '0');
    flags = flagsFor(states, 600);
    for (int i = 0; i < 3; i++) EXPECT_EQ(flags[i], 0x40) << i;
    for (int i = 4; i < 1034; i++) ASSERT_EQ(flags[i], 0x40) << i;
    EXPECT_EQ(flags[1034], 0x41);
    for (int i = 1035; i < 1038; i++) EXPECT_EQ(flags[i], 0x40) << i;
}

TEST(DiffList, FailedAllocationStoresNothing) {
    DiffList list;
    list.state = 1;
    setAllocationFailure(1);
    EXPECT_EQ(list.append(1, 1), 1);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.lastState, 0);  // nothing changes, not even the state bookkeeping
    for (int i = 0; i < DIFF_BLOCK_RECORDS; i++) ASSERT_EQ(list.append(2 * i, 2 * i), 0);
    list.state = 0;
    setAllocationFailure(1);
    EXPECT_EQ(list.append(5, 5), 1);
    setAllocationFailure(0);
    EXPECT_EQ(list.count, DIFF_BLOCK_RECORDS);
    EXPECT_EQ(list.first->next, nullptr);
    EXPECT_EQ(list.lastState, 1);
    EXPECT_EQ(list.append(6, 6), 0);
    EXPECT_EQ(list.index1At(DIFF_BLOCK_RECORDS), 6);
    EXPECT_EQ(list.recordAt(DIFF_BLOCK_RECORDS)->flags, 0x00);
}

// A record lost for want of memory is remembered until the next clear: the list then
// cannot tell "no difference", as here, where the only difference was the lost record.
TEST(DiffList, LostRecordIsRememberedUntilClear) {
    DiffList list;
    EXPECT_FALSE(list.recordsLost);
    list.state = 1;
    setAllocationFailure(1);
    EXPECT_EQ(list.append(0, 0), 1);
    setAllocationFailure(0);
    list.state = 0;
    for (int i = 1; i < 5; i++) ASSERT_EQ(list.append(i, i), 0);
    EXPECT_TRUE(list.recordsLost);
    EXPECT_FALSE(list.hasDifference());
    list.clear();
    EXPECT_FALSE(list.recordsLost);
    // Appends that find memory do not set it.
    for (int i = 0; i < DIFF_BLOCK_RECORDS + 1; i++) ASSERT_EQ(list.append(i, i), 0);
    EXPECT_FALSE(list.recordsLost);
}

// One record per row, as the list kept it before runs shared a record: the model the
// list's rows must match.
struct RowModel {
    struct Row {
        std::int32_t index1, index2;
        int flags;
    };
    std::vector<Row> rows;
    int state = 0, lastState = 0, contextLeft = 0, contextLines = 0;

    void append(std::int32_t index1, std::int32_t index2) {
        int flags = state != 0 ? (state | REC_SHOWN) : 0;
        if (contextLeft > 0) {
            contextLeft--;
            flags |= REC_SHOWN;
        }
        rows.push_back({index1, index2, flags});
        if (state == lastState) return;
        lastState = state;
        if (state & REC_DIFFERENT) {
            for (int at = static_cast<int>(rows.size()) - 2, walked = 0;
                 at >= 0 && walked < contextLines; at--, walked++) {
                if (rows[at].flags & (REC_DIFFERENT | REC_SHOWN)) break;
                rows[at].flags |= REC_SHOWN;
            }
            contextLeft = 0;
        } else {
            contextLeft = contextLines - 1;
            if (contextLeft >= 0) rows.back().flags |= REC_SHOWN;
        }
    }
};

// Random runs of equal and differing rows whose indexes go on, jump, or stay -1, under
// several context sizes (and a second comparison that goes on with the same counters):
// every row's indexes and flags, read in order and at random, and hasDifference equal
// the model's. Long runs must take one record each.
TEST(DiffList, RunsOfRowsReadAsOneRecordPerRow) {
    std::mt19937 rng(15);
    for (int round = 0; round < 300; round++) {
        DiffList list;
        RowModel model;
        const int contexts[] = {0, 1, 2, 3, 7, 40, 1500};
        model.contextLines = contexts[round % 7];
        list.contextLines = static_cast<std::int16_t>(model.contextLines);
        std::int32_t line1 = 0, line2 = 0;
        const int runs = 1 + static_cast<int>(rng() % 40);
        for (int run = 0; run < runs; run++) {
            const int kind = static_cast<int>(rng() % 5);  // equal, changed, side 1, side 2, jump
            const int length = rng() % 4 == 0 ? static_cast<int>(rng() % 3000) : static_cast<int>(rng() % 6);
            if (kind == 4) {
                line1 += static_cast<std::int32_t>(rng() % 3);
                line2 += static_cast<std::int32_t>(rng() % 3);
                continue;
            }
            model.state = kind == 0 ? 0 : 1;
            list.state = static_cast<std::uint8_t>(model.state);
            // Half the runs go in by one appendRows, which must store what the appends
            // of each row would.
            const bool asOne = length > 0 && rng() % 2 == 0;
            if (asOne) {
                ASSERT_EQ(list.appendRows(kind == 3 ? -1 : line1, kind == 2 ? -1 : line2, length), 0);
            }
            for (int i = 0; i < length; i++) {
                std::int32_t a = kind == 3 ? -1 : line1++;
                std::int32_t b = kind == 2 ? -1 : line2++;
                model.append(a, b);
                if (!asOne) {
                    ASSERT_EQ(list.append(a, b), 0);
                }
            }
        }
        ASSERT_EQ(list.count, static_cast<std::int32_t>(model.rows.size()));
        bool different = false;
        for (std::int32_t p = 0; p < list.count; p++) {
            const DiffRecord* r = list.recordAt(p);
            ASSERT_NE(r, nullptr);
            const RowModel::Row& m = model.rows[p];
            ASSERT_EQ(r->index1, m.index1) << "round " << round << " row " << p;
            ASSERT_EQ(r->index2, m.index2) << "round " << round << " row " << p;
            ASSERT_EQ(r->flags, m.flags) << "round " << round << " row " << p;
            different = different || (m.flags & REC_DIFFERENT) != 0;
        }
        // The rows alike to a row have its flags, and the row after them does not
        // continue them with those flags (else they would share the record).
        for (std::int32_t p = 0; p < list.count; p++) {
            const std::int32_t alike = list.rowsAlike(p);
            ASSERT_GE(alike, 1);
            ASSERT_LE(p + alike, list.count);
            for (std::int32_t q = p; q < p + alike; q++) ASSERT_EQ(model.rows[q].flags, model.rows[p].flags) << q;
        }
        EXPECT_EQ(list.rowsAlike(list.count), 0);
        for (int n = 0; n < 200 && list.count > 0; n++) {
            std::int32_t p = static_cast<std::int32_t>(rng() % list.count);
            ASSERT_EQ(list.index1At(p), model.rows[p].index1) << p;
            ASSERT_EQ(list.index2At(p), model.rows[p].index2) << p;
            ASSERT_EQ(list.recordAt(p)->flags, model.rows[p].flags) << p;
        }
        EXPECT_EQ(list.hasDifference(), different);
    }
    // A million equal rows, one difference, a million equal rows: three records.
    DiffList list;
    list.contextLines = 2;
    long before = liveAllocations();
    for (std::int32_t i = 0; i < 1000000; i++) list.append(i, i);
    list.state = 1;
    list.append(1000000, -1);
    list.state = 0;
    ASSERT_EQ(list.appendRows(1000001, 1000000, 1000000), 0);
    EXPECT_EQ(list.count, 2000001);
    EXPECT_EQ(liveAllocations(), before + 1);
    ASSERT_NE(list.first, nullptr);
    EXPECT_EQ(list.first->used, 4);  // equal, the two shown before, the difference, the rest
    EXPECT_EQ(list.recordAt(999997)->flags, 0x00);
    EXPECT_EQ(list.recordAt(999998)->flags, 0x40);
    EXPECT_EQ(list.recordAt(1000000)->flags, 0x41);
    EXPECT_EQ(list.recordAt(1000002)->flags, 0x40);
    EXPECT_EQ(list.recordAt(1000003)->flags, 0x00);
    EXPECT_EQ(list.index2At(2000000), 1999999);
    EXPECT_EQ(list.rowsAlike(0), 999998);
    EXPECT_EQ(list.rowsAlike(1000001), 2);
    EXPECT_EQ(list.rowsAlike(1000003), 999998);
}

}  // namespace
