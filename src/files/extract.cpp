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
//
// The host layer's extraction guard keeps the user's files safe around this: runs in
// one directory take turns through its lock (held until the run's sides are loaded, so
// that no other run moves a file away under a run that is about to open it), every
// step is journaled before it is taken, and the files are known by identity, so that
// only the copy the command made is ever deleted and only the file moved aside is moved
// back, after a failure, on a signal, or by the next run after a run that was killed.
// A file that still answers to the member's name once the resident file is aside (two
// host names with one DOS name) stops the extraction before the command runs: the
// command could neither write the member nor be cleaned up after without touching it.
#include "files/extract.h"

#include <cstdio>

#include "console/progress.h"
#include "console/report.h"
#include "platform/environment.h"
#include "platform/extraction.h"

namespace {

// The command text and the status text are each built in a buffer of this size; a
// command that would not fit is refused before anything is moved.
constexpr int COMMAND_BUFFER_SIZE = 300;
// Number of numbered extensions .000 to .999.
constexpr int NUMBERED_DIGITS = 3;
// The status with which PKUNZIP says that no member matched the name.
constexpr int PKUNZIP_NO_MATCH = 11;
// Room for the reason of a failed extraction, names included.
constexpr int FAILURE_TEXT_SIZE = 160;

// The text of s, or the empty text for a null buffer.
const char* textOf(const String& s) {
    return s.text() ? s.text() : "";
}

char failureText[FAILURE_TEXT_SIZE];  // why the last extraction failed, or ""
int lockWaitMs = EXTRACTION_LOCK_WAIT_MS;
int lockRefused = 0;  // the result of a lock that failed before the pairing, or 0

// Undoes the extraction's steps (the copy deleted, the resident file moved back, the
// journal removed, the lock given back) and sets the failure text from format and
// name. Always returns null, the failed extraction's result.
CompareSide* fail(const char* format, const char* name) {
    extractionUndo();
    std::snprintf(failureText, sizeof failureText, format, name);
    return nullptr;
}

// Tells of one undone step of an ended run, in one warning line.
void noteRecovered(int kind, const char* name, const char* other) {
    char text[FAILURE_TEXT_SIZE];
    if (kind == RECOVERED_PUT_BACK)
        std::snprintf(text, sizeof text, "put back from %s after an interrupted run", other);
    else if (kind == RECOVERED_NOT_PUT_BACK)
        std::snprintf(text, sizeof text, "left as %s by an earlier run: the name is taken",
                      other);
    else
        std::snprintf(text, sizeof text, "copy of an interrupted run deleted");
    reportWarning(name, 0, text);
}

// The reason for a command's status other than 0.
void describeStatus(int status, const char* member) {
    if (status == COMMAND_NOT_FOUND) {
        const char* comspec = hostGetEnv("COMSPEC");
        std::snprintf(failureText, sizeof failureText, "%s not found",
                      comspec != nullptr && comspec[0] != '\0' ? "COMSPEC program" : "PKUNZIP");
    } else if (status == COMMAND_NOT_RUN) {
        std::snprintf(failureText, sizeof failureText, "PKUNZIP could not be started");
    } else if (status == PKUNZIP_NO_MATCH) {
        std::snprintf(failureText, sizeof failureText, "%s not in the archive", member);
    } else {
        std::snprintf(failureText, sizeof failureText, "PKUNZIP ended with status %d", status);
    }
}

// Takes the directory lock, saying on the display what the run waits for when another
// run holds it; a run that has waited in vain before the pairing fails at once. 0, or
// the failure text is set and 1 is returned when another run holds the lock, -1 when
// the directory cannot be locked.
int lockDirectory(ProgressDisplay* display) {
    int locked = lockRefused;
    lockRefused = 0;
    if (locked == 0) {
        locked = extractionLock(0);
        if (locked == 1) {
            if (display)
                display->show("Waiting for another run extracting here");
            locked = extractionLock(lockWaitMs);
        }
    }
    if (locked == 0)
        return 0;
    std::snprintf(failureText, sizeof failureText, "%s",
                  locked == 1 ? "another run holds the current directory"
                              : "cannot lock the current directory");
    return locked;
}

// True when the path text names a ZIP archive by its extension (blanks and case aside).
bool namesArchive(const char* path) {
    char last[5] = {0, 0, 0, 0, 0};  // the last four characters that are no blanks
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == ' ' || *p == '\t')
            continue;
        for (int i = 0; i < 3; ++i) last[i] = last[i + 1];
        last[3] = (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
    }
    return last[0] == '.' && last[1] == 'Z' && last[2] == 'I' && last[3] == 'P';
}

}  // namespace

void prepareExtraction(const char* first, const char* second, ProgressDisplay* display) {
    lockRefused = 0;
    bool mayExtract =
        first != nullptr && second != nullptr && namesArchive(second) && !namesArchive(first);
    if (mayExtract) {
        int locked = lockDirectory(display);
        if (locked != 0) {
            lockRefused = locked;  // the extraction reports it without waiting again
            return;
        }
        extractionRecover(noteRecovered);  // the next status text replaces a waiting text
        return;                            // held until the sides are open
    }
    if (extractionLock(0) != 0)
        return;  // the run holding the lock recovers before it extracts
    extractionRecover(noteRecovered);
    extractionUnlock();
}

void releaseExtractionDirectory() {
    extractionUnlock();
}

const char* extractionFailure() {
    return failureText;
}

void setExtractionLockWait(int ms) {
    lockWaitMs = ms < 0 ? EXTRACTION_LOCK_WAIT_MS : ms;
}

// Tries .000, .100, ... .900, .010, ... .999 (the first digit counts fastest). Returns
// 0 with p at the first name under which no file exists (a directory counts as free),
// or -1 with p at the last name tried when all are taken, or when memory ran out while
// the name was built (p's text may then not say what its parts say).
int findFreeExtension(PathName& p) {
    char suffix[] = ".000";
    for (;;) {
        p.setExtension(suffix);
        if (p.memoryFailed || !p.full.text())
            return -1;
        if (!fileExists(p.full.text()))
            return 0;
        int digit = 1;
        while (digit <= NUMBERED_DIGITS && suffix[digit] == '9') suffix[digit++] = '0';
        if (digit > NUMBERED_DIGITS)
            return -1;
        ++suffix[digit];
    }
}

// Runs PKUNZIP for member of archive. Returns the side naming the extracted file
// (reuse when given, else a new heap side the caller owns), with the directory lock
// held until releaseExtractionDirectory; or null when the member was not extracted,
// with the reason in extractionFailure. After null the directory is as before, except
// when the resident file could not be moved back (it stays under its numbered name,
// journaled, and the next run tries again).
CompareSide* extractMember(CompareSide& archive, const char* member, CompareSide* reuse,
                           ProgressDisplay* display) {
    failureText[0] = '\0';
    if (!member) {
        std::snprintf(failureText, sizeof failureText, "no member name");
        return nullptr;
    }
    PathName m(member);
    String keep(member);
    if (m.memoryFailed || !m.full.text() || !keep.text()) {
        std::snprintf(failureText, sizeof failureText, "not enough memory");
        return nullptr;
    }

    const char* options = hostGetEnv("DIDUZO");
    if (!options)
        options = "";
    char buffer[COMMAND_BUFFER_SIZE];
    const char* commandFormat = "PKUNZIP %s %s %s > NUL";
    int needed =
        std::snprintf(nullptr, 0, commandFormat, options, textOf(archive.full), m.full.text());
    if (needed < 0 || needed >= COMMAND_BUFFER_SIZE) {
        std::snprintf(failureText, sizeof failureText, "the command text is too long");
        return nullptr;
    }

    if (extractionActive())
        extractionUndo();  // an earlier extraction of this process ends here
    if (lockDirectory(display) != 0)
        return nullptr;
    extractionRecover(noteRecovered);
    if (extractionBegin() != 0)
        return fail("cannot write a journal in the current directory", "");

    bool resident = fileExists(m.full.text());
    PathName moved(m);  // the resident file's numbered name; used only when resident
    if (resident) {
        if (findFreeExtension(moved) != 0)
            return fail(moved.memoryFailed ? "not enough memory" : "no free numbered name for %s",
                        m.full.text());
        if (extractionMoveAside(m.full.text(), textOf(moved.full)) != 0)
            return fail("%s cannot be moved aside", m.full.text());
    }
    // Two host names with this DOS name: the other one still answers to it.
    if (fileExists(m.full.text()))
        return fail("another file answers to %s", m.full.text());
    int expected = extractionExpectCopy(m.full.text());
    if (expected == 2)
        return fail("a host file of the name %s is there", m.full.text());
    if (expected != 0)
        return fail("cannot write a journal in the current directory", "");

    if (display) {
        display->addStages(1);
        std::snprintf(buffer, sizeof buffer, "Extract %s", m.full.text());
        display->show(buffer);
    }
    std::snprintf(buffer, sizeof buffer, commandFormat, options, textOf(archive.full),
                  m.full.text());
    int status = hostRunCommand(buffer);

    // A status of 0 promises the member under its name; without it nothing was
    // extracted, and a missing side must not pass for an empty one.
    if (status != 0) {
        describeStatus(status, m.full.text());
        char reason[FAILURE_TEXT_SIZE];
        std::snprintf(reason, sizeof reason, "%s", failureText);
        return fail("%s", reason);
    }
    if (extractionTakeCopy(m.full.text()) != 0)
        return fail("PKUNZIP left no file %s", m.full.text());

    if (resident) {
        if (findFreeExtension(m) != 0)
            return fail(
                m.memoryFailed ? "not enough memory" : "no free numbered name for the copy of %s",
                keep.text());
        if (extractionMoveCopy(textOf(m.full)) != 0)
            return fail("the copy of %s cannot be moved", keep.text());
        if (extractionMoveBack() != 0) {
            // The undo tries once more; what it leaves, the next run tries again.
            bool left = extractionUndo() != 0;
            std::snprintf(failureText, sizeof failureText,
                          left ? "%s cannot be moved back: it stays as %s" : "%s cannot be moved back",
                          keep.text(), textOf(moved.full));
            return nullptr;
        }
        if (!keep.setConcat(textOf(archive.full), "\\", member))
            return fail("not enough memory", "");
    }

    // A side whose name could not be built counts as one that could not be allocated.
    CompareSide* side = reuse;
    if (side) {
        side->split(m.full.text());
        if (side->memoryFailed)
            return fail("not enough memory", "");
    } else {
        side = new CompareSide(m.full.text());
        if (side && side->memoryFailed) {
            delete side;
            side = nullptr;
        }
        if (!side)
            return fail("not enough memory", "");
    }
    side->shownName.assign(keep.text());
    return side;
}
