// The two passes of text line matching, shared between their source files.
#pragma once

class DiffList;
class HashedTextFile;

// Second pass: walks both linked line tables from the top and appends one record per
// listing row to list (late links are written into the tables). Cannot fail; the
// results of append are ignored, so a full memory only loses rows.
void emitTextRows(DiffList& list, HashedTextFile* text1, HashedTextFile* text2);

// Lets compareText use an index of text 2 to find lines (1, the default) or makes it
// scan line by line (0). The rows are the same either way; tests switch it off to
// compare the two. Cannot fail.
void allowLineIndex(int allowed);
