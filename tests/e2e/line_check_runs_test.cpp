// End-to-end runs of fcomp on lines that have the same CRCs but not the same bytes: a
// forged pair is listed as a difference with its context, and /E ends with 1.
#include "common/line_forger.h"
#include "e2e_runner.h"

namespace {

using e2e::header;
using e2e::numberedRule;
using e2e::Outcome;
using e2e::row;
using e2e::rule;
using e2e::Sandbox;

// The line as a cell shows it: tabs made blanks up to the next stop of tabWidth.
std::string shown(const std::string& line, int tabWidth) {
    std::string out;
    for (char c : line) {
        if (c != '\t') {
            out += c;
            continue;
        }
        do out += ' ';
        while (out.size() % tabWidth != 0);
    }
    return out;
}

TEST(LineCheckRuns, ForgedPairIsListedAsADifferenceUnderEveryOptionSet) {
    struct Case {
        std::vector<std::string> options;
        std::uint16_t flags;
        int tabWidth;
    };
    const std::vector<Case> cases = {
        {{}, 0, 8},
        {{"/C"}, forge::CASE, 8},
        {{"/S"}, forge::BLANKS, 8},
        {{"/B"}, forge::TRAILING, 8},
        {{"/X", "/T4"}, forge::TABS, 4},
        {{"/C", "/S", "/B", "/X"}, forge::CASE | forge::BLANKS | forge::TRAILING | forge::TABS, 8},
    };
    const std::string line =
        "Every Good boy deserves Fudge;\tthe quick Brown fox jumps over the lazy dog  "
        "while Seven wizards box nimbly  \t ";
    for (const Case& c : cases) {
        std::string title;
        for (const std::string& o : c.options) title += o + " ";
        SCOPED_TRACE(title.empty() ? "defaults" : title);
        const std::string forged = forge::collide(line, c.flags, c.tabWidth);
        ASSERT_FALSE(forged.empty());
        ASSERT_EQ(forge::lineCrcs(line, c.flags, c.tabWidth), forge::lineCrcs(forged, c.flags, c.tabWidth));
        Sandbox box;
        const std::string before = "one\ntwo\nthree\n";
        const std::string after = "four\nfive\nsix\n";
        box.write("a.txt", before + line + "\n" + after);
        box.write("b.txt", before + forged + "\n" + after);
        box.write("same.txt", before + line + "\n" + after);
        const std::string expected = header("A.TXT", "B.TXT") + numberedRule(3, 3) +
                                     row("three", '|', "three") +
                                     row(shown(line, c.tabWidth), '+', shown(forged, c.tabWidth)) +
                                     row("four", '|', "four") + rule();
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"a.txt", "b.txt"});
        Outcome plain = box.fcomp(args);
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(plain.out, expected);
        args.insert(args.begin(), "/E");
        Outcome withExit = box.fcomp(args);
        EXPECT_EQ(withExit.status, 1);
        EXPECT_EQ(withExit.out, expected);
        // The same line on both sides stays the same: no difference, /E gives 0.
        args.back() = "same.txt";
        Outcome same = box.fcomp(args);
        EXPECT_EQ(same.status, 0);
        EXPECT_EQ(same.out, header("A.TXT", "SAME.TXT") + rule());
    }
}

}  // namespace
