// The paths the Linux view shows for the two sides: the arguments as the user wrote
// them, and where the pairing carried a name into a directory, the host name it found
// there joined to that directory's argument with "/", so that every path shown is one a
// shell or an editor opens from where the user stands.
#include "driver/shown_paths.h"

#include <cstring>

#include "console/report.h"
#include "platform/dosfs.h"

namespace {

// Room for a resolved host path; a longer one is shown by its DOS name instead.
constexpr int HOST_PATH_SIZE = 4096;

// Sets out to the host name (the last component) of the entry at dosPath, or to the
// last component of dosPath itself when the path cannot be resolved. Cannot fail but for
// memory (out is then null).
void hostBaseName(const char* dosPath, String& out) {
    char host[HOST_PATH_SIZE];
    const char* text = dosPath != nullptr ? dosPath : "";
    char separator = '\\';
    if (hostResolvePath(text, host, sizeof host) == 0) {
        text = host;
        separator = '/';
    }
    const char* last = std::strrchr(text, separator);
    out.assign(last != nullptr ? last + 1 : text);
}

// Sets out to dir, a "/" unless dir is empty or ends in one, and name. False when a
// text cannot be allocated.
bool joined(const char* dir, int dirLength, const char* name, String& out) {
    if (dirLength == 0) {
        out.assign(name);
        return out.text() != nullptr;
    }
    out.assign(dir, dirLength);
    if (out.text() != nullptr && dir[dirLength - 1] != '/')
        out.append("/");
    if (out.text() != nullptr)
        out.append(name);
    return out.text() != nullptr;
}

// Sets out to the argument, with "/" after it when it names a directory and ends in
// none. False when a text cannot be allocated.
bool asGiven(const char* argument, bool directory, String& out) {
    out.assign(argument);
    const int length = out.length();
    if (directory && length > 0 && argument[length - 1] != '/')
        out.append("/");
    return out.text() != nullptr;
}

// Sets out to the argument of a directory joined with the host name of the entry at
// dosPath. False when a text cannot be allocated.
bool carriedInto(const char* argument, const char* dosPath, String& out) {
    String name;
    hostBaseName(dosPath, name);
    return name.text() != nullptr &&
           joined(argument, static_cast<int>(std::strlen(argument)), name.text(), out);
}

}  // namespace

int shownHostPaths(ReportStyle style, int count, char* const* arguments, char* const* dosPaths,
                   const PathName& first, const CompareSide& side2, String shown[2]) {
    bool filled;
    if (hostPathStatus(dosPaths[0]) == PATH_DIRECTORY && first.kind == File)
        filled = carriedInto(arguments[0], first.full.text(), shown[0]);
    else
        filled = asGiven(arguments[0], first.kind == Directory, shown[0]);
    if (filled && count < 2) {
        // The .BAK partner stands beside the file the argument names.
        const char* slash = std::strrchr(arguments[0], '/');
        String name;
        hostBaseName(side2.full.text(), name);
        const int dirLength = slash != nullptr ? static_cast<int>(slash - arguments[0]) + 1 : 0;
        filled = name.text() != nullptr && joined(arguments[0], dirLength, name.text(), shown[1]);
    } else if (filled && side2.temporary != 0) {
        // A member is extracted by the name of the first file.
        filled = carriedInto(arguments[1], first.full.text(), shown[1]);
    } else if (filled && hostPathStatus(dosPaths[1]) == PATH_DIRECTORY &&
               side2.kind != Directory) {
        filled = carriedInto(arguments[1], side2.full.text(), shown[1]);
    } else if (filled) {
        filled = asGiven(arguments[1], side2.kind == Directory, shown[1]);
    }
    if (!filled)
        reportError(style, arguments[0], 0, "not enough memory");
    return filled ? 0 : 1;
}
