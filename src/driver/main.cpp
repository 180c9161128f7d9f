// Program entry: keyboard, paging decision, options, then the run driver.
#include <cstdio>

#include "console/packed_text.h"
#include "driver/options.h"
#include "driver/run.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "support/alloc.h"

// Gives the exit code of the run: 1 for help, usage or a rejected option, else the
// run driver's (0 when the listing was printed).
int main(int argc, char** argv) {
    keyboardOpen();
    installAllocationFailureFromEnvironment();
    installHostFaultsFromEnvironment();
    if (outputIsFile())
        pageCounter = -1;
    if (parseOptions(argc, argv) != 0 || nextArgIndex >= argc) {
        showUsage();
        std::fflush(stdout);
        return 1;
    }
    int code = runDriver(argc - nextArgIndex, argv + nextArgIndex);
    std::fflush(stdout);
    return code;
}
