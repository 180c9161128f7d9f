// Tests of path names: cutting, rebuilding, replacing parts and classifying on the file system.
#include "files/path_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/scratch_dir.h"

namespace {

// A part without text may hold null rather than an empty string; both read as "" here, so the
// tables need no separate null rows. A test that cares about the difference asserts on text()
// itself.
std::string textOf(const String& s) {
    return s.text() != nullptr ? s.text() : "";
}

// The parts expected right after construction. Joined in order, drive, dir, name and ext give full
// again, as in "C:" + "\SRC\SUB\" + "FOO" + ".C".
struct SplitCase {
    const char* input;
    const char* full;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
};

TEST(PathName, SplitCutsIntoParts) {
    // Blanks and tabs are dropped and letters raised before the cut, so "my file.c" gives MYFILE.
    // Only a backslash ends a directory: the slash in "a/b.c" stays in the name. The last dot
    // after the directory starts the extension, so "a.b.c" cuts to A.B and .C while the dot in
    // "dir.ext\name" counts for nothing. The name keeps 8 characters and the extension 4 with its
    // dot: "thisisaverylongname.text" becomes THISISAV.TEX.
    const SplitCase cases[] = {
        {"my file.c", "MYFILE.C", "", "", "MYFILE", ".C"},
        {"fo\to.c", "FOO.C", "", "", "FOO", ".C"},
        {" \tx y\t", "XY", "", "", "XY", ""},
        {"a/b.c", "A/B.C", "", "", "A/B", ".C"},
        {"thisisaverylongname.text", "THISISAV.TEX", "", "", "THISISAV", ".TEX"},
        {"LONGFILENAME.TEXT", "LONGFILE.TEX", "", "", "LONGFILE", ".TEX"},
        {"c:\\src\\sub\\foo.c", "C:\\SRC\\SUB\\FOO.C", "C:", "\\SRC\\SUB\\", "FOO", ".C"},
        {"c:foo", "C:FOO", "C:", "", "FOO", ""},
        {"src\\", "SRC\\", "", "SRC\\", "", ""},
        {"dir.ext\\name", "DIR.EXT\\NAME", "", "DIR.EXT\\", "NAME", ""},
        {"a.b.c", "A.B.C", "", "", "A.B", ".C"},
        {".bak", ".BAK", "", "", "", ".BAK"},
        {"src\\*.c", "SRC\\*.C", "", "SRC\\", "*", ".C"},
        {"", "", "", "", "", ""},
        {nullptr, "", "", "", "", ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.input != nullptr ? c.input : "(null)");
        PathName p(c.input);
        // Checked apart from the comparison below, because textOf would hide a null; full must
        // hold text even for a null input.
        ASSERT_NE(p.full.text(), nullptr);
        EXPECT_EQ(textOf(p.full), c.full);
        EXPECT_EQ(std::string(p.drive[0] != '\0' ? p.drive : ""), c.drive);
        EXPECT_EQ(textOf(p.dir), c.dir);
        EXPECT_EQ(textOf(p.name), c.name);
        EXPECT_EQ(textOf(p.ext), c.ext);
        // Cutting a path gives it no kind; that comes from classification.
        EXPECT_EQ(p.kind, None);
    }
    PathName empty;
    ASSERT_NE(empty.full.text(), nullptr);
    EXPECT_STREQ(empty.full.text(), "");
    EXPECT_EQ(empty.drive[0], '\0');
}

TEST(PathName, SplitOfItsOwnTextAndResplit) {
    PathName p("x\\y.z");
    p.split(p.full.text());  // the text lies inside full's own buffer
    EXPECT_EQ(textOf(p.full), "X\\Y.Z");
    p.split("d:\\other.txt");
    EXPECT_EQ(textOf(p.full), "D:\\OTHER.TXT");
    EXPECT_EQ(textOf(p.dir), "\\");
}

struct ReplaceCase {
    const char* start;
    const char* text;
    const char* full;
};

TEST(PathName, SetExtensionAndSetName) {
    // The replacement is cut as a path itself and only its extension is used: "x.txt" supplies
    // .TXT, while "BAK" has no dot, hence no extension, and removes the old one just as "" and
    // null do.
    const ReplaceCase extensions[] = {
        {"FOO.C", ".BAK", "FOO.BAK"},
        {"FOO", ".BAK", "FOO.BAK"},
        {"FOO.C", "", "FOO"},
        {"FOO.C", nullptr, "FOO"},
        {"FOO.C", "BAK", "FOO"},
        {"c:\\d\\foo.c", "x.txt", "C:\\D\\FOO.TXT"},
        {"foo.c", ".longer", "FOO.LON"},
    };
    for (const ReplaceCase& c : extensions) {
        SCOPED_TRACE(std::string(c.start) + " ext " + (c.text ? c.text : "(null)"));
        PathName p(c.start);
        // Set by hand so that the reset is visible: the changed path may name something else, and
        // a kept kind would be stale.
        p.kind = File;
        p.setExtension(c.text);
        EXPECT_EQ(textOf(p.full), c.full);
        EXPECT_EQ(p.kind, None);
    }
    // Name and extension are both replaced, while drive and directory of the start path stay.
    // Those in the replacement are ignored: "c:\x\y.z" on SRC\OLD.C gives SRC\Y.Z.
    const ReplaceCase names[] = {
        {".\\SRC\\", "*.*", ".\\SRC\\*.*"},
        {"SRC\\OLD.C", "new.h", "SRC\\NEW.H"},
        {"SRC\\OLD.C", "", "SRC\\"},
        {"SRC\\OLD.C", nullptr, "SRC\\"},
        {"SRC\\OLD.C", "c:\\x\\y.z", "SRC\\Y.Z"},
        {"c:old.c", "makefile", "C:MAKEFILE"},
    };
    for (const ReplaceCase& c : names) {
        SCOPED_TRACE(std::string(c.start) + " name " + (c.text ? c.text : "(null)"));
        PathName p(c.start);
        p.kind = Directory;
        p.setName(c.text);
        EXPECT_EQ(textOf(p.full), c.full);
        EXPECT_EQ(p.kind, None);
    }
}

// The current directory of the classification examples: the file FOO.C, the directory
// SRC with C files, and host names that reach their files only through their DOS names.
class Classify : public ::testing::Test {
protected:
    void SetUp() override {
        ScratchDir::write("foo.c", "int x;\n");
        std::filesystem::create_directory("src");
        ScratchDir::write("src/main.c", "int main;\n");
        ScratchDir::write("Notes.txt", "notes\n");
        ScratchDir::write("readme.markdown", "# readme\n");
        ScratchDir::write("pack.zip", "not really\n");
        ScratchDir::write("*.c", "a host file named like a pattern\n");
        ScratchDir::write(".hid", "hidden\n");
        ScratchDir::write("ro.txt", "read-only\n");
        // Missing write permission must not keep a file from being found.
        chmod("ro.txt", 0444);
    }
    // Constructed before SetUp runs, so the relative names written there land in it. Each test has
    // its own fixture object and so starts from fresh files.
    ScratchDir scratch;
};

// Here full is the text after classify(), which may differ from the one the constructor made.
struct ClassifyCase {
    const char* argument;
    const char* full;
    PathKind kind;
};

TEST_F(Classify, ExamplesAndHostNames) {
    // A bare name that is no file gains ".\", whether it turns out a directory, a pattern or
    // nothing: "bar.c" becomes .\BAR.C, while "foo.c" stays FOO.C. A directory also gains a
    // closing backslash. A pattern counts as one only if its directory exists, so "nosuch\*.c" is
    // None.
    const ClassifyCase cases[] = {
        {"foo.c", "FOO.C", File},
        {"FOO.C", "FOO.C", File},
        {"f oo.c", "FOO.C", File},
        {"fo\to.c", "FOO.C", File},
        {"bar.c", ".\\BAR.C", None},
        {"src", ".\\SRC\\", Directory},
        {"src\\", "SRC\\", Directory},
        {"src\\*.c", "SRC\\*.C", Pattern},
        {"*.c", ".\\*.C", Pattern},  // even with a host file named "*.c" present
        {"*.*", ".\\*.*", Pattern},
        {"", ".\\", Directory},
        {"nosuch\\*.c", "NOSUCH\\*.C", None},
        {"nosuch\\", "NOSUCH\\", None},
        {"src\\main.c", "SRC\\MAIN.C", File},
        {"..", ".\\..\\", Directory},
        {"c:\\", "C:\\", Directory},
        {"notes.txt", "NOTES.TXT", File},
        {"NOTES.TXT", "NOTES.TXT", File},
        {"README.MAR", "README.MAR", File},
        {"readme.markdown", "README.MAR", File},
        {"ro.txt", "RO.TXT", File},
    };
    for (const ClassifyCase& c : cases) {
        SCOPED_TRACE(c.argument);
        PathName p(c.argument);
        EXPECT_EQ(p.classify(), c.kind);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(textOf(p.full), c.full);
    }
}

TEST_F(Classify, DirectoryKeepsOnlyDriveAndDir) {
    PathName p("src");
    ASSERT_TRUE(p.isDirectory());
    EXPECT_EQ(textOf(p.dir), ".\\SRC\\");
    EXPECT_EQ(textOf(p.name), "");
    EXPECT_EQ(textOf(p.ext), "");
    // Since SRC has moved from the name into dir, the new name is added below it instead of
    // replacing it. The call also resets the kind, so isPattern() has to classify anew.
    p.setName("*.*");
    EXPECT_EQ(textOf(p.full), ".\\SRC\\*.*");
    EXPECT_TRUE(p.isPattern());
}

TEST_F(Classify, NoneAsksAgain) {
    PathName p("bar.c");
    EXPECT_TRUE(p.isNone());
    EXPECT_EQ(textOf(p.full), ".\\BAR.C");
    // None also means "not classified yet", so each query looks again; repeating it must not put a
    // second ".\" in front.
    EXPECT_TRUE(p.isNone());
    ScratchDir::write("bar.c", "now it exists\n");
    EXPECT_FALSE(p.isNone());
    EXPECT_EQ(p.kind, File);
    EXPECT_EQ(textOf(p.full), ".\\BAR.C");
}

TEST_F(Classify, QueriesClassifyOnce) {
    PathName p("foo.c");
    EXPECT_TRUE(p.isFile());
    std::filesystem::remove("foo.c");
    EXPECT_TRUE(p.isFile());  // classified already: the file system is not asked again
    // The file is gone by now, so the copy can only have File from the original.
    PathName copy(p);
    EXPECT_EQ(copy.kind, File);
    EXPECT_EQ(textOf(copy.full), "FOO.C");
    EXPECT_EQ(textOf(copy.name), "FOO");
    EXPECT_EQ(textOf(copy.ext), ".C");
}

struct ListingCase {
    const char* argument;
    bool archive;
    bool listing;
};

TEST_F(Classify, ArchiveAndListingQueries) {
    const ListingCase cases[] = {
        {"foo.c", false, false}, {"pack.zip", true, true},     {"src", false, true},
        {"*.zip", false, true},  {"missing.zip", false, true}, {"missing.c", false, true},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.argument);
        PathName a(c.argument);
        EXPECT_EQ(a.isArchive(), c.archive);
        // A second object, because the first query has already classified its own; this way each
        // query is tried on an unclassified path.
        PathName l(c.argument);
        EXPECT_EQ(l.needsListing(), c.listing);
    }
}

struct ExistsCase {
    const char* path;
    bool file;
    bool directory;
};

TEST_F(Classify, FileAndDirectoryTests) {
    // Wildcards are not expanded and match no host file literally: "*.C" fails although a file
    // "*.c" exists, and "?OO.C" although FOO.C would fit.
    const ExistsCase cases[] = {
        {"FOO.C", true, false},  {"foo.c", true, false},       {"SRC", false, true},
        {"SRC\\", false, true},  {"C:\\", false, true},        {"NOPE", false, false},
        {"*.C", false, false},   {"?OO.C", false, false},      {".HID", true, false},
        {"RO.TXT", true, false}, {"SRC\\MAIN.C", true, false}, {nullptr, false, false},
    };
    for (const ExistsCase& c : cases) {
        SCOPED_TRACE(c.path != nullptr ? c.path : "(null)");
        EXPECT_EQ(fileExists(c.path), c.file);
        EXPECT_EQ(directoryExists(c.path), c.directory);
    }
}

TEST(PathName, EntryNames) {
    // A slash counts as a character of the name, so "docs/readme.txt" is cut after DOCS/REA, its
    // first 8 characters.
    const std::pair<const char*, const char*> cases[] = {
        {"SRC/MAIN.C", "SRC/MAIN.C"},
        {"SRC\\MAIN.C", "MAIN.C"},
        {"docs/readme.txt", "DOCS/REA.TXT"},
        {"c:\\x\\y.z", "Y.Z"},
        {"my file.text", "MYFILE.TEX"},
        {"", ""},
        {"dir/", "DIR/"},
        {"a.b.c", "A.B.C"},
        {"thisisaverylongname", "THISISAV"},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        char text[64];
        std::snprintf(text, sizeof text, "%s", stored);
        // Room for 8 characters of name, 4 of extension with the dot, and the terminator.
        char out[13];
        dosEntryNameOf(text, out);
        EXPECT_STREQ(out, expected);
        PathName p(stored);  // the same cut as a PathName of the stored name
        EXPECT_EQ(textOf(p.name) + textOf(p.ext), expected);
    }
}

TEST(PathName, FailedAllocationsLeakNothing) {
    sweepAllocations([](long) {
        // Every part is filled, so each has text to allocate. No resulting text is expected, as it
        // depends on which allocation failed.
        PathName p("c:\\some dir\\longfilename.text");
        p.setExtension(".BAK");
        p.setName("*.*");
        PathName copy(p);
    });
}

}  // namespace
