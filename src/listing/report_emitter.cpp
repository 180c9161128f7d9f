// The part the report styles share: one report per side of each listed record.
#include "listing/report_emitter.h"

#include <cstring>

#include "files/compare_side.h"
#include "files/dir_listing.h"
#include "files/path_name.h"
#include "listing/listing.h"

// The text of a listed line for a report: without its leading blanks.
static const char* withoutLeadingBlanks(const CellSource& line) {
    const char* text = line.text != nullptr ? line.text : "";
    while (*text == ' ')
        ++text;
    return text;
}

// The name a report of entry number of a listing side gives in the Linux view, a path
// that exists: for a directory or pattern side the entry's host path (the directory as
// shown, then the entry's source name), the directory itself when the side lacks the
// entry; for an archive the archive's path, as its members have none of their own. The
// text is kept in held; the shown name when it cannot be allocated. Cannot fail.
static const char* entryPathOf(const CompareSide& side, const char* shown,
                               std::int32_t number, String& held) {
    if (side.listing == nullptr || side.ext.equals(".ZIP"))  // an archive's listing
        return shown;
    // The directory part of what is shown: all of a directory ("old/"), the part of a
    // pattern up to its last "/" ("src/" of "src/*.c"), nothing for a pattern without one.
    const char* slash = std::strrchr(shown, '/');
    const int dirLength = slash != nullptr ? static_cast<int>(slash - shown) + 1 : 0;
    const DirEntry* entry =
        side.listing != nullptr && number >= 0 ? side.listing->entryAt(number) : nullptr;
    if (entry == nullptr) {
        if (dirLength == 0)
            return ".";
        held.assign(shown, dirLength);
    } else if (dirLength == 0) {
        return entry->sourceName();
    } else {
        held.assign(shown, dirLength);
        if (held.text() != nullptr)
            held.append(entry->sourceName());
    }
    return held.text() != nullptr ? held.text() : shown;
}

// The name a report of a member extracted from an archive gives in the Linux view: the
// archive's path, the part of the shown "archive/member" before the member's name, as
// the member has no path of its own. Kept in held; the shown name when it cannot be
// allocated. Cannot fail.
static const char* archiveOf(const char* shown, String& held) {
    const char* slash = std::strrchr(shown, '/');
    if (slash == nullptr || slash == shown)
        return shown;
    held.assign(shown, static_cast<int>(slash - shown));
    return held.text() != nullptr ? held.text() : shown;
}

// Reports side 1, then side 2, in the Linux view by paths that exist: the paths of the
// entries of listing sides, the archive of an extracted member. Never stops the listing.
bool ReportEmitter::record(ListedRecord& record) {
    const char* nameA = firstSideName(sides);
    const char* nameB = sides.side2.displayName();
    String heldA;
    String heldB;
    if (sides.directories && (listing.settings.flags & LINUX_VIEW) != 0) {
        nameA = entryPathOf(sides.side1, nameA, record.numA, heldA);
        nameB = entryPathOf(sides.side2, nameB, record.numB, heldB);
    } else if (sides.side2.temporary != 0 && (listing.settings.flags & LINUX_VIEW) != 0) {
        nameB = archiveOf(nameB, heldB);
    }
    if (record.numA >= 0)
        reportSide(nameA, record.numA + 1, withoutLeadingBlanks(record.lineA));
    else
        reportSide(nameA, record.lastA + 2, "");
    if (record.numB >= 0)
        reportSide(nameB, record.numB + 1, withoutLeadingBlanks(record.lineB));
    else
        reportSide(nameB, record.lastB + 2, "");
    return false;
}

// The closing rule line. Cannot fail.
void ReportEmitter::end() {
    printClosingRule(listing);
}
