// Extraction of an archive member through the command interpreter.
#pragma once

#include "files/compare_side.h"

class ProgressDisplay;

// Gives p the first numbered extension (.000, .100, ... .999) under which no file
// exists: 0, or -1 when all are taken.
int findFreeExtension(PathName& p);

// Extracts member from archive into the current directory; the resulting side (reuse
// when given, else a new heap side the caller owns), or null when not extracted (then
// extractionFailure says why). After a side is given, the directory lock is held until
// releaseExtractionDirectory, and the copy is deleted by the side's deleteTemporary.
CompareSide* extractMember(CompareSide& archive, const char* member, CompareSide* reuse,
                           ProgressDisplay* display);
// Why the last extractMember gave null, as a short text ("" when it did not fail).
const char* extractionFailure();
// Gives the directory lock of an extraction back once the sides are open; nothing
// happens when none is held. Cannot fail.
void releaseExtractionDirectory();
// Undoes what runs killed in the current directory left (told by their journals) and
// says so in one warning line each, unless another run holds the directory now (it does
// the same before it extracts). Cannot fail.
void recoverInterruptedRuns();
// Test hook: the longest wait for another run's directory lock, in milliseconds;
// negative: the default.
void setExtractionLockWait(int ms);
