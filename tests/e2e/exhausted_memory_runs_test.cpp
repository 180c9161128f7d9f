// Whole runs with the N-th allocation or the N-th host read failing, for every N the
// run makes: two texts, two directories (by their entries and by their contents), two
// trees, an archive tree against a tree, two archives (whole, walked through their
// central directory, damaged), an archive against a directory by contents, and a file
// against an archive member, beside a resident file and with none (builds with fault
// injection only; under the sanitizers the runs are also checked for memory errors and
// leaks).
#include <map>

#include "e2e_runner.h"

namespace {

using e2e::Outcome;
using e2e::Sandbox;
using e2e::snapshot;
namespace fs = e2e::fs;

// Sanitizer settings of every run: leaks are checked at exit, and a report ends the run
// with an exit code the sweep never accepts. Builds without sanitizers ignore them.
const std::vector<std::string> SANITIZER_ENV = {
    "ASAN_OPTIONS=detect_leaks=1:exitcode=86",
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1",
};

// Numbered lines "line N of name", with every line whose number is a multiple of
// `every` changed; enough of them that a text takes more than one read.
std::string lines(const std::string& name, int count, int every) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += "line " + std::to_string(i) + " of the " + (i % every == 0 ? name : "text") + "\n";
    }
    return text;
}

// One kind of run: the files it starts from and its arguments.
struct Scenario {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // path, contents
    std::vector<std::string> args;
    bool readsFiles = true;  // a directory run lists entries and reads no file
    int status = 0;          // exit code of the run without a fault
    int trouble = 1;         // exit code of a run that a fault ends early
};

// An archive of the members with the bytes of a self-extracting stub in front, which
// its offsets do not count, so that its walk goes through the central directory.
std::string withStub(const std::vector<e2e::Member>& members) {
    return "#!/bin/sh\nexit 0\n" + e2e::zipBytes(members);
}

// An archive whose first member claims a compressed size far beyond its data, so that
// the walk loses its way after it and goes on at the next member the central
// directory names.
std::string withLyingSize(const std::vector<e2e::Member>& members) {
    std::string bytes = e2e::zipBytes(members);
    bytes.replace(18, 4, std::string("\x00\x00\x01\x00", 4));
    return bytes;
}

// An archive cut inside the local header of its last member: no central directory.
std::string truncatedBeforeLast(const std::vector<e2e::Member>& members) {
    std::string bytes = e2e::zipBytes(members);
    std::size_t last = 0;
    for (std::size_t k = 0; k + 1 < members.size(); ++k)
        last += 30 + members[k].name.size() + members[k].data.size();
    bytes.resize(last + 12);
    return bytes;
}

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all = {
        {"TwoTexts",
         {{"old.txt", lines("old", 400, 37)}, {"new.txt", lines("new", 420, 41)}},
         {"old.txt", "new.txt"}},
        // Numbers, folded rows of a narrow listing, expanded tabs, and the report styles.
        {"TwoTextsNumberedFolded",
         {{"old.txt", "\tshort\n" + std::string(90, 'x') + "\nkept\n"},
          {"new.txt", "\tShort \n" + std::string(90, 'y') + "\nkept\nadded\n"}},
         {"/N", "/F", "/A", "/X", "/T4", "/W40", "/C", "/B", "old.txt", "new.txt"}},
        {"TwoTextsWarningStyle", {{"old.txt", lines("old", 60, 7)}, {"new.txt", lines("new", 50, 9)}},
         {"/Wb", "/M0", "old.txt", "new.txt"}},
        {"TwoTextsFileStyle", {{"old.txt", lines("old", 60, 7)}, {"new.txt", lines("new", 50, 9)}},
         {"/Wg", "/S", "old.txt", "new.txt"}},
        {"TwoDirectories",
         {{"old/same.c", "same\n"},
          {"old/gone.h", "gone\n"},
          {"old/main.c", "a\nb\n"},
          {"new/same.c", "same\n"},
          {"new/main.c", "a\nB\nc\n"},
          {"new/added.txt", "added\n"}},
         {"old", "new"},
         false},
        // Trees: nested and one-sided subdirectories, a file against a directory.
        {"TwoTrees",
         {{"old/same.c", "same\n"},
          {"old/src/main.c", "a\nb\n"},
          {"old/src/lib/gone.h", "gone\n"},
          {"old/only/x.c", "x\n"},
          {"old/both", "file\n"},
          {"new/same.c", "same\n"},
          {"new/src/main.c", "a\nB\nc\n"},
          {"new/src/lib/added.txt", "added\n"},
          {"new/both/inside.c", "in\n"}},
         {"/R", "/A", "old", "new"},
         false},
        {"ArchiveTreeAgainstTree",
         {{"old.zip", e2e::zipBytes({{"src/", ""}, {"src/main.c", "a\nb\n"}, {"doc/a.txt", "x\n"},
                                     {"top.c", "t\n"}})},
          {"new/src/main.c", "a\nB\n"},
          {"new/top.c", "t\n"},
          {"new/doc/b.txt", "n\n"}},
         {"/R", "/Wb", "old.zip", "new"}},
        {"TwoArchives",
         {{"old.zip", e2e::zipBytes({{"MAIN.C", "a\nb\n"}, {"GONE.H", "x\n"}, {"SAME.C", "s\n"}})},
          {"new.zip", e2e::zipBytes({{"MAIN.C", "a\nB\n"}, {"SAME.C", "s\n"}, {"NEW.TXT", "n\n"}})}},
         {"old.zip", "new.zip"}},
        {"ArchiveAgainstDirectory",
         {{"old.zip", e2e::zipBytes({{"MAIN.C", "a\nb\n"}, {"GONE.H", "x\n"}})},
          {"new/main.c", "a\nB\n"},
          {"new/added.txt", "n\n"}},
         {"/On", "/Gt", "old.zip", "new"}},
        // Walks that go through the central directory (a stub before the archive, a
        // lying size), with a member name longer than the name buffer.
        {"RecoveredArchives",
         {{"old.zip", withStub({{"MAIN.C", "a\nb\n"}, {std::string(600, 'd') + "/long.c", "l\n"}, {"SAME.C", "s\n"}})},
          {"new.zip", withLyingSize({{"MAIN.C", "a\nB\n"}, {"SAME.C", "s\n"}, {"NEW.TXT", "n\n"}})}},
         {"old.zip", "new.zip"}},
        // A unified diff of texts with CR LF lines and no final line end: its trouble
        // is exit code 2, as under /E.
        {"TwoTextsUnified",
         {{"old.txt", lines("old", 400, 37) + "last\r\nend"},
          {"new.txt", lines("new", 420, 41) + "last\nend\n"}},
         {"/U", "old.txt", "new.txt"},
         true,
         1,
         2},
        // A damaged archive: its readable members listed, then the warning, exit code 1.
        {"DamagedArchive",
         {{"old.zip", truncatedBeforeLast({{"MAIN.C", "a\nb\n"}, {"GONE.H", "x\n"}, {"SAME.C", "s\n"}})},
          {"new.zip", e2e::zipBytes({{"MAIN.C", "a\nB\n"}, {"SAME.C", "s\n"}})}},
         {"/Wb", "new.zip", "old.zip"},
         true,
         1},
        // Directories compared by their contents (/D): pairs of one size read side by
        // side, one of them over several blocks; under /Gt the dates do not matter.
        {"ContentsOfDirectories",
         {{"old/same.c", "same\n"},
          {"old/main.c", "a\nb\n"},
          {"old/big.bin", std::string(140000, 'b')},
          {"new/same.c", "same\n"},
          {"new/main.c", "a\nc\n"},
          {"new/big.bin", std::string(140000, 'b')},
          {"new/added.txt", "added\n"}},
         {"/D", "/Gt", "old", "new"}},
        // An archive's members by their CRC-32 against the files' bytes.
        {"ContentsOfArchiveAgainstDirectory",
         {{"old.zip", e2e::zipBytes({{"MAIN.C", "a\nb\n"}, {"SAME.C", "s\n"}})},
          {"new/main.c", "a\nB\n"},
          {"new/same.c", "s\n"}},
         {"/D", "/Gt", "old.zip", "new"}},
        // The resident file's host name is not its DOS name, so a move back under any
        // other spelling shows.
        {"FileAgainstMember",
         {{"Foo.c", lines("mine", 300, 29)}, {"arch.zip", e2e::zipBytes({{"foo.c", lines("archived", 300, 31)}})}},
         {"foo.c", "arch.zip"}},
        // No resident file: the copy stays under the member's name until the end.
        {"FileElsewhereAgainstMember",
         {{"sub/foo.c", lines("mine", 300, 29)}, {"arch.zip", e2e::zipBytes({{"foo.c", lines("archived", 300, 31)}})}},
         {"sub\\foo.c", "arch.zip"}},
    };
    return all;
}

enum class Fault { Allocation, Read };

#ifdef FCOMP_FAULT_INJECTION
// Helpers of the sweep, which only a build with fault injection runs.

// What differs between two snapshots, as "added: N; missing: N; changed: N" with the
// names; "" when they are the same.
std::string changes(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
    std::string added, missing, changed;
    for (const auto& [name, contents] : after) {
        auto it = before.find(name);
        if (it == before.end()) {
            added += " " + name;
        } else if (it->second != contents) {
            changed += " " + name;
        }
    }
    for (const auto& entry : before) {
        if (!after.count(entry.first)) missing += " " + entry.first;
    }
    std::string all;
    if (!added.empty()) all += "added:" + added + "; ";
    if (!missing.empty()) all += "missing:" + missing + "; ";
    if (!changed.empty()) all += "changed:" + changed + "; ";
    return all;
}

// The number after `key` in the run report, or -1 when it is not there.
long reportedCount(const std::string& report, const std::string& key) {
    std::istringstream in(report);
    std::string word;
    long value = -1;
    while (in >> word) {
        if (word == key && in >> value) return value;
    }
    return -1;
}

#endif

class FaultSweep : public ::testing::TestWithParam<std::tuple<int, Fault>> {};

TEST_P(FaultSweep, EveryFailingCallEndsCleanly) {
#ifndef FCOMP_FAULT_INJECTION
    GTEST_SKIP() << "built without FCOMP_FAULT_INJECTION";
#else
    const Scenario& scenario = scenarios()[std::get<0>(GetParam())];
    const Fault fault = std::get<1>(GetParam());
    Sandbox box;
    // Puts the work directory back to the scenario's files alone, so that one faulty
    // run does not spoil the next.
    auto reset = [&] {
        for (auto& e : fs::directory_iterator(box.work)) fs::remove_all(e.path());
        for (const auto& [path, contents] : scenario.files) box.write(path, contents);
    };
    reset();
    const auto before = snapshot(box.work);

    // The run without a fault: its listing and how many calls it makes.
    std::string reportFile = box.root + "/counts";
    std::vector<std::string> env = SANITIZER_ENV;
    env.push_back("FCOMP_ALLOC_REPORT=" + reportFile);
    Outcome full = box.fcomp(scenario.args, env);
    ASSERT_EQ(full.status, scenario.status) << full.out << full.err;
    ASSERT_EQ(full.err, "");
    std::ifstream in(reportFile);
    std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const long calls = reportedCount(report, fault == Fault::Allocation ? "allocations" : "reads");
    if (fault == Fault::Read && !scenario.readsFiles) {
        ASSERT_EQ(calls, 0) << report;
        GTEST_SKIP() << "the run reads no file";
    }
    ASSERT_GT(calls, 0) << report;
    std::printf("%s: %ld runs, one for each call\n", scenario.name, calls);

    const std::string variable = fault == Fault::Allocation ? "FCOMP_FAIL_ALLOC=" : "FCOMP_FAIL_READ=";
    int changed = 0;  // runs whose output differs from the run without a fault
    // One past the last call fails nothing: that run must give the full listing again.
    for (long n = 1; n <= calls + 1; ++n) {
        SCOPED_TRACE(variable + std::to_string(n) + " of " + std::to_string(calls));
        env = SANITIZER_ENV;
        env.push_back(variable + std::to_string(n));
        Outcome run = box.fcomp(scenario.args, env);
        EXPECT_TRUE(run.status == 0 || run.status == 1 || run.status == scenario.trouble)
            << run.status << "\n" << run.out.substr(0, 400);
        EXPECT_EQ(run.err, "");
        // No extracted member and no private directory stays behind, and no file of the
        // work directory changed: the trees are exactly as before.
        std::string left = changes(before, snapshot(box.work));
        EXPECT_EQ(left, "");
        if (!left.empty()) reset();
        EXPECT_TRUE(fs::is_empty(box.tmp)) << "a private directory stayed";
        if (n > calls) {
            EXPECT_TRUE(run.out == full.out) << run.out.substr(0, 400);
            EXPECT_EQ(run.status, scenario.status);
        } else if (run.out != full.out) {
            ++changed;
        }
    }
    // The failures were felt at all: not every run printed the full listing.
    EXPECT_GT(changed, 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    WholeRuns, FaultSweep,
    ::testing::Combine(::testing::Range(0, static_cast<int>(scenarios().size())),
                       ::testing::Values(Fault::Allocation, Fault::Read)),
    [](const ::testing::TestParamInfo<std::tuple<int, Fault>>& info) {
        Fault fault = std::get<1>(info.param);
        return std::string(scenarios()[std::get<0>(info.param)].name) +
               (fault == Fault::Allocation ? "_Allocation" : "_Read");
    });

}  // namespace
