// The exit code of the process, from whether the run met trouble and found a difference.
#pragma once

#include "support/settings.h"

// Exit codes under /E and /L (without them only 0 and 1 occur: 1 for trouble, else 0).
constexpr int EXIT_SAME = 0;       // the two sides have no difference
constexpr int EXIT_DIFFERENT = 1;  // a difference was found and listed
constexpr int EXIT_TROUBLE = 2;    // anything that kept the run from its answer

// Gives the exit code of a run. trouble is true for every end that is not a printed
// listing (help, usage, a rejected option, a pairing error, a failed load, a stop from
// the keyboard, a failed write); different is true when the difference list holds a
// difference; incomplete is true when the list lacks rows for want of memory. Without
// /E in settings: 1 for trouble, else 0, whatever the list holds. With /E (so only when
// it was read before the end came): 2 for trouble or an incomplete list,
// which can tell neither "same" nor "different" for sure, else 1 when different, else
// 0. The Linux view (/L) and the unified diff (/U) give the codes of /E too. Cannot fail.
int exitStatus(const Settings& settings, bool trouble, bool different, bool incomplete);
