// Tests of the paged text output: showText and the pager, with keys from a pipe.
#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/messages.h"
#include "console/packed_text.h"
#include "platform/console.h"
#include "support/alloc.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Gives the keyboard exactly these bytes, then an end (after which every key reads 13).
class ScriptedKeys {
public:
    explicit ScriptedKeys(const std::string& keys) {
        int fds[2];
        if (pipe(fds) != 0)
            ADD_FAILURE() << "pipe";
        readEnd = fds[0];
        if (write(fds[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            ADD_FAILURE() << "write";
        close(fds[1]);
        keyboardUseDescriptor(readEnd);
    }
    ~ScriptedKeys() {
        keyboardUseDescriptor(-1);
        close(readEnd);
    }

private:
    int readEnd;
};

// The help text as printf prints it.
std::string printedHelp() {
    std::string text;
    for (const char* p = HELP_TEXT; *p != '\0'; ++p) {
        text += *p;
        if (p[0] == '%' && p[1] == '%')
            ++p;
    }
    return text;
}

// Numbers of the lines ("L<n>" lines or the lines of a text) after which a prompt was
// printed, read from the captured output.
std::vector<int> promptsIn(const std::string& output) {
    std::vector<int> prompts;
    const std::string prompt = MORE_PROMPT_TEXT;
    int lines = 0;
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '\n')
            ++lines;
        else if (output.compare(i, prompt.size(), prompt) == 0)
            prompts.push_back(lines);
    }
    return prompts;
}

struct PagerResult {
    std::string output;
    int stoppedAfter = 0;  // the line whose pagerStep returned true, 0 when none did
};

// Prints lines L1 to Ln, each followed by pagerStep, until the pager asks to stop.
PagerResult runPager(Pager& pager, int lines) {
    PagerResult result;
    CaptureStdout();
    for (int i = 1; i <= lines; ++i) {
        std::printf("L%d\n", i);
        if (pager.step()) {
            result.stoppedAfter = i;
            break;
        }
    }
    result.output = GetCapturedStdout();
    return result;
}

TEST(Pager, PromptsAndKeys) {
    Pager pager;
    struct Case {
        const char* what;
        std::string keys;
        int lines;
        std::vector<int> prompts;
        int stoppedAfter;
    };
    const Case cases[] = {
        {"other keys: 23 lines, then pages of 24", "xy", 80, {23, 47, 71}, 0},
        {"a blank lets exactly one more line through", " x", 60, {23, 24, 48}, 0},
        {"blanks in a row", "  ", 30, {23, 24, 25}, 0},
        {"Esc stops", "\x1b", 60, {23}, 23},
        {"Ctrl-C stops", "\x03", 60, {23}, 23},
        {"q stops", "q", 60, {23}, 23},
        {"Q stops", "Q", 60, {23}, 23},
        {"a stop at the second prompt", "x\x1b", 60, {23, 47}, 47},
        // An arrow key is one key press: its scan code must not answer the next prompt.
        {"an extended key is one key", "\x1b[B ", 80, {23, 47, 48, 72}, 0},
        {"after the keys end, Enter is read", "", 50, {23, 47}, 0},
    };
    for (const Case& c : cases) {
        ScriptedKeys keys(c.keys);
        pager.pageCounter = PAGE_LINES;
        PagerResult result = runPager(pager, c.lines);
        EXPECT_EQ(promptsIn(result.output), c.prompts) << c.what;
        EXPECT_EQ(result.stoppedAfter, c.stoppedAfter) << c.what;
        if (c.stoppedAfter != 0) {
            EXPECT_EQ(pager.pageCounter, 0) << c.what;
        }
    }
}

TEST(Pager, PromptIsErasedBeforeTheNextLine) {
    Pager pager;
    ScriptedKeys keys("x");
    pager.pageCounter = PAGE_LINES;
    PagerResult result = runPager(pager, 24);
    std::string expected = std::string("L23\n") + MORE_PROMPT_TEXT + MORE_ERASE_TEXT + "L24\n";
    EXPECT_NE(result.output.find(expected), std::string::npos) << result.output;
}

TEST(Pager, AFreshPagerWithoutATerminalSizeHasTheDefaultPages) {
    // Standard output is captured here, so the console gives no size: 23 lines, then
    // pages of 24, as on a terminal of 24 rows.
    Pager pager;
    EXPECT_EQ(pager.pageCounter, PAGE_NOT_BEGUN);
    ScriptedKeys keys("xx");
    EXPECT_EQ(promptsIn(runPager(pager, 50).output), (std::vector<int>{23, 47}));
}

TEST(Pager, NoKeyboardAndPagingOff) {
    Pager pager;
    keyboardUseDescriptor(-1);
    pager.pageCounter = PAGE_LINES;
    EXPECT_EQ(promptsIn(runPager(pager, 50).output), (std::vector<int>{23, 47}));
    pager.pageCounter = -1;
    PagerResult off = runPager(pager, 100);
    EXPECT_TRUE(promptsIn(off.output).empty());
    EXPECT_EQ(off.stoppedAfter, 0);
    EXPECT_EQ(pager.pageCounter, -1);
}

TEST(ShowText, PrintsTheTextWithPercentSignsUndoubled) {
    Pager pager;
    pager.pageCounter = -1;
    CaptureStdout();
    showText(&MSG_HELP, pager);
    EXPECT_EQ(GetCapturedStdout(), printedHelp());
    CaptureStdout();
    showUsage(pager);
    EXPECT_EQ(GetCapturedStdout(), USAGE_TEXT);
}

TEST(ShowText, HelpIsHeldByThePagerButNotStopped) {
    Pager pager;
    ScriptedKeys keys("\x1b \x03");
    pager.pageCounter = PAGE_LINES;
    CaptureStdout();
    showText(&MSG_HELP, pager);
    std::string output = GetCapturedStdout();
    // Esc at the first prompt: the help goes on with a full page; the blank gives one
    // line; Ctrl-C a full page again, and so does every key after the script's.
    std::vector<int> prompts{23, 47, 48};
    const std::string help = printedHelp();
    const int helpSize = static_cast<int>(std::count(help.begin(), help.end(), '\n'));
    for (int at = 72; at < helpSize; at += 24)
        prompts.push_back(at);
    EXPECT_EQ(promptsIn(output), prompts);
    std::string withoutPrompts = output;
    for (const std::string& piece : {std::string(MORE_PROMPT_TEXT), std::string(MORE_ERASE_TEXT)})
        for (std::size_t at; (at = withoutPrompts.find(piece)) != std::string::npos;)
            withoutPrompts.erase(at, piece.size());
    EXPECT_EQ(withoutPrompts, printedHelp());
}

TEST(ShowText, TextWithoutLineFeedDoesNotCountAsALine) {
    Pager pager;
    pager.pageCounter = 5;
    CaptureStdout();
    showText(&MSG_STATUS_LOADING, pager);
    EXPECT_EQ(GetCapturedStdout(), STATUS_LOADING_TEXT);
    EXPECT_EQ(pager.pageCounter, 5);
}

TEST(ShowText, NothingIsPrintedWhenTheTextCannotBeUnpacked) {
    Pager pager;
    pager.pageCounter = -1;
    CaptureStdout();
    setAllocationFailure(1);
    showText(&MSG_HELP, pager);
    setAllocationFailure(0);
    EXPECT_EQ(GetCapturedStdout(), "");
}

}  // namespace
