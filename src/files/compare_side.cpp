// One side of a comparison: its path, the text or entry listing loaded for it, the
// name it is shown under (a stream's by its argument) and the mark of a temporary
// extracted file.
#include "files/compare_side.h"

#include <cstring>

#include "support/settings.h"
#include "console/packed_text.h"
#include "console/progress.h"
#include "console/report.h"
#include "files/dir_listing.h"
#include "platform/dosfs.h"
#include "platform/stream_copy.h"
#include "text/hashed_text_file.h"

// The pattern a directory side is scanned with: every normal file in it.
static const char ALL_FILES[] = "*.*";

CompareSide::CompareSide(const char* path) : PathName(path) {}

// A copy takes the other's path (cut again, unclassified) and shown name only: the
// content stays with the original and the temporary mark is not carried over.
CompareSide::CompareSide(const CompareSide& other)
    : PathName(other.full.text()), shownName(other.shownName) {}

CompareSide::~CompareSide() {
    deleteTemporary();
    freeContent();
}

// Takes the other side's path and shown name, drops the temporary mark and any loaded
// content. A failed copy of the shown name leaves it empty. Returns this side.
CompareSide& CompareSide::assign(const CompareSide& other) {
    if (&other != this) {
        split(other.full.text() != nullptr ? other.full.text() : "");
        shownName.assign(other.shownName.text());
    } else {
        split(nullptr);
    }
    temporary = 0;
    damaged = false;
    freeContent();
    return *this;
}

// Destroys the loaded text or listing; cannot fail.
void CompareSide::freeContent() {
    delete text;
    text = nullptr;
    delete listing;
    listing = nullptr;
    delete aheadListing;
    aheadListing = nullptr;
}

// Deletes the temporary file once: the result of the delete (0 on success, 1 on
// failure) when the mark was set, else 0 without touching any file. An extracted copy
// has no name: the file services close it.
int CompareSide::deleteTemporary() {
    if (temporary == 0)
        return 0;
    temporary = 0;
    return hostDelete(full.text() != nullptr ? full.text() : "");
}

// Prints the warning line of an archive listed short, naming the side, after clearing
// the status line when there is one. Cannot fail.
static void warnDamagedArchive(const CompareSide& side, ProgressDisplay* display) {
    if (display != nullptr)
        display->show(nullptr);
    String text(&MSG_ARCHIVE_DAMAGED);
    reportLine("Warning", side.displayName(), 0, text.text());
}

// Prints a warning line for each subdirectory of the side's tree that could not be
// read, naming it by its path and a separator after it: the host path in the Linux
// view, else the DOS path; clears the status line first when there is one. Cannot fail.
static void warnUnreadableDirectories(const CompareSide& side, const DirListing& listing,
                                      const DirEntry* first, bool linuxView,
                                      ProgressDisplay* display) {
    String text(&MSG_DIRECTORY_UNREADABLE);
    for (const DirEntry* entry = first; entry != nullptr; entry = entry->next) {
        if (!entry->unreadable)
            continue;
        if (display != nullptr)
            display->show(nullptr);
        String name;
        char room[HOST_PATH_MAX];
        String longer;  // the host path of a directory deeper than room holds
        const char* host = linuxView ? listing.hostPathOf(entry, room, sizeof room, longer)
                                     : nullptr;
        if (host != nullptr) {
            name.setConcat(host, "/", nullptr);
        } else {
            const char* full = side.full.text() != nullptr ? side.full.text() : "";
            const char* cut = std::strrchr(full, '\\');
            String root(full, cut != nullptr ? static_cast<int>(cut - full) + 1 : -1);
            name.setConcat(cut != nullptr ? root.text() : "", entry->treeDosPath(), "\\");
        }
        reportLine("Warning", name.text() != nullptr ? name.text() : entry->sourceName(), 0,
                   text.text());
    }
}

// The options of the scan of a listing side under the settings: a tree under /R (the
// listing's linuxView adds dotfiles and archives as trees).
static unsigned scanOptions(const Settings* settings) {
    return (settings->flags & RECURSE) != 0 ? SCAN_TREE : 0;
}

// Loads the side as an entry listing (a directory, pattern, archive, or a path that
// names nothing, which gives an empty listing) or as a hashed text file. Returns 0, or
// -1 when the scan or the text load fails or the content object cannot be allocated,
// with loadFailure saying why (LOAD_UNREADABLE, LOAD_STOPPED, LOAD_TOO_MANY_LINES,
// LOAD_TOO_MANY_ENTRIES, LOAD_NO_MEMORY or, in the Linux view, LOAD_TOO_LARGE); partly loaded content stays attached until
// the next freeContent. An archive that names members the scan could not list
// loads with what was read, sets damaged and is reported by one warning line.
int CompareSide::load(const Settings* settings, ProgressDisplay* display) {
    static const Settings defaults;
    if (settings == nullptr)
        settings = &defaults;
    DirListing* scannedAhead = aheadListing;  // classified and named by scanAhead
    const int aheadResult = aheadScanned;
    aheadListing = nullptr;
    freeContent();
    damaged = false;
    if (scannedAhead == nullptr)
        classify();
    loadFailure = LOAD_NO_MEMORY;  // until the content object exists
    if (needsListing()) {
        int scanned = aheadResult;
        listing = scannedAhead;
        if (listing == nullptr) {
            listing = new DirListing;
            if (listing == nullptr)
                return -1;
            listing->linuxView = (settings->flags & LINUX_VIEW) != 0;
            if (kind == Directory)
                setName(ALL_FILES);
            scanned = listing->scan(full.text(), scanOptions(settings));
        }
        if (scanned < 0) {
            loadFailure = scanned == -2      ? LOAD_NO_MEMORY
                          : listing->overLimit ? LOAD_TOO_MANY_ENTRIES
                                              : LOAD_UNREADABLE;
            return -1;
        }
        if (listing->damaged) {
            damaged = true;
            if (listing->fromArchive)
                warnDamagedArchive(*this, display);
            else
                warnUnreadableDirectories(*this, *listing, listing->first,
                                          (settings->flags & LINUX_VIEW) != 0, display);
        }
        listing->sort(settings->entryOrder);
        loadFailure = LOAD_OK;
        return 0;
    }
    text = new HashedTextFile;
    if (text == nullptr)
        return -1;
    int loaded = text->load(full.text(), settings, display);
    if (loaded != 0) {
        loadFailure = loaded > 0 || text->failure == LOAD_TOO_LARGE ? text->failure : LOAD_UNREADABLE;
        return -1;
    }
    loadFailure = LOAD_OK;
    return 0;
}

void CompareSide::takeWalkedTree(DirListing* kept, const DirEntry* unreadable,
                                 ProgressDisplay* display) {
    freeContent();
    classify();
    if (kind == Directory)
        setName(ALL_FILES);
    listing = kept;
    damaged = unreadable != nullptr;
    if (damaged)
        warnUnreadableDirectories(*this, *kept, unreadable, true, display);
    loadFailure = LOAD_OK;
}

void CompareSide::scanAhead(const Settings* settings) {
    static const Settings defaults;
    if (settings == nullptr)
        settings = &defaults;
    delete aheadListing;
    aheadListing = nullptr;
    classify();
    if (!needsListing())
        return;
    DirListing* made = new DirListing;
    if (made == nullptr)
        return;
    made->linuxView = (settings->flags & LINUX_VIEW) != 0;
    if (kind == Directory)
        setName(ALL_FILES);
    aheadScanned = made->scan(full.text(), scanOptions(settings));
    if (aheadScanned >= 0)
        made->sort(settings->entryOrder);  // load's sort then finds it done
    aheadListing = made;
}

// Line or entry n as a new heap String owned by the caller; null for no such item or
// no content.
String* CompareSide::itemText(std::int32_t n) {
    if (text != nullptr)
        return text->lineText(n);
    if (listing != nullptr)
        return listing->entryLine(n);
    return nullptr;
}

// The shown name when set, else the path; never null.
const char* CompareSide::displayName() const {
    const char* shown = shownName.text();
    if (shown != nullptr && shown[0] != '\0')
        return shown;
    return full.text() != nullptr ? full.text() : "";
}

// See compare_side.h.
const char* CompareSide::streamName() const {
    return hostStreamName(full.text());
}

// See compare_side.h.
bool CompareSide::showStreamName() {
    const char* stream = streamName();
    if (stream == nullptr || (shownName.text() != nullptr && shownName.text()[0] != '\0'))
        return true;
    shownName.assign(stream);
    return shownName.text() != nullptr;
}
