// Tests of the DOS names of their own that entries get where their cuts collide: the
// names the directory search gives, what resolution reaches with them, and the host
// paths translated at the door.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "platform/dosfs_private.h"
#include "platform_fixture.h"

namespace {

using Names = std::vector<std::string>;

class Alias : public TempDirTest {
protected:
    // Every DOS name a search of the directory finds with the mask, in found order.
    Names findAll(const std::string& pattern, unsigned mask = 0) {
        Names names;
        FindRecord record;
        std::memset(&record, 0, sizeof record);
        for (int code = hostFindFirst(pattern.c_str(), mask, &record); code == 0;
             code = hostFindNext(&record))
            names.push_back(record.name);
        return names;
    }
    // What a file named by a DOS path holds, or "<none>" when it does not open.
    std::string contentOf(const std::string& dos) {
        int handle = hostOpenRead(dos.c_str());
        if (handle < 0)
            return "<none>";
        char buffer[256];
        std::int32_t got = hostRead(handle, buffer, sizeof buffer);
        hostClose(handle);
        return got < 0 ? "<fail>" : std::string(buffer, static_cast<std::size_t>(got));
    }
};

TEST_F(Alias, CollidingCutsGetNumberedNamesInByteOrderOfHostNames) {
    struct Case {
        const char* title;
        Names hostNames;  // created in this order
        unsigned mask;
        Names found;      // DOS names in byte order of the host names
    } cases[] = {
        {"two long names", {"configuration_old.yaml", "configuration_new.yaml"}, 0,
         {"CONFIG~1.YAM", "CONFIG~2.YAM"}},
        {"two cases of one name", {"Foo.c", "FOO.C"}, 0, {"FOO~1.C", "FOO~2.C"}},
        {"a name part cut to fit", {"libcrypto.a", "libcrypt.a"}, 0, {"LIBCRY~1.A", "LIBCRY~2.A"}},
        {"three-way", {"report_2025.txt", "report_2023.txt", "report_2024.txt"}, 0,
         {"REPORT~1.TXT", "REPORT~2.TXT", "REPORT~3.TXT"}},
        {"a host name that is an alias is skipped",
         {"configuration_new.yaml", "CONFIG~1.YAM", "configuration_old.yaml"}, 0,
         {"CONFIG~1.YAM", "CONFIG~2.YAM", "CONFIG~3.YAM"}},
        {"two cuts that give the same aliases",
         {"configxx_b.yaml", "configuration_new.yaml", "configxx_a.yaml", "configuration_old.yaml"}, 0,
         {"CONFIG~1.YAM", "CONFIG~2.YAM", "CONFIG~3.YAM", "CONFIG~4.YAM"}},
        {"a cut of its own stays beside collisions", {"notes.txt", "Foo.c", "FOO.C", "readme.markdown"}, 0,
         {"FOO~1.C", "FOO~2.C", "NOTES.TXT", "README.MAR"}},
        {"short names without extension", {"Makefile", "makefile", "x"}, 0, {"MAKEFI~1", "MAKEFI~2", "X"}},
        {"dotfiles stay hidden", {".profile_a", ".profile_b", "plain"}, 0, {"PLAIN"}},
        {"an extension-only name", {".profile_b", ".profile_a", "plain"}, ATTR_HIDDEN,
         {"~1.PRO", "~2.PRO", "PLAIN"}},
        {"a name that cuts to the directory's own", {". ", "x"}, ATTR_HIDDEN | ATTR_DIRECTORY,
         {".", "..", "X"}},
    };
    for (const Case& c : cases) {
        std::string dir = std::string("d") + std::to_string(&c - cases);
        for (const std::string& name : c.hostNames)
            writeFile(dir + "/" + name, name);
        EXPECT_EQ(findAll(dir + "\\*.*", c.mask), c.found) << c.title;
    }
}

TEST_F(Alias, OneAndTwoDigitTails) {
    Names expected;
    for (int i = 1; i <= 12; ++i) {
        writeFile("d/longname_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
        expected.push_back(i < 10 ? "LONGNA~" + std::to_string(i) + ".TXT"
                                  : "LONGN~" + std::to_string(i) + ".TXT");
    }
    EXPECT_EQ(findAll("D\\*.*"), expected);
    EXPECT_EQ(findAll("D\\LONGN~1?.TXT"), (Names{"LONGN~10.TXT", "LONGN~11.TXT", "LONGN~12.TXT"}));
    EXPECT_EQ(contentOf("D\\LONGN~11.TXT"), "");
    EXPECT_EQ(hostPathStatus("D\\LONGN~11.TXT"), PATH_FILE);
}

TEST_F(Alias, ResolutionReachesEachEntryByItsOwnNameAndNeverByASharedCut) {
    for (const char* name : {"configuration_new.yaml", "configuration_old.yaml", "FOO.C", "Foo.c",
                             "CONFIG~1.YAM", "libcrypt.a", "libcrypto.a", "notes.txt"})
        writeFile(std::string("d/") + name, name);
    struct Case {
        const char* dos;
        const char* content;
    } cases[] = {
        {"D\\CONFIG~1.YAM", "CONFIG~1.YAM"},
        {"D\\CONFIG~2.YAM", "configuration_new.yaml"},
        {"D\\CONFIG~3.YAM", "configuration_old.yaml"},
        {"D\\FOO~1.C", "FOO.C"},
        {"D\\FOO~2.C", "Foo.c"},
        {"D\\LIBCRY~1.A", "libcrypt.a"},
        {"D\\LIBCRY~2.A", "libcrypto.a"},
        {"D\\NOTES.TXT", "notes.txt"},
        {"D\\notes.txt", "notes.txt"},
        {"D\\Foo.c", "Foo.c"},            // the host spelling, byte for byte
        {"D\\FOO.C", "FOO.C"},
        {"D\\CONFIGUR.YAM", "<none>"},    // a shared cut names none of its entries
        {"D\\configuration_mid.yaml", "<none>"},
        {"D\\LIBCRYPT.A", "libcrypt.a"},  // equal ignoring case to exactly one host name
        {"D\\foo.c", "<none>"},           // equal ignoring case to two, byte for byte to none
        {"D\\CONFIG~4.YAM", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contentOf(c.dos), c.content) << c.dos;
    EXPECT_EQ(hostPathStatus("D\\CONFIGUR.YAM"), PATH_MISSING);
    EXPECT_EQ(hostPathStatus("D\\CONFIG~3.YAM"), PATH_FILE);
}

TEST_F(Alias, HostPathsAtTheDoor) {
    for (const char* name : {"configuration_new.yaml", "configuration_old.yaml", "FOO.C", "Foo.c",
                             "notes.txt", "folder_one/list.txt", "Twin/a", "twin/a", "src/x.c"})
        writeFile(std::string("d/") + name);
    ASSERT_EQ(symlink("folder_one", "d/link"), 0);
    struct Case {
        const char* argument;
        int kind;
        std::string out;
    } cases[] = {
        {"d/configuration_old.yaml", ARG_HOST_PATH, "D\\CONFIG~2.YAM"},
        {"d\\configuration_new.yaml", ARG_HOST_PATH, "D\\CONFIG~1.YAM"},
        {"d/Foo.c", ARG_HOST_PATH, "D\\FOO~2.C"},
        {"d/FOO.C", ARG_HOST_PATH, "D\\FOO~1.C"},
        {"D/Notes.TXT", ARG_HOST_PATH, "D\\NOTES.TXT"},   // ignoring case, one match
        {"d/folder_one/list.txt", ARG_HOST_PATH, "D\\FOLDER_O\\LIST.TXT"},
        {"d/folder_one/", ARG_HOST_PATH, "D\\FOLDER_O\\"},
        {"./d/../d/link/list.txt", ARG_HOST_PATH, ".\\D\\..\\D\\LINK\\LIST.TXT"},
        {"d/src/*.c", ARG_DOS_PATH, "d\\src\\*.c"},         // a pattern names no entry
        {"d/missing.txt", ARG_DOS_PATH, "d\\missing.txt"},
        {"d/notes.txt/x", ARG_DOS_PATH, "d\\notes.txt\\x"},  // a file is no directory
        {"D\\CONFIG~2.YAM", ARG_DOS_PATH, "D\\CONFIG~2.YAM"}, // a DOS path goes on as it is
        {"C:\\tmp", ARG_DOS_PATH, "C:\\tmp"},
        {"", ARG_DOS_PATH, ""},
        {"d/foo.c", ARG_AMBIGUOUS, ""},
        {"d/TWIN/a", ARG_AMBIGUOUS, ""},
    };
    for (const Case& c : cases) {
        char out[512];
        std::strcpy(out, "<kept>");
        EXPECT_EQ(hostArgumentPath(c.argument, out, sizeof out), c.kind) << c.argument;
        EXPECT_EQ(std::string(out), c.out) << c.argument;
        EXPECT_EQ(hostArgumentPath(c.argument, nullptr, 0), c.kind) << c.argument;
    }
    // An absolute host path starts at the drive's root. The directory of its own in
    // /tmp has a name whose cut no other entry there shares: the test directories of
    // runs in parallel share the cut of their common prefix, and their aliases change
    // as they come and go.
    char own[] = "/tmp/XXXXXX";
    ASSERT_NE(mkdtemp(own), nullptr);
    writeFile(std::string(own) + "/configuration_old.yaml", "mine");
    writeFile(std::string(own) + "/configuration_new.yaml");
    char out[4096];
    std::string absolute = std::string(own) + "/configuration_old.yaml";
    int kind = hostArgumentPath(absolute.c_str(), out, sizeof out);
    std::string expected = std::string("C:\\TMP\\") + (own + 5) + "\\CONFIG~2.YAM";
    for (char& c : expected)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string content = contentOf(out);
    std::filesystem::remove_all(own);
    EXPECT_EQ(kind, ARG_HOST_PATH);
    EXPECT_EQ(std::string(out), expected);
    EXPECT_EQ(content, "mine");
    char small[8];
    EXPECT_EQ(hostArgumentPath("d/folder_one/list.txt", small, sizeof small), ARG_NO_ROOM);
}

// What the door and the pairing found stays found: a file created afterwards that takes
// the alias of the argument (configuration_a.yaml before configuration_new.yaml) or of
// the file carried into a directory changes nothing for those paths, while a path the
// door did not hand on sees the new meaning.
TEST_F(Alias, TheDoorKeepsTheEntriesItFound) {
    writeFile("d/configuration_new.yaml", "d new");
    writeFile("d/configuration_old.yaml", "d old");
    writeFile("e/configuration_new.yaml", "e new");
    writeFile("e/configuration_old.yaml", "e old");
    char out[512];
    ASSERT_EQ(hostArgumentPath("d/configuration_new.yaml", out, sizeof out), ARG_HOST_PATH);
    ASSERT_EQ(std::string(out), "D\\CONFIG~1.YAM");
    char carried[13];
    ASSERT_EQ(hostSameNameIn(out, ".\\E\\", carried), 0);
    ASSERT_EQ(std::string(carried), "CONFIG~1.YAM");
    writeFile("d/configuration_a.yaml", "d intruder");
    writeFile("e/configuration_a.yaml", "e intruder");
    EXPECT_EQ(contentOf("D\\CONFIG~1.YAM"), "d new");
    EXPECT_EQ(contentOf(".\\d\\config~1.yam"), "d new");  // as the program may write it
    EXPECT_EQ(contentOf(".\\E\\CONFIG~1.YAM"), "e new");
    EXPECT_EQ(contentOf("D\\..\\D\\CONFIG~1.YAM"), "d intruder");  // not handed on
    EXPECT_EQ(contentOf("E\\CONFIG~2.YAM"), "e new");
    // A kept entry that is gone names nothing; it never falls back on the alias.
    ASSERT_EQ(std::remove("d/configuration_new.yaml"), 0);
    EXPECT_EQ(hostPathStatus("D\\CONFIG~1.YAM"), PATH_MISSING);
    forgetKeptEntries();
    EXPECT_EQ(contentOf("D\\CONFIG~1.YAM"), "d intruder");
}

// A component longer than 8.3 names only the entry of that name (ignoring case when one
// is); its cut never reaches another entry, also where the program cuts the argument.
// An 8.3 component keeps the DOS rules.
TEST_F(Alias, ALongNameIsNeverCutToReachAnotherEntry) {
    writeFile("old/ChangeLog", "log");
    writeFile("old_stuff_here/x.c", "x");
    struct Case {
        const char* dos;
        int status;
    } resolved[] = {
        {"OLD\\CHANGELO", PATH_FILE},          // the DOS name of ChangeLog
        {"OLD\\CHANGELOG", PATH_FILE},         // equal ignoring case
        {"OLD\\CHANGELOGS", PATH_MISSING},     // cut, it would be ChangeLog's DOS name
        {"OLD\\CHANGELOG.TEXT", PATH_MISSING},
        {"OLD_STUF\\X.C", PATH_FILE},
        {"OLD_STUFF_GONE\\X.C", PATH_MISSING}, // a long directory is not cut either
        {"OLD_STUFF_HERE\\X.C", PATH_FILE},
    };
    for (const Case& c : resolved)
        EXPECT_EQ(hostPathStatus(c.dos), c.status) << c.dos;

    // The door keeps the cut of a missing long name as naming nothing, and the cut of
    // one that exists (written as a DOS path) as naming that entry.
    char out[512];
    ASSERT_EQ(hostArgumentPath("old/ChangeLogs", out, sizeof out), ARG_DOS_PATH);
    EXPECT_EQ(std::string(out), "old\\ChangeLogs");
    EXPECT_EQ(hostPathStatus("OLD\\CHANGELO"), PATH_MISSING);
    EXPECT_EQ(contentOf(".\\OLD\\CHANGELO"), "<none>");
    forgetKeptEntries();
    writeFile("new/ChangeLog", "new log");
    writeFile("new/changelogs", "new logs");
    std::string dos = dosAbsolute("new\\CHANGELOGS");
    ASSERT_EQ(hostArgumentPath(dos.c_str(), out, sizeof out), ARG_DOS_PATH);
    EXPECT_EQ(contentOf(dosAbsolute("NEW\\CHANGELO")), "new logs");
    EXPECT_EQ(hostArgumentPath("new/ChangeLog", out, sizeof out), ARG_HOST_PATH);
    EXPECT_EQ(std::string(out), "NEW\\CHANGE~1");  // its cut is changelogs's too
}

}  // namespace
