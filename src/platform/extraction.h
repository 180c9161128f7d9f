// The private directory of an extraction: made for one command, the copy the command
// left there taken as an open file without a name, and the directory removed at once,
// also when a signal ends the run while the command runs.
#pragma once

// Makes the private directory of one extraction: "fcomp-XXXXXX" made by mkdtemp (mode
// 0700) under $TMPDIR when that is an absolute path, else under /tmp (also when it
// cannot be made under $TMPDIR). 0, with its host path in extractionDirectory; 1 when
// no directory could be made or one is made already.
int extractionMakeDirectory();
// The host path of the private directory, or null when there is none.
const char* extractionDirectory();
// Takes the copy the command left in the private directory: the entry whose host name
// is dosName, else the one entry whose DOS name it is, opened without following a
// link, a regular file owned by this user. Then everything in the private directory
// and the directory itself are removed, and the copy is held by the file services
// under heldPath, so that it is read there while no name of it exists. 0; 1 when no
// such file was there; 2 when it cannot be held. The directory is gone in every case.
int extractionTakeCopy(const char* dosName, const char* heldPath);
// Removes the private directory with everything in it, if there is one. Cannot fail
// (what cannot be removed stays, in a directory only this user may enter).
void extractionRemoveDirectory();

// The path from the root of the file that dosPath names, for a command that runs in
// another directory: its host path (/home/me/arch.zip), which the DOS view resolves
// byte for byte, with each component that cannot stand in one word of a command text
// (a blank, a control byte, "<", ">", "|" or "%") replaced by its DOS name
// (/home/me/MYPROJEC/arch.zip). 0 with the path in out; 1 when the file is not found,
// a component has no DOS name or the path does not fit.
int extractionAbsolutePath(const char* dosPath, char* out, int size);
