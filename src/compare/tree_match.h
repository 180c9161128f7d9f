// The comparison of two trees of the Linux view directory by directory, holding only
// the directories compared and the entries of the rows to list.
#pragma once

#include <cstdint>

#include "compare/diff_list.h"
#include "files/dir_listing.h"
#include "files/tree_walk.h"

class ProgressDisplay;
struct Settings;

// Results of compareTreeWalks.
constexpr int TREES_COMPARED = 0;
// The walk cannot give the rows of the whole trees' comparison, or ran into trouble
// (a root or a run out of memory): the trees are to be scanned and compared whole.
constexpr int TREES_WHOLE = 1;
// A key read from the display stopped the walk.
constexpr int TREES_STOPPED = 2;

// Fills list with the rows that compareDirectories gives for the listings of two whole
// trees, walking both trees a directory at a time (walk1 and walk2, started on root1
// and root2, each prepared by DirListing::prepareTree). root1 and root2 then keep the
// entries of the listed rows (differences, or every row under ALL_LINES), each under
// its position in its whole tree's index, for the listing; the warnings of the contents
// stage are held in list (DiffList::holdWarnings), and the walks keep the directories
// they could not read. A display (null: none) shows the stage texts of
// compareDirectories, dots that grow with the share of the trees walked, and under /D
// "Comparing the contents" with dots while the last rows are tested after the walk; the
// keyboard is polled at every directory pair and while a test is waited for, and a key
// stops the walk. TREES_COMPARED; TREES_STOPPED for a key; TREES_WHOLE when the trees
// hold two directories whose names differ only in the case of a-z (whose entries the
// whole comparison may pair across them), when a root cannot be read, a tree holds
// more entries than a listing takes, or memory runs out. On TREES_STOPPED and
// TREES_WHOLE list, root1 and root2 are cleared and nothing has been printed but the
// display's texts and dots.
int compareTreeWalks(DiffList& list, DirListing& root1, DirListing& root2, TreeWalk& walk1,
                     TreeWalk& walk2, const Settings* settings, ProgressDisplay* display);
