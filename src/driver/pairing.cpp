// Pairing of the one or two path arguments into the first path and the second side.
//
// Only the first argument is carried over into the second (but see the Linux view below): a single file is
// paired with its .BAK file, a file against a directory with the file of the same host
// name in it (whatever DOS name each directory gives it), an archive against a directory with the archive of the same name in it when
// there is one, and a file against an archive with the member of its name, extracted
// in a private directory and read without a name. A file against a wildcard pattern makes no comparison.
// In the Linux view a directory against a file is carried the other way: the file of
// the second's name in the first directory against the second, as diff pairs them.
#include "driver/pairing.h"

#include "console/packed_text.h"
#include "console/progress.h"
#include "console/report.h"
#include "support/settings.h"
#include "files/extract.h"
#include "platform/dosfs.h"

#include <cstring>

namespace {

// Reports a packed message as an error naming path (or nothing). Always returns 1,
// the pairing's error result.
int reportPacked(const char* path, const PackedText* message) {
    String text(message);
    reportError(path, 0, text.text());
    return 1;
}

// Reports that a path could not be built for lack of memory, naming the argument it
// came from. A path whose parts were lost must not be classified, extracted into or
// deleted as if it named the file the user gave. Always returns 1.
int reportNoMemory(const char* argument) {
    reportError(argument, 0, "not enough memory");
    return 1;
}

// The path a report of the pairing names: given, the argument as the user wrote it
// (the Linux view), else the DOS path.
const char* shownOr(const char* dosPath, const char* given) {
    return given != nullptr ? given : dosPath;
}

// Reports the packed message naming what the Linux view shows for a name carried into a
// directory: dirGiven, a "/" unless it ends in one, and the last component of
// nameGiven; in the DOS view (a null dirGiven) dosPath. Always returns 1.
int reportCarried(const char* dosPath, const char* dirGiven, const char* nameGiven,
                  const PackedText* message) {
    if (dirGiven == nullptr || nameGiven == nullptr)
        return reportPacked(dosPath, message);
    const char* slash = std::strrchr(nameGiven, '/');
    const std::size_t length = std::strlen(dirGiven);
    String path(dirGiven, length > 0 && dirGiven[length - 1] != '/' ? "/" : "");
    if (path.text() != nullptr)
        path.append(slash != nullptr ? slash + 1 : nameGiven);
    return reportPacked(path.text() != nullptr ? path.text() : dosPath, message);
}

}  // namespace

// Fills first and side2 from the arguments (second may be null). Returns 0 when the
// pair is ready to load, 1 after the error has been reported; side2 then holds nothing
// temporary, since a failed extraction leaves nothing behind.
int pairArguments(const char* firstArgument, const char* secondArgument, PathName& first,
                  CompareSide& side2, ProgressDisplay* display, const char* const* given) {
    const char* givenFirst = given != nullptr ? given[0] : nullptr;
    const char* givenSecond = given != nullptr && secondArgument != nullptr ? given[1] : nullptr;
    first.split(firstArgument ? firstArgument : "");
    first.classify();
    if (first.memoryFailed) return reportNoMemory(firstArgument);
    if (first.kind == None)
        return reportPacked(shownOr(first.full.text(), givenFirst), &MSG_NO_SUCH_PATH);

    {
        CompareSide fromFirst(first.full.text());
        side2.assign(fromFirst);
        if (fromFirst.memoryFailed || side2.memoryFailed) return reportNoMemory(firstArgument);
    }
    if (!secondArgument) {
        if (first.kind != File) {
            if (reportStyle == SideBySide) {
                if (given != nullptr)
                    writeText(stderr, &MSG_USAGE);  // the Linux view's usage goes with its errors
                else
                    showUsage();
                return 1;
            }
            return reportPacked(nullptr, &MSG_NEED_FILE);
        }
        side2.setExtension(".BAK");  // an archive counts as a file here too
    } else {
        CompareSide fromSecond(secondArgument);
        side2.assign(fromSecond);
        if (fromSecond.memoryFailed) return reportNoMemory(secondArgument);
    }

    side2.classify();
    if (side2.memoryFailed) return reportNoMemory(secondArgument ? secondArgument : firstArgument);
    if (side2.kind == None && secondArgument == nullptr && givenFirst != nullptr) {
        // The .BAK partner: the given name with the extension .bak.
        const char* slash = std::strrchr(givenFirst, '/');
        const char* dot = std::strrchr(slash != nullptr ? slash : givenFirst, '.');
        String partner(givenFirst, dot != nullptr ? static_cast<int>(dot - givenFirst) : 0);
        if (partner.text() != nullptr) partner.append(".bak");
        return reportPacked(partner.text() != nullptr ? partner.text() : side2.full.text(),
                            &MSG_NO_SUCH_PATH);
    }
    if (side2.kind == None)
        return reportPacked(shownOr(side2.full.text(), givenSecond), &MSG_NO_SUCH_PATH);
    if ((settings.flags & LINUX_VIEW) != 0 && first.kind == Directory && side2.kind == File &&
        !side2.isArchive()) {
        // The Linux view compares the file of that name in the directory with the file,
        // as diff does; found as a file carried into a directory is found below.
        char sameName[13];
        int named = hostSameNameIn(side2.full.text(), first.full.text(), sameName);
        if (named == 2)
            return reportPacked(shownOr(side2.full.text(), givenSecond), &MSG_NO_SUCH_PATH);
        first.setName(sameName);
        if (first.memoryFailed) return reportNoMemory(firstArgument);
        if (named != 1) first.classify();
        if (first.memoryFailed) return reportNoMemory(firstArgument);
        if (named == 1 || first.kind != File)
            return reportCarried(first.full.text(), givenFirst, givenSecond, &MSG_NO_SUCH_PATH);
        return 0;
    }
    if (first.kind != File) return 0;  // a directory or pattern against anything

    String member(first.name.text(), first.ext.text());
    if (!member.text()) return reportNoMemory(firstArgument);
    if (first.isArchive()) {
        if (side2.kind == Directory) {
            // An archive of the same host name in that directory, if there is one; a
            // cut of that name may be another archive's DOS name there.
            char dosName[13];
            int named = hostSameNameIn(first.full.text(), side2.full.text(), dosName);
            CompareSide sameName(side2);
            sameName.setName(named == 0 ? dosName : member.text());
            bool isArchive = named != 1 && sameName.isArchive();
            if (sameName.memoryFailed) return reportNoMemory(secondArgument);
            if (isArchive) {
                side2.assign(sameName);
                side2.classify();
                if (side2.memoryFailed) return reportNoMemory(secondArgument);
            }
        }
    } else if (side2.isArchive()) {
        CompareSide* extracted = extractMember(side2, member.text(), nullptr, display);
        if (!extracted) {
            if (display) display->show(nullptr);
            String text("cannot extract ", member.text());
            const char* why = extractionFailure();
            if (why[0] != '\0') {
                text.append(": ");
                text.append(why);
            }
            reportError(shownOr(side2.full.text(), givenSecond), 0, text.text());
            return 1;
        }
        side2.assign(*extracted);
        if (side2.memoryFailed) {
            // side2 may not name the copy: let the returned side delete it instead.
            extracted->temporary = 1;
            delete extracted;
            if (display) display->show(nullptr);
            return reportNoMemory(secondArgument);
        }
        delete extracted;
        side2.temporary = 1;
    } else if (side2.kind == Pattern) {
        return reportPacked(nullptr, &MSG_FILE_AGAINST_PATTERN);
    } else if (side2.kind == Directory) {
        // The file of the same host name in that directory, under the DOS name it has
        // there; else nothing: the cut of that host name, or the file's alias, may be
        // the DOS name of another file there.
        char sameName[13];
        int named = hostSameNameIn(first.full.text(), side2.full.text(), sameName);
        side2.setName(named != 2 ? sameName : member.text());
        if (side2.memoryFailed) return reportNoMemory(secondArgument);
        if (named == 1)
            return reportCarried(side2.full.text(), givenSecond, givenFirst, &MSG_NO_SUCH_PATH);
        side2.classify();
        if (side2.memoryFailed) return reportNoMemory(secondArgument);
        if (side2.kind == None)
            return reportCarried(side2.full.text(), givenSecond, givenFirst, &MSG_NO_SUCH_PATH);
    }
    return 0;
}
