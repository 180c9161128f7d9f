// Text line matching, second pass: turns the linked line tables into difference records.
#include <cstdint>

#include "compare/diff_list.h"
#include "compare/line_cursor.h"
#include "compare/text_match.h"

/*
 * Cursor A walks text 1 and C walks text 2, both from the top. At each step, with a
 * and c their lines and pa the key of A (its partner in text 2, or negative):
 *   - two unlinked lines that hold the same line face to face are linked first
 *     (a late link);
 *   - A unlinked (or linked behind C) and C unlinked (or linked behind A): a changed
 *     pair (a, c); with C linked ahead, A's line is in text 1 only;
 *   - C unlinked or linked behind A (and A linked ahead): C's line is in text 2 only;
 *   - A and C partners: an equal run, appended with state 0 while the lines go on
 *     being partners;
 *   - both linked ahead to different places: the side whose partner lies nearer is
 *     reported as one-sided lines up to that partner (ties report text 2's lines).
 * Every round appends at least one record and moves a cursor forward, so the pass
 * ends after at most count1 + count2 rounds.
 *
 * A line with CRC-16 0 keeps key 0 until it is linked, which reads as "linked to line
 * 0". Two rounds need care there. With A linked further down and C such a line with
 * key(C) = a = 0, neither partner lies ahead and nothing would be appended; C is no
 * partner of A and is reported as a text-2 line. With A such a line facing line 0 of
 * text 2, pa = c = 0 would report two different lines as equal; A is a partner only
 * when C is linked back to it with the same CRC-32, otherwise A goes as a text-1 line.
 */

// The late link: when A is unlinked (pa < 0) and C holds the same unlinked line,
// links them and sets pa to C's line. Cannot fail.
static void lateLink(LineCursor& a, LineCursor& c, std::int32_t& pa) {
    if (pa < 0 && c.key() == pa && c.crc() == a.crc()) {
        linkLines(a, c);
        pa = c.line;
    }
}

void emitTextRows(DiffList& list, HashedTextFile* text1, HashedTextFile* text2) {
    list.state = 1;
    LineCursor a(text1, 0);
    LineCursor c(text2, 0);
    while (a.entry != nullptr && c.entry != nullptr) {
        std::int32_t la = a.line;   // a: the line of text 1 at A
        std::int32_t lc = c.line;   // c: the line of text 2 at C
        std::int32_t pa = a.key();  // A's partner in text 2, negative when unlinked
        lateLink(a, c, pa);
        if (pa < lc) {
            if (c.key() < la) {
                list.append(la, lc);
                a.next();
                c.next();
            } else {
                list.append(la, -1);
                a.next();
            }
        } else if (c.key() < la) {
            list.append(-1, lc);
            c.next();
        } else if (pa == lc && lc == 0 && (c.key() != la || c.crc() != a.crc())) {
            // pa = 0 without C linked back to A: A is an unlinked line whose CRC-16 is
            // 0, not C's partner; it goes as an unlinked A with C linked further on.
            list.append(la, -1);
            a.next();
        } else if (pa == lc) {
            // The run of partners is counted first and appended as one.
            list.state = 0;
            const std::int32_t first1 = a.at();
            const std::int32_t first2 = lc;
            std::int32_t rows = 0;
            for (;;) {
                rows++;
                // The partners that follow within both blocks are counted in one loop
                // over text 1's keys; the step out of a block is left to the step below.
                const std::int32_t steps =
                    a.stepsInBlock() < c.stepsInBlock() ? a.stepsInBlock() : c.stepsInBlock();
                std::int32_t k = 1;
                while (k <= steps && a.entry[k].key == c.line + k) ++k;
                rows += k - 1;
                a.skipInBlock(k - 1);
                c.skipInBlock(k - 1);
                c.next();
                lc = c.at();
                if (a.next() != 0 || c.entry == nullptr) break;
                std::int32_t pa2 = a.key();
                lateLink(a, c, pa2);
                if (pa2 != lc) break;
            }
            list.appendRows(first1, first2, rows);
            list.state = 1;
        } else {
            std::int32_t d1 = pa - lc;        // text-2 lines before A's partner
            std::int32_t d2 = c.key() - la;   // text-1 lines before C's partner
            if (d1 <= d2) {
                for (std::int32_t line = lc; line < pa; line++) list.append(-1, line);
                c.seek(pa);
            } else if (d2 == 0) {
                // key(C) = a while A is linked elsewhere: C is an unlinked line whose
                // CRC-16 is 0, not A's partner.
                list.append(-1, lc);
                c.next();
            } else {
                std::int32_t partner = c.key();
                for (std::int32_t line = la; line < partner; line++) list.append(line, -1);
                a.seek(partner);
            }
        }
    }
    if (a.entry != nullptr) {
        for (std::int32_t line = a.line; line < text1->lineCount; line++) list.append(line, -1);
    }
    if (c.entry != nullptr) {
        for (std::int32_t line = c.line; line < text2->lineCount; line++) list.append(-1, line);
    }
}
