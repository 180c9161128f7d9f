// A per-process scratch directory for the fuzz targets, named so that the DOS view can
// reach it, with writing of host files and the DOS paths of the files in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// The scratch directory's host path: /tmp/f<pid>, a name within 8 characters so that
// its DOS name is the host name upper-cased (pids have at most 7 digits).
inline const std::string& scratchHost() {
    static const std::string path = [] {
        std::string made = "/tmp/f" + std::to_string(static_cast<long>(getpid()));
        mkdir(made.c_str(), 0700);
        return made;
    }();
    return path;
}

// The DOS path of a file in the scratch directory (name given in lower case: its DOS
// name is the upper-cased text, within 8.3).
inline std::string dosPathOf(const std::string& name) {
    std::string dos = "C:";
    for (char c : scratchHost() + "/" + name)
        dos += c == '/' ? '\\' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return dos;
}

// Writes the bytes to the scratch file name; aborts when the host refuses, since every
// later result would be about a missing file rather than the input.
inline void writeScratch(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::string path = scratchHost() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
        std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

// Removes the scratch files named and the directory.
inline void removeScratch(const char* const* names, int count) {
    for (int i = 0; i < count; ++i)
        unlink((scratchHost() + "/" + names[i]).c_str());
    rmdir(scratchHost().c_str());
}

}  // namespace fuzz
