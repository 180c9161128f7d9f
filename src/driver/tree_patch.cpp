// The unified diff of two trees, file pair by file pair, each through the unified emitter.
//
// The files of each listing (every entry but a directory; the walk went into the
// directories one side lacks too, so their files are here) are sorted by their paths
// relative to the root and merged. Each path present on both sides is read twice over in
// blocks to tell whether the bytes differ; a differing pair is loaded as two texts,
// compared into a difference list of its own and written by listUnified, and all of it
// freed before the next pair, so memory stays that of one pair. A path on one side only
// is compared with an empty text, whose header line gives the epoch.
#include "driver/tree_patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compare/diff_list.h"
#include "console/packed_text.h"
#include "files/compare_side.h"
#include "files/dir_listing.h"
#include "listing/emitter.h"
#include "listing/listing.h"
#include "platform/dosfs.h"
#include "support/alloc.h"
#include "support/settings.h"
#include "text/hashed_text_file.h"
#include "driver/run.h"

namespace {

constexpr std::int32_t BLOCK = 65536;

// qsort order of entry references by source name, byte for byte. Cannot fail.
int bySourceName(const void* a, const void* b) {
    const DirEntry* x = *static_cast<DirEntry* const*>(a);
    const DirEntry* y = *static_cast<DirEntry* const*>(b);
    return std::strcmp(x->sourceName(), y->sourceName());
}

// The files of listing sorted by source name, as a new block of the checked allocator
// (caller frees) with their count in *count; null for want of memory.
DirEntry** sortedFiles(const DirListing& listing, std::int32_t* count) {
    *count = 0;
    DirEntry** files = static_cast<DirEntry**>(
        checkedAlloc(sizeof(DirEntry*) * (static_cast<std::size_t>(listing.count) + 1)));
    if (files == nullptr)
        return nullptr;
    for (DirEntry* entry = listing.first; entry != nullptr; entry = entry->next)
        if (!entry->isDirectory())
            files[(*count)++] = entry;
    std::qsort(files, static_cast<std::size_t>(*count), sizeof(DirEntry*), bySourceName);
    return files;
}

// The DOS path of entry of listing into out: the listing's directory part and the
// entry's DOS path within the tree. False when it does not fit.
bool dosPathOf(const DirListing& listing, const DirEntry* entry, char* out, int size) {
    const char* pattern = listing.full.text() != nullptr ? listing.full.text() : "";
    int root = 0;
    for (int i = 0; pattern[i] != '\0'; ++i)
        if (pattern[i] == '\\' || pattern[i] == '/' || (i == 1 && pattern[1] == ':'))
            root = i + 1;
    const int written =
        std::snprintf(out, static_cast<std::size_t>(size), "%.*s%s", root, pattern,
                      entry->treeDosPath());
    return written >= 0 && written < size;
}

// The last component of a tree's argument, without trailing separators ("." for none),
// into out. Cannot fail.
void treeName(const char* given, char* out, int size) {
    int end = given != nullptr ? static_cast<int>(std::strlen(given)) : 0;
    while (end > 1 && (given[end - 1] == '/' || given[end - 1] == '\\'))
        --end;
    int start = end;
    while (start > 0 && given[start - 1] != '/' && given[start - 1] != '\\')
        --start;
    if (end == start)
        std::snprintf(out, static_cast<std::size_t>(size), ".");
    else
        std::snprintf(out, static_cast<std::size_t>(size), "%.*s", end - start, given + start);
}

// What the bytes of one or two files tell.
struct FileFacts {
    bool differ = false;  // the two files' bytes differ (always for one file)
    bool binary = false;  // one of them holds a NUL byte
};

// The path a file of a tree is read by, of any length: room on the stack, and a block
// for a longer one.
struct TreeFile {
    TreeFile() { room[0] = '\0'; }
    char room[HOST_PATH_MAX];  // a DOS path that does not fit is left here cut
    String longer;
    const char* path = nullptr;  // in room or longer; null for a side without the file
    // The path a failure names: the path, else what room holds. Cannot fail.
    const char* named() const { return path != nullptr ? path : room; }
};

// Finds the path of entry of listing into *file: its host path in the Linux view, else its
// DOS path. False when it cannot be had (a DOS path that does not fit, no memory).
bool findPath(const DirListing& listing, const DirEntry* entry, bool linuxView,
              TreeFile* file) {
    if (linuxView)
        file->path = listing.hostPathOf(entry, file->room, sizeof file->room, file->longer);
    else
        file->path = dosPathOf(listing, entry, file->room, sizeof file->room) ? file->room
                                                                              : nullptr;
    return file->path != nullptr;
}

// Opens a file of a tree for reading: by its host path in the Linux view, else by its DOS
// path. A handle, or -1.
int openTreeFile(const char* path, bool linuxView) {
    return linuxView ? hostOpenHostPath(path) : hostOpenRead(path);
}

// Reads the file of path2 (null for none) beside that of path1 (null for none) into
// facts. 0; 1 when a file cannot be opened or read, *failedOne then 1 or 2.
int readFacts(const char* path1, const char* path2, bool linuxView, FileFacts* facts,
              int* failedOne) {
    const char* paths[2] = {path1, path2};
    int handles[2] = {-1, -1};
    char* buffers[2] = {nullptr, nullptr};
    int result = 0;
    for (int s = 0; s < 2 && result == 0; ++s) {
        if (paths[s] == nullptr)
            continue;
        handles[s] = openTreeFile(paths[s], linuxView);
        buffers[s] = static_cast<char*>(checkedAlloc(BLOCK));
        if (handles[s] < 0 || buffers[s] == nullptr) {
            *failedOne = s + 1;
            result = 1;
        }
    }
    facts->differ = path1 == nullptr || path2 == nullptr;
    bool ended[2] = {path1 == nullptr, path2 == nullptr};
    while (result == 0 && !(ended[0] && ended[1])) {
        std::int32_t got[2] = {0, 0};
        for (int s = 0; s < 2; ++s) {
            if (ended[s])
                continue;
            got[s] = hostRead(handles[s], buffers[s], BLOCK);
            if (got[s] < 0) {
                *failedOne = s + 1;
                result = 1;
                break;
            }
            ended[s] = got[s] == 0;
            if (std::memchr(buffers[s], '\0', static_cast<std::size_t>(got[s])) != nullptr)
                facts->binary = true;
        }
        if (result == 0 && !facts->differ &&
            (got[0] != got[1] ||
             std::memcmp(buffers[0], buffers[1], static_cast<std::size_t>(got[0])) != 0))
            facts->differ = true;
        if (!facts->differ && ended[0] != ended[1])
            facts->differ = true;
    }
    for (int s = 0; s < 2; ++s) {
        if (handles[s] >= 0)
            hostClose(handles[s]);
        checkedFree(buffers[s]);
    }
    return result;
}

// Loads the text of side, the file of one side of a pair: in the Linux view by hostPath
// as it stands (never through the DOS view, which reaches no path of HOST_PATH_MAX bytes
// or more, and whose cut of the side's path is no host path), else as any side loads.
// 0, or 1 when it cannot be loaded.
int loadTreeText(Run& run, CompareSide& side, const char* hostPath, bool linuxView) {
    if (!linuxView)
        return side.load(&run.settings, nullptr) != 0 || side.text == nullptr ? 1 : 0;
    side.text = new HashedTextFile;
    if (side.text == nullptr)
        return 1;
    side.text->hostPath.assign(hostPath);
    if (side.text->hostPath.text() == nullptr)
        return 1;
    return side.text->load(side.full.text(), &run.settings, nullptr) != 0 ? 1 : 0;
}

// Writes the diff of one path: path1 or path2 null for a side without the file. 0, 1 or
// 2 as writeTreePatch gives them, *failedOne naming the side (1 or 2).
int writePair(Run& run, const char* path1, const char* path2, const char* name1,
              const char* name2, int* failedOne) {
    const bool linuxView = (run.settings.flags & LINUX_VIEW) != 0;
    FileFacts facts;
    if (readFacts(path1, path2, linuxView, &facts, failedOne) != 0)
        return 1;
    if (!facts.differ)
        return 0;
    run.unifiedDifferent = true;
    if (facts.binary) {
        std::printf("Binary files %s and %s differ\n", name1, name2);
        run.pager.step();
        return 0;
    }
    CompareSide side1(path1);
    CompareSide side2(path2);
    CompareSide* sides[2] = {&side1, &side2};
    const char* paths[2] = {path1, path2};
    for (int s = 0; s < 2; ++s) {
        *failedOne = s + 1;
        if (paths[s] != nullptr) {
            if (loadTreeText(run, *sides[s], paths[s], linuxView) != 0)
                return 1;
        } else {
            sides[s]->text = new HashedTextFile;  // the empty side
            if (sides[s]->text == nullptr)
                return 1;
        }
    }
    *failedOne = 2;
    DiffList* list = new DiffList;
    if (list == nullptr || list->compareSides(side1, side2, &run.settings, nullptr) != 0) {
        delete list;
        return 1;
    }
    ListingState listing(*list, run.settings, run.reportStyle, run.pager);
    listing.headerNames[0] = name1;
    listing.headerNames[1] = name2;
    listing.headerEpoch[0] = path1 == nullptr;
    listing.headerEpoch[1] = path2 == nullptr;
    const ListingSides listed = {side1, side1, side2, false};
    const int written = listUnified(listing, listed);
    delete list;
    return written;
}

}  // namespace

// See tree_patch.h.
bool wantsTreePatch(const Run& run) {
    return (run.settings.flags & UNIFIED_DIFF) != 0 && run.side1.listing != nullptr &&
           run.side2.listing != nullptr && run.side1.listing->tree && run.side2.listing->tree &&
           !run.side1.listing->fromArchive && !run.side2.listing->fromArchive;
}

// See tree_patch.h.
int writeTreePatch(Run& run, String& failedPath) {
    const bool linuxView = (run.settings.flags & LINUX_VIEW) != 0;
    const DirListing& listing1 = *run.side1.listing;
    const DirListing& listing2 = *run.side2.listing;
    std::int32_t count1 = 0;
    std::int32_t count2 = 0;
    DirEntry** files1 = sortedFiles(listing1, &count1);
    DirEntry** files2 = sortedFiles(listing2, &count2);
    char top1[HOST_PATH_MAX];
    char top2[HOST_PATH_MAX];
    treeName(run.given != nullptr ? run.given[0] : nullptr, top1, sizeof top1);
    treeName(run.given != nullptr ? run.given[1] : nullptr, top2, sizeof top2);
    int result = files1 == nullptr || files2 == nullptr ? 1 : 0;
    std::int32_t i1 = 0;
    std::int32_t i2 = 0;
    while (result == 0 && !run.pager.stopped && (i1 < count1 || i2 < count2)) {
        int order = i1 >= count1 ? 1
                    : i2 >= count2
                        ? -1
                        : std::strcmp(files1[i1]->sourceName(), files2[i2]->sourceName());
        const DirEntry* entry = order <= 0 ? files1[i1] : files2[i2];
        TreeFile file1;
        TreeFile file2;
        bool fits = true;
        if (order <= 0)
            fits = findPath(listing1, files1[i1++], linuxView, &file1);
        if (order >= 0)
            fits = findPath(listing2, files2[i2++], linuxView, &file2) && fits;
        const char* path1 = file1.path;
        const char* path2 = file2.path;
        const char* named1 = file1.named();
        const char* named2 = file2.named();
        String name1;
        String name2;
        name1.setConcat(top1, "/", entry->sourceName());
        name2.setConcat(top2, "/", entry->sourceName());
        int failedOne = 1;
        if (!fits || name1.text() == nullptr || name2.text() == nullptr)
            result = 1;
        else
            result = writePair(run, path1, path2, name1.text(), name2.text(), &failedOne);
        if (result != 0)
            failedPath.assign(failedOne == 1 && order <= 0 ? named1
                              : order >= 0                 ? named2
                                                           : named1);
    }
    checkedFree(files1);
    checkedFree(files2);
    return result;
}
