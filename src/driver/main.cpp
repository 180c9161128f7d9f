// Program entry: keyboard, paging decision, options, the run driver, then the exit code.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compare/diff_list.h"
#include "console/packed_text.h"
#include "driver/exit_status.h"
#include "driver/options.h"
#include "driver/run.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/output.h"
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

// The line that --version prints: the program's name and the version of the build.
static const char VERSION_LINE[] = "fcomp " FCOMP_VERSION "\n";

// Gives the exit code of the process by exitStatus: help, usage, a rejected option and
// every end of the run driver other than a printed listing count as trouble; --version
// as the first argument prints the version line instead and is no trouble. Standard
// output that could not be written whole makes any run trouble.
int main(int argc, char** argv) {
    keyboardOpen();
    installAllocationFailureFromEnvironment();
    installHostFaultsFromEnvironment();
#ifdef FCOMP_FAULT_INJECTION
    installRunReportFromEnvironment();
#endif
    if (outputIsFile())
        pageCounter = -1;
    bool trouble = true;
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(VERSION_LINE, stdout);
        trouble = false;
    } else if (parseOptions(argc, argv) != 0 || nextArgIndex >= argc) {
        showUsage();
    } else {
        trouble = runDriver(argc - nextArgIndex, argv + nextArgIndex) != 0;
    }
    // Output that could not be written whole (a full device, a closed descriptor, a
    // reader gone) is trouble: the listing did not reach its reader.
    if (closeStandardOutput() != 0)
        trouble = true;
    // The one place where the outcome becomes the exit code; "no difference" is read
    // from the difference list, which holds every row even when the listing was ended
    // at the pager, unless memory ran out while it was filled.
    return exitStatus(trouble, diffList.hasDifference(), diffList.recordsLost);
}
