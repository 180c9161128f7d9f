// Tests of the private copies of streams: a FIFO read once into a held file without a
// name, what is no stream, and the held-file table with two streams and a member.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dosfs.h"
#include "platform/stream_copy.h"
#include "platform_fixture.h"

class StreamCopy : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        std::filesystem::create_directory(root + "/tmp");
        setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        TempDirTest::TearDown();
    }
    // Makes the FIFO name and a writer process that writes data into it and ends.
    pid_t fifoWithWriter(const std::string& name, const std::string& data) {
        EXPECT_EQ(mkfifo((root + "/" + name).c_str(), 0600), 0);
        pid_t writer = fork();
        if (writer == 0) {
            int fd = open((root + "/" + name).c_str(), O_WRONLY);
            ssize_t n = fd >= 0 ? write(fd, data.data(), data.size()) : -1;
            _exit(n == static_cast<ssize_t>(data.size()) ? 0 : 1);
        }
        return writer;
    }
    // The whole content of the file the DOS path text opens through the file services.
    std::string readAll(const std::string& dosPath) {
        int handle = hostOpenRead(dosPath.c_str());
        EXPECT_GT(handle, 0);
        std::string all;
        char buffer[4096];
        std::int32_t n;
        while (handle > 0 && (n = hostRead(handle, buffer, sizeof buffer)) > 0)
            all.append(buffer, static_cast<std::size_t>(n));
        if (handle > 0)
            hostClose(handle);
        return all;
    }
};

TEST_F(StreamCopy, TwoFifosAreHeldWithoutANameBesideAMember) {
    std::string big(200000, 'x');
    big += "\nend\n";
    pid_t first = fifoWithWriter("one", "1\n2\n");
    pid_t second = fifoWithWriter("two", big);
    char one[24];
    char two[24];
    const std::string onePath = root + "/one";
    ASSERT_EQ(hostTakeStream(onePath.c_str(), 0, one, sizeof one), STREAM_HELD);
    ASSERT_EQ(hostTakeStream("two", 1, two, sizeof two), STREAM_HELD);
    int status = -1;
    waitpid(first, &status, 0);
    EXPECT_EQ(status, 0);
    waitpid(second, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(one, "C:\\DEV\\NULL\\STREAM.1");
    EXPECT_STREQ(two, "C:\\DEV\\NULL\\STREAM.2");
    EXPECT_EQ(hostPathStatus(one), PATH_FILE);
    EXPECT_STREQ(hostStreamName(one), onePath.c_str());
    EXPECT_STREQ(hostStreamName(two), "two");
    EXPECT_EQ(hostStreamName("C:\\DEV\\NULL\\STREAM.3"), nullptr);
    // Read back as often as asked, each handle at its own position.
    EXPECT_EQ(readAll(one), "1\n2\n");
    EXPECT_EQ(readAll(one), "1\n2\n");
    EXPECT_EQ(readAll(two), big);
    // Nothing of the copies has a name in TMPDIR.
    EXPECT_TRUE(std::filesystem::is_empty(root + "/tmp"));
    // A member is held beside the two streams; a fourth file finds no slot.
    writeFile("member.txt", "m\n");
    int member = open((root + "/member.txt").c_str(), O_RDONLY);
    ASSERT_EQ(hostHoldFile(member, "C:\\ARCH.ZIP\\MEMBER.TXT"), 0);
    int fourth = open((root + "/member.txt").c_str(), O_RDONLY);
    EXPECT_EQ(hostHoldFile(fourth, "C:\\ARCH.ZIP\\OTHER.TXT"), 1);
    close(fourth);
    EXPECT_EQ(readAll("C:\\ARCH.ZIP\\MEMBER.TXT"), "m\n");
    // Deleting a held text closes that file only.
    EXPECT_EQ(hostDelete("C:\\ARCH.ZIP\\MEMBER.TXT"), 0);
    EXPECT_EQ(hostPathStatus("C:\\ARCH.ZIP\\MEMBER.TXT"), PATH_MISSING);
    EXPECT_EQ(readAll(two), big);
    EXPECT_EQ(hostDelete(one), 0);
    EXPECT_EQ(hostDelete(two), 0);
    EXPECT_EQ(hostStreamName(one), nullptr);
    EXPECT_EQ(hostOpenRead(two), -1);
}

TEST_F(StreamCopy, WhatIsNoStreamIsLeftToTheDoor) {
    writeFile("a.txt", "a\n");
    std::filesystem::create_directory(root + "/dir");
    char out[24] = "unchanged";
    for (const char* argument : {"a.txt", "dir", "missing", "/dev/zero", "/dev/null", "*.txt",
                                 "C:\\TMP\\A.TXT"}) {
        SCOPED_TRACE(argument);
        EXPECT_EQ(hostTakeStream(argument, 0, out, sizeof out), STREAM_NONE);
        EXPECT_STREQ(out, "unchanged");
    }
    EXPECT_TRUE(std::filesystem::is_empty(root + "/tmp"));
}

TEST_F(StreamCopy, AnUnusableTmpdirFallsBackToTmp) {
    setenv("TMPDIR", (root + "/missing").c_str(), 1);
    pid_t writer = fifoWithWriter("p", "data\n");
    char out[24];
    ASSERT_EQ(hostTakeStream("p", 0, out, sizeof out), STREAM_HELD);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(readAll(out), "data\n");
    EXPECT_FALSE(exists("missing"));
    EXPECT_EQ(hostDelete(out), 0);
}
