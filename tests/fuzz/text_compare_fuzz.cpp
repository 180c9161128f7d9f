// Fuzz target: loading and comparing two arbitrary texts under arbitrary option flags,
// and printing the listing in each of the three report styles.
//
// The input is a settings word of four bytes (flag bits, tab width, context lines, page
// width), then the first text, the separator bytes FF 00 FF, and the second text (empty
// when there is no separator). Standard output goes to /dev/null and the pager is off.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compare/diff_list.h"
#include "console/listing.h"
#include "console/packed_text.h"
#include "driver/settings.h"
#include "files/compare_side.h"
#include "fuzz_scratch.h"
#include "support/alloc.h"
#include "text/hashed_text_file.h"

namespace {

const char* const SCRATCH_FILES[] = {"a.txt", "b.txt"};
const std::uint8_t SEPARATOR[] = {0xFF, 0x00, 0xFF};
constexpr std::size_t SETTINGS_BYTES = 4;
// Every flag bit that the options can set.
constexpr std::uint16_t ALL_FLAGS = LINE_NUMBERS | ALL_LINES | IGNORE_CASE | IGNORE_BLANKS |
                                    IGNORE_TRAILING_BLANKS | EXPAND_TABS | FOLD_LINES;

void removeFiles() { fuzz::removeScratch(SCRATCH_FILES, 2); }

// Settings from the four leading bytes, each field in the range the options allow.
Settings settingsOf(const std::uint8_t* word) {
    Settings chosen;
    chosen.flags = static_cast<std::uint16_t>(word[0] & ALL_FLAGS);
    chosen.tabWidth = static_cast<std::int16_t>(1 + word[1] % 19);
    chosen.contextLines = static_cast<std::int16_t>(word[2] % 4);
    chosen.pageWidth = static_cast<std::int16_t>(20 + word[3] % 181);
    return chosen;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    pageCounter = -1;
    fuzz::scratchHost();
    std::atexit(removeFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path1 = fuzz::dosPathOf("a.txt");
    static const std::string path2 = fuzz::dosPathOf("b.txt");
    if (size < SETTINGS_BYTES)
        return 0;
    settings = settingsOf(data);
    const std::uint8_t* text = data + SETTINGS_BYTES;
    std::size_t rest = size - SETTINGS_BYTES;
    const std::uint8_t* split = static_cast<const std::uint8_t*>(
        memmem(text, rest, SEPARATOR, sizeof SEPARATOR));
    std::size_t length1 = split != nullptr ? static_cast<std::size_t>(split - text) : rest;
    std::size_t start2 = split != nullptr ? length1 + sizeof SEPARATOR : rest;
    fuzz::writeScratch("a.txt", text, length1);
    fuzz::writeScratch("b.txt", text + start2, rest - start2);

    long live = liveAllocations();
    {
        CompareSide side1(path1.c_str());
        CompareSide side2(path2.c_str());
        // Both files exist and are small, so each must load as a text.
        if (side1.load(&settings, nullptr) != 0 || side2.load(&settings, nullptr) != 0 ||
            side1.text == nullptr || side2.text == nullptr)
            std::abort();
        if (diffList.compareSides(side1, side2, &settings, nullptr) != 0)
            std::abort();
        for (ReportStyle style : {SideBySide, MessageLines, FileBlocks}) {
            reportStyle = style;
            PathName first(path1.c_str());
            first.classify();
            pageCounter = -1;
            if (printListing(first, side1, side2) != 0)
                std::abort();
            releaseListing();
        }
        diffList.clear();
    }
    std::fflush(stdout);
    // Everything the run allocated is given back once the sides are gone.
    if (liveAllocations() != live)
        std::abort();
    return 0;
}
