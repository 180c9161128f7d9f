// End-to-end runs of /D, directory entries compared by their contents: files of one
// size and time with other bytes, equal bytes at another time, archives against the
// directories they were made of, an entry that cannot be read, and random directories
// against what diff -q says of them.
#include <sys/stat.h>

#include <random>
#include <set>

#include "console/messages.h"
#include "e2e_runner.h"

namespace {

using e2e::entry;
using e2e::header;
using e2e::Outcome;
using e2e::row;
using e2e::rule;
using e2e::Sandbox;

// Every file of a test at one time, 2024-05-01 12:00, unless a case moves it.
void writeAt(const Sandbox& box, const std::string& rel, const std::string& data) {
    box.write(rel, data);
    box.setTime(rel, 2024, 5, 1, 12, 0);
}

// The listing line of a file written by writeAt.
std::string at(const std::string& dosName, long size) {
    return entry(dosName, size, 2024, 5, 1, 12, 0);
}

// Gives to the modification time of from (both relative to the work directory), as
// touch -r does.
void copyTime(const Sandbox& box, const std::string& from, const std::string& to) {
    struct stat info {};
    ASSERT_EQ(stat(box.path(from).c_str(), &info), 0);
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, box.path(to).c_str(), times, 0), 0);
}

// Runs a shell command in the work directory, in UTC as the runs are.
int shell(const Sandbox& box, const std::string& command) {
    return std::system(("cd '" + box.work + "' && TZ=UTC " + command).c_str());
}

bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct ContentsCase {
    const char* title;
    std::vector<std::string> args;
    std::string out;
    int status;
};

// Two files of one size and time with other bytes are a changed pair with /D and equal
// without; equal bytes at another time are listed by their dates as before, and are
// equal under /Gt.
TEST(ContentsRuns, BytesDecideWhereSizeAndTimeAgree) {
    Sandbox box;
    writeAt(box, "a/same.txt", "same bytes\n");
    writeAt(box, "b/same.txt", "same bytes\n");
    writeAt(box, "a/other.txt", "abcdef\n");
    writeAt(box, "b/other.txt", "abcdeg\n");
    copyTime(box, "a/other.txt", "b/other.txt");
    writeAt(box, "a/moved.txt", "moved\n");
    writeAt(box, "b/moved.txt", "moved\n");
    box.setTime("b/moved.txt", 2024, 6, 2, 8, 30);
    const std::string top = header(".\\A\\", ".\\B\\*.*") + rule();
    const std::string moved =
        row(at("MOVED.TXT", 6), '<', entry("MOVED.TXT", 6, 2024, 6, 2, 8, 30));
    const ContentsCase cases[] = {
        {"without /D only the date differs", {"/E", "/On", "a", "b"}, top + moved + rule(), 1},
        {"with /D the other bytes too", {"/E", "/D", "/On", "a", "b"},
         top + moved + row(at("OTHER.TXT", 7), '+', at("OTHER.TXT", 7)) + rule(), 1},
        {"with /D and /A every pair", {"/E", "/D", "/A", "/On", "a", "b"},
         top + moved + row(at("OTHER.TXT", 7), '+', at("OTHER.TXT", 7)) + rule() +
             row(at("SAME.TXT", 11), '|', at("SAME.TXT", 11)) + rule(),
         1},
        {"under /Gt the moved file is equal, the other bytes are not", {"/E", "/D", "/Gt", "/On", "a", "b"},
         top + row(at("OTHER.TXT", 7), '+', at("OTHER.TXT", 7)) + rule(), 1},
        {"in the report style", {"/D", "/Gt", "/Wb", "a", "b"},
         "Warning .\\A\\ 2: " + at("OTHER.TXT", 7) + "\nWarning .\\B\\*.* 2: " + at("OTHER.TXT", 7) +
             "\n" + rule(),
         0},
    };
    for (const ContentsCase& c : cases) {
        SCOPED_TRACE(c.title);
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, "");
    }
    // Files that agree in everything: /D finds nothing either.
    Outcome same = box.fcomp({"/E", "/D", "a\\same.txt", "b\\same.txt"});
    EXPECT_EQ(same.status, 0) << same.out;
}

// An archive of a directory against that directory: all equal by /D; against a copy
// with one file changed in place, its size and time kept: that pair changed. Members
// are compared by their stored CRC-32, streamed ones (CRC-32 in the central
// directory) too.
TEST(ContentsRuns, AnArchiveAgainstTheDirectoryItWasMadeOf) {
    if (!haveTool("zip")) GTEST_SKIP() << "zip missing";
    Sandbox box;
    std::string big;
    for (std::uint32_t i = 0, x = 7; i < 150000; ++i, x = x * 1103515245 + 12345)
        big += static_cast<char>(x >> 16);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"main.c", "int main(void) { return 0; }\n"}, {"big.bin", big}, {"empty", ""},
        {"notes.txt", "one\ntwo\n"}};
    for (const auto& [name, data] : files) {
        writeAt(box, "tree/" + name, data);
        writeAt(box, "copy/" + name, data);
    }
    ASSERT_EQ(shell(box, "cd tree && zip -q -X ../made.zip main.c big.bin empty notes.txt"), 0);
    ASSERT_EQ(shell(box, "cd tree && zip -q -X - main.c big.bin empty notes.txt | cat > ../piped.zip"), 0);
    // One byte changed in place, deep in the second block, the time given back.
    std::string changed = big;
    changed[100000] = static_cast<char>(changed[100000] ^ 1);
    box.write("copy/big.bin", changed);
    copyTime(box, "tree/big.bin", "copy/big.bin");
    for (const char* archive : {"made.zip", "piped.zip"}) {
        SCOPED_TRACE(archive);
        Outcome same = box.fcomp({"/E", "/D", archive, "tree"});
        EXPECT_EQ(same.status, 0) << same.out;
        Outcome swapped = box.fcomp({"/E", "/D", "tree", archive});
        EXPECT_EQ(swapped.status, 0) << swapped.out;
        Outcome other = box.fcomp({"/E", "/D", archive, "copy"});
        std::string upper = archive;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(other.out, header(upper, ".\\COPY\\*.*") + rule() +
                                 row(at("BIG.BIN", 150000), '+', at("BIG.BIN", 150000)) + rule());
        EXPECT_EQ(other.status, 1);
        Outcome plain = box.fcomp({"/E", archive, "copy"});
        EXPECT_EQ(plain.status, 0) << "without /D the entries agree: " << plain.out;
    }
    // Two archives: the member of equal size and other bytes is a changed pair.
    ASSERT_EQ(shell(box, "cd copy && zip -q -X ../copy.zip main.c big.bin empty notes.txt"), 0);
    Outcome archives = box.fcomp({"/E", "/D", "made.zip", "copy.zip"});
    EXPECT_EQ(archives.out, header("MADE.ZIP", "COPY.ZIP") + rule() +
                                row(at("BIG.BIN", 150000), '+', at("BIG.BIN", 150000)) + rule());
    EXPECT_EQ(archives.status, 1);
    EXPECT_EQ(box.fcomp({"/E", "/D", "made.zip", "piped.zip"}).status, 0);
}

// Two archives written member by member: of one size and date, other bytes differ by
// their CRC-32 alone.
TEST(ContentsRuns, TwoArchivesWithAMemberOfOtherBytes) {
    Sandbox box;
    box.write("one.zip", e2e::zipBytes({{"a.txt", "alpha\n"}, {"b.txt", "bravo\n"}}));
    box.write("two.zip", e2e::zipBytes({{"a.txt", "alpha\n"}, {"b.txt", "BRAVO\n"}}));
    const std::string member = entry("B.TXT", 6, 2024, 3, 1, 10, 0);
    Outcome run = box.fcomp({"/E", "/D", "one.zip", "two.zip"});
    EXPECT_EQ(run.out, header("ONE.ZIP", "TWO.ZIP") + rule() + row(member, '+', member) + rule());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(box.fcomp({"/E", "one.zip", "two.zip"}).status, 0);
}

// A file that cannot be read for the comparison: a warning line naming it, the pair
// listed as different, and the run is trouble (1, or 2 under /E), in both views.
TEST(ContentsRuns, AnUnreadableFileIsAWarningAndTrouble) {
    if (geteuid() == 0 && !haveTool("setpriv")) GTEST_SKIP() << "root without setpriv";
    Sandbox box;
    writeAt(box, "a/locked.txt", "secret\n");
    writeAt(box, "b/locked.txt", "secret\n");
    writeAt(box, "a/open.txt", "open\n");
    writeAt(box, "b/open.txt", "open\n");
    box.write("a.zip", e2e::zipBytes({{"locked.txt", "secret\n"}}));
    chmod(box.path("b/locked.txt").c_str(), 0);
    const std::string warning = std::string(" 0: ") + CONTENTS_UNREADABLE_TEXT + "\n";
    const std::string listed = header(".\\A\\", ".\\B\\*.*") + rule() +
                               row(at("LOCKED.TXT", 7), '+', at("LOCKED.TXT", 7)) + rule();
    const ContentsCase cases[] = {
        {"the DOS view", {"/D", "a", "b"}, "Warning .\\B\\LOCKED.TXT" + warning + listed, 1},
        {"with /E", {"/E", "/D", "a", "b"}, "Warning .\\B\\LOCKED.TXT" + warning + listed, 2},
        {"a member against it", {"/E", "/D", "/Gt", "a.zip", "b"},
         "Warning .\\B\\LOCKED.TXT" + warning + header("A.ZIP", ".\\B\\*.*") + rule() +
             row("", '<', at("OPEN.TXT", 5)) +
             row(entry("LOCKED.TXT", 7, 2024, 3, 1, 10, 0), '<', at("LOCKED.TXT", 7)) + rule(),
         2},
    };
    for (const ContentsCase& c : cases) {
        SCOPED_TRACE(c.title);
        Outcome run = box.fcomp(c.args, {}, true);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, c.status);
    }
    // In the Linux view the warning names the file by its host path.
    Outcome linux = box.fcomp({"/L", "/D", "a", "b"}, {}, true);
    const std::string said = linux.out + linux.err;
    EXPECT_NE(said.find("b/locked.txt"), std::string::npos) << said;
    EXPECT_NE(said.find(CONTENTS_UNREADABLE_TEXT), std::string::npos) << said;
    EXPECT_NE(linux.status, 0);
    // Without /D nothing is read: the entries agree.
    Outcome plain = box.fcomp({"/E", "a", "b"}, {}, true);
    EXPECT_EQ(plain.status, 0) << plain.out;
}

// The rows of a listing that are differences, as diff -q names them: "Files a/N and
// b/N differ" for a changed pair, "Only in a: N" for an entry of one side. The names
// are those of the cells (DOS names without extension, lower-cased back).
std::set<std::string> differencesOf(const std::string& out) {
    std::set<std::string> found;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);  // the header
    auto nameOf = [](const std::string& cell) {
        std::string name = cell.substr(0, 8);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return name;
    };
    while (std::getline(lines, line)) {
        if (line.size() < 40 || line[0] == '-') continue;  // a rule
        const char marker = line[39];
        const std::string left = nameOf(line.substr(0, 39));
        const std::string right = line.size() > 41 ? nameOf(line.substr(41)) : "";
        if (left.empty())
            found.insert("Only in b: " + right);
        else if (right.empty())
            found.insert("Only in a: " + left);
        else if (marker != '|')
            found.insert("Files a/" + left + " and b/" + right + " differ");
    }
    return found;
}

// Random flat directories of one time: the differing and one-sided entries of /D are
// those of diff -q, with and without /Gt, in either order of the two.
TEST(ContentsRuns, RandomDirectoriesAgainstDiff) {
    if (!haveTool("diff")) GTEST_SKIP() << "diff missing";
    std::mt19937 random(20261226);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        Sandbox box;
        box.mkdir("a");
        box.mkdir("b");
        const int files = 1 + static_cast<int>(random() % 30);
        for (int k = 0; k < files; ++k) {
            const std::string name = "f" + std::to_string(k);
            // Contents of one length mostly, so that only the bytes tell them apart;
            // sometimes long enough for several blocks.
            const std::size_t length = random() % 4 == 0 ? 70000 + random() % 3 : 1 + random() % 3;
            std::string data(length, 'x');
            for (char& ch : data) ch = static_cast<char>('a' + random() % 2);
            const int kind = static_cast<int>(random() % 5);
            if (kind != 1) writeAt(box, "a/" + name, data);  // 1: in b only
            if (kind == 2) continue;                          // 2: in a only
            std::string other = data;
            if (kind == 3) other[random() % other.size()] ^= 1;  // one byte other
            if (kind == 4) other += 'z';                          // one byte longer
            writeAt(box, "b/" + name, other);
        }
        const std::string diffFile = box.root + "/diff.txt";
        shell(box, "diff -q a b > '" + diffFile + "'");
        std::ifstream in(diffFile);
        std::set<std::string> expected;
        for (std::string line; std::getline(in, line);) expected.insert(line);
        for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"/Gt"}}) {
            std::vector<std::string> args = {"/E", "/D", "/On"};
            args.insert(args.end(), extra.begin(), extra.end());
            args.push_back("a");
            args.push_back("b");
            Outcome run = box.fcomp(args);
            EXPECT_EQ(differencesOf(run.out), expected) << run.out;
            EXPECT_EQ(run.status, expected.empty() ? 0 : 1);
        }
    }
}

}  // namespace
