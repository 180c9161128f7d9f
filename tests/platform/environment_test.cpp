// Tests of the environment lookup and the command interpreter: COMSPEC, the built-in
// interpreter's program search and redirection, and texts that must run nothing else.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform_fixture.h"

// A program of the test's own: records its arguments, one a line, in $FCOMP_TEST_LOG,
// then prints its second argument for "echo", kills itself for "kill", exits with the
// status a numeric first argument gives, else with 0.
static const char* const RECORDER =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > \"$FCOMP_TEST_LOG\"\n"
    "case \"$1\" in\n"
    "  echo) printf '%s' \"$2\"; exit 0;;\n"
    "  kill) kill -9 $$;;\n"
    "  [0-9]|[0-9][0-9]) exit \"$1\";;\n"
    "esac\n"
    "exit 0\n";
// A COMSPEC program: records its arguments like the recorder and exits with 3.
static const char* const SHELL_RECORDER =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > \"$FCOMP_TEST_LOG\"\n"
    "exit 3\n";

class Command : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        const char* path = getenv("PATH");
        const char* comspec = getenv("COMSPEC");
        hadComspec = comspec != nullptr;
        savedComspec = hadComspec ? comspec : "";
        savedPath = path != nullptr ? path : "";
        unsetenv("COMSPEC");
        setenv("FCOMP_TEST_LOG", (root + "/log").c_str(), 1);
        setenv("PATH", (root + "/empty:" + root + "/bin:/usr/bin:/bin").c_str(), 1);
        writeProgram("bin/fcprog");
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        if (hadComspec)
            setenv("COMSPEC", savedComspec.c_str(), 1);
        else
            unsetenv("COMSPEC");
        unsetenv("FCOMP_TEST_LOG");
        TempDirTest::TearDown();
    }
    void writeProgram(const std::string& path, const char* body = RECORDER) {
        writeFile(path, body);
        ASSERT_EQ(chmod((root + "/" + path).c_str(), 0755), 0);
    }
    // The arguments the recorder got in its last run; empty when it did not run.
    std::vector<std::string> recorded() {
        std::vector<std::string> lines;
        std::string text = readFile("log");
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    // Runs a command with this process's standard output caught in a file.
    int runCaught(const char* text, std::string* output) {
        std::fflush(stdout);
        int saved = dup(1);
        int fd = open((root + "/caught").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        close(fd);
        std::printf("[");
        int status = hostRunCommand(text);
        std::printf("]");
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        *output = readFile("caught");
        return status;
    }

    bool hadComspec = false;
    std::string savedComspec, savedPath;
};

using Strings = std::vector<std::string>;

TEST(Environment, UnsetAndEmptyDiffer) {
    setenv("FCOMP_TEST_EMPTY", "", 1);
    setenv("FCOMP_TEST_VALUE", "-o x", 1);
    unsetenv("FCOMP_TEST_UNSET");
    ASSERT_NE(hostGetEnv("FCOMP_TEST_EMPTY"), nullptr);
    EXPECT_STREQ(hostGetEnv("FCOMP_TEST_EMPTY"), "");
    EXPECT_STREQ(hostGetEnv("FCOMP_TEST_VALUE"), "-o x");
    EXPECT_EQ(hostGetEnv("FCOMP_TEST_UNSET"), nullptr);
    EXPECT_EQ(hostGetEnv(nullptr), nullptr);
    unsetenv("FCOMP_TEST_EMPTY");
    unsetenv("FCOMP_TEST_VALUE");
}

TEST_F(Command, ComspecGetsSlashCAndTheWholeText) {
    writeProgram("shell/comspec", SHELL_RECORDER);
    setenv("COMSPEC", (root + "/shell/comspec").c_str(), 1);
    const char* text = "PKUNZIP  C:\\OLD\\SRC.ZIP FOO.C > NUL";
    EXPECT_EQ(hostRunCommand(text), 3);  // its exit status is the status
    EXPECT_EQ(recorded(), (Strings{"/C", text}));
    EXPECT_FALSE(exists("NUL"));
    // A COMSPEC that cannot be started gives nonzero.
    writeProgram("shell/exit0", "#!/bin/sh\nexit 0\n");
    setenv("COMSPEC", (root + "/shell/exit0").c_str(), 1);
    EXPECT_EQ(hostRunCommand("X"), 0);
    setenv("COMSPEC", (root + "/shell/missing").c_str(), 1);
    EXPECT_EQ(hostRunCommand("X"), COMMAND_NOT_FOUND);  // told apart from an exit status
    // Empty counts as unset: the built-in interpreter runs.
    setenv("COMSPEC", "", 1);
    EXPECT_EQ(hostRunCommand("FCPROG 4 x"), 4);
    EXPECT_EQ(recorded(), (Strings{"4", "x"}));
}

TEST_F(Command, BuiltInFindsTheProgramByDosNameAndPassesWords) {
    struct Case {
        const char* text;
        int status;
        Strings args;
    } cases[] = {
        {"FCPROG 3 a b", 3, {"3", "a", "b"}},
        {"fcprog 0", 0, {"0"}},
        {"FcProg.EXE 6 x", 6, {"6", "x"}},
        {"  FCPROG\t7   two  blanks\t", 7, {"7", "two", "blanks"}},
        {"FCPROG 0 C:\\OLD\\SRC.ZIP FOO.C", 0, {"0", "C:\\OLD\\SRC.ZIP", "FOO.C"}},
    };
    for (const Case& c : cases) {
        std::remove((root + "/log").c_str());
        EXPECT_EQ(hostRunCommand(c.text), c.status) << c.text;
        EXPECT_EQ(recorded(), c.args) << c.text;
    }
    // A word with a directory names the program there, through the DOS view.
    std::string withPath = dosAbsolute("BIN\\FCPROG") + " 8";
    EXPECT_EQ(hostRunCommand(withPath.c_str()), 8);
    EXPECT_EQ(hostRunCommand("BIN\\FCPROG 9"), 9);
    // A program ended by a signal, one that cannot be found, one that is no program.
    EXPECT_NE(hostRunCommand("FCPROG kill"), 0);
    EXPECT_EQ(hostRunCommand("NOSUCHPROGRAM 0"), COMMAND_NOT_FOUND);
    writeFile("bin/notexec", "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(hostRunCommand("NOTEXEC"), COMMAND_NOT_FOUND);
    EXPECT_EQ(hostRunCommand(""), COMMAND_NOT_RUN);
    EXPECT_EQ(hostRunCommand("   "), COMMAND_NOT_RUN);
    EXPECT_EQ(hostRunCommand(nullptr), COMMAND_NOT_RUN);
}

TEST_F(Command, TheCurrentDirectoryIsNotSearched) {
    writeProgram("fclocalprog", "#!/bin/sh\nexit 0\n");
    EXPECT_NE(hostRunCommand("FCLOCALPROG"), 0);
}

TEST_F(Command, DirectoryOfTheRunningProgramComesBeforePath) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    std::string exeDir = std::string(self).substr(0, std::string(self).rfind('/'));
    if (access(exeDir.c_str(), W_OK) != 0)
        GTEST_SKIP() << "the directory of the test program is not writable";
    std::string beside = exeDir + "/fcbesideprog";
    {
        std::ofstream out(beside);
        out << "#!/bin/sh\nexit 21\n";
    }
    ASSERT_EQ(chmod(beside.c_str(), 0755), 0);
    writeProgram("bin/FCBESIDEPROG", "#!/bin/sh\nexit 22\n");
    int status = hostRunCommand("FCBESIDEPROG");
    std::remove(beside.c_str());
    EXPECT_EQ(status, 21);
    EXPECT_EQ(hostRunCommand("FCBESIDEPROG"), 22);
}

TEST_F(Command, RedirectionOfStandardOutput) {
    std::string output;
    // Without redirection the child's output follows what was printed before it.
    EXPECT_EQ(runCaught("FCPROG echo hello", &output), 0);
    EXPECT_EQ(output, "[hello]");
    for (const char* text : {"FCPROG echo hello > NUL", "FCPROG echo hello >NUL",
                             "FCPROG echo hello>nul", "FCPROG echo hello > NUL:"}) {
        EXPECT_EQ(runCaught(text, &output), 0) << text;
        EXPECT_EQ(output, "[]") << text;
        EXPECT_EQ(recorded(), (Strings{"echo", "hello"})) << text;
    }
    EXPECT_FALSE(exists("NUL"));

    // Any other name is a DOS path: an existing host file by its DOS name, a new one
    // under its DOS name.
    writeFile("Out.Txt", "old contents that are longer");
    EXPECT_EQ(runCaught("FCPROG echo one >out.txt", &output), 0);
    EXPECT_EQ(output, "[]");
    EXPECT_EQ(readFile("Out.Txt"), "one");
    EXPECT_EQ(runCaught("FCPROG echo two >> OUT.TXT", &output), 0);
    EXPECT_EQ(readFile("Out.Txt"), "onetwo");
    writeFile("sub/.keep");
    EXPECT_EQ(hostRunCommand("FCPROG echo three > sub\\newfilename.text"), 0);
    EXPECT_EQ(readFile("sub/NEWFILEN.TEX"), "three");

    // A target that cannot be opened, or none at all: nothing runs.
    std::remove((root + "/log").c_str());
    for (const char* text : {"FCPROG echo x > NOSUCH\\X.TXT", "FCPROG echo x >",
                             "FCPROG echo x > > NUL", "FCPROG echo x > SUB"}) {
        EXPECT_NE(hostRunCommand(text), 0) << text;
        EXPECT_FALSE(exists("log")) << text;
    }
}

TEST_F(Command, NoCharacterOfTheTextStartsAnotherCommand) {
    std::string marker = root + "/pwned";
    struct Case {
        std::string text;
        int status;
        Strings args;
    } cases[] = {
        {"FCPROG 0 a;touch${IFS}" + marker, 0, {"0", "a;touch${IFS}" + marker}},
        {"FCPROG 0 $(touch " + marker + ")", 0, {"0", "$(touch", marker + ")"}},
        {"FCPROG 0 `touch " + marker + "`", 0, {"0", "`touch", marker + "`"}},
        {"FCPROG 0 x.zip|touch " + marker, 0, {"0", "x.zip|touch", marker}},
        {"FCPROG 0 &&touch " + marker + " & \"'", 0, {"0", "&&touch", marker, "&", "\"'"}},
        {"FCPROG;touch " + marker, -1, {}},
        {"$(touch " + marker + ")", -1, {}},
        {"`touch " + marker + "`", -1, {}},
        {"FCPROG|touch " + marker, -1, {}},
    };
    for (const Case& c : cases) {
        std::remove((root + "/log").c_str());
        int status = hostRunCommand(c.text.c_str());
        if (c.status >= 0) {
            EXPECT_EQ(status, c.status) << c.text;
            EXPECT_EQ(recorded(), c.args) << c.text;
        }
        if (c.status < 0) {
            EXPECT_NE(status, 0) << c.text;  // no program of that name
            EXPECT_FALSE(exists("log")) << c.text;
        }
        EXPECT_FALSE(exists("pwned")) << c.text;
    }

    // The same under COMSPEC: the text reaches the program as one argument.
    writeProgram("shell/comspec", SHELL_RECORDER);
    setenv("COMSPEC", (root + "/shell/comspec").c_str(), 1);
    std::string text = "PKUNZIP  a;touch " + marker + ".zip $(touch " + marker + ") > NUL";
    hostRunCommand(text.c_str());
    EXPECT_EQ(recorded(), (Strings{"/C", text}));
    EXPECT_FALSE(exists("pwned"));
}

namespace {

TEST_F(Command, AWorkingDirectoryIsWhereTheCommandRuns) {
    writeFile("work/.keep", "");
    writeProgram("bin/fcpwd", "#!/bin/sh\npwd -P > \"$FCOMP_TEST_LOG\"\n[ \"$1\" = /C ] || printf out\nexit 5\n");
    const std::string work = std::filesystem::canonical(root + "/work").string();
    // The program is found from this process's directory, runs in the working
    // directory, and a relative redirection target is taken there.
    EXPECT_EQ(hostRunCommand("BIN\\FCPWD > OUT.TXT", work.c_str()), 5);
    EXPECT_EQ(readFile("log"), work + "\n");
    EXPECT_EQ(readFile("work/OUT.TXT"), "out");
    EXPECT_FALSE(std::filesystem::exists(root + "/OUT.TXT"));
    // A COMSPEC given as a relative path is the program of this process's directory.
    setenv("COMSPEC", "bin/fcpwd", 1);
    EXPECT_EQ(hostRunCommand("anything", work.c_str()), 5);
    EXPECT_EQ(readFile("log"), work + "\n");
    unsetenv("COMSPEC");
    // Without one, the command runs here.
    EXPECT_EQ(hostRunCommand("FCPWD > NUL"), 5);
    EXPECT_EQ(readFile("log"), std::filesystem::canonical(".").string() + "\n");
}

}  // namespace
