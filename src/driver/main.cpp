// Program entry: keyboard, paging decision, options, then the run driver.
#include <cstdio>
#include <cstdlib>

#include "console/packed_text.h"
#include "driver/options.h"
#include "driver/run.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/extraction.h"
#include "platform/signals.h"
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
    std::fprintf(file, "allocations %ld\nreads %ld\njournal %ld\n", allocationCount(), hostReadCount(),
                 extractionJournalCount());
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

// Gives the exit code of the run: 1 for help, usage or a rejected option, else the
// run driver's (0 when the listing was printed).
int main(int argc, char** argv) {
    hostInstallSignalHandlers();
    keyboardOpen();
    installAllocationFailureFromEnvironment();
    installHostFaultsFromEnvironment();
#ifdef FCOMP_FAULT_INJECTION
    installRunReportFromEnvironment();
#endif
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
