// Tests of host paths longer than the kernel takes in one call: files opened and
// directories searched at the end of a chain whose path runs to three pieces, a missing
// piece, and failing allocations.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/deep_dirs.h"
#include "platform/dosfs.h"
#include "platform/dosfs_private.h"
#include "platform_fixture.h"
#include "support/alloc.h"

namespace {

// A directory name of 20 bytes: 450 levels of it and the "/" after each make 9,450
// bytes, more than twice HOST_PATH_MAX, so a path to the bottom opens in three pieces.
const char* const LEVEL = "piece_of_a_long_path";
constexpr int DEPTH = 450;

// The descriptors the process holds now.
int openDescriptors() {
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr)
        return -1;
    while (readdir(fds) != nullptr)
        ++count;
    closedir(fds);
    return count;
}

}  // namespace

class LongPaths : public TempDirTest {
protected:
    // The chain "chain/LEVEL/.../LEVEL" with f.txt at its bottom, made by descriptors.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_EQ(mkdir("chain", 0755), 0);
        int fd = open("chain", O_RDONLY | O_DIRECTORY);
        bottom = "chain";
        for (int i = 0; i < DEPTH && fd >= 0; ++i) {
            ASSERT_EQ(mkdirat(fd, LEVEL, 0755), 0);
            int next = openat(fd, LEVEL, O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
            bottom += std::string("/") + LEVEL;
        }
        ASSERT_GE(fd, 0);
        int file = openat(fd, "f.txt", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(write(file, "deep bytes\n", 11), 11);
        close(file);
        close(fd);
        ASSERT_GT(bottom.size(), 2u * HOST_PATH_MAX);
    }
    void TearDown() override {
        setAllocationFailure(0);
        removeWithin(open("chain", O_RDONLY | O_DIRECTORY));
        rmdir("chain");
        TempDirTest::TearDown();
    }
    std::string bottom;  // the path of the bottom directory, relative
};

// The file at the bottom opens and reads by its relative and by its absolute path, as a
// handle and as a bare descriptor; "//" and a trailing separator split as "/" does.
TEST_F(LongPaths, AFileAtDepthOpensAndReads) {
    std::string doubled = bottom;
    // A "/" more where the first piece ends: the last "/" that leaves it below the limit.
    doubled.replace(doubled.rfind('/', HOST_PATH_MAX - 1), 1, "//");
    for (const std::string& dir : {bottom, root + "/" + bottom, doubled}) {
        const std::string path = dir + "/f.txt";
        SCOPED_TRACE(path.substr(0, 40) + "... (" + std::to_string(path.size()) + " bytes)");
        const int before = openDescriptors();
        int handle = hostOpenHostPath(path.c_str());
        ASSERT_GT(handle, 0);
        char buffer[32];
        EXPECT_EQ(hostRead(handle, buffer, sizeof buffer), 11);
        EXPECT_EQ(std::string(buffer, 11), "deep bytes\n");
        EXPECT_EQ(hostClose(handle), 0);
        std::int64_t size = -1;
        int fd = hostOpenHostPathDescriptor(path.c_str(), &size);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(size, 11);
        EXPECT_EQ(hostReadDescriptor(fd, buffer, sizeof buffer, size), 11);
        hostCloseDescriptor(fd);
        EXPECT_EQ(openDescriptors(), before);  // no step of the way is left open
        // The bottom itself is a directory, which opens as no file.
        EXPECT_EQ(hostOpenHostPath(dir.c_str()), -1);
        EXPECT_EQ(hostOpenHostPath((dir + "/").c_str()), -1);
    }
}

// A search of the bottom directory by its long host path finds its entries, in the shared
// table and in a table of its own.
TEST_F(LongPaths, ADeepDirectoryIsSearched) {
    HostSearchTable* own = hostNewSearchTable();
    ASSERT_NE(own, nullptr);
    for (HostSearchTable* table : {static_cast<HostSearchTable*>(nullptr), own}) {
        FindRecord record;
        ASSERT_EQ(hostFindFirstIn(table, bottom.c_str(), "*.*", 0, &record), 0);
        EXPECT_STREQ(record.name, "F.TXT");
        EXPECT_STREQ(hostFoundName(table, &record), "f.txt");
        EXPECT_EQ(record.size, 11);
        EXPECT_EQ(hostFindNext(table, &record), DOS_NO_MORE_FILES);
    }
    hostFreeSearchTable(own);
    // One level up, the bottom is a directory of the search.
    const std::string above = bottom.substr(0, bottom.rfind('/'));
    FindRecord record;
    ASSERT_EQ(hostFindFirstIn(above.c_str(), "*.*", ATTR_DIRECTORY, &record), 0);
    while (std::strcmp(record.name, ".") == 0 || std::strcmp(record.name, "..") == 0)
        ASSERT_EQ(hostFindNext(&record), 0);
    EXPECT_EQ(record.attributes, ATTR_DIRECTORY);
    EXPECT_STREQ(hostFoundName(&record), LEVEL);
    while (hostFindNext(&record) == 0) {
    }
}

// A piece that names nothing, in the first, a middle or the last piece of the path, or a
// file where a directory must be: the open fails, the search ends as for a missing path,
// and no descriptor of the way is left open.
TEST_F(LongPaths, AMissingPieceFails) {
    auto replaced = [&](int level, const char* name) {
        std::string path = "chain";
        for (int i = 0; i < DEPTH; ++i) path += std::string("/") + (i == level ? name : LEVEL);
        return path;
    };
    const struct {
        const char* title;
        std::string dir;
    } cases[] = {
        {"first piece", replaced(3, "missing")},
        {"middle piece", replaced(250, "missing")},
        {"last piece", replaced(DEPTH - 1, "missing")},
        {"a file on the way", bottom + "/f.txt/" + LEVEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_GT(c.dir.size(), static_cast<size_t>(HOST_PATH_MAX));
        const int before = openDescriptors();
        EXPECT_EQ(hostOpenHostPath((c.dir + "/f.txt").c_str()), -1);
        std::int64_t size = 0;
        EXPECT_EQ(hostOpenHostPathDescriptor((c.dir + "/f.txt").c_str(), &size), -1);
        FindRecord record;
        EXPECT_EQ(hostFindFirstIn(c.dir.c_str(), "*.*", 0, &record), DOS_PATH_NOT_FOUND);
        EXPECT_EQ(openDescriptors(), before);
    }
    EXPECT_EQ(hostOpenHostPath((bottom + "/g.txt").c_str()), -1);
}

// The copy of a long path is the one allocation of its open: when it fails the open
// fails with nothing held. A search of a deep directory fails with the DOS code of no
// memory at each of its allocations in turn and holds nothing afterwards, and then
// succeeds. A path below the limit is opened without a copy.
TEST_F(LongPaths, AFailingAllocationFailsAndLeaksNothing) {
    const std::string path = bottom + "/f.txt";
    const long live = liveAllocations();
    const int before = openDescriptors();
    setAllocationFailure(1);
    EXPECT_EQ(hostOpenHostPath(path.c_str()), -1);
    EXPECT_EQ(allocationCount(), 1);
    EXPECT_EQ(liveAllocations(), live);
    EXPECT_EQ(openDescriptors(), before);

    int failures = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        ASSERT_LT(n, 100);
        setAllocationFailure(n);
        FindRecord record;
        const int code = hostFindFirstIn(bottom.c_str(), "*.*", 0, &record);
        setAllocationFailure(0);
        if (code == 0) {
            EXPECT_STREQ(hostFoundName(&record), "f.txt");
            EXPECT_EQ(hostFindNext(&record), DOS_NO_MORE_FILES);
            EXPECT_EQ(liveAllocations(), live);
            break;
        }
        EXPECT_EQ(code, DOS_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(liveAllocations(), live);
        EXPECT_EQ(openDescriptors(), before);
        ++failures;
    }
    EXPECT_GE(failures, 2);  // the open of the directory and the read of its names

    writeFile("short.txt", "s");
    setAllocationFailure(1);
    int handle = hostOpenHostPath("short.txt");
    EXPECT_GT(handle, 0);
    EXPECT_EQ(allocationCount(), 0);
    hostClose(handle);
}
