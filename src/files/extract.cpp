// Extraction of one archive member into the current directory through the command
// interpreter, with a resident file of the member's name moved aside and back.
//
// The program does not read compressed data itself: it runs PKUNZIP with the archive
// and the member name, which leaves the member in the current directory under its
// name. A file of that name may already be there (often the very file being compared).
// It is moved to the first free numbered name (.000, .100, ... .999) while the command
// runs, the extracted copy is then moved to a numbered name of its own, and the
// resident file goes back under its name. Every move is a rename that fails when the
// target exists, so nothing is ever overwritten.
#include "files/extract.h"

#include <cstdio>

#include "console/progress.h"
#include "platform/dosfs.h"
#include "platform/environment.h"

namespace {

// The command text and the status text are each built in a buffer of this size; a
// command that would not fit is refused before anything is moved.
constexpr int COMMAND_BUFFER_SIZE = 300;
// Number of numbered extensions .000 to .999.
constexpr int NUMBERED_DIGITS = 3;

// The text of s, or the empty text for a null buffer.
const char* textOf(const String& s) { return s.text() ? s.text() : ""; }

// Puts the resident file back under its name after a failed extraction: whatever the
// command left under the member's name is deleted first. Failures are not reported;
// the caller returns null either way.
void restoreResident(const PathName& moved, const String& keep) {
    hostDelete(textOf(keep));
    hostRename(textOf(moved.full), textOf(keep));
}

// Deletes the extracted copy named by copy, which no side will name and so none will
// delete. Always returns null, the failed extraction's result.
CompareSide* discardCopy(const PathName& copy) {
    hostDelete(textOf(copy.full));
    return nullptr;
}

}  // namespace

// Tries .000, .100, ... .900, .010, ... .999 (the first digit counts fastest). Returns
// 0 with p at the first name under which no file exists (a directory counts as free),
// or -1 with p at the last name tried when all are taken, or when memory ran out while
// the name was built (p's text may then not say what its parts say).
int findFreeExtension(PathName& p) {
    char suffix[] = ".000";
    for (;;) {
        p.setExtension(suffix);
        if (p.memoryFailed || !p.full.text()) return -1;
        if (!fileExists(p.full.text())) return 0;
        int digit = 1;
        while (digit <= NUMBERED_DIGITS && suffix[digit] == '9') suffix[digit++] = '0';
        if (digit > NUMBERED_DIGITS) return -1;
        ++suffix[digit];
    }
}

// Runs PKUNZIP for member of archive. Returns the side naming the extracted file
// (reuse when given, else a new heap side the caller owns), or null when the member
// was not extracted; the file system is then as before, except when the resident file
// could not be moved back after a successful command (it stays under its numbered
// name, and the extracted copy under its own). An extracted copy that no side could be
// made for, for lack of memory, is deleted again.
CompareSide* extractMember(CompareSide& archive, const char* member, CompareSide* reuse,
                           ProgressDisplay* display) {
    if (!member) return nullptr;
    PathName m(member);
    String keep(member);
    if (m.memoryFailed || !m.full.text() || !keep.text()) return nullptr;

    const char* options = hostGetEnv("DIDUZO");
    if (!options) options = "";
    char buffer[COMMAND_BUFFER_SIZE];
    const char* commandFormat = "PKUNZIP %s %s %s > NUL";
    int needed = std::snprintf(nullptr, 0, commandFormat, options, textOf(archive.full), m.full.text());
    if (needed < 0 || needed >= COMMAND_BUFFER_SIZE) return nullptr;

    bool resident = fileExists(m.full.text());
    PathName moved(m);  // the resident file's numbered name; used only when resident
    if (resident) {
        if (findFreeExtension(moved) != 0) return nullptr;
        if (hostRename(m.full.text(), textOf(moved.full)) != 0) return nullptr;
    }

    if (display) {
        display->addStages(1);
        std::snprintf(buffer, sizeof buffer, "Extract %s", m.full.text());
        display->show(buffer);
    }
    std::snprintf(buffer, sizeof buffer, commandFormat, options, textOf(archive.full), m.full.text());
    int status = hostRunCommand(buffer);

    // A status of 0 promises the member under its name; without it nothing was
    // extracted, and a missing side must not pass for an empty one.
    if (status != 0 || !fileExists(m.full.text())) {
        if (resident) restoreResident(moved, keep);
        return nullptr;
    }

    if (resident) {
        if (findFreeExtension(m) != 0 || hostRename(keep.text(), textOf(m.full)) != 0) {
            restoreResident(moved, keep);
            return nullptr;
        }
        if (hostRename(textOf(moved.full), keep.text()) != 0) return nullptr;
        if (!keep.setConcat(textOf(archive.full), "\\", member)) return discardCopy(m);
    }

    // A side whose name could not be built counts as one that could not be allocated.
    CompareSide* side = reuse;
    if (side) {
        side->split(m.full.text());
        if (side->memoryFailed) return discardCopy(m);
    } else {
        side = new CompareSide(m.full.text());
        if (side && side->memoryFailed) {
            delete side;
            side = nullptr;
        }
        if (!side) return discardCopy(m);
    }
    side->shownName.assign(keep.text());
    return side;
}
