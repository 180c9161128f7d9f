// The run driver: pairing, loading, comparing and listing, then the exit code.
//
// One run goes strictly in order: the status display (only in the side-by-side style
// with output on a character device), the pairing of the path arguments, loading side
// 1 and side 2, the comparison into the run's difference list, and the listing. A
// failure to load or compare, a stop from the keyboard, or no memory for the listing
// ends the run with one "Fatal" report line, naming the side that failed (side 2 for
// the comparison and the listing, by the name it is shown under) and the reason, and
// exit code 1; an extracted archive member is closed on every way out. A listing that
// holds a damaged archive's readable members (warned of at its load) ends with exit
// code 1 too, and so does a listing of a text file that was written to while it was
// compared: its size or modification time at the end are not those of its load, or a
// listed line could not be read back whole. Each such file gets a warning line after
// the listing. A listing with entries whose contents /D could not read (warned of as
// they were compared) ends with exit code 1 too. Everything the run works with is the
// Run that main made.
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
#include "driver/tree_patch.h"
#include "driver/walked_trees.h"

namespace {

// The reason of the fatal line of a unified diff that the files' line ends would break,
// beside the LOAD_ codes.
constexpr std::int16_t UNIFIED_LINE_END = 100;

// The packed text of the fatal line for a LOAD_ code; the Linux view's table holds more
// lines than the DOS view's.
const PackedText* reasonText(std::int16_t failure, bool linuxView) {
    switch (failure) {
        case LOAD_UNREADABLE: return &MSG_FATAL_UNREADABLE;
        case LOAD_STOPPED: return &MSG_FATAL_STOPPED;
        case LOAD_TOO_MANY_LINES:
            return linuxView ? &MSG_FATAL_TOO_MANY_LINES_LARGE : &MSG_FATAL_TOO_MANY_LINES;
        case LOAD_TOO_LARGE: return &MSG_FATAL_TOO_LARGE;
        case LOAD_TOO_MANY_ENTRIES: return &MSG_FATAL_TOO_MANY_ENTRIES;
        case UNIFIED_LINE_END: return &MSG_UNIFIED_LINE_END;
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

// Clears the status line and removes the display, so that what is printed next stands
// alone; nothing happens without one. Cannot fail.
void endDisplay(ProgressDisplay*& display) {
    if (display == nullptr)
        return;
    display->show(nullptr);
    delete display;
    display = nullptr;
}

// Loads, compares and lists the paired sides of run. Returns runDriver's result; a
// failure has been reported by its "Fatal" line, after the display was removed.
int compareAndList(Run& run, const String headers[2], ProgressDisplay*& display) {
    // A side 1 whose path could not be copied for lack of memory would load another file.
    CompareSide& side1 = run.side1;
    CompareSide& side2 = run.side2;
    side1.split(run.first.full.text());
    const CompareSide* failed = &side2;  // the side the fatal line names
    std::int16_t failure = LOAD_NO_MEMORY;
    bool fatal = true;
    bool changed = false;  // a text file was written to while it was compared
    int loaded = 0;  // 0, or the side whose load failed
    ListingState listing(run.diffList, run.settings, run.reportStyle, run.pager);
    listing.cellsCountColumns = hostCharsetIsUtf8();
    listing.colour = run.colour;
    listing.headerNames[0] = headers[0].text();
    listing.headerNames[1] = headers[1].text();
    int printed = 0;  // what printListing gave
    String treeFailed;  // the file a tree's unified diff failed at, of any length
    // A side copied from a stream is shown by its argument ("-", /dev/fd/63).
    const bool streamsNamed = side1.showStreamName() && side2.showStreamName();
    // Two trees compared directory by directory: WALKED when loaded and compared.
    int walk = NOT_WALKED;
    bool walked = false;
    if (side1.memoryFailed || !streamsNamed) {
        failed = &side1;
    } else if (sidesNeedNoMatching(side1, side2, run.settings, display)) {
        run.diffList.clear();  // the same bytes: a list without differences lists the same
        fatal = printListing(listing, run.first, side1, side2) != 0;
    } else if ((walk = compareWalkedTrees(run, display)) == WALK_STOPPED) {
        failure = LOAD_STOPPED;  // as a comparison stopped by a key ends, naming side 2
    } else if (!(walked = walk == WALKED) &&
               (loaded = loadBothSides(side1, side2, run.settings, display)) != 0) {
        failed = loaded == 1 ? &side1 : &side2;
        failure = failed->loadFailure;
    } else if (!walked && wantsTreePatch(run)) {
        endDisplay(display);
        printed = writeTreePatch(run, treeFailed);
        fatal = printed != 0;
        failure = printed == 2 ? UNIFIED_LINE_END : LOAD_UNREADABLE;
    } else if (int compared =
                   walked ? 0 : run.diffList.compareSides(side1, side2, &run.settings, display);
               compared != 0) {
        // The comparison ends early for a key, or for no memory in the contents test.
        failure = compared == -2 ? LOAD_NO_MEMORY : LOAD_STOPPED;
    } else {
        endDisplay(display);
        // Fails for want of memory for the line buffer, and with /U for line ends
        // that a unified diff cannot hold.
        printed = printListing(listing, run.first, side1, side2);
        fatal = printed != 0;
        if (printed == 2)
            failure = UNIFIED_LINE_END;
        if (printed == 1 && listing.failedSide == 0)
            failed = &side1;  // a line of side 1 could not be held
        changed = !fatal && warnChangedFiles(side1, side2);
        run.unifiedDifferent = listing.wroteDifference;
    }
    side2.deleteTemporary();
    // A listing short of members, of a file that changed under it, or with entries whose
    // contents could not be read, is no success.
    int result = side1.damaged || side2.damaged || changed || run.diffList.contentsUnread ? 1 : 0;
    if (fatal) {
        endDisplay(display);
        String reason(reasonText(failure, (run.settings.flags & LINUX_VIEW) != 0));
        report(run.reportStyle, "Fatal",
               treeFailed.length() > 0 ? treeFailed.text() : failed->displayName(), 0,
               reason.text());
        result = 1;
    }
    return result;
}

// Names the two sides of run by their host paths (shown_paths.h), for the Linux view.
// 0, or 1 after a lack of memory has been reported.
int nameSidesByHost(Run& run, int count, char** paths) {
    String shown[2];
    if (shownHostPaths(run.reportStyle, count, run.given, paths, run.first, run.side2, shown) != 0)
        return 1;
    run.side1.shownName.assign(shown[0].text());
    run.side2.shownName.assign(shown[1].text());
    if (run.side1.shownName.text() != nullptr && run.side2.shownName.text() != nullptr)
        return 0;
    reportError(run.reportStyle, run.given[0], 0, "not enough memory");
    return 1;
}

}  // namespace

// Carries run for paths[0] and, when count > 1, paths[1] (the entry refuses a third).
// Returns 0 when the listing was printed (also when stopped at the pager), 1 for every
// other end, each already reported on the report stream, and for a listing of a damaged
// archive or of a file that changed while it was compared.
int runDriver(Run& run, int count, char** paths) {
    ProgressDisplay* display = nullptr;
    if (run.reportStyle == SideBySide && !outputIsFile())
        display = new ConsoleDisplay(1);  // without memory the run goes on without one
    int result = 1;
    if (pairArguments(run, paths[0], count > 1 ? paths[1] : nullptr, display) == PAIRED) {
        if (display != nullptr)
            display->show(nullptr);
        // The Linux view names each side by its host path, in the listing and the reports;
        // outside it a unified diff names them so in its header lines only.
        String headers[2];
        int named = 0;
        if ((run.settings.flags & LINUX_VIEW) != 0)
            named = nameSidesByHost(run, count, paths);
        else if ((run.settings.flags & UNIFIED_DIFF) != 0)
            named = shownHostPaths(run.reportStyle, count, run.given, paths, run.first,
                                   run.side2, headers);
        if (named == 0)
            result = compareAndList(run, headers, display);
        else
            run.side2.deleteTemporary();
    }
    delete display;  // what is left of it after a failed pairing
    return result;
}
