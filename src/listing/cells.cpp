// The cells of the listing: tab expansion of a listed line, and a cell built from it.
//
// When the user's locale takes UTF-8 (byColumns), the side-by-side cells count display
// columns instead of bytes: a character of several bytes takes one column, an East
// Asian wide one two, a combining mark none, and a byte that starts no well-formed
// character one. A cell takes whole characters only: a wide character that would pass
// the cell's last column is left for the next folded row and the cell is padded with a
// blank instead; marks after the cell's last column still go with it, on the character
// they belong to. Tab stops are counted in columns too. Otherwise (and always in the
// report styles) every byte is one column, and the cells take the byte path below,
// which knows nothing of characters.
#include "listing/cells.h"

#include <cstdio>
#include <cstring>

#include "console/display_width.h"

// The size of the line's expansion with its terminator, or 0 when it is left as it
// is (see expandTabsInto). Looks at no more than EXPAND_LIMIT + 1 bytes. Most listed
// lines hold no tab, so the tabs are counted only from the first one memchr finds.
static long expansionSize(const char* text, long length, int tabWidth) {
    if (text == nullptr || length <= 0 || length > EXPAND_LIMIT || tabWidth < 1)
        return 0;
    const char* firstTab =
        static_cast<const char*>(std::memchr(text, '\t', static_cast<std::size_t>(length)));
    if (firstTab == nullptr)
        return 0;
    long tabs = 0;
    for (long i = firstTab - text; i < length; ++i)
        if (text[i] == '\t')
            ++tabs;
    if (tabs == 0 || tabs * tabWidth > EXPAND_LIMIT)
        return 0;
    return tabs * tabWidth + length + 1;
}

// Writes the line with its tabs replaced by blanks up to the next multiple of tabWidth
// into out (which holds expansionSize bytes) and gives the new length. Cannot fail.
static long expandBytesInto(const char* text, long length, int tabWidth, char* out) {
    long column = 0;
    for (long i = 0; i < length; ++i) {
        if (text[i] == '\t') {
            do
                out[column++] = ' ';
            while (column % tabWidth != 0);
        } else {
            out[column++] = text[i];
        }
    }
    out[column] = '\0';
    return column;
}

// Like expandBytesInto, counting the columns of the line in display columns: the tab
// stops are where a UTF-8 terminal has them. Each tab still writes at most tabWidth
// blanks, so out needs no more room. Cannot fail.
static long expandColumnsInto(const char* text, long length, int tabWidth, char* out) {
    long column = 0;
    long at = 0;
    for (long i = 0; i < length;) {
        if (text[i] == '\t') {
            do {
                out[at++] = ' ';
                ++column;
            } while (column % tabWidth != 0);
            ++i;
            continue;
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out[at++] = text[i++];
            ++column;
            continue;
        }
        std::uint32_t codePoint;
        const int bytes = utf8Decode(text + i, length - i, &codePoint);
        column += codePointColumns(codePoint);
        for (int k = 0; k < bytes; ++k)
            out[at++] = text[i++];
    }
    out[at] = '\0';
    return at;
}

// See cells.h. Cannot fail.
long expandTabsInto(const char* text, long length, int tabWidth, bool byColumns, char* out) {
    if (expansionSize(text, length, tabWidth) == 0)
        return -1;
    return byColumns ? expandColumnsInto(text, length, tabWidth, out)
                     : expandBytesInto(text, length, tabWidth, out);
}

// Writes the number prefix of a cell (see cellText) at out and gives its length, at
// most lineBufferSize - 1 bytes. Cannot fail.
static int numberPrefix(const CellWidths& widths, char* out, std::int32_t number, char marker) {
    const std::size_t size = static_cast<std::size_t>(widths.lineBufferSize);
    int used;
    if (marker == '/')
        used = std::snprintf(out, size, "%*s ", widths.numberWidth, "");
    else
        used = std::snprintf(out, size, "%0*ld%c", widths.numberWidth,
                             static_cast<long>(number) + 1, marker);
    if (used < 0)
        used = 0;
    if (used > widths.lineBufferSize - 1)
        used = widths.lineBufferSize - 1;
    return used;
}

// Copies the front of the source that fits room display columns (and the bytes left
// in the cell) to out and moves the source past it; gives the bytes copied and puts
// their columns into *columns. A first character wider than the room uses the source
// up. Cannot fail.
static int takeColumns(char* out, CellSource& source, int room, int bytesLeft, int* columns) {
    long width = 0;
    const long taken = fitColumns(source.text, source.left, room, bytesLeft, &width);
    if (taken == 0)
        source.left = 0;
    std::memcpy(out, source.text, static_cast<std::size_t>(taken));
    source.text += taken;
    source.left -= taken;
    *columns = static_cast<int>(width);
    return static_cast<int>(taken);
}

// See cells.h. Cannot fail.
int cellText(const CellWidths& widths, char* out, CellSource& source, std::int32_t number,
             char marker, bool lineNumbers, int* columns) {
    *columns = 0;
    if (number < 0 || source.text == nullptr)
        return 0;
    int used = 0;
    int room = widths.columnWidth;
    if (lineNumbers) {
        used = numberPrefix(widths, out, number, marker);
        room = widths.columnWidth - widths.numberWidth;
    }
    const int bytesLeft = widths.lineBufferSize - 1 - used;
    if (room > bytesLeft)
        room = bytesLeft;
    if (room < 1) {
        source.left = 0;
        *columns = used;
        return used;
    }
    if (widths.byColumns) {
        int width = 0;
        const int taken = takeColumns(out + used, source, room, bytesLeft, &width);
        *columns = used + width;
        return used + taken;
    }
    const int copied = source.left < room ? static_cast<int>(source.left) : room;
    std::memcpy(out + used, source.text, static_cast<std::size_t>(copied));
    source.text += copied;
    source.left -= copied;
    *columns = used + copied;
    return used + copied;
}

// See cells.h. Cannot fail.
int fitCell(char* cell, int bytes, int columns, int width) {
    if (columns > width) {
        bytes -= columns - width;
        columns = width;
    }
    std::memset(cell + bytes, ' ', static_cast<std::size_t>(width - columns));
    return bytes + width - columns;
}

// See cells.h. Cannot fail.
int trimmedLength(const char* text, int length) {
    while (length > 0 && text[length - 1] == ' ')
        --length;
    return length;
}
