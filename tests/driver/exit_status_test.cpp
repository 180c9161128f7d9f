// Tests of the exit code that a run's outcome gives, with and without /E.
#include <gtest/gtest.h>

#include "driver/exit_status.h"
#include "driver/options.h"
#include "support/settings.h"

namespace {

TEST(ExitStatus, WithAndWithoutExitStatusOption) {
    struct Case {
        bool exitStatusOption;
        bool trouble;
        bool different;
        int code;
    };
    const Case cases[] = {
        // Without /E a difference changes nothing: 0 for a printed listing, 1 for trouble.
        {false, false, false, 0},
        {false, false, true, 0},
        {false, true, false, 1},
        {false, true, true, 1},
        // With /E trouble wins over what the difference list holds.
        {true, false, false, 0},
        {true, false, true, 1},
        {true, true, false, 2},
        {true, true, true, 2},
    };
    for (const Case& c : cases) {
        resetOptions();
        if (c.exitStatusOption)
            settings.flags |= EXIT_STATUS;
        // The other flags do not take part.
        settings.flags |= ALL_LINES | IGNORE_CASE;
        EXPECT_EQ(exitStatus(c.trouble, c.different), c.code)
            << "/E " << c.exitStatusOption << " trouble " << c.trouble << " different " << c.different;
    }
    resetOptions();
}

}  // namespace
