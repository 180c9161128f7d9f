// Tests of directory entry matching on listings built in memory: the name and entry
// tests, the arrangement of the second listing, the merge, its display calls and stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "compare/diff_list.h"
#include "compare/dir_match.h"
#include "console/packed_text.h"
#include "console/progress.h"
#include "support/settings.h"
#include "files/dir_listing.h"
#include "support/string.h"
#include "common/diff_records.h"
#include "support/alloc.h"
#include "common/stdout_capture.h"

namespace {

struct EntryData {
    std::string name;
    std::uint16_t date;
    std::uint16_t time;
    std::int32_t size;
    std::string source = "";  // the host name or stored path; empty: the entry has none
};

struct ListingDeleter {
    void operator()(DirListing* listing) const { delete listing; }
};
using ListingPtr = std::unique_ptr<DirListing, ListingDeleter>;

// A listing holding the entries in found order, its index sorted into order.
ListingPtr makeListing(const std::vector<EntryData>& entries, int order) {
    ListingPtr listing(new DirListing);
    DirEntry* last = nullptr;
    for (const EntryData& data : entries) {
        FindRecord record = {};
        record.time = data.time;
        record.date = data.date;
        record.size = data.size;
        std::strncpy(record.name, data.name.c_str(), 12);
        DirEntry* entry = new DirEntry(record);
        if (!data.source.empty()) {
            EXPECT_TRUE(entry->setSourceName(data.source.c_str()));
        }
        if (last == nullptr)
            listing->first = entry;
        else
            last->next = entry;
        last = entry;
    }
    listing->count = static_cast<std::uint16_t>(entries.size());
    if (!entries.empty()) {
        listing->index =
            static_cast<DirEntry**>(checkedAlloc(entries.size() * sizeof(DirEntry*)));
        int n = 0;
        for (DirEntry* e = listing->first; e != nullptr; e = e->next)
            listing->index[n++] = e;
    }
    listing->order = Found;
    listing->sort(order);
    return listing;
}

std::vector<std::string> indexNames(const DirListing& listing) {
    std::vector<std::string> names;
    for (int n = 0; n < listing.count; ++n)
        names.push_back(listing.entryAt(n)->name);
    return names;
}



std::string stageText(const PackedText* text) {
    String s(text);
    return s.text() != nullptr ? s.text() : "";
}

TEST(DirMatch, NameLookups) {
    // Found order B.C, A.C(size 1), A.C(size 2); in Name order the index may hold either
    // A.C first, so the index lookup is checked against the index itself.
    ListingPtr l = makeListing({{"B.C", 1, 1, 0}, {"A.C", 1, 1, 1}, {"A.C", 1, 1, 2}}, Name);
    DirEntry* found = findByName(l.get(), "A.C");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->size, 1);  // first of the chain, not of the index
    EXPECT_EQ(findByName(l.get(), "a.c"), nullptr);  // case matters
    EXPECT_EQ(findByName(l.get(), "C.C"), nullptr);
    EXPECT_EQ(findByName(l.get(), nullptr), nullptr);

    EXPECT_EQ(indexOfName(l.get(), "A.C"), 0);
    EXPECT_EQ(indexOfName(l.get(), "B.C"), 2);
    EXPECT_EQ(indexOfName(l.get(), "C.C"), -1);
    EXPECT_EQ(indexOfName(l.get(), nullptr), -1);
    ListingPtr empty = makeListing({}, Name);
    EXPECT_EQ(findByName(empty.get(), "A.C"), nullptr);
    EXPECT_EQ(indexOfName(empty.get(), "A.C"), -1);
}

TEST(DirMatch, SameNameAndSameEntry) {
    ListingPtr l = makeListing({{"F.TXT", 100, 50, 10}}, Found);
    const DirEntry* base = l->entryAt(0);
    EXPECT_EQ(sameName(base, nullptr), 0);
    struct Case {
        EntryData other;
        std::int16_t ignoreSize, ignoreTime;
        int expected;
    };
    const Case cases[] = {
        {{"F.TXT", 100, 50, 10}, 0, 0, 1},
        {{"F.TXT", 100, 50, 11}, 0, 0, 0},  // size
        {{"F.TXT", 100, 50, 11}, 1, 0, 1},
        {{"F.TXT", 100, 50, 11}, 0, 1, 0},
        {{"F.TXT", 100, 52, 10}, 0, 0, 0},  // time
        {{"F.TXT", 100, 52, 10}, 0, 1, 1},
        {{"F.TXT", 101, 50, 10}, 0, 0, 0},  // date
        {{"F.TXT", 101, 50, 10}, 0, 1, 1},
        {{"F.TXT", 101, 50, 11}, 1, 1, 1},
        {{"F.TX", 100, 50, 10}, 0, 0, 0},   // name
        {{"f.txt", 100, 50, 10}, 1, 1, 0},  // case matters
    };
    for (const Case& c : cases) {
        ListingPtr o = makeListing({c.other}, Found);
        EXPECT_EQ(sameEntry(base, o->entryAt(0), c.ignoreSize, c.ignoreTime), c.expected)
            << c.other.name << " " << c.other.date << " " << c.other.time << " " << c.other.size
            << " ignore " << c.ignoreSize << c.ignoreTime;
        EXPECT_EQ(sameName(base, o->entryAt(0)), c.other.name == "F.TXT" ? 1 : 0);
    }
}

TEST(DirMatch, CompareByDateComparesInDateOrder) {
    ListingPtr l = makeListing({{"OLD.C", 10, 5, 1}, {"NEW.C", 10, 6, 1}, {"SAME.C", 10, 5, 9}},
                               Found);
    EXPECT_LT(compareByDate(l->entryAt(1), l->entryAt(0)), 0);  // newer first
    EXPECT_GT(compareByDate(l->entryAt(0), l->entryAt(1)), 0);
    EXPECT_EQ(compareByDate(l->entryAt(0), l->entryAt(2)), 0);
    EXPECT_LT(compareEntries(l->entryAt(1), l->entryAt(0), Name), 0);  // NEW.C < OLD.C
}

// The arranged second listing for a few placements, names unique.
TEST(DirMatch, ArrangePlacesOwnEntriesByOrder) {
    struct Case {
        const char* what;
        std::vector<EntryData> l1, l2;
        int order;
        std::vector<std::string> arranged;
    };
    const Case cases[] = {
        {"own entry between shared ones",
         {{"A.C", 1, 0, 0}, {"C.C", 1, 0, 0}},
         {{"C.C", 1, 0, 0}, {"B.C", 1, 0, 0}, {"A.C", 1, 0, 0}},
         Name,
         {"A.C", "B.C", "C.C"}},
        {"own entries before and after",
         {{"M.C", 1, 0, 0}},
         {{"Z.C", 1, 0, 0}, {"M.C", 1, 0, 0}, {"A.C", 1, 0, 0}},
         Name,
         {"A.C", "M.C", "Z.C"}},
        {"shared entries keep listing 1's order, not their own",
         {{"A.C", 5, 0, 0}, {"B.C", 4, 0, 0}},  // Date: A newer than B
         {{"B.C", 9, 0, 0}, {"A.C", 1, 0, 0}},  // in listing 2, B is newer
         Date,
         {"A.C", "B.C"}},
        {"after the namesake of the entry before, up to the namesake of the entry after",
         {{"X.C", 9, 0, 0}, {"A.C", 5, 0, 0}, {"B.C", 3, 0, 0}},
         {{"X.C", 9, 0, 0}, {"A.C", 1, 0, 0}, {"B.C", 3, 0, 0}, {"C.C", 4, 0, 0}},
         Date,
         {"X.C", "A.C", "C.C", "B.C"}},
        {"a namesake found at position 0 restarts the walk there",
         {{"A.C", 5, 0, 0}, {"B.C", 3, 0, 0}},
         {{"A.C", 1, 0, 0}, {"B.C", 3, 0, 0}, {"C.C", 4, 0, 0}},
         Date,
         {"C.C", "A.C", "B.C"}},
        {"empty listing 1 sorts listing 2 by the order",
         {},
         {{"B.C", 1, 0, 3}, {"A.C", 1, 0, 7}, {"C.C", 1, 0, 5}},
         Size,
         {"A.C", "C.C", "B.C"}},
    };
    for (const Case& c : cases) {
        ListingPtr l1 = makeListing(c.l1, c.order);
        ListingPtr l2 = makeListing(c.l2, Found);
        arrangeLike(l2.get(), l1.get());
        EXPECT_EQ(indexNames(*l2), c.arranged) << c.what;
        EXPECT_EQ(l2->order, c.order) << c.what;
    }
}

// The arrangement by tables puts each entry where the linear scans put it, with the
// places of entries of their own counted by slots, and with the slot tables missing
// (the index scanned): random listings, namesakes beyond those placed by name too.
TEST(DirMatch, ArrangeByTablesPlacesAsTheScans) {
    std::mt19937 random(2412);
    const char* pool[] = {"A.C", "B.C", "C.H", "D", "E.TXT", "F.C", "G.H", "H",
                          "I.C", "J.C", "K.H", "L",  "M.C",   "N.C", "O.H", "P"};
    const int orders[] = {Name, Extension, Date, Size};
    // Chain positions of listing 2's index after arrangeLike, the allocation numbered
    // failAt failing (0 for none).
    auto arranged = [](const std::vector<EntryData>& d1, const std::vector<EntryData>& d2,
                       int order, long failAt) {
        ListingPtr l1 = makeListing(d1, order);
        ListingPtr l2 = makeListing(d2, Found);
        setAllocationFailure(failAt);
        arrangeLike(l2.get(), l1.get());
        setAllocationFailure(0);
        std::vector<int> positions;
        for (int n = 0; n < l2->count; ++n) {
            int k = 0;
            for (const DirEntry* e = l2->first; e != l2->entryAt(n); e = e->next) ++k;
            positions.push_back(k);
        }
        return positions;
    };
    for (bool duplicates : {false, true}) {
        for (int order : orders) {
            for (int round = 0; round < 150; ++round) {
                std::vector<EntryData> d1, d2;
                auto entry = [&](const char* name) {
                    return EntryData{name, static_cast<std::uint16_t>(random() % 4),
                                     static_cast<std::uint16_t>(random() % 2),
                                     static_cast<std::int32_t>(random() % 4)};
                };
                const int names = duplicates ? 5 : 16;
                const int n1 = random() % 14, n2 = random() % 14;
                for (int k = 0; k < n1; ++k) d1.push_back(entry(pool[random() % names]));
                for (int k = 0; k < n2; ++k) d2.push_back(entry(pool[random() % names]));
                if (!duplicates) {
                    auto unique = [](std::vector<EntryData>& d) {
                        std::vector<EntryData> kept;
                        for (const EntryData& e : d) {
                            bool seen = false;
                            for (const EntryData& k : kept) seen = seen || k.name == e.name;
                            if (!seen) kept.push_back(e);
                        }
                        d = kept;
                    };
                    unique(d1);
                    unique(d2);
                }
                const std::string where = "order " + std::to_string(order) + " round " +
                                          std::to_string(round) +
                                          (duplicates ? " with duplicates" : "");
                const std::vector<int> byScans = arranged(d1, d2, order, 1);
                EXPECT_EQ(arranged(d1, d2, order, 0), byScans) << where;
                if (!d2.empty())  // the fifth allocation: the first slot table
                    EXPECT_EQ(arranged(d1, d2, order, 5), byScans) << where;
            }
        }
    }
}

// The merge rows where the names at the two cursors differ.
TEST(DirMatch, MergeRowsForDifferentNames) {
    struct Case {
        const char* what;
        std::vector<EntryData> l1, l2;
        int order;
        std::vector<Rec> expected;
    };
    const Case cases[] = {
        {"neither name ahead, the order decides", {{"B.C", 1, 0, 0}}, {{"A.C", 1, 0, 0}}, Name,
         {{-1, 0, 0x41}, {0, -1, 0x41}}},
        {"neither name ahead, a tie goes to side 1", {{"B.C", 1, 0, 0}}, {{"A.C", 1, 0, 0}}, Date,
         {{0, -1, 0x41}, {-1, 0, 0x41}}},
        {"side 2's name comes later on side 1, though the order puts it first",
         {{"X.C", 5, 0, 0}, {"Y.C", 3, 0, 0}},
         {{"Y.C", 9, 0, 0}},
         Date,
         {{0, -1, 0x41}, {1, 0, 0x41}}},
        {"side 1's name comes later on side 2, though the order puts it first",
         {{"Y.C", 9, 0, 0}},
         {{"Y.C", 1, 0, 0}, {"Z.C", 5, 0, 0}},
         Date,
         {{-1, 0, 0x41}, {0, 1, 0x41}}},
    };
    Settings settings;
    for (const Case& c : cases) {
        ListingPtr l1 = makeListing(c.l1, c.order);
        ListingPtr l2 = makeListing(c.l2, Found);
        DiffList list;
        EXPECT_EQ(list.compareDirectories(l1.get(), l2.get(), &settings, nullptr), 0);
        EXPECT_EQ(records(list), c.expected) << c.what;
    }
}

// A name twice on one side must neither overrun listing 2's index nor lose an entry.
TEST(DirMatch, DuplicateNamesArePlacedOnce) {
    struct Case {
        const char* what;
        std::vector<EntryData> l1, l2;
        std::vector<Rec> expected;
    };
    const Case cases[] = {
        {"twice in listing 1",
         {{"X.C", 1, 0, 1}, {"X.C", 1, 0, 2}},
         {{"X.C", 1, 0, 1}},
         {{0, 0, 0x00}, {1, -1, 0x41}}},
        {"twice in listing 2",
         {{"X.C", 1, 0, 1}},
         {{"X.C", 1, 0, 1}, {"X.C", 1, 0, 2}},
         {{0, 0, 0x00}, {-1, 1, 0x41}}},
        {"twice on both sides",
         {{"X.C", 1, 0, 1}, {"X.C", 1, 0, 2}},
         {{"X.C", 1, 0, 1}, {"X.C", 1, 0, 2}},
         {{0, 0, 0x00}, {1, 1, 0x00}}},
    };
    Settings settings;
    for (const Case& c : cases) {
        ListingPtr l1 = makeListing(c.l1, Found);
        ListingPtr l2 = makeListing(c.l2, Found);
        DiffList list;
        EXPECT_EQ(list.compareDirectories(l1.get(), l2.get(), &settings, nullptr), 0);
        EXPECT_EQ(records(list), c.expected) << c.what;
        std::vector<DirEntry*> chain, index(l2->index, l2->index + l2->count);
        for (DirEntry* e = l2->first; e != nullptr; e = e->next)
            chain.push_back(e);
        std::sort(chain.begin(), chain.end());
        std::sort(index.begin(), index.end());
        EXPECT_EQ(index, chain) << c.what;
    }
}

// An entry of a listing shown by DOS name, paired by source name.
EntryData named(const char* dosName, const char* source, std::int32_t size = 0) {
    return {dosName, 1, 0, size, source};
}

// The rows of a comparison as "source1|source2", "-" for an empty side, sorted.
// With noTable the first allocation of the comparison, the table of the case pass
// (made when both sides hold entries), fails, and the pass runs by linear scans.
std::vector<std::string> pairedRows(const std::vector<EntryData>& side1,
                                    const std::vector<EntryData>& side2, int order, bool noTable) {
    ListingPtr l1 = makeListing(side1, order);
    ListingPtr l2 = makeListing(side2, Found);
    DiffList list;
    Settings settings;
    setAllocationFailure(noTable && !side1.empty() && !side2.empty() ? 1 : 0);
    EXPECT_EQ(list.compareDirectories(l1.get(), l2.get(), &settings, nullptr), 0);
    setAllocationFailure(0);
    std::vector<std::string> rows;
    std::vector<const DirEntry*> listed;
    for (const Rec& r : records(list)) {
        const DirEntry* e1 = l1->entryAt(r.i1);
        const DirEntry* e2 = l2->entryAt(r.i2);
        rows.push_back(std::string(e1 ? e1->sourceName() : "-") + "|" + (e2 ? e2->sourceName() : "-"));
        for (const DirEntry* e : {e1, e2})
            if (e != nullptr) listed.push_back(e);
    }
    std::sort(rows.begin(), rows.end());
    // Each entry in exactly one row.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
    EXPECT_EQ(listed.size(), side1.size() + side2.size());
    return rows;
}

// Entries pair by the name their source has for them, never by the DOS name shown:
// aliases are given per directory, and an archive member's DOS name drops its folders.
TEST(DirMatch, EntriesPairByTheirSourceNames) {
    const EntryData cfgNew = named("CONFIG~1.YAM", "configuration_new.yaml");
    const EntryData cfgOldA = named("CONFIG~2.YAM", "configuration_old.yaml");
    const EntryData cfgOldB = named("CONFIGUR.YAM", "configuration_old.yaml");
    const EntryData alpha = named("LONGNA~1.TXT", "longname_alpha.txt");
    const EntryData betaA = named("LONGNA~2.TXT", "longname_beta.txt");
    const EntryData betaB = named("LONGNA~1.TXT", "longname_beta.txt");
    const EntryData gamma = named("LONGNA~2.TXT", "longname_gamma.txt");
    const EntryData cryptoC = named("LIBCRYPT.A", "libcrypto.a");
    const EntryData crypt = named("LIBCRY~1.A", "libcrypt.a");
    const EntryData cryptoD = named("LIBCRY~2.A", "libcrypto.a");
    struct Case {
        const char* what;
        std::vector<EntryData> l1, l2;
        std::vector<std::string> rows;  // sorted
    };
    const Case cases[] = {
        {"one host name under two aliases", {cfgNew, cfgOldA}, {cfgOldB},
         {"configuration_new.yaml|-", "configuration_old.yaml|configuration_old.yaml"}},
        {"the same, other way round", {cfgOldB}, {cfgNew, cfgOldA},
         {"-|configuration_new.yaml", "configuration_old.yaml|configuration_old.yaml"}},
        {"one alias for two host names", {alpha, betaA}, {betaB, gamma},
         {"-|longname_gamma.txt", "longname_alpha.txt|-", "longname_beta.txt|longname_beta.txt"}},
        {"the same, other way round", {betaB, gamma}, {alpha, betaA},
         {"-|longname_alpha.txt", "longname_beta.txt|longname_beta.txt", "longname_gamma.txt|-"}},
        {"a cut that is another file's alias", {cryptoC}, {crypt, cryptoD},
         {"-|libcrypt.a", "libcrypto.a|libcrypto.a"}},
        {"the same, other way round", {crypt, cryptoD}, {cryptoC},
         {"libcrypt.a|-", "libcrypto.a|libcrypto.a"}},
        {"names that differ in case only", {named("README.MD", "README.md")},
         {named("README.MD", "readme.md")}, {"README.md|readme.md"}},
        {"case twins on both sides pair exactly",
         {named("FOO~1.C", "FOO.C", 1), named("FOO~2.C", "Foo.c", 2)},
         {named("FOO~1.C", "FOO.C", 1), named("FOO~2.C", "Foo.c", 2)}, {"FOO.C|FOO.C", "Foo.c|Foo.c"}},
        {"an exact namesake first, its case twin alone",
         {named("FOO.C", "Foo.c")}, {named("FOO~1.C", "FOO.C"), named("FOO~2.C", "Foo.c")},
         {"-|FOO.C", "Foo.c|Foo.c"}},
        {"two alike ignoring case on side 1: neither pairs",
         {named("FOO~1.C", "FOO.C"), named("FOO~2.C", "Foo.c")}, {named("FOO.C", "foo.c")},
         {"-|foo.c", "FOO.C|-", "Foo.c|-"}},
        {"two alike ignoring case on side 2: neither pairs",
         {named("FOO.C", "foo.c")}, {named("FOO~1.C", "FOO.C"), named("FOO~2.C", "Foo.c")},
         {"-|FOO.C", "-|Foo.c", "foo.c|-"}},
        {"members with folders pair by their whole path",
         {named("README.TXT", "readme.txt"), named("DOC/.", "doc/"), named("DOC/READ.TXT", "doc/readme.txt"),
          named("SRC/READ.TXT", "src/readme.txt")},
         {named("SRC/READ.TXT", "src/readme.txt"), named("DOC/READ.TXT", "doc/readme.txt"), named("DOC/.", "doc/")},
         {"doc/readme.txt|doc/readme.txt", "doc/|doc/", "readme.txt|-", "src/readme.txt|src/readme.txt"}},
        {"a member with folders against a directory entry", {named("DOC/READ.TXT", "doc/readme.txt")},
         {named("README.TXT", "readme.txt")}, {"-|readme.txt", "doc/readme.txt|-"}},
        {"a stored path twice", {named("A/X.TXT", "a/x.txt", 1), named("A/X.TXT", "a/x.txt", 2)},
         {named("A/X.TXT", "a/x.txt", 1)}, {"a/x.txt|-", "a/x.txt|a/x.txt"}},
    };
    for (const Case& c : cases) {
        for (int order : {Found, Name, Extension, Date, Size}) {
            for (bool noTable : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + ", order " + std::to_string(order) +
                             (noTable ? ", by scans" : ""));
                EXPECT_EQ(pairedRows(c.l1, c.l2, order, noTable), c.rows);
            }
        }
    }
}

// Random listings of short names in mixed case, duplicates included: the case pass on
// sorted tables pairs as the pass by linear scans, which follows the rule word for word.
TEST(DirMatch, CasePassOnTablesPairsAsTheScans) {
    std::mt19937 random(20);
    const char* names[] = {"a", "A", "b", "B", "ab", "aB", "Ab", "AB"};
    for (int round = 0; round < 400; ++round) {
        std::vector<EntryData> sides[2];
        for (auto& side : sides) {
            int n = static_cast<int>(random() % 7);
            for (int k = 0; k < n; ++k)
                side.push_back(named("X", names[random() % 8], static_cast<std::int32_t>(random() % 2)));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(pairedRows(sides[0], sides[1], Name, false), pairedRows(sides[0], sides[1], Name, true));
    }
}

TEST(DirMatch, LookupsCompareSourceNames) {
    ListingPtr l = makeListing({named("CONFIG~1.YAM", "configuration_new.yaml"),
                                named("CONFIG~2.YAM", "configuration_old.yaml")}, Found);
    DirEntry* old = findByName(l.get(), "configuration_old.yaml");
    ASSERT_NE(old, nullptr);
    EXPECT_STREQ(old->name, "CONFIG~2.YAM");
    EXPECT_EQ(findByName(l.get(), "CONFIG~2.YAM"), nullptr);  // the DOS name is no identity
    EXPECT_EQ(findByName(l.get(), "CONFIGURATION_OLD.YAML"), nullptr);
    EXPECT_EQ(indexOfName(l.get(), "configuration_old.yaml"), 1);
    EXPECT_EQ(indexOfName(l.get(), "CONFIG~1.YAM"), -1);

    ListingPtr other = makeListing({named("CONFIG~2.YAM", "configuration_x.yaml"),
                                    named("CONFIGUR.YAM", "Configuration_Old.yaml")}, Found);
    EXPECT_EQ(sameName(l->entryAt(1), other->entryAt(0)), 0);  // one alias, two files
    EXPECT_EQ(sameName(l->entryAt(1), other->entryAt(1)), 0);  // case differs
    // The case pass lets the twin pair by its partner's name, until it is released.
    pairCaseTwins(other.get(), l.get());
    EXPECT_EQ(sameName(l->entryAt(1), other->entryAt(1)), 1);
    EXPECT_EQ(sameEntry(l->entryAt(1), other->entryAt(1), 0, 0), 1);
    EXPECT_EQ(findByName(other.get(), "configuration_old.yaml"), other->entryAt(1));
    EXPECT_EQ(sameName(l->entryAt(0), other->entryAt(0)), 0);
    releaseCaseTwins(other.get());
    EXPECT_EQ(sameName(l->entryAt(1), other->entryAt(1)), 0);
}

TEST(DirMatch, DisplaySeesStagesProgressAndStop) {
    Settings settings;
    auto run = [&](RecordingDisplay& display, std::vector<Rec>* out) {
        ListingPtr l1 = makeListing({{"A.C", 1, 0, 0}, {"C.C", 1, 0, 0}}, Name);
        ListingPtr l2 = makeListing({{"A.C", 1, 0, 0}, {"B.C", 1, 0, 0}, {"C.C", 1, 0, 5}}, Name);
        DiffList list;
        int result = list.compareDirectories(l1.get(), l2.get(), &settings, &display);
        *out = records(list);
        return result;
    };
    RecordingDisplay display;
    std::vector<Rec> recs;
    EXPECT_EQ(run(display, &recs), 0);
    EXPECT_EQ(display.stageCount, 3);
    const std::vector<std::string> expected = {
        "show " + stageText(&MSG_DIR_STAGE_1), "show " + stageText(&MSG_DIR_STAGE_2),
        "show " + stageText(&MSG_DIR_STAGE_3), "progress 5 0", "progress 5 2",
        "progress 5 3", "progress 1 1"};
    EXPECT_EQ(display.events, expected);
    EXPECT_EQ(recs, (std::vector<Rec>{{0, 0, 0x00}, {-1, 1, 0x41}, {1, 2, 0x41}}));

    for (int stopAt = 1; stopAt <= 4; ++stopAt) {
        RecordingDisplay stopping(stopAt);
        EXPECT_EQ(run(stopping, &recs), -1) << stopAt;
        // Each row reports after it was appended; the last report follows the last row.
        EXPECT_EQ(recs.size(), static_cast<size_t>(std::min(stopAt, 3))) << stopAt;
        EXPECT_EQ(stopping.calls, stopAt);
    }
}

// Random listings in every order, with and without duplicate names: the arranged index
// is a permutation, every entry is in exactly one record, rows follow both indexes,
// paired rows are namesakes, equal exactly when sameEntry holds.
TEST(DirMatch, RandomListingsKeepTheMergeInvariants) {
    std::mt19937 random(20240601);
    const char* pool[] = {"A",    "A.C", "AB.C", "B.H",  "B.C",   "C",     "C.TXT", "D.A",
                          "D.B",  "E.C", "F1.C", "F.C",  "G.ZIP", "H.DOC", "I.I",   "J"};
    const int poolSize = sizeof(pool) / sizeof(pool[0]);
    const int orders[] = {Name, Extension, Date, Size};
    for (bool duplicates : {false, true}) {
        for (int order : orders) {
            for (int round = 0; round < 250; ++round) {
                std::vector<EntryData> d1, d2;
                auto randomEntry = [&](const char* name) {
                    return EntryData{name, static_cast<std::uint16_t>(random() % 3),
                                     static_cast<std::uint16_t>(random() % 2),
                                     static_cast<std::int32_t>(random() % 3)};
                };
                if (duplicates) {
                    int n1 = random() % 9, n2 = random() % 9;
                    for (int k = 0; k < n1; ++k)
                        d1.push_back(randomEntry(pool[random() % 6]));
                    for (int k = 0; k < n2; ++k)
                        d2.push_back(randomEntry(pool[random() % 6]));
                } else {
                    for (int k = 0; k < poolSize; ++k) {
                        bool in1 = random() % 3 != 0, in2 = random() % 3 != 0;
                        if (in1)
                            d1.push_back(randomEntry(pool[k]));
                        if (in2) {
                            d2.push_back(in1 && random() % 2 ? d1.back() : randomEntry(pool[k]));
                        }
                    }
                    std::shuffle(d1.begin(), d1.end(), random);
                    std::shuffle(d2.begin(), d2.end(), random);
                }
                Settings settings;
                settings.ignoreEntrySize = static_cast<std::int16_t>(random() % 4 == 0);
                settings.ignoreEntryTime = static_cast<std::int16_t>(random() % 4 == 0);
                // Listing 2 comes in its own order, as the loading may leave it.
                ListingPtr l1 = makeListing(d1, order);
                ListingPtr l2 = makeListing(d2, orders[random() % 4]);
                const std::vector<std::string> names1 = indexNames(*l1);
                DiffList list;
                ASSERT_EQ(list.compareDirectories(l1.get(), l2.get(), &settings, nullptr), 0);
                const std::string where = "order " + std::to_string(order) + " round " +
                                          std::to_string(round) +
                                          (duplicates ? " with duplicates" : "");

                std::vector<DirEntry*> chain, index(l2->index, l2->index + l2->count);
                for (DirEntry* e = l2->first; e != nullptr; e = e->next)
                    chain.push_back(e);
                std::sort(chain.begin(), chain.end());
                std::sort(index.begin(), index.end());
                ASSERT_EQ(index, chain) << where;
                EXPECT_EQ(l2->order, order) << where;
                const std::vector<std::string> names2 = indexNames(*l2);

                std::vector<int> seen1(l1->count), seen2(l2->count);
                std::int32_t last1 = -1, last2 = -1;
                std::map<std::string, int> pairs;
                for (const Rec& r : records(list)) {
                    ASSERT_TRUE(r.i1 >= 0 || r.i2 >= 0) << where;
                    if (r.i1 >= 0) {
                        ASSERT_LT(r.i1, l1->count) << where;
                        ++seen1[r.i1];
                        EXPECT_GT(r.i1, last1) << where;
                        last1 = r.i1;
                    }
                    if (r.i2 >= 0) {
                        ASSERT_LT(r.i2, l2->count) << where;
                        ++seen2[r.i2];
                        EXPECT_GT(r.i2, last2) << where;
                        last2 = r.i2;
                    }
                    if (r.i1 >= 0 && r.i2 >= 0) {
                        const DirEntry* e1 = l1->entryAt(r.i1);
                        const DirEntry* e2 = l2->entryAt(r.i2);
                        EXPECT_STREQ(e1->name, e2->name) << where;
                        int same = sameEntry(e1, e2, settings.ignoreEntrySize,
                                             settings.ignoreEntryTime);
                        EXPECT_EQ(r.flags, same ? 0x00 : 0x41) << where;
                        ++pairs[e1->name];
                    } else {
                        EXPECT_EQ(r.flags, 0x41) << where;
                    }
                }
                for (int s : seen1)
                    EXPECT_EQ(s, 1) << where;
                for (int s : seen2)
                    EXPECT_EQ(s, 1) << where;

                // Each name is paired as often as both sides can supply it.
                std::map<std::string, int> count1, count2;
                for (const std::string& n : names1)
                    ++count1[n];
                for (const std::string& n : names2)
                    ++count2[n];
                for (const auto& [name, c1] : count1) {
                    int expected = std::min(c1, count2[name]);
                    EXPECT_EQ(pairs[name], expected) << where << " name " << name;
                }

                if (!duplicates) {
                    // Shared entries of listing 2 come in listing 1's order.
                    std::vector<std::string> shared1, shared2;
                    for (const std::string& n : names1)
                        if (count2.count(n) != 0 && count2[n] > 0)
                            shared1.push_back(n);
                    for (const std::string& n : names2)
                        if (count1.count(n) != 0)
                            shared2.push_back(n);
                    EXPECT_EQ(shared1, shared2) << where;
                }
            }
        }
    }
}

}  // namespace

namespace {

// A tree listing of the paths in found order: a path ending in "/" is a directory (its
// entry without the "/"), "!" after it one that could not be read; every entry has one
// date, time and size, and its directory part as its parent.
ListingPtr makeTree(const std::vector<std::string>& paths) {
    std::vector<EntryData> entries;
    for (const std::string& p : paths) {
        std::string source = p;
        while (!source.empty() && (source.back() == '/' || source.back() == '!')) source.pop_back();
        entries.push_back(named("X", source.c_str()));
    }
    ListingPtr listing = makeListing(entries, Name);
    listing->tree = true;
    DirEntry* e = listing->first;
    for (const std::string& p : paths) {
        const std::string source = e->sourceName();
        if (p.size() > source.size()) e->attributes = ATTR_DIRECTORY;
        e->unreadable = !p.empty() && p.back() == '!';
        size_t slash = source.rfind('/');
        e->parentLength = static_cast<std::uint16_t>(slash == std::string::npos ? 0 : slash + 1);
        e = e->next;
    }
    return listing;
}

// The rows of two trees as "source1|source2" ("/" after a directory), "-" for an empty
// side, "*" after a row that
// is a difference, sorted; with noTables the first table of the contents pass cannot be
// had, and the lookups in side 1 walk its chain.
std::vector<std::string> treeRows(const std::vector<std::string>& side1,
                                  const std::vector<std::string>& side2, bool noTables) {
    ListingPtr l1 = makeTree(side1);
    ListingPtr l2 = makeTree(side2);
    DiffList list;
    Settings settings;
    if (noTables) setAllocationFailure(1);
    EXPECT_EQ(list.compareDirectories(l1.get(), l2.get(), &settings, nullptr), 0);
    setAllocationFailure(0);
    std::vector<std::string> rows;
    for (const Rec& r : records(list)) {
        const DirEntry* e1 = l1->entryAt(r.i1);
        const DirEntry* e2 = l2->entryAt(r.i2);
        auto shown = [](const DirEntry* e) {
            return e == nullptr ? std::string("-")
                                : std::string(e->sourceName()) + (e->isDirectory() ? "/" : "");
        };
        rows.push_back(shown(e1) + "|" + shown(e2) + ((r.flags & REC_DIFFERENT) != 0 ? "*" : ""));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// What a directory holds is compared where both sides have the directory; where one
// side has none of its path that could be read, its own row stands for it.
TEST(DirMatch, TreesCompareWhatBothSidesHoldAndListTheRestByItsDirectory) {
    const struct {
        const char* what;
        std::vector<std::string> l1, l2;
        std::vector<std::string> rows;
    } cases[] = {
        {"a directory on both sides is an equal row; its contents pair",
         {"s/", "s/a.c", "s/t/", "s/t/b.c"}, {"s/", "s/a.c", "s/t/", "s/t/b.c", "s/t/n.c"},
         {"-|s/t/n.c*", "s/a.c|s/a.c", "s/t/b.c|s/t/b.c", "s/t/|s/t/", "s/|s/"}},
        {"a directory on one side: its row only", {"old/", "old/x.c", "old/deep/", "old/deep/y.c", "k"},
         {"k"}, {"k|k", "old/|-*"}},
        {"the other way round", {"k"}, {"k", "new/", "new/x.c"}, {"-|new/*", "k|k"}},
        {"a file against a directory of its path is a change; the contents are not listed",
         {"both"}, {"both/", "both/in.c"}, {"both|both/*"}},
        {"an unreadable directory: what the other side holds in it is not listed",
         {"s/!", "k"}, {"s/", "s/a.c", "k"}, {"k|k", "s/|s/"}},
        {"an archive's directory without a row of its own is there",
         {"doc/", "doc/a.txt"}, {"doc/a.txt", "doc/b.txt"},
         {"-|doc/b.txt*", "doc/a.txt|doc/a.txt", "doc/|-*"}},
        {"directories alike ignoring case do not pair", {"Sub/", "Sub/x.c"}, {"sub/", "sub/x.c"},
         {"-|sub/*", "Sub/|-*"}},
    };
    for (const auto& c : cases) {
        for (bool noTables : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (noTables ? ", by scans" : ""));
            EXPECT_EQ(treeRows(c.l1, c.l2, noTables), c.rows);
        }
    }
}

}  // namespace

namespace {

// A listing of archive members from (name, size, CRC-32) triples, the CRC unknown where
// it is 0; names of "/"-ending members are folders.
using Member = std::tuple<std::string, std::int32_t, std::uint32_t>;
ListingPtr memberListing(const std::vector<Member>& members) {
    std::vector<EntryData> data;
    for (const auto& [name, size, crc] : members) data.push_back({name, 1, 0, size});
    ListingPtr listing = makeListing(data, Name);
    listing->fromArchive = true;
    for (DirEntry* e = listing->first; e != nullptr; e = e->next) {
        for (const auto& [name, size, crc] : members) {
            if (name == e->name) {
                e->crc32 = crc;
                e->crcKnown = crc != 0;
                if (name.back() == '/') e->attributes = ATTR_DIRECTORY;
            }
        }
    }
    return listing;
}

// Under /D two archives' namesakes of one size are equal exactly when their stored
// CRC-32 values are; other sizes differ (also under /Gs), a folder against a member
// differs, a member without a CRC-32 is unreadable: a warning, and listed as different.
// The contents stage shows its text, counts a step per pair and stops for a key.
TEST(DirMatch, ContentsOfArchiveMembersByTheirCrc) {
    Settings settings;
    settings.flags = COMPARE_CONTENTS;
    settings.ignoreEntrySize = 1;
    // failAt: the allocation of the comparison that fails, 0 for none.
    auto run = [&](RecordingDisplay* display, std::vector<Rec>* out, bool* unread,
                   std::string* printed, long failAt = 0) {
        ListingPtr l1 = memberListing({{"A.C", 4, 0x11}, {"B.C", 4, 0x22}, {"C.C", 4, 0x33},
                                       {"D/", 0, 0x44}, {"E.C", 4, 0}, {"F.C", 9, 0x66}});
        ListingPtr l2 = memberListing({{"A.C", 4, 0x11}, {"B.C", 4, 0x99}, {"C.C", 5, 0x33},
                                       {"D/", 0, 0x44}, {"E.C", 4, 0x55}, {"F.C", 9, 0x66}});
        // The folder D/ against a member D/ of no folder: a file against a directory.
        l2->entryAt(3)->attributes = 0;
        l1->split("ONE.ZIP");
        l2->split("TWO.ZIP");
        DiffList list;
        int result = 0;
        *printed = printedBy([&] {
            setAllocationFailure(failAt);
            result = list.compareDirectories(l1.get(), l2.get(), &settings, display);
            setAllocationFailure(0);
        });
        *out = records(list);
        *unread = list.contentsUnread;
        return result;
    };
    RecordingDisplay display;
    std::vector<Rec> recs;
    bool unread = false;
    std::string printed;
    EXPECT_EQ(run(&display, &recs, &unread, &printed), 0);
    EXPECT_EQ(recs, (std::vector<Rec>{{0, 0, 0x00}, {1, 1, 0x41}, {2, 2, 0x41}, {3, 3, 0x41},
                                      {4, 4, 0x41}, {5, 5, 0x00}}));
    EXPECT_TRUE(unread);
    EXPECT_EQ(printed, "Warning ONE.ZIP\\E.C 0: " + stageText(&MSG_CONTENTS_UNREADABLE) + "\n");
    EXPECT_EQ(display.stageCount, 4);
    // The pairs tested: A, B, E and F, one step each, after the merge's six rows; the
    // warning blanks the status line and shows the stage again.
    const std::vector<std::string> tail = {
        "progress 1 1", "show " + stageText(&MSG_DIR_STAGE_CONTENTS),
        "progress 4 1", "progress 4 2", "progress 4 3",
        "show <null>",  "show " + stageText(&MSG_DIR_STAGE_CONTENTS),
        "progress 4 4", "progress 1 1"};
    ASSERT_GE(display.events.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(display.events.end() - static_cast<long>(tail.size()),
                                       display.events.end()),
              tail);

    // A key in the contents stage stops the run at the pair being tested.
    RecordingDisplay stopping(9);  // six rows, the merge's end, then the second pair
    EXPECT_EQ(run(&stopping, &recs, &unread, &printed), -1);
    EXPECT_EQ(recs, (std::vector<Rec>{{0, 0, 0x00}}));

    // A failing allocation of the comparison: the held rows or the read blocks give -2
    // with nothing listed; any other (the case pass, the arrangement and the look-ahead
    // fall back to scans, a block of the list is lost) is the list's own. Nothing stays
    // allocated either way.
    int refused = 0;
    for (long n = 1; n <= 24; ++n) {
        SCOPED_TRACE(n);
        long before = liveAllocations();
        int result = run(nullptr, &recs, &unread, &printed, n);
        EXPECT_EQ(liveAllocations(), before);
        EXPECT_TRUE(result == 0 || result == -2) << result;
        if (result == -2) EXPECT_TRUE(recs.empty());
        refused += result == -2 ? 1 : 0;
    }
    EXPECT_EQ(refused, 3);  // the held rows and the two read blocks

    // Without /D the same listings compare by their entries alone (the folder against
    // a member of its name is a change either way).
    settings.flags = 0;
    EXPECT_EQ(run(nullptr, &recs, &unread, &printed), 0);
    EXPECT_EQ(recs, (std::vector<Rec>{
                        {0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0x41}, {4, 4, 0}, {5, 5, 0}}));
    EXPECT_FALSE(unread);
}

}  // namespace
