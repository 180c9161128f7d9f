// The DOS view of the host file system: resolution of DOS paths, file services,
// attributes, directory search, dates and sizes. The only door to the host's files.
#pragma once

#include <cstdint>

// Longest host path the layer builds: the host's PATH_MAX, the most the kernel accepts in
// one call. The host paths of a walk (hostOpenHostPath, hostFindFirstIn) may be longer.
constexpr int HOST_PATH_MAX = 4096;

// Resolves a DOS path to a host path through the DOS view. Every directory component
// must exist; the last component is matched like the others and, when no host entry has
// its DOS name, taken as its DOS name (so a file about to be created gets that name). A
// component longer than 8.3 matches only a host name equal to it (ignoring case when
// exactly one is); it is never cut to reach another entry. A path that begins with one
// the door kept (hostArgumentPath) starts from the entry found there.
// 0 on success (hostPath holds the NUL-terminated host path), 1 when a directory is
// missing or the result does not fit in size bytes.
int hostResolvePath(const char* dosPath, char* hostPath, int size);

// Host paths at the door: a path argument of the command line, as the user wrote it,
// turned into the DOS path the program works with. An argument that names an existing
// host entry by its host spelling (components separated by "/" or "\", each equal to a
// host name byte for byte or, when exactly one is, ignoring case; a leading separator
// starts at the host root) becomes the DOS path of exactly that entry, each component
// replaced by the entry's DOS name: /home/me/Foo.c becomes C:\HOME\ME\FOO~2.C when
// foo.c also exists. "." and ".." stay. Any other argument (a pattern, a missing file,
// a DOS path) is copied with every "/" made a "\". An entry in a directory that may be
// searched but not read is found by its exact name and goes by its cut. The layer keeps
// what it found for the rest of the run: the DOS path handed on (and every path that
// begins with it) resolves to that very entry even when a later change of its directory
// gives its DOS name to another file; a DOS path whose last component is longer than
// 8.3 keeps its cut naming only the entry of the whole typed name (exactly, or ignoring
// case when one is), or nothing.
constexpr int ARG_HOST_PATH = 0;   // out holds the DOS path of the entry the argument names
constexpr int ARG_DOS_PATH = 1;    // out holds the argument with "/" made "\"
constexpr int ARG_AMBIGUOUS = 2;   // a component is equal ignoring case to several host
                                   // names and byte for byte to none; out is empty
constexpr int ARG_NO_ROOM = 3;     // the result does not fit in size bytes
constexpr int ARG_NO_MEMORY = 4;   // the DOS names of a directory did not fit in memory
// Translates argument into out (size bytes; 7 times the argument's length plus 16
// always fits). With a null out only the kind of the argument is found.
int hostArgumentPath(const char* argument, char* out, int size);

// The DOS name, within the directory dosDir, of the entry whose host name is the host
// name of the file dosFile, else of the one entry equal to it ignoring case: how a file
// carried into another directory finds its namesake there, whatever alias each
// directory gave it. 0 with the name in out; 1 when dosDir holds no such entry, with the
// cut of the host name in out, to be shown only (it may be the DOS name of another
// file there, and the file's alias is a name of its own directory only); 2 when dosFile
// names nothing, with out untouched. A name found (0) is kept for the run like a path
// argument at the door: dosDir followed by it names that entry until the run ends.
int hostSameNameIn(const char* dosFile, const char* dosDir, char out[13]);
// The results of hostSameNameIn.
constexpr int SAME_NAME_FOUND = 0;
constexpr int SAME_NAME_NOT_THERE = 1;
constexpr int SAME_NAME_NO_FILE = 2;

// Test hook: when FCOMP_TEST_STOP_AFTER_DOOR is set and not empty, the process stops
// itself (SIGSTOP) once, so that a test can change a directory between the door and the
// loads and then let it go on (SIGCONT). Does nothing without the variable.
void hostStopAfterDoorForTest();

// The size from which files do not open and streams are not copied: 2 GiB, as the
// DOS view keeps 32-bit signed offsets, until hostAllowLargeFiles(true), after which
// the bound is 4 GiB (32-bit unsigned offsets: a file of 4,294,967,295 bytes opens, one
// of 4 GiB does not). Set once by the run from its view, before any file is opened.
constexpr std::int64_t HOST_FILE_LIMIT_SMALL = 0x80000000LL;
constexpr std::int64_t HOST_FILE_LIMIT_LARGE = 0x100000000LL;
void hostAllowLargeFiles(bool large);
// HOST_FILE_LIMIT_SMALL or HOST_FILE_LIMIT_LARGE, as set. Cannot fail.
std::int64_t hostFileLimit();

// File handles are small positive numbers (never 0); a failed open gives -1.
// Opening resolves the DOS path; a directory, FIFO, socket, device or a file of
// hostFileLimit() bytes or more does not open.
int hostOpenRead(const char* dosPath);
// True when dosPath names a regular file that does not open for its size alone
// (hostFileLimit() bytes or more). Cannot fail: false for anything else.
bool hostFileTooLarge(const char* dosPath);
// Opens a host path as it stands, without the DOS view: "/" separates, names are the
// host's, no alias or cut is matched (for the host path of an entry a directory search
// found, which its DOS name may not reach again). Follows symbolic links. A path of
// HOST_PATH_MAX bytes or more (a file deep in a walked tree) opens too, piece by piece;
// it takes one allocation, whose failure fails the open. The same rules as hostOpenRead:
// a handle, or -1 for an empty or null path, a missing or unreadable file, a directory,
// FIFO, socket, device or a file of hostFileLimit() bytes or more.
int hostOpenHostPath(const char* hostPath);
// The same file as hostOpenHostPath opens, for a worker that only reads it through to
// its end: the host descriptor itself, with no handle of the open-file table, and the
// file's size at the open in *size; -1 for the same failures. Fewer system calls than a
// handle takes (the descriptor stays non-blocking, which reads of a regular file ignore).
int hostOpenHostPathDescriptor(const char* hostPath, std::int64_t* size);
// Reads up to length bytes of descriptor fd as hostRead does (again after a short read,
// counted by the read failure hook), except that a short read which brings the bytes
// read to expected or more ends the read without another call to find the end of the
// file: the bytes read, or -1 when a read fails.
std::int32_t hostReadDescriptor(int fd, void* buffer, std::int32_t length,
                                std::int64_t expected);
// Closes a descriptor of hostOpenHostPathDescriptor.
void hostCloseDescriptor(int fd);
// Bytes read (0 at end of file), or -1 when the read fails.
std::int32_t hostRead(int handle, void* buffer, std::int32_t length);
// Bytes read from offset on without moving the handle's position (0 at or past the end
// of the file), or -1 when the read fails or offset is negative. Counted and failed by
// the read hooks like hostRead.
std::int32_t hostReadAt(int handle, void* buffer, std::int32_t length, std::int64_t offset);
constexpr int HOST_SEEK_START = 0;
constexpr int HOST_SEEK_END = 2;
// New position from the start of the file, or -1 (also for a position at or beyond
// hostFileLimit()).
std::int64_t hostSeek(int handle, std::int64_t offset, int whence);
// 0 on success, 1 on failure (an unknown handle).
int hostClose(int handle);

// What the host says of an open file now: its size and its modification time. Two
// stamps of one file that differ mean that the file was written in between.
struct HostFileStamp {
    std::int64_t size;
    std::int64_t seconds;      // modification time, seconds of the host's clock
    std::int64_t nanoseconds;  // and the part of a second
};
// Fills *stamp for the open file of handle: 0; 1 for an unknown handle or when the host
// cannot tell (*stamp is then all zeros). Not counted as a read.
int hostFileStamp(int handle, HostFileStamp* stamp);

// A moment of the host's clock as the local calendar has it.
struct HostLocalTime {
    int year, month, day;       // month and day from 1
    int hour, minute, second;
    int utcOffsetMinutes;       // local time less UTC, in minutes (east is positive)
};
// Fills *local for seconds of the host's clock in the local time zone: 0; 1 when the
// host cannot convert it (*local is then 1970-01-01 00:00:00 at UTC).
int hostLocalTime(std::int64_t seconds, HostLocalTime* local);

// Deletes a file (never a directory): 0 on success, 1 on failure.
int hostDelete(const char* dosPath);
// Renames a file; fails (1) when the target exists (under any host name of its DOS
// name). 0 on success; a new name is created as its DOS name.
int hostRename(const char* fromDosPath, const char* toDosPath);

constexpr int PATH_MISSING = 0;
constexpr int PATH_FILE = 1;       // any existing entry that is not a directory
constexpr int PATH_DIRECTORY = 2;  // a directory, a path ending in a separator, a drive root
int hostPathStatus(const char* dosPath);

// DOS attribute bits.
constexpr unsigned char ATTR_READ_ONLY = 0x01;
constexpr unsigned char ATTR_HIDDEN = 0x02;
constexpr unsigned char ATTR_SYSTEM = 0x04;
constexpr unsigned char ATTR_DIRECTORY = 0x10;

// The 43-byte DOS find record. The first 21 bytes hold the layer's search state.
struct __attribute__((packed)) FindRecord {
    unsigned char reserved[21];
    unsigned char attributes;
    std::uint16_t time;  // DOS packed: hours 15-11, minutes 10-5, seconds/2 4-0
    std::uint16_t date;  // DOS packed: years since 1980 15-9, month 8-5, day 4-0
    std::int32_t size;   // 2147483647 when the size does not fit in 31 bits
    char name[13];       // DOS name NAME.EXT, NUL-terminated
};
static_assert(sizeof(FindRecord) == 43, "the find record is 43 bytes");

// DOS error codes of the directory search.
constexpr int DOS_FILE_NOT_FOUND = 2;
constexpr int DOS_PATH_NOT_FOUND = 3;
constexpr int DOS_ACCESS_DENIED = 5;
constexpr int DOS_NOT_ENOUGH_MEMORY = 8;  // the search could not hold the directory's names
constexpr int DOS_NO_MORE_FILES = 18;

// Find first / find next: 0 when an entry was found and the record filled, else a DOS
// error code (18, 2 and 3 mean a normal end; any other code is a real error, 8 when
// the directory's names did not fit in memory). Mask 0 finds regular files that are
// neither hidden nor system; entries come in byte order of their host names. The name
// of the record is the entry's DOS name within its directory: its cut when no other
// entry shares it, else an alias NAME~N.EXT of its own (see dosfs_aliases.cpp).
int hostFindFirst(const char* dosPattern, unsigned attributeMask, FindRecord* record);
int hostFindNext(FindRecord* record);
// Find first in the host directory hostDirectory (a host path as the host names it; empty
// is the current directory; of any length, as hostOpenHostPath takes it), for the DOS
// name pattern dosNamePattern (no directory part): as hostFindFirst, without resolving a
// DOS path, for a walk that knows the host path of each directory it enters. Find next
// goes on with it.
int hostFindFirstIn(const char* hostDirectory, const char* dosNamePattern,
                    unsigned attributeMask, FindRecord* record);
// The host name of the entry that the last successful find first or find next put into
// record: the name the entry has on the host, beside the DOS name the record shows. The
// text belongs to the search and lasts until the next find next on the record (copy it
// first); null when the record holds no open search.
const char* hostFoundName(const FindRecord* record);

// True when the entry that the last successful find first or find next put into record
// is a symbolic link on the host (its attributes are those of what it leads to); false
// for any other entry and for a record that holds no open search.
bool hostFoundIsLink(const FindRecord* record);

// The DOS name of a host name: blanks and tabs removed, a-z upper-cased, name cut to 8
// and extension to the dot and 3 characters. Writes at most 13 bytes with the NUL.
void dosNameOf(const char* hostName, char out[13]);

// Test hooks: make the n-th host read (counted from 1 after the call) fail; 0: off.
void hostSetReadFailure(long n);
// Test hook: number of host reads since the last hostSetReadFailure (or the start).
long hostReadCount();
// Test hook: open acts as if every regular file were this many bytes long; -1: off.
void hostSetSizeOverride(long long size);
// A table of open directory searches owned by its caller: the calls below that take
// one search in it instead of the table the process shares, so that two walks can
// search on two threads at once. Null when it cannot be allocated; a null table in the
// calls is the shared one. Freeing it ends the searches still open in it.
struct HostSearchTable;
HostSearchTable* hostNewSearchTable();
void hostFreeSearchTable(HostSearchTable* table);
int hostFindFirst(HostSearchTable* table, const char* dosPattern, unsigned attributeMask,
                  FindRecord* record);
int hostFindFirstIn(HostSearchTable* table, const char* hostDirectory,
                    const char* dosNamePattern, unsigned attributeMask, FindRecord* record);
int hostFindNext(HostSearchTable* table, FindRecord* record);
const char* hostFoundName(HostSearchTable* table, const FindRecord* record);
bool hostFoundIsLink(HostSearchTable* table, const FindRecord* record);
// Test hook: make every directory search fail with this DOS error code; 0: off.
void hostSetSearchFailure(int dosError);
// Reads FCOMP_FAIL_READ=N (the N-th host read fails) from the environment when the
// program is built with FCOMP_FAULT_INJECTION; does nothing otherwise.
void installHostFaultsFromEnvironment();
