// The contents test of two paired directory entries: two host files read side by side,
// a file's CRC-32 against an archive member's, or two members' stored CRC-32 values.
#include "compare/entry_contents.h"

#include "console/progress.h"
#include "platform/dosfs.h"
#include "support/alloc.h"
#include "text/crc.h"
#include "text/same_bytes.h"

// Longest host path of an entry opened for its contents: the host's PATH_MAX.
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

EntryContents::~EntryContents() {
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
    char path[ENTRY_HOST_PATH];
    if (listing->hostPathOf(entry, path, sizeof path) != 0)
        return -1;
    return hostOpenHostPath(path);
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
    return compareFiles(e1, e2);
}
