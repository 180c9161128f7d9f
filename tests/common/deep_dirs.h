// Test helper: removing a directory tree by descriptors, for trees deeper than a path
// the kernel takes in one call (removal by paths outgrows them).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

// Removes everything within the directory fd (closed here); a directory a test locked
// (mode 0) is opened up first. Links are removed, never followed.
inline void removeWithin(int fd) {
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
        if (fd >= 0)
            close(fd);
        return;
    }
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(stream))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    for (const std::string& name : names) {
        fchmodat(fd, name.c_str(), 0755, 0);
        int inner = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (inner >= 0) {
            removeWithin(inner);
            unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(fd, name.c_str(), 0);
        }
    }
    closedir(stream);
}
