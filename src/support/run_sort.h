// A sort for tables that come nearly in order (the entries of a walked tree by path):
// runs already in order are merged instead of sorted again, and otherwise qsort sorts.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "support/alloc.h"

namespace run_sort_detail {

// The end of the run of items[start..n) in strictly rising order of compare; *tie is set
// when two neighbours compare equal.
template <class T>
std::size_t runEnd(const T* items, std::size_t start, std::size_t n,
                   int (*compare)(const void*, const void*), bool* tie) {
    std::size_t end = start + 1;
    while (end < n) {
        const int order = compare(&items[end - 1], &items[end]);
        if (order == 0)
            *tie = true;
        if (order >= 0)
            break;
        ++end;
    }
    return end;
}

}  // namespace run_sort_detail

// Sorts items[0..n) as std::qsort(items, n, sizeof(T), compare) does. When no two items
// compare equal, the order is the one order there is, and tables that hold few runs in
// rising order are sorted by merging those runs (about n compares a merge pass instead
// of n log n); any two items found equal, too many runs or no memory for the merge leave
// the table as it came to qsort, so that equal items end as qsort places them. Cannot
// fail. T must be copyable byte for byte.
template <class T>
void sortRuns(T* items, std::size_t n, int (*compare)(const void*, const void*)) {
    if (n < 2)
        return;
    // Rising order breaks counted: merging pays while runs are few.
    std::size_t breaks = 0;
    for (std::size_t k = 1; k < n; ++k) {
        const int order = compare(&items[k - 1], &items[k]);
        if (order == 0) {
            std::qsort(items, n, sizeof(T), compare);
            return;
        }
        breaks += order > 0 ? 1 : 0;
    }
    if (breaks == 0)
        return;
    if (breaks > n / 16 + 1) {
        std::qsort(items, n, sizeof(T), compare);
        return;
    }
    T* block = static_cast<T*>(checkedAlloc(sizeof(T) * n * 2));
    if (block == nullptr) {
        std::qsort(items, n, sizeof(T), compare);
        return;
    }
    T* original = block;  // the table as it came, for qsort after a tie
    T* other = block + n;
    std::memcpy(static_cast<void*>(original), items, sizeof(T) * n);
    T* from = items;
    T* to = other;
    bool tie = false;
    for (;;) {
        std::size_t runs = 0;
        for (std::size_t start = 0; start < n && !tie;) {
            const std::size_t middle = run_sort_detail::runEnd(from, start, n, compare, &tie);
            const std::size_t end =
                middle < n ? run_sort_detail::runEnd(from, middle, n, compare, &tie) : n;
            std::size_t a = start;
            std::size_t b = middle;
            std::size_t out = start;
            while (a < middle && b < end) {
                const int order = compare(&from[a], &from[b]);
                if (order == 0) {
                    tie = true;
                    break;
                }
                to[out++] = order < 0 ? from[a++] : from[b++];
            }
            while (a < middle)
                to[out++] = from[a++];
            while (b < end)
                to[out++] = from[b++];
            ++runs;
            start = end;
        }
        if (tie)
            break;
        T* swap = from;
        from = to;
        to = swap;
        if (runs == 1)
            break;
    }
    if (tie) {
        std::memcpy(static_cast<void*>(items), original, sizeof(T) * n);
        std::qsort(items, n, sizeof(T), compare);
    } else if (from != items) {
        std::memcpy(static_cast<void*>(items), from, sizeof(T) * n);
    }
    checkedFree(block);
}
