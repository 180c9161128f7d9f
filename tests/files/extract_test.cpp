// Tests of member extraction: the numbered names, the moves of a resident file, the
// command text, the status text, and exhausted memory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/progress.h"
#include "files/extract.h"
#include "common/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> entries() {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(".")) names.insert(e.path().filename().string());
    return names;
}

// Records what the extraction shows on the status line.
class StatusRecorder : public ProgressDisplay {
public:
    StatusRecorder() : ProgressDisplay(1) {}
    void show(const char* text) override { shown.push_back(text ? text : "<null>"); }
    int pollKey() override { return 0; }
    std::vector<std::string> shown;
};

// Sets COMSPEC to a script in the scratch directory that records its arguments in
// ARGS.LOG and then runs body (shell text) and ends with status.
class Interpreter {
public:
    Interpreter(const std::string& dir, const std::string& body, int status) {
        path = dir + "/interp.sh";
        std::ofstream(path) << "#!/bin/sh\nprintf '%s|' \"$@\" > " << dir << "/args.log\n"
                            << body << "\nexit " << status << "\n";
        chmod(path.c_str(), 0755);
        setenv("COMSPEC", path.c_str(), 1);
        unsetenv("DIDUZO");
    }
    ~Interpreter() {
        unsetenv("COMSPEC");
        unsetenv("DIDUZO");
        fs::remove(path);
    }
    std::string path;
};

TEST(FindFreeExtension, TriesTheNumberedNamesFirstDigitFastest) {
    struct Case {
        const char* title;
        int taken;           // FOO.000, FOO.100, ... in trial order, this many exist
        bool directoryFirst;  // FOO.000 is a directory (counts as free)
        int result;
        const char* full;
    };
    const Case cases[] = {
        {"none taken", 0, false, 0, "FOO.000"},
        {"first taken", 1, false, 0, "FOO.100"},
        {"first ten taken: carry to the second digit", 10, false, 0, "FOO.010"},
        {"first hundred taken: carry to the third digit", 100, false, 0, "FOO.001"},
        {"a directory counts as free", 0, true, 0, "FOO.000"},
        {"all taken", 1000, false, -1, "FOO.999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDir dir;
        for (int i = 0; i < c.taken; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "FOO.%d%d%d", i % 10, i / 10 % 10, i / 100);
            std::ofstream(name) << "x";
        }
        if (c.directoryFirst) fs::create_directory("FOO.000");
        PathName p("FOO.C");
        EXPECT_EQ(findFreeExtension(p), c.result);
        EXPECT_STREQ(p.full.text(), c.full);
    }
}

TEST(ExtractMember, ResidentFileIsMovedAsideAndBack) {
    struct Case {
        const char* title;
        bool resident;
        bool zeroTaken;
        const char* full;
        const char* shown;
    };
    const Case cases[] = {
        {"no resident file", false, false, "FOO.C", "FOO.C"},
        {"resident file", true, false, "FOO.100", "ARC\\ARCH.ZIP\\FOO.C"},
        {"resident file and FOO.000", true, true, "FOO.200", "ARC\\ARCH.ZIP\\FOO.C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ScratchDir dir;
        if (c.resident) ScratchDir::write("foo.c", "resident\n");
        if (c.zeroTaken) ScratchDir::write("FOO.000", "zero\n");
        Interpreter interpreter(dir.path, "printf 'member\\n' > FOO.C", 0);
        CompareSide archive("ARC\\ARCH.ZIP");
        StatusRecorder display;
        CompareSide* side = extractMember(archive, "FOO.C", nullptr, &display);
        ASSERT_NE(side, nullptr);
        EXPECT_STREQ(side->full.text(), c.full);
        EXPECT_STREQ(side->displayName(), c.shown);
        EXPECT_EQ(side->temporary, 0);
        EXPECT_EQ(readFile(c.full), "member\n");
        if (c.resident) {
            EXPECT_EQ(readFile("foo.c"), "resident\n");
        }
        if (c.zeroTaken) {
            EXPECT_EQ(readFile("FOO.000"), "zero\n");
        }
        EXPECT_EQ(readFile(dir.path + "/args.log"), "/C|PKUNZIP  ARC\\ARCH.ZIP FOO.C > NUL|");
        EXPECT_EQ(display.stageCount, 2);
        EXPECT_EQ(display.shown, std::vector<std::string>{"Extract FOO.C"});
        delete side;
    }
}

TEST(ExtractMember, ReusedSideAndNullMember) {
    ScratchDir dir;
    Interpreter interpreter(dir.path, "printf 'member\\n' > FOO.C", 0);
    CompareSide archive("ARCH.ZIP");
    EXPECT_EQ(extractMember(archive, nullptr, nullptr, nullptr), nullptr);
    EXPECT_FALSE(fs::exists(dir.path + "/args.log"));  // nothing ran
    CompareSide reuse("OTHER.TXT");
    EXPECT_EQ(extractMember(archive, "FOO.C", &reuse, nullptr), &reuse);
    EXPECT_STREQ(reuse.full.text(), "FOO.C");
    EXPECT_STREQ(reuse.displayName(), "FOO.C");
}

TEST(ExtractMember, FailuresLeaveTheDirectoryAsBefore) {
    struct Case {
        const char* title;
        std::string body;
        int status;
        const char* diduzo;
        bool ran;  // the command was started
    };
    const std::string longOptions(300, 'o');
    const Case cases[] = {
        {"status 1 after writing the member", "printf 'partial' > FOO.C", 1, nullptr, true},
        {"status 0 and no member", "", 0, nullptr, true},
        {"command text longer than its buffer", "printf 'member\\n' > FOO.C", 0, longOptions.c_str(), false},
    };
    for (bool resident : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.title) + (resident ? ", resident file" : ", no resident file"));
            ScratchDir dir;
            if (resident) ScratchDir::write("foo.c", "resident\n");
            Interpreter interpreter(dir.path, c.body, c.status);
            if (c.diduzo) setenv("DIDUZO", c.diduzo, 1);
            std::set<std::string> before = entries();
            CompareSide archive("ARCH.ZIP");
            EXPECT_EQ(extractMember(archive, "FOO.C", nullptr, nullptr), nullptr);
            EXPECT_EQ(fs::exists(dir.path + "/args.log"), c.ran);
            fs::remove(dir.path + "/args.log");
            // Also after a command that wrote the member and failed: nothing new stays.
            EXPECT_EQ(entries(), before);
            if (resident) {
                EXPECT_EQ(readFile("foo.c"), "resident\n");
            }
        }
    }
}

TEST(ExtractMember, ExhaustedMemoryNeverLosesTheResidentFile) {
    ScratchDir dir;
    ScratchDir::write("foo.c", "resident\n");
    Interpreter interpreter(dir.path, "printf 'member\\n' > FOO.C", 0);
    CompareSide archive("ARCH.ZIP");
    sweepAllocations([&](long n) {
        CompareSide* side = extractMember(archive, "FOO.C", nullptr, nullptr);
        EXPECT_EQ(readFile("foo.c"), "resident\n") << "failure at call " << n;
        if (side) {
            EXPECT_STREQ(side->full.text(), "FOO.100");
            delete side;
        }
        for (auto& e : fs::directory_iterator(".")) {
            std::string name = e.path().filename().string();
            if (name != "foo.c" && name != "interp.sh" && name != "args.log") fs::remove(e.path());
        }
    });
}

}  // namespace

namespace {

// With any allocation failing, an extraction that gives no side leaves no extracted
// copy behind: nothing would name it, so nothing would delete it later.
TEST(ExtractMember, ExhaustedMemoryLeavesNoExtractedCopy) {
    for (bool resident : {true, false}) {
        SCOPED_TRACE(resident ? "resident file" : "no resident file");
        ScratchDir dir;
        if (resident) ScratchDir::write("foo.c", "resident\n");
        Interpreter interpreter(dir.path, "printf 'member\\n' > FOO.C", 0);
        CompareSide archive("ARCH.ZIP");
        const std::set<std::string> before = entries();
        int failed = 0;
        sweepAllocations([&](long n) {
            CompareSide* side = extractMember(archive, "FOO.C", nullptr, nullptr);
            fs::remove("args.log");
            if (side) {
                side->temporary = 1;  // as the pairing marks it: the copy goes with the side
                delete side;
            } else {
                ++failed;
            }
            EXPECT_EQ(entries(), before) << "failure at call " << n;
        });
        EXPECT_GT(failed, 0);
    }
}

}  // namespace

namespace {

// Another run holding the directory: the extraction waits a bounded time, says on the
// status line what it waits for, and then fails with that reason, having run nothing.
TEST(ExtractMember, AnotherRunHoldingTheDirectoryPastTheBound) {
    ScratchDir dir;
    ScratchDir::write("foo.c", "resident\n");
    Interpreter interpreter(dir.path, "printf 'member\\n' > FOO.C", 0);
    int held = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const std::set<std::string> before = entries();
    setExtractionLockWait(100);
    CompareSide archive("ARCH.ZIP");
    StatusRecorder display;
    EXPECT_EQ(extractMember(archive, "FOO.C", nullptr, &display), nullptr);
    EXPECT_STREQ(extractionFailure(), "another run holds the current directory");
    EXPECT_EQ(display.shown, std::vector<std::string>{"Waiting for another run extracting here"});
    EXPECT_FALSE(fs::exists(dir.path + "/args.log"));
    EXPECT_EQ(entries(), before);

    // Once it is given back, the extraction goes ahead.
    close(held);
    CompareSide* side = extractMember(archive, "FOO.C", nullptr, nullptr);
    ASSERT_NE(side, nullptr);
    EXPECT_STREQ(extractionFailure(), "");
    side->temporary = 1;
    delete side;
    releaseExtractionDirectory();
    fs::remove(dir.path + "/args.log");
    EXPECT_EQ(entries(), before);
    setExtractionLockWait(-1);
}

}  // namespace
