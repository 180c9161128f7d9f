// The part the report styles share: one report per side of each listed record.
#include "listing/report_emitter.h"

#include "files/compare_side.h"
#include "files/path_name.h"

// The text of a listed line for a report: without its leading blanks.
static const char* withoutLeadingBlanks(const CellSource& line) {
    const char* text = line.text != nullptr ? line.text : "";
    while (*text == ' ')
        ++text;
    return text;
}

// Reports side 1, then side 2. Never stops the listing.
bool ReportEmitter::record(ListedRecord& record) {
    const char* nameA = firstSideName(sides);
    const char* nameB = sides.side2.displayName();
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
