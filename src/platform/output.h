// Standard output: its number reserved at start, its buffer, the stream the report lines
// go to, and at the end the check that everything printed was written.
#pragma once

#include <cstdio>

// Opens the null device, for reading only, on each of the standard descriptors 0, 1
// and 2 that the program was started without, so that no file the program opens later
// takes one of their numbers: the listing can then never be written into a file the
// run opened (writes to such a stand-in fail, and a failed write is an error). To be
// called first. Cannot fail in a way the caller must handle: a descriptor that cannot
// be filled stays closed.
void reserveStandardHandles();

// Gives standard output a buffer of 64 KiB, written when full: for output that is no
// terminal, before anything is printed. Cannot fail (a buffer the C library refuses
// leaves its own).
void bufferStandardOutput();

// Flushes and closes standard output; 1 when any write to it failed during the run or
// the flush or close fails, else 0. Nothing may be printed afterwards.
int closeStandardOutput();

// Sends the report lines that are no rows of the listing (errors, warnings, the fatal
// end) to standard error when toError is set, else to standard output, where they go
// at the start. The program's entry sets it once, after the options are read: it is
// one per process, like the streams themselves. Cannot fail.
void setReportsToStandardError(bool toError);
// The stream the report lines go to (see above); never null.
std::FILE* reportStream();
