// Tests of the extraction guard's recovery: journals of ended runs, written by hand in
// the journal's text form, put the resident file back and delete the copy by identity
// alone; journals of live runs, torn lines and foreign files are handled as they say.
#include "platform/extraction.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include "platform_fixture.h"

namespace {

// Each test writes files and a journal by hand, runs the recovery between lock and unlock, and
// compares the names left and the notes reported. The journal's resident and copy lines carry a
// device and inode, so a file that merely has the right name is not taken for the run's own.
class ExtractionRecovery : public TempDirTest {};

// "DEVICE INODE" of a file of the test directory.
std::string identityOf(const std::string& name) {
    struct stat info;
    EXPECT_EQ(lstat(name.c_str(), &info), 0) << name;
    return std::to_string(static_cast<unsigned long long>(info.st_dev)) + " " +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

// Includes the journal itself, so comparing the set also checks whether it was deleted. The order
// in which the directory lists its files does not matter.
std::set<std::string> entries() {
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator("."))
        names.insert(e.path().filename().string());
    return names;
}

std::string contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Global because the callback is a plain function with no argument for a test's own data; each run
// must clear it first. An empty second name leaves a trailing blank, as in "2 FOO.100 ".
std::vector<std::string> notes;
void record(int kind, const char* name, const char* other) {
    notes.push_back(std::to_string(kind) + " " + name + " " + other);
}

const std::string HEADER = "fcomp extraction journal 1\n";
const char JOURNAL[] = ".fcomp-999999.journal";

TEST_F(ExtractionRecovery, DeadRunsAreUndoneByIdentity) {
    struct Case {
        const char* title;
        // Builds the directory and gives the journal's text.
        std::function<std::string()> prepare;
        std::set<std::string> after;
        std::vector<std::string> notes;
    };
    // The directory is built by prepare, not here, because inodes are known only once the files
    // exist. In the notes, 1 is a resident put back, 2 a copy deleted with the resident already
    // back, and 3 a resident left aside.
    const std::vector<Case> cases = {
        {"resident aside, copy journaled: both undone",
         [&] {
             writeFile("FOO.000", "resident\n");
             writeFile("FOO.C", "copy\n");
             return HEADER + "resident " + identityOf("FOO.000") +
                    " FOO.000 foo.c\nexpect FOO.C\n" + "copy " + identityOf("FOO.C") + " FOO.C\n";
         },
         {"foo.c"},
         {"1 FOO.C FOO.000"}},
        {"copy moved to its numbered name, resident back: the copy goes",
         [&] {
             writeFile("foo%20x.c", "resident\n");
             writeFile("FOO.100", "copy\n");
             std::string copy = identityOf("FOO.100");
             // Names are escaped in the journal: "%25" stands for "%", so "foo%2520x.c" is the
             // file foo%20x.c. Decoding twice would give a blank instead.
             return HEADER + "resident 1 2 FOO.000 foo%2520x.c\nexpect FOO.C\ncopy " + copy +
                    " FOO.C\ncopy " + copy + " FOO.100\nback\n";
         },
         {"foo%20x.c"},
         {"2 FOO.100 "}},
        {"another file under the numbered name and the copy's name: nothing is touched",
         [&] {
             writeFile("FOO.000", "someone else's\n");
             writeFile("FOO.C", "someone else's too\n");
             // The made-up identities belong to neither file, so both stay although their names
             // match, and no note is given.
             return HEADER + "resident 1 2 FOO.000 foo.c\ncopy 1 3 FOO.C\n";
         },
         {"FOO.000", "FOO.C"},
         {}},
        {"the copy line torn by a power cut: the expected name is the copy's",
         [&] {
             writeFile("FOO.000", "resident\n");
             writeFile("FOO.C", "copy\n");
             // The last line breaks off before its name and newline, so only the expect line can
             // supply FOO.C.
             return HEADER + "resident " + identityOf("FOO.000") +
                    " FOO.000 foo.c\nexpect FOO.C\ncopy " + identityOf("FOO.C");
         },
         {"foo.c"},
         {"1 FOO.C FOO.000"}},
        {"the resident name taken meanwhile: the file stays aside, and it is said",
         [&] {
             writeFile("FOO.000", "resident\n");
             writeFile("foo.c", "new\n");
             return HEADER + "resident " + identityOf("FOO.000") + " FOO.000 foo.c\n";
         },
         {"FOO.000", "foo.c"},
         {"3 FOO.C FOO.000"}},
        {"not a journal of ours: left alone",
         [&] {
             writeFile("FOO.000", "resident\n");
             return "something else\nresident " + identityOf("FOO.000") + " FOO.000 foo.c\n";
         },
         {"FOO.000", JOURNAL},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        for (auto& e : std::filesystem::directory_iterator("."))
            std::filesystem::remove_all(e.path());
        writeFile(JOURNAL, c.prepare());
        notes.clear();
        ASSERT_EQ(extractionLock(0), 0);
        extractionRecover(record);
        extractionUnlock();
        EXPECT_EQ(entries(), c.after);
        EXPECT_EQ(notes, c.notes);
        // The name alone would not show whether the resident or the copy survived; the contents
        // do.
        if (c.after.count("foo.c") && c.notes.size() == 1 && c.notes[0][0] == '1') {
            EXPECT_EQ(contents("foo.c"), "resident\n");
        }
    }
}

TEST_F(ExtractionRecovery, AJournalOfALiveRunIsLeftAlone) {
    writeFile("FOO.000", "resident\n");
    writeFile(JOURNAL, HEADER + "resident " + identityOf("FOO.000") + " FOO.000 foo.c\n");
    // A flock lock belongs to the open file, not to the process, so this descriptor can play the
    // live run against the recovery's own open. It stays open until the checks are done, as
    // closing it drops the lock.
    int live = open(JOURNAL, O_RDONLY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);  // as its run holds it while it lives
    notes.clear();
    ASSERT_EQ(extractionLock(0), 0);
    EXPECT_EQ(extractionRecover(record), 0);
    extractionUnlock();
    EXPECT_EQ(entries(), (std::set<std::string>{"FOO.000", JOURNAL}));
    EXPECT_TRUE(notes.empty());
    close(live);
}

}  // namespace
