// Fuzz target: the ZIP header walk on arbitrary bytes, through a listing scan of the
// archive (with the entry line of every member in two orders) and the member reader on
// its own.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/dir_listing.h"
#include "fuzz_scratch.h"
#include "support/string.h"

namespace {

const char* const SCRATCH_FILES[] = {"f.zip"};

// Every member starts with a local header of this many bytes at a later offset than the
// one before, so an archive of n bytes holds at most n / 30 members; a longer walk loops.
constexpr std::size_t LOCAL_HEADER_BYTES = 30;

void removeFiles() { fuzz::removeScratch(SCRATCH_FILES, 1); }

// Reads every entry line of the listing; aborts when a listed entry has no line or no
// entry, since the scan promised count entries.
void readLines(DirListing& listing, int count) {
    for (int i = 0; i < count; ++i) {
        if (listing.entryAt(i) == nullptr)
            std::abort();
        String* line = listing.entryLine(i);
        if (line == nullptr || line->text() == nullptr)
            std::abort();
        delete line;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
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
        if (count > 0) {
            listing.sort(Name);
            readLines(listing, count);
            listing.sort(Size);
            readLines(listing, count);
            if (listing.entryAt(count) != nullptr)
                std::abort();
        }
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
        reader.close();
    }
    return 0;
}
