// Tests of the console status line: blanking, dots, and keys read at a dot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "console/progress.h"
#include "platform/console.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const std::string BLANK_LINE = "\r" + std::string(40, ' ') + "\r";

// A keyboard fed from a pipe; keys can be added while a test runs.
class PipeKeyboard {
public:
    PipeKeyboard() {
        if (pipe(fds) != 0)
            ADD_FAILURE() << "pipe";
        keyboardUseDescriptor(fds[0]);
    }
    ~PipeKeyboard() {
        keyboardUseDescriptor(-1);
        close(fds[0]);
        close(fds[1]);
    }
    void type(const std::string& keys) {
        if (write(fds[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            ADD_FAILURE() << "write";
    }

private:
    int fds[2];
};

TEST(ConsoleDisplay, ConstructionAndShow) {
    CaptureStdout();
    ConsoleDisplay display(1);
    EXPECT_EQ(GetCapturedStdout(), "\r");
    EXPECT_EQ(display.stageCount, 1);
    EXPECT_EQ(display.currentStage, -1);
    display.planStages(3);
    EXPECT_EQ(display.stageCount, 3);
    display.addStages(1);
    EXPECT_EQ(display.stageCount, 4);

    CaptureStdout();
    display.show("Loading A.TXT ");
    display.show(nullptr);
    // A text wider than the blanking is printed whole.
    std::string wide(50, 'w');
    display.show(wide.c_str());
    EXPECT_EQ(GetCapturedStdout(),
              BLANK_LINE + "Loading A.TXT " + BLANK_LINE + BLANK_LINE + wide);
}

TEST(ConsoleDisplay, Dots) {
    keyboardUseDescriptor(-1);
    struct Step {
        std::int32_t total, done;
        const char* printed;
    };
    const Step steps[] = {
        {100, 5, ""},    // no tenth yet
        {100, 10, "."},  // one tenth
        {100, 35, "."},  // three tenths: still one dot
        {100, 35, ""},   // nothing new
        {100, 20, ""},   // going back shows nothing
        {1, 1, "."},     // all done
        {1, 1, ""},      // ten tenths shown: no more dots
        {0, 0, ""},      // a total of 0 is never divided by
        {-4, 2, ""},
    };
    CaptureStdout();
    ConsoleDisplay display(1);
    display.show("x");
    GetCapturedStdout();
    for (const Step& step : steps) {
        CaptureStdout();
        int answer = display.progress(step.total, step.done);
        EXPECT_EQ(GetCapturedStdout(), step.printed) << step.total << "," << step.done;
        EXPECT_EQ(answer, 0) << step.total << "," << step.done;
    }
}

TEST(ConsoleDisplay, ShowRestartsTheDotsAndLargeCountsDoNotOverflow) {
    keyboardUseDescriptor(-1);
    CaptureStdout();
    ConsoleDisplay display(1);
    display.progress(10, 10);
    display.show("again");
    GetCapturedStdout();
    CaptureStdout();
    // Ten times done is beyond 32 bits here; nine tenths of the largest file size.
    EXPECT_EQ(display.progress(2147483647, 1932735283), 0);
    EXPECT_EQ(display.progress(2147483647, 2147483647), 0);
    EXPECT_EQ(GetCapturedStdout(), "..");
    EXPECT_EQ(display.shownTenths, 10);
}

TEST(ConsoleDisplay, KeyIsReturnedAtTheNextDot) {
    PipeKeyboard keyboard;
    CaptureStdout();
    ConsoleDisplay display(1);
    display.show("x");
    keyboard.type("k");
    EXPECT_EQ(display.progress(100, 5), 0);  // no dot: the keyboard is not polled
    EXPECT_TRUE(keyWaiting());
    EXPECT_EQ(display.progress(100, 10), 'k');
    EXPECT_EQ(display.progress(100, 20), 0);  // the key was consumed
    // An extended key: 0 at one dot, its scan code at the next.
    keyboard.type("\x1b[A");
    EXPECT_EQ(display.progress(100, 30), 0);
    EXPECT_EQ(display.progress(100, 40), 72);
    EXPECT_EQ(display.progress(100, 50), 0);
    GetCapturedStdout();
    EXPECT_FALSE(keyWaiting());
}

TEST(ConsoleDisplay, PollKey) {
    keyboardUseDescriptor(-1);
    CaptureStdout();
    ConsoleDisplay display(1);
    GetCapturedStdout();
    EXPECT_EQ(display.pollKey(), 0);  // no keyboard
    PipeKeyboard keyboard;
    EXPECT_EQ(display.pollKey(), 0);  // nothing typed
    keyboard.type("\x03");
    EXPECT_EQ(display.pollKey(), 3);
    EXPECT_EQ(display.pollKey(), 0);
}

// A display that only records what it is told; the base progress never asks to stop.
class SilentDisplay : public ProgressDisplay {
public:
    SilentDisplay() : ProgressDisplay(2) {}
    void show(const char*) override {}
    int pollKey() override { return 'q'; }
};

TEST(ProgressDisplay, BaseNeverStopsAndDeletesThroughTheBase) {
    ProgressDisplay* display = new SilentDisplay;
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->progress(1, 1), 0);
    EXPECT_EQ(display->stageCount, 2);
    EXPECT_EQ(display->shownTenths, 0);
    delete display;
    // A display that cannot be allocated is null, not an abort.
    setAllocationFailure(1);
    ProgressDisplay* none = new ConsoleDisplay(1);
    setAllocationFailure(0);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
