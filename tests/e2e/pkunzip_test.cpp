// End-to-end tests of pkunzip: member selection, names, overwriting and damaged input.
#include <map>

#include "e2e_runner.h"

namespace {

using e2e::Member;
using e2e::Outcome;
using e2e::Sandbox;

#ifdef PKUNZIP_BINARY
constexpr bool HAVE_PKUNZIP = true;
#else
constexpr bool HAVE_PKUNZIP = false;
#endif

struct ExtractCase {
    const char* title;
    std::vector<Member> members;
    std::vector<std::string> args;
    int status;
    std::map<std::string, std::string> files;  // every entry of the work directory afterwards
};

TEST(Pkunzip, SelectsMembersAndWritesThemUnderTheirDosNames) {
    if (!HAVE_PKUNZIP) GTEST_SKIP() << "pkunzip not built";
    const std::vector<Member> three = {{"src/foo.c", "foo\n"}, {"baz.c", "baz\n"}, {"bar.txt", "bar\n"}};
    const std::vector<ExtractCase> cases = {
        {"one member by name, stored path dropped", three, {"ARCH.ZIP", "FOO.C"}, 0, {{"FOO.C", "foo\n"}}},
        {"archive without extension, member in lower case", three, {"arch", "foo.c"}, 0, {{"FOO.C", "foo\n"}}},
        {"wildcard", three, {"ARCH", "*.C"}, 0, {{"FOO.C", "foo\n"}, {"BAZ.C", "baz\n"}}},
        {"question mark and star in the extension", three, {"ARCH", "BA?.*"}, 0,
         {{"BAZ.C", "baz\n"}, {"BAR.TXT", "bar\n"}}},
        {"no member: every member", three, {"ARCH"}, 0,
         {{"FOO.C", "foo\n"}, {"BAZ.C", "baz\n"}, {"BAR.TXT", "bar\n"}}},
        {"two member arguments", three, {"ARCH", "BAR.TXT", "FOO.C"}, 0,
         {{"FOO.C", "foo\n"}, {"BAR.TXT", "bar\n"}}},
        {"nothing matched", three, {"ARCH", "NONE.C"}, 11, {}},
        {"star alone matches only names without extension", three, {"ARCH", "*"}, 11, {}},
        {"long name cut to 8.3", {{"thisisaverylongname.text", "x"}}, {"ARCH"}, 0, {{"THISISAV.TEX", "x"}}},
        {"stored paths never leave the current directory",
         {{"../../evil.txt", "1"}, {"/abs/evil2.txt", "2"}, {"a\\..\\..\\evil3.txt", "3"}},
         {"ARCH"}, 0, {{"EVIL.TXT", "1"}, {"EVIL2.TXT", "2"}, {"EVIL3.TXT", "3"}}},
        {"a member named .. is refused, the others extracted", {{"x/..", "bad"}, {"ok.c", "ok"}}, {"ARCH"}, 1,
         {{"OK.C", "ok"}}},
        {"directory entries are skipped", {{"dir/", ""}, {"dir/a.c", "a"}}, {"ARCH"}, 0, {{"A.C", "a"}}},
    };
    for (const ExtractCase& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        box.write("arch.zip", e2e::zipBytes(c.members));
        Outcome run = box.pkunzip(c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_EQ(run.err, "");
        std::map<std::string, std::string> files;
        for (auto& e : e2e::fs::directory_iterator(box.work)) {
            std::string name = e.path().filename().string();
            if (name != "arch.zip") files[name] = box.read(name);
        }
        EXPECT_EQ(files, c.files);
        // Nothing outside the work directory: the sandbox root holds only bin and work.
        std::vector<std::string> top;
        for (auto& e : e2e::fs::directory_iterator(box.root)) top.push_back(e.path().filename().string());
        std::sort(top.begin(), top.end());
        EXPECT_EQ(top, (std::vector<std::string>{"bin", "work"}));
    }
}

TEST(Pkunzip, FailuresLeaveNothingBehind) {
    if (!HAVE_PKUNZIP) GTEST_SKIP() << "pkunzip not built";
    Member crc{"foo.c", "some data\n"};
    crc.badCrc = true;
    Member encrypted{"foo.c", "some data\n"};
    encrypted.flags = 1;
    Member method{"foo.c", "some data\n"};
    method.method = 77;
    std::string good = e2e::zipBytes({{"foo.c", "some data\n"}});
    struct FailCase {
        const char* title;
        std::string archive;
        std::vector<std::string> args;
    };
    const std::vector<FailCase> cases = {
        {"CRC mismatch", e2e::zipBytes({crc}), {"ARCH", "FOO.C"}},
        {"encrypted member", e2e::zipBytes({encrypted}), {"ARCH", "FOO.C"}},
        {"unknown compression method", e2e::zipBytes({method}), {"ARCH", "FOO.C"}},
        {"truncated archive", good.substr(0, good.size() - 30), {"ARCH", "FOO.C"}},
        {"not an archive", "just some text\n", {"ARCH", "FOO.C"}},
        {"missing archive", good, {"OTHER", "FOO.C"}},
        {"missing directory of the archive", good, {"NODIR\\ARCH", "FOO.C"}},
        {"unknown option", good, {"-x", "ARCH", "FOO.C"}},
        {"no archive argument", good, {"-o"}},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        box.write("arch.zip", c.archive);
        Outcome run = box.pkunzip(c.args);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(run.out.empty());  // the reason is told on standard output
        EXPECT_EQ(box.listing(), "arch.zip");
    }
}

TEST(Pkunzip, OverwritesOnlyWithOptionAndKeepsTheHostName) {
    if (!HAVE_PKUNZIP) GTEST_SKIP() << "pkunzip not built";
    Sandbox box;
    box.write("arch.zip", e2e::zipBytes({{"FOO.C", "new\n"}}));
    box.write("foo.c", "old\n");
    Outcome refused = box.pkunzip({"ARCH", "FOO.C"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "");
    EXPECT_EQ(box.read("foo.c"), "old\n");
    EXPECT_EQ(box.listing(), "arch.zip foo.c");

    Outcome replaced = box.pkunzip({"-o", "ARCH", "FOO.C"});
    EXPECT_EQ(replaced.status, 0) << replaced.out;
    EXPECT_EQ(replaced.err, "");
    EXPECT_EQ(box.read("foo.c"), "new\n");
    EXPECT_EQ(box.listing(), "arch.zip foo.c");

    box.mkdir("BAR.C");
    box.write("arch.zip", e2e::zipBytes({{"bar.c", "x"}}));
    Outcome directory = box.pkunzip({"-o", "ARCH", "BAR.C"});
    EXPECT_EQ(directory.status, 1);
    EXPECT_TRUE(e2e::fs::is_directory(box.path("BAR.C")));
}

TEST(Pkunzip, InflatesDeflatedMembers) {
    if (!HAVE_PKUNZIP) GTEST_SKIP() << "pkunzip not built";
    Sandbox box;
    e2e::fs::copy_file(std::string(FCOMP_SOURCE_DIR) + "/examples/old.zip", box.path("old.zip"));
    Outcome run = box.pkunzip({"OLD", "*.*"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.err, "");
    for (const char* name : {"main.c", "util.c", "config.h", "readme.txt"}) {
        std::ifstream in(std::string(FCOMP_SOURCE_DIR) + "/examples/old/" + name, std::ios::binary);
        std::ostringstream original;
        original << in.rdbuf();
        std::string dos = name;
        for (char& ch : dos) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(box.read(dos), original.str()) << name;
    }
}

}  // namespace
