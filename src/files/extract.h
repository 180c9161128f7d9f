// Extraction of an archive member through the command interpreter, in a private
// directory, into a copy that is read without a name.
#pragma once

#include "files/compare_side.h"

class ProgressDisplay;

// Room for the reason of a failed extraction, names included.
constexpr int EXTRACTION_FAILURE_SIZE = 160;

// Why an extraction gave no copy, as a short text ("" when it did not fail): the
// caller keeps one per run and hands it to extractMember.
struct ExtractionFailure {
    char text[EXTRACTION_FAILURE_SIZE] = "";
};

// Extracts member (a DOS name) from archive: the resulting side (reuse when given, else
// a new heap side the caller owns), which names the copy under the archive path, a
// backslash and the member name, and is shown under the member name (or under that path
// when a file of the member's name stands in the current directory); or null when not
// extracted (then why.text says why; "" after a success). The copy is read through the file
// services under the side's path until the side's deleteTemporary.
CompareSide* extractMember(CompareSide& archive, const char* member, CompareSide* reuse,
                           ProgressDisplay* display, ExtractionFailure& why);
