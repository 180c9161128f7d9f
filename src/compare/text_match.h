// The two passes of text line matching, shared between their source files.
#pragma once

#include <cstdint>

class DiffList;
class HashedTextFile;

// Second pass: walks both linked line tables from the top and appends one record per
// listing row to list (late links are written into the tables). Cannot fail; the
// results of append are ignored, so a full memory only loses rows.
void emitTextRows(DiffList& list, HashedTextFile* text1, HashedTextFile* text2);
