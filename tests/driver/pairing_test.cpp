// Tests of the argument pairing: the first path and side 2 it gives for every kind of
// pair, the error reports, and the temporary mark of an extracted member.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console/messages.h"
#include "console/progress.h"
#include "support/settings.h"
#include "driver/pairing.h"
#include "driver/run.h"
#include "platform/dosfs.h"
#include "common/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Holds copies of the texts, because the Run they come from is gone when pair returns.
struct Paired {
    int result;
    std::string first;
    std::string side2;
    std::string shown;
    int temporary;
    std::string out;  // what the pairing printed
};

// Pairs the arguments in the current directory for a run in the given report style,
// capturing standard output.
Paired pair(const char* a, const char* b, ProgressDisplay* display = nullptr,
            ReportStyle style = SideBySide) {
    // Text still waiting in the stdio buffer has to go out before descriptor 1 is switched, or it
    // would end up in the capture file.
    std::fflush(stdout);
    int saved = dup(1);
    char name[] = "/tmp/fcomp-pairing-out-XXXXXX";
    int fd = mkstemp(name);
    dup2(fd, 1);
    Run run;
    run.reportStyle = style;
    PathName& first = run.first;
    CompareSide& side2 = run.side2;
    Paired p;
    p.result = pairArguments(run, a, b, display);
    // Flushing before the old descriptor is put back sends what the pairing printed into the file;
    // a later flush would write it to the real standard output.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(fd);
    std::ifstream in(name);
    std::ostringstream s;
    s << in.rdbuf();
    // The file is removed by name only after it has been opened and read.
    unlink(name);
    // text() can be null for a path that was not set, and a std::string must not be built from
    // null, so such a path is given as an empty string.
    p.first = first.full.text() ? first.full.text() : "";
    p.side2 = side2.full.text() ? side2.full.text() : "";
    p.shown = side2.displayName() ? side2.displayName() : "";
    // Read before deleteTemporary below, so that the result tells whether side 2 was a temporary
    // copy at the time of pairing.
    p.temporary = side2.temporary;
    p.out = s.str();
    side2.deleteTemporary();
    return p;
}

// Writes relative names, so a ScratchDir has to exist first. The layout decides the expected
// pairs: foo.c has a foo.bak but x.zip has no x.bak, src holds a foo.c and old an x.zip, and empty
// holds nothing.
void populate() {
    ScratchDir::write("foo.c", "a\n");
    ScratchDir::write("foo.bak", "b\n");
    ScratchDir::write("x.zip", "PK");
    fs::create_directories("src");
    fs::create_directories("old");
    fs::create_directories("empty");
    ScratchDir::write("src/foo.c", "c\n");
    ScratchDir::write("old/x.zip", "PK");
}

// The tail shared by the messages about a missing path. It is a std::string so that a literal in
// front can be joined to it with +.
const std::string NO_SUCH = std::string(" 0: ") + NO_SUCH_PATH_TEXT + "\n";

// Checks both paths, the result and the exact output for files, directories, patterns and archives
// on either side. An archive against a directory depends on the contents: old holds an X.ZIP, so
// the two archives are paired as files, while src has none and the archive is paired with the
// directory itself.
TEST(PairArguments, EveryKindOfPair) {
    struct Case {
        const char* a;
        const char* b;
        int result;
        const char* first;
        const char* side2;
        std::string out;
    };
    const Case cases[] = {
        {"foo.c", nullptr, 0, "FOO.C", "FOO.BAK", ""},
        {"x.zip", nullptr, 1, "X.ZIP", ".\\X.BAK", "Error .\\X.BAK" + NO_SUCH},  // an archive counts as a file
        {"foo.c", "foo.bak", 0, "FOO.C", "FOO.BAK", ""},
        {"foo.c", "src", 0, "FOO.C", ".\\SRC\\FOO.C", ""},
        {"foo.c", "src\\", 0, "FOO.C", "SRC\\FOO.C", ""},
        {"foo.c", "empty", 1, "FOO.C", ".\\EMPTY\\FOO.C", "Error .\\EMPTY\\FOO.C" + NO_SUCH},
        {"foo.c", "src\\*.c", 1, "FOO.C", "SRC\\*.C", std::string("Error: ") + FILE_AGAINST_PATTERN_TEXT + "\n"},
        {"*.c", "foo.c", 0, ".\\*.C", "FOO.C", ""},
        {"src", "foo.c", 0, ".\\SRC\\", "FOO.C", ""},
        {"src", "old", 0, ".\\SRC\\", ".\\OLD\\", ""},
        {"x.zip", "old", 0, "X.ZIP", ".\\OLD\\X.ZIP", ""},
        {"x.zip", "src", 0, "X.ZIP", ".\\SRC\\", ""},
        {"x.zip", "foo.c", 0, "X.ZIP", "FOO.C", ""},
        {"none.c", "foo.c", 1, ".\\NONE.C", "", "Error .\\NONE.C" + NO_SUCH},
        {"foo.c", "none", 1, "FOO.C", ".\\NONE", "Error .\\NONE" + NO_SUCH},
        {"src", nullptr, 1, ".\\SRC\\", ".\\SRC\\", USAGE_TEXT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + (c.b ? c.b : "(none)"));
        ScratchDir dir;
        populate();
        Paired p = pair(c.a, c.b);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.first, c.first);
        // An empty side2 in the table means that the path is not compared, as in the case where
        // the first path is already missing.
        if (c.side2[0] != '\0') {
            EXPECT_EQ(p.side2, c.side2);
        }
        // None of these pairs needs a member taken out of an archive, so side 2 is never marked
        // temporary.
        EXPECT_EQ(p.temporary, 0);
        EXPECT_EQ(p.out, c.out);
    }
}

TEST(PairArguments, AFileCarriedIntoADirectoryFindsTheFileOfItsHostName) {
    ScratchDir dir;
    for (const char* sub : {"new", "old", "other", "two", "caps"})
        fs::create_directories(sub);
    // configuration_old.yaml is CONFIG~2.YAM in new, CONFIG~1.YAM in old, and has no
    // namesake in other, where its cut is the DOS name of another file: nothing pairs.
    ScratchDir::write("new/configuration_new.yaml", "");
    ScratchDir::write("new/configuration_old.yaml", "");
    ScratchDir::write("old/configuration_old.yaml", "");
    ScratchDir::write("old/configuration_older.yaml", "");
    ScratchDir::write("other/configuration.yaml", "");
    ScratchDir::write("two/configuration_new.yaml", "");
    ScratchDir::write("two/configuration_zzz.yaml", "");
    // Alone in its directory, this name needs no number to be unique, and so it is expected as
    // CONFIGUR.YAM instead of an alias with "~".
    ScratchDir::write("caps/CONFIGURATION_OLD.YAML", "");  // the one namesake ignoring case
    struct Case {
        const char* a;
        const char* b;
        int result;
        const char* side2;
    } cases[] = {
        {"NEW\\CONFIG~2.YAM", "old", 0, ".\\OLD\\CONFIG~1.YAM"},
        // No namesake: the cut of the host name, which two names share in old; never
        // the alias, which old gives to configuration_old.yaml.
        {"NEW\\CONFIG~1.YAM", "old", 1, ".\\OLD\\CONFIGUR.YAM"},
        {"NEW\\CONFIG~2.YAM", "other", 1, ".\\OTHER\\CONFIGUR.YAM"},
        {"NEW\\CONFIG~1.YAM", "two", 0, ".\\TWO\\CONFIG~1.YAM"},
        {"OLD\\CONFIG~1.YAM", "new", 0, ".\\NEW\\CONFIG~2.YAM"},
        {"NEW\\CONFIG~2.YAM", "caps", 0, ".\\CAPS\\CONFIGUR.YAM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        Paired p = pair(c.a, c.b);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.side2, c.side2);
    }
}

// One directory without a second argument is an error in these two styles as well, but it is
// reported in the form of the style, where the side-by-side style prints the usage text.
TEST(PairArguments, SingleDirectoryInTheReportStyles) {
    for (ReportStyle style : {MessageLines, FileBlocks}) {
        ScratchDir dir;
        populate();
        Paired p = pair("src", nullptr, nullptr, style);
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.out, style == MessageLines ? std::string("Error: ") + NEED_FILE_TEXT + "\n"
                                               : std::string("File ?:\n0       ") + NEED_FILE_TEXT + "\n");
    }
}

// Records the status line.
class StatusRecorder : public ProgressDisplay {
public:
    StatusRecorder() : ProgressDisplay(1) {}
    // Appends each call with a ";" after it and writes a null text as "<clear>", so one string
    // comparison checks the number, the order and the content of the calls.
    void show(const char* text) override { shown += std::string(text ? text : "<clear>") + ";"; }
    int pollKey() override { return 0; }
    std::string shown;
};

// A shell script named in COMSPEC takes the place of the command interpreter. It writes FOO.C into
// its current directory and ends with the code in STATUS, so the same script serves for success
// and failure.
TEST(PairArguments, MemberOfAnArchiveIsExtractedAndMarkedTemporary) {
    ScratchDir dir;
    populate();
    std::string script = dir.path + "/interp.sh";
    // The stream is a temporary object and is closed at the end of this statement, so the script
    // is complete before it is made executable and run.
    std::ofstream(script) << "#!/bin/sh\nprintf 'member\\n' > FOO.C\nexit $STATUS\n";
    chmod(script.c_str(), 0755);
    setenv("COMSPEC", script.c_str(), 1);

    setenv("STATUS", "0", 1);
    StatusRecorder display;
    Paired ok = pair("foo.c", "x.zip", &display);
    EXPECT_EQ(ok.result, 0);
    EXPECT_EQ(ok.side2, "X.ZIP\\FOO.C");  // the copy, read without a name
    EXPECT_EQ(ok.shown, "X.ZIP\\FOO.C");
    EXPECT_EQ(ok.temporary, 1);
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(display.shown, "Extract FOO.C;");
    EXPECT_FALSE(fs::exists("FOO.C"));  // the command wrote in a directory of its own
    EXPECT_EQ(hostPathStatus("X.ZIP\\FOO.C"), PATH_MISSING);  // closed through the temporary mark

    // The script still writes FOO.C this time, so it is the exit status alone that makes the
    // pairing fail.
    setenv("STATUS", "1", 1);
    StatusRecorder failing;
    Paired bad = pair("foo.c", "x.zip", &failing);
    EXPECT_EQ(bad.result, 1);
    EXPECT_EQ(bad.out, "Error X.ZIP 0: cannot extract FOO.C: PKUNZIP ended with status 1\n");
    EXPECT_EQ(failing.shown, "Extract FOO.C;<clear>;");  // the status line is cleared first
    // The environment belongs to the whole process, so both variables are removed to keep later
    // tests from running the script.
    unsetenv("COMSPEC");
    unsetenv("STATUS");
    // The member has the same DOS name as foo.c, so this checks that neither extraction wrote over
    // the user's own file.
    std::ifstream in("foo.c");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "a\n");
}

// Repeats each pairing with an allocation failing at a different call. Two outcomes are allowed:
// success with exactly the usual side 2, or an error that mentions the memory. A success with a
// shortened or different path would compare the wrong files.
TEST(PairArguments, ExhaustedMemoryNeverPairsTheWrongPath) {
    struct Case {
        const char* a;
        const char* b;
        const char* side2;
    };
    const Case cases[] = {
        {"foo.c", nullptr, "FOO.BAK"},
        {"foo.c", "src", ".\\SRC\\FOO.C"},
        {"x.zip", "old", ".\\OLD\\X.ZIP"},
        {"src", "old", ".\\OLD\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + (c.b ? c.b : "(none)"));
        ScratchDir dir;
        populate();
        sweepAllocations([&](long n) {
            Paired p = pair(c.a, c.b);
            if (p.result == 0) {
                EXPECT_EQ(p.side2, c.side2) << "failure at call " << n;
            } else {
                EXPECT_NE(p.out.find("not enough memory"), std::string::npos) << p.out;
            }
        });
    }
}

}  // namespace
