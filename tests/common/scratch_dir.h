// A temporary directory that a test works in: created empty, made the current directory,
// and removed with the old current directory restored at the end.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dosfs_private.h"
#include "support/alloc.h"

class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/fcomp-files-XXXXXX";
        char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path = made != nullptr ? made : "/tmp";
        previous = std::filesystem::current_path();
        std::filesystem::current_path(path);
        // A new directory may get the inode of an earlier test's: its kept entries go.
        forgetKeptEntries();
    }
    ~ScratchDir() {
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Writes a host file (relative to the scratch directory) with the given bytes.
    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream out(name, std::ios::binary);
        out << bytes;
        ASSERT_TRUE(out.good()) << name;
    }
    // Sets a host file's modification time from local calendar fields.
    static void touch(const std::string& name, int year, int month, int day, int hour, int minute,
                      int second) {
        std::tm fields{};
        fields.tm_year = year - 1900;
        fields.tm_mon = month - 1;
        fields.tm_mday = day;
        fields.tm_hour = hour;
        fields.tm_min = minute;
        fields.tm_sec = second;
        fields.tm_isdst = -1;
        utimbuf times{};
        times.actime = times.modtime = std::mktime(&fields);
        ASSERT_EQ(utime(name.c_str(), &times), 0) << name;
    }

    std::string path;
    std::filesystem::path previous;
};

// Runs body with the allocator failing at call n, for every n until a run makes no failing
// call; checks that every run leaves nothing allocated.
template <class Body>
void sweepAllocations(Body body) {
    for (long n = 1;; ++n) {
        long before = liveAllocations();
        setAllocationFailure(n);
        body(n);
        long calls = allocationCount();
        setAllocationFailure(0);
        EXPECT_EQ(liveAllocations(), before) << "leak with failure at call " << n;
        if (calls < n)
            break;
    }
}
