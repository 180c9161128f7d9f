// Test helper: a directory tree under /tmp, with host and DOS paths of its files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct FileData {
    std::string name;
    std::string content;
    std::time_t mtime;
};

// The tree is removed at the end of the test.
class TempTree {
public:
    TempTree() {
        char pattern[] = "/tmp/fcXXXXXX";
        const char* made = mkdtemp(pattern);
        root = made != nullptr ? made : "";
    }
    ~TempTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    std::string host(const std::string& rel) const { return root + "/" + rel; }
    // The DOS path of a path relative to the tree.
    std::string dos(const std::string& rel) const {
        std::string path = "C:" + host(rel);
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return path;
    }
    void file(const std::string& rel, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(host(rel)).parent_path());
        std::ofstream(host(rel), std::ios::binary) << content;
    }
    void file(const std::string& rel, const std::string& content, std::time_t mtime) const {
        file(rel, content);
        std::filesystem::last_write_time(
            host(rel), std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(mtime)));
    }
    void dir(const std::string& rel, const std::vector<FileData>& files) const {
        std::filesystem::create_directories(host(rel));
        for (const FileData& f : files)
            file(rel + "/" + f.name, f.content, f.mtime);
    }
    // Packs the files of directory rel into archive zipRel (names only, no paths).
    void zip(const std::string& rel, const std::string& zipRel) const {
        std::string command = "cd '" + host(rel) + "' && zip -q -X -D '" + host(zipRel) + "' *";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    bool exists(const std::string& rel) const { return std::filesystem::exists(host(rel)); }

    std::string root;
};
