// End-to-end tests of pkunzip: member selection, names, overwriting and damaged input.
#include <map>

#include "e2e_runner.h"

namespace {

using e2e::Member;
using e2e::Outcome;
using e2e::Sandbox;

#ifdef PKUNZIP_BINARY
// A constant rather than an #if around the tests, so they are compiled in every build and report
// themselves as skipped when the program was not built.
constexpr bool HAVE_PKUNZIP = true;
#else
constexpr bool HAVE_PKUNZIP = false;
#endif

struct ExtractCase {
    const char* title;
    std::vector<Member> members;
    std::vector<std::string> args;
    int status;
    // Keyed by the exact host name, so the case of the letters counts. The archive itself is left
    // out when the directory is read back.
    std::map<std::string, std::string> files;  // every entry of the work directory afterwards
};

TEST(Pkunzip, SelectsMembersAndWritesThemUnderTheirDosNames) {
    if (!HAVE_PKUNZIP) GTEST_SKIP() << "pkunzip not built";
    const std::vector<Member> three = {{"src/foo.c", "foo\n"}, {"baz.c", "baz\n"}, {"bar.txt", "bar\n"}};
    // Exit code 11 means that no member matched, 1 that some member was refused. In the last case
    // FOO.C selects both src/foo.c and lib/foo.c: the first is written, the second meets an
    // existing file without -o, so "src" stays and the code is 1. Given as lib/foo.c, the argument
    // equals a stored path and selects that member alone.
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
        {"a stored path exactly: that member alone", {{"src/foo.c", "src"}, {"lib/foo.c", "lib"}},
         {"ARCH", "lib/foo.c"}, 0, {{"FOO.C", "lib"}}},
        {"a stored name at the root exactly: not its namesakes in folders",
         {{"src/FOO.C", "src"}, {"foo.c", "root"}}, {"ARCH", "foo.c"}, 0, {{"FOO.C", "root"}}},
        {"a DOS name that is no stored name: every member of that name", {{"src/foo.c", "src"}, {"lib/foo.c", "lib"}},
         {"ARCH", "FOO.C"}, 1, {{"FOO.C", "src"}}},
    };
    for (const ExtractCase& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        // The host name is lower case while the arguments say ARCH or ARCH.ZIP, so every case also
        // depends on the archive being found regardless of case.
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
        // Nothing outside the work directory: the sandbox root holds only bin, tmp (empty)
        // and work.
        std::vector<std::string> top;
        for (auto& e : e2e::fs::directory_iterator(box.root)) top.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted before they are
        // compared with a list in sorted order.
        std::sort(top.begin(), top.end());
        EXPECT_EQ(top, (std::vector<std::string>{"bin", "tmp", "work"}));
        EXPECT_TRUE(e2e::fs::is_empty(box.tmp));
    }
}

TEST(Pkunzip, FailuresLeaveNothingBehind) {
    if (!HAVE_PKUNZIP) GTEST_SKIP() << "pkunzip not built";
    Member crc{"foo.c", "some data\n"};
    // The data itself is intact and only the checksum disagrees. That can be known only once the
    // whole member has been read, so output already begun has to be removed again.
    crc.badCrc = true;
    Member encrypted{"foo.c", "some data\n"};
    // Bit 0 of a ZIP member's flags marks it as encrypted; the data here stays plain, so the flag
    // alone must cause the refusal.
    encrypted.flags = 1;
    Member method{"foo.c", "some data\n"};
    method.method = 77;
    // Used whole where the arguments are at fault, and without its last 30 bytes for the truncated
    // case. A ZIP keeps its central directory and end record at the end, so the cut hits what is
    // needed to find the members.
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
        {"a word starting with - is the archive: -x.ZIP is missing", good, {"-x", "ARCH", "FOO.C"}},
        {"no archive argument", good, {"-o"}},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        // Written under this name even when the arguments name another archive, so one expected
        // listing serves all cases.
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
    // Differs from the member's name FOO.C only in case. Under DOS rules both are the same file,
    // so extraction must treat this one as already existing.
    box.write("foo.c", "old\n");
    Outcome refused = box.pkunzip({"ARCH", "FOO.C"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "");
    EXPECT_EQ(box.read("foo.c"), "old\n");
    EXPECT_EQ(box.listing(), "arch.zip foo.c");

    // Runs in the same sandbox on purpose: the refused run left "old\n" in place, which gives -o
    // something to replace.
    Outcome replaced = box.pkunzip({"-o", "ARCH", "FOO.C"});
    EXPECT_EQ(replaced.status, 0) << replaced.out;
    EXPECT_EQ(replaced.err, "");
    EXPECT_EQ(box.read("foo.c"), "new\n");
    // A second entry FOO.C beside foo.c would show here; the content check above would not reveal
    // it.
    EXPECT_EQ(box.listing(), "arch.zip foo.c");

    // A directory now stands where the member would go, and -o must not remove it. The archive is
    // rewritten with a member of that name.
    box.mkdir("BAR.C");
    box.write("arch.zip", e2e::zipBytes({{"bar.c", "x"}}));
    Outcome directory = box.pkunzip({"-o", "ARCH", "BAR.C"});
    EXPECT_EQ(directory.status, 1);
    EXPECT_TRUE(e2e::fs::is_directory(box.path("BAR.C")));
}

// The raw deflate stream of text, made by Python's zlib; empty when that cannot run.
std::string deflated(std::size_t repeat, char byte) {
    // A window size of -15 makes zlib write a bare deflate stream without header or checksum, the
    // form a ZIP member holds. The byte lands inside Python quotes within a shell string, so it
    // must be a plain character, not a quote, backslash, dollar sign or backtick.
    std::string command = "python3 -c \"import sys, zlib; c = zlib.compressobj(9, zlib.DEFLATED, -15); "
                          "sys.stdout.buffer.write(c.compress(b'" + std::string(1, byte) + "' * " +
                          std::to_string(repeat) + ") + c.flush())\" 2>/dev/null";
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The exit status is not needed: even an empty text deflates to at least one byte, so an empty
    // result can only mean failure.
    pclose(pipe);
    return out;
}

// Members that must not be written: one that inflates beyond its declared size (read
// no further than that size and a byte), one that declares 2 GiB or more, one whose
// name holds control bytes. Each is refused with a message on standard output that
// holds no control byte, nothing is left behind, and a good member beside it is
// still extracted.
TEST(Pkunzip, RefusesLyingLargeAndControlNamedMembers) {
    if (!HAVE_PKUNZIP) GTEST_SKIP() << "pkunzip not built";
    const std::string bomb = deflated(3000000, 'x');
    if (bomb.empty()) GTEST_SKIP() << "python3 with zlib missing";
    Member lying{"bomb.txt", bomb, 8};
    // The stream inflates to 3000000 bytes but the header declares 1000. Method 8 is deflate, so
    // the excess shows only while inflating.
    lying.size = 1000;
    Member huge{"huge.bin", deflated(10, 'y'), 8};
    // Exactly 2 GiB, the smallest size the message covers, while the real data is ten bytes. This
    // and 0xFFFFFFF0 below would both be negative in a signed 32-bit integer, so the pair also
    // catches a signed comparison.
    huge.size = 0x80000000;
    Member huger = huge;
    huger.name = "huger.bin";
    huger.size = 0xFFFFFFF0;
    const struct {
        const char* title;
        Member member;
        std::string message;
    } cases[] = {
        {"more data than declared", lying, "PKUNZIP: BOMB.TXT: more data than its declared size, damaged\n"},
        {"2 GiB", huge, "PKUNZIP: HUGE.BIN: 2 GiB or more, not extracted\n"},
        {"nearly 4 GiB", huger, "PKUNZIP: HUGER.BIN: 2 GiB or more, not extracted\n"},
        {"ESC sequence in the name", {"a\x1b[31m.c", "x"}, "PKUNZIP: A?[31M.C: not a usable file name\n"},
        {"bell and DEL in the name", {"dir/b\x07\x7f.c", "x"}, "PKUNZIP: B??.C: not a usable file name\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        // The good member comes second, so it is extracted only if the run goes on after refusing
        // the first.
        box.write("arch.zip", e2e::zipBytes({c.member, {"good.c", "good\n"}}));
        Outcome run = box.pkunzip({"ARCH"});
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        // The cast keeps bytes from 0x80 up from counting as control bytes where char is signed.
        for (char ch : run.out) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\n') << run.out;
        // Upper case sorts before lower case in this listing, hence GOOD.C ahead of arch.zip.
        EXPECT_EQ(box.listing(), "GOOD.C arch.zip");
        EXPECT_EQ(box.read("GOOD.C"), "good\n");
    }
}

// Only -o is an option, and -- ends the options: an archive named -x.zip or -o.zip is
// an archive like any other.
TEST(Pkunzip, WordsStartingWithADashArePaths) {
    if (!HAVE_PKUNZIP) GTEST_SKIP() << "pkunzip not built";
    const struct {
        const char* title;
        std::vector<std::string> args;
        std::string extracted;  // the file written from the archive it names
    } cases[] = {
        {"-x.zip", {"-x.zip"}, "X.C"},
        {"-x, the extension added", {"-x"}, "X.C"},
        {"-o and then -o.zip", {"-o", "-o.zip"}, "O.C"},
        {"-- then -o", {"--", "-o"}, "O.C"},
        {"-o, --, then -x.zip and a member", {"-o", "--", "-x.zip", "X.C"}, "X.C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        // Both archives are present in every case and hold different members, so the extracted
        // file's name tells which archive was opened.
        box.write("-x.zip", e2e::zipBytes({{"x.c", "from x\n"}}));
        box.write("-o.zip", e2e::zipBytes({{"o.c", "from o\n"}}));
        Outcome run = box.pkunzip(c.args);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(box.listing(), "-o.zip -x.zip " + c.extracted);
    }
}

TEST(Pkunzip, InflatesDeflatedMembers) {
    if (!HAVE_PKUNZIP) GTEST_SKIP() << "pkunzip not built";
    Sandbox box;
    // Uses the archive from the source tree's examples, which must stay in step with examples/old:
    // changing one of the four files compared below without rebuilding old.zip fails this test.
    e2e::fs::copy_file(std::string(FCOMP_SOURCE_DIR) + "/examples/old.zip", box.path("old.zip"));
    Outcome run = box.pkunzip({"OLD", "*.*"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.err, "");
    for (const char* name : {"main.c", "util.c", "config.h", "readme.txt"}) {
        // Binary mode keeps the line ends as stored, since the comparison is byte for byte.
        std::ifstream in(std::string(FCOMP_SOURCE_DIR) + "/examples/old/" + name, std::ios::binary);
        std::ostringstream original;
        original << in.rdbuf();
        std::string dos = name;
        // The extracted files have upper-case names, so main.c is read back as MAIN.C. The inner
        // cast is needed because toupper is undefined for negative values other than EOF.
        for (char& ch : dos) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(box.read(dos), original.str()) << name;
    }
}

}  // namespace
