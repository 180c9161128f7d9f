// Program entry: keyboard, paging decision and the terminal's width, options, the path
// arguments through the host layer's door (streams copied first), the run driver, then
// the exit code; the one Run is made here.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compare/diff_list.h"
#include "console/packed_text.h"
#include "console/report.h"
#include "driver/exit_status.h"
#include "driver/options.h"
#include "driver/run.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/environment.h"
#include "platform/memory.h"
#include "platform/output.h"
#include "platform/signals.h"
#include "platform/stream_copy.h"
#include "support/alloc.h"
#include "support/string.h"

#ifdef FCOMP_FAULT_INJECTION
// Writes the counts of allocations and host reads of the whole run to the report file
// that FCOMP_ALLOC_REPORT names, so that a test learns how many calls it can make fail
// without reading the program's output. A file that cannot be written is left out
// silently.
static void writeRunReport() {
    const char* path = std::getenv("FCOMP_ALLOC_REPORT");
    if (path == nullptr || *path == '\0')
        return;
    std::FILE* file = std::fopen(path, "w");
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
    std::atexit(writeRunReport);
}
#endif

// Path arguments a run compares. A third is an error: a shell that expanded a pattern
// (fcomp old/*.h new/*.h) would otherwise have fcomp compare the wrong two files.
constexpr int PATH_ARGUMENTS = 2;

// Why a stream named as a path argument could not be taken (a STREAM_ code of
// hostTakeStream other than STREAM_NONE and STREAM_HELD).
static const char* streamFailureText(int stream) {
    switch (stream) {
        case STREAM_DEVICE: return "standard input is a terminal or a device, not a file";
        case STREAM_NO_COPY: return "cannot be copied into a private file";
        case STREAM_TOO_LARGE:
            return hostFileLimit() > HOST_FILE_LIMIT_SMALL ? "holds 4 GiB or more"
                                                            : "holds 2 GiB or more";
        default: return "cannot be read";
    }
}

// Turns each path argument the run reads into the DOS path the program works with. "-"
// (standard input), a pipe or a FIFO is first copied into a private file without a name
// and named by the text it is held under. Else the host layer's door: a host spelling of
// an existing entry becomes that entry's DOS path, anything else keeps its text with "/"
// as "\". The texts go into paths, each in a block the caller releases with checkedFree.
// Returns 0, or 1 after a stream that could not be taken or was stopped by a key, an
// argument that spells several host names ignoring case, or a lack of memory, has been
// reported.
static int translatePaths(ReportStyle style, int count, char** arguments, char** paths) {
    for (int i = 0; i < count; ++i) {
        std::size_t size = 7 * std::strlen(arguments[i]) + 16;  // always enough
        paths[i] = static_cast<char*>(checkedAlloc(size));
        if (paths[i] == nullptr) {
            reportError(style, arguments[i], 0, "not enough memory");
            return 1;
        }
        int stream = hostTakeStream(arguments[i], i, paths[i], static_cast<int>(size));
        if (stream == STREAM_HELD)
            continue;
        if (stream == STREAM_STOPPED) {
            String text(&MSG_FATAL_STOPPED);
            report(style, "Fatal", arguments[i], 0, text.text());
            return 1;
        }
        if (stream != STREAM_NONE) {
            reportError(style, arguments[i], 0, streamFailureText(stream));
            return 1;
        }
        int kind = hostArgumentPath(arguments[i], paths[i], static_cast<int>(size));
        if (kind == ARG_NO_MEMORY) {
            reportError(style, arguments[i], 0, "not enough memory");
            return 1;
        }
        if (kind == ARG_AMBIGUOUS) {
            String text(&MSG_AMBIGUOUS_PATH);
            reportError(style, arguments[i], 0, text.text());
            return 1;
        }
        if (kind == ARG_NO_ROOM)
            std::strcpy(paths[i], arguments[i]);  // cannot happen with the size above
    }
    return 0;
}

// Reads the default options of the variable FCOMP, then those of the command line,
// which come after them and so win; in the Linux view the report lines go to standard
// error from then on. 0 when read, 1 after a bad option has been shown.
static int readOptions(Run& run, OptionScanner* options) {
    if (parseOptionText(hostGetEnv(OPTIONS_VARIABLE), OPTIONS_VARIABLE, &run.settings,
                        &run.reportStyle, &run.pager) != 0 ||
        parseOptions(options, &run.settings, &run.reportStyle, &run.pager) != 0)
        return 1;
    setReportsToStandardError((run.settings.flags & LINUX_VIEW) != 0);
    // The Linux view reads files and streams of up to 4 GiB; the DOS view stays below 2.
    hostAllowLargeFiles((run.settings.flags & LINUX_VIEW) != 0);
    run.colour = colourWanted(run.settings, consoleOutputIsTerminal(), hostGetEnv("NO_COLOR"));
    return 0;
}

// The line that --version prints: the program's name and the version of the build.
static const char VERSION_LINE[] = "fcomp " FCOMP_VERSION "\n";

// Gives the exit code of the process by exitStatus: help, usage, a rejected option and
// every end of the run driver other than a printed listing count as trouble; --version
// as the first argument prints the version line instead and is no trouble. Standard
// output that could not be written whole makes any run trouble.
int main(int argc, char** argv) {
    reserveStandardHandles();
    hostKeepFreedMemory();
    hostInstallSignalHandlers();
    keyboardOpen();
    installAllocationFailureFromEnvironment();
    installHostFaultsFromEnvironment();
#ifdef FCOMP_FAULT_INJECTION
    installRunReportFromEnvironment();
#endif
    Run run;
    const bool toTerminal = !outputIsFile();
    if (toTerminal) {
        // On a terminal the listing is as wide as the terminal allows; /W may ask for
        // less, and what it asks for beyond the terminal's width is cut below.
        run.settings.pageWidth = terminalDefaultWidth(run.settings.pageWidth);
    } else {
        bufferStandardOutput();
        run.pager.turnOff();
    }
    bool trouble = true;
    OptionScanner options(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(VERSION_LINE, stdout);
        trouble = false;
    } else if (readOptions(run, &options) != 0 || options.nextArgIndex >= argc) {
        if ((run.settings.flags & LINUX_VIEW) != 0)
            writeText(stderr, &MSG_USAGE);  // the Linux view's usage goes with its errors
        else
            showUsage(run.pager);
    } else if (argc - options.nextArgIndex > PATH_ARGUMENTS) {
        String text(&MSG_TOO_MANY_PATHS);
        reportError(run.reportStyle, argv[options.nextArgIndex + PATH_ARGUMENTS], 0, text.text());
    } else {
        if (toTerminal)
            run.settings.pageWidth = terminalListingWidth(run.settings.pageWidth);  // no row wraps
        int count = argc - options.nextArgIndex;
        char* paths[PATH_ARGUMENTS] = {};
        trouble = translatePaths(run.reportStyle, count, argv + options.nextArgIndex, paths) != 0;
        if (!trouble) {
            hostStopAfterDoorForTest();
            run.given = argv + options.nextArgIndex;
            trouble = runDriver(run, count, paths) != 0;
        }
        for (char* path : paths)
            checkedFree(path);
    }
    // Output that could not be written whole (a full device, a closed descriptor, a
    // reader gone) is trouble: the listing did not reach its reader.
    if (closeStandardOutput() != 0)
        trouble = true;
    // The one place where the outcome becomes the exit code; "no difference" is read
    // from the difference list, which holds every row even when the listing was ended
    // at the pager, unless memory ran out while it was filled.
    return exitStatus(run.settings, trouble,
                      run.diffList.hasDifference() || run.unifiedDifferent,
                      run.diffList.recordsLost);
}
