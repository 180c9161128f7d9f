// Tests of the directory search: wildcards, attribute masks, found order, dates and
// sizes, ends and errors, and the table of open searches.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/dosfs.h"
#include "platform_fixture.h"

// Runs searches over files made for each test and compares names, order, end codes and record
// fields with expected values. A first call fills the record, later calls step it, and the first
// nonzero code ends the walk. findAll goes through the whole of it, while findOne insists on a
// single entry.
class Search : public TempDirTest {
protected:
    void TearDown() override {
        // The failure setting belongs to no record, so a test that leaves early on a failed ASSERT
        // would otherwise pass it on to the next test in the process.
        hostSetSearchFailure(0);
        TempDirTest::TearDown();
    }
    // Every name a search finds, in found order; the end code in *end.
    std::vector<std::string> findAll(const std::string& pattern, unsigned mask, int* end = nullptr) {
        std::vector<std::string> names;
        FindRecord record;
        std::memset(&record, 0, sizeof record);
        int code = hostFindFirst(pattern.c_str(), mask, &record);
        // When the first call fails the loop is skipped and its own code reaches *end, so a search
        // that found nothing can be told from one that ran out.
        while (code == 0) {
            names.push_back(record.name);
            code = hostFindNext(&record);
        }
        if (end != nullptr)
            *end = code;
        return names;
    }
    // The record of the one entry a pattern finds with the mask.
    FindRecord findOne(const std::string& pattern, unsigned mask = 0) {
        FindRecord record;
        std::memset(&record, 0, sizeof record);
        EXPECT_EQ(hostFindFirst(pattern.c_str(), mask, &record), 0) << pattern;
        // This step proves that the pattern matches no second entry and leaves no search open. The
        // record is returned after it, so callers rely on the ending step keeping the name, size,
        // date and attributes.
        EXPECT_EQ(hostFindNext(&record), DOS_NO_MORE_FILES) << pattern;
        return record;
    }
    void setTime(const std::string& path, time_t when) {
        struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
};

using Names = std::vector<std::string>;

TEST_F(Search, WildcardsMatchDosNamesLaidOutAsEightPlusThree) {
    for (const char* name : {"x", "foo2.cc", "FOO1.C", "readme.markdown", "bar.cpp", "FOO.C",
                             "foo.h", "Makefile"})
        writeFile(std::string("d/") + name);
    struct Case {
        const char* pattern;
        Names found;
    } cases[] = {
        {"*.*", {"FOO.C", "FOO1.C", "MAKEFILE", "BAR.CPP", "FOO.H", "FOO2.CC", "README.MAR", "X"}},
        {"????????.???",
         {"FOO.C", "FOO1.C", "MAKEFILE", "BAR.CPP", "FOO.H", "FOO2.CC", "README.MAR", "X"}},
        {"*", {"MAKEFILE", "X"}},
        {"*.C", {"FOO.C", "FOO1.C"}},
        {"FOO?.C", {"FOO.C", "FOO1.C"}},
        {"F*1.C", {"FOO.C", "FOO1.C"}},  // what follows a "*" in its part is ignored
        {"?", {"X"}},
        {"*.CP?", {"BAR.CPP"}},
        {"*.C?", {"FOO.C", "FOO1.C", "FOO2.CC"}},
        {"F*.*", {"FOO.C", "FOO1.C", "FOO.H", "FOO2.CC"}},
        {"foo.h", {"FOO.H"}},
        {"README.MARKDOWN", {"README.MAR"}},
        {"*.MAR", {"README.MAR"}},
        {"*.MARK", {"README.MAR"}},
        {"NOPE.*", {}},
        {"FOO", {}},
    };
    for (const Case& c : cases) {
        int end = 0;
        Names found = findAll(std::string("D\\") + c.pattern, 0, &end);
        EXPECT_EQ(found, c.found) << c.pattern;
        EXPECT_EQ(end, c.found.empty() ? DOS_FILE_NOT_FOUND : DOS_NO_MORE_FILES) << c.pattern;
    }
}

TEST_F(Search, PatternDirectoryIsResolvedThroughTheDosView) {
    writeFile("Src/Main.c");
    writeFile("Src/util.c");
    writeFile("top.c");
    Names src = {"MAIN.C", "UTIL.C"};
    EXPECT_EQ(findAll("SRC\\*.C", 0), src);
    EXPECT_EQ(findAll("src/*.c", 0), src);
    EXPECT_EQ(findAll(".\\SRC\\..\\SRC\\*.*", 0), src);
    EXPECT_EQ(findAll(dosAbsolute("SRC\\*.*"), 0), src);
    EXPECT_EQ(findAll("*.C", 0), Names{"TOP.C"});
    // No backslash follows the drive, so this means the drive's current directory and not its
    // root.
    EXPECT_EQ(findAll("C:*.C", 0), Names{"TOP.C"});
    EXPECT_EQ(findAll(".\\*.C", 0), Names{"TOP.C"});
}

// A search in a host directory named by its host path finds what the search of its DOS
// path finds, and tells a link from what it leads to.
TEST_F(Search, SearchInAHostDirectoryAndLinks) {
    writeFile("Long Directory Name/Main.c");
    writeFile("Long Directory Name/sub/x.c");
    // A link's target is taken from the directory the link is in, so "up" leads to the test
    // directory and "main.lnk" to the file beside it.
    ASSERT_EQ(symlink("..", "Long Directory Name/up"), 0);
    ASSERT_EQ(symlink("Main.c", "Long Directory Name/main.lnk"), 0);
    // The empty directory name stands for the current directory. LONGDIRE is "Long Directory Name"
    // with its blanks dropped and the rest cut to eight letters.
    const struct {
        const char* dir;
        const char* pattern;
        Names found;
        Names links;
    } cases[] = {
        // A directory's "." and ".." are found as a DOS search finds them.
        {"Long Directory Name", "*.*", {".", "..", "MAIN.C", "MAIN.LNK", "SUB", "UP"},
         {"MAIN.LNK", "UP"}},
        {"Long Directory Name/", "*.C", {"MAIN.C"}, {}},
        {"Long Directory Name/sub", "*.*", {".", "..", "X.C"}, {}},
        {"", "*.*", {".", "..", "LONGDIRE"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " " + c.pattern);
        Names found, links;
        FindRecord record;
        std::memset(&record, 0, sizeof record);
        int code = hostFindFirstIn(c.dir, c.pattern, ATTR_DIRECTORY, &record);
        while (code == 0) {
            found.push_back(record.name);
            // Asked before the step, because the answer is about the entry the search stands on.
            // In the first case the last entry, UP, is a link, yet the answer is false once the
            // search has ended.
            if (hostFoundIsLink(&record)) links.push_back(record.name);
            code = hostFindNext(&record);
        }
        EXPECT_EQ(code, DOS_NO_MORE_FILES);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(links, c.links);
        EXPECT_FALSE(hostFoundIsLink(&record));  // the search has ended
    }
    FindRecord record;
    std::memset(&record, 0, sizeof record);
    EXPECT_EQ(hostFindFirstIn("no such directory", "*.*", 0, &record), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(hostFindFirstIn(nullptr, "*.*", 0, &record), DOS_PATH_NOT_FOUND);
}

TEST_F(Search, MaskKeepsOutHiddenSystemAndDirectories) {
    writeFile("d/a.txt");
    writeFile("d/ro.txt");
    writeFile("d/.hidden");
    writeFile("d/sub/inner.txt");
    ASSERT_EQ(chmod("d/ro.txt", 0444), 0);
    ASSERT_EQ(mkfifo("d/pipe", 0600), 0);
    ASSERT_EQ(symlink("a.txt", "d/alias.txt"), 0);
    ASSERT_EQ(symlink("sub", "d/linkdir"), 0);
    ASSERT_EQ(symlink("nowhere", "d/dead"), 0);
    // Mask bits add kinds of entries to the plain files, which are found with any mask; read-only
    // files count as plain. A link is judged by what it leads to: LINKDIR needs the directory bit,
    // ALIAS.TXT needs none, and DEAD, which leads nowhere, needs the system bit as the pipe does.
    // "." and ".." come with the directory bit and need no hidden bit, unlike .HID.
    struct Case {
        unsigned mask;
        Names found;
    } cases[] = {
        {0, {"A.TXT", "ALIAS.TXT", "RO.TXT"}},
        {ATTR_READ_ONLY, {"A.TXT", "ALIAS.TXT", "RO.TXT"}},
        {ATTR_HIDDEN, {".HID", "A.TXT", "ALIAS.TXT", "RO.TXT"}},
        {ATTR_SYSTEM, {"A.TXT", "ALIAS.TXT", "DEAD", "PIPE", "RO.TXT"}},
        {ATTR_DIRECTORY, {".", "..", "A.TXT", "ALIAS.TXT", "LINKDIR", "RO.TXT", "SUB"}},
        {ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY,
         {".", "..", ".HID", "A.TXT", "ALIAS.TXT", "DEAD", "LINKDIR", "PIPE", "RO.TXT", "SUB"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findAll("D\\*.*", c.mask), c.found) << "mask " << c.mask;

    // Attributes are compared whole, so an entry let in by a mask bit must not report further
    // bits.
    struct Attr {
        const char* pattern;
        unsigned mask;
        unsigned attributes;
    } attrs[] = {
        {"D\\A.TXT", 0, 0},
        {"D\\RO.TXT", 0, ATTR_READ_ONLY},
        {"D\\.HIDDEN", ATTR_HIDDEN, ATTR_HIDDEN},
        {"D\\PIPE", ATTR_SYSTEM, ATTR_SYSTEM},
        {"D\\SUB", ATTR_DIRECTORY, ATTR_DIRECTORY},
        {"D\\LINKDIR", ATTR_DIRECTORY, ATTR_DIRECTORY},
    };
    for (const Attr& a : attrs) {
        FindRecord record = findOne(a.pattern, a.mask);
        EXPECT_EQ(record.attributes, a.attributes) << a.pattern;
        if (a.attributes & ATTR_DIRECTORY) {
            EXPECT_EQ(record.size, 0) << a.pattern;
        }
    }
}

TEST_F(Search, FoundOrderIsByteOrderOfHostNamesAcrossManyPasses) {
    // More names than one pass of the search collects, created in shuffled order.
    std::vector<std::string> hostNames;
    // 7919 shares no factor with 10000, so the 2500 numbers all differ and no two names become the
    // same DOS name. For i = 1, 2, 3 the names are f7919.c, f5838.c and F3757.c; the mixed case
    // makes host order differ from DOS name order.
    for (int i = 0; i < 2500; ++i)
        hostNames.push_back((i % 3 == 0 ? "F" : "f") + std::to_string(i * 7919 % 10000) + ".c");
    hostNames.push_back("B");
    hostNames.push_back("a");
    hostNames.push_back("b.h");
    std::mt19937 random(12345);
    std::shuffle(hostNames.begin(), hostNames.end(), random);
    for (const std::string& name : hostNames)
        writeFile("many/" + name);
    // Sorted before the conversion to DOS names: by bytes "B" and all "F" names come before "a",
    // "b.h" and the "f" names. Sorting the converted names would mix the two cases.
    std::sort(hostNames.begin(), hostNames.end());
    Names expected;
    for (const std::string& name : hostNames) {
        char dos[13];
        dosNameOf(name.c_str(), dos);
        expected.push_back(dos);
    }
    int end = 0;
    EXPECT_EQ(findAll("MANY\\*.*", 0, &end), expected);
    EXPECT_EQ(end, DOS_NO_MORE_FILES);
    EXPECT_EQ(findAll("MANY\\*", 0), (Names{"B", "A"}));
}

TEST_F(Search, DatesTimesAndSizes) {
    const char* oldTz = std::getenv("TZ");
    // Copied, because the setenv below may invalidate the text getenv pointed to.
    std::string savedTz = oldTz != nullptr ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // Packs a date as year since 1980, month and day, and a time as hour, minute and half seconds.
    // 2024-02-29 gives 44 * 512 + 2 * 32 + 29 = 22621, and 13:45:30 gives 13 * 2048 + 45 * 32 + 15
    // = 28079.
    auto pack = [](int y, int mo, int d, int h, int mi, int s) {
        return std::pair<unsigned, unsigned>(((y - 1980) << 9) | (mo << 5) | d,
                                             (h << 11) | (mi << 5) | (s / 2));
    };
    // The year has seven bits, so it ends at 1980 + 127 = 2107. Earlier times are held at the
    // first moment of 1980 and later ones at the last even second of 2107, rather than wrapping
    // round.
    struct Case {
        time_t mtime;
        std::pair<unsigned, unsigned> dateTime;
    } cases[] = {
        {-86400, pack(1980, 1, 1, 0, 0, 0)},
        {0, pack(1980, 1, 1, 0, 0, 0)},
        {315532799, pack(1980, 1, 1, 0, 0, 0)},           // 1979-12-31 23:59:59
        {315532800, pack(1980, 1, 1, 0, 0, 0)},
        {315532801, pack(1980, 1, 1, 0, 0, 0)},           // one second: halved to 0
        {315532803, pack(1980, 1, 1, 0, 0, 2)},
        {1709214330, pack(2024, 2, 29, 13, 45, 30)},
        {1709214331, pack(2024, 2, 29, 13, 45, 30)},
        {4354819199, pack(2107, 12, 31, 23, 59, 58)},     // 23:59:59
        {4354819198, pack(2107, 12, 31, 23, 59, 58)},
        {4354819200, pack(2107, 12, 31, 23, 59, 58)},     // 2108-01-01
        {(time_t)1 << 40, pack(2107, 12, 31, 23, 59, 58)},
    };
    for (const Case& c : cases) {
        writeFile("t.txt");
        // Set after the write, which would itself change the modification time.
        setTime("t.txt", c.mtime);
        FindRecord record = findOne("T.TXT");
        EXPECT_EQ(record.date, c.dateTime.first) << c.mtime;
        EXPECT_EQ(record.time, c.dateTime.second) << c.mtime;
    }
    // Local time, not UTC: the same instant an hour later in UTC+1.
    setenv("TZ", "CET-1", 1);
    // Makes the library take up the changed TZ. The sign in a POSIX TZ text is reversed: "CET-1"
    // is an hour ahead of UTC.
    tzset();
    setTime("t.txt", 1709214330);
    EXPECT_EQ(findOne("T.TXT").time, pack(2024, 2, 29, 14, 45, 30).second);
    if (oldTz != nullptr)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    // Sizes beyond a signed 32-bit number are held at its maximum. Plain cutting would make
    // 0x80000000 negative and turn 0x100000005 into 5.
    struct Size {
        long long bytes;
        std::int32_t reported;
    } sizes[] = {{0, 0}, {65536, 65536}, {0x7FFFFFFFLL, 0x7FFFFFFF}, {0x80000000LL, 0x7FFFFFFF},
                 {0x100000005LL, 0x7FFFFFFF}};
    for (const Size& s : sizes) {
        writeFile("s.bin");
        ASSERT_EQ(truncate("s.bin", s.bytes), 0);  // sparse: no disk space taken
        EXPECT_EQ(findOne("S.BIN").size, s.reported) << s.bytes;
    }
}

TEST_F(Search, EndsAndErrors) {
    // The directory exists but holds only a hidden file, so with mask 0 the code is
    // file-not-found, while a missing directory gives path-not-found.
    writeFile("empty/.keep");
    writeFile("file.txt");
    writeFile("d/one.c");
    struct Case {
        const char* pattern;
        int code;
    } cases[] = {
        {"EMPTY\\*.*", DOS_FILE_NOT_FOUND},
        {"NOSUCH\\*.*", DOS_PATH_NOT_FOUND},
        {"NOSUCH\\DEEPER\\*.*", DOS_PATH_NOT_FOUND},
        {"FILE.TXT\\*.*", DOS_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        FindRecord record;
        // Starts from known bytes, since the record is stepped below even though its first call
        // failed.
        std::memset(&record, 0, sizeof record);
        EXPECT_EQ(hostFindFirst(c.pattern, 0, &record), c.code) << c.pattern;
        EXPECT_EQ(hostFindNext(&record), DOS_NO_MORE_FILES) << c.pattern;
    }
    // After the end, the record stays ended.
    FindRecord record;
    ASSERT_EQ(hostFindFirst("D\\*.*", 0, &record), 0);
    EXPECT_EQ(hostFindNext(&record), DOS_NO_MORE_FILES);
    EXPECT_EQ(hostFindNext(&record), DOS_NO_MORE_FILES);
    // A record never filled by a search does not continue one.
    FindRecord blank;
    std::memset(&blank, 0xF5, sizeof blank);
    EXPECT_EQ(hostFindNext(&blank), DOS_NO_MORE_FILES);
}

TEST_F(Search, InjectedFailureIsARealError) {
    writeFile("d/a.c");
    writeFile("d/b.c");
    hostSetSearchFailure(DOS_ACCESS_DENIED);
    int end = 0;
    EXPECT_TRUE(findAll("D\\*.*", 0, &end).empty());
    EXPECT_EQ(end, DOS_ACCESS_DENIED);
    // A search under way fails at its next step.
    hostSetSearchFailure(0);
    FindRecord record;
    ASSERT_EQ(hostFindFirst("D\\*.*", 0, &record), 0);
    hostSetSearchFailure(DOS_ACCESS_DENIED);
    // B.C is still to come here. The failure ends the search instead of pausing it, so clearing
    // the failure does not bring B.C back.
    EXPECT_EQ(hostFindNext(&record), DOS_ACCESS_DENIED);
    hostSetSearchFailure(0);
    EXPECT_EQ(hostFindNext(&record), DOS_NO_MORE_FILES);  // that search has ended
    EXPECT_EQ(findAll("D\\*.*", 0), (Names{"A.C", "B.C"}));
}

TEST_F(Search, UnreadableDirectoryGivesAccessDenied) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions stop no read for root";
    writeFile("locked/a.c");
    // Only this directory loses its permissions, so its name still resolves and the failure comes
    // from reading its entries.
    ASSERT_EQ(chmod("locked", 0), 0);
    int end = 0;
    EXPECT_TRUE(findAll("LOCKED\\*.*", 0, &end).empty());
    EXPECT_EQ(end, DOS_ACCESS_DENIED);
}

TEST_F(Search, FullTableDropsTheOldestSearch) {
    writeFile("d/a.c");
    writeFile("d/b.c");
    const int searches = 9;  // one more than the table holds
    FindRecord records[searches];
    // Each search is left open on A.C with B.C still to come. The ninth finds all eight slots in
    // use and takes that of records[0], the oldest; the other eight must then go on undisturbed.
    for (FindRecord& record : records) {
        ASSERT_EQ(hostFindFirst("D\\*.C", 0, &record), 0);
        EXPECT_STREQ(record.name, "A.C");
    }
    EXPECT_EQ(hostFindNext(&records[0]), DOS_NO_MORE_FILES);  // its slot was reused
    for (int i = 1; i < searches; ++i) {
        ASSERT_EQ(hostFindNext(&records[i]), 0) << i;
        EXPECT_STREQ(records[i].name, "B.C");
        EXPECT_EQ(hostFindNext(&records[i]), DOS_NO_MORE_FILES) << i;
    }
    // A copy of a record whose search ended and whose slot went to a new search does
    // not continue the new one.
    FindRecord first;
    ASSERT_EQ(hostFindFirst("D\\*.C", 0, &first), 0);
    // Copied while the search is open, so it still names that search after "first" has run to its
    // end. It is stepped before "fresh", which must then still give B.C: the refused step may not
    // move another search on.
    FindRecord stale = first;
    EXPECT_EQ(hostFindNext(&first), 0);
    EXPECT_EQ(hostFindNext(&first), DOS_NO_MORE_FILES);
    FindRecord fresh;
    ASSERT_EQ(hostFindFirst("D\\*.C", 0, &fresh), 0);
    EXPECT_EQ(hostFindNext(&stale), DOS_NO_MORE_FILES);
    EXPECT_EQ(hostFindNext(&fresh), 0);
    EXPECT_STREQ(fresh.name, "B.C");
    EXPECT_EQ(hostFindNext(&fresh), DOS_NO_MORE_FILES);
}

// Searches in tables of their own: apart from the shared table and from each other, on
// two threads at once as on one; a link is told by the search's one look at the entry.
TEST_F(Search, TablesOfTheirOwnSearchApartOnTwoThreads) {
    for (int i = 0; i < 40; ++i) {
        writeFile("one/file" + std::to_string(i) + ".c");
        writeFile("two/other" + std::to_string(i) + ".h");
    }
    ASSERT_EQ(symlink("file1.c", "one/link.c"), 0);
    ASSERT_EQ(symlink("nowhere", "two/dead"), 0);
    ASSERT_EQ(symlink("..", "two/up"), 0);
    // The system bit lets in the dead link; the directory bit lets in ".", ".." and "up".
    const unsigned mask = ATTR_DIRECTORY | ATTR_SYSTEM;
    // Names found in dir ("L" before a link's), by table (null: the shared one).
    auto walk = [mask](HostSearchTable* table, const char* dir) {
        Names found;
        FindRecord record;
        std::memset(&record, 0, sizeof record);
        int code = hostFindFirstIn(table, dir, "*.*", mask, &record);
        while (code == 0) {
            // hostFoundName gives the host's spelling, such as link.c, not the DOS name in the
            // record. It is copied into a string before the search steps on.
            found.push_back((hostFoundIsLink(table, &record) ? "L " : "") +
                            std::string(hostFoundName(table, &record)));
            code = hostFindNext(table, &record);
        }
        EXPECT_EQ(code, DOS_NO_MORE_FILES) << dir;
        return found;
    };
    const Names one = walk(nullptr, "one");
    const Names two = walk(nullptr, "two");
    ASSERT_EQ(one.size(), 43u);  // ".", "..", 40 files and the link
    EXPECT_NE(std::find(one.begin(), one.end(), "L link.c"), one.end());
    EXPECT_NE(std::find(two.begin(), two.end(), "L dead"), two.end());
    EXPECT_NE(std::find(two.begin(), two.end(), "L up"), two.end());

    // A record of one table's search is no search of another table's.
    HostSearchTable* own = hostNewSearchTable();
    ASSERT_NE(own, nullptr);
    FindRecord record;
    std::memset(&record, 0, sizeof record);
    ASSERT_EQ(hostFindFirstIn(own, "one", "*.*", mask, &record), 0);
    EXPECT_EQ(hostFoundName(nullptr, &record), nullptr);
    EXPECT_EQ(hostFindNext(nullptr, &record), DOS_NO_MORE_FILES);
    // The refused calls on the shared table have not moved this search: it still stands on its
    // first entry.
    EXPECT_STREQ(hostFoundName(own, &record), one[0].c_str());
    ASSERT_EQ(hostFindNext(own, &record), 0);
    EXPECT_STREQ(hostFoundName(own, &record), one[1].c_str());
    hostFreeSearchTable(own);  // ends the search still open in it

    // Each thread writes only the elements of its own side, and they are read after the join, so
    // no lock is needed.
    Names seen[2];
    bool same[2] = {true, true};
    auto passes = [&](int side) {
        HostSearchTable* table = hostNewSearchTable();
        // Without a table no pass runs and seen[side] stays empty, which the last comparisons
        // report.
        for (int pass = 0; pass < 30 && table != nullptr; ++pass) {
            seen[side] = walk(table, side == 0 ? "one" : "two");
            // Once false it stays false, so a later good pass cannot hide a bad one.
            same[side] = same[side] && seen[side] == (side == 0 ? one : two);
        }
        hostFreeSearchTable(table);
    };
    std::thread other(passes, 1);
    passes(0);
    other.join();
    EXPECT_TRUE(same[0]);
    EXPECT_TRUE(same[1]);
    EXPECT_EQ(seen[0], one);
    EXPECT_EQ(seen[1], two);
}
