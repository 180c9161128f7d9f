// Two trees of the Linux view compared directory by directory, for a run that lists them.
#pragma once

struct Run;
class ProgressDisplay;

// Results of compareWalkedTrees.
constexpr int NOT_WALKED = 0;    // nothing was done: load and compare the sides as usual
constexpr int WALKED = 1;        // the sides hold the rows to list
constexpr int WALK_STOPPED = 2;  // a key stopped the walk

// Compares the two sides of run as trees walked a directory pair at a time
// (compareTreeWalks) when the run allows it and the walk gives the rows of the whole
// comparison: the Linux view with /R, two directories and no unified diff. A display
// (null: none) shows the loading texts of both sides as loadBothSides shows them, then
// compareTreeWalks' stage texts and dots. WALKED when so: the sides then hold the
// entries of the rows to list and run's difference list the rows, as loading and
// comparing them would leave them, and the warnings of their loading and comparison
// have been printed in the same order, the status line cleared before each.
// WALK_STOPPED when a key read from the display stopped the walk: then nothing is held
// or printed but the display's texts and dots, and the run ends as a stopped comparison
// does. NOT_WALKED when the run is to load and compare the sides as usual (the display
// may have shown texts, which that shows anew). Memory grows with the directories still
// to walk and the rows listed, not with the trees' entries.
int compareWalkedTrees(Run& run, ProgressDisplay* display);
