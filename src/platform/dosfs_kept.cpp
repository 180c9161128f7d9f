// The host entries that the door and the pairing found, kept for the rest of the run so
// that the DOS paths handed to the program keep naming exactly those entries.
//
// A DOS name is only the name an entry has now: when a file is created in its directory
// the aliases may move (configuration_a.yaml taking CONFIG~1.YAM from
// configuration_new.yaml), and a typed name the program cuts to 8.3 may be the DOS name
// of another file. So the door records, for every path argument, the DOS path it hands
// on and the host path of the entry it found there (or that the path names nothing), and
// resolution starts from the longest recorded path that the DOS path begins with,
// component by component. A record holds for the current directory it was made in.
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/dosfs.h"

#include "platform/dosfs_private.h"

namespace {

// Records one run keeps: two path arguments and the file carried into a directory, each
// of which may be kept once as typed and once as cut; the rest is headroom. When the
// table is full the oldest record is replaced.
constexpr int KEPT_ENTRIES = 8;

struct KeptEntry {
    bool used;
    bool nothing;                  // the DOS path names no entry
    dev_t cwdDevice;               // the current directory the record was made in
    ino_t cwdInode;
    char key[HOST_PATH_MAX];       // the DOS path normalised by keyOfPath
    char hostPath[HOST_PATH_MAX];  // the host path of the entry
};

KeptEntry kept[KEPT_ENTRIES];
int nextSlot = 0;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Appends one component to the key being built (blanks and tabs dropped, a-z upper
// case, "\" before it unless the key is empty). False when it does not fit.
bool appendComponent(char* key, std::size_t* used, const char* start, std::size_t length) {
    bool afterRoot = *used == 1 && key[0] == '\\';
    if (*used > 0 && !afterRoot) {
        if (*used + 2 > static_cast<std::size_t>(HOST_PATH_MAX))
            return false;
        key[(*used)++] = '\\';
    }
    for (std::size_t i = 0; i < length; ++i) {
        char c = start[i];
        if (c == ' ' || c == '\t')
            continue;
        if (*used + 2 > static_cast<std::size_t>(HOST_PATH_MAX))
            return false;
        key[(*used)++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    key[*used] = '\0';
    return true;
}

// Walks the components of dosPath as the program reads them: a drive letter dropped
// (every drive names the host root), a leading separator making the path absolute, "."
// skipped. Calls visit(key so far, the text of dosPath after the component) after each
// component; stops early when visit returns false. False when the key does not fit.
template <typename Visit>
bool walkKey(const char* dosPath, Visit visit) {
    char key[HOST_PATH_MAX];
    std::size_t used = 0;
    key[0] = '\0';
    const char* p = dosPath;
    if (p[0] != '\0' && p[1] == ':')
        p += 2;
    if (isSeparator(*p)) {
        key[0] = '\\';
        key[1] = '\0';
        used = 1;
    }
    for (;;) {
        while (isSeparator(*p))
            ++p;
        if (*p == '\0')
            return true;
        const char* start = p;
        while (*p != '\0' && !isSeparator(*p))
            ++p;
        std::size_t length = static_cast<std::size_t>(p - start);
        if (length == 1 && start[0] == '.')
            continue;
        if (!appendComponent(key, &used, start, length))
            return false;
        if (!visit(key, p))
            return true;
    }
}

// The identity of the current directory; false when it cannot be had.
bool currentDirectory(dev_t* device, ino_t* inode) {
    struct stat info;
    if (stat(".", &info) != 0)
        return false;
    *device = info.st_dev;
    *inode = info.st_ino;
    return true;
}

}  // namespace

void keepHostEntry(const char* dosPath, const char* hostPath) {
    if (dosPath == nullptr)
        return;
    char key[HOST_PATH_MAX];
    key[0] = '\0';
    bool fits = walkKey(dosPath, [&](const char* sofar, const char*) {
        std::strcpy(key, sofar);
        return true;
    });
    dev_t device;
    ino_t inode;
    if (!fits || key[0] == '\0' || std::strcmp(key, "\\") == 0 ||
        (hostPath != nullptr && std::strlen(hostPath) >= static_cast<std::size_t>(HOST_PATH_MAX)) ||
        !currentDirectory(&device, &inode))
        return;
    int slot = -1;
    for (int i = 0; i < KEPT_ENTRIES; ++i)
        if (kept[i].used && std::strcmp(kept[i].key, key) == 0)
            slot = i;
    if (slot < 0) {
        slot = nextSlot;
        nextSlot = (nextSlot + 1) % KEPT_ENTRIES;
    }
    KeptEntry& entry = kept[slot];
    entry.used = true;
    entry.nothing = hostPath == nullptr;
    entry.cwdDevice = device;
    entry.cwdInode = inode;
    std::strcpy(entry.key, key);
    std::strcpy(entry.hostPath, hostPath != nullptr ? hostPath : "");
}

int keptPrefix(const char* dosPath, const char** rest, char* hostPath, int size) {
    bool any = false;
    for (const KeptEntry& entry : kept)
        any = any || entry.used;
    dev_t device;
    ino_t inode;
    if (!any || dosPath == nullptr || !currentDirectory(&device, &inode))
        return KEPT_NONE;
    const KeptEntry* found = nullptr;
    const char* after = nullptr;
    walkKey(dosPath, [&](const char* key, const char* p) {
        for (const KeptEntry& entry : kept)
            if (entry.used && entry.cwdDevice == device && entry.cwdInode == inode &&
                std::strcmp(entry.key, key) == 0) {
                found = &entry;
                after = p;
            }
        return true;
    });
    if (found == nullptr)
        return KEPT_NONE;
    if (found->nothing)
        return KEPT_NOTHING;
    std::size_t length = std::strlen(found->hostPath);
    if (length + 1 > static_cast<std::size_t>(size))
        return KEPT_NOTHING;  // too long to start from: better nothing than another file
    std::memcpy(hostPath, found->hostPath, length + 1);
    *rest = after;
    return KEPT_FOUND;
}

void forgetKeptEntries() {
    for (KeptEntry& entry : kept)
        entry.used = false;
    nextSlot = 0;
}

void hostStopAfterDoorForTest() {
    const char* value = std::getenv("FCOMP_TEST_STOP_AFTER_DOOR");
    if (value != nullptr && value[0] != '\0')
        std::raise(SIGSTOP);
}
