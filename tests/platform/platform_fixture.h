// A temporary directory that a test works in: created with mkdtemp, made the current
// directory for the test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dosfs_private.h"

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd = cwd;
        char templ[] = "/tmp/fcomp-platform-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root = templ;
        ASSERT_EQ(chdir(root.c_str()), 0);
        // A new directory may get the inode of an earlier test's: its kept entries go.
        forgetKeptEntries();
    }
    void TearDown() override {
        ASSERT_EQ(chdir(oldCwd.c_str()), 0);
        std::error_code ignored;
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, ignored);
        for (auto& entry : std::filesystem::recursive_directory_iterator(root, ignored))
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root);
    }
    // Writes a file under the test directory (relative path, "/" separated).
    void writeFile(const std::string& path, const std::string& data = "") {
        std::filesystem::path full = std::filesystem::path(root) / path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary);
        out << data;
    }
    std::string readFile(const std::string& path) {
        std::ifstream in(std::filesystem::path(root) / path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& path) {
        struct stat info;
        return lstat((root + "/" + path).c_str(), &info) == 0;
    }
    // The absolute DOS path of a test-directory path: drive C:, backslashes.
    std::string dosAbsolute(const std::string& path) {
        std::string text = "C:" + root + "/" + path;
        for (char& c : text)
            if (c == '/')
                c = '\\';
        return text;
    }

    std::string oldCwd;
    std::string root;
};
