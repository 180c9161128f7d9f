// The MessageLines report style: each listed line as one warning line with its file and number.
#include "console/report.h"
#include "listing/report_emitter.h"

// The emitter of the MessageLines style: "Warning name number: text".
class MessageLinesEmitter final : public ReportEmitter {
public:
    MessageLinesEmitter(ListingState& listing, const ListingSides& sides)
        : ReportEmitter(listing, sides) {}

private:
    // The warning line, the text as the file holds it. Cannot fail.
    void reportSide(const char* name, std::int32_t number, const char* text) override {
        reportListedLine(name, number, text);
    }
};

// See emitter.h.
int listMessageLines(ListingState& listing, const ListingSides& sides) {
    MessageLinesEmitter emitter(listing, sides);
    return walkListing(listing, sides, emitter);
}
