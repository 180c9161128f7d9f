// Tests of the standard descriptors reserved at start: a program started with one of
// them closed never gets that number for a file it opens later.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/output.h"

namespace {

// In a child: closes the descriptor, reserves, opens a fresh file for writing and
// reports in the exit code what went wrong (0 when all is well).
int childWithClosed(int fd) {
    pid_t child = fork();
    if (child == 0) {
        close(fd);
        reserveStandardHandles();
        if (fcntl(fd, F_GETFD) == -1)
            _exit(1);  // left closed
        char path[] = "/tmp/fcomp-output-test-XXXXXX";
        int file = mkstemp(path);
        unlink(path);
        if (file == fd)
            _exit(2);  // a file of the run took the standard number
        if (fd != 0 && (write(fd, "x", 1) != -1 || errno != EBADF))
            _exit(3);  // a write to the stand-in must fail
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardHandles, AClosedStandardDescriptorIsHeldByTheNullDevice) {
    for (int fd : {0, 1, 2}) {
        SCOPED_TRACE("descriptor " + std::to_string(fd));
        EXPECT_EQ(childWithClosed(fd), 0);
    }
}

TEST(StandardHandles, OpenDescriptorsAreLeftAsTheyAre) {
    int before = fcntl(1, F_GETFL);
    reserveStandardHandles();
    EXPECT_EQ(fcntl(1, F_GETFL), before);
}

}  // namespace
