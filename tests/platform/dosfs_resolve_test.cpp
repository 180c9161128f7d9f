// Tests of the DOS names of host names, the resolution of DOS paths and path status.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dosfs.h"
#include "platform_fixture.h"

TEST(DosNameOf, CutsUpperCasesAndDropsBlanks) {
    struct Case {
        const char* host;
        const char* dos;
    } cases[] = {
        {"readme.markdown", "README.MAR"},
        {"Makefile", "MAKEFILE"},
        {"thisisaverylongname.text", "THISISAV.TEX"},
        {"Notes.txt", "NOTES.TXT"},
        {"my file.c", "MYFILE.C"},
        {"a\tb . t x t", "AB.TXT"},
        {"a.b.c", "A.B.C"},           // the last dot starts the extension
        {".bashrc", ".BAS"},
        {"foo.", "FOO."},
        {"caf\xe9.txt", "CAF\xe9.TXT"},  // bytes from 128 up stay as they are
        {"123456789", "12345678"},
        {".", "."},
        {"..", ".."},
    };
    for (const Case& c : cases) {
        char out[13];
        std::memset(out, 'x', sizeof out);
        dosNameOf(c.host, out);
        EXPECT_STREQ(out, c.dos) << c.host;
    }
}

class Resolve : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        writeFile("Notes.txt", "notes");
        writeFile("readme.markdown");
        writeFile("sub/Inner.C");
        // Three host names of one DOS name ABC.TXT, and two of LONGNAME.TXT.
        writeFile("abc.txt");
        writeFile("Abc.Txt");
        writeFile("ABC.TXT");
        writeFile("longname2.txt");
        writeFile("longname1.txt");
        writeFile("zeta.txt");
        writeFile("ZETA.TXT");
        ASSERT_EQ(symlink("sub", "link"), 0);
        ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    }
    std::string resolve(const std::string& dos) {
        char out[4096];
        if (hostResolvePath(dos.c_str(), out, sizeof out) != 0)
            return "<fail>";
        return out;
    }
};

TEST_F(Resolve, ComponentsMatchByDosNameWithThePreferenceOrder) {
    struct Case {
        const char* dos;
        const char* host;
    } cases[] = {
        {"NOTES.TXT", "Notes.txt"},
        {"notes.txt", "Notes.txt"},
        {"README.MAR", "readme.markdown"},
        {"readme.markdown", "readme.markdown"},
        {"readme.mark", "README.MAR"},  // longer than 8.3: never cut to readme.markdown's
                                         // DOS name, so only taken as a new name
        {"C:NOTES.TXT", "Notes.txt"},
        {"SUB\\INNER.C", "sub/Inner.C"},
        {"sub/inner.c", "sub/Inner.C"},
        {"SUB/\\INNER.C", "sub/Inner.C"},
        {".\\SUB\\.\\INNER.C", "sub/Inner.C"},
        {"SUB\\..\\NOTES.TXT", "sub/../Notes.txt"},
        {"LINK\\INNER.C", "link/Inner.C"},
        // Collisions: exact bytes, then the one name equal ignoring case; a cut that
        // several host names share names none of them (each has an alias of its own).
        {"abc.txt", "abc.txt"},
        {"ABC.TXT", "ABC.TXT"},
        {"aBC.TXT", "<fail>"},         // equal ignoring case to three, its cut is ABC.TXT's
        {"LONGNAME.TXT", "LONGNAME.TXT"},  // names nothing: taken as a new name
        {"LONGNAME2.TXT", "longname2.txt"},
        {"Zeta.txt", "<fail>"},
        {"ABC~2.TXT", "Abc.Txt"},
        {"LONGNA~1.TXT", "longname1.txt"},
        // A missing last component is taken as its DOS name.
        {"NEW.TXT", "NEW.TXT"},
        {"newfilename.text", "NEWFILEN.TEX"},
        {"SUB\\NEW.C", "sub/NEW.C"},
        {"dangling", "dangling"},
        // Roots, the current directory, trailing separators.
        {"", "."},
        {"C:", "."},
        {".\\", "./"},
        {"C:\\", "/"},
        {"\\", "/"},
        {"/", "/"},
        {"SUB\\", "sub/"},
        {"MISSING\\X.C", "<fail>"},
        {"MISSING\\", "<fail>"},
        {"NOTES.TXT\\X", "<fail>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve(c.dos), c.host) << c.dos;
}

TEST_F(Resolve, DriveLetterNamesTheHostRoot) {
    EXPECT_EQ(resolve(dosAbsolute("sub\\inner.c")), root + "/sub/Inner.C");
    EXPECT_EQ(resolve("D:\\TMP"), "/tmp");
    EXPECT_EQ(resolve("\\tmp\\..\\tmp"), "/tmp/../tmp");
}

TEST_F(Resolve, ResultThatDoesNotFitFails) {
    char out[6];
    EXPECT_EQ(hostResolvePath("NOTES.TXT", out, sizeof out), 1);
    char fits[10];
    EXPECT_EQ(hostResolvePath("NOTES.TXT", fits, sizeof fits), 0);
    EXPECT_STREQ(fits, "Notes.txt");
    std::string huge(10000, 'a');
    char big[4096];
    EXPECT_EQ(hostResolvePath((huge + "\\x").c_str(), big, sizeof big), 1);
    EXPECT_EQ(hostResolvePath(nullptr, big, sizeof big), 1);
}

TEST_F(Resolve, PathStatus) {
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    struct Case {
        const char* dos;
        int status;
    } cases[] = {
        {"NOTES.TXT", PATH_FILE},   {"sub", PATH_DIRECTORY},     {"SUB\\", PATH_DIRECTORY},
        {"LINK", PATH_DIRECTORY},   {"LINK\\INNER.C", PATH_FILE}, {"PIPE", PATH_FILE},
        {"C:\\", PATH_DIRECTORY},   {"C:", PATH_DIRECTORY},      {"", PATH_DIRECTORY},
        {"NOTES.TXT\\", PATH_MISSING}, {"BAR.C", PATH_MISSING},  {"MISSING\\X", PATH_MISSING},
        {"DANGLING", PATH_MISSING},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostPathStatus(c.dos), c.status) << c.dos;
}
