// Tests of the console layer: key decoding from a byte stream and the device test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"

namespace {

// Feeds bytes to the keyboard through a pipe whose write end is closed at once, so the
// keyboard ends after them.
std::vector<int> keysOf(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fds[1]);
    keyboardUseDescriptor(fds[0]);
    std::vector<int> keys;
    while (keyWaiting())
        keys.push_back(readKey());
    keyboardUseDescriptor(-1);
    close(fds[0]);
    return keys;
}

TEST(Keyboard, Decoding) {
    struct Case {
        std::string bytes;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"a", {'a'}},
        {"\x03", {3}},
        {"\r", {13}},
        {"\x7f", {8}},
        {"\x1b", {27}},                 // a lone Esc
        {"\x1b\x1b", {27, 27}},
        {"\x1bx", {27, 'x'}},           // Esc, then another key at once
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
        {"\x1bOA\x1bOB\x1bOC\x1bOD", {0, 72, 0, 80, 0, 77, 0, 75}},
        {"\x1b[H\x1b[F\x1bOH\x1bOF", {0, 71, 0, 79, 0, 71, 0, 79}},
        {"\x1b[1~\x1b[7~\x1b[4~\x1b[8~", {0, 71, 0, 71, 0, 79, 0, 79}},
        {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {0, 73, 0, 81, 0, 82, 0, 83}},
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
        {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~", {0, 59, 0, 63, 0, 64, 0, 68}},
        {"\x1b[23~\x1b[24~", {0, 133, 0, 134}},
        {"\x1b[[A\x1b[[E", {0, 59, 0, 63}},  // Linux console F1, F5
        {"\x1b[1;5A\x1b[3;2~", {0, 72, 0, 83}},  // modifiers are ignored
        {"\x1b[99~z\x1b[12345~y", {'z', 'y'}},  // sequences without a DOS key vanish
        {"q\x1b[", {'q'}},  // a sequence cut short by the end
    };
    for (const Case& c : cases) {
        std::string shown;
        for (unsigned char b : c.bytes)
            shown += b < 32 || b > 126 ? "\\x" + std::to_string(b) : std::string(1, b);
        EXPECT_EQ(keysOf(c.bytes), c.keys) << shown;
    }
}

TEST(Keyboard, WaitingAndReading) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    keyboardUseDescriptor(fds[0]);
    EXPECT_FALSE(keyWaiting());
    ASSERT_EQ(write(fds[1], "k", 1), 1);
    EXPECT_TRUE(keyWaiting());
    EXPECT_TRUE(keyWaiting());  // asking does not consume
    EXPECT_EQ(readKey(), 'k');
    EXPECT_FALSE(keyWaiting());
    // Half an extended key is not a key waiting until the rest has come and been decoded.
    ASSERT_EQ(write(fds[1], "\x1b[6~", 4), 4);
    EXPECT_EQ(readKey(), 0);
    EXPECT_TRUE(keyWaiting());
    EXPECT_EQ(readKey(), 81);
    // An Esc with nothing after it, the keyboard still open, is Esc once the wait is over.
    ASSERT_EQ(write(fds[1], "\x1b", 1), 1);
    EXPECT_TRUE(keyWaiting());
    EXPECT_EQ(readKey(), 27);
    EXPECT_FALSE(keyWaiting());
    // When the keyboard ends, reading gives Enter and nothing waits any more.
    close(fds[1]);
    EXPECT_EQ(readKey(), 13);
    EXPECT_FALSE(keyWaiting());
    keyboardUseDescriptor(-1);
    close(fds[0]);
}

TEST(Keyboard, NoKeyboard) {
    keyboardUseDescriptor(-1);
    EXPECT_FALSE(keyWaiting());
    EXPECT_EQ(readKey(), 13);
    EXPECT_EQ(readKey(), 13);
    keyboardClose();  // nothing to restore: harmless
}

// Runs the device test with standard output replaced by the given file.
bool deviceTestWithOutput(const char* path, int flags) {
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int fd = open(path, flags, 0600);
    EXPECT_GE(fd, 0) << path;
    dup2(fd, STDOUT_FILENO);
    close(fd);
    bool device = consoleOutputIsDevice();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return device;
}

TEST(Console, OutputDeviceTest) {
    EXPECT_TRUE(deviceTestWithOutput("/dev/null", O_WRONLY));
    char name[] = "/tmp/fcomp-console-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_FALSE(deviceTestWithOutput(name, O_WRONLY));
    unlink(name);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    bool pipeIsDevice = consoleOutputIsDevice();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(fds[0]);
    close(fds[1]);
    EXPECT_FALSE(pipeIsDevice);
}

}  // namespace
