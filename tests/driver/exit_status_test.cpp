// Tests of the exit code that a run's outcome gives, with and without /E.
#include <gtest/gtest.h>

#include "driver/exit_status.h"
#include "support/settings.h"

namespace {

TEST(ExitStatus, WithAndWithoutExitStatusOption) {
    struct Case {
        bool exitStatusOption;
        bool trouble;
        bool different;
        bool incomplete;  // the difference list lacks rows for want of memory
        int code;
    };
    const Case cases[] = {
        // Without /E neither a difference nor a list short of rows changes anything:
        // 0 for a printed listing, 1 for trouble.
        {false, false, false, false, 0},
        {false, false, true, false, 0},
        {false, false, false, true, 0},
        {false, true, false, false, 1},
        {false, true, true, true, 1},
        // With /E trouble wins over what the difference list holds, and a list that
        // lacks rows cannot say "same" nor "different".
        {true, false, false, false, 0},
        {true, false, true, false, 1},
        {true, false, false, true, 2},
        {true, false, true, true, 2},
        {true, true, false, false, 2},
        {true, true, true, false, 2},
    };
    for (const Case& c : cases) {
        Settings settings;
        if (c.exitStatusOption)
            settings.flags |= EXIT_STATUS;
        // The other flags do not take part.
        settings.flags |= ALL_LINES | IGNORE_CASE;
        EXPECT_EQ(exitStatus(settings, c.trouble, c.different, c.incomplete), c.code)
            << "/E " << c.exitStatusOption << " trouble " << c.trouble << " different " << c.different
            << " incomplete " << c.incomplete;
    }
}

}  // namespace
