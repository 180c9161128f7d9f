// The paths the Linux view shows for the two sides: the arguments as the user wrote them.
#pragma once

#include "files/compare_side.h"
#include "support/settings.h"

// Fills shown[0] and shown[1] with the host paths the Linux view names side 1 and side 2
// by, after pairing: each argument as given (relative stays relative), "/" after a
// directory; a file carried into a directory as that directory's argument, "/" and the
// host name found there; the .BAK partner of a single file by its host name beside the
// argument; a member extracted from an archive as the archive's argument, "/" and the
// name it was found by. arguments and dosPaths hold the count (1 or 2) path arguments as
// given and as the door turned them into DOS paths. 0 when filled; 1 when a text cannot
// be allocated (an error naming the argument has then been reported in style).
int shownHostPaths(ReportStyle style, int count, char* const* arguments, char* const* dosPaths,
                   const PathName& first, const CompareSide& side2, String shown[2]);
