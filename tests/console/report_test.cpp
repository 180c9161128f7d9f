// Tests of the report line in the three report styles.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "console/report.h"
#include "support/settings.h"
#include "support/alloc.h"
#include "common/stdout_capture.h"

namespace {


struct ReportCase {
    const char* what;
    ReportStyle style;
    const char* label;
    const char* name;
    std::int32_t number;
    const char* text;
    const char* expected;
};

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override { savedStyle = reportStyle; }
    void TearDown() override {
        reportStyle = savedStyle;
        setAllocationFailure(0);
    }
    ReportStyle savedStyle = SideBySide;
};

TEST_F(ReportTest, FormsOfTheReportLine) {
    const ReportCase cases[] = {
        {"error with a name, side by side", SideBySide, "Error", "C:\\SRC\\A.TXT", 0,
         "no such path", "Error C:\\SRC\\A.TXT 0: no such path\n"},
        {"warning with empty text", MessageLines, "Warning", "A.TXT", 12, "",
         "Warning A.TXT 12: \n"},
        {"fatal without text", SideBySide, "Fatal", "B.TXT", 0, nullptr, "Fatal B.TXT 0: ?\n"},
        {"no name: no number either", MessageLines, "Error", nullptr, 7, "usage",
         "Error: usage\n"},
        {"no name and no text", SideBySide, "Fatal", nullptr, 0, nullptr, "Fatal: ?\n"},
        {"null label prints nothing", MessageLines, nullptr, "A.TXT", 3, "x", ""},
        {"negative number takes its sign", MessageLines, "Warning", "A", -2147483647 - 1, "t",
         "Warning A -2147483648: t\n"},
        {"file block without a name", FileBlocks, "Error", nullptr, 0, "no such path",
         "File ?:\n0       no such path\n"},
        {"file block ignores the label", FileBlocks, nullptr, "A.TXT", 42, "line",
         "File A.TXT:\n42      line\n"},
        {"file block, wide number, no text", FileBlocks, "Warning", "A.TXT", 123456789, nullptr,
         "File A.TXT:\n123456789?\n"},
    };
    for (const ReportCase& c : cases) {
        reportStyle = c.style;
        EXPECT_EQ(printedBy([&] { report(c.label, c.name, c.number, c.text); }), c.expected)
            << c.what;
    }
}

TEST_F(ReportTest, ErrorAndWarningCarryTheirLabels) {
    reportStyle = MessageLines;
    EXPECT_EQ(printedBy([] { reportError("X.C", 0, "bad"); }), "Error X.C 0: bad\n");
    EXPECT_EQ(printedBy([] { reportWarning("X.C", 9, "  kept"); }), "Warning X.C 9:   kept\n");
}

// A listed line far beyond 200 characters is shown whole, with or without memory for
// the assembled line, and nothing is left allocated.
TEST_F(ReportTest, LongLineIsShownWhole) {
    reportStyle = MessageLines;
    std::string longText(700, 'q');
    longText += "END";
    std::string name(300, 'N');
    const std::string expected = "Warning " + name + " 2147483647: " + longText + "\n";
    long live = liveAllocations();
    EXPECT_EQ(printedBy([&] { reportWarning(name.c_str(), 2147483647, longText.c_str()); }),
              expected);
    EXPECT_EQ(liveAllocations(), live);

    setAllocationFailure(1);
    EXPECT_EQ(printedBy([&] { reportWarning(name.c_str(), 2147483647, longText.c_str()); }),
              expected);
    EXPECT_EQ(allocationCount(), 1) << "the failing allocation was asked for";
    EXPECT_EQ(liveAllocations(), live);
}

}  // namespace
