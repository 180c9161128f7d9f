// TEMPORARY stand-in for the run driver, until the real one replaces this file: it shows
// the usage and gives exit code 1 for any path arguments.
#include "driver/run.h"

#include "console/packed_text.h"

// Always 1: nothing is compared yet.
int runDriver(int, char**) {
    showUsage();
    return 1;
}
