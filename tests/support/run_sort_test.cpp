// sortRuns against qsort: the same order for every table, equal keys included.
#include "support/run_sort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Sorts the same items with std::qsort and with sortRuns and requires both results to agree in key
// and in tag. The key builders make the input, itemsOf numbers it, and byKey sees the key alone,
// so the tags show where equal keys ended up. The order of equal keys is thus held to what the
// host's qsort gives.
struct Item {
    int key;
    int tag;  // the place it came in: tells where equal keys end
};

// Compares instead of subtracting, as a difference of two ints can overflow. The tag stays out, so
// equal keys return 0.
int byKey(const void* a, const void* b) {
    const int x = static_cast<const Item*>(a)->key;
    const int y = static_cast<const Item*>(b)->key;
    return x < y ? -1 : (x > y ? 1 : 0);
}

std::vector<Item> itemsOf(const std::vector<int>& keys) {
    std::vector<Item> items;
    // The size before the push is the tag: keys 7, 7 become {7, 0} and {7, 1}.
    for (int k : keys)
        items.push_back(Item{k, static_cast<int>(items.size())});
    return items;
}

// Keys 0..n-1 rising, with `moved` of them taken out and put at the end.
std::vector<int> nearlyRising(int n, int moved) {
    // The two loops test opposite conditions, so each key lands in the list once. For n = 1000 and
    // moved = 3 the step is 1000 / 4 + 1 = 251, and keys 1, 252 and 503 go to the end. With moved
    // = 0 nothing is taken out.
    std::vector<int> keys;
    for (int k = 0; k < n; ++k)
        if (k % (n / (moved + 1) + 1) != 1 || k / (n / (moved + 1) + 1) >= moved)
            keys.push_back(k);
    for (int k = 0; k < n; ++k)
        if (k % (n / (moved + 1) + 1) == 1 && k / (n / (moved + 1) + 1) < moved)
            keys.push_back(k);
    return keys;
}

std::vector<int> pseudoRandom(int n, int range, std::uint32_t seed) {
    std::vector<int> keys;
    for (int k = 0; k < n; ++k) {
        // Unsigned arithmetic wraps, so a seed gives the same keys on every run. The shift drops
        // the low bits, which repeat soonest, and leaves values below 2^24; range must be above 0.
        seed = seed * 1103515245u + 12345u;
        keys.push_back(static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range)));
    }
    return keys;
}

TEST(SortRuns, OrdersAsQsortDoes) {
    struct Case {
        const char* name;
        std::vector<int> keys;
    };
    std::vector<int> twoRuns;
    for (int k = 0; k < 500; ++k)
        twoRuns.push_back(2 * k + 1);
    for (int k = 0; k < 500; ++k)
        twoRuns.push_back(2 * k);
    std::vector<int> tieFarApart = nearlyRising(1000, 3);
    // The first 500 sits at index 498, as 1 and 252 were taken out before it; this one gets tag
    // 1000.
    tieFarApart.push_back(500);  // equals a key far back: found only by a merge
    std::vector<int> tieNeighbours = nearlyRising(1000, 3);
    // Index 10 holds 11, because key 1 was moved away, so 11 now stands at indexes 10 and 11.
    tieNeighbours.insert(tieNeighbours.begin() + 10, tieNeighbours[10]);
    const Case cases[] = {
        {"empty", {}},
        {"one", {7}},
        {"rising", nearlyRising(1000, 0)},
        {"a few moved to the end", nearlyRising(1000, 5)},
        {"two interleaved runs", twoRuns},
        {"falling", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"random, distinct enough", pseudoRandom(2000, 1 << 30, 1)},
        {"random with many equal", pseudoRandom(2000, 50, 2)},
        {"equal keys far apart", tieFarApart},
        {"equal neighbours", tieNeighbours},
    };
    for (const Case& c : cases) {
        std::vector<Item> expected = itemsOf(c.keys);
        std::vector<Item> got = expected;
        // An empty vector may have a null data pointer, so qsort is not called for it; sortRuns
        // still is, with a count of 0.
        if (!expected.empty())
            std::qsort(expected.data(), expected.size(), sizeof(Item), byKey);
        sortRuns(got.data(), got.size(), byKey);
        ASSERT_EQ(got.size(), expected.size()) << c.name;
        for (std::size_t k = 0; k < got.size(); ++k) {
            ASSERT_EQ(got[k].key, expected[k].key) << c.name << " at " << k;
            ASSERT_EQ(got[k].tag, expected[k].tag) << c.name << " at " << k;
        }
    }
}

TEST(SortRuns, WithoutMemoryStillSorts) {
    std::vector<Item> items = itemsOf(nearlyRising(1000, 4));
    std::vector<Item> expected = items;
    std::qsort(expected.data(), expected.size(), sizeof(Item), byKey);
    // Armed only after the vectors and the reference are ready, and switched off before the
    // checks, since a failing ASSERT returns at once.
    setAllocationFailure(1);
    sortRuns(items.data(), items.size(), byKey);
    setAllocationFailure(0);
    // The keys are all different here, so the tag alone identifies the item.
    for (std::size_t k = 0; k < items.size(); ++k)
        ASSERT_EQ(items[k].tag, expected[k].tag) << k;
}

}  // namespace
