// One side's walk of a directory tree of the Linux view, one directory at a time.
#pragma once

#include <cstdint>

#include "files/dir_listing.h"

struct PendingDirectory;

// Negative, 0 or positive as the directory of path a (within a tree, "" for the root)
// comes before, is, or comes after that of path b in the tree's listing: the root
// first, then as strcmp orders the paths with a "/" after each. Cannot fail.
int compareDirectoryPaths(const char* a, const char* b);

// Walks a tree directory by directory in the order in which its entries sort in a
// listing of the whole tree (compareEntries): the root first, then each subdirectory
// by its path, a path taken as its bytes with a "/" after it, so that "a-c" comes
// before "a" and "a/b" ("a-c/" before "a/"). The subdirectories found so far and not
// yet read wait in a heap ordered so; the next directory read is always the first of
// them, and every directory found later lies within one already read, after it. So
// the walk holds the directory it reads and the paths still to read, never the whole
// tree. Each directory's entries are those a scan of the whole tree gives it
// (DirListing::readTreeDirectory), named by their paths within the tree. A directory
// that cannot be read is kept, with its place in the order of a scan of the whole tree
// (which goes level by level), for the warnings of unreadableFirst.
class TreeWalk {
public:
    TreeWalk() = default;
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;
    ~TreeWalk();

    // Starts the walk of the tree of root, prepared by DirListing::prepareTree, with
    // the root as the next directory to read. 0; 1 when the search table or the
    // root's place cannot be allocated (then nothing is held).
    int start(const DirListing& root);
    // The path within the tree of the next directory to read ("" for the root), null
    // when none is left. Cannot fail.
    const char* nextPath() const;
    // Reads the next directory into level (empty, its linuxView set), with its entries
    // in found order; its subdirectories (not links) join those still to read. One of
    // DirListing::readTreeDirectory's codes: on TREE_DIRECTORY_FAILED the directory is
    // kept as unreadable and its entries found before the failure stay in level;
    // TREE_DIRECTORY_TOO_MANY when the tree holds more entries than level.entryLimit()
    // so far. On _NO_MEMORY and _TOO_MANY the walk must end.
    int readNext(DirListing& level);
    // The directories that could not be read, in the order of a scan of the whole tree,
    // chained by their next, as entries named like the tree's own entries of them; null
    // for none. Sorts them on the first call; cannot fail (unsorted without memory).
    const DirEntry* unreadableFirst();

    std::int64_t entries = 0;  // entries read so far, all directories together

private:
    bool push(PendingDirectory* pending);
    PendingDirectory* pop();

    const DirListing* root = nullptr;
    HostSearchTable* searches = nullptr;
    String rootDir;                        // the DOS directory part of the root's pattern
    PendingDirectory** heap = nullptr;     // the directories still to read, a binary heap
    std::int32_t heapCount = 0;
    std::int32_t heapRoom = 0;
    PendingDirectory* unreadable = nullptr;  // directories that could not be read
    std::int32_t unreadableCount = 0;
    bool unreadableSorted = false;
};
