// The run driver: pairing, loading, comparing and listing, then the exit code.
#pragma once

// Carries one run for the path arguments (count >= 1), given as DOS paths and, for the
// names the Linux view shows, as the user wrote them; gives the exit code: 0 when the
// listing was printed, 1 for every other end.
int runDriver(int count, char** paths, char* const* arguments);
