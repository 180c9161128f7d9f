// The run driver: pairing, loading, comparing and listing, then the exit code.
//
// One run goes strictly in order: the status display (only in the side-by-side style
// with output on a character device), the pairing of the path arguments, loading side
// 1 and side 2, the comparison into the global difference list, and the listing. A
// failure to load or compare, a stop from the keyboard, or no memory for the listing
// ends the run with one "Fatal" report line, naming the side that failed (side 2 for
// the comparison and the listing, by the name it is shown under) and the reason, and
// exit code 1; an extracted archive member is closed on every way out. A listing that
// holds a damaged archive's readable members (warned of at its load) ends with exit
// code 1 too, and so does a listing of a text file that was written to while it was
// compared: its size or modification time at the end are not those of its load, or a
// listed line could not be read back whole. Each such file gets a warning line after
// the listing.
#include "driver/run.h"

#include "compare/diff_list.h"
#include "listing/listing.h"
#include "console/packed_text.h"
#include "console/progress.h"
#include "console/report.h"
#include "support/load_failure.h"
#include "support/settings.h"
#include "text/hashed_text_file.h"
#include "files/compare_side.h"
#include "platform/locale.h"
#include "driver/load_sides.h"
#include "driver/pairing.h"
#include "driver/shown_paths.h"

namespace {

// The packed text of the fatal line for a LOAD_ code.
const PackedText* reasonText(std::int16_t failure) {
    switch (failure) {
        case LOAD_UNREADABLE: return &MSG_FATAL_UNREADABLE;
        case LOAD_STOPPED: return &MSG_FATAL_STOPPED;
        case LOAD_TOO_MANY_LINES: return &MSG_FATAL_TOO_MANY_LINES;
        case LOAD_TOO_MANY_ENTRIES: return &MSG_FATAL_TOO_MANY_ENTRIES;
        default: return &MSG_FATAL_NO_MEMORY;
    }
}

// Prints the warning line of each loaded text file of the two sides that is no longer
// what was loaded (HashedTextFile::changedSinceLoad). True when there was one.
bool warnChangedFiles(CompareSide& side1, CompareSide& side2) {
    bool changed = false;
    CompareSide* sides[2] = {&side1, &side2};
    for (CompareSide* side : sides) {
        if (side->text == nullptr || !side->text->changedSinceLoad())
            continue;
        String text(&MSG_FILE_CHANGED);
        reportLine("Warning", side->displayName(), 0, text.text());
        changed = true;
    }
    return changed;
}

}  // namespace

// Carries one run for paths[0] and, when count > 1, paths[1] (the entry refuses a third).
// Returns 0 when the listing was printed (also when stopped at the pager), 1 for every
// other end, each already reported on the report stream, and for a listing of a damaged
// archive or of a file that changed while it was compared.
int runDriver(int count, char** paths, char* const* arguments) {
    ProgressDisplay* display = nullptr;
    if (reportStyle == SideBySide && !outputIsFile()) {
        display = new ConsoleDisplay(1);  // without memory the run goes on without one
    }

    PathName first;
    CompareSide side2(nullptr);
    const bool linuxView = (settings.flags & LINUX_VIEW) != 0;
    if (pairArguments(paths[0], count > 1 ? paths[1] : nullptr, first, side2, display,
                      linuxView ? arguments : nullptr) != 0) {
        delete display;
        return 1;
    }
    if (display) display->show(nullptr);
    // The Linux view names each side by its host path, in the listing and the reports.
    String shown[2];
    if (linuxView && shownHostPaths(count, arguments, paths, first, side2, shown) != 0) {
        delete display;
        return 1;
    }
    if (linuxView) {
        side2.shownName.assign(shown[1].text());
        if (side2.shownName.text() == nullptr) {
            reportError(arguments[0], 0, "not enough memory");
            delete display;
            return 1;
        }
    }

    // A side 1 whose path could not be copied for lack of memory would load another file.
    CompareSide side1(first.full.text());
    if (linuxView)
        side1.shownName.assign(shown[0].text());  // a failed copy is a memoryFailed side 1
    const CompareSide* failed = &side2;  // the side the fatal line names
    std::int16_t failure = LOAD_NO_MEMORY;
    bool fatal = true;
    bool changed = false;  // a text file was written to while it was compared
    int loaded = 0;  // 0, or the side whose load failed
    ListingState listing(diffList, settings, reportStyle);
    listing.cellsCountColumns = hostCharsetIsUtf8();
    if (side1.memoryFailed || (linuxView && side1.shownName.text() == nullptr)) {
        failed = &side1;
    } else if (sidesNeedNoMatching(side1, side2, display)) {
        diffList.clear();  // the same bytes: a list without differences lists the same
        fatal = printListing(listing, first, side1, side2) != 0;
    } else if ((loaded = loadBothSides(side1, side2, display)) != 0) {
        failed = loaded == 1 ? &side1 : &side2;
        failure = failed->loadFailure;
    } else if (diffList.compareSides(side1, side2, &settings, display) != 0) {
        failure = LOAD_STOPPED;  // the comparison ends early only for a key
    } else {
        if (display) display->show(nullptr);
        delete display;
        display = nullptr;
        fatal = printListing(listing, first, side1, side2) != 0;  // no memory for the line buffer
        changed = !fatal && warnChangedFiles(side1, side2);
    }
    side2.deleteTemporary();
    if (fatal) {
        if (display) {
            display->show(nullptr);
            delete display;
        }
        String reason(reasonText(failure));
        report("Fatal", failed->displayName(), 0, reason.text());
        return 1;
    }
    // A listing short of members, or of a file that changed under it, is no success.
    return side1.damaged || side2.damaged || changed ? 1 : 0;
}
