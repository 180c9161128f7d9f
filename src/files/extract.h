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
// Before the pairing: undoes what runs killed in the current directory left (told by
// their journals), saying so in one warning line each. When the arguments may pair a
// file with an archive member (second names a .ZIP archive, first does not), it also
// takes the directory lock now, waiting for another run with a text on the display, so
// that no other run's extraction moves a file away while this run pairs and loads;
// releaseExtractionDirectory gives it back. Cannot fail: a lock not had is reported by
// the extraction, which then does not wait again.
void prepareExtraction(const char* first, const char* second, ProgressDisplay* display);
// Test hook: the longest wait for another run's directory lock, in milliseconds;
// negative: the default.
void setExtractionLockWait(int ms);
