// The walk of a tree of the Linux view directory by directory, in the order of its
// listing, holding only the directories still to read (see tree_walk.h).
#include "files/tree_walk.h"

#include <cstdlib>
#include <cstring>

#include "support/run_sort.h"

// A directory found and not yet read, or one that could not be read.
struct PendingDirectory : public HeapObject {
    // The directory as the tree names it: its path, DOS path and the length of its
    // parent's path; null for the root.
    DirEntry* entry = nullptr;
    // Its place in the found order of each directory from the root down (depth of
    // them): what orders the directories of a scan of the whole tree, level by level.
    std::int32_t* place = nullptr;
    std::int32_t depth = 0;
    PendingDirectory* next = nullptr;  // in the chain of unreadable directories
    ~PendingDirectory() {
        delete entry;
        checkedFree(place);
    }
};

// compareEntries' order of directories: compareParents compares the paths with their
// "/" byte for byte, the shorter first when one begins the other, as strcmp does.
int compareDirectoryPaths(const char* a, const char* b) {
    if (a[0] == '\0' || b[0] == '\0')
        return a[0] == b[0] ? 0 : (a[0] == '\0' ? -1 : 1);
    for (;; ++a, ++b) {
        const unsigned x = *a != '\0' ? static_cast<unsigned char>(*a) : '/';
        const unsigned y = *b != '\0' ? static_cast<unsigned char>(*b) : '/';
        if (x != y)
            return x < y ? -1 : 1;
        if (*a == '\0' || *b == '\0')
            return *a == *b ? 0 : (*a == '\0' ? -1 : 1);
    }
}

// The path of a pending directory, "" for the root.
static const char* pathOf(const PendingDirectory* pending) {
    return pending->entry != nullptr ? pending->entry->sourceName() : "";
}

TreeWalk::~TreeWalk() {
    for (std::int32_t k = 0; k < heapCount; ++k)
        delete heap[k];
    checkedFree(heap);
    while (unreadable != nullptr) {
        PendingDirectory* next = unreadable->next;
        delete unreadable;
        unreadable = next;
    }
    if (searches != nullptr)
        hostFreeSearchTable(searches);
}

bool TreeWalk::push(PendingDirectory* pending) {
    if (heapCount >= heapRoom) {
        const std::int32_t room = heapRoom > 0 ? heapRoom * 2 : 64;
        PendingDirectory** more = static_cast<PendingDirectory**>(
            checkedAlloc(sizeof(PendingDirectory*) * static_cast<std::size_t>(room)));
        if (more == nullptr) {
            delete pending;
            return false;
        }
        if (heapCount > 0)
            std::memcpy(more, heap, sizeof(PendingDirectory*) * static_cast<std::size_t>(heapCount));
        checkedFree(heap);
        heap = more;
        heapRoom = room;
    }
    // Sift up: a parent never comes after its children.
    std::int32_t at = heapCount++;
    while (at > 0) {
        const std::int32_t up = (at - 1) / 2;
        if (compareDirectoryPaths(pathOf(heap[up]), pathOf(pending)) <= 0)
            break;
        heap[at] = heap[up];
        at = up;
    }
    heap[at] = pending;
    return true;
}

PendingDirectory* TreeWalk::pop() {
    if (heapCount == 0)
        return nullptr;
    PendingDirectory* top = heap[0];
    PendingDirectory* moved = heap[--heapCount];
    std::int32_t at = 0;
    for (;;) {
        std::int32_t child = 2 * at + 1;
        if (child >= heapCount)
            break;
        if (child + 1 < heapCount &&
            compareDirectoryPaths(pathOf(heap[child + 1]), pathOf(heap[child])) < 0)
            ++child;
        if (compareDirectoryPaths(pathOf(heap[child]), pathOf(moved)) >= 0)
            break;
        heap[at] = heap[child];
        at = child;
    }
    if (heapCount > 0)
        heap[at] = moved;
    return top;
}

int TreeWalk::start(const DirListing& listing) {
    root = &listing;
    const char* pattern = listing.full.text() != nullptr ? listing.full.text() : "";
    const std::size_t rootLength = DirListing::directoryPartOf(pattern);
    if (rootLength > 0) {
        rootDir.assign(pattern, static_cast<int>(rootLength));
        if (rootDir.text() == nullptr)
            return 1;
    }
    searches = hostNewSearchTable();
    if (searches == nullptr)
        return 1;
    // push deletes the root's entry when it cannot keep it.
    PendingDirectory* top = new PendingDirectory;
    return top != nullptr && push(top) ? 0 : 1;
}

const char* TreeWalk::nextPath() const {
    return heapCount > 0 ? pathOf(heap[0]) : nullptr;
}

// A pending directory for the subdirectory entry found at position of the directory
// within: a copy of the entry's names, and within's place with position after it.
// Null when it cannot be allocated.
static PendingDirectory* pendingOf(const DirEntry* entry, const PendingDirectory* within,
                                   std::int32_t position) {
    PendingDirectory* pending = new PendingDirectory;
    if (pending == nullptr)
        return nullptr;
    FindRecord record = {};
    pending->entry = new DirEntry(record);
    pending->place = static_cast<std::int32_t*>(
        checkedAlloc(sizeof(std::int32_t) * static_cast<std::size_t>(within->depth + 1)));
    const char* dosPath = entry->treeDosPath();
    if (pending->entry == nullptr || pending->place == nullptr ||
        !pending->entry->setSourceName(entry->sourceName()) ||
        !pending->entry->setDosPath(dosPath, std::strlen(dosPath))) {
        delete pending;
        return nullptr;
    }
    DirEntry* copy = pending->entry;
    std::memcpy(copy->name, entry->name, sizeof copy->name);
    copy->attributes = entry->attributes;
    copy->parentLength = entry->parentLength;
    if (within->depth > 0)
        std::memcpy(pending->place, within->place,
                    sizeof(std::int32_t) * static_cast<std::size_t>(within->depth));
    pending->place[within->depth] = position;
    pending->depth = within->depth + 1;
    return pending;
}

int TreeWalk::readNext(DirListing& level) {
    PendingDirectory* next = pop();
    if (next == nullptr)
        return TREE_DIRECTORY_NO_MEMORY;
    const char* dir = rootDir.text() != nullptr ? rootDir.text() : "";
    int read = level.readTreeDirectory(searches, dir, root->rootHostPath(), next->entry);
    if (read == TREE_DIRECTORY_READ || read == TREE_DIRECTORY_FAILED) {
        entries += level.count;
        if (entries > level.entryLimit())
            read = TREE_DIRECTORY_TOO_MANY;
    }
    std::int32_t position = 0;
    for (const DirEntry* e = level.first;
         e != nullptr && (read == TREE_DIRECTORY_READ || read == TREE_DIRECTORY_FAILED);
         e = e->next, ++position) {
        if (!e->isDirectory())
            continue;
        PendingDirectory* pending = pendingOf(e, next, position);
        if (pending == nullptr || !push(pending))
            read = TREE_DIRECTORY_NO_MEMORY;
    }
    if (read == TREE_DIRECTORY_FAILED) {
        if (next->entry != nullptr)
            next->entry->unreadable = true;
        next->next = unreadable;
        unreadable = next;
        ++unreadableCount;
        unreadableSorted = false;
    } else {
        delete next;
    }
    return read;
}

// qsort order of unreadable directories: as a scan of the whole tree reaches them,
// the shallower first, those of one depth by their places from the root down.
static int byScanOrder(const void* a, const void* b) {
    const PendingDirectory* x = *static_cast<PendingDirectory* const*>(a);
    const PendingDirectory* y = *static_cast<PendingDirectory* const*>(b);
    if (x->depth != y->depth)
        return x->depth < y->depth ? -1 : 1;
    for (std::int32_t k = 0; k < x->depth; ++k)
        if (x->place[k] != y->place[k])
            return x->place[k] < y->place[k] ? -1 : 1;
    return 0;
}

const DirEntry* TreeWalk::unreadableFirst() {
    if (unreadable == nullptr)
        return nullptr;
    if (!unreadableSorted) {
        PendingDirectory** table = static_cast<PendingDirectory**>(checkedAlloc(
            sizeof(PendingDirectory*) * static_cast<std::size_t>(unreadableCount)));
        if (table != nullptr) {
            std::int32_t n = 0;
            for (PendingDirectory* p = unreadable; p != nullptr; p = p->next)
                table[n++] = p;
            sortRuns(table, static_cast<std::size_t>(n), byScanOrder);
            for (std::int32_t k = 0; k < n; ++k)
                table[k]->next = k + 1 < n ? table[k + 1] : nullptr;
            unreadable = table[0];
            checkedFree(table);
            unreadableSorted = true;
        }
    }
    // The entries are chained in the same order, for the warnings.
    for (PendingDirectory* p = unreadable; p != nullptr; p = p->next)
        if (p->entry != nullptr)
            p->entry->next = p->next != nullptr ? p->next->entry : nullptr;
    return unreadable->entry;
}
