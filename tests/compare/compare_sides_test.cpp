// Tests of the comparison driver on sides loaded from real directories, archives and
// text files: the method chosen, directory rows, the enumeration and entry dates.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "compare/diff_list.h"
#include "console/progress.h"
#include "support/settings.h"
#include "files/compare_side.h"
#include "files/dir_listing.h"
#include "common/diff_records.h"
#include "common/temp_tree.h"

namespace {

// Seconds since the epoch of a local date and time (even seconds: DOS keeps halves).
std::time_t localTime(int year, int month, int day, int hour, int minute) {
    std::tm tm = {};
    // The tm fields count years from 1900 and months from 0, so year 2023 and month 11 are stored
    // as 123 and 10.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // A negative value leaves it to mktime to find out whether daylight saving holds on that date;
    // a fixed 0 would move summer times by an hour in zones that have it.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// The evening hour leaves room for the offsets added below: up to 1200 seconds they change the
// time but not the day, and only 3 * 86400 moves the date. All of them are even, so none is
// rounded by a time kept in two-second steps.
const std::time_t T0 = localTime(2023, 11, 14, 20, 0);





struct SideDeleter {
    void operator()(CompareSide* side) const { delete side; }
};
using SidePtr = std::unique_ptr<CompareSide, SideDeleter>;

// Returns the side even when loading fails, because a gtest ASSERT can only be used in a function
// returning void. A failed load is therefore reported here but does not end the test, which is why
// callers assert on listing or text before they rely on it.
SidePtr loaded(const std::string& path, const Settings& settings) {
    SidePtr side(new CompareSide(path.c_str()));
    EXPECT_EQ(side->load(&settings, nullptr), 0) << path;
    return side;
}


// Two directories made by the test, compared through their loaded sides.
TEST(CompareSides, DirectoryRows) {
    // One comparison of two directories. In expected, each row holds the position in side 1, the
    // position in side 2 (-1 where that side has no such entry) and the flags: 0x41 is a differing
    // row, shown, and 0x00 an equal one. Equal rows beside a differing one stay 0x00, so no
    // context is marked around directory rows.
    struct Case {
        const char* what;
        std::vector<FileData> dir1, dir2;
        int order;
        std::int16_t ignoreSize, ignoreTime;
        std::vector<Rec> expected;
    };
    const std::time_t T1 = T0 + 600, T2 = T0 + 1200;
    const std::vector<FileData> same = {{"a.txt", "aa", T0}, {"b.txt", "bbb", T1}};
    // In the case "newer namesake in date order" row 0 is equal, so it must be y, whose times
    // match, while x differs by 1200 seconds. But y is the newer entry in dir 1 and the older one
    // in dir 2, so both can stand at position 0 only if the rows do not follow each side's own
    // date order. A change that merely sorts both listings by date breaks this case.
    const std::vector<Case> cases = {
        {"identical", same, same, 1, 0, 0, {{0, 0, 0x00}, {1, 1, 0x00}}},
        {"identical in date order", same, same, 3, 0, 0, {{0, 0, 0x00}, {1, 1, 0x00}}},
        {"size differs", {{"a.txt", "aa", T0}}, {{"a.txt", "aaa", T0}}, 1, 0, 0, {{0, 0, 0x41}}},
        {"size differs, sizes ignored", {{"a.txt", "aa", T0}}, {{"a.txt", "aaa", T0}}, 1, 1, 0,
         {{0, 0, 0x00}}},
        {"size differs, times ignored", {{"a.txt", "aa", T0}}, {{"a.txt", "aaa", T0}}, 1, 0, 1,
         {{0, 0, 0x41}}},
        {"time differs", {{"a.txt", "aa", T0}}, {{"a.txt", "aa", T0 + 100}}, 1, 0, 0,
         {{0, 0, 0x41}}},
        {"time differs, times ignored", {{"a.txt", "aa", T0}}, {{"a.txt", "aa", T0 + 100}}, 1, 0,
         1, {{0, 0, 0x00}}},
        {"time differs, sizes ignored", {{"a.txt", "aa", T0}}, {{"a.txt", "aa", T0 + 100}}, 1, 1,
         0, {{0, 0, 0x41}}},
        {"date differs, times ignored", {{"a.txt", "aa", T0}}, {{"a.txt", "aa", T0 + 3 * 86400}},
         1, 0, 1, {{0, 0, 0x00}}},
        {"only in dir 2, name order",
         {{"a.txt", "a", T0}, {"c.txt", "c", T0}},
         {{"a.txt", "a", T0}, {"b.txt", "b", T0}, {"c.txt", "c", T0}},
         1, 0, 0,
         {{0, 0, 0x00}, {-1, 1, 0x41}, {1, 2, 0x00}}},
        {"only in dir 2, date order",
         {{"a.txt", "a", T0}, {"c.txt", "c", T2}},
         {{"a.txt", "a", T0}, {"b.txt", "b", T1}, {"c.txt", "c", T2}},
         3, 0, 0,
         {{0, 0, 0x00}, {-1, 1, 0x41}, {1, 2, 0x00}}},
        {"only in dir 1, sorts first by name",
         {{"a0.txt", "a", T0}, {"b.txt", "b", T0}},
         {{"b.txt", "b", T0}},
         1, 0, 0,
         {{0, -1, 0x41}, {1, 0, 0x00}}},
        {"newer namesake in date order",
         {{"x.txt", "x", T0}, {"y.txt", "y", T1}},
         {{"x.txt", "x", T2}, {"y.txt", "y", T1}},
         3, 0, 0,
         {{0, 0, 0x00}, {1, 1, 0x41}}},
        {"newer namesake in date order, times ignored",
         {{"x.txt", "x", T0}, {"y.txt", "y", T1}},
         {{"x.txt", "x", T2}, {"y.txt", "y", T1}},
         3, 0, 1,
         {{0, 0, 0x00}, {1, 1, 0x00}}},
        {"dir 1 empty", {}, same, 1, 0, 0, {{-1, 0, 0x41}, {-1, 1, 0x41}}},
        {"dir 2 empty", same, {}, 4, 0, 0, {{0, -1, 0x41}, {1, -1, 0x41}}},
        {"both empty", {}, {}, 1, 0, 0, {}},
    };
    for (const Case& c : cases) {
        // Each case gets a tree of its own, so no files are left over from the case before. It is
        // declared ahead of the sides and so is destroyed after them.
        TempTree tree;
        tree.dir("one", c.dir1);
        tree.dir("two", c.dir2);
        Settings settings;
        settings.entryOrder = static_cast<std::int16_t>(c.order);
        settings.ignoreEntrySize = c.ignoreSize;
        settings.ignoreEntryTime = c.ignoreTime;
        SidePtr side1 = loaded(tree.dos("one"), settings);
        SidePtr side2 = loaded(tree.dos("two"), settings);
        // The listings are dereferenced in the name check below; a missing one ends the whole test
        // here, with the remaining cases not run.
        ASSERT_NE(side1->listing, nullptr) << c.what;
        ASSERT_NE(side2->listing, nullptr) << c.what;
        DiffList list;
        EXPECT_EQ(list.compareSides(*side1, *side2, &settings, nullptr), 0) << c.what;
        std::vector<Rec> got = records(list);
        EXPECT_EQ(got, c.expected) << c.what << ": " << show(got);
        // Paired rows pair namesakes.
        for (const Rec& r : got) {
            // A position of -1 has no entry to look up. The names are read after the comparison,
            // when the positions in the rows refer to the order the listings were left in.
            if (r.i1 >= 0 && r.i2 >= 0) {
                EXPECT_STREQ(side1->listing->entryAt(r.i1)->name,
                             side2->listing->entryAt(r.i2)->name)
                    << c.what;
            }
        }
    }
}

// Archives are compared by their members' headers, against a directory or an archive.
TEST(CompareSides, ArchiveRows) {
    TempTree tree;
    // Zip headers keep times in two-second steps, so these even times come back unchanged and the
    // archive rows can equal the directory rows.
    tree.dir("one", {{"a.txt", "alpha", T0}, {"b.txt", "beta", T0 + 600}});
    tree.dir("two", {{"a.txt", "alpha!", T0}, {"b.txt", "beta", T0 + 600}, {"c.txt", "c", T0}});
    // The archives are written beside the packed directories, not into them, so they add no row to
    // the listings of one and two.
    tree.zip("one", "one.zip");
    tree.zip("two", "two.zip");
    Settings settings;
    settings.entryOrder = 1;
    struct Case {
        const char* path1;
        const char* path2;
        std::vector<Rec> expected;
    };
    // a.txt has 5 bytes in one and 6 in two, which gives the differing row 0; c.txt exists only in
    // two, so its row has -1 on the other side, whichever side that is.
    const Case cases[] = {
        {"one.zip", "one", {{0, 0, 0x00}, {1, 1, 0x00}}},
        {"one", "one.zip", {{0, 0, 0x00}, {1, 1, 0x00}}},
        {"one.zip", "two.zip", {{0, 0, 0x41}, {1, 1, 0x00}, {-1, 2, 0x41}}},
        {"two.zip", "one", {{0, 0, 0x41}, {1, 1, 0x00}, {2, -1, 0x41}}},
    };
    for (const Case& c : cases) {
        SidePtr side1 = loaded(tree.dos(c.path1), settings);
        SidePtr side2 = loaded(tree.dos(c.path2), settings);
        ASSERT_NE(side1->listing, nullptr) << c.path1;
        ASSERT_NE(side2->listing, nullptr) << c.path2;
        DiffList list;
        EXPECT_EQ(list.compareSides(*side1, *side2, &settings, nullptr), 0);
        std::vector<Rec> got = records(list);
        EXPECT_EQ(got, c.expected) << c.path1 << " " << c.path2 << ": " << show(got);
    }
}

TEST(CompareSides, ContextLinesByMethod) {
    TempTree tree;
    // Both files have 4 bytes and the same time, so as directory entries they are equal and give
    // one row, while as texts their second lines differ.
    tree.dir("one", {{"a.txt", "x\ny\n", T0}});
    tree.dir("two", {{"a.txt", "x\nz\n", T0}});
    Settings settings;
    settings.contextLines = 4;
    SidePtr dir1 = loaded(tree.dos("one"), settings);
    SidePtr dir2 = loaded(tree.dos("two"), settings);
    SidePtr text1 = loaded(tree.dos("one/a.txt"), settings);
    SidePtr text2 = loaded(tree.dos("two/a.txt"), settings);
    ASSERT_NE(text1->text, nullptr);
    ASSERT_NE(text2->text, nullptr);

    DiffList list;
    // A value unlike the 4 in the settings, to tell which of the two a comparison uses: a
    // directory comparison leaves the list's own value alone, a text comparison takes over the one
    // from the settings.
    list.contextLines = 2;
    EXPECT_EQ(list.compareSides(*dir1, *dir2, &settings, nullptr), 0);
    EXPECT_EQ(list.contextLines, 2);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.compareSides(*text1, *text2, &settings, nullptr), 0);
    EXPECT_EQ(list.contextLines, 4);
    EXPECT_GE(list.count, 2);  // a cleared list: one row per line, not the directory row
    EXPECT_EQ(list.index1At(0), 0);
    EXPECT_EQ(list.index2At(0), 0);
}

// A text against a listing, or a side with nothing loaded: rows k pair item k, all differ.
TEST(CompareSides, EnumerationOfUnlikeSides) {
    TempTree tree;
    // Size and time both grow with the name, so an order by size, largest first, is the reverse of
    // the order by name.
    tree.dir("five", {{"a.c", "1", T0}, {"b.c", "22", T0 + 2}, {"c.c", "333", T0 + 4},
                      {"d.c", "4444", T0 + 6}, {"e.c", "55555", T0 + 8}});
    tree.file("three.txt", "one\ntwo\nthree\n", T0);
    tree.file("empty.txt", "", T0);
    std::filesystem::create_directories(tree.host("none"));
    Settings settings;
    settings.entryOrder = 1;
    SidePtr text = loaded(tree.dos("three.txt"), settings);
    ASSERT_NE(text->text, nullptr);
    SidePtr emptyText = loaded(tree.dos("empty.txt"), settings);
    ASSERT_NE(emptyText->text, nullptr);
    SidePtr noEntries = loaded(tree.dos("none"), settings);
    ASSERT_NE(noEntries->listing, nullptr);
    // load() is not called on this side, so it brings no rows of its own to any case below.
    CompareSide unloaded("nothing");

    {
        SidePtr listing = loaded(tree.dos("five"), settings);
        RecordingDisplay display;
        DiffList list;
        EXPECT_EQ(list.compareSides(*text, *listing, &settings, &display), 0);
        EXPECT_EQ(records(list), (std::vector<Rec>{{0, 0, 0x41}, {1, 1, 0x41}, {2, 2, 0x41},
                                                   {-1, 3, 0x41}, {-1, 4, 0x41}}));
        // There is one progress call per row, five in all, and the total of 8 is the three lines
        // plus the five entries.
        const std::vector<std::string> events = {"show comparing", "progress 8 0", "progress 8 2",
                                                 "progress 8 4", "progress 8 2", "progress 8 3"};
        EXPECT_EQ(display.events, events);
    }
    {
        // The listing is put into the settings' order before it is enumerated.
        SidePtr listing = loaded(tree.dos("five"), settings);
        // The listing was loaded in name order, so finding order 4 on it afterwards proves that
        // compareSides sorted it by the settings passed to it, not by those used for loading.
        Settings bySize = settings;
        bySize.entryOrder = 4;
        DiffList list;
        EXPECT_EQ(list.compareSides(*listing, *text, &bySize, nullptr), 0);
        EXPECT_EQ(records(list), (std::vector<Rec>{{0, 0, 0x41}, {1, 1, 0x41}, {2, 2, 0x41},
                                                   {3, -1, 0x41}, {4, -1, 0x41}}));
        EXPECT_EQ(listing->listing->order, 4);
        // E.C is the largest file, with 5 bytes, so order 4 puts the largest first; in name order
        // A.C would stand here.
        EXPECT_STREQ(listing->listing->entryAt(0)->name, "E.C");
    }
    // The sides are borrowed: several cases share them, and the owners above outlive the loop.
    struct Case {
        const char* what;
        CompareSide* side1;
        CompareSide* side2;
        std::vector<Rec> expected;
    };
    const Case cases[] = {
        {"nothing against a text", &unloaded, text.get(),
         {{-1, 0, 0x41}, {-1, 1, 0x41}, {-1, 2, 0x41}}},
        {"a text against nothing", text.get(), &unloaded,
         {{0, -1, 0x41}, {1, -1, 0x41}, {2, -1, 0x41}}},
        {"both sides unloaded", &unloaded, &unloaded, {}},
        {"empty text against empty listing", emptyText.get(), noEntries.get(), {}},
        {"empty listing against a text", noEntries.get(), text.get(),
         {{-1, 0, 0x41}, {-1, 1, 0x41}, {-1, 2, 0x41}}},
    };
    for (const Case& c : cases) {
        RecordingDisplay display;
        DiffList list;
        EXPECT_EQ(list.compareSides(*c.side1, *c.side2, &settings, &display), 0) << c.what;
        EXPECT_EQ(records(list), c.expected) << c.what;
        // Even a comparison without rows announces itself. The assert comes first because indexing
        // an empty vector is undefined.
        ASSERT_FALSE(display.events.empty()) << c.what;
        EXPECT_EQ(display.events[0], "show comparing") << c.what;
    }
}

// The display answers 27 at call stopAt, and the comparison then returns -1. Progress is asked
// once per row, and the row of that call is already stored: with stopAt 2, rows 0 and 1 are in the
// list and count is 2.
TEST(CompareSides, StopRequestKeepsRowsSoFar) {
    TempTree tree;
    tree.dir("one", {{"a.c", "1", T0}, {"b.c", "2", T0}, {"c.c", "3", T0}});
    tree.dir("two", {{"a.c", "1", T0}, {"b.c", "2", T0}, {"c.c", "3", T0}});
    tree.file("t.txt", "1\n2\n3\n4\n", T0);
    Settings settings;
    for (int stopAt = 1; stopAt <= 3; ++stopAt) {
        SidePtr dir1 = loaded(tree.dos("one"), settings);
        SidePtr dir2 = loaded(tree.dos("two"), settings);
        SidePtr text = loaded(tree.dos("t.txt"), settings);
        DiffList list;
        RecordingDisplay directories(stopAt);
        EXPECT_EQ(list.compareSides(*dir1, *dir2, &settings, &directories), -1) << stopAt;
        EXPECT_EQ(list.count, stopAt);
        // A new display is needed because the call counter goes on: the first one already stands
        // at stopAt, so its next call would not match and nothing would stop. The list is reused
        // on purpose; its count is stopAt again, not twice that, so the second comparison starts
        // from an empty list.
        RecordingDisplay enumeration(stopAt);
        EXPECT_EQ(list.compareSides(*text, *dir2, &settings, &enumeration), -1) << stopAt;
        EXPECT_EQ(list.count, stopAt);
    }
}

TEST(CompareEntryDates, OrderOfTestsAndDates) {
    TempTree tree;
    // NEW.TXT lies on a later day at an earlier hour: the date decides before the time.
    tree.dir("old", {{"f.txt", "a", localTime(2023, 11, 14, 20, 0)}});
    tree.dir("new", {{"f.txt", "a", localTime(2023, 11, 16, 8, 0)}});
    tree.dir("late", {{"f.txt", "a", localTime(2023, 11, 14, 20, 2)}});
    // These two files lie at the top of the tree, where the pattern below finds both; the f.txt
    // files are in subdirectories and do not match it.
    tree.file("foo.c", "int x;\n", T0);
    tree.file("bar.c", "int y;\n", T0);
    Settings settings;
    SidePtr oldDir = loaded(tree.dos("old"), settings);
    SidePtr newDir = loaded(tree.dos("new"), settings);
    SidePtr lateDir = loaded(tree.dos("late"), settings);
    SidePtr pattern = loaded(tree.dos("*.c"), settings);
    ASSERT_NE(pattern->listing, nullptr);
    ASSERT_EQ(pattern->listing->count, 2);
    SidePtr text = loaded(tree.dos("foo.c"), settings);
    ASSERT_NE(text->text, nullptr);
    CompareSide unloaded("nothing");

    struct Case {
        const char* what;
        CompareSide* side1;
        CompareSide* side2;
        std::int32_t index1, index2;
        int expected;
    };
    // The cases fix the order of the tests. Without any listing the answer is 0, even for
    // positions of -1. With at least one listing, a missing side 1 gives -1 before side 2 is
    // looked at, so both missing also gives -1, and a missing side 2 gives 1. Only then do dates
    // count, and where a side has no entry at its position, as with a text or position 5 in a
    // listing of one file, the answer is 0.
    const Case cases[] = {
        {"no listings, no positions", text.get(), &unloaded, -1, -1, 0},
        {"no listings", text.get(), text.get(), 0, 0, 0},
        {"both positions missing", oldDir.get(), newDir.get(), -1, -1, -1},
        {"side 1 missing", oldDir.get(), newDir.get(), -1, 0, -1},
        {"side 2 missing", oldDir.get(), newDir.get(), 0, -1, 1},
        {"older on another day", oldDir.get(), newDir.get(), 0, 0, -1},
        {"newer on another day", newDir.get(), oldDir.get(), 0, 0, 1},
        {"newer on the same day", lateDir.get(), oldDir.get(), 0, 0, 1},
        {"older on the same day", oldDir.get(), lateDir.get(), 0, 0, -1},
        {"same date and time", oldDir.get(), oldDir.get(), 0, 0, 0},
        {"pattern against a text file", pattern.get(), text.get(), 0, 0, 0},
        {"text file against a pattern", text.get(), pattern.get(), 1, 0, 0},
        {"pattern against a text file, side 1 missing", pattern.get(), text.get(), -1, 0, -1},
        {"pattern against a text file, side 2 missing", pattern.get(), text.get(), 0, -1, 1},
        {"listing against an unloaded side", pattern.get(), &unloaded, 1, 1, 0},
        {"position past the listing", oldDir.get(), newDir.get(), 5, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareEntryDates(*c.side1, *c.side2, c.index1, c.index2), c.expected) << c.what;
    }
    // The date comparison reorders neither listing.
    const std::int16_t order1 = oldDir->listing->order;
    const std::int16_t order2 = newDir->listing->order;
    // Only the effect on the listings matters here, so the result is dropped. Unlike compareSides,
    // which may sort a listing, this call must leave positions held by the caller valid.
    compareEntryDates(*oldDir, *newDir, 0, 0);
    EXPECT_EQ(oldDir->listing->order, order1);
    EXPECT_EQ(newDir->listing->order, order2);
}

}  // namespace
