// The exit code of the process, from whether the run met trouble and found a difference.
#include "driver/exit_status.h"

#include "support/settings.h"

int exitStatus(const Settings& settings, bool trouble, bool different, bool incomplete) {
    if ((settings.flags & (EXIT_STATUS | LINUX_VIEW | UNIFIED_DIFF)) == 0)
        return trouble ? 1 : 0;
    if (trouble || incomplete)
        return EXIT_TROUBLE;
    return different ? EXIT_DIFFERENT : EXIT_SAME;
}
