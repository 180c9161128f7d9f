// The DOS view of the host file system: resolution of DOS paths, file services,
// attributes, directory search, dates and sizes. The only door to the host's files.
#pragma once

#include <cstdint>

// Resolves a DOS path to a host path through the DOS view. Every directory component
// must exist; the last component is matched like the others and, when no host entry has
// its DOS name, taken as its DOS name (so a file about to be created gets that name).
// 0 on success (hostPath holds the NUL-terminated host path), 1 when a directory is
// missing or the result does not fit in size bytes.
int hostResolvePath(const char* dosPath, char* hostPath, int size);

// File handles are small positive numbers (never 0); a failed open gives -1.
// Opening resolves the DOS path; a directory, FIFO, socket, device or a file of
// 2 GiB or more does not open.
int hostOpenRead(const char* dosPath);
// Bytes read (0 at end of file), or -1 when the read fails.
std::int32_t hostRead(int handle, void* buffer, std::int32_t length);
constexpr int HOST_SEEK_START = 0;
constexpr int HOST_SEEK_END = 2;
// New position from the start of the file, or -1.
std::int32_t hostSeek(int handle, std::int32_t offset, int whence);
// 0 on success, 1 on failure (an unknown handle).
int hostClose(int handle);

// Deletes a file (never a directory): 0 on success, 1 on failure.
int hostDelete(const char* dosPath);
// Renames a file; fails (1) when the target exists. 0 on success. A target whose DOS
// name is that of a host file this process moved away from the same directory gets
// that file's old host name back.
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
constexpr int DOS_NO_MORE_FILES = 18;

// Find first / find next: 0 when an entry was found and the record filled, else a DOS
// error code (18, 2 and 3 mean a normal end; any other code is a real error). Mask 0
// finds regular files that are neither hidden nor system; entries come in byte order of
// their host names.
int hostFindFirst(const char* dosPattern, unsigned attributeMask, FindRecord* record);
int hostFindNext(FindRecord* record);

// The DOS name of a host name: blanks and tabs removed, a-z upper-cased, name cut to 8
// and extension to the dot and 3 characters. Writes at most 13 bytes with the NUL.
void dosNameOf(const char* hostName, char out[13]);

// Test hooks: make the n-th host read (counted from 1 after the call) fail; 0: off.
void hostSetReadFailure(long n);
// Test hook: number of host reads since the last hostSetReadFailure (or the start).
long hostReadCount();
// Test hook: open acts as if every regular file were this many bytes long; -1: off.
void hostSetSizeOverride(long long size);
// Test hook: make every directory search fail with this DOS error code; 0: off.
void hostSetSearchFailure(int dosError);
// Reads FCOMP_FAIL_READ=N (the N-th host read fails) and FCOMP_FAIL_JOURNAL=N (the
// N-th write of an extraction journal fails) from the environment when the program is
// built with FCOMP_FAULT_INJECTION; does nothing otherwise.
void installHostFaultsFromEnvironment();
