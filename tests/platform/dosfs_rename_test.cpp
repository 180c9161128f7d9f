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
