// Tests of the String type and the checked allocator.
#include <gtest/gtest.h>

#include <cstring>

#include "support/string.h"

namespace {

// Runs body with the allocator failing at call n, for every n until a run makes no
// failing call; checks that every run leaves nothing allocated.
template <class Body>
void sweepAllocations(Body body) {
    // A body with 7 allocations runs with n = 1 to 7, each losing one call, and once more with n =
    // 8, where calls < n ends the loop. The body must therefore make a finite number of calls and
    // free what it took before it returns.
    for (long n = 1;; ++n) {
        long before = liveAllocations();
        setAllocationFailure(n);
        body();
        long calls = allocationCount();
        setAllocationFailure(0);
        EXPECT_EQ(liveAllocations(), before) << "leak with failure at call " << n;
        if (calls < n)
            break;
    }
}

TEST(String, ConstructionFromNullAndBounds) {
    String a(nullptr, 0);
    EXPECT_EQ(a.text(), nullptr);
    EXPECT_EQ(a.length(), 0);
    // A null source with a nonzero length gives an empty text, not a null one.
    String b(nullptr, 5);
    ASSERT_NE(b.text(), nullptr);
    EXPECT_STREQ(b.text(), "");
    String c;
    c.assign("abcdef", 3);
    EXPECT_STREQ(c.text(), "abc");
    // The length is only an upper limit: copying stops at the end of the source.
    c.assign("ab", 5);
    EXPECT_STREQ(c.text(), "ab");
    c.assign(nullptr);
    EXPECT_EQ(c.text(), nullptr);
}

TEST(String, AppendAndConcat) {
    String s("ab");
    s.append(nullptr);
    EXPECT_STREQ(s.text(), "ab");
    // Appending to a null text works like a first assignment.
    String e;
    e.append("cd");
    EXPECT_STREQ(e.text(), "cd");
    s.append("cd");
    EXPECT_STREQ(s.text(), "abcd");
    String c;
    EXPECT_NE(c.setConcat(nullptr, "b", nullptr), nullptr);
    EXPECT_STREQ(c.text(), "b");
    // Null parts count as empty, so three of them give "" and not null; a null result is left to
    // mean failure.
    ASSERT_NE(c.setConcat(nullptr, nullptr, nullptr), nullptr);
    EXPECT_STREQ(c.text(), "");
    String two("x", "y");
    EXPECT_STREQ(two.text(), "xy");
    String none(static_cast<const char*>(nullptr), static_cast<const char*>(nullptr));
    ASSERT_NE(none.text(), nullptr);
    EXPECT_STREQ(none.text(), "");
}

TEST(String, Pad) {
    struct Case { const char* text; int width; char fill; const char* expected; };
    // Trailing blanks are dropped before filling: " a b " shrinks to 4 characters and gets 3 stars
    // to reach 7. Leading and inner blanks stay, and a text wider than the width is not cut.
    const Case cases[] = {
        {"ab  ", 6, '.', "ab...."},
        {"abcdef", 4, '.', "abcdef"},
        {"ab", 0, '.', "ab"},
        {nullptr, 3, '-', "---"},
        {" a b ", 7, '*', " a b***"},
    };
    for (const Case& c : cases) {
        String s(c.text);
        s.pad(c.width, c.fill);
        EXPECT_STREQ(s.text() ? s.text() : "", c.expected) << c.expected;
    }
}

TEST(String, InPlaceOperations) {
    String s("a b\tc");
    s.removeChars(" \t");
    EXPECT_STREQ(s.text(), "abc");
    s.removeChars(nullptr);
    EXPECT_STREQ(s.text(), "abc");
    // Only a to z change; bytes above 0x7F keep their value.
    String high("a\xe4z\x81Q");
    high.toUpper();
    EXPECT_STREQ(high.text(), "A\xe4Z\x81Q");
    String empty;
    EXPECT_EQ(empty.toUpper(), nullptr);
    empty.removeChars(" ");
    EXPECT_EQ(empty.text(), nullptr);
}

TEST(String, EqualsAndCopies) {
    String empty;
    // A null text equals both "" and null.
    EXPECT_EQ(empty.equals(""), 1);
    EXPECT_EQ(empty.equals(nullptr), 1);
    String a("A");
    EXPECT_EQ(a.equals("a"), 0);
    String copy(a);
    EXPECT_EQ(copy.equals("A"), 1);
    // Each String needs its own buffer, as both destructors run.
    EXPECT_NE(copy.text(), a.text());
}

TEST(String, Adoption) {
    // The cast picks the adopting constructor; a bare nullptr would fit const char* too.
    String nothing(static_cast<String*>(nullptr));
    EXPECT_EQ(nothing.text(), nullptr);
    long before = liveAllocations();
    String* heap = new String("line");
    ASSERT_NE(heap, nullptr);
    // Taken now, because the adopter takes over the buffer and disposes of the heap object, which
    // must not be used or deleted afterwards.
    const char* buffer = heap->text();
    {
        String adopter(heap);
        EXPECT_EQ(adopter.text(), buffer);
        EXPECT_STREQ(adopter.text(), "line");
    }
    // Checked after the block, when the adopter's destructor has run.
    EXPECT_EQ(liveAllocations(), before);
}

TEST(String, FailedAllocations) {
    setAllocationFailure(1);
    String a("abc");
    EXPECT_EQ(a.text(), nullptr);
    // Armed anew before each step, because only the one call fails; that is why keep below gets
    // its text.
    setAllocationFailure(1);
    String b(nullptr, 4);
    EXPECT_EQ(b.text(), nullptr);

    String keep("ab");
    setAllocationFailure(1);
    // A failed append or pad keeps the old text, while a failed setConcat loses it and leaves
    // null.
    EXPECT_STREQ(keep.append("cd"), "ab");
    setAllocationFailure(1);
    keep.pad(10, '.');
    EXPECT_STREQ(keep.text(), "ab");
    setAllocationFailure(1);
    EXPECT_EQ(keep.setConcat("x", "y", "z"), nullptr);
    EXPECT_EQ(keep.text(), nullptr);
    setAllocationFailure(1);
    // Here the object's own allocation fails, so new yields null and no constructor runs.
    String* heap = new String("x");
    EXPECT_EQ(heap, nullptr);
    setAllocationFailure(0);

    sweepAllocations([] {
        String s("abc");
        s.append("def");
        s.pad(12, '-');
        String t(s);
        String u("p", "q");
        String* h = new String("heap");
        String adopted(h);
        // Whatever failed, the text is one that the operations that succeeded built.
        if (s.text() != nullptr) {
            // If the first allocation fails, s is null and append starts it afresh with "def";
            // otherwise it still begins with "abc". Three characters are compared, since padding
            // may follow.
            EXPECT_TRUE(std::strncmp(s.text(), "abc", 3) == 0 || std::strncmp(s.text(), "def", 3) == 0)
                << s.text();
        }
    });
}

}  // namespace
