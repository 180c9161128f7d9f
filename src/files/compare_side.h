// One side of a comparison: a path with its loaded text or entry listing.
#pragma once

#include <cstdint>

#include "files/path_name.h"

class HashedTextFile;
class DirListing;
struct DirEntry;
class ProgressDisplay;
struct Settings;

class CompareSide : public PathName {
public:
    explicit CompareSide(const char* path);
    CompareSide(const CompareSide& other);
    ~CompareSide() override;

    CompareSide& assign(const CompareSide& other);
    void freeContent();
    int deleteTemporary();
    // 0 on success, -1 on failure, with the reason in loadFailure.
    int load(const Settings* settings, ProgressDisplay* display);
    // Scans the side's entry listing ahead of its load, printing nothing, so that it can
    // run on a thread of its own beside the other side's load: when the side needs a
    // listing, the next load takes this scan's listing, sorted, instead of scanning, and
    // reports on it as after a scan of its own. Cannot fail: a listing that cannot be
    // allocated leaves the scan to load.
    void scanAhead(const Settings* settings);
    // Takes the listing of a tree of the Linux view that was walked directory by
    // directory instead of loaded (kept, which holds the entries of the rows to list),
    // as a load would have left the side: named as loaded, with a warning line for each
    // directory of the chain from unreadable (those that could not be read, in the
    // order a scan of the whole tree finds them), the status line of display (null:
    // none) cleared before each, and damaged set when there is one. Cannot fail.
    void takeWalkedTree(DirListing* kept, const DirEntry* unreadable, ProgressDisplay* display);
    // Text of line or entry n as a new heap String (caller owns), or null.
    String* itemText(std::int32_t n);
    const char* displayName() const;
    // The argument ("-", the path of a pipe) the side's data was copied from when the
    // side is a stream held by the host layer, else null. Cannot fail.
    const char* streamName() const;
    // Shows a stream side by its argument: sets shownName to streamName when there is
    // one and nothing else is shown. False when the name could not be copied (then
    // shownName stays empty), else true.
    bool showStreamName();

    std::int16_t temporary = 0;
    bool damaged = false;  // loaded from an archive that was listed short (warned of)
    String shownName;
    HashedTextFile* text = nullptr;
    DirListing* listing = nullptr;
    std::int16_t loadFailure = 0;  // a LOAD_ code: why the last load failed, 0 after success

private:
    DirListing* aheadListing = nullptr;  // scanned by scanAhead for the next load
    int aheadScanned = 0;                // what that scan returned
};
