// Fuzz target: the recovery of an ended run's journal on arbitrary bytes, in a scratch
// directory holding a resident file aside and a copy. Whatever the journal says, the
// recovery must not crash, and it may only delete or move files of that directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_scratch.h"
#include "platform/extraction.h"

namespace {

const char* const SCRATCH_FILES[] = {".fcomp-1.journal", "FOO.000", "FOO.C", "foo.c",
                                     "FOO.100",          "keep"};
constexpr int SCRATCH_COUNT = 6;

void removeFiles() {
    fuzz::removeScratch(SCRATCH_FILES, SCRATCH_COUNT);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::scratchHost();
    std::atexit(removeFiles);
    if (chdir(fuzz::scratchHost().c_str()) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A "child" line names a process group to kill: never one of this machine's.
    std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; (at = text.find("child", at)) != std::string::npos;) text[at] = 'x';
    for (int i = 1; i < SCRATCH_COUNT; ++i) unlink(SCRATCH_FILES[i]);
    fuzz::writeScratch("FOO.000", reinterpret_cast<const std::uint8_t*>("resident\n"), 9);
    fuzz::writeScratch("FOO.C", reinterpret_cast<const std::uint8_t*>("copy\n"), 5);
    fuzz::writeScratch("keep", reinterpret_cast<const std::uint8_t*>("k"), 1);
    fuzz::writeScratch(".fcomp-1.journal", reinterpret_cast<const std::uint8_t*>(text.data()),
                       text.size());
    if (extractionLock(0) != 0)
        std::abort();
    extractionRecover(nullptr);
    extractionUnlock();
    struct stat info;
    if (stat("keep", &info) != 0 && stat("FOO.000", &info) != 0 && stat("foo.c", &info) != 0 &&
        stat("FOO.C", &info) != 0 && stat("FOO.100", &info) != 0)
        std::abort();  // everything gone: more was deleted than a copy
    return 0;
}
