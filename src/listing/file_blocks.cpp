// The FileBlocks report style: each listed line as a block naming its file, then its number and text.
#include <cstdio>

#include "console/safe_name.h"
#include "listing/report_emitter.h"

// The emitter of the FileBlocks style: a "File name:" line, then the number
// left-justified in 8 columns and the text.
class FileBlocksEmitter final : public ReportEmitter {
public:
    FileBlocksEmitter(ListingState& listing, const ListingSides& sides)
        : ReportEmitter(listing, sides) {}

private:
    // The block; control bytes of the name print as "?", a null name as "?". Cannot fail.
    void reportSide(const char* name, std::int32_t number, const char* text) override {
        std::fputs("File ", stdout);
        printName(name != nullptr ? name : "?");
        std::printf(":\n%-8ld", static_cast<long>(number));
        std::fputs(text, stdout);  // not through printf, which counts no more than 2^31 - 1
        std::putchar('\n');
    }
};

// See emitter.h.
int listFileBlocks(ListingState& listing, const ListingSides& sides) {
    FileBlocksEmitter emitter(listing, sides);
    return walkListing(listing, sides, emitter);
}
