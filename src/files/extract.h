// Extraction of an archive member through the command interpreter.
#pragma once

#include "files/compare_side.h"

class ProgressDisplay;

// Gives p the first numbered extension (.000, .100, ... .999) under which no file
// exists: 0, or -1 when all are taken.
int findFreeExtension(PathName& p);

// Extracts member from archive into the current directory; the resulting side (reuse
// when given, else a new heap side the caller owns), or null when not extracted.
CompareSide* extractMember(CompareSide& archive, const char* member, CompareSide* reuse,
                           ProgressDisplay* display);
