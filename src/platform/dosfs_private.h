// Helpers shared by the files of the host layer: resolution of DOS paths to host paths
// and the matching of one DOS name component in a host directory.
#pragma once

#include <cstddef>

#include "platform/dosfs.h"

// Longest host file name (NAME_MAX) plus its NUL.
constexpr int HOST_NAME_BUFFER = 256;

// Finds the host entry of the directory hostDir (a host path; empty means the current
// directory) that component names: the host name equal to it byte for byte (found
// without reading the directory); else the one host name equal to it ignoring the case
// of a-z, when exactly one is; else, when component fits in 8.3 (isLongComponent),
// the entry whose DOS name (alias or kept cut, see dosfs_aliases.cpp) it is. A longer
// component is never cut, and a cut that several entries share names none of them. Returns 0 and the host name in out, or 1 when nothing matches, the
// directory cannot be read or out is too small.
int hostMatchName(const char* hostDir, const char* component, char* out, int size);

// The cut of the host name of a directory entry: dosNameOf, except that a name other
// than "." and ".." whose cut would read "." or ".." (". " for one) has none, so it
// can never stand for the directory itself or its parent.
void entryCutOf(const char* hostName, char out[13]);

// The entries of one host directory with the DOS name of each (dosfs_aliases.cpp).
struct DirNames {
    int count;
    char** hostNames;      // in byte order
    char (*dosNames)[13];  // the DOS name of each host name; empty when it has none
};

// Reads the directory hostDir (empty: the current directory) into names. Returns 0; 1
// when the directory cannot be read; 2 when memory runs out. On failure names holds
// nothing. A table that was filled is released with freeDirNames.
int loadDirNames(const char* hostDir, DirNames* names);
// Releases what loadDirNames gave; names is empty afterwards. Cannot fail.
void freeDirNames(DirNames* names);
// The index of hostName in names, or -1 when it is not there.
int findHostName(const DirNames* names, const char* hostName);
// The index of the entry whose DOS name is dosName, or -1 when there is none.
int findDosName(const DirNames* names, const char* dosName);
// The DOS name of the entry hostName of the directory hostDir. Returns 0 with the name
// in out; 1 when the entry is not there, has no DOS name or the directory cannot be
// read; 2 when memory runs out.
int entryDosName(const char* hostDir, const char* hostName, char out[13]);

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
// resolveDosPath by the names the directories hold now, without the entries kept at the
// door: for the extraction, which moves files of the current directory aside and back
// under their DOS names while the run's paths keep naming what the door found.
int resolveDosPathAsItIs(const char* dosPath, char* hostPath, int size, ResolvedPath* result);

// Opens the host path with the flags of open, whatever its length (dosfs_files.cpp): a
// path shorter than HOST_PATH_MAX goes to open as it stands; a longer one is opened piece
// by piece from one directory to the next (openat), none of the pieces reaching
// HOST_PATH_MAX. The descriptor; -1 with errno set when open or a piece fails, ENOMEM
// when the copy of a long path cannot be allocated (nothing is then held).
int openHostPathAnyLength(const char* path, int flags);

// Joins dir and name into out with one "/" between them (an empty dir gives name alone).
// Returns 0, or 1 when the result does not fit in size bytes.
int joinHostPath(const char* dir, const char* name, char* out, int size);

// The held files: files open without a name, read through the file services under a
// DOS path text that names no host file (an extracted copy, under the archive path, a
// backslash and the member name: no host path leads through a regular file; a stream's
// copy, see stream_copy.h). Opening such a text gives a handle of its own on the file,
// with a position of its own; deleting it closes the file; its status is a file. Up to
// three are held at once (two sides and an archive member). hostHoldFile takes fd over:
// 0, or 1 when the text is held already, every slot is taken or the text does not fit
// (fd stays the caller's).
int hostHoldFile(int fd, const char* dosPath);
// Closes the file held under dosPath, if any; handles opened on it stay readable.
// Cannot fail.
void hostReleaseHeldFile(const char* dosPath);
// True when dosPath is the text a held file is held under.
bool hostIsHeldPath(const char* dosPath);

// True when component is longer than a DOS name allows: more than 8 characters before
// its last dot or more than 3 after it (blanks and tabs not counted). Such a name is
// never cut to reach an entry; a name with "*" or "?" is a pattern and never long.
bool isLongComponent(const char* component, std::size_t length);

// The entries found for the program's DOS paths, kept for the run (dosfs_kept.cpp).
// Records that the DOS path dosPath names the host entry hostPath, or nothing when
// hostPath is null, for the current directory as it is now; a record of the same DOS
// path is replaced. Does nothing when the path does not fit. Cannot fail otherwise.
void keepHostEntry(const char* dosPath, const char* hostPath);
constexpr int KEPT_NONE = 0;     // no record is a beginning of the path
constexpr int KEPT_FOUND = 1;    // hostPath holds the record's host path, *rest the text
                                 // of dosPath after the recorded part
constexpr int KEPT_NOTHING = 2;  // the recorded part names nothing
// The longest record whose DOS path the components of dosPath begin with (compared
// as the program writes them: upper case, without blanks, "." skipped, any drive).
int keptPrefix(const char* dosPath, const char** rest, char* hostPath, int size);
// Drops every record (for tests). Cannot fail.
void forgetKeptEntries();
