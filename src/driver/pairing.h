// Pairing of the one or two path arguments into the first path and side 2.
#pragma once

#include "files/compare_side.h"

class ProgressDisplay;

// Fills first (from argument 1) and side2; 0 when paired, 1 when an error has been
// reported (the run then ends with exit code 1). second may be null. given, when not
// null (the Linux view), holds the arguments as the user wrote them, which the error
// lines then name instead of the DOS paths.
int pairArguments(const char* firstArgument, const char* secondArgument, PathName& first,
                  CompareSide& side2, ProgressDisplay* display,
                  const char* const* given = nullptr);
