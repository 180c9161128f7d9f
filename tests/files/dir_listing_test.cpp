// Tests of directory listings: scanning through the host's directory search, the five
// entry orders with their tie rules, stability, and the printed entry lines.
#include "files/dir_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/scratch_dir.h"

namespace {

std::uint16_t dosDate(int year, int month, int day) {
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}
std::uint16_t dosTime(int hour, int minute, int second) {
    return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

struct Item {
    const char* name;
    std::int32_t size;
    std::uint16_t date;
    std::uint16_t time;
};

// Gives the listing the entries in this found order, indexed as a scan leaves them.
void fill(DirListing& listing, const std::vector<Item>& items) {
    listing.clear();
    DirEntry* last = nullptr;
    for (const Item& item : items) {
        FindRecord record{};
        record.size = item.size;
        record.date = item.date;
        record.time = item.time;
        std::snprintf(record.name, sizeof record.name, "%s", item.name);
        DirEntry* entry = new DirEntry(record);
        ASSERT_NE(entry, nullptr);
        (last == nullptr ? listing.first : last->next) = entry;
        last = entry;
        ++listing.count;
    }
    listing.index = static_cast<DirEntry**>(checkedAlloc(sizeof(DirEntry*) * items.size()));
    listing.order = -1;
    listing.sort(Found);
}

// A lone entry named A.TXT, owned by the caller.
DirEntry* listingEntry() {
    FindRecord record{};
    std::snprintf(record.name, sizeof record.name, "A.TXT");
    return new DirEntry(record);
}

std::vector<std::string> names(const DirListing& listing) {
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < listing.count; ++i) out.push_back(listing.entryAt(i)->name);
    return out;
}

std::string line(const DirListing& listing, std::int32_t n) {
    String* s = listing.entryLine(n);
    if (s == nullptr)
        return "(null)";
    std::string text = s->text() != nullptr ? s->text() : "";
    delete s;
    return text;
}

using Names = std::vector<std::string>;

std::string textOf(const String& s) {
    return s.text() != nullptr ? s.text() : "";
}

// Found order ZZ.C, FOO.C, B.H, FOO1.C, MAKEFILE. FOO.C and B.H are equal in date, time
// and size; FOO1.C is ten seconds later in the same minute.
const std::vector<Item> SORT_ITEMS = {
    {"ZZ.C", 0, dosDate(2019, 12, 31), dosTime(23, 59, 58)},
    {"FOO.C", 10, dosDate(2020, 1, 1), dosTime(10, 0, 10)},
    {"B.H", 10, dosDate(2020, 1, 1), dosTime(10, 0, 10)},
    {"FOO1.C", 0, dosDate(2020, 1, 1), dosTime(10, 0, 20)},
    {"MAKEFILE", 65536, dosDate(2019, 6, 1), dosTime(8, 0, 0)},
};

const Names SORTED[] = {
    /* Found */ {"ZZ.C", "FOO.C", "B.H", "FOO1.C", "MAKEFILE"},
    /* Name */ {"B.H", "FOO.C", "FOO1.C", "MAKEFILE", "ZZ.C"},
    /* Extension */ {"MAKEFILE", "FOO.C", "FOO1.C", "ZZ.C", "B.H"},
    /* Date */ {"FOO1.C", "FOO.C", "B.H", "ZZ.C", "MAKEFILE"},
    /* Size */ {"MAKEFILE", "FOO.C", "B.H", "FOO1.C", "ZZ.C"},
};

TEST(DirListingSort, EveryOrderFromEveryOrder) {
    DirListing listing;
    fill(listing, SORT_ITEMS);
    ASSERT_EQ(listing.order, Found);
    EXPECT_EQ(names(listing), SORTED[Found]);
    // Ties keep found order whatever order the index was in before: after Name, B.H
    // stands before FOO.C, yet Date and Size put FOO.C first as it was found first.
    for (int before = Found; before <= Size; ++before) {
        for (int after = Found; after <= Size; ++after) {
            SCOPED_TRACE(std::to_string(before) + " then " + std::to_string(after));
            listing.sort(before);
            EXPECT_EQ(names(listing), SORTED[before]);
            listing.sort(after);
            EXPECT_EQ(listing.order, after);
            EXPECT_EQ(names(listing), SORTED[after]);
        }
    }
}

TEST(DirListingSort, CurrentOrderAndRepeatedSort) {
    DirListing listing;
    fill(listing, SORT_ITEMS);
    listing.sort(Size);
    EXPECT_EQ(listing.order, Size);
    listing.sort(Found);
    EXPECT_EQ(listing.order, Found);  // going back to found order refills the index
    EXPECT_EQ(names(listing), SORTED[Found]);
    listing.sort(Name);
    std::swap(listing.index[0], listing.index[1]);
    listing.sort(Name);  // already in that order: nothing is done
    EXPECT_EQ(std::string(listing.entryAt(0)->name), "FOO.C");

    DirListing empty;
    empty.sort(Extension);
    EXPECT_EQ(empty.order, Extension);  // an empty listing takes the order too
    EXPECT_EQ(empty.entryAt(0), nullptr);
}

struct CompareCase {
    int order;
    Item a;
    Item b;
    int sign;
};

TEST(DirListingSort, CompareEntriesRules) {
    const std::uint16_t d = dosDate(2000, 1, 1), t = dosTime(12, 0, 0);
    const CompareCase cases[] = {
        {Name, {"FOO.C", 0, d, t}, {"FOO1.C", 0, d, t}, -1},
        {Name, {"\xE9.C", 0, d, t}, {"Z.C", 0, d, t}, 1},  // bytes compare as unsigned
        {Name, {"A.C", 0, d, t}, {"A.C", 5, d, 0}, 0},
        {Found, {"B", 0, d, t}, {"A", 0, d, t}, 1},  // any other order compares names
        {Extension, {"MAKEFILE", 0, d, t}, {"FOO.C", 0, d, t}, -1},
        {Extension, {"Z", 0, d, t}, {"A.!", 0, d, t}, -1},
        {Extension, {"B.C", 0, d, t}, {"A.C", 0, d, t}, 1},
        {Date, {"A", 0, dosDate(2001, 1, 1), 0}, {"B", 0, d, t}, -1},
        {Date, {"A", 0, d, dosTime(12, 0, 2)}, {"B", 0, d, t}, -1},
        {Date, {"A", 9, d, t}, {"B", 1, d, t}, 0},
        {Size, {"A", 0, d, t}, {"B", 65536, d, t}, 1},
        {Size, {"A", 7, d, t}, {"B", 7, d, dosTime(12, 0, 4)}, 1},
        {Size, {"A", 7, d, t}, {"B", 7, d, t}, 0},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.order) + " " + c.a.name + " " + c.b.name);
        DirListing listing;
        fill(listing, {c.a, c.b});
        const auto order = static_cast<std::int16_t>(c.order);
        int result = compareEntries(listing.first, listing.first->next, order);
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
        int reverse = compareEntries(listing.first->next, listing.first, order);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
    }
}

// Many entries equal in date, time and size, in an order unlike their names.
std::vector<Item> manyTies(int n, std::vector<std::string>& storage) {
    storage.clear();
    for (int i = 0; i < n; ++i) storage.push_back("F" + std::to_string((i * 7919) % 100003) + ".X");
    std::vector<Item> items;
    for (const std::string& s : storage)
        items.push_back({s.c_str(), 100, dosDate(2010, 5, 5), dosTime(5, 5, 4)});
    return items;
}

TEST(DirListingSort, StableWithManyTiesWithAndWithoutMergeBuffer) {
    std::vector<std::string> storage;
    std::vector<Item> items = manyTies(500, storage);
    Names found(storage.begin(), storage.end());
    Names byName = found;
    std::sort(byName.begin(), byName.end());
    for (bool failBuffer : {false, true}) {
        SCOPED_TRACE(failBuffer ? "insertion sort" : "merge sort");
        DirListing listing;
        fill(listing, items);
        for (int order : {Date, Name, Size}) {
            if (failBuffer)
                setAllocationFailure(1);
            listing.sort(order);
            if (failBuffer) {
                EXPECT_GE(allocationCount(), 1);
                setAllocationFailure(0);
            }
            EXPECT_EQ(names(listing), order == Name ? byName : found);
        }
    }
}

TEST(DirListingLine, Formats) {
    DirListing listing;
    fill(listing,
         {
             {"FOO.C", 950, static_cast<std::uint16_t>(14 << 9 | 3 << 5 | 5), dosTime(14, 7, 30)},
             {"MAKEFILE", 0, dosDate(2085, 12, 31), dosTime(23, 59, 58)},
             {"A", 2147483647, dosDate(1980, 1, 1), 0},
             {"LONGNAME.TXT", 65536, dosDate(1999, 11, 20), dosTime(9, 5, 0)},
             {"Y2K", 1, dosDate(2000, 1, 1), dosTime(0, 0, 0)},
             // Host names with dots in the name part: the extension is the last dot's.
             {"LIBGD.SO.3", 7, dosDate(2000, 1, 1), dosTime(0, 0, 0)},
             {"LIBGD.SO.11", 7, dosDate(2000, 1, 1), dosTime(0, 0, 0)},
         });
    const char* expected[] = {
        "FOO     .C         950  5.03.94 14:07",  "MAKEFILE.            0 31.12.185 23:59",
        "A       .    2147483647  1.01.80  0:00", "LONGNAME.TXT     65536 20.11.99  9:05",
        "Y2K     .            1  1.01.100  0:00", "LIBGD.SO.3           7  1.01.100  0:00",
        "LIBGD.SO.11          7  1.01.100  0:00",
    };
    for (int i = 0; i < 7; ++i) EXPECT_EQ(line(listing, i), expected[i]);
    EXPECT_EQ(line(listing, 0).size(), 37u);
    EXPECT_EQ(line(listing, -1), "(null)");
    EXPECT_EQ(line(listing, 7), "(null)");
    EXPECT_EQ(listing.entryAt(-1), nullptr);
    EXPECT_EQ(listing.entryAt(7), nullptr);
    DirListing empty;
    EXPECT_EQ(line(empty, 0), "(null)");

    long before = liveAllocations();
    for (long n : {1, 2}) {  // the String object, then its text
        setAllocationFailure(n);
        EXPECT_EQ(listing.entryLine(0), nullptr);
        setAllocationFailure(0);
    }
    EXPECT_EQ(liveAllocations(), before);
}

// A directory of normal files, with entries that a search with mask 0 never finds: a
// hidden file, a subdirectory and a FIFO (a system entry).
class Scan : public ::testing::Test {
protected:
    void SetUp() override {
        ScratchDir::write("a", "1");
        ScratchDir::write("foo.c", std::string(950, 'x'));
        ScratchDir::touch("foo.c", 1994, 3, 5, 14, 7, 30);
        ScratchDir::write("foo1.c", "22");
        ScratchDir::write("makefile", "333");
        ScratchDir::write("readme.markdown", "4444");
        ScratchDir::write("ro.c", "55555");
        chmod("ro.c", 0444);
        ScratchDir::write(".hidden", "hidden");
        ScratchDir::write(".hidden.c", "hidden");
        std::filesystem::create_directory("sub");
        std::filesystem::create_directory("dir.c");
        ScratchDir::write("sub/inner.txt", "inner");
        mkfifo("pipe.c", 0644);
    }
    void TearDown() override { hostSetSearchFailure(0); }
    ScratchDir scratch;
};

struct PatternCase {
    const char* pattern;
    Names expected;
};

TEST_F(Scan, Patterns) {
    const PatternCase cases[] = {
        {"*.*", {"A", "FOO.C", "FOO1.C", "MAKEFILE", "README.MAR", "RO.C"}},
        {"*", {"A", "MAKEFILE"}},
        {"*.C", {"FOO.C", "FOO1.C", "RO.C"}},
        {"fOO?.c", {"FOO.C", "FOO1.C"}},
        {"?", {"A"}},
        {".\\*.c", {"FOO.C", "FOO1.C", "RO.C"}},
        {"sub\\*.*", {"INNER.TXT"}},
        {"foo.c", {"FOO.C"}},
        {"readme.markdown", {"README.MAR"}},
        {"*.XYZ", {}},
        {"nosuch\\*.*", {}},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        DirListing listing;
        EXPECT_EQ(listing.scan(c.pattern), static_cast<int>(c.expected.size()));
        EXPECT_EQ(names(listing), c.expected);
        EXPECT_EQ(listing.order, c.expected.empty() ? -1 : Found);
        EXPECT_EQ(listing.index == nullptr, c.expected.empty());
    }
}

TEST_F(Scan, EntryFieldsFromTheHost) {
    DirListing listing;
    ASSERT_EQ(listing.scan("*.C"), 3);
    const DirEntry* foo = listing.entryAt(0);
    EXPECT_EQ(foo->size, 950);
    EXPECT_EQ(foo->attributes & ATTR_READ_ONLY, 0);
    EXPECT_EQ(line(listing, 0), "FOO     .C         950  5.03.94 14:07");
    EXPECT_NE(listing.entryAt(2)->attributes & ATTR_READ_ONLY, 0);
    EXPECT_EQ(listing.entryAt(2)->size, 5);
    EXPECT_EQ(textOf(listing.full), ".\\*.C");  // as classified while asking for an archive
    // Each entry carries its host name beside the DOS name shown.
    EXPECT_STREQ(foo->sourceName(), "foo.c");
    EXPECT_STREQ(listing.entryAt(1)->sourceName(), "foo1.c");
    ASSERT_EQ(listing.scan("readme.markdown"), 1);
    EXPECT_STREQ(listing.entryAt(0)->name, "README.MAR");
    EXPECT_STREQ(listing.entryAt(0)->sourceName(), "readme.markdown");

    ASSERT_EQ(listing.scan("makefile"), 1);  // a new scan drops the old entries
    EXPECT_STREQ(listing.entryAt(0)->ext, ".");
    EXPECT_EQ(listing.scan(nullptr), -1);
    EXPECT_EQ(listing.count, 0);
    EXPECT_EQ(listing.first, nullptr);
}

TEST_F(Scan, SearchResults) {
    const std::pair<int, int> cases[] = {{DOS_ACCESS_DENIED, -1},
                                         {DOS_NO_MORE_FILES, 0},
                                         {DOS_FILE_NOT_FOUND, 0},
                                         {DOS_PATH_NOT_FOUND, 0}};
    for (const auto& [error, result] : cases) {
        SCOPED_TRACE(error);
        hostSetSearchFailure(error);
        DirListing listing;
        EXPECT_EQ(listing.scan("*.*"), result);
        EXPECT_EQ(listing.count, 0);
    }
}

TEST_F(Scan, FailedAllocations) {
    sweepAllocations([](long n) {
        DirListing listing;
        int result = listing.scan("*.C");
        SCOPED_TRACE(n);
        if (result == -2) {
            EXPECT_EQ(listing.count, 0);
            EXPECT_EQ(listing.first, nullptr);
            EXPECT_EQ(listing.index, nullptr);
        } else {
            EXPECT_EQ(result, 3);
            EXPECT_EQ(names(listing), (Names{"FOO.C", "FOO1.C", "RO.C"}));
            EXPECT_STREQ(listing.entryAt(2)->sourceName(), "ro.c");
        }
    });
}

// The host path of an entry is the searched directory's host path with the host name,
// also where the DOS name would reach another file; an archive's members have none.
TEST_F(Scan, HostPathOfAnEntry) {
    ScratchDir::write("sub/Foo.c", "mixed");
    ScratchDir::write("sub/FOO.C", "upper");
    const std::string here = std::filesystem::current_path().string();
    std::string hereDos = here;  // the same path with DOS separators
    std::replace(hereDos.begin(), hereDos.end(), '/', '\\');
    const struct {
        std::string pattern;
        std::string source;  // the entry asked for, by its host name
        std::string path;
    } cases[] = {
        {"*.C", "foo1.c", "./foo1.c"},
        {"readme.markdown", "readme.markdown", "./readme.markdown"},
        {"sub\\*.*", "inner.txt", "sub/inner.txt"},
        {"SUB\\*.C", "Foo.c", "sub/Foo.c"},
        {"SUB\\*.C", "FOO.C", "sub/FOO.C"},
        {hereDos + "\\sub\\*.*", "inner.txt", here + "/sub/inner.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " " + c.source);
        DirListing listing;
        ASSERT_GT(listing.scan(c.pattern.c_str()), 0);
        const DirEntry* entry = nullptr;
        for (std::int32_t i = 0; i < listing.count; ++i)
            if (c.source == listing.entryAt(i)->sourceName()) entry = listing.entryAt(i);
        ASSERT_NE(entry, nullptr);
        char out[4096];
        ASSERT_EQ(listing.hostPathOf(entry, out, sizeof out), 0);
        EXPECT_EQ(std::string(out), c.path);
        // Exactly the room it needs, and one byte less.
        EXPECT_EQ(listing.hostPathOf(entry, out, static_cast<int>(c.path.size()) + 1), 0);
        EXPECT_EQ(listing.hostPathOf(entry, out, static_cast<int>(c.path.size())), 1);
        EXPECT_EQ(listing.hostPathOf(nullptr, out, sizeof out), 1);
        // Of any length: in the room when it fits, else in a block of its own, which a
        // failing allocation leaves out.
        String longer;
        EXPECT_EQ(listing.hostPathOf(entry, out, static_cast<int>(c.path.size()) + 1, longer), out);
        EXPECT_EQ(std::string(out), c.path);
        const char* given = listing.hostPathOf(entry, out, static_cast<int>(c.path.size()), longer);
        ASSERT_EQ(given, longer.text());
        EXPECT_EQ(std::string(given), c.path);
        String none;
        const long live = liveAllocations();
        setAllocationFailure(1);
        EXPECT_EQ(listing.hostPathOf(entry, out, 4, none), nullptr);
        setAllocationFailure(0);
        EXPECT_EQ(liveAllocations(), live);
    }
    ScratchDir::write("m.zip", std::string("PK\x05\x06") + std::string(18, '\0'));
    DirListing archive;
    ASSERT_EQ(archive.scan("m.zip"), 0);
    EXPECT_TRUE(archive.fromArchive);
    DirEntry* entry = listingEntry();
    char out[64];
    EXPECT_EQ(archive.hostPathOf(entry, out, sizeof out), 1);
    String longer;
    EXPECT_EQ(archive.hostPathOf(entry, out, sizeof out, longer), nullptr);
    delete entry;
}

// The source names of the listing in found order, "/" after a directory.
std::vector<std::string> paths(const DirListing& listing) {
    std::vector<std::string> out;
    for (const DirEntry* e = listing.first; e != nullptr; e = e->next)
        out.push_back(std::string(e->sourceName()) + (e->isDirectory() ? "/" : ""));
    return out;
}

TEST_F(Scan, TreesListSubdirectoriesByTheirPaths) {
    std::filesystem::create_directories("sub/deep");
    ScratchDir::write("sub/deep/x.c", "x");
    std::filesystem::create_symlink("..", "sub/up");
    const struct {
        const char* pattern;
        unsigned options;
        bool linuxView;  // dotfiles too
        std::vector<std::string> expected;
    } cases[] = {
        // Level by level; a link to a directory is an entry that is no directory.
        {"*.*", SCAN_TREE, false,
         {"a", "dir.c/", "foo.c", "foo1.c", "makefile", "readme.markdown", "ro.c", "sub/",
          "sub/deep/", "sub/inner.txt", "sub/up", "sub/deep/x.c"}},
        // A pattern picks the files; every subdirectory is walked.
        {"*.C", SCAN_TREE, false, {"foo.c", "foo1.c", "ro.c", "dir.c/", "sub/", "sub/deep/", "sub/deep/x.c"}},
        {"*.C", SCAN_TREE, true,
         {".hidden.c", "foo.c", "foo1.c", "ro.c", "dir.c/", "sub/", "sub/deep/", "sub/deep/x.c"}},
        // Without a tree, dotfiles at one level.
        {"*.C", 0, true, {".hidden.c", "foo.c", "foo1.c", "ro.c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(c.options) +
                     (c.linuxView ? " Linux view" : ""));
        DirListing listing;
        listing.linuxView = c.linuxView;
        EXPECT_EQ(listing.scan(c.pattern, c.options), static_cast<int>(c.expected.size()));
        EXPECT_EQ(paths(listing), c.expected);
        EXPECT_EQ(listing.tree, (c.options & SCAN_TREE) != 0);
        EXPECT_FALSE(listing.damaged);
    }
    DirListing listing;
    ASSERT_GT(listing.scan("*.*", SCAN_TREE), 0);
    const DirEntry* deep = listing.entryAt(listing.count - 1);
    EXPECT_STREQ(deep->treeDosPath(), "SUB\\DEEP\\X.C");
    EXPECT_EQ(deep->parentLength, 9);
    EXPECT_EQ(line(listing, listing.count - 1).substr(0, 23), "SUB\\DEEP\\X.C         1 ");
    EXPECT_STREQ(listing.entryAt(0)->treeDosPath(), "A");
    EXPECT_EQ(listing.entryAt(0)->parentLength, 0);
    // The host path of an entry names the file itself.
    char host[4096];
    ASSERT_EQ(listing.hostPathOf(deep, host, sizeof host), 0);
    EXPECT_TRUE(std::filesystem::equivalent(host, "sub/deep/x.c")) << host;
    EXPECT_EQ(listing.hostPathOf(deep, host, 4), 1);
    EXPECT_EQ(listing.hostPathOf(nullptr, host, sizeof host), 1);
}

TEST_F(Scan, ATreeWithAnUnreadableSubdirectoryKeepsTheRest) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
    chmod("sub", 0);
    DirListing listing;
    EXPECT_EQ(listing.scan("*.C", SCAN_TREE), 5);
    chmod("sub", 0755);
    EXPECT_EQ(paths(listing), (std::vector<std::string>{"foo.c", "foo1.c", "ro.c", "dir.c/", "sub/"}));
    EXPECT_TRUE(listing.damaged);
    EXPECT_TRUE(listing.entryAt(4)->unreadable);
    EXPECT_FALSE(listing.entryAt(3)->unreadable);
}

TEST_F(Scan, TreeFailedAllocations) {
    sweepAllocations([](long n) {
        DirListing listing;
        int result = listing.scan("*.*", SCAN_TREE);
        SCOPED_TRACE(n);
        if (result == -2) {
            EXPECT_EQ(listing.count, 0);
            EXPECT_EQ(listing.first, nullptr);
        } else {
            EXPECT_EQ(result, 9);
            EXPECT_STREQ(listing.entryAt(8)->treeDosPath(), "SUB\\INNER.TXT");
            EXPECT_STREQ(listing.entryAt(8)->sourceName(), "sub/inner.txt");
        }
    });
}

TEST(ScanLimit, MoreEntriesThanTheIndexTakes) {
    ScratchDir scratch;
    for (int i = 0; i < MAX_LISTING_ENTRIES; ++i) ScratchDir::write("f" + std::to_string(i), "");
    DirListing listing;
    EXPECT_EQ(listing.scan("*"), MAX_LISTING_ENTRIES);
    EXPECT_EQ(listing.count, MAX_LISTING_ENTRIES);
    EXPECT_NE(listing.entryAt(MAX_LISTING_ENTRIES - 1), nullptr);
    ScratchDir::write("zzz", "");
    long before = liveAllocations();
    EXPECT_EQ(listing.scan("*"), -1);
    EXPECT_EQ(listing.count, 0);
    EXPECT_EQ(listing.first, nullptr);
    EXPECT_LE(liveAllocations(), before);
    // Still usable: F1, F10-F19, F100-F199, F1000-F1999, F10000-F16382.
    EXPECT_EQ(listing.scan("F1*"), 1 + 10 + 100 + 1000 + 6383);
}

// The limit holds for the entries of a whole tree.
TEST(ScanLimit, ATreeOfMoreEntriesThanTheIndexTakes) {
    ScratchDir scratch;
    std::filesystem::create_directory("d");
    for (int i = 0; i < MAX_LISTING_ENTRIES / 2; ++i) {
        ScratchDir::write("f" + std::to_string(i), "");
        ScratchDir::write("d/g" + std::to_string(i), "");
    }
    DirListing listing;
    EXPECT_EQ(listing.scan("*.*", SCAN_TREE), MAX_LISTING_ENTRIES);
    EXPECT_FALSE(listing.overLimit);
    ScratchDir::write("d/zzz", "");
    EXPECT_EQ(listing.scan("*.*", SCAN_TREE), -1);
    EXPECT_TRUE(listing.overLimit);
    EXPECT_EQ(listing.count, 0);
}

// The Linux view keeps every entry of a tree larger than the DOS view's bound, in
// found order, and sorts them.
TEST(ScanLimit, TheLinuxViewTakesMoreEntries) {
    ScratchDir scratch;
    std::filesystem::create_directory("d");
    // One time for every file, so that files of one size sort in found order (the order
    // by size takes the newer first among equal sizes, and a write loop can cross the
    // two seconds of a DOS time).
    const auto when = std::filesystem::file_time_type::clock::now();
    for (int i = 0; i <= MAX_LISTING_ENTRIES / 2; ++i) {
        ScratchDir::write("f" + std::to_string(i), "");
        ScratchDir::write("d/g" + std::to_string(i), std::string(static_cast<std::size_t>(i % 7), 'x'));
        std::filesystem::last_write_time("f" + std::to_string(i), when);
        std::filesystem::last_write_time("d/g" + std::to_string(i), when);
    }
    const std::int32_t total = 2 * (MAX_LISTING_ENTRIES / 2 + 1) + 1;
    DirListing listing;
    listing.linuxView = true;
    EXPECT_EQ(listing.scan("*.*", SCAN_TREE), total);
    EXPECT_FALSE(listing.overLimit);
    EXPECT_EQ(listing.count, total);
    EXPECT_STREQ(listing.entryAt(total - 1)->sourceName(), "d/g999");
    // By size within each directory: the root's files, the directory d among them, then
    // d's files, the largest first.
    listing.sort(Size);
    EXPECT_STREQ(listing.entryAt(total - 1)->sourceName(), "d/g994");  // the last found of size 0
    for (std::int32_t n = 1; n < total; ++n) {
        const DirEntry* a = listing.entryAt(n - 1);
        const DirEntry* b = listing.entryAt(n);
        if (a->parentLength == b->parentLength)
            ASSERT_GE(a->size, b->size) << n;
        else
            ASSERT_LT(a->parentLength, b->parentLength) << n;
    }
    DirListing dos;
    EXPECT_EQ(dos.scan("*.*", SCAN_TREE), -1);
    EXPECT_TRUE(dos.overLimit);
}

}  // namespace
