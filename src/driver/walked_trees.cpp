// The run of two trees of the Linux view compared directory by directory: when it is
// taken, the walk of the two trees, and the warnings of their load and comparison.
#include "driver/walked_trees.h"

#include "compare/tree_match.h"
#include "console/messages.h"
#include "console/packed_text.h"
#include "console/progress.h"
#include "console/report.h"
#include "driver/load_sides.h"
#include "driver/run.h"
#include "files/dir_listing.h"
#include "files/tree_walk.h"
#include "support/settings.h"

namespace {

// The pattern a directory side is scanned with: every entry in it.
const char ALL_FILES[] = "*.*";

// The root listing of the tree of side, prepared for its walk, or null when side is
// no directory or the listing cannot be had.
DirListing* rootOf(const CompareSide& side) {
    PathName probe(side.full.text());
    if (probe.memoryFailed || probe.classify() != Directory || probe.memoryFailed)
        return nullptr;
    probe.setName(ALL_FILES);
    if (probe.memoryFailed)
        return nullptr;
    DirListing* root = new DirListing;
    if (root == nullptr)
        return nullptr;
    root->linuxView = true;
    if (root->prepareTree(probe.full.text()) != 0) {
        delete root;
        return nullptr;
    }
    return root;
}

}  // namespace

int compareWalkedTrees(Run& run, ProgressDisplay* display) {
    const std::uint32_t flags = run.settings.flags;
    if ((flags & LINUX_VIEW) == 0 || (flags & RECURSE) == 0 || (flags & UNIFIED_DIFF) != 0)
        return NOT_WALKED;
    // The loading texts as loadBothSides shows them, named before anything classifies
    // the sides; each shows while its root is prepared.
    String loading1;
    String loading2;
    loadingText(loading1, run.side1, display);
    loadingText(loading2, run.side2, display);
    if (display != nullptr)
        display->show(loading1.text());
    DirListing* root1 = rootOf(run.side1);
    if (root1 != nullptr && display != nullptr)
        display->show(loading2.text());
    DirListing* root2 = root1 != nullptr ? rootOf(run.side2) : nullptr;
    if (root2 == nullptr) {
        delete root1;
        return NOT_WALKED;
    }
    TreeWalk walk1;
    TreeWalk walk2;
    const int compared =
        compareTreeWalks(run.diffList, *root1, *root2, walk1, walk2, &run.settings, display);
    if (compared != TREES_COMPARED) {
        delete root1;
        delete root2;
        return compared == TREES_STOPPED ? WALK_STOPPED : NOT_WALKED;
    }
    // As the loads and the comparison print them: each side's unreadable directories,
    // side 1's first, then what the contents stage could not read; the status line is
    // cleared before each, so that no warning is printed after its text.
    run.side1.takeWalkedTree(root1, walk1.unreadableFirst(), display);
    run.side2.takeWalkedTree(root2, walk2.unreadableFirst(), display);
    String text(&MSG_CONTENTS_UNREADABLE);
    for (const HeldWarning* w = run.diffList.heldWarnings; w != nullptr; w = w->next) {
        if (display != nullptr)
            display->show(nullptr);
        reportLine("Warning", w->name, 0, text.text());
    }
    run.diffList.dropHeldWarnings();
    return WALKED;
}
