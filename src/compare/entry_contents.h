// The contents test of two paired directory entries (/D): files byte for byte, archive
// members by their stored CRC-32.
#pragma once

#include <cstdint>

#include "files/dir_listing.h"

class ProgressDisplay;
struct ContentsAhead;

// Two entries whose contents a run of compare calls will test, in that order.
struct ContentsPair {
    const DirEntry* e1;
    const DirEntry* e2;
};

// What EntryContents::compare found.
constexpr int CONTENTS_DIFFER = 0;      // the bytes differ
constexpr int CONTENTS_SAME = 1;        // the bytes agree
constexpr int CONTENTS_UNREADABLE = 2;  // an entry's bytes could not be read (see unreadable)
constexpr int CONTENTS_STOPPED = 3;     // a key asked the run to stop

// Compares the contents of entries of two listings, one pair at a time, with the status
// line's dots counted in blocks of SAME_BLOCK bytes over the whole stage.
//
// Two files of the host are opened by their host paths (DirListing::hostPathOf) and read
// side by side. Two archive members agree when their stored CRC-32 values do; a member
// and a file when the member's CRC-32 is that of the file's bytes. The entries must be
// of equal size (entries of other sizes differ without a test) and neither a directory.
class EntryContents {
public:
    // For entries of listing1 against entries of listing2, with the status dots shown on
    // display (null: none) out of totalBlocks (the sum of blocksOf over the pairs).
    EntryContents(const DirListing* listing1, const DirListing* listing2,
                  ProgressDisplay* display, std::int32_t totalBlocks);
    EntryContents(const EntryContents&) = delete;
    EntryContents& operator=(const EntryContents&) = delete;
    ~EntryContents();

    // Allocates the two read blocks. True, or false when they cannot be allocated (then
    // compare must not be called).
    bool ready();
    // Compares e1 of listing1 with e2 of listing2: one of the CONTENTS_ codes; for
    // CONTENTS_UNREADABLE, unreadable is the entry that could not be read (a file that
    // cannot be opened or read, a member whose CRC-32 the archive did not give).
    int compare(const DirEntry* e1, const DirEntry* e2);
    // The blocks a comparison of an entry of size bytes reads, 1 at least: its share of
    // the stage's dots. Cannot fail.
    static std::int32_t blocksOf(std::int32_t size);
    // Lets worker threads read the pairs of host files that compare will be asked for,
    // in this order, ahead of it: each compare of the next of these pairs takes the
    // worker's finding, counts its blocks on the display as its own read would have, and
    // ends at the same block when a key stops it, so what is shown and found is what one
    // thread gives. pairs must live as long as this object. Does nothing for archives,
    // for few pairs or when no thread or block can be had (compare reads itself then).
    void readAhead(const ContentsPair* pairs, std::int32_t count);

    const DirEntry* unreadable = nullptr;

private:
    int compareFiles(const DirEntry* e1, const DirEntry* e2);
    int takeAhead(const DirEntry* e1, const DirEntry* e2);
    int compareWithMember(const DirListing* fileListing, const DirEntry* file,
                          const DirEntry* member);

    const DirListing* listing1;
    const DirListing* listing2;
    ProgressDisplay* display;
    std::int32_t totalBlocks;
    std::int32_t doneBlocks = 0;  // blocks read (or counted for a pair) so far
    unsigned char* block1 = nullptr;  // SAME_BLOCK + 1 bytes
    unsigned char* block2 = nullptr;  // SAME_BLOCK bytes
    ContentsAhead* ahead = nullptr;   // the workers of readAhead, or null
    friend class ContentsProgress;
};
