// Tests of member extraction: the command runs in a private directory of its own, the
// copy is read without a name, the shown name, the command text, the status texts, and
// exhausted memory; the current directory is never touched.
#include <gtest/gtest.h>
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
#include "platform/dosfs.h"
#include "common/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> entries(const std::string& dir = ".") {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Everything the file services read under path, or "<none>" when it does not open.
std::string readHeld(const char* path) {
    int handle = hostOpenRead(path);
    if (handle < 0) return "<none>";
    std::string text;
    char buffer[64];
    std::int32_t got;
    while ((got = hostRead(handle, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    hostClose(handle);
    return text;
}

// Records what the extraction shows on the status line.
class StatusRecorder : public ProgressDisplay {
public:
    StatusRecorder() : ProgressDisplay(1) {}
    void show(const char* text) override { shown.push_back(text ? text : "<null>"); }
    int pollKey() override { return 0; }
    std::vector<std::string> shown;
};

// Sets COMSPEC to a script outside the current directory that records its arguments in
// args.log and the directory it runs in (and that directory's mode) in where.log, then
// runs body (shell text) and ends with status. TMPDIR is a directory of its own, so
// that a private directory left behind would be seen.
class Interpreter {
public:
    Interpreter(const std::string& body, int status) {
        char pattern[] = "/tmp/fcomp-interp-XXXXXX";
        dir = mkdtemp(pattern);
        tmp = dir + "/tmp";
        fs::create_directory(tmp);
        path = dir + "/interp.sh";
        std::ofstream(path) << "#!/bin/sh\nprintf '%s|' \"$@\" > " << dir << "/args.log\n"
                            << "{ pwd; stat -c %a .; } > " << dir << "/where.log\n"
                            << body << "\nexit " << status << "\n";
        chmod(path.c_str(), 0755);
        setenv("COMSPEC", path.c_str(), 1);
        setenv("TMPDIR", tmp.c_str(), 1);
        unsetenv("DIDUZO");
    }
    ~Interpreter() {
        unsetenv("COMSPEC");
        unsetenv("DIDUZO");
        unsetenv("TMPDIR");
        fs::remove_all(dir);
    }
    std::string log(const char* name) const { return readFile(dir + "/" + name); }
    std::string dir, tmp, path;
};


TEST(ExtractMember, TheCommandRunsInAPrivateDirectoryAndTheCopyHasNoName) {
    for (bool resident : {false, true}) {
        SCOPED_TRACE(resident ? "a file of the member's name here" : "none");
        ScratchDir dir;
        fs::create_directory("arc");
        ScratchDir::write("arc/arch.zip", "not read as a zip\n");
        if (resident) ScratchDir::write("foo.c", "resident\n");
        const std::set<std::string> before = entries();
        Interpreter interpreter("printf 'member\\n' > FOO.C", 0);
        CompareSide archive("ARC\\ARCH.ZIP");
        StatusRecorder display;
        ExtractionFailure why;
        CompareSide* side = extractMember(archive, "FOO.C", nullptr, &display, why);
        ASSERT_NE(side, nullptr) << why.text;
        EXPECT_STREQ(side->full.text(), "ARC\\ARCH.ZIP\\FOO.C");
        EXPECT_STREQ(side->displayName(), resident ? "ARC\\ARCH.ZIP\\FOO.C" : "FOO.C");
        EXPECT_EQ(side->temporary, 0);
        EXPECT_EQ(interpreter.log("args.log"),
                  "/C|PKUNZIP  " + dir.path + "/arc/arch.zip FOO.C > NUL|");
        // It ran in a directory of its own under TMPDIR, closed to others, now gone.
        std::string where = interpreter.log("where.log");
        EXPECT_EQ(where.rfind(interpreter.tmp + "/fcomp-", 0), 0u) << where;
        EXPECT_NE(where.find("\n700\n"), std::string::npos) << where;
        EXPECT_TRUE(entries(interpreter.tmp).empty());
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(display.stageCount, 2);
        EXPECT_EQ(display.shown, std::vector<std::string>{"Extract FOO.C"});
        // The copy is read under the side's path, each open from its start, also while
        // another handle on it is half read; the side's path names no host file.
        EXPECT_EQ(hostPathStatus(side->full.text()), PATH_FILE);
        int first = hostOpenRead(side->full.text());
        char two[2];
        ASSERT_EQ(hostRead(first, two, 2), 2);
        EXPECT_EQ(readHeld(side->full.text()), "member\n");
        EXPECT_EQ(hostSeek(first, 0, HOST_SEEK_END), 7);
        EXPECT_EQ(hostSeek(first, 2, HOST_SEEK_START), 2);
        ASSERT_EQ(hostRead(first, two, 2), 2);
        EXPECT_EQ(std::string(two, 2), "mb");
        hostClose(first);
        if (resident) {
            EXPECT_EQ(readFile("foo.c"), "resident\n");
        }
        side->temporary = 1;  // as the pairing marks it
        delete side;
        EXPECT_EQ(readHeld("ARC\\ARCH.ZIP\\FOO.C"), "<none>");
        EXPECT_EQ(hostPathStatus("ARC\\ARCH.ZIP\\FOO.C"), PATH_MISSING);
        EXPECT_EQ(entries(), before);
    }
}

TEST(ExtractMember, ReusedSideAndNullMember) {
    ScratchDir dir;
    ScratchDir::write("arch.zip", "x");
    Interpreter interpreter("printf 'member\\n' > FOO.C", 0);
    CompareSide archive("ARCH.ZIP");
    ExtractionFailure why;
    EXPECT_EQ(extractMember(archive, nullptr, nullptr, nullptr, why), nullptr);
    EXPECT_FALSE(fs::exists(interpreter.dir + "/args.log"));  // nothing ran
    CompareSide reuse("OTHER.TXT");
    EXPECT_EQ(extractMember(archive, "FOO.C", &reuse, nullptr, why), &reuse);
    EXPECT_STREQ(reuse.full.text(), "ARCH.ZIP\\FOO.C");
    EXPECT_STREQ(reuse.displayName(), "FOO.C");
    EXPECT_EQ(readHeld(reuse.full.text()), "member\n");
    reuse.temporary = 1;
    EXPECT_EQ(reuse.deleteTemporary(), 0);
    EXPECT_EQ(readHeld("ARCH.ZIP\\FOO.C"), "<none>");
}

TEST(ExtractMember, FailuresLeaveNothingAnywhere) {
    struct Case {
        const char* title;
        std::string body;
        int status;
        const char* diduzo;
        bool ran;  // the command was started
        std::string why;
    };
    const std::string longOptions(300, 'o');
    const Case cases[] = {
        {"status 1 after writing the member", "printf 'partial' > FOO.C", 1, nullptr, true,
         "PKUNZIP ended with status 1"},
        {"status 11", "", 11, nullptr, true, "FOO.C not in the archive"},
        {"status 0 and no member", "", 0, nullptr, true, "PKUNZIP left no file FOO.C"},
        {"status 0 and a link under the member's name", "ln -s /etc/passwd FOO.C", 0, nullptr, true,
         "PKUNZIP left no file FOO.C"},
        {"status 0 and a directory under the member's name", "mkdir -p FOO.C/deep/er", 0, nullptr, true,
         "PKUNZIP left no file FOO.C"},
        {"status 0, the member and more", "printf 'm' > FOO.C; mkdir d; printf x > d/y", 0, nullptr,
         true, ""},
        {"command text longer than its buffer", "printf 'member\\n' > FOO.C", 0,
         longOptions.c_str(), false, "the command text is too long"},
    };
    for (bool resident : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.title) + (resident ? ", resident file" : ", no resident file"));
            ScratchDir dir;
            ScratchDir::write("arch.zip", "x");
            if (resident) ScratchDir::write("foo.c", "resident\n");
            Interpreter interpreter(c.body, c.status);
            if (c.diduzo) setenv("DIDUZO", c.diduzo, 1);
            std::set<std::string> before = entries();
            CompareSide archive("ARCH.ZIP");
            ExtractionFailure why;
            CompareSide* side = extractMember(archive, "FOO.C", nullptr, nullptr, why);
            EXPECT_EQ(side == nullptr, !c.why.empty());
            EXPECT_EQ(why.text, c.why);
            if (side) {
                EXPECT_EQ(readHeld(side->full.text()), "m");
                side->temporary = 1;
                delete side;
            }
            EXPECT_EQ(fs::exists(interpreter.dir + "/args.log"), c.ran);
            EXPECT_EQ(entries(), before);
            EXPECT_TRUE(entries(interpreter.tmp).empty());
            EXPECT_EQ(readHeld("ARCH.ZIP\\FOO.C"), "<none>");
            if (resident) {
                EXPECT_EQ(readFile("foo.c"), "resident\n");
            }
        }
    }
}

// With any allocation failing, the extraction gives a side or nothing, and leaves no
// file and no directory behind either way.
TEST(ExtractMember, ExhaustedMemoryLeavesNothingBehind) {
    for (bool resident : {true, false}) {
        SCOPED_TRACE(resident ? "resident file" : "no resident file");
        ScratchDir dir;
        ScratchDir::write("arch.zip", "x");
        if (resident) ScratchDir::write("foo.c", "resident\n");
        Interpreter interpreter("printf 'member\\n' > FOO.C", 0);
        CompareSide archive("ARCH.ZIP");
        const std::set<std::string> before = entries();
        int failed = 0;
        sweepAllocations([&](long n) {
            ExtractionFailure why;
            CompareSide* side = extractMember(archive, "FOO.C", nullptr, nullptr, why);
            if (side) {
                EXPECT_EQ(readHeld(side->full.text()), "member\n");
                side->temporary = 1;  // as the pairing marks it: the copy goes with the side
                delete side;
            } else {
                ++failed;
            }
            EXPECT_EQ(entries(), before) << "failure at call " << n;
            EXPECT_TRUE(entries(interpreter.tmp).empty()) << "failure at call " << n;
            EXPECT_EQ(readHeld("ARCH.ZIP\\FOO.C"), "<none>") << "failure at call " << n;
        });
        EXPECT_GT(failed, 0);
    }
}

}  // namespace
