// Test helper: runs a piece of code with standard output sent to a temporary file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// Returns everything body printed on standard output (file descriptor 1).
template <typename Body>
std::string printedBy(Body body) {
    std::fflush(stdout);
    FILE* sink = std::tmpfile();
    EXPECT_NE(sink, nullptr);
    int saved = dup(1);
    dup2(fileno(sink), 1);
    body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string out;
    std::rewind(sink);
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, sink)) > 0)
        out.append(chunk, n);
    std::fclose(sink);
    return out;
}
