#!/usr/bin/env python3
"""Writes src/console/display_width_table.h: the code point ranges that a terminal
shows in no column and in two columns, from the Unicode database of Python's
unicodedata module.

    python3 tools/display_width_table.py > src/console/display_width_table.h
    python3 tools/display_width_table.py --check src/console/display_width_table.h

No column: nonspacing and enclosing marks (Mn, Me), format characters (Cf) except
the soft hyphen U+00AD, which terminals show as a hyphen, and the prepended
concatenation marks (the Arabic number sign and its kind), which are drawn over
the digits after them as a visible sign of their own; and the Hangul medial
vowels and final consonants (U+1160-U+11FF, U+D7B0-U+D7FF), which join the syllable
before them. Two columns: East Asian Wide and Fullwidth (W, F), and unassigned code
points in the ideograph blocks and planes 2 and 3, unless the character already has
no column (a combining kana mark is Wide, yet joins its base). Every
other code point, controls included, has one column.

--check compares a table file with what this script writes: status 0 when they are
equal, 1 when they differ, 77 when this Python's Unicode version is not the one the
file was made from (the comparison would say nothing then).
"""

import sys
import unicodedata

LAST_CODE_POINT = 0x10FFFF
SOFT_HYPHEN = 0xAD
# The Prepended_Concatenation_Mark code points (Unicode's PropList.txt), which
# unicodedata does not expose: format characters that are shown.
SHOWN_FORMAT = [(0x0600, 0x0605), (0x06DD, 0x06DD), (0x070F, 0x070F), (0x0890, 0x0891),
                (0x08E2, 0x08E2), (0x110BD, 0x110BD), (0x110CD, 0x110CD)]
# Where an unassigned code point is Wide (the head of Unicode's EastAsianWidth.txt).
WIDE_UNASSIGNED = [(0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF),
                   (0x20000, 0x2FFFD), (0x30000, 0x3FFFD)]
JOINING_JAMO = [(0x1160, 0x11FF), (0xD7B0, 0xD7FF)]


def has_no_column(code):
    if any(first <= code <= last for first, last in JOINING_JAMO):
        return True
    category = unicodedata.category(chr(code))
    if category == "Cf":
        return code != SOFT_HYPHEN and not any(first <= code <= last
                                               for first, last in SHOWN_FORMAT)
    return category in ("Mn", "Me")


def has_two_columns(code):
    if unicodedata.category(chr(code)) == "Cn":
        # unicodedata reports "F" for every unassigned code point; Unicode gives them
        # "N", except in the ideograph blocks and planes 2 and 3.
        return any(first <= code <= last for first, last in WIDE_UNASSIGNED)
    return unicodedata.east_asian_width(chr(code)) in ("W", "F")


def ranges(predicate):
    found = []
    for code in range(LAST_CODE_POINT + 1):
        if 0xD800 <= code <= 0xDFFF:
            continue  # surrogates are no characters; the decoder never yields them
        if not predicate(code):
            continue
        if found and found[-1][1] == code - 1:
            found[-1][1] = code
        else:
            found.append([code, code])
    return found


def table_lines(found):
    lines = ["constexpr ColumnsRange DISPLAY_WIDTH_RANGES[] = {"]
    row = []
    for first, last, columns in found:
        row.append("{0x%05X, 0x%05X, %d}," % (first, last, columns))
        if len(row) == 3:
            lines.append("    " + " ".join(row))
            row = []
    if row:
        lines.append("    " + " ".join(row))
    lines.append("};")
    return lines


def table_text():
    zero = [(first, last, 0) for first, last in ranges(has_no_column)]
    wide = [(first, last, 2) for first, last in
            ranges(lambda code: has_two_columns(code) and not has_no_column(code))]
    version = unicodedata.unidata_version
    lines = [
        "// The display width ranges of Unicode %s: the code points shown in no column and"
        % version,
        "// in two. Written by tools/display_width_table.py from Python's unicodedata; edit",
        "// the script, not this file.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "// The Unicode version the ranges come from.",
        'constexpr char DISPLAY_WIDTH_UNICODE_VERSION[] = "%s";' % version,
        "",
        "// A closed range of code points, first to last, and the columns each one takes.",
        "struct ColumnsRange {",
        "    std::uint32_t first;",
        "    std::uint32_t last;",
        "    int columns;",
        "};",
        "",
        "// The code points of no column and of two, ascending and disjoint; every code point",
        "// outside them takes one column.",
    ]
    lines += table_lines(sorted(zero + wide))
    return "\n".join(lines) + "\n"


def main(argv):
    text = table_text()
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], encoding="ascii") as stream:
            held = stream.read()
        marker = 'DISPLAY_WIDTH_UNICODE_VERSION[] = "%s"' % unicodedata.unidata_version
        if marker not in held:
            print("table made from another Unicode version than this Python's %s"
                  % unicodedata.unidata_version)
            return 77
        if held != text:
            print("%s differs from what tools/display_width_table.py writes" % argv[2])
            return 1
        return 0
    if len(argv) != 1:
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
