// Standard input and unseekable files named as path arguments: each copied once into a
// private file of the run that has no name, so that its lines can be read back.
#pragma once

// What hostTakeStream made of a path argument.
constexpr int STREAM_NONE = 0;        // no stream: the argument goes through the door
constexpr int STREAM_HELD = 1;        // out holds the DOS path text the data is held under
constexpr int STREAM_DEVICE = 2;      // "-" while standard input is a terminal or another
                                      // device, which is not read as a file
constexpr int STREAM_NO_COPY = 3;     // no private file could be made or written (a full
                                      // disk, no directory for it)
constexpr int STREAM_TOO_LARGE = 4;   // hostFileLimit() bytes or more: beyond the offsets
constexpr int STREAM_UNREADABLE = 5;  // the stream could not be opened or read
constexpr int STREAM_STOPPED = 6;     // a key was pressed while it was read

// Takes the path argument when it names a stream: "-" (standard input), or a host path
// (as the user wrote it) of a FIFO or a socket, such as a named pipe, /dev/stdin on a
// pipe or the /dev/fd/N of a process substitution. Its data is read to its end once
// (a key pressed meanwhile stops it: a terminal in raw mode sends no Ctrl-C signal)
// into a file made in a private directory (mkdtemp, mode 0700, under $TMPDIR when that
// is an absolute path and the directory can be made there, else under /tmp); the
// file's name and the directory are removed as soon as the file is open, before any
// data is written, with the handled signals blocked meanwhile, so that no signal and no
// failure leaves anything behind. Standard input that is a regular file (fcomp - b <
// a) is held as it is, read from its start, and never copied. The file is held by the
// file services under a DOS path text that names no host file (C:\DEV\NULL\STREAM.N,
// no host path leads through a device), N being index, so the two sides never share
// one; "-" given twice is the same data, held once. Any other argument (a regular file,
// a directory, a character device such as /dev/zero, a missing path) is STREAM_NONE
// and untouched. out (size bytes, 24 are enough) holds the text for STREAM_HELD.
int hostTakeStream(const char* argument, int index, char* out, int size);

// The argument a held stream's DOS path text was taken from ("-", "/dev/fd/63"), for
// showing; null when dosPath is no held stream's text. Cannot fail.
const char* hostStreamName(const char* dosPath);
