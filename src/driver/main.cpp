// Program entry: keyboard, paging decision, options, the path arguments through the
// host layer's door, then the run driver.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/packed_text.h"
#include "console/report.h"
#include "driver/options.h"
#include "driver/run.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "support/alloc.h"
#include "support/string.h"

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

// Path arguments the run reads; later ones are ignored.
constexpr int PATH_ARGUMENTS = 2;

// Turns each path argument the run reads into the DOS path the program works with (the
// host layer's door: a host spelling of an existing entry becomes that entry's DOS path,
// anything else keeps its text with "/" as "\"). The texts go into paths, each in a
// block the caller releases with checkedFree. Returns 0, or 1 after an argument that
// spells several host names ignoring case, or a lack of memory, has been reported.
static int translatePaths(int count, char** arguments, char** paths) {
    for (int i = 0; i < count; ++i) {
        std::size_t size = 7 * std::strlen(arguments[i]) + 16;  // always enough
        paths[i] = static_cast<char*>(checkedAlloc(size));
        if (paths[i] == nullptr) {
            reportError(arguments[i], 0, "not enough memory");
            return 1;
        }
        int kind = hostArgumentPath(arguments[i], paths[i], static_cast<int>(size));
        if (kind == ARG_NO_MEMORY) {
            reportError(arguments[i], 0, "not enough memory");
            return 1;
        }
        if (kind == ARG_AMBIGUOUS) {
            String text(&MSG_AMBIGUOUS_PATH);
            reportError(arguments[i], 0, text.text());
            return 1;
        }
        if (kind == ARG_NO_ROOM)
            std::strcpy(paths[i], arguments[i]);  // cannot happen with the size above
    }
    return 0;
}

// Gives the exit code of the run: 1 for help, usage or a rejected option, else the
// run driver's (0 when the listing was printed).
int main(int argc, char** argv) {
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
    int count = argc - nextArgIndex < PATH_ARGUMENTS ? argc - nextArgIndex : PATH_ARGUMENTS;
    char* paths[PATH_ARGUMENTS] = {};
    int code = translatePaths(count, argv + nextArgIndex, paths);
    if (code == 0)
        code = runDriver(count, paths);
    for (char* path : paths)
        checkedFree(path);
    std::fflush(stdout);
    return code;
}
