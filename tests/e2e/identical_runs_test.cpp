// Whole runs on two files of the same bytes: the listings of a run that skips the
// matching, under the options that list nothing, all lines, or reports; the line limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_runner.h"

namespace {

using namespace e2e;

TEST(IdenticalRuns, ListingsAsWithTheMatching) {
    const std::string text = "one\r\ntwo\tthree\n\nfour";
    const struct {
        const char* title;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"defaults", {"a.txt", "b.txt"}, header("A.TXT", "B.TXT") + rule()},
        {"line numbers and context", {"/N", "/M3", "a.txt", "b.txt"},
         "A.TXT" + std::string(35, ' ') + "B.TXT\n" + std::string(39, '-') + " " + std::string(39, '-') + "\n"},
        {"all lines", {"/A", "a.txt", "b.txt"},
         header("A.TXT", "B.TXT") + rule() + row("one", '|', "one") +
             row("two     three", '|', "two     three") + row("", '|', "") + row("four", '|', "four") + rule()},
        {"reports", {"/Wb", "a.txt", "b.txt"}, rule()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Sandbox box;
        box.write("a.txt", text);
        box.write("b.txt", text);
        Outcome run = box.fcomp(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
}

// Files of more lines than a line table holds end the run with the same fatal line
// whether or not their bytes are the same.
TEST(IdenticalRuns, TooManyLinesStayFatal) {
    const std::string lines(1048577, '\n');
    Sandbox box;
    box.write("a.txt", lines);
    box.write("b.txt", lines);
    Outcome same = box.fcomp({"a.txt", "b.txt"});
    box.write("b.txt", lines.substr(1) + "x");
    Outcome different = box.fcomp({"a.txt", "b.txt"});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.out, different.out);
    EXPECT_NE(same.out.find("Fatal"), std::string::npos) << same.out;
    const std::string fits(1048576, '\n');
    box.write("a.txt", fits);
    box.write("b.txt", fits);
    Outcome full = box.fcomp({"a.txt", "b.txt"});
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.out, header("A.TXT", "B.TXT") + rule());
}

}  // namespace
