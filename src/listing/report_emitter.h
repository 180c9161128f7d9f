// The part the report styles share: one report per side of each listed record.
#pragma once

#include <cstdint>

#include "listing/emitter.h"

// A report style: no opening and no rule lines between runs, two reports for each
// listed record (side 1, then side 2) and the closing rule line. A side without a line
// in the record is reported with the number of the line after its last one so far and
// an empty text; so is a line whose text could not be read back, with its own number.
class ReportEmitter : public ListingEmitter {
public:
    void begin() override {}
    bool rule(std::int32_t, std::int32_t) override { return false; }
    bool record(ListedRecord& record) override;
    void end() override;

protected:
    ReportEmitter(ListingState& listing, const ListingSides& sides)
        : ListingEmitter(false, false), listing(listing), sides(sides) {}
    ~ReportEmitter() = default;
    // Prints the report of one side: the name of its file, the 1-based number of the
    // line and the line's text. Cannot fail.
    virtual void reportSide(const char* name, std::int32_t number, const char* text) = 0;

private:
    ListingState& listing;
    const ListingSides& sides;
};
