// Tests of the file services: open refusals, read, seek, close, injected failures.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "platform/dosfs_private.h"
#include "platform_fixture.h"

// These tests drive the file services with DOS paths and with host paths, inside the temporary
// directory that the base fixture provides. Most follow one path: create a host file, open it to
// get a handle, read or seek through that handle, then close it. Three switches change the
// services for whatever handle or path comes next: a read that fails on demand, a pretended file
// size, and the higher size limit. They outlive the call that sets them, so the fixture puts all
// three back after each test, even one that a fatal assertion stopped halfway.
class Files : public TempDirTest {
protected:
    void TearDown() override {
        hostSetReadFailure(0);
        hostSetSizeOverride(-1);
        hostAllowLargeFiles(false);
        TempDirTest::TearDown();
    }
};

TEST_F(Files, ReadSeekAndClose) {
    // The length is given because the text holds a NUL; without it the string would end after six
    // bytes, before the z.
    writeFile("Data.Bin", std::string("ab\r\n\x1a\0z", 7));
    int handle = hostOpenRead("DATA.BIN");
    ASSERT_GT(handle, 0);
    EXPECT_LE(handle, 32767);
    char buffer[16];
    EXPECT_EQ(hostRead(handle, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "ab\r\n");
    EXPECT_EQ(hostRead(handle, buffer, 16), 3);  // binary: Ctrl-Z and NUL pass through
    EXPECT_EQ(std::string(buffer, 3), std::string("\x1a\0z", 3));
    EXPECT_EQ(hostRead(handle, buffer, 16), 0);
    EXPECT_EQ(hostSeek(handle, 0, HOST_SEEK_END), 7);
    // Offsets from the end are signed: 7 - 2 gives position 5.
    EXPECT_EQ(hostSeek(handle, -2, HOST_SEEK_END), 5);
    EXPECT_EQ(hostSeek(handle, 1, HOST_SEEK_START), 1);
    EXPECT_EQ(hostRead(handle, buffer, 1), 1);
    EXPECT_EQ(buffer[0], 'b');
    EXPECT_EQ(hostSeek(handle, -1, HOST_SEEK_START), -1);
    // Offset 0 is within the file, so this refusal comes from the origin alone.
    EXPECT_EQ(hostSeek(handle, 0, 1), -1);
    EXPECT_EQ(hostClose(handle), 0);
    // A closed handle is dead: closing it again reports 1, and reading or seeking through it gives
    // -1.
    EXPECT_EQ(hostClose(handle), 1);
    EXPECT_EQ(hostRead(handle, buffer, 1), -1);
    EXPECT_EQ(hostSeek(handle, 0, HOST_SEEK_START), -1);
    EXPECT_EQ(hostClose(0), 1);
    // -1 is what a failed open returns, so passing that result straight to close must report an
    // error and do nothing worse.
    EXPECT_EQ(hostClose(-1), 1);
}

TEST_F(Files, HandlesAreDistinctPositiveAndReused) {
    writeFile("a.txt", "a");
    std::vector<int> handles;
    for (int i = 0; i < 20; ++i) {
        int h = hostOpenRead("A.TXT");
        ASSERT_GT(h, 0);
        ASSERT_LE(h, 32767);
        // All twenty handles are open on the same file at once, so each must differ from every
        // earlier one.
        for (int other : handles)
            ASSERT_NE(h, other);
        handles.push_back(h);
    }
    for (int h : handles)
        EXPECT_EQ(hostClose(h), 0);
    int h = hostOpenRead("a.txt");
    EXPECT_GT(h, 0);
    EXPECT_EQ(hostClose(h), 0);
}

TEST_F(Files, HandleIsNeverZeroWithStandardInputClosed) {
    writeFile("a.txt", "a");
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    // POSIX gives a new descriptor the lowest free number, so closing 0 makes the next open
    // receive 0.
    close(0);
    int h = hostOpenRead("A.TXT");  // the host descriptor is 0 now, the handle is not
    char c = 0;
    // Results are kept in variables and checked only after standard input is restored, so no check
    // runs while descriptor 0 is missing.
    int got = hostRead(h, &c, 1);
    int closed = hostClose(h);
    dup2(saved, 0);
    close(saved);
    EXPECT_GT(h, 0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(closed, 0);
}

TEST_F(Files, OpenRefusesAnythingButARegularFileBelow2GiB) {
    writeFile("sub/x.c");
    writeFile("big.txt", "x");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);  // no writer: a blocking open would hang here
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = root + "/sock";
    // The comparison is strict so that the terminating NUL of the copy below still fits in
    // sun_path.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding is what creates the socket's entry in the directory; without it SOCK would be
    // refused merely as missing.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const char* refused[] = {"SUB", "SUB\\", "FIFO", "SOCK", "C:\\DEV\\NULL", "MISSING.TXT",
                             "NOSUCH\\X.C", "C:\\"};
    for (const char* path : refused)
        EXPECT_EQ(hostOpenRead(path), -1) << path;
    close(sock);

    // The file really holds one byte. 0x80000000 is exactly 2 GiB, the first size refused, and
    // 0x7FFFFFFF, one less, is the last accepted.
    hostSetSizeOverride(0x80000000LL);
    EXPECT_EQ(hostOpenRead("BIG.TXT"), -1);
    hostSetSizeOverride(0x7FFFFFFFLL);
    int h = hostOpenRead("BIG.TXT");
    EXPECT_GT(h, 0);
    EXPECT_EQ(hostClose(h), 0);
    hostSetSizeOverride(-1);
    h = hostOpenRead("BIG.TXT");
    EXPECT_GT(h, 0);
    EXPECT_EQ(hostClose(h), 0);
}

// Large files (the Linux view) open below 4 GiB, the others below 2 GiB; the size
// alone that keeps a file closed is told apart from every other refusal.
TEST_F(Files, LargeFilesOpenBelow4GiB) {
    writeFile("BIG.TXT", "x");
    writeFile("sub/x.c");
    // Each limit is tried on both sides, and 0x80000000 under both settings. The low 32 bits of
    // the last two sizes are zero, so a size cut to 32 bits would look like an empty file and
    // wrongly open.
    const struct {
        bool large;
        long long size;
        bool opens;
    } cases[] = {
        {false, 0x7FFFFFFFLL, true},  {false, 0x80000000LL, false},
        {true, 0x80000000LL, true},   {true, 0xFFFFFFFFLL, true},
        {true, 0x100000000LL, false}, {true, 0x200000000LL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.large ? " large" : " small"));
        hostAllowLargeFiles(c.large);
        EXPECT_EQ(hostFileLimit(), c.large ? HOST_FILE_LIMIT_LARGE : HOST_FILE_LIMIT_SMALL);
        hostSetSizeOverride(c.size);
        const int h = hostOpenRead("BIG.TXT");
        EXPECT_EQ(h > 0, c.opens);
        EXPECT_EQ(hostFileTooLarge("BIG.TXT"), !c.opens);
        if (h > 0)
            EXPECT_EQ(hostClose(h), 0);
    }
    // The pretended size is far over either limit, yet a directory and missing paths must not be
    // reported as too large, since size is not what keeps them closed.
    hostSetSizeOverride(0x200000000LL);
    for (const char* other : {"SUB", "MISSING.TXT", "NOSUCH\\X.C"})
        EXPECT_FALSE(hostFileTooLarge(other)) << other;
    hostSetSizeOverride(-1);
}

// Positions past 2 GiB of a large file (a sparse one: a hole, then bytes near 4 GiB):
// seek and positioned reads reach them, an ordinary handle's and a held file's alike;
// a small file's limit refuses them.
TEST_F(Files, SeekAndReadPast2GiB) {
    // This is 256 bytes short of 4 GiB, so the five bytes written there end at 0xFFFFFF05, still
    // under the large limit.
    const std::int64_t high = 0xFFFFFF00LL;
    {
        int fd = open("SPARSE.TXT", O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "high\n", 5, high), 5);
        close(fd);
    }
    EXPECT_EQ(hostOpenRead("SPARSE.TXT"), -1);
    hostAllowLargeFiles(true);
    int h = hostOpenRead("SPARSE.TXT");
    ASSERT_GT(h, 0);
    EXPECT_EQ(hostSeek(h, 0, HOST_SEEK_END), high + 5);
    char buffer[8] = {};
    // Eight bytes are asked for, but only four remain from high + 1, so the count is short and the
    // leading h is left out.
    EXPECT_EQ(hostReadAt(h, buffer, 8, high + 1), 4);
    EXPECT_EQ(std::string(buffer, 4), "igh\n");
    EXPECT_EQ(hostSeek(h, high, HOST_SEEK_START), high);
    EXPECT_EQ(hostRead(h, buffer, 8), 5);
    // The limit itself is already out of range as a position.
    EXPECT_EQ(hostSeek(h, HOST_FILE_LIMIT_LARGE, HOST_SEEK_START), -1);
    EXPECT_EQ(hostClose(h), 0);
    int fd = open("SPARSE.TXT", O_RDONLY);
    ASSERT_GE(fd, 0);
    // /dev/null is not a directory, so no real file can have this name; the open below can succeed
    // only through the held descriptor.
    ASSERT_EQ(hostHoldFile(fd, "C:\\DEV\\NULL\\HELD.1"), 0);
    h = hostOpenRead("C:\\DEV\\NULL\\HELD.1");
    ASSERT_GT(h, 0);
    EXPECT_EQ(hostSeek(h, high + 2, HOST_SEEK_START), high + 2);
    EXPECT_EQ(hostRead(h, buffer, 8), 3);
    EXPECT_EQ(std::string(buffer, 3), "gh\n");
    EXPECT_EQ(hostClose(h), 0);
    hostReleaseHeldFile("C:\\DEV\\NULL\\HELD.1");
    hostAllowLargeFiles(false);
}

// A host path opens the file of exactly that host name, never a namesake by case or by
// DOS name, with the refusals of hostOpenRead.
TEST_F(Files, OpenByHostPath) {
    // The two names differ only in case, and their contents differ so that a read shows which file
    // was opened.
    writeFile("Foo.c", "mixed");
    writeFile("FOO.C", "upper");
    writeFile("sub/Long name.text", "long");
    writeFile("sub/x.c");
    ASSERT_EQ(symlink("Foo.c", "link.c"), 0);
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    const std::pair<std::string, std::string> opened[] = {
        {"Foo.c", "mixed"}, {"FOO.C", "upper"}, {"./Foo.c", "mixed"}, {"link.c", "mixed"},
        {"sub/Long name.text", "long"}, {root + "/FOO.C", "upper"}};
    for (const auto& [path, bytes] : opened) {
        SCOPED_TRACE(path);
        int h = hostOpenHostPath(path.c_str());
        ASSERT_GT(h, 0);
        char buffer[16];
        EXPECT_EQ(hostRead(h, buffer, sizeof buffer), static_cast<int>(bytes.size()));
        EXPECT_EQ(std::string(buffer, bytes.size()), bytes);
        EXPECT_EQ(hostClose(h), 0);
    }
    // Several of these would match by DOS rules: foo.c by case, SUB\X.C by its separator, and
    // LONGNAME.TEX as the DOS name of "Long name.text". Here each is compared byte for byte and
    // names nothing.
    const char* refused[] = {"foo.c", "FOO~1.C", "SUB\\X.C", "sub/LONGNAME.TEX", "sub", "fifo",
                             "missing", "", "/dev/null"};
    for (const char* path : refused)
        EXPECT_EQ(hostOpenHostPath(path), -1) << path;
    EXPECT_EQ(hostOpenHostPath(nullptr), -1);
    // Foo.c opened above, so only the size can refuse it now. The fixture takes the override away
    // afterwards.
    hostSetSizeOverride(0x80000000LL);
    EXPECT_EQ(hostOpenHostPath("Foo.c"), -1);
}

TEST_F(Files, OpenFollowsLinksAndMatchesCase) {
    writeFile("Real File.Txt", "real");
    ASSERT_EQ(symlink("Real File.Txt", "alias.txt"), 0);
    // REALFILE.TXT is the DOS name of "Real File.Txt", with the blank dropped and the letters in
    // upper case; the other two reach the same file through the link.
    for (const char* path : {"REALFILE.TXT", "alias.txt", "ALIAS.TXT"}) {
        int h = hostOpenRead(path);
        ASSERT_GT(h, 0) << path;
        char buffer[8];
        EXPECT_EQ(hostRead(h, buffer, 8), 4) << path;
        EXPECT_EQ(std::string(buffer, 4), "real");
        EXPECT_EQ(hostClose(h), 0);
    }
}

TEST_F(Files, InjectedReadFailureHitsOnlyTheNthRead) {
    writeFile("abc.txt", "abcdef");
    int h = hostOpenRead("ABC.TXT");
    ASSERT_GT(h, 0);
    // Counting starts here: the first read gives "ab", the second fails, the third gives "cd", and
    // the last gives "ef".
    hostSetReadFailure(2);
    char buffer[2];
    EXPECT_EQ(hostRead(h, buffer, 2), 2);
    EXPECT_EQ(hostRead(h, buffer, 2), -1);
    EXPECT_EQ(hostRead(h, buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "cd");  // the failed read consumed nothing
    hostSetReadFailure(0);
    EXPECT_EQ(hostRead(h, buffer, 2), 2);
    EXPECT_EQ(hostClose(h), 0);
}

TEST_F(Files, ReadFailureFromTheEnvironmentOnlyInFaultInjectionBuilds) {
    writeFile("abc.txt", "abcdef");
    setenv("FCOMP_FAIL_READ", "2", 1);
    installHostFaultsFromEnvironment();
    // The variable is removed at once so that nothing run later in this process finds it.
    unsetenv("FCOMP_FAIL_READ");
    int h = hostOpenRead("ABC.TXT");
    ASSERT_GT(h, 0);
    char buffer[2];
    EXPECT_EQ(hostRead(h, buffer, 2), 2);
#ifdef FCOMP_FAULT_INJECTION
    EXPECT_EQ(hostRead(h, buffer, 2), -1);
#else
    EXPECT_EQ(hostRead(h, buffer, 2), 2);
#endif
    // Both builds get two bytes here, but different ones: "cd" after an injected failure, since
    // that consumed nothing, and "ef" otherwise.
    EXPECT_EQ(hostRead(h, buffer, 2), 2);
    EXPECT_EQ(hostClose(h), 0);
}
