// pkunzip: takes members out of a ZIP archive into the current directory under their DOS names.
//
//     pkunzip [-o] [--] ARCHIVE [MEMBER ...]
//
// "-o" (or "-O") is the only option; "--" ends the options, and every other word,
// one that starts with "-" too, is the archive or a member.
//
// How a run goes. ARCHIVE is a DOS path (given no extension, it gets .ZIP) and is found
// through the DOS view of the host file system. A MEMBER that is, byte for byte, the
// stored name of a member of the archive (its stored path, such as "src/foo.c" or a
// "FOO.C" stored at the root) takes that member alone. Any other MEMBER takes the
// members the DOS name of whose last component (after the last "/" or "\") matches it
// under DOS wildcard rules. No MEMBER takes every member. The stored
// directories never decide where a file goes: every member is written into the current
// directory under its DOS name alone.
//
// A member is first written to a fresh temporary file of the current directory. Only
// when all of its data has been read (libzip checks the CRC as the data ends) and the
// file has been closed without error is the temporary file renamed to the member's
// name; on any failure it is removed, and so it is when an ending signal (SIGTERM,
// SIGINT, SIGHUP, ...) stops the run. So no partial file is ever left under a member's
// name. Without -o the final rename refuses to replace an existing file.
//
// What is refused before anything is written: a member whose name would hold a control
// byte (below 0x20, or 0x7F), one whose declared size is 2 GiB or more (fcomp cannot
// open such a file), one with no declared size. The data of a member is read up to its
// declared size and one byte more: a member that gives more than it declares is damaged
// and nothing of it is kept, so a lying size cannot fill the disk.
//
// Status: 0 when at least one member was extracted and none failed, 11 when nothing
// matched, 1 for every other failure. All messages go to standard output.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include <zip.h>

#include "console/safe_name.h"
#include "platform/dosfs.h"

namespace {

constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;
constexpr int STATUS_NOTHING_MATCHED = 11;

// Longest DOS or host path handled; far beyond any path the program is given, and
// longer ones are refused rather than cut.
constexpr int PATH_LIMIT = 4096;
// Size of the buffer through which member data is copied.
constexpr int COPY_BUFFER_SIZE = 64 * 1024;
// Members of this size or more are refused: fcomp opens files of up to 2 GiB less a byte.
constexpr zip_uint64_t MEMBER_SIZE_LIMIT = 0x80000000u;
// Temporary names PKUZ0000.TMP to PKUZ0999.TMP are tried before giving up.
constexpr int TEMP_NAME_TRIES = 1000;
// A DOS name laid out as 8 name and 3 extension characters.
constexpr int LAYOUT_LENGTH = 11;
constexpr int LAYOUT_NAME = 8;

char copyBuffer[COPY_BUFFER_SIZE];

// The host path of the temporary file being written, empty when there is none; a
// signal that ends the process removes that file first (fcomp asks its command to end
// this way when it is itself interrupted), so that no temporary file stays behind.
char pendingTemporary[PATH_LIMIT];
volatile std::sig_atomic_t temporaryPending = 0;

// The signals that end the process by default and that an interrupted run sends or
// passes on.
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

// Removes the pending temporary file, then ends the process by the same signal.
extern "C" void removeTemporaryAndEnd(int signalNumber) {
    if (temporaryPending)
        std::remove(pendingTemporary);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// Installs removeTemporaryAndEnd for the ending signals that are not ignored.
void installSignalCleanup() {
    for (int signalNumber : ENDING_SIGNALS) {
        if (std::signal(signalNumber, removeTemporaryAndEnd) == SIG_IGN)
            std::signal(signalNumber, SIG_IGN);
    }
}

// Marks the file at host path as the one to remove on a signal, or none for null.
void setPendingTemporary(const char* hostPath) {
    temporaryPending = 0;
    if (hostPath == nullptr)
        return;
    std::snprintf(pendingTemporary, sizeof pendingTemporary, "%s", hostPath);
    temporaryPending = 1;
}

// The text after the last "/" or "\" (and, when withDrive, after a drive colon).
// Never fails; the whole text when it holds no separator.
const char* lastComponent(const char* path, bool withDrive) {
    const char* start = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\' || (withDrive && *p == ':')) start = p + 1;
    }
    return start;
}

// Lays a DOS name NAME.EXT out as 8 + 3 characters padded with blanks, without a
// terminator. The last dot starts the extension. Cannot fail.
void layOut(const char* dosName, char out[LAYOUT_LENGTH]) {
    std::memset(out, ' ', LAYOUT_LENGTH);
    const char* dot = std::strrchr(dosName, '.');
    std::size_t nameLength = dot ? static_cast<std::size_t>(dot - dosName) : std::strlen(dosName);
    for (std::size_t i = 0; i < nameLength && i < LAYOUT_NAME; ++i) out[i] = dosName[i];
    if (dot) {
        for (int j = 0; dot[1 + j] && j < LAYOUT_LENGTH - LAYOUT_NAME; ++j) out[LAYOUT_NAME + j] = dot[1 + j];
    }
}

// True when the DOS name matches the DOS pattern: both laid out as 8 + 3, a "*" turns
// the rest of its part into "?", and a "?" matches any character or a blank.
bool dosMatch(const char* pattern, const char* name) {
    char p[LAYOUT_LENGTH];
    char n[LAYOUT_LENGTH];
    layOut(pattern, p);
    layOut(name, n);
    for (int i = 0; i < LAYOUT_LENGTH; ++i) {
        if (p[i] != '*') continue;
        int end = i < LAYOUT_NAME ? LAYOUT_NAME : LAYOUT_LENGTH;
        for (int j = i; j < end; ++j) p[j] = '?';
    }
    for (int i = 0; i < LAYOUT_LENGTH; ++i) {
        if (p[i] != '?' && p[i] != n[i]) return false;
    }
    return true;
}

// True when a DOS name can be written in the current directory as it stands: not
// empty, not made of dots only (".", ".."), and holding no drive colon.
bool isPlainName(const char* dosName) {
    if (!*dosName || std::strchr(dosName, ':')) return false;
    for (const char* p = dosName; *p; ++p) {
        if (*p != '.') return true;
    }
    return false;
}

// Creates an empty temporary file in the current directory that no host entry shares a
// DOS name with. Returns the open file (tempDos and tempHost then name it), or null
// when no name could be created.
std::FILE* createTemporary(char tempDos[13], char* tempHost) {
    for (int t = 0; t < TEMP_NAME_TRIES; ++t) {
        std::snprintf(tempDos, 13, "PKUZ%04d.TMP", t);
        if (hostPathStatus(tempDos) != PATH_MISSING) continue;
        if (hostResolvePath(tempDos, tempHost, PATH_LIMIT) != 0) return nullptr;
        std::FILE* file = std::fopen(tempHost, "wbx");  // exclusive: never an existing entry
        if (file) {
            setPendingTemporary(tempHost);
            return file;
        }
    }
    return nullptr;
}

// True when the text holds a byte that a terminal takes as a control code.
bool holdsControlByte(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (isControlByte(*p)) return true;
    }
    return false;
}

// Copies the data of member k into file, reading no more than its declared size and
// one byte. 0 when every byte was read, the CRC agreed and the size is the declared
// one; 1 after a message naming the member (data beyond the declared size included).
int copyMember(zip_t* archive, zip_uint64_t k, const zip_stat_t& stat, std::FILE* file,
               const char* dosName) {
    zip_file_t* member = zip_fopen_index(archive, k, 0);
    if (!member) {
        std::printf("PKUNZIP: %s: %s\n", dosName, zip_strerror(archive));
        return 1;
    }
    int result = 0;
    zip_uint64_t total = 0;
    for (;;) {
        // Up to one byte past the declared size, so that more data shows as damage.
        zip_uint64_t want = stat.size - total + 1;
        if (want > sizeof copyBuffer) want = sizeof copyBuffer;
        zip_int64_t n = zip_fread(member, copyBuffer, want);
        if (n < 0) {
            std::printf("PKUNZIP: %s: %s\n", dosName, zip_file_strerror(member));
            result = 1;
            break;
        }
        if (n == 0) break;
        if (static_cast<zip_uint64_t>(n) > stat.size - total) {
            std::printf("PKUNZIP: %s: more data than its declared size, damaged\n", dosName);
            result = 1;
            break;
        }
        if (std::fwrite(copyBuffer, 1, static_cast<std::size_t>(n), file) != static_cast<std::size_t>(n)) {
            std::printf("PKUNZIP: %s: write error\n", dosName);
            result = 1;
            break;
        }
        total += static_cast<zip_uint64_t>(n);
    }
    int closeError = zip_fclose(member);
    if (result == 0 && closeError != 0) {
        zip_error_t error;
        zip_error_init_with_code(&error, closeError);
        std::printf("PKUNZIP: %s: %s\n", dosName, zip_error_strerror(&error));
        zip_error_fini(&error);
        result = 1;
    }
    if (result == 0 && total != stat.size) {
        std::printf("PKUNZIP: %s: damaged data\n", dosName);
        result = 1;
    }
    return result;
}

// Extracts member k under dosName into the current directory. 0 on success; 1 after a
// message, with nothing left behind under the member's name or a temporary name.
int extractOne(zip_t* archive, zip_uint64_t k, const char* dosName, bool overwrite) {
    if (holdsControlByte(dosName)) {
        char shown[13];
        std::snprintf(shown, sizeof shown, "%s", dosName);
        maskControlBytes(shown);
        std::printf("PKUNZIP: %s: not a usable file name\n", shown);
        return 1;
    }
    if (!isPlainName(dosName)) {
        std::printf("PKUNZIP: %s: not a usable file name\n", dosName);
        return 1;
    }
    zip_stat_t stat;
    if (zip_stat_index(archive, k, 0, &stat) != 0) {
        std::printf("PKUNZIP: %s: %s\n", dosName, zip_strerror(archive));
        return 1;
    }
    if (!(stat.valid & ZIP_STAT_SIZE)) {
        std::printf("PKUNZIP: %s: no declared size, not extracted\n", dosName);
        return 1;
    }
    if (stat.size >= MEMBER_SIZE_LIMIT) {
        std::printf("PKUNZIP: %s: 2 GiB or more, not extracted\n", dosName);
        return 1;
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
        std::printf("PKUNZIP: %s: encrypted, not extracted\n", dosName);
        return 1;
    }
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(stat.comp_method, 0)) {
        std::printf("PKUNZIP: %s: unknown compression method %u\n", dosName,
                    static_cast<unsigned>(stat.comp_method));
        return 1;
    }
    int status = hostPathStatus(dosName);
    if (status == PATH_DIRECTORY) {
        std::printf("PKUNZIP: %s: a directory of that name exists\n", dosName);
        return 1;
    }
    if (status == PATH_FILE && !overwrite) {
        std::printf("PKUNZIP: %s: exists, not overwritten (use -o)\n", dosName);
        return 1;
    }
    char tempDos[13];
    char tempHost[PATH_LIMIT];
    std::FILE* file = createTemporary(tempDos, tempHost);
    if (!file) {
        std::printf("PKUNZIP: %s: cannot create a temporary file\n", dosName);
        return 1;
    }
    int result = copyMember(archive, k, stat, file, dosName);
    if (std::fclose(file) != 0 && result == 0) {
        std::printf("PKUNZIP: %s: write error\n", dosName);
        result = 1;
    }
    if (result == 0) {
        if (status == PATH_FILE) {
            // -o: replace the existing entry in one step, keeping its host name.
            char targetHost[PATH_LIMIT];
            if (hostResolvePath(dosName, targetHost, PATH_LIMIT) != 0 ||
                std::rename(tempHost, targetHost) != 0) {
                result = 1;
            }
        } else if (hostRename(tempDos, dosName) != 0) {  // refuses an existing target
            result = 1;
        }
        if (result != 0) std::printf("PKUNZIP: %s: cannot be written\n", dosName);
    }
    if (result != 0)
        std::remove(tempHost);
    setPendingTemporary(nullptr);
    if (result != 0)
        return 1;
    std::printf("  Extracting: %s\n", dosName);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    installSignalCleanup();
    bool overwrite = false;
    int next = 1;
    for (; next < argc; ++next) {
        const char* word = argv[next];
        if (std::strcmp(word, "-o") == 0 || std::strcmp(word, "-O") == 0) {
            overwrite = true;
        } else {
            if (std::strcmp(word, "--") == 0) ++next;
            break;  // any other word is the archive
        }
    }
    if (next >= argc) {
        std::printf("Usage: pkunzip [-o] [--] ARCHIVE [MEMBER ...]\n"
                    "  MEMBER: a stored name (src/foo.c) takes that member alone; any other\n"
                    "  text, a DOS name with * and ?, the members of that name\n");
        return STATUS_FAILED;
    }

    char archiveDos[PATH_LIMIT];
    const char* given = argv[next++];
    const char* suffix = std::strchr(lastComponent(given, true), '.') ? "" : ".ZIP";
    if (std::snprintf(archiveDos, sizeof archiveDos, "%s%s", given, suffix) >= PATH_LIMIT) {
        std::printf("PKUNZIP: archive path too long\n");
        return STATUS_FAILED;
    }
    // The archive's name as messages show it, control bytes as "?".
    char archiveShown[PATH_LIMIT];
    std::snprintf(archiveShown, sizeof archiveShown, "%s", archiveDos);
    maskControlBytes(archiveShown);
    char archiveHost[PATH_LIMIT];
    if (hostResolvePath(archiveDos, archiveHost, PATH_LIMIT) != 0) {
        std::printf("PKUNZIP: cannot find %s\n", archiveShown);
        return STATUS_FAILED;
    }
    int openError = 0;
    zip_t* archive = zip_open(archiveHost, ZIP_RDONLY | ZIP_CHECKCONS, &openError);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        std::printf("PKUNZIP: %s: %s\n", archiveShown, zip_error_strerror(&error));
        zip_error_fini(&error);
        return STATUS_FAILED;
    }
    std::printf("Searching: %s\n", archiveShown);

    // The MEMBER arguments, each taken as the DOS name of its last component (upper
    // case, 8.3, wildcards kept).
    int patternCount = argc - next;

    long matched = 0;
    long failed = 0;
    zip_int64_t entries = zip_get_num_entries(archive, 0);
    // A MEMBER that is a stored name exactly names that member and is no pattern.
    bool* exact = new (std::nothrow) bool[patternCount > 0 ? patternCount : 1]();
    if (!exact) {
        zip_discard(archive);
        std::printf("PKUNZIP: not enough memory\n");
        return STATUS_FAILED;
    }
    for (int j = 0; j < patternCount; ++j)
        exact[j] = zip_name_locate(archive, argv[next + j], ZIP_FL_ENC_RAW) >= 0;
    for (zip_int64_t k = 0; k < entries; ++k) {
        const char* stored = zip_get_name(archive, static_cast<zip_uint64_t>(k), ZIP_FL_ENC_RAW);
        if (!stored) continue;
        const char* component = lastComponent(stored, false);
        if (!*component) continue;  // a directory entry
        char dosName[13];
        dosNameOf(component, dosName);
        bool wanted = patternCount == 0;
        for (int j = 0; j < patternCount && !wanted; ++j) {
            if (exact[j]) {
                wanted = std::strcmp(stored, argv[next + j]) == 0;
                continue;
            }
            char pattern[13];
            dosNameOf(lastComponent(argv[next + j], true), pattern);
            wanted = dosMatch(pattern, dosName);
        }
        if (!wanted) continue;
        ++matched;
        if (extractOne(archive, static_cast<zip_uint64_t>(k), dosName, overwrite) != 0) ++failed;
    }
    zip_discard(archive);
    delete[] exact;

    if (matched == 0) {
        std::printf("PKUNZIP: no member matched\n");
        return STATUS_NOTHING_MATCHED;
    }
    return failed ? STATUS_FAILED : STATUS_OK;
}
