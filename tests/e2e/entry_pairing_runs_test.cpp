// End-to-end runs that compare directories and archives whose entries carry DOS names
// that are no identity: aliases given per directory, names that differ only in case,
// and archive members in folders, which the DOS name cuts with their folder.
#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "e2e_runner.h"

namespace {

using e2e::entry;
using e2e::header;
using e2e::Outcome;
using e2e::row;
using e2e::rule;
using e2e::Sandbox;
using e2e::writeAt;

// The listing line of a file written by writeAt.
std::string at(const std::string& dosName, long size) {
    return entry(dosName, size, 2024, 5, 1, 12, 0);
}

struct DirCase {
    const char* title;
    std::vector<std::pair<std::string, std::string>> files;  // path and content
    std::vector<std::string> args;
    std::string out;
};

TEST(EntryPairingRuns, DirectoryEntriesPairByHostName) {
    const std::string cfg = "key: 1\n";  // 7 bytes in every configuration file
    const std::vector<std::pair<std::string, std::string>> configs = {
        {"a/configuration_new.yaml", "new: 2\nx\n"}, {"a/configuration_old.yaml", cfg},
        {"b/configuration_old.yaml", cfg}};
    const std::vector<std::pair<std::string, std::string>> longNames = {
        {"a/longname_alpha.txt", "a\n"}, {"a/longname_beta.txt", "bb\n"},
        {"b/longname_beta.txt", "bb\n"}, {"b/longname_gamma.txt", "gggg\n"}};
    const std::vector<std::pair<std::string, std::string>> libs = {
        {"c/libcrypto.a", "crypto\n"}, {"d/libcrypt.a", "crypt\n"}, {"d/libcrypto.a", "crypto\n"}};
    const std::vector<std::pair<std::string, std::string>> twins = {
        {"a/Foo.c", "mixed\n"}, {"a/FOO.C", "up\n"}, {"b/Foo.c", "mixed\n"}, {"b/FOO.C", "up\n"},
        {"c/foo.c", "lower\n"}, {"x/README.md", "read\n"}, {"y/readme.md", "read\n"}};
    const DirCase cases[] = {
        {"one host name, another alias in each directory", configs, {"/A", "a", "b"},
         header(".\\A\\", ".\\B\\*.*") + rule() + row(at("CONFIG~1.YAM", 9), '>', "") + rule() +
             row(at("CONFIG~2.YAM", 7), '|', at("CONFIGUR.YAM", 7)) + rule()},
        {"the same, other way round", configs, {"/A", "b", "a"},
         header(".\\B\\", ".\\A\\*.*") + rule() + row(at("CONFIGUR.YAM", 7), '|', at("CONFIG~2.YAM", 7)) +
             rule() + row("", '<', at("CONFIG~1.YAM", 9)) + rule()},
        {"one alias for two host names", longNames, {"/A", "a", "b"},
         header(".\\A\\", ".\\B\\*.*") + rule() + row(at("LONGNA~1.TXT", 2), '>', "") + rule() +
             row(at("LONGNA~2.TXT", 3), '|', at("LONGNA~1.TXT", 3)) + rule() +
             row("", '<', at("LONGNA~2.TXT", 5)) + rule()},
        {"the same, other way round", longNames, {"/A", "b", "a"},
         header(".\\B\\", ".\\A\\*.*") + rule() + row(at("LONGNA~1.TXT", 3), '|', at("LONGNA~2.TXT", 3)) +
             rule() + row(at("LONGNA~2.TXT", 5), '>', "") + row("", '<', at("LONGNA~1.TXT", 2)) + rule()},
        {"a cut that is another file's alias", libs, {"/A", "c", "d"},
         header(".\\C\\", ".\\D\\*.*") + rule() + row(at("LIBCRYPT.A", 7), '|', at("LIBCRY~2.A", 7)) +
             rule() + row("", '<', at("LIBCRY~1.A", 6)) + rule()},
        {"the same, other way round", libs, {"/A", "d", "c"},
         header(".\\D\\", ".\\C\\*.*") + rule() + row(at("LIBCRY~1.A", 6), '>', "") + rule() +
             row(at("LIBCRY~2.A", 7), '|', at("LIBCRYPT.A", 7)) + rule()},
        {"names that differ in case only", twins, {"/A", "x", "y"},
         header(".\\X\\", ".\\Y\\*.*") + rule() + row(at("README.MD", 5), '|', at("README.MD", 5)) + rule()},
        {"the same, other way round", twins, {"/A", "y", "x"},
         header(".\\Y\\", ".\\X\\*.*") + rule() + row(at("README.MD", 5), '|', at("README.MD", 5)) + rule()},
        {"case twins in one directory pair with their exact namesakes", twins, {"/A", "a", "b"},
         header(".\\A\\", ".\\B\\*.*") + rule() + row(at("FOO~1.C", 3), '|', at("FOO~1.C", 3)) +
             row(at("FOO~2.C", 6), '|', at("FOO~2.C", 6)) + rule()},
        {"two alike ignoring case against one: none pairs", twins, {"/A", "a", "c"},
         header(".\\A\\", ".\\C\\*.*") + rule() + row(at("FOO~1.C", 3), '>', "") +
             row(at("FOO~2.C", 6), '>', "") + row("", '<', at("FOO.C", 6)) + rule()},
    };
    for (const DirCase& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        for (const auto& [path, data] : c.files) writeAt(box, path, data);
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
}

// One row of a directory listing: the size in each cell (-1 for an empty cell) and the
// marker between them.
struct SizeRow {
    long left;
    char marker;
    long right;
    bool operator<(const SizeRow& o) const {
        return std::tie(left, marker, right) < std::tie(o.left, o.marker, o.right);
    }
    bool operator==(const SizeRow& o) const = default;
};

long cellSize(const std::string& cell) {
    return cell.size() < 22 || cell.substr(0, 22).find_first_not_of(' ') == std::string::npos
               ? -1
               : std::stol(cell.substr(13, 9));
}

// The entry rows of a side-by-side listing, sorted.
std::vector<SizeRow> sizeRows(const std::string& out) {
    std::vector<SizeRow> rows;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        if (line.size() < 40 || (line[39] == '+' && line[0] == '-')) continue;  // a rule
        rows.push_back({cellSize(line.substr(0, 39)), line[39], cellSize(line.size() > 41 ? line.substr(41) : "")});
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Archives made with zip -r of trees that hold one name in several folders: the DOS
// name of every member cuts its folders (src/lib/a.txt and src/lib/b.txt both show as
// SRC/LIB/.TXT), and members pair by their stored paths. Each file's size is its own,
// so the sizes in a row tell which members were paired whatever order zip chose.
TEST(EntryPairingRuns, ArchiveMembersPairByStoredPath) {
    Sandbox box;
    // Path, size in tree 1, size in tree 2 (0: not there).
    const struct {
        const char* path;
        int size1, size2;
    } files[] = {
        {"readme.txt", 1, 1},       {"doc/readme.txt", 2, 2},    {"src/readme.txt", 3, 3},
        {"src/lib/readme.txt", 4, 24}, {"src/lib/a.txt", 5, 5},  {"src/lib/b.txt", 6, 0},
        {"src/Makefile", 7, 7},     {"doc/Makefile", 8, 8},      {"src/new/readme.txt", 0, 9},
    };
    // Tree 2 is written in the reverse order, so that its folders read in another order.
    for (const auto& f : files)
        if (f.size1 > 0) writeAt(box, std::string("t1/") + f.path, std::string(f.size1 - 1, 'x') + "\n");
    for (auto f = std::rbegin(files); f != std::rend(files); ++f)
        if (f->size2 > 0) writeAt(box, std::string("t2/") + f->path, std::string(f->size2 - 1, 'y') + "\n");
    for (const char* dir : {"t1/doc", "t1/src", "t1/src/lib", "t2/doc", "t2/src", "t2/src/lib", "t2/src/new"})
        box.setTime(dir, 2024, 5, 1, 12, 0);
    for (const char* t : {"t1", "t2"}) {
        std::string make = "cd '" + box.path(t) + "' && TZ=UTC zip -qr -X ../" + t + ".zip .";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
    }

    // Folder members (size 0) pair by their stored paths like files: doc/, src/, src/lib/
    // on both sides, src/new/ in the second only.
    const std::vector<SizeRow> archives = [] {
        std::vector<SizeRow> rows = {{1, '|', 1}, {2, '|', 2}, {3, '|', 3}, {4, '+', 24}, {5, '|', 5},
                                     {6, '>', -1}, {7, '|', 7}, {8, '|', 8}, {-1, '<', 9},
                                     {0, '|', 0}, {0, '|', 0}, {0, '|', 0}, {-1, '<', 0}};
        std::sort(rows.begin(), rows.end());
        return rows;
    }();
    Outcome both = box.fcomp({"/A", "t1.zip", "t2.zip"});
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(sizeRows(both.out), archives) << both.out;
    EXPECT_EQ(both.out.rfind(header("T1.ZIP", "T2.ZIP"), 0), 0u);

    // Against a directory only the member at the archive's root pairs: a member with
    // folders never pairs with a file of the directory, whatever its last name.
    box.write("flat/a.txt", "y\n");  // src/lib/a.txt's last name, another file
    writeAt(box, "flat/readme.txt", "\n");
    Outcome mixed = box.fcomp({"/A", "t1.zip", "flat"});
    EXPECT_EQ(mixed.status, 0);
    std::vector<SizeRow> flat = {{1, '|', 1}, {-1, '<', 2}};
    for (int size : {0, 0, 0, 2, 3, 4, 5, 6, 7, 8}) flat.push_back({size, '>', -1});
    std::sort(flat.begin(), flat.end());
    EXPECT_EQ(sizeRows(mixed.out), flat) << mixed.out;
    Outcome reversed = box.fcomp({"/A", "flat", "t1.zip"});
    std::vector<SizeRow> mirrored;
    for (const SizeRow& r : flat) mirrored.push_back({r.right, r.marker == '|' ? '|' : r.marker == '<' ? '>' : '<', r.left});
    std::sort(mirrored.begin(), mirrored.end());
    EXPECT_EQ(sizeRows(reversed.out), mirrored) << reversed.out;
}

// A file or an archive carried into a directory takes the entry of its host name there,
// or the one equal to it ignoring case; never a file whose DOS name its cut happens to be.
TEST(EntryPairingRuns, AFileCarriedIntoADirectoryTakesOnlyItsNamesake) {
    Sandbox box;
    box.write("p/notes_old.txt", "old\n");
    box.write("q/notes_older.txt", "older\n");   // its DOS name is the cut NOTES_OL.TXT
    box.write("r/NOTES_OLD.TXT", "upper\n");
    box.write("p/release_old.zip", e2e::zipBytes({{"a.txt", "a\n"}}));
    box.write("q/release_new.zip", e2e::zipBytes({{"a.txt", "b\n"}}));  // cut RELEASE_.ZIP
    box.write("r/Release_Old.zip", e2e::zipBytes({{"a.txt", "a\n"}}));
    box.setTime("q/notes_older.txt", 2024, 5, 1, 12, 0);
    const struct {
        const char* title;
        std::vector<std::string> args;
        std::string out;  // the whole output, or its start when prefix is set
        int status;
        bool prefix = false;
    } cases[] = {
        {"a text whose cut is another file's name", {"p/notes_old.txt", "q"},
         "Error .\\Q\\NOTES_OL.TXT 0: no such file or directory\n", 1},
        {"a text with a namesake ignoring case", {"p/notes_old.txt", "r"},
         header("P\\NOTES_OL.TXT", ".\\R\\NOTES_OL.TXT") + e2e::numberedRule(1, 1) + row("old", '+', "upper") +
             rule(), 0},
        // Compared with the directory itself (its listing follows the header).
        {"an archive whose cut is another archive's name", {"p/release_old.zip", "q"},
         header("P\\RELEASE_.ZIP", ".\\Q\\*.*"), 0, true},
        {"an archive with a namesake ignoring case", {"p/release_old.zip", "r"},
         header("P\\RELEASE_.ZIP", ".\\R\\RELEASE_.ZIP") + rule(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(c.prefix ? run.out.substr(0, c.out.size()) : run.out, c.out);
        EXPECT_EQ(run.status, c.status);
    }
}

}  // namespace
