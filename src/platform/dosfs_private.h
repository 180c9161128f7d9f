// Helpers shared by the files of the host layer: resolution of DOS paths to host paths
// and the matching of one DOS name component in a host directory.
#pragma once

#include <cstddef>

// Longest host path the layer builds: the host's PATH_MAX, the most the kernel accepts.
constexpr int HOST_PATH_MAX = 4096;
// Longest host file name (NAME_MAX) plus its NUL.
constexpr int HOST_NAME_BUFFER = 256;

// Finds the host entry of the directory hostDir (a host path; empty means the current
// directory) whose DOS name is that of component. Preference: the host name equal to
// component byte for byte (found without reading the directory), then one equal to it
// ignoring the case of a-z, then the first in byte order of host names. Returns 0 and
// the host name in out, or 1 when no entry has that DOS name or out is too small.
int hostMatchName(const char* hostDir, const char* component, char* out, int size);

// The outcome of resolving a DOS path.
struct ResolvedPath {
    int lastStart;    // offset in the host path of its last component; -1 when there is
                      // none (a root, the current directory, a trailing separator)
    bool lastFound;   // the last component matched an existing host entry
};

// Resolves dosPath into hostPath (size bytes). Every component before the last must
// match; the last one, when nothing matches it, is taken as its DOS name. Returns 0 and
// fills result, or 1 when a directory is missing or the host path does not fit.
int resolveDosPath(const char* dosPath, char* hostPath, int size, ResolvedPath* result);

// Joins dir and name into out with one "/" between them (an empty dir gives name alone).
// Returns 0, or 1 when the result does not fit in size bytes.
int joinHostPath(const char* dir, const char* name, char* out, int size);
