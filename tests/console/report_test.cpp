// Tests of the report line in the three report styles.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "console/report.h"
#include "console/safe_name.h"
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
    void TearDown() override { setAllocationFailure(0); }
    ReportStyle style = SideBySide;  // the report style the lines are printed in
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
        style = c.style;
        EXPECT_EQ(printedBy([&] { report(style, c.label, c.name, c.number, c.text); }), c.expected)
            << c.what;
    }
}

TEST_F(ReportTest, ErrorAndWarningCarryTheirLabels) {
    style = MessageLines;
    EXPECT_EQ(printedBy([&] { reportError(style, "X.C", 0, "bad"); }), "Error X.C 0: bad\n");
    EXPECT_EQ(printedBy([&] { reportWarning(style, "X.C", 9, "  kept"); }),
              "Warning X.C 9:   kept\n");
}

// A listed line far beyond 200 characters is shown whole, with or without memory for
// the assembled line, and nothing is left allocated.
TEST_F(ReportTest, LongLineIsShownWhole) {
    style = MessageLines;
    std::string longText(700, 'q');
    longText += "END";
    std::string name(300, 'N');
    const std::string expected = "Warning " + name + " 2147483647: " + longText + "\n";
    long live = liveAllocations();
    EXPECT_EQ(printedBy([&] { reportWarning(style, name.c_str(), 2147483647, longText.c_str()); }),
              expected);
    EXPECT_EQ(liveAllocations(), live);

    setAllocationFailure(1);
    EXPECT_EQ(printedBy([&] { reportWarning(style, name.c_str(), 2147483647, longText.c_str()); }),
              expected);
    EXPECT_EQ(allocationCount(), 1) << "the failing allocation was asked for";
    EXPECT_EQ(liveAllocations(), live);
}

// A listed line of more than a mebibyte is written in pieces, with no copy of it: the
// same line, its own bytes raw and the name's control bytes as "?".
TEST_F(ReportTest, ListedLineOfMegabytesIsWrittenWithoutACopy) {
    std::string text(1536 * 1024, 'q');
    text[10] = '\x01';
    text += "END";
    setAllocationFailure(0);
    resetAllocationCount();
    const std::string printed = printedBy([&] { reportListedLine("A\x1b" "B", 7, text.c_str()); });
    EXPECT_TRUE(printed == "Warning A?B 7: " + text + "\n") << printed.substr(0, 80);
    EXPECT_EQ(allocationCount(), 0);
}

// Control bytes (below 0x20, and 0x7F) print as "?" in every style, with or without
// memory for the assembled line, in the name and in the text (which may carry a name);
// only a listed line of a file keeps its bytes. Bytes from 0x80 on are no control bytes.
TEST_F(ReportTest, ControlBytesOfTheNamePrintAsQuestionMarks) {
    const char* name = "A\x1b[31m\x07\x7f\x01\x1f\x80\xff.TXT";
    const char* shown = "A?[31m????\x80\xff.TXT";
    const struct {
        ReportStyle style;
        std::string expected;
        std::string listed;  // the same through reportListedLine, a label line in every style
    } cases[] = {
        {SideBySide, std::string("Error ") + shown + " 3: t?c?\n",
         std::string("Warning ") + shown + " 3: t\x1b" "c\x07\n"},
        {MessageLines, std::string("Error ") + shown + " 3: t?c?\n",
         std::string("Warning ") + shown + " 3: t\x1b" "c\x07\n"},
        {FileBlocks, std::string("File ") + shown + ":\n3       t?c?\n",
         std::string("Warning ") + shown + " 3: t\x1b" "c\x07\n"},
    };
    for (const auto& c : cases) {
        style = c.style;
        for (long fail : {0L, 1L}) {
            SCOPED_TRACE(std::to_string(c.style) + " failing allocation " + std::to_string(fail));
            setAllocationFailure(fail);
            EXPECT_EQ(printedBy([&] { report(style, "Error", name, 3, "t\x1b" "c\x07"); }),
                      c.expected);
            setAllocationFailure(fail);
            EXPECT_EQ(printedBy([&] { reportListedLine(name, 3, "t\x1b" "c\x07"); }), c.listed);
            setAllocationFailure(0);
        }
    }
    // The warning line of a damaged archive is a label line in every style.
    for (ReportStyle each : {SideBySide, MessageLines, FileBlocks}) {
        style = each;
        EXPECT_EQ(printedBy([&] { reportLine("Warning", name, 0, "damaged"); }),
                  std::string("Warning ") + shown + " 0: damaged\n");
    }
}

TEST(SafeName, MasksExactlyTheControlBytes) {
    for (int byte = 1; byte < 256; ++byte) {
        char text[3] = {'x', static_cast<char>(byte), '\0'};
        maskControlBytes(text);
        bool control = byte < 0x20 || byte == 0x7F;
        EXPECT_EQ(text[1], control ? '?' : static_cast<char>(byte)) << byte;
        EXPECT_EQ(isControlByte(static_cast<char>(byte)), control) << byte;
        EXPECT_EQ(printedBy([&] { EXPECT_EQ(printName(text), 2); }), std::string(text));
    }
    maskControlBytes(nullptr);
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(printName(nullptr), 0); }), "");
}

}  // namespace
