// Shared helpers of the text loading tests: scratch files and reference line splitting,
// normalisation and CRCs written plainly, bit by bit, to check the loader against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

// A scratch directory under /tmp that is removed with its files at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/ftXXXXXX";
        char* made = mkdtemp(pattern);
        if (made == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        else
            dir = made;
    }
    ~ScratchDir() {
        for (const std::string& f : files)
            unlink(f.c_str());
        rmdir(dir.c_str());
    }
    // Writes bytes to the file NAME in the directory; gives its path.
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr) << path;
        if (f != nullptr) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
            std::fclose(f);
        }
        remember(path);
        return path;
    }
    void remember(const std::string& path) {
        for (const std::string& f : files)
            if (f == path)
                return;
        files.push_back(path);
    }
    std::string dir;

private:
    std::vector<std::string> files;
};

struct RefLine {
    std::string text;
    std::int32_t offset;
};

// Lines of bytes as the system defines them: CR, LF, CR LF, Ctrl-Z and NUL end a line;
// a last line without a line end counts when it has any byte.
inline std::vector<RefLine> refSplit(const std::string& bytes) {
    std::vector<RefLine> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r' || c == '\n' || c == '\x1a' || c == '\0') {
            lines.push_back({bytes.substr(start, i - start), static_cast<std::int32_t>(start)});
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < bytes.size())
        lines.push_back({bytes.substr(start), static_cast<std::int32_t>(start)});
    return lines;
}

constexpr std::uint16_t REF_CASE = 0x08, REF_BLANKS = 0x10, REF_TRAILING = 0x20, REF_TABS = 0x40;

// The normalised form of one line under the option flags and tab width.
inline std::string refNormalise(const std::string& line, std::uint16_t flags, int tabWidth) {
    std::string out;
    int column = 0, pending = 0;
    auto flush = [&] {
        out.append(static_cast<std::size_t>(pending), ' ');
        pending = 0;
    };
    auto fold = [&](unsigned char c) {
        return (flags & REF_CASE) && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32)
                                                          : static_cast<char>(c);
    };
    for (unsigned char c : line) {
        int stop = column + (tabWidth - column % tabWidth);
        if (flags & REF_BLANKS) {
            if (c == ' ')
                column += 1;
            else if (c == '\t')
                column = stop;
            else {
                out += fold(c);
                column += 1;
            }
        } else if (c == ' ') {
            column += 1;
            if (flags & REF_TRAILING)
                pending += 1;
            else {
                flush();
                out += ' ';
            }
        } else if (c == '\t' && (flags & REF_TABS)) {
            pending += stop - column;
            column = stop;
            if (!(flags & REF_TRAILING))
                flush();
        } else if (c == '\t') {
            column = stop;
            flush();
            out += '\t';
        } else {
            column += 1;
            flush();
            out += fold(c);
        }
    }
    return out;
}

// CRC-16/MCRF4XX and CRC-32/JAMCRC, one bit at a time.
inline std::uint16_t refCrc16(const std::string& s) {
    std::uint16_t crc = 0xFFFF;
    for (unsigned char c : s) {
        crc ^= c;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return crc;
}
inline std::uint32_t refCrc32(const std::string& s) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : s) {
        crc ^= c;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

struct EndingCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> texts;
    std::vector<std::int32_t> offsets;
};

inline std::string rep(char c, std::size_t n) { return std::string(n, c); }

// Line-end cases around the 512-byte reads of the reader, the 8 KiB chunks of the
// loader and its 64 KiB reads; the same table drives both.
inline std::vector<EndingCase> endingCases() {
    return {
        {"empty", "", {}, {}},
        {"no final end", "abc", {"abc"}, {0}},
        {"final LF", "abc\n", {"abc"}, {0}},
        {"two LF", "\n\n", {"", ""}, {0, 1}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}, {0, 3}},
        {"LF CR", "a\n\rb", {"a", "", "b"}, {0, 2, 3}},
        {"CR CR LF", "\r\r\n", {"", ""}, {0, 1}},
        {"Ctrl-Z mid-file", "ab\x1a" "cd\n", {"ab", "cd"}, {0, 3}},
        {"Ctrl-Z then LF", "a\x1a\nb", {"a", "", "b"}, {0, 2, 3}},
        {"NUL mid-file", std::string("ab\0cd", 5), {"ab", "cd"}, {0, 3}},
        {"CR at 511, LF at 512", rep('a', 511) + "\r\nx", {rep('a', 511), "x"}, {0, 513}},
        {"CR at 511, x at 512", rep('a', 511) + "\rx\n", {rep('a', 511), "x"}, {0, 512}},
        {"CR at 8191, LF at 8192", rep('a', 8191) + "\r\nb\n", {rep('a', 8191), "b"}, {0, 8193}},
        {"CR at 8191, x at 8192", rep('a', 8191) + "\rb", {rep('a', 8191), "b"}, {0, 8192}},
        {"8192 bytes, no final end", rep('a', 100) + "\n" + rep('b', 8091),
         {rep('a', 100), rep('b', 8091)}, {0, 101}},
        {"16384 bytes, one line", rep('c', 16384), {rep('c', 16384)}, {0}},
        {"line of 8192 and LF", rep('a', 8192) + "\nb", {rep('a', 8192), "b"}, {0, 8193}},
        {"line of 512", rep('q', 512) + "\nz\n", {rep('q', 512), "z"}, {0, 513}},
        {"line of 1000", rep('r', 1000) + "\r\n", {rep('r', 1000)}, {0}},
        {"line of 100 KB", "s\n" + rep('t', 100000) + "\nu", {"s", rep('t', 100000), "u"},
         {0, 2, 100003}},
        {"CR at 65535, LF at 65536", rep('a', 65535) + "\r\nb\n", {rep('a', 65535), "b"},
         {0, 65537}},
        {"65536 bytes, no final end", rep('a', 99) + "\n" + rep('b', 65436),
         {rep('a', 99), rep('b', 65436)}, {0, 100}},
        {"CR at 131071, x at 131072", rep('c', 131071) + "\rx", {rep('c', 131071), "x"},
         {0, 131072}},
    };
}

