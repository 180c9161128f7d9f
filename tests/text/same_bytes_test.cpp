// Tests of the byte-for-byte test of two files and its line count.
#include <gtest/gtest.h>

#include <string>

#include "support/settings.h"
#include "text/hashed_text_file.h"
#include "text/same_bytes.h"
#include "text_fixture.h"

namespace {

// The same bytes: the count is the loader's line count, for every line-end case and
// around the 64 KiB blocks.
TEST(SameBytes, CountsTheLinesOfTheLoader) {
    ScratchDir dir;
    Settings s;
    std::vector<std::pair<std::string, std::string>> cases;
    for (const EndingCase& c : endingCases()) cases.push_back({c.name, c.bytes});
    cases.push_back({"CR at 65535, LF at 65536", rep('a', 65535) + "\r\nb"});
    cases.push_back({"LF at 65535", rep('a', 65535) + "\n"});
    cases.push_back({"CR at 65535 alone", rep('a', 65535) + "\r"});
    cases.push_back({"two blocks exactly", rep('a', 131071) + "\x1a"});
    cases.push_back({"line ends only", "\r\r\n\n\r\x1a\n" + std::string(3, '\0')});
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::string a = dir.write("A.TXT", bytes);
        std::string b = dir.write("B.TXT", bytes);
        HashedTextFile f;
        ASSERT_EQ(f.load(a.c_str(), &s, nullptr), 0);
        std::int64_t lines = -1;
        ASSERT_EQ(sameBytes(a.c_str(), b.c_str(), &lines), 1);
        EXPECT_EQ(lines, f.lineCount);
    }
}

TEST(SameBytes, DifferencesAndFilesThatDoNotOpen) {
    ScratchDir dir;
    const std::string base = rep('x', 200000) + "\n";
    const struct {
        const char* name;
        std::string second;
    } cases[] = {{"first byte", "y" + base.substr(1)},
                 {"last byte", base.substr(0, base.size() - 1) + "\r"},
                 {"in the second block", base.substr(0, 70000) + "z" + base.substr(70001)},
                 {"one byte longer", base + "\n"},
                 {"one byte shorter", base.substr(1)},
                 {"empty", ""}};
    std::string a = dir.write("A.TXT", base);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string b = dir.write("B.TXT", c.second);
        std::int64_t lines = -7;
        EXPECT_EQ(sameBytes(a.c_str(), b.c_str(), &lines), 0);
        EXPECT_EQ(lines, -7) << "left alone";
    }
    std::int64_t lines = 0;
    std::string missing = a.substr(0, a.size() - 5) + "MISSING.TXT";
    EXPECT_EQ(sameBytes(a.c_str(), missing.c_str(), &lines), 0);
    EXPECT_EQ(sameBytes(missing.c_str(), a.c_str(), &lines), 0);
    std::string e1 = dir.write("E1.TXT", "");
    std::string e2 = dir.write("E2.TXT", "");
    EXPECT_EQ(sameBytes(e1.c_str(), e2.c_str(), &lines), 1);
    EXPECT_EQ(lines, 0);
}

}  // namespace
