// The unified diff of two trees: one diff per pair of differing files, for patch -p1.
#pragma once

class String;
struct Run;

// True when run's loaded sides are two tree listings and a unified diff is asked for.
// Cannot fail.
bool wantsTreePatch(const Run& run);

// Writes the unified diff of run's two loaded tree listings: for each relative path, in
// byte order, whose files differ in their bytes, the diff of the two files with the
// headers "NAME1/path" and "NAME2/path" (NAME the last component of each tree's
// argument); a file on one side only against an empty side dated at the epoch; a file
// pair of which one holds a NUL byte as the line "Binary files A and B differ". Sets
// run.unifiedDifferent when it wrote anything. 0 when written (also when the pager
// stopped it); 1 for want of memory or an unreadable file, 2 for line ends that a
// unified diff cannot hold; the failed file's path is then in failedPath (its host path
// in the Linux view, which reads each file by the host path the walk found, however
// deep; else its DOS path), nothing reported yet.
int writeTreePatch(Run& run, String& failedPath);
