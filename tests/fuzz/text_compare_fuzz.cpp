// Fuzz target: loading and comparing two arbitrary texts under arbitrary option flags,
// and printing the listing in each of the three report styles.
//
// Beside sanitizer faults and leaks, the target checks what every difference list must
// be: each line of each text listed exactly once and in order, equal rows only for lines
// of the same bytes once normalised (and so of the same hash), context marks exactly on
// the equal rows within contextLines of a difference, no difference at all when a text
// is compared with itself, and no file taken for changed.
//
// The input is a settings word of four bytes (flag bits, tab width, context lines, page
// width), then the first text, the separator bytes FF 00 FF, and the second text (empty
// when there is no separator). Bit 0 of the flag byte, which no option uses, puts a
// forged pair in front of the texts: a line of letters made from the first text's bytes
// before the first, and a line of the same CRCs but other bytes before the second, so
// that the check of equal rows meets a collision. Standard output goes to /dev/null and
// the pager is off.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compare/diff_list.h"
#include "listing/listing.h"
#include "console/packed_text.h"
#include "support/settings.h"
#include "files/compare_side.h"
#include "fuzz_scratch.h"
#include "../common/line_forger.h"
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

// The state of the run each input is compared in, as main would make it.
struct FuzzRun {
    Settings settings;
    DiffList diffList;
    Pager pager;
} state;

// Settings from the four leading bytes, each field in the range the options allow.
Settings settingsOf(const std::uint8_t* word) {
    Settings chosen;
    chosen.flags = static_cast<std::uint16_t>(word[0] & ALL_FLAGS);
    chosen.tabWidth = static_cast<std::int16_t>(1 + word[1] % 19);
    chosen.contextLines = static_cast<std::int16_t>(word[2] % 4);
    chosen.pageWidth = static_cast<std::int16_t>(20 + word[3] % 181);
    return chosen;
}

// Compares the two loaded sides into the difference list as a fresh run would (the
// context marking state starts as at program start); aborts when the comparison fails.
void compareFresh(CompareSide& side1, CompareSide& side2) {
    state.diffList.clear();
    state.diffList.lastState = 0;
    state.diffList.contextLeft = 0;
    if (state.diffList.compareSides(side1, side2, &state.settings, nullptr) != 0)
        std::abort();
}

// True when record n of the difference list is a difference.
bool isDifference(std::int32_t n) {
    return (state.diffList.recordAt(n)->flags & REC_DIFFERENT) != 0;
}

// Aborts unless index is -1 (no line) or the line expected next, which it moves on.
void stepLine(std::int32_t index, std::int32_t& next) {
    if (index >= 0 && index != next++)
        std::abort();
    if (index < -1)
        std::abort();
}

// Line index of text as the options normalise it, read back through the line reader.
std::string normalisedLine(HashedTextFile* text, std::int32_t index) {
    String* line = text->lineText(index);
    if (line == nullptr)
        std::abort();
    std::string bytes = line->text() != nullptr ? line->text() : "";
    delete line;
    return forge::normalise(bytes, state.settings.flags, state.settings.tabWidth);
}

// A line of letters that a forged twin can be found for ("b" to "y", each with a
// neighbour by bit 0), made from the bytes.
std::string letterLine(const std::uint8_t* bytes, std::size_t length) {
    std::string line;
    for (std::size_t i = 0; i < 96; ++i)
        line += static_cast<char>('b' + (length > 0 ? bytes[i % length] : i) % 24);
    return line;
}

// Aborts unless the difference list of text1 against text2 lists every line of each
// once and in order, pairs as equal only lines of the same hash, and marks as shown
// exactly the equal rows within contextLines rows of a difference; with noDifference,
// also unless no row is a difference.
void checkDifferenceList(HashedTextFile* text1, HashedTextFile* text2, bool noDifference) {
    const std::int32_t count = state.diffList.count;
    const std::int32_t context = state.settings.contextLines;
    std::int32_t next1 = 0;
    std::int32_t next2 = 0;
    for (std::int32_t n = 0; n < count; ++n) {
        // A copy: a row inside a longer record is handed out in one place that the
        // next lookup (isDifference below) overwrites.
        const DiffRecord* found = state.diffList.recordAt(n);
        if (found == nullptr)
            std::abort();
        const DiffRecord record = *found;
        const std::int32_t index1 = record.index1;
        const std::int32_t index2 = record.index2;
        stepLine(index1, next1);
        stepLine(index2, next2);
        if (index1 < 0 && index2 < 0)
            std::abort();
        const bool different = isDifference(n);
        if (different && noDifference)
            std::abort();
        if (different)
            continue;
        if (index1 < 0 || index2 < 0 || text1->entryAt(index1)->crc32 != text2->entryAt(index2)->crc32)
            std::abort();
        if (normalisedLine(text1, index1) != normalisedLine(text2, index2))
            std::abort();
        bool nearDifference = false;
        for (std::int32_t k = n - context; k <= n + context && !nearDifference; ++k)
            nearDifference = k >= 0 && k < count && isDifference(k);
        if (nearDifference != ((record.flags & REC_SHOWN) != 0))
            std::abort();
    }
    if (next1 != text1->lineCount || next2 != text2->lineCount)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    state.pager.turnOff();
    fuzz::scratchHost();
    std::atexit(removeFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path1 = fuzz::dosPathOf("a.txt");
    static const std::string path2 = fuzz::dosPathOf("b.txt");
    if (size < SETTINGS_BYTES)
        return 0;
    state.settings = settingsOf(data);
    const std::uint8_t* text = data + SETTINGS_BYTES;
    std::size_t rest = size - SETTINGS_BYTES;
    const std::uint8_t* split = static_cast<const std::uint8_t*>(
        memmem(text, rest, SEPARATOR, sizeof SEPARATOR));
    std::size_t length1 = split != nullptr ? static_cast<std::size_t>(split - text) : rest;
    std::size_t start2 = split != nullptr ? length1 + sizeof SEPARATOR : rest;
    std::string bytes1(reinterpret_cast<const char*>(text), length1);
    std::string bytes2(reinterpret_cast<const char*>(text + start2), rest - start2);
    if (data[0] & 1) {
        const std::string line = letterLine(text, length1);
        const std::string twin =
            forge::collide(line, state.settings.flags, state.settings.tabWidth);
        if (twin.empty())
            std::abort();  // 96 letters always give a twin
        bytes1 = line + "\n" + bytes1;
        bytes2 = twin + "\n" + bytes2;
    }
    fuzz::writeScratch("a.txt", reinterpret_cast<const std::uint8_t*>(bytes1.data()), bytes1.size());
    fuzz::writeScratch("b.txt", reinterpret_cast<const std::uint8_t*>(bytes2.data()), bytes2.size());

    long live = liveAllocations();
    {
        CompareSide side1(path1.c_str());
        CompareSide side2(path2.c_str());
        // Both files exist and are small, so each must load as a text.
        if (side1.load(&state.settings, nullptr) != 0 ||
            side2.load(&state.settings, nullptr) != 0 ||
            side1.text == nullptr || side2.text == nullptr)
            std::abort();
        compareFresh(side1, side2);
        checkDifferenceList(side1.text, side2.text, false);
        // Each style, and side by side once more with cells in display columns, as in
        // a UTF-8 locale, where arbitrary bytes meet the UTF-8 decoder.
        const struct {
            ReportStyle style;
            bool columns;
        } passes[] = {{SideBySide, false}, {MessageLines, false}, {FileBlocks, false},
                      {SideBySide, true}};
        for (const auto& pass : passes) {
            ListingState listing(state.diffList, state.settings, pass.style, state.pager);
            listing.cellsCountColumns = pass.columns;
            PathName first(path1.c_str());
            first.classify();
            state.pager.turnOff();
            if (printListing(listing, first, side1, side2) != 0)
                std::abort();
        }
        // Nothing wrote to the files: neither the check nor the listings took one for
        // changed.
        if (side1.text->changedSinceLoad() || side2.text->changedSinceLoad())
            std::abort();

        // A comparison links the line tables, so the self comparison loads anew.
        CompareSide same1(path1.c_str());
        CompareSide same2(path1.c_str());
        if (same1.load(&state.settings, nullptr) != 0 ||
            same2.load(&state.settings, nullptr) != 0 ||
            same1.text == nullptr || same2.text == nullptr)
            std::abort();
        compareFresh(same1, same2);
        checkDifferenceList(same1.text, same2.text, true);
        state.diffList.clear();
    }
    std::fflush(stdout);
    // Everything the run allocated is given back once the sides are gone.
    if (liveAllocations() != live)
        std::abort();
    return 0;
}
