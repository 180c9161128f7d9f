// End-to-end runs with the N-th allocation failing, for every N of a whole run that
// extracts an archive member next to a resident file (builds with fault injection only).
#include "e2e_runner.h"

namespace {

using e2e::Outcome;
using e2e::Sandbox;

TEST(ExhaustedMemoryRuns, EveryFailingAllocationEndsCleanly) {
#ifndef FCOMP_FAULT_INJECTION
    GTEST_SKIP() << "built without FCOMP_FAULT_INJECTION";
#else
    const std::string mine = "a\nb\nc\n";
    Sandbox box;
    box.write("arch.zip", e2e::zipBytes({{"foo.c", "a\nB\nc\n"}}));
    box.write("foo.c", mine);
    Outcome full = box.fcomp({"foo.c", "arch.zip"});
    ASSERT_EQ(full.status, 0);
    // A run past the last allocation prints the full listing; so may a run whose failed
    // allocation was recovered from. The sweep ends after many such runs in a row.
    constexpr int QUIET_RUNS_TO_END = 30;
    int failures = 0;
    int quiet = 0;
    for (int n = 1; n < 5000 && quiet < QUIET_RUNS_TO_END; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        Outcome run = box.fcomp({"foo.c", "arch.zip"}, {"FCOMP_FAIL_ALLOC=" + std::to_string(n)});
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(box.read("foo.c"), mine);
        // The extracted copy is gone again, or it stays where a side could not be made
        // for it; the resident file is back under its host name in every case.
        std::string left = box.listing();
        EXPECT_TRUE(left == "arch.zip foo.c" || left == "FOO.100 arch.zip foo.c") << left;
        if (box.exists("FOO.100")) e2e::fs::remove(box.path("FOO.100"));
        if (run.out == full.out) {
            ++quiet;
        } else {
            quiet = 0;
            ++failures;
        }
    }
    EXPECT_GT(failures, 5);
#endif
}

}  // namespace
