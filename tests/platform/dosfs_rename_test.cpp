// Tests of delete and of rename: no replacing, and the old host name given back.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dosfs.h"
#include "platform_fixture.h"

using RenameDelete = TempDirTest;

TEST_F(RenameDelete, DeleteRemovesFilesOnly) {
    writeFile("Notes.txt", "n");
    writeFile("target.txt", "t");
    writeFile("sub/x.c");
    ASSERT_EQ(symlink("target.txt", "link.txt"), 0);
    EXPECT_EQ(hostDelete("NOTES.TXT"), 0);
    EXPECT_FALSE(exists("Notes.txt"));
    EXPECT_EQ(hostDelete("NOTES.TXT"), 1);
    EXPECT_EQ(hostDelete("SUB"), 1);
    EXPECT_EQ(hostDelete("SUB\\"), 1);
    EXPECT_TRUE(exists("sub/x.c"));
    EXPECT_EQ(hostDelete("LINK.TXT"), 0);  // the link goes, what it leads to stays
    EXPECT_FALSE(exists("link.txt"));
    EXPECT_EQ(readFile("target.txt"), "t");
    EXPECT_EQ(hostDelete("NOSUCH\\X.C"), 1);
    EXPECT_EQ(hostDelete(""), 1);
}

TEST_F(RenameDelete, RenameNeverReplacesAndNeedsItsSource) {
    writeFile("a.txt", "a");
    writeFile("b.txt", "b");
    writeFile("sub/c.txt", "c");
    struct Case {
        const char* from;
        const char* to;
    } refused[] = {
        {"A.TXT", "B.TXT"},   // b.txt holds the DOS name B.TXT
        {"A.TXT", "b.txt"},
        {"A.TXT", "SUB"},
        {"A.TXT", "NOSUCH\\A.TXT"},
        {"MISSING.TXT", "NEW.TXT"},
        {"A.TXT", "SUB\\"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(hostRename(c.from, c.to), 1) << c.from << " -> " << c.to;
    EXPECT_EQ(readFile("a.txt"), "a");
    EXPECT_EQ(readFile("b.txt"), "b");

    EXPECT_EQ(hostRename("a.txt", "SUB\\Moved.Txt"), 0);  // a new name is its DOS name
    EXPECT_EQ(readFile("sub/MOVED.TXT"), "a");
    EXPECT_FALSE(exists("a.txt"));
    EXPECT_EQ(hostRename("SUB\\C.TXT", "longername.text"), 0);
    EXPECT_EQ(readFile("LONGERNA.TEX"), "c");
}

TEST_F(RenameDelete, FileMovedAsideGetsItsHostNameBack) {
    // The extraction's round: the resident file aside, a copy of its DOS name made by
    // another program and moved on, the resident file back.
    writeFile("notes.txt", "resident");
    ASSERT_EQ(hostRename("NOTES.TXT", "NOTES.000"), 0);
    EXPECT_EQ(readFile("NOTES.000"), "resident");
    writeFile("NOTES.TXT", "copy");
    ASSERT_EQ(hostRename("NOTES.TXT", "NOTES.100"), 0);
    ASSERT_EQ(hostRename("NOTES.000", "NOTES.TXT"), 0);
    EXPECT_EQ(readFile("notes.txt"), "resident");
    EXPECT_FALSE(exists("NOTES.TXT"));
    EXPECT_EQ(readFile("NOTES.100"), "copy");

    // A long host name comes back whole, also after a second move.
    writeFile("longfilename.txt", "long");
    ASSERT_EQ(hostRename("LONGFILE.TXT", "LONGFILE.000"), 0);
    ASSERT_EQ(hostRename("LONGFILE.000", "LONGFILE.100"), 0);
    ASSERT_EQ(hostRename("LONGFILE.100", "LONGFILE.TXT"), 0);
    EXPECT_EQ(readFile("longfilename.txt"), "long");
    EXPECT_FALSE(exists("LONGFILE.TXT"));
}

TEST_F(RenameDelete, FileMovedAsideUnderItsAliasComesBackUnderItsHostName) {
    writeFile("Foo.c", "resident");
    writeFile("FOO.C", "other");
    ASSERT_EQ(hostRename("FOO~2.C", "FOO~2.000"), 0);
    EXPECT_EQ(readFile("FOO~2.000"), "resident");
    EXPECT_FALSE(exists("Foo.c"));
    ASSERT_EQ(hostRename("FOO~2.000", "FOO~2.C"), 0);
    EXPECT_EQ(readFile("Foo.c"), "resident");
    EXPECT_FALSE(exists("FOO~2.C"));
    EXPECT_EQ(readFile("FOO.C"), "other");
}

TEST_F(RenameDelete, OldHostNameOnlyForTheSameFileAndDirectory) {
    writeFile("Readme.txt", "resident");
    writeFile("other.txt", "other");
    writeFile("sub/.keep");
    ASSERT_EQ(hostRename("README.TXT", "README.000"), 0);
    // Another file taking that DOS name gets the DOS name.
    ASSERT_EQ(hostRename("OTHER.TXT", "README.TXT"), 0);
    EXPECT_EQ(readFile("README.TXT"), "other");
    EXPECT_FALSE(exists("Readme.txt"));
    ASSERT_EQ(hostDelete("README.TXT"), 0);
    // The file itself, moved into another directory, gets the DOS name there...
    ASSERT_EQ(hostRename("README.000", "SUB\\README.TXT"), 0);
    EXPECT_EQ(readFile("sub/README.TXT"), "resident");
    // ...and its old host name when it comes back to the directory it left.
    ASSERT_EQ(hostRename("SUB\\README.TXT", "README.TXT"), 0);
    EXPECT_EQ(readFile("Readme.txt"), "resident");
}
