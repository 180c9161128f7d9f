// Standard output: its descriptor held at start, its buffer, the stream of the report
// lines, and at the end the last flush and the close, with their failures.
#include "platform/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// Set when the report lines go to standard error (see setReportsToStandardError).
static bool reportsToError = false;

void setReportsToStandardError(bool toError) {
    reportsToError = toError;
}

std::FILE* reportStream() {
    return reportsToError ? stderr : stdout;
}

void reserveStandardHandles() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int stand = open("/dev/null", O_RDONLY);  // takes the lowest free number: fd
        if (stand >= 0 && stand != fd)
            close(stand);
    }
}

// Standard output that is no terminal (a file, a pipe, /dev/null) is written 64 KiB at
// a time, so that a long listing costs few writes (larger buffers saved no measurable
// time and add to the peak memory); a terminal keeps the usual line buffering. The
// buffer belongs to the process's standard output, which the C library holds.
static char outputBuffer[64 * 1024];

void bufferStandardOutput() {
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
}

// Flushes and closes standard output. Returns 0 when everything the program printed
// reached it; 1 when a write failed at any time during the run (the stream's error
// mark stays set from the first failed write on: a full device, a closed or bad
// descriptor, a reader that has gone away), or when the last flush or the close
// fails. Standard output is closed afterwards in every case, so nothing may print
// after this call.
int closeStandardOutput() {
    int failed = std::fflush(stdout) != 0 ? 1 : 0;
    if (std::ferror(stdout) != 0)
        failed = 1;
    if (std::fclose(stdout) != 0)
        failed = 1;
    return failed;
}
