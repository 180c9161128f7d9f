// Fuzz target: the ZIP header walk on arbitrary bytes, through a listing scan of the
// archive (with the entry line of every member in two orders), the entry matching of the
// archive against itself, a comparison side loaded from it (which prints the warning of
// a damaged archive) and the member reader on its own, the walk through the central
// directory included.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compare/diff_list.h"
#include "console/safe_name.h"
#include "files/compare_side.h"
#include "files/dir_listing.h"
#include "fuzz_scratch.h"
#include "support/settings.h"
#include "support/string.h"

namespace {

const char* const SCRATCH_FILES[] = {"f.zip"};
// The settings a run starts with, which the comparisons below are made under.
const Settings START_SETTINGS;

// Every member starts with a local header of this many bytes at a later offset than the
// one before, so an archive of n bytes holds at most n / 30 members; a longer walk loops.
constexpr std::size_t LOCAL_HEADER_BYTES = 30;

void removeFiles() { fuzz::removeScratch(SCRATCH_FILES, 1); }

// True when the text holds a byte that would reach the terminal as a control code.
bool holdsControlByte(const char* text) {
    for (const char* p = text; *p != '\0'; ++p)
        if (isControlByte(*p))
            return true;
    return false;
}

// Reads every entry line of the listing; aborts when a listed entry has no line or no
// entry, since the scan promised count entries, or when a line holds a control byte.
void readLines(DirListing& listing, int count) {
    for (int i = 0; i < count; ++i) {
        if (listing.entryAt(i) == nullptr)
            std::abort();
        String* line = listing.entryLine(i);
        if (line == nullptr || line->text() == nullptr || holdsControlByte(line->text()))
            std::abort();
        delete line;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The warning lines of damaged archives go to standard output; the fuzzer reports
    // on standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    fuzz::scratchHost();
    std::atexit(removeFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string zipPath = fuzz::dosPathOf("f.zip");
    fuzz::writeScratch("f.zip", data, size);

    {
        DirListing listing;
        int count = listing.scan(zipPath.c_str());
        if (count < -2 || count > MAX_LISTING_ENTRIES || (count >= 0 && listing.count != count))
            std::abort();
        if (count < 0 && (listing.count != 0 || listing.damaged))
            std::abort();  // a failed scan keeps nothing and marks nothing
        if (count > 0) {
            listing.sort(Name);
            readLines(listing, count);
            listing.sort(Size);
            readLines(listing, count);
            if (listing.entryAt(count) != nullptr)
                std::abort();
        }
    }

    {
        // The archive against itself in another order: whatever its stored paths (one
        // path twice, names alike ignoring case), every member pairs with its namesake
        // and each appears in exactly one row.
        DirListing first;
        DirListing second;
        int count = first.scan(zipPath.c_str());
        if (count > 0 && second.scan(zipPath.c_str()) == count) {
            first.sort(Name);
            DiffList list;
            if (list.compareDirectories(&first, &second, &START_SETTINGS, nullptr) != 0)
                std::abort();
            if (list.count == count) {  // else a record could not be stored
                for (std::int32_t r = 0; r < count; ++r) {
                    const DiffRecord* record = list.recordAt(r);
                    const DirEntry* e1 = first.entryAt(record->index1);
                    const DirEntry* e2 = second.entryAt(record->index2);
                    if (record->index1 != r || record->index2 != r || e1 == nullptr || e2 == nullptr ||
                        std::strcmp(e1->sourceName(), e2->sourceName()) != 0)
                        std::abort();
                }
            } else if (list.count > count) {
                std::abort();
            }
        }
    }

    {
        // A side loads what the scan gives, and is marked damaged exactly when its
        // listing is.
        CompareSide side(zipPath.c_str());
        int loaded = side.load(&START_SETTINGS, nullptr);
        if (loaded != 0 && loaded != -1)
            std::abort();
        if (loaded == 0 && (side.listing == nullptr || side.damaged != side.listing->damaged))
            std::abort();
    }

    ZipEntryReader reader(zipPath.c_str());
    if (!reader.memoryFailed && reader.open() == 0) {
        for (int walked = 0;; ++walked) {
            DirEntry* entry = reader.nextEntry();
            if (entry == nullptr)
                break;
            if (static_cast<std::size_t>(walked) >= size / LOCAL_HEADER_BYTES || std::memchr(entry->name, '\0', sizeof entry->name) == nullptr)
                std::abort();
            delete entry;
        }
        if (reader.position != -1 || reader.nextEntry() != nullptr)
            std::abort();  // an ended walk stays ended
        reader.close();
    }
    return 0;
}
