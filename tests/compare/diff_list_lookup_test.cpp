// Tests of record lookup in a list of many blocks, in every order, with appends between.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "compare/diff_list.h"

namespace {

// Lookups forward, backward, at random and after further appends must all find the
// record stored at that position (index1 = position, index2 = -position), whatever
// block the previous lookup left behind.
TEST(DiffListLookup, EveryOrderFindsTheStoredRecord) {
    DiffList list;
    const std::int32_t records = 5 * DIFF_BLOCK_RECORDS + 17;
    for (std::int32_t i = 0; i < records; i++) ASSERT_EQ(list.append(i, -i), 0);
    auto check = [&list](std::int32_t position) {
        const DiffRecord* r = list.recordAt(position);
        ASSERT_NE(r, nullptr) << position;
        EXPECT_EQ(r->index1, position);
        EXPECT_EQ(r->index2, -position);
    };
    for (std::int32_t p = 0; p < records; p++) check(p);
    for (std::int32_t p = records - 1; p >= 0; p--) check(p);
    std::mt19937 rng(5);
    for (int n = 0; n < 2000; n++) check(static_cast<std::int32_t>(rng() % records));
    EXPECT_EQ(list.recordAt(records), nullptr);
    EXPECT_EQ(list.recordAt(-1), nullptr);
    // A lookup leaves its block in `current`; after clear and new appends the old
    // block is gone and lookups start over.
    list.clear();
    for (std::int32_t i = 0; i < 3 * DIFF_BLOCK_RECORDS; i++) ASSERT_EQ(list.append(i, -i), 0);
    for (std::int32_t p = 3 * DIFF_BLOCK_RECORDS - 1; p >= 0; p -= 311) check(p);
    EXPECT_EQ(list.index1At(2 * DIFF_BLOCK_RECORDS + 5), 2 * DIFF_BLOCK_RECORDS + 5);
    EXPECT_EQ(list.recordAt(3 * DIFF_BLOCK_RECORDS), nullptr);
}

}  // namespace
