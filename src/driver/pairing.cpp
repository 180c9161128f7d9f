// Pairing of the one or two path arguments into the first path and the second side.
//
// Only the first argument is ever carried over into the second: a single file is
// paired with its .BAK file, a file against a directory with the file of the same host
// name in it (whatever DOS name each directory gives it), an archive against a
// directory with the archive of the same name in it when there is one, and a file
// against an archive with the member of its name, extracted in a private directory and
// read without a name. A file against a wildcard pattern makes no comparison, and a
// stream (standard input, a pipe), which has no name to carry, is compared with a file
// only. Each form has a function of its own; each reports its own errors.
//
// The Linux view carries one more form the other way, as diff pairs it: a directory
// against a file compares the file of the second's name in the directory with the
// file. Its error lines name the paths as the user wrote them (run.given), not the DOS
// paths.
#include "driver/pairing.h"

#include "console/packed_text.h"
#include "console/progress.h"
#include "console/report.h"
#include "support/settings.h"
#include "files/extract.h"
#include "platform/dosfs.h"
#include "platform/stream_copy.h"
#include "driver/run.h"

#include <cstring>

namespace {

// Reports a packed message as an error naming path (or nothing). Always returns
// NOT_PAIRED.
int reportPacked(const Run& run, const char* path, const PackedText* message) {
    String text(message);
    reportError(run.reportStyle, path, 0, text.text());
    return NOT_PAIRED;
}

// Reports that a path could not be built for lack of memory, naming the argument it
// came from. A path whose parts were lost must not be classified, extracted into or
// deleted as if it named the file the user gave. Always returns NOT_PAIRED.
int reportNoMemory(const Run& run, const char* argument) {
    reportError(run.reportStyle, argument, 0, "not enough memory");
    return NOT_PAIRED;
}

// The argument as the user wrote it (which 0 or 1) in the Linux view, else null: the
// DOS view names its DOS paths. Cannot fail.
const char* givenArgument(const Run& run, int which, const char* secondArgument) {
    if ((run.settings.flags & LINUX_VIEW) == 0 || run.given == nullptr)
        return nullptr;
    return which == 0 || secondArgument != nullptr ? run.given[which] : nullptr;
}

// The path a report of the pairing names: given when there is one, else the DOS path.
const char* shownOr(const char* dosPath, const char* given) {
    return given != nullptr ? given : dosPath;
}

// Reports the packed message naming the path of a name carried into a directory:
// dirGiven, a "/" unless it ends in one, and the last component of nameGiven; without
// them (the DOS view) dosPath. Always returns NOT_PAIRED.
int reportCarried(const Run& run, const char* dosPath, const char* dirGiven,
                  const char* nameGiven, const PackedText* message) {
    if (dirGiven == nullptr || nameGiven == nullptr)
        return reportPacked(run, dosPath, message);
    const char* slash = std::strrchr(nameGiven, '/');
    const std::size_t length = std::strlen(dirGiven);
    String path(dirGiven, length > 0 && dirGiven[length - 1] != '/' ? "/" : "");
    if (path.text() != nullptr)
        path.append(slash != nullptr ? slash + 1 : nameGiven);
    return reportPacked(run, path.text() != nullptr ? path.text() : dosPath, message);
}

// Reports that the .BAK partner of the first argument is missing, naming it as the
// given name with the extension .bak in the Linux view. Always returns NOT_PAIRED.
int reportNoPartner(const Run& run, const char* givenFirst) {
    if (givenFirst == nullptr)
        return reportPacked(run, run.side2.full.text(), &MSG_NO_SUCH_PATH);
    const char* slash = std::strrchr(givenFirst, '/');
    const char* dot = std::strrchr(slash != nullptr ? slash : givenFirst, '.');
    String partner(givenFirst, dot != nullptr ? static_cast<int>(dot - givenFirst) : 0);
    if (partner.text() != nullptr)
        partner.append(".bak");
    return reportPacked(run, partner.text() != nullptr ? partner.text() : run.side2.full.text(),
                        &MSG_NO_SUCH_PATH);
}

// Reads the first argument into run.first and classifies it. PAIRED, or NOT_PAIRED
// after its error (no memory, no such path) has been reported.
int readFirst(Run& run, const char* firstArgument) {
    PathName& first = run.first;
    first.split(firstArgument ? firstArgument : "");
    first.classify();
    if (first.memoryFailed) return reportNoMemory(run, firstArgument);
    if (first.kind == None)
        return reportPacked(run, shownOr(first.full.text(), givenArgument(run, 0, nullptr)),
                            &MSG_NO_SUCH_PATH);
    return PAIRED;
}

// Sets side 2 from the second argument, or without one from the first argument with
// the extension .BAK (only a file, an archive too, has a backup), and classifies it.
// PAIRED, or NOT_PAIRED after the error has been reported.
int readSecond(Run& run, const char* firstArgument, const char* secondArgument) {
    CompareSide& side2 = run.side2;
    {
        CompareSide fromFirst(run.first.full.text());
        side2.assign(fromFirst);
        if (fromFirst.memoryFailed || side2.memoryFailed) return reportNoMemory(run, firstArgument);
    }
    if (!secondArgument && hostStreamName(run.first.full.text()) != nullptr) {
        // A stream has no backup file to be compared with.
        reportError(run.reportStyle, hostStreamName(run.first.full.text()), 0,
                    "names no file to compare with");
        return NOT_PAIRED;
    }
    if (!secondArgument) {
        if (run.first.kind != File) {
            if (run.reportStyle != SideBySide) return reportPacked(run, nullptr, &MSG_NEED_FILE);
            if ((run.settings.flags & LINUX_VIEW) != 0)
                writeText(stderr, &MSG_USAGE);  // the Linux view's usage goes with its errors
            else
                showUsage(run.pager);
            return NOT_PAIRED;
        }
        side2.setExtension(".BAK");  // an archive counts as a file here too
    } else {
        CompareSide fromSecond(secondArgument);
        side2.assign(fromSecond);
        if (fromSecond.memoryFailed) return reportNoMemory(run, secondArgument);
    }
    side2.classify();
    if (side2.memoryFailed)
        return reportNoMemory(run, secondArgument ? secondArgument : firstArgument);
    if (side2.kind == None && secondArgument == nullptr)
        return reportNoPartner(run, givenArgument(run, 0, nullptr));
    if (side2.kind == None)
        return reportPacked(run, shownOr(side2.full.text(), givenArgument(run, 1, secondArgument)),
                            &MSG_NO_SUCH_PATH);
    return PAIRED;
}

// The Linux view's directory against a file: run.first becomes the file of the same
// host name as side 2 in that directory. PAIRED, or NOT_PAIRED after the error (no such
// file there, no memory) has been reported.
int pairDirectoryWithFile(Run& run, const char* firstArgument, const char* secondArgument) {
    PathName& first = run.first;
    const char* givenFirst = givenArgument(run, 0, secondArgument);
    const char* givenSecond = givenArgument(run, 1, secondArgument);
    char sameName[13];
    int named = hostSameNameIn(run.side2.full.text(), first.full.text(), sameName);
    if (named == SAME_NAME_NO_FILE)
        return reportPacked(run, shownOr(run.side2.full.text(), givenSecond), &MSG_NO_SUCH_PATH);
    first.setName(sameName);
    if (first.memoryFailed) return reportNoMemory(run, firstArgument);
    if (named != SAME_NAME_NOT_THERE) first.classify();
    if (first.memoryFailed) return reportNoMemory(run, firstArgument);
    if (named == SAME_NAME_NOT_THERE || first.kind != File)
        return reportCarried(run, first.full.text(), givenFirst, givenSecond, &MSG_NO_SUCH_PATH);
    return PAIRED;
}

// An archive against a directory: side 2 becomes the archive of the same host name in
// that directory, if there is one; a cut of that name may be another archive's DOS
// name there. PAIRED, or NOT_PAIRED after a lack of memory has been reported.
int pairArchiveWithDirectory(Run& run, const char* secondArgument, const char* member) {
    CompareSide& side2 = run.side2;
    char dosName[13];
    int named = hostSameNameIn(run.first.full.text(), side2.full.text(), dosName);
    CompareSide sameName(side2);
    sameName.setName(named == SAME_NAME_FOUND ? dosName : member);
    bool isArchive = named != SAME_NAME_NOT_THERE && sameName.isArchive();
    if (sameName.memoryFailed) return reportNoMemory(run, secondArgument);
    if (isArchive) {
        side2.assign(sameName);
        side2.classify();
        if (side2.memoryFailed) return reportNoMemory(run, secondArgument);
    }
    return PAIRED;
}

// A file against an archive: side 2 becomes the member of the file's name, extracted
// into a private copy that side 2 deletes. PAIRED, or NOT_PAIRED after the failed
// extraction (with its reason) or a lack of memory has been reported.
int pairFileWithMember(Run& run, const char* secondArgument, const char* member,
                       ProgressDisplay* display) {
    CompareSide& side2 = run.side2;
    CompareSide* extracted = extractMember(side2, member, nullptr, display, run.extraction);
    if (!extracted) {
        if (display) display->show(nullptr);
        String text("cannot extract ", member);
        if (run.extraction.text[0] != '\0') {
            text.append(": ");
            text.append(run.extraction.text);
        }
        reportError(run.reportStyle, shownOr(side2.full.text(), givenArgument(run, 1, secondArgument)),
                    0, text.text());
        return NOT_PAIRED;
    }
    side2.assign(*extracted);
    if (side2.memoryFailed) {
        // side2 may not name the copy: let the returned side delete it instead.
        extracted->temporary = 1;
        delete extracted;
        if (display) display->show(nullptr);
        return reportNoMemory(run, secondArgument);
    }
    delete extracted;
    side2.temporary = 1;
    return PAIRED;
}

// A file against a directory: side 2 becomes the file of the same host name in that
// directory, under the DOS name it has there; else nothing: the cut of that host name,
// or the file's alias, may be the DOS name of another file there. PAIRED, or
// NOT_PAIRED after the error has been reported.
int pairFileWithDirectory(Run& run, const char* secondArgument, const char* member) {
    CompareSide& side2 = run.side2;
    const char* givenFirst = givenArgument(run, 0, secondArgument);
    const char* givenSecond = givenArgument(run, 1, secondArgument);
    char sameName[13];
    int named = hostSameNameIn(run.first.full.text(), side2.full.text(), sameName);
    side2.setName(named != SAME_NAME_NO_FILE ? sameName : member);
    if (side2.memoryFailed) return reportNoMemory(run, secondArgument);
    if (named == SAME_NAME_NOT_THERE)
        return reportCarried(run, side2.full.text(), givenSecond, givenFirst, &MSG_NO_SUCH_PATH);
    side2.classify();
    if (side2.memoryFailed) return reportNoMemory(run, secondArgument);
    if (side2.kind == None)
        return reportCarried(run, side2.full.text(), givenSecond, givenFirst, &MSG_NO_SUCH_PATH);
    return PAIRED;
}

// A stream (standard input, a pipe) on either side has no name to be looked up in a
// directory or an archive, nor entries to be listed: the other side must be a plain
// file. PAIRED, or NOT_PAIRED after the error naming the stream has been reported.
int pairStreams(Run& run) {
    const char* streams[2] = {hostStreamName(run.first.full.text()),
                              hostStreamName(run.side2.full.text())};
    PathName* others[2] = {&run.side2, &run.first};
    for (int i = 0; i < 2; ++i) {
        if (streams[i] == nullptr || (others[i]->kind == File && !others[i]->isArchive()))
            continue;
        reportError(run.reportStyle, streams[i], 0,
                    "is compared with a file only, not a directory or an archive");
        return NOT_PAIRED;
    }
    return PAIRED;
}

// A file (an archive too) as the first path: pairs it by the form side 2 has. A
// directory or pattern as the first path needs nothing more. PAIRED or NOT_PAIRED.
int pairFile(Run& run, const char* firstArgument, const char* secondArgument,
             ProgressDisplay* display) {
    PathName& first = run.first;
    CompareSide& side2 = run.side2;
    String member(first.name.text(), first.ext.text());
    if (!member.text()) return reportNoMemory(run, firstArgument);
    if (first.isArchive() && side2.kind == Directory)
        return pairArchiveWithDirectory(run, secondArgument, member.text());
    if (first.isArchive()) return PAIRED;  // against anything else it is compared as it is
    if (side2.isArchive()) return pairFileWithMember(run, secondArgument, member.text(), display);
    if (side2.kind == Pattern) return reportPacked(run, nullptr, &MSG_FILE_AGAINST_PATTERN);
    if (side2.kind == Directory) return pairFileWithDirectory(run, secondArgument, member.text());
    return PAIRED;
}

}  // namespace

int pairArguments(Run& run, const char* firstArgument, const char* secondArgument,
                  ProgressDisplay* display) {
    int result = readFirst(run, firstArgument);
    if (result == PAIRED)
        result = readSecond(run, firstArgument, secondArgument);
    if (result == PAIRED)
        result = pairStreams(run);
    if (result == PAIRED && (run.settings.flags & LINUX_VIEW) != 0 &&
        run.first.kind == Directory && run.side2.kind == File && !run.side2.isArchive())
        return pairDirectoryWithFile(run, firstArgument, secondArgument);
    if (result == PAIRED && run.first.kind == File)
        result = pairFile(run, firstArgument, secondArgument, display);
    return result;
}
