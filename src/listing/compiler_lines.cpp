// The CompilerLines report style: each listed line as "path:line: text", the form that compilers and grep -n print.
#include <cstdio>

#include "console/safe_name.h"
#include "listing/report_emitter.h"

// The emitter of the CompilerLines style: the name, a colon, the 1-based line number, a
// colon, a blank and the text as the file holds it; an editor's error list reads it.
class CompilerLinesEmitter final : public ReportEmitter {
public:
    CompilerLinesEmitter(ListingState& listing, const ListingSides& sides)
        : ReportEmitter(listing, sides) {}

private:
    // The line; control bytes of the name print as "?", a null name as "?". Cannot fail.
    void reportSide(const char* name, std::int32_t number, const char* text) override {
        printName(name != nullptr ? name : "?");
        std::printf(":%ld: ", static_cast<long>(number));
        std::fputs(text, stdout);  // not through printf, which counts no more than 2^31 - 1
        std::putchar('\n');
    }
};

// See emitter.h.
int listCompilerLines(ListingState& listing, const ListingSides& sides) {
    CompilerLinesEmitter emitter(listing, sides);
    return walkListing(listing, sides, emitter);
}
