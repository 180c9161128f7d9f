// The run driver: pairing, loading, comparing and listing, then the exit code.
//
// One run goes strictly in order: the status display (only in the side-by-side style
// with output on a character device), the pairing of the path arguments, loading side
// 1 and side 2, the comparison into the global difference list, and the listing. A
// failure to load or compare, a stop from the keyboard, or no memory for the listing
// ends the run with one "Fatal" report line naming side 2 and exit code 1; an
// extracted archive member is deleted on every way out.
#include "driver/run.h"

#include "compare/diff_list.h"
#include "listing/listing.h"
#include "console/packed_text.h"
#include "console/progress.h"
#include "console/report.h"
#include "support/settings.h"
#include "files/compare_side.h"
#include "files/extract.h"
#include "driver/pairing.h"

namespace {

// Loads one side, first showing the loading text with its name on the display.
// 0 on success, -1 when the side could not be loaded or the load was stopped.
int loadSide(CompareSide& side, ProgressDisplay* display) {
    if (display) {
        String prefix(&MSG_STATUS_LOADING);
        String status(prefix.text(), side.displayName());
        status.append(" ");
        display->show(status.text());
    }
    return side.load(&settings, display);
}

}  // namespace

// Carries one run for paths[0] and, when count > 1, paths[1] (later ones are ignored).
// Returns 0 when the listing was printed (also when stopped at the pager), 1 for every
// other end, each already reported on standard output.
int runDriver(int count, char** paths) {
    ProgressDisplay* display = nullptr;
    if (reportStyle == SideBySide && !outputIsFile()) {
        display = new ConsoleDisplay(1);  // without memory the run goes on without one
    }

    // A killed run's files are put back before any is read, and an extracting run takes
    // its turn in the directory before it looks at the files there.
    prepareExtraction(paths[0], count > 1 ? paths[1] : nullptr, display);
    PathName first;
    CompareSide side2(nullptr);
    if (pairArguments(paths[0], count > 1 ? paths[1] : nullptr, first, side2, display) != 0) {
        delete display;
        return 1;
    }
    if (display) display->show(nullptr);

    // A side 1 whose path could not be copied for lack of memory would load another file.
    CompareSide side1(first.full.text());
    bool fatal = side1.memoryFailed || loadSide(side1, display) != 0 || loadSide(side2, display) != 0 ||
                 diffList.compareSides(side1, side2, &settings, display) != 0;
    releaseExtractionDirectory();  // both sides are open: another run may move files now
    if (!fatal) {
        if (display) display->show(nullptr);
        delete display;
        display = nullptr;
        fatal = printListing(first, side1, side2) != 0;
    }
    releaseListing();
    side2.deleteTemporary();
    if (fatal) {
        if (display) {
            display->show(nullptr);
            delete display;
        }
        report("Fatal", side2.full.text(), 0, nullptr);
        return 1;
    }
    return 0;
}
