// Program entry: keyboard, paging decision, options, then the run driver.
#include <cstdio>
#include <cstdlib>

#include "console/packed_text.h"
#include "driver/options.h"
#include "driver/run.h"
#include "listing/listing.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/locale.h"
#include "support/alloc.h"

#ifdef FCOMP_FAULT_INJECTION
// The file named by FCOMP_ALLOC_REPORT, or null when none was asked for.
static const char* runReportPath = nullptr;

// Writes the counts of allocations and host reads of the whole run to the report file,
// so that a test learns how many calls it can make fail without reading the program's
// output. A file that cannot be written is left out silently.
static void writeRunReport() {
    std::FILE* file = std::fopen(runReportPath, "w");
    if (file == nullptr)
        return;
    std::fprintf(file, "allocations %ld\nreads %ld\n", allocationCount(), hostReadCount());
    std::fclose(file);
}

// Arranges for the run report at every exit when FCOMP_ALLOC_REPORT names a file.
static void installRunReportFromEnvironment() {
    const char* path = std::getenv("FCOMP_ALLOC_REPORT");
    if (path == nullptr || *path == '\0')
        return;
    runReportPath = path;
    std::atexit(writeRunReport);
}
#endif

// Standard output into a file or a pipe is written 1 MiB at a time, so that a long
// listing costs few writes; a character device keeps the usual line buffering.
static char outputBuffer[1 << 20];

// Gives the exit code of the run: 1 for help, usage or a rejected option, else the
// run driver's (0 when the listing was printed).
int main(int argc, char** argv) {
    keyboardOpen();
    cellsCountColumns = hostCharsetIsUtf8();
    installAllocationFailureFromEnvironment();
    installHostFaultsFromEnvironment();
#ifdef FCOMP_FAULT_INJECTION
    installRunReportFromEnvironment();
#endif
    if (outputIsFile()) {
        std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
        pageCounter = -1;
    }
    if (parseOptions(argc, argv) != 0 || nextArgIndex >= argc) {
        showUsage();
        std::fflush(stdout);
        return 1;
    }
    int code = runDriver(argc - nextArgIndex, argv + nextArgIndex);
    std::fflush(stdout);
    return code;
}
