// Tests of RowOutput: the bytes put come out on standard output whole and in order,
// within one buffer, across many with the writer thread, and without its memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/stdout_capture.h"
#include "listing/row_output.h"
#include "support/alloc.h"

namespace {

// The bytes of piece number k of n bytes: distinct enough that a piece out of place, a
// lost or a doubled one shows.
std::string pieceOf(int k, std::size_t n) {
    std::string piece(n, ' ');
    for (std::size_t i = 0; i < n; ++i)
        piece[i] = static_cast<char>('a' + (k * 7 + static_cast<int>(i % 251)) % 26);
    if (n > 0)
        piece[n - 1] = '\n';
    return piece;
}

// Puts the pieces of these sizes through one RowOutput, with a flush and a line printed
// by the caller itself after piece flushAfter (-1 for none), and stops it; gives what
// standard output got and, in *expected, what it should have got.
std::string putThrough(const std::vector<std::size_t>& sizes, int flushAfter,
                       std::string* expected) {
    expected->clear();
    return printedBy([&] {
        RowOutput* output = new RowOutput;
        ASSERT_NE(output, nullptr);
        ASSERT_EQ(output->prepare(), 0);
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            const std::string piece = pieceOf(static_cast<int>(k), sizes[k]);
            output->put(piece.data(), piece.size());
            *expected += piece;
            if (static_cast<int>(k) == flushAfter) {
                output->flush();
                std::fputs("said by the caller\n", stdout);
                *expected += "said by the caller\n";
            }
        }
        output->stop();
        output->stop();  // a second stop does nothing
        delete output;
    });
}

// Sizes of pieces around the buffer's size, and runs of small pieces that fill one
// buffer, four (all the slots, so that the caller waits for the writer), and more.
TEST(RowOutput, PiecesComeOutWholeAndInOrder) {
    const std::size_t B = OUTPUT_BUFFER_SIZE;
    const std::vector<std::size_t> rows(20000, 81);  // 1.6 MB of listing-like rows
    const struct {
        const char* what;
        std::vector<std::size_t> sizes;
        int flushAfter;
    } cases[] = {
        {"nothing", {}, -1},
        {"one small piece", {5}, -1},
        {"exactly one buffer", {B}, -1},
        {"one byte past a buffer", {B, 1}, -1},
        {"pieces across the edges", {B - 1, 2, B - 1, 2, B - 1, 2, B - 1, 2, B - 1, 2}, -1},
        {"a piece of several buffers", {3, 5 * B + 17, 3}, -1},
        {"empty pieces between", {0, B, 0, 0, B + 3, 0}, -1},
        {"many rows", rows, -1},
        {"many rows, a flush within", rows, 7000},
        {"a flush at a buffer's end", {B, B, 9}, 1},
        {"a flush before anything was handed over", {10, B + 10}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected;
        const std::string got = putThrough(c.sizes, c.flushAfter, &expected);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the bytes differ";
    }
}

// Every allocation of the output failing in turn: the first buffer (the caller then
// does without a RowOutput, so prepare must say so and hold nothing) and each of the
// writer's buffers (the full buffers are then written by the caller): the bytes are
// the same, and nothing is kept.
TEST(RowOutput, WithoutItsMemoryTheBytesAreTheSame) {
    std::vector<std::size_t> sizes(9000, 97);
    std::string expected;
    for (std::size_t k = 0; k < sizes.size(); ++k)
        expected += pieceOf(static_cast<int>(k), sizes[k]);
    for (long failing = 1; failing <= OUTPUT_BUFFERS; ++failing) {
        SCOPED_TRACE(failing);
        const long live = liveAllocations();
        bool prepared = false;
        const std::string got = printedBy([&] {
            RowOutput* output = new RowOutput;  // the object itself is not counted below
            ASSERT_NE(output, nullptr);
            setAllocationFailure(failing);
            prepared = output->prepare() == 0;
            for (std::size_t k = 0; k < sizes.size(); ++k) {
                const std::string piece = pieceOf(static_cast<int>(k), sizes[k]);
                if (prepared)
                    output->put(piece.data(), piece.size());
                else
                    std::fwrite(piece.data(), 1, piece.size(), stdout);
            }
            delete output;
            setAllocationFailure(0);
        });
        EXPECT_EQ(prepared, failing != 1);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the bytes differ";
        EXPECT_EQ(liveAllocations(), live);
    }
}

}  // namespace
