// Two trees of the Linux view compared directory by directory, for a run that lists them.
#pragma once

struct Run;
class ProgressDisplay;

// Compares the two sides of run as trees walked a directory pair at a time
// (compareTreeWalks) when the run allows it and the walk gives the rows of the whole
// comparison: the Linux view with /R, two directories, no unified diff and no display
// (whose stages and dots follow the whole listings). The sides then hold the entries
// of the rows to list and run's difference list the rows, as loading and comparing
// them would leave them, and the warnings of their loading and comparison have been
// printed in the same order. True when so; false when nothing was done and the run is
// to load and compare the sides as usual. Memory grows with the directories still to
// walk and the rows listed, not with the trees' entries.
bool compareWalkedTrees(Run& run, ProgressDisplay* display);
