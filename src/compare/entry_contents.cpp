// The contents test of two paired directory entries: two host files read side by side,
// a file's CRC-32 against an archive member's, or two members' stored CRC-32 values.
#include "compare/entry_contents.h"

#include <atomic>
#include <cstring>

#include "console/progress.h"
#include "platform/dosfs.h"
#include "platform/threads.h"
#include "support/alloc.h"
#include "text/crc.h"
#include "text/same_bytes.h"

// Room on the stack for the host path of an entry opened for its contents: the host's
// PATH_MAX. A longer path (deep in a tree of the Linux view) is allocated instead.
static constexpr int ENTRY_HOST_PATH = 4096;

// Counts each block read towards the stage's dots; a key asks to stop.
class ContentsProgress : public BlockWatcher {
public:
    explicit ContentsProgress(EntryContents& contents) : contents(contents) {}
    int agreed(const unsigned char*, std::int32_t) override { return step(); }
    // Counts one block; nonzero when the display asks to stop.
    int step() {
        ++contents.doneBlocks;
        if (contents.display == nullptr)
            return 0;
        return contents.display->progress(contents.totalBlocks, contents.doneBlocks);
    }
    EntryContents& contents;
};

// Feeds every block it is told of into a CRC-32, counting it as ContentsProgress does.
class CrcOfBytes : public ContentsProgress {
public:
    explicit CrcOfBytes(EntryContents& contents) : ContentsProgress(contents) {}
    int agreed(const unsigned char* bytes, std::int32_t n) override {
        crc = crc32Bytes(crc, bytes, static_cast<std::size_t>(n));
        return step();
    }
    std::uint32_t crc = 0xFFFFFFFFu;
};

EntryContents::EntryContents(const DirListing* listing1, const DirListing* listing2,
                             ProgressDisplay* display, std::int32_t totalBlocks)
    : listing1(listing1), listing2(listing2), display(display), totalBlocks(totalBlocks) {}

// Worker threads that read pairs of host files ahead of the compare calls.
constexpr int AHEAD_WORKERS = 8;
// Fewer pairs than this are read by compare itself: threads would not pay.
constexpr std::int32_t AHEAD_MIN_PAIRS = 64;
// A worker starts no pair more than this many pairs ahead of the one compare takes, so
// that a key's stop leaves little read in vain. Wide enough that the workers seldom
// wait for compare, whose own waits for them are pauses of a millisecond.
constexpr std::int32_t AHEAD_WINDOW = 4096;

// What a worker found for one pair.
struct AheadResult : public HeapObject {
    std::atomic<int> done{0};     // 1 once the fields below are set
    std::int32_t agreedBlocks = 0;  // blocks found equal before the end
    std::int8_t bytes = BYTES_SAME;  // BYTES_ result of the read, or an open failure below
};
// Results of AheadResult::bytes beside the BYTES_ codes.
constexpr std::int8_t AHEAD_OPEN_FAILED_1 = 100;
constexpr std::int8_t AHEAD_OPEN_FAILED_2 = 101;

struct ContentsAhead : public HeapObject {
    const DirListing* listing1;
    const DirListing* listing2;
    const ContentsPair* pairs;
    std::int32_t count;
    AheadResult* results = nullptr;
    std::atomic<std::int32_t> next{0};    // the next pair a worker takes
    std::atomic<std::int32_t> taken{0};   // pairs compare has taken
    std::atomic<bool> stop{false};
    HostThread threads[AHEAD_WORKERS];
    unsigned char* blocks[AHEAD_WORKERS][2] = {};
    int started = 0;
    std::int32_t cursor = 0;  // the pair compare takes next
};

// Opens the host file of entry of listing: a handle, or -1.
static int openEntry(const DirListing* listing, const DirEntry* entry);

// Opens the host file of entry of listing as a bare descriptor, its size at the open in
// *size: the descriptor, or -1.
static int openEntryDescriptor(const DirListing* listing, const DirEntry* entry,
                               std::int64_t* size) {
    char room[ENTRY_HOST_PATH];
    String longer;
    const char* path = listing->hostPathOf(entry, room, sizeof room, longer);
    return path != nullptr ? hostOpenHostPathDescriptor(path, size) : -1;
}

// A worker's read of one pair, block by block as compareOpenFiles reads, on bare
// descriptors (a short read that reaches the size found at the open ends the file
// without one more read). A BYTES_ code or AHEAD_OPEN_FAILED_1 or _2; *agreed is the
// blocks found equal before the end.
static int readPairAhead(const ContentsAhead& ahead, const ContentsPair& pair,
                         unsigned char* block1, unsigned char* block2, std::int32_t* agreed) {
    *agreed = 0;
    std::int64_t left1 = 0;
    std::int64_t left2 = 0;
    const int fd1 = openEntryDescriptor(ahead.listing1, pair.e1, &left1);
    if (fd1 < 0)
        return AHEAD_OPEN_FAILED_1;
    const int fd2 = openEntryDescriptor(ahead.listing2, pair.e2, &left2);
    if (fd2 < 0) {
        hostCloseDescriptor(fd1);
        return AHEAD_OPEN_FAILED_2;
    }
    int result = BYTES_SAME;
    for (;;) {
        const std::int32_t got1 = hostReadDescriptor(fd1, block1, SAME_BLOCK, left1);
        if (got1 < 0) {
            result = BYTES_UNREADABLE_1;
            break;
        }
        const std::int32_t got2 = hostReadDescriptor(fd2, block2, SAME_BLOCK, left2);
        if (got2 < 0) {
            result = BYTES_UNREADABLE_2;
            break;
        }
        if (got1 != got2 || std::memcmp(block1, block2, static_cast<std::size_t>(got1)) != 0) {
            result = BYTES_DIFFER;
            break;
        }
        if (got1 == 0)
            break;
        ++*agreed;
        if (ahead.stop.load(std::memory_order_relaxed)) {
            result = BYTES_STOPPED;
            break;
        }
        if (got1 < SAME_BLOCK)
            break;
        left1 -= got1;
        left2 -= got2;
    }
    hostCloseDescriptor(fd2);
    hostCloseDescriptor(fd1);
    return result;
}

// One worker: takes the next pair within the window and reads it, until none is left
// or the run stops.
static void readAheadWork(ContentsAhead& ahead, unsigned char* block1, unsigned char* block2) {
    while (!ahead.stop.load(std::memory_order_relaxed)) {
        std::int32_t k = ahead.next.load(std::memory_order_relaxed);
        if (k >= ahead.count)
            return;
        if (k >= ahead.taken.load(std::memory_order_acquire) + AHEAD_WINDOW) {
            hostPause();
            continue;
        }
        if (!ahead.next.compare_exchange_weak(k, k + 1, std::memory_order_relaxed))
            continue;
        AheadResult& result = ahead.results[k];
        result.bytes = static_cast<std::int8_t>(
            readPairAhead(ahead, ahead.pairs[k], block1, block2, &result.agreedBlocks));
        result.done.store(1, std::memory_order_release);
    }
}

// The entry of a worker thread: its number in the table of ContentsAhead.
struct AheadStart {
    ContentsAhead* ahead;
    int worker;
};

static void readAheadThread(void* argument) {
    AheadStart* start = static_cast<AheadStart*>(argument);
    ContentsAhead& ahead = *start->ahead;
    const int worker = start->worker;
    checkedFree(start);
    hostOwnFileTable();
    readAheadWork(ahead, ahead.blocks[worker][0], ahead.blocks[worker][1]);
}

// Stops the workers, waits for them and frees what they had. Cannot fail.
static void endReadAhead(ContentsAhead* ahead) {
    if (ahead == nullptr)
        return;
    ahead->stop.store(true, std::memory_order_relaxed);
    for (int w = 0; w < ahead->started; ++w)
        hostJoinThread(ahead->threads[w]);
    for (auto& pair : ahead->blocks) {
        checkedFree(pair[0]);
        checkedFree(pair[1]);
    }
    delete[] ahead->results;
    delete ahead;
}

void EntryContents::readAhead(const ContentsPair* pairs, std::int32_t count) {
    if (ahead != nullptr || pairs == nullptr || count < AHEAD_MIN_PAIRS ||
        listing1->fromArchive || listing2->fromArchive)
        return;
    ContentsAhead* made = new ContentsAhead();
    if (made == nullptr)
        return;
    made->listing1 = listing1;
    made->listing2 = listing2;
    made->pairs = pairs;
    made->count = count;
    made->results = new AheadResult[static_cast<std::size_t>(count)];
    for (int w = 0; made->results != nullptr && w < AHEAD_WORKERS; ++w) {
        made->blocks[w][0] = static_cast<unsigned char*>(checkedAlloc(SAME_BLOCK + 1));
        made->blocks[w][1] = static_cast<unsigned char*>(checkedAlloc(SAME_BLOCK));
        AheadStart* start = static_cast<AheadStart*>(checkedAlloc(sizeof(AheadStart)));
        if (made->blocks[w][0] == nullptr || made->blocks[w][1] == nullptr || start == nullptr) {
            checkedFree(start);
            break;
        }
        *start = AheadStart{made, w};
        if (hostStartThread(made->threads[made->started], readAheadThread, start) != 0) {
            checkedFree(start);
            break;
        }
        ++made->started;
    }
    if (made->started == 0) {
        endReadAhead(made);
        return;
    }
    ahead = made;
}

// The finding of the workers for the pair e1, e2 when it is the one they read next for
// compare: one of the CONTENTS_ codes, its blocks counted on the display as the read
// would have; -1 when the pair is not theirs (compare reads it itself).
int EntryContents::takeAhead(const DirEntry* e1, const DirEntry* e2) {
    if (ahead == nullptr || ahead->cursor >= ahead->count ||
        ahead->pairs[ahead->cursor].e1 != e1 || ahead->pairs[ahead->cursor].e2 != e2)
        return -1;
    AheadResult& result = ahead->results[ahead->cursor];
    for (int spins = 0; result.done.load(std::memory_order_acquire) == 0; ++spins) {
        if (spins > 1000)
            hostPause();
    }
    ++ahead->cursor;
    ahead->taken.store(ahead->cursor, std::memory_order_release);
    ContentsProgress progress(*this);
    for (std::int32_t k = 0; k < result.agreedBlocks; ++k)
        if (progress.step() != 0)
            return CONTENTS_STOPPED;
    switch (result.bytes) {
        case BYTES_SAME: return CONTENTS_SAME;
        case BYTES_DIFFER: return CONTENTS_DIFFER;
        case BYTES_UNREADABLE_1:
        case AHEAD_OPEN_FAILED_1: unreadable = e1; return CONTENTS_UNREADABLE;
        default: unreadable = e2; return CONTENTS_UNREADABLE;
    }
}

EntryContents::~EntryContents() {
    endReadAhead(ahead);
    checkedFree(block1);
    checkedFree(block2);
}

bool EntryContents::ready() {
    if (block1 == nullptr)
        block1 = static_cast<unsigned char*>(checkedAlloc(SAME_BLOCK + 1));
    if (block2 == nullptr)
        block2 = static_cast<unsigned char*>(checkedAlloc(SAME_BLOCK));
    return block1 != nullptr && block2 != nullptr;
}

std::int32_t EntryContents::blocksOf(std::int32_t size) {
    return size > 0 ? size / SAME_BLOCK + 1 : 1;
}

// Opens the host file of entry of listing: a handle, or -1.
static int openEntry(const DirListing* listing, const DirEntry* entry) {
    char room[ENTRY_HOST_PATH];
    String longer;
    const char* path = listing->hostPathOf(entry, room, sizeof room, longer);
    return path != nullptr ? hostOpenHostPath(path) : -1;
}

// Two host files, read side by side until they differ or end.
int EntryContents::compareFiles(const DirEntry* e1, const DirEntry* e2) {
    int handle1 = openEntry(listing1, e1);
    int handle2 = handle1 > 0 ? openEntry(listing2, e2) : -1;
    int result = CONTENTS_UNREADABLE;
    if (handle1 < 0) {
        unreadable = e1;
    } else if (handle2 < 0) {
        unreadable = e2;
    } else {
        ContentsProgress progress(*this);
        switch (compareOpenFiles(handle1, handle2, block1, block2, &progress)) {
            case BYTES_SAME: result = CONTENTS_SAME; break;
            case BYTES_DIFFER: result = CONTENTS_DIFFER; break;
            case BYTES_STOPPED: result = CONTENTS_STOPPED; break;
            case BYTES_UNREADABLE_1: unreadable = e1; break;
            default: unreadable = e2; break;
        }
    }
    if (handle2 > 0)
        hostClose(handle2);
    if (handle1 > 0)
        hostClose(handle1);
    return result;
}

// A host file of fileListing against an archive member: the CRC-32 of the file's bytes,
// read block by block, against the member's stored one.
int EntryContents::compareWithMember(const DirListing* fileListing, const DirEntry* file,
                                     const DirEntry* member) {
    if (!member->crcKnown) {
        unreadable = member;
        return CONTENTS_UNREADABLE;
    }
    int handle = openEntry(fileListing, file);
    if (handle < 0) {
        unreadable = file;
        return CONTENTS_UNREADABLE;
    }
    CrcOfBytes crc(*this);
    int result = CONTENTS_SAME;
    for (;;) {
        std::int32_t got = hostRead(handle, block1, SAME_BLOCK);
        if (got < 0) {
            unreadable = file;
            result = CONTENTS_UNREADABLE;
            break;
        }
        if (got == 0)
            break;
        if (crc.agreed(block1, got) != 0) {
            result = CONTENTS_STOPPED;
            break;
        }
        if (got < SAME_BLOCK)
            break;
    }
    hostClose(handle);
    if (result == CONTENTS_SAME && ~crc.crc != member->crc32)
        result = CONTENTS_DIFFER;
    return result;
}

int EntryContents::compare(const DirEntry* e1, const DirEntry* e2) {
    unreadable = nullptr;
    const bool member1 = listing1->fromArchive;
    const bool member2 = listing2->fromArchive;
    if (member1 && member2) {
        ContentsProgress progress(*this);
        if (progress.step() != 0)
            return CONTENTS_STOPPED;
        if (!e1->crcKnown || !e2->crcKnown) {
            unreadable = !e1->crcKnown ? e1 : e2;
            return CONTENTS_UNREADABLE;
        }
        return e1->crc32 == e2->crc32 ? CONTENTS_SAME : CONTENTS_DIFFER;
    }
    if (member1)
        return compareWithMember(listing2, e2, e1);
    if (member2)
        return compareWithMember(listing1, e1, e2);
    const int found = takeAhead(e1, e2);
    return found >= 0 ? found : compareFiles(e1, e2);
}
