// The comparison driver: chooses the method for two loaded sides, enumerates a text
// against a listing side by side, and compares the dates of two listed entries.
#include <cstdint>

#include "compare/diff_list.h"
#include "compare/dir_match.h"
#include "console/progress.h"
#include "support/settings.h"
#include "files/compare_side.h"
#include "files/dir_listing.h"
#include "text/hashed_text_file.h"

// Number of items the enumeration lists for a side: its lines, or its entries after
// the listing was sorted into the settings' order; 0 for a side with neither.
static std::int32_t enumeratedItems(CompareSide& side, const Settings* settings) {
    std::int32_t items = 0;
    if (side.text != nullptr)
        items = side.text->lineCount;
    if (side.listing != nullptr) {
        side.listing->sort(settings->entryOrder);
        items = side.listing->count;
    }
    return items;
}

int DiffList::compareSides(CompareSide& side1, CompareSide& side2, const Settings* settings,
                           ProgressDisplay* display) {
    static const Settings defaults;
    if (settings == nullptr)
        settings = &defaults;

    clear();
    if (side1.listing != nullptr && side2.listing != nullptr)
        return compareDirectories(side1.listing, side2.listing, settings, display);
    if (side1.text != nullptr && side2.text != nullptr) {
        contextLines = settings->contextLines;
        const std::uint8_t startState = lastState;
        const std::int16_t startLeft = contextLeft;
        if (compareText(side1.text, side2.text, display) != 0)
            return -1;
        checkLines(side1.text, side2.text, startState, startLeft);
        return 0;
    }

    // A text against a listing, or a side without content: item k of side 1 beside
    // item k of side 2, the longer side going on alone; every row is a difference.
    if (display != nullptr)
        display->show("comparing");
    const std::int32_t items1 = enumeratedItems(side1, settings);
    const std::int32_t items2 = enumeratedItems(side2, settings);
    state = 1;
    std::int32_t p1 = 0;
    std::int32_t p2 = 0;
    for (;;) {
        if (p1 >= 0 && p1 >= items1)
            p1 = -1;
        if (p2 >= 0 && p2 >= items2)
            p2 = -1;
        if (p1 < 0 && p2 < 0)
            return 0;
        append(p1, p2);
        if (display != nullptr && display->progress(items1 + items2, p1 + p2) != 0)
            return -1;
        if (p1 >= 0)
            ++p1;
        if (p2 >= 0)
            ++p2;
    }
}

int compareEntryDates(CompareSide& side1, CompareSide& side2, std::int32_t index1,
                      std::int32_t index2) {
    if (side1.listing == nullptr && side2.listing == nullptr)
        return 0;
    if (index1 < 0)
        return -1;
    if (index2 < 0)
        return 1;
    // A pattern against a text file has a listing on one side only: there is no entry
    // to take on the other side, so there is no date to compare.
    if (side1.listing == nullptr || side2.listing == nullptr)
        return 0;
    const DirEntry* e1 = side1.listing->entryAt(index1);
    const DirEntry* e2 = side2.listing->entryAt(index2);
    // Two directories of trees compare by what they hold, never by their dates.
    if (e1 == nullptr || e2 == nullptr || (e1->isDirectory() && e2->isDirectory()))
        return 0;
    // Date order puts the newer entry first, so a negative result means side 1 is newer.
    int order = compareByDate(e1, e2);
    if (order < 0)
        return 1;
    if (order > 0)
        return -1;
    return 0;
}
