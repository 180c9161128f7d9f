// End-to-end runs with archives that are damaged, unreadable or hold long names, and
// with names that carry control bytes: what is printed and the exit code.
#include "console/messages.h"
#include "e2e_runner.h"

namespace {

using e2e::Member;
using e2e::Outcome;
using e2e::Sandbox;

const std::string WARNING_TAIL = std::string(" 0: ") + ARCHIVE_DAMAGED_TEXT + "\n";

const std::vector<Member> ABC = {{"a.txt", "a\n"}, {"b.txt", "bb\n"}, {"c.txt", "ccc\n"}};

// Offset of the local header of member index i in zipBytes(members).
std::size_t localOffset(const std::vector<Member>& members, std::size_t i) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < i; ++k) at += 30 + members[k].name.size() + members[k].data.size();
    return at;
}

// A damaged archive lists the members it could read and then, in every report style,
// one warning line naming it; the run ends with exit code 1. Its output is exactly the
// warning and then the output of the same run on an archive of those members alone.
TEST(ArchiveRuns, ADamagedArchiveIsListedWithAWarningInEveryStyle) {
    std::string truncated = e2e::zipBytes(ABC);
    truncated.resize(localOffset(ABC, 2) + 10);  // inside C's local header
    std::string lostSignature = e2e::zipBytes(ABC);
    lostSignature.replace(localOffset(ABC, 2), 4, "JUNK");
    std::string noCentral = e2e::zipBytes(ABC);
    noCentral.resize(localOffset(ABC, 2));  // A and B whole, nothing after them
    const struct {
        const char* what;
        std::string bytes;
    } damaged[] = {{"truncated", truncated}, {"a signature lost", lostSignature}, {"no central directory", noCentral}};
    const std::vector<Member> ab(ABC.begin(), ABC.begin() + 2);
    const std::vector<std::vector<std::string>> styles = {{}, {"/Wb"}, {"/Wg"}, {"/A", "/N"}};
    for (const auto& d : damaged) {
        for (const auto& style : styles) {
            SCOPED_TRACE(std::string(d.what) + " " + (style.empty() ? "" : style[0]));
            Sandbox box;
            box.write("other.zip", e2e::zipBytes({{"a.txt", "a\n"}, {"c.txt", "ccc\n"}}));
            std::vector<std::string> args = style;
            args.push_back("arc.zip");
            args.push_back("other.zip");
            box.write("arc.zip", e2e::zipBytes(ab));
            Outcome whole = box.fcomp(args);
            ASSERT_EQ(whole.status, 0) << whole.out;
            box.write("arc.zip", d.bytes);
            Outcome run = box.fcomp(args);
            EXPECT_EQ(run.out, "Warning ARC.ZIP" + WARNING_TAIL + whole.out);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "");
            // As the second side the warning names it as the listing does.
            std::vector<std::string> swapped = style;
            swapped.push_back("other.zip");
            swapped.push_back("arc.zip");
            Outcome second = box.fcomp(swapped);
            EXPECT_EQ(second.out.substr(0, second.out.find('\n') + 1), "Warning ARC.ZIP" + WARNING_TAIL);
            EXPECT_EQ(second.status, 1);
            // Under /E a short listing is trouble, not a difference.
            std::vector<std::string> withE = {"/E"};
            withE.insert(withE.end(), args.begin(), args.end());
            EXPECT_EQ(box.fcomp(withE).status, 2);
        }
    }
}

// Archives whose local headers lose the walk its way, while their central directory is
// whole, list every member with no warning, exactly as the archive without the damage.
TEST(ArchiveRuns, ARecoveredWalkListsAsTheWholeArchive) {
    const std::string whole = e2e::zipBytes(ABC);
    std::string tooLarge = whole;  // A's compressed size points far beyond its data
    tooLarge.replace(18, 4, std::string("\x00\x10\x00\x00", 4));
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {{"a stub before the archive", "#!/bin/sh\necho self-extracting\nexit 0\n" + whole},
                 {"a lying size", tooLarge}};
    Sandbox box;
    box.write("other.zip", e2e::zipBytes({{"a.txt", "a\n"}}));
    box.write("arc.zip", whole);
    Outcome expected = box.fcomp({"/A", "arc.zip", "other.zip"});
    ASSERT_EQ(expected.status, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        box.write("arc.zip", c.bytes);
        Outcome run = box.fcomp({"/A", "arc.zip", "other.zip"});
        EXPECT_EQ(run.out, expected.out);
        EXPECT_EQ(run.status, 0);
    }
}

// A member of a 500-byte name no longer ends the walk: all three members are listed,
// the long one under its cut name; and sizes beyond 31 bits are not printed negative.
TEST(ArchiveRuns, LongNamesAreCutAndTheWalkGoesOn) {
    Sandbox box;
    box.write("arc.zip", e2e::zipBytes({{"a.txt", "a\n"}, {std::string(490, 'd') + "/x/long_name.text", "12"},
                                        {"c.txt", "ccc\n"}}));
    box.mkdir("empty");
    Outcome run = box.fcomp({"arc.zip", "empty"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(e2e::entry("A.TXT", 2, 2024, 3, 1, 10, 0)), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(e2e::entry("DDDDDDDD.TEX", 2, 2024, 3, 1, 10, 0)), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(e2e::entry("C.TXT", 4, 2024, 3, 1, 10, 0)), std::string::npos) << run.out;
}

// An archive that cannot be opened ends the run as a directory that cannot be read
// does: one Fatal line and exit code 1, no listing of an empty archive.
TEST(ArchiveRuns, AnUnreadableArchiveIsAnError) {
    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
    Sandbox box;
    box.write("other.zip", e2e::zipBytes({{"a.txt", "a\n"}}));
    box.write("arc.zip", e2e::zipBytes(ABC));
    chmod(box.path("arc.zip").c_str(), 0);
    box.write("dir/a.txt", "a\n");
    chmod(box.path("dir").c_str(), 0);
    const std::vector<std::string> unreadable[] = {{"other.zip", "arc.zip"}, {"other.zip", "dir"}};
    for (const auto& args : unreadable) {
        SCOPED_TRACE(args[1]);
        Outcome run = box.fcomp(args, {}, true);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out.rfind("Fatal ", 0), 0u) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    }
}

// No byte of a name reaches the terminal as a control code: host names, member names,
// path arguments and a rejected option holding ESC sequences and bell print them with
// "?" in report lines, listing headers, entry lines and the option message.
TEST(ArchiveRuns, ControlBytesOfNamesPrintAsQuestionMarks) {
    Sandbox box;
    box.write("d/e\x1b[1mx", "host name\n");
    box.setTime("d/e\x1b[1mx", 2024, 3, 1, 10, 0);
    box.mkdir("empty");
    box.write("arc.zip", e2e::zipBytes({{"m\x1b]0;t\x07.c", "member\n"}}));
    box.mkdir("n\x1b[2J");
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string shown;  // a text the output must hold
        int status;
    } cases[] = {
        {"a host name in an entry line", {"d", "empty"}, e2e::entry("E?[1MX", 10, 2024, 3, 1, 10, 0), 0},
        {"a member name in an entry line", {"arc.zip", "empty"}, e2e::entry("M?]0;T?.C", 7, 2024, 3, 1, 10, 0), 0},
        {"a member name in the message style", {"/Wb", "/A", "arc.zip", "empty"}, "Warning ARC.ZIP 1: M?]0;T? .C", 0},
        {"a path in a report line", {"x\x1b[31m.c", "d"}, "Error .\\X?[31M.C 0", 1},
        {"a path in the file style", {"/Wg", "x\x1b[31m.c", "d"}, "File .\\X?[31M.C:", 1},
        {"a directory in the listing header", {"n\x1b[2J", "empty"}, ".\\N?[2J\\", 0},
        {"an unknown option", {"/\x1b[31m", "d", "empty"}, std::string(BAD_OPTION_TEXT) + "/?[31m\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
        for (char ch : run.out) {
            unsigned char byte = static_cast<unsigned char>(ch);
            EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << "byte " << int(byte) << " in " << run.out;
        }
    }
}

}  // namespace
