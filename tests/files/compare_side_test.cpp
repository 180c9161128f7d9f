// Tests of the comparison side: loading as listing or text, failures, items, names,
// the temporary mark, copies and assignment, and exhausted memory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/settings.h"
#include "files/compare_side.h"
#include "files/dir_listing.h"
#include "platform/dosfs.h"
#include "support/alloc.h"
#include "support/string.h"
#include "text/hashed_text_file.h"
#include "common/temp_tree.h"

namespace {


// Runs the body in dir and returns to the former working directory.
template <class Body>
void inDirectory(const std::string& dir, Body body) {
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // A fatal assertion inside a lambda body returns from that lambda alone, so the change back to
    // the saved directory still runs and later tests start where they expect to.
    body();
    ASSERT_EQ(chdir(saved), 0);
}

// Takes ownership of the String that itemText returns and deletes it here. A missing item reads as
// "<null>", which keeps it apart from an item that exists but has no text, given as "".
std::string item(CompareSide& side, std::int32_t n) {
    String* s = side.itemText(n);
    if (s == nullptr)
        return "<null>";
    std::string out = s->text() != nullptr ? s->text() : "";
    delete s;
    return out;
}

TEST(CompareSide, DirectoriesLoadAsPatternListings) {
    TempTree tree;
    tree.file("src/a.c", "a\n");
    tree.file("src/b.h", "b\n");
    tree.file("old/a.c", "a\n");
    std::filesystem::create_directories(tree.host("src/sub"));
    Settings settings;
    // The paths in the table are relative, so the expected names stay free of the temporary tree's
    // own location.
    inDirectory(tree.root, [&] {
        struct Case {
            const char* path;
            const char* shown;
            int entries;
        };
        // A bare directory name gains both the ".\" prefix and the "\*.*" pattern, while a path
        // that already has a separator gains no prefix. With a.c and b.h in src, "src" lists 2
        // entries and "src\*.c" only 1.
        const Case cases[] = {
            {"src", ".\\SRC\\*.*", 2},     // subdirectories are not listed
            {"old", ".\\OLD\\*.*", 1},
            {"src\\", "SRC\\*.*", 2},
            {"src\\*.c", "SRC\\*.C", 1},
            {"", ".\\*.*", 0},             // the tree's root holds directories only
        };
        for (const Case& c : cases) {
            CompareSide side(c.path);
            EXPECT_EQ(side.load(&settings, nullptr), 0) << c.path;
            // Fatal because the next lines dereference the listing; a failure here ends the lambda
            // and with it the remaining cases.
            ASSERT_NE(side.listing, nullptr) << c.path;
            EXPECT_EQ(side.text, nullptr) << c.path;
            EXPECT_EQ(side.listing->count, c.entries) << c.path;
            EXPECT_STREQ(side.displayName(), c.shown) << c.path;
            // The load leaves the listing sorted by the order in the settings, not in found order.
            EXPECT_EQ(side.listing->order, settings.entryOrder) << c.path;
        }
    });
}

TEST(CompareSide, PathNamingNothingIsAnEmptyListing) {
    TempTree tree;
    Settings settings;
    for (const char* rel : {"missing.txt", "nodir/missing.txt", "nodir/*.*"}) {
        CompareSide side(tree.dos(rel).c_str());
        // A path that names nothing is no error: load gives 0 and attaches a listing without
        // entries, so a caller can't tell a missing file from an empty directory by the result.
        EXPECT_EQ(side.load(&settings, nullptr), 0) << rel;
        ASSERT_NE(side.listing, nullptr) << rel;
        EXPECT_EQ(side.listing->count, 0) << rel;
        EXPECT_EQ(side.text, nullptr) << rel;
        EXPECT_EQ(item(side, 0), "<null>") << rel;
    }
}

TEST(CompareSide, LoadFailures) {
    TempTree tree;
    tree.file("dir/a.c", "a\n");
    tree.file("t.txt", "line\n");
    Settings settings;
    {
        // A directory that may not be read: the search fails with access denied.
        CompareSide side(tree.dos("dir").c_str());
        // The forced failure is state outside the side, so it is switched off straight after the
        // load and before the checks; otherwise the later blocks would fail too.
        hostSetSearchFailure(DOS_ACCESS_DENIED);
        int result = side.load(&settings, nullptr);
        hostSetSearchFailure(0);
        EXPECT_EQ(result, -1);
        EXPECT_NE(side.listing, nullptr);  // left attached, released with the side
    }
    {
        CompareSide side(tree.dos("t.txt").c_str());
        hostSetReadFailure(1);
        int result = side.load(&settings, nullptr);
        hostSetReadFailure(0);
        EXPECT_EQ(result, -1);
        // The text object stays attached after the failed read, so a non-null pointer doesn't mean
        // that the load succeeded; only the result tells.
        EXPECT_NE(side.text, nullptr);
        EXPECT_EQ(side.listing, nullptr);
    }
    {
        // A second load replaces the content of the first.
        CompareSide side(tree.dos("t.txt").c_str());
        ASSERT_EQ(side.load(&settings, nullptr), 0);
        ASSERT_EQ(side.load(&settings, nullptr), 0);
        EXPECT_EQ(item(side, 0), "line");
    }
}

TEST(CompareSide, ItemTexts) {
    TempTree tree;
    tree.file("t.txt", "one\ntwo\nthree\n");
    tree.file("d/x.c", "12345");
    Settings settings;
    CompareSide text(tree.dos("t.txt").c_str());
    ASSERT_EQ(text.load(&settings, nullptr), 0);
    ASSERT_NE(text.text, nullptr);
    EXPECT_EQ(text.listing, nullptr);
    CompareSide listing(tree.dos("d").c_str());
    ASSERT_EQ(listing.load(&settings, nullptr), 0);
    // Never loaded, so it has neither text nor listing although its file exists; asking it for an
    // item must give null.
    CompareSide unloaded(tree.dos("t.txt").c_str());

    struct Case {
        CompareSide* side;
        std::int32_t n;
        std::string expected;
    };
    // Items count from 0. The three lines of the text are items 0 to 2, and the newline at the end
    // adds no fourth, so 3 is already out of range, as 1 is for the listing with its single entry.
    const Case cases[] = {
        {&text, -1, "<null>"}, {&text, 0, "one"},        {&text, 2, "three"},
        {&text, 3, "<null>"},  {&listing, -1, "<null>"}, {&listing, 1, "<null>"},
        {&unloaded, 0, "<null>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(item(*c.side, c.n), c.expected) << c.side->displayName() << " " << c.n;
    std::string entry = item(listing, 0);
    // The entry line shows the name x.c in upper case, and the file's five bytes give its size.
    EXPECT_NE(entry.find("X"), std::string::npos) << entry;
    EXPECT_NE(entry.find("5"), std::string::npos) << entry;
}

TEST(CompareSide, DisplayName) {
    CompareSide side("foo.c");
    EXPECT_STREQ(side.displayName(), "FOO.C");
    side.shownName.assign("ARCHIVE.ZIP");
    EXPECT_STREQ(side.displayName(), "ARCHIVE.ZIP");
    // An empty shown name counts as none, so the display falls back to the path.
    side.shownName.assign("");
    EXPECT_STREQ(side.displayName(), "FOO.C");
    CompareSide empty(nullptr);
    ASSERT_NE(empty.displayName(), nullptr);
    EXPECT_STREQ(empty.displayName(), "");
}

TEST(CompareSide, TemporaryFileIsDeletedOnce) {
    TempTree tree;
    tree.file("member.txt", "x\n");
    {
        CompareSide side(tree.dos("member.txt").c_str());
        EXPECT_EQ(side.deleteTemporary(), 0);
        EXPECT_TRUE(tree.exists("member.txt"));  // no mark: nothing deleted
        side.temporary = 1;
        EXPECT_EQ(side.deleteTemporary(), 0);
        EXPECT_EQ(side.temporary, 0);
        EXPECT_FALSE(tree.exists("member.txt"));
        // A new file under the same name shows that the cleared mark, not the missing file, keeps
        // the second call from deleting.
        tree.file("member.txt", "again\n");
        EXPECT_EQ(side.deleteTemporary(), 0);
        EXPECT_TRUE(tree.exists("member.txt"));  // already deleted once
    }
    {
        CompareSide side(tree.dos("member.txt").c_str());
        side.temporary = 1;
    }
    EXPECT_FALSE(tree.exists("member.txt"));  // the destructor deletes a marked file
    {
        CompareSide side(tree.dos("member.txt").c_str());
        side.temporary = 1;
        EXPECT_NE(side.deleteTemporary(), 0);  // nothing there to delete
        // The mark goes even when the deletion fails, so neither a later call nor the destructor
        // tries again.
        EXPECT_EQ(side.temporary, 0);
    }
}

TEST(CompareSide, CopiesAndAssignmentShareNoContent) {
    TempTree tree;
    tree.file("d/a.c", "a\n");
    tree.file("t.txt", "t\n");
    Settings settings;
    CompareSide original(tree.dos("d").c_str());
    ASSERT_EQ(original.load(&settings, nullptr), 0);
    original.shownName.assign("SHOWN");
    original.temporary = 1;

    CompareSide copy(original);
    EXPECT_STREQ(copy.full.text(), original.full.text());
    EXPECT_EQ(copy.kind, None);
    EXPECT_STREQ(copy.shownName.text(), "SHOWN");
    // The mark stays with the original; were it copied, both sides would try to delete the same
    // path.
    EXPECT_EQ(copy.temporary, 0);
    EXPECT_EQ(copy.listing, nullptr);
    EXPECT_EQ(copy.text, nullptr);

    CompareSide target(tree.dos("t.txt").c_str());
    ASSERT_EQ(target.load(&settings, nullptr), 0);
    ASSERT_NE(target.text, nullptr);
    target.temporary = 1;
    EXPECT_EQ(&target.assign(original), &target);
    EXPECT_STREQ(target.full.text(), original.full.text());
    EXPECT_EQ(target.kind, None);
    EXPECT_STREQ(target.shownName.text(), "SHOWN");
    EXPECT_EQ(target.temporary, 0);
    EXPECT_EQ(target.text, nullptr);
    EXPECT_EQ(target.listing, nullptr);
    EXPECT_TRUE(tree.exists("t.txt"));  // assign drops the mark without deleting
    EXPECT_NE(original.listing, nullptr);

    // Held as a separate string, since the assignment below may rewrite the very text it is
    // compared with.
    std::string before = original.full.text();
    // Assigning a side to itself keeps both names but drops the content and the mark, just as
    // assigning from another side does.
    original.assign(original);
    EXPECT_EQ(before, original.full.text());
    EXPECT_STREQ(original.shownName.text(), "SHOWN");
    EXPECT_EQ(original.listing, nullptr);
    EXPECT_EQ(original.temporary, 0);
}

// Every allocation of a load fails in turn: load gives 0 or -1, never uses a missing
// object, and nothing leaks once the side is gone.
TEST(CompareSide, ExhaustedMemory) {
    TempTree tree;
    tree.file("d/a.c", "a\n");
    tree.file("d/b.c", "bb\n");
    tree.file("t.txt", "one\ntwo\n");
    Settings settings;
    for (const char* rel : {"d", "t.txt"}) {
        bool missingObject = false;
        for (long n = 1;; ++n) {
            // Taken before the side exists, so the balance after its deletion covers the side as
            // well as what load allocated.
            long before = liveAllocations();
            CompareSide* side = new CompareSide(tree.dos(rel).c_str());
            ASSERT_NE(side, nullptr);
            // Set only after construction, so n counts the allocations of load alone.
            setAllocationFailure(n);
            int result = side->load(&settings, nullptr);
            long calls = allocationCount();
            setAllocationFailure(0);
            EXPECT_TRUE(result == 0 || result == -1) << rel << " at " << n;
            // Failure with neither object attached means the text or listing object itself could
            // not be allocated; the sweep must meet this case at least once for each path.
            if (result == -1 && side->text == nullptr && side->listing == nullptr)
                missingObject = true;
            if (result == 0) {
                EXPECT_TRUE(side->text != nullptr || side->listing != nullptr) << rel << n;
            }
            delete side;
            EXPECT_EQ(liveAllocations(), before) << rel << " leak at " << n;
            // Fewer allocations than n means the failure was never reached and the sweep is
            // complete. If a load needs 5, n from 1 to 5 each fail one, and at n = 6 the count of
            // 5 ends the loop.
            if (calls < n)
                break;
        }
        EXPECT_TRUE(missingObject) << rel;
    }
}

}  // namespace
