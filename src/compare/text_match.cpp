// Text line matching, first pass: links the lines of two line tables, then runs the second pass.
#include <cstdint>

#include "compare/diff_list.h"
#include "compare/line_cursor.h"
#include "compare/line_index.h"
#include "compare/text_match.h"
#include "console/packed_text.h"
#include "console/progress.h"
#include "support/string.h"
#include "text/hashed_text_file.h"

/*
 * The first pass never looks at text, only at each line's key (minus its CRC-16 until
 * the line is linked, then the number of its partner line) and CRC-32. Two positions
 * hold the same line when their keys and CRC-32s agree. A line is unique when its
 * CRC-16 occurs exactly once in each text, which the AND of the two occurrence tables
 * shows as a counter of 1.
 *
 * Cursors A and C walk text 1 and text 2 in step, linking agreeing lines. At a
 * disagreement B and D keep the mismatch position and the pass resynchronises:
 *   1. Anchor search: A moves forward to the next unique line of text 1 whose partner
 *      lies in text 2 at or after D. If a unique text-2 line was passed on the way,
 *      the cross check looks for a pair that skips strictly fewer lines in total
 *      (side 1 plus side 2, counted from the mismatch). With no anchor at all, the
 *      last lines of both texts stand in for it, unless the mismatch already is on
 *      the last line of text 1; then the pass ends.
 *   2. Backward extension: from the anchor both cursors step back over agreeing
 *      lines. The run starts at the first non-empty agreeing line met, or at the
 *      furthest empty agreeing line met behind it; the lines further back are left to
 *      the gap fill.
 *   3. Gap fill: each non-empty line of text 1 between B and A is sought in text 2
 *      between D and C; when found, it and the lines after it are linked as long as
 *      they agree, and the search goes on behind them.
 * Stepping then resumes at A and C, which now hold the same line.
 *
 * Two scans of text 2 are done through an index of its lines by CRC-16 (LineIndex)
 * when one could be built: the anchor search's search for a unique line's partner and
 * the gap fill's search for a line of text 1 between D and C. Both seek a line whose
 * key is that of an unlinked line of text 1; since links only ever make keys 0 or
 * more, the positions that can hold such a key are those indexed under it, and the
 * index gives the first of them at or after D directly (lines linked before the index
 * is built, at the first mismatch, are left out of it). Likewise the cross check's
 * scan of text 1 for a unique text-2 line's partner becomes a look at the one text-1
 * line that held that key (SoleLines), and at whether G would have reached it within
 * the cost bound. The cursors then stand where the line-by-line scan would have left
 * them, so every link, every progress report and every row stays the same. Key 0 is
 * both the key of an unlinked line of CRC-16 0 and that of a line linked to line 0 of
 * the other text; the index holds the lines of key 0 at build time, and a lookup of
 * key 0 also looks at the one text-2 line that may have been linked to text 1's line 0
 * since. Within one CRC-16 the index finds a line by its CRC-32 by binary search, so
 * texts whose lines share a few CRC-16s cost no more than others. The scans run line
 * by line when the searching line's key is above 0 (a linked line), for texts of fewer
 * than LINE_INDEX_MINIMUM lines, and when the memory for an index could not be had;
 * the cross check's look at text 1 runs line by line for key 0.
 *
 * Every loop moves a cursor on each round: stepping links and steps both cursors;
 * the anchor search steps A or C; the cross check steps E and G; the extension steps
 * both cursors back towards line 0; the gap fill steps B each round. After a
 * resynchronisation A and C never stand at the mismatch position again, since the
 * anchor holds the same line and the mismatch does not.
 */

void DiffList::setLineIndexMinimum(std::int32_t lines) {
    lineIndexMinimum = lines >= 0 ? lines : LINE_INDEX_MINIMUM;
}

// Texts 2 of fewer lines than this never get the index's filter: their searches are
// cheap enough, and its memory is better left free.
constexpr std::int32_t FILTER_MINIMUM_LINES = 65536;

// Lines from D that the gap fill looks at itself before it asks the index.
constexpr int NEAR_LINES = 2;

// 1 when the index can look key up: that of an unlinked line, or 0, else 0.
static int indexable(std::int32_t key) { return key <= 0 && key >= -65535; }

// Combines the occurrence tables, so that text 1's counters say "once in each text"
// (01) or "at least twice in each" (10). Text 2's table is left alone.
static void combineOccurrences(HashedTextFile* text1, const HashedTextFile* text2) {
    for (int i = 0; i < OCCURRENCE_BYTES; i++) text1->occurrences[i] &= text2->occurrences[i];
}

namespace {

// The state of the first pass over one pair of texts.
class LinePass {
public:
    LinePass(HashedTextFile* t1, HashedTextFile* t2, ProgressDisplay* progressDisplay,
             std::int32_t lineIndexMinimum)
        : text1(t1), text2(t2), display(progressDisplay),
          indexesWanted(t1->lineCount + t2->lineCount >= lineIndexMinimum),
          count1(t1->lineCount),
          count2(t2->lineCount), total(t1->lineCount + t2->lineCount),
          filterAfter(t2->lineCount >= FILTER_MINIMUM_LINES ? t2->lineCount / 8 : -1),
          a(t1, 0), b(t1, 0), c(t2, 0), d(t2, 0) {}

    // Links the two texts. 0 when the pass is complete, -1 when the display asked to stop.
    int run();
    // Frees the indexes. Cannot fail.
    void releaseIndexes() {
        indexStore.release();
        soleStore.release();
        index = nullptr;
        soleLines = nullptr;
    }

private:
    // 1 when the line's CRC-16 occurs exactly once in each text, else 0.
    int unique(const LineCursor& x) const { return text1->occurrenceCount(x.hash()) == 1; }
    // Reports progress; nonzero when the display asks to stop (never without a display).
    int stopAsked(std::int32_t done) const {
        return display != nullptr && display->progress(total, done) != 0;
    }
    // Sets A and C on the anchor, or on the last lines standing in for it. 0 when set,
    // 1 when there is none and the pass ends, -1 when stopped.
    int findAnchor();
    // Moves A and C back to the start of the agreeing run that ends at the anchor.
    // Cannot fail.
    void extendBackwards();
    // Links what it can between the mismatch (B, D) and the run start (A, C).
    // 0 when done, -1 when stopped.
    int fillGap();

    // Moves C from D to the first line at or after it that holds key k1 and CRC-32
    // c1, setting y to the first unique line passed when y is negative; leaves C with
    // no entry when there is none. Cannot fail.
    void seekPartner(std::int32_t k1, std::uint32_t c1, std::int32_t& y);
    // Puts E where the gap fill's scan for B's line from D stops: on the first line
    // holding the same line as B, else on C, else off the end of text 2. Cannot fail.
    void seekInGap(LineCursor& e);

    // The first line p of text 2 with from <= p < limit that holds key k (-65535 to 0)
    // and CRC-32 crc, or limit: the index's answer, and for key 0 also the line linked
    // to line 0 of text 1 since, the one line that can have taken key 0 after the index
    // was built. Cannot fail.
    std::int32_t findInText2(std::int32_t k, std::uint32_t crc, std::int32_t from,
                             std::int32_t limit) const;

    // Builds the indexes at the first mismatch, when the texts are long enough: texts
    // that agree throughout never need them. Without memory they stay null and the
    // scans run line by line. Cannot fail.
    void prepareIndexes();

    HashedTextFile* text1;
    HashedTextFile* text2;
    ProgressDisplay* display;
    int indexesWanted;                    // 1 until the indexes have been built (or not)
    int uniqueLines = 1;                  // 0 when the indexes found no line unique in
                                          // both texts (the line-by-line pass never looks)
    LineIndex indexStore;
    SoleLines soleStore;
    const LineIndex* index = nullptr;     // text 2 by CRC-16, or null: scan line by line
    const SoleLines* soleLines = nullptr;  // text 1's sole line of each CRC-16, or null
    std::int32_t count1;  // lines of text 1
    std::int32_t count2;  // lines of text 2
    std::int32_t total;   // lines of both texts, the total of every progress report
    // The gap fill's searches through the index that found nothing, and the number at
    // which the index gets its filter: texts whose lines mostly have no partner (an
    // eighth of text 2's lines, for texts of FILTER_MINIMUM_LINES lines or more).
    std::int32_t searchesFailed = 0;
    std::int32_t filterAfter;
    LineCursor a;         // text 1: stepping position, then the anchor / run start
    LineCursor b;         // text 1: the mismatch position, then the gap walk
    LineCursor c;         // text 2: stepping position, then the anchor / run start
    LineCursor d;         // text 2: the mismatch position, then the gap walk
};

// Links the agreeing pairs of lines at x + k and y + k for k from first up to below
// limit, up to the first pair that disagrees, as the pass's steps link them one at a
// time: each key becomes the partner's line number. The entries all lie within the
// cursors' blocks. The k it stopped at: limit when every pair agreed. Cannot fail.
static std::int32_t linkAgreeingPairs(const LineCursor& x, const LineCursor& y,
                                      std::int32_t first, std::int32_t limit) {
    LineEntry* e1 = x.entry;
    LineEntry* e2 = y.entry;
    std::int32_t k = first;
    for (; k < limit; ++k) {
        if (e1[k].key != e2[k].key || e1[k].crc32 != e2[k].crc32) break;
        e1[k].key = y.line + k;
        e2[k].key = x.line + k;
    }
    return k;
}

int LinePass::run() {
    while (a.entry != nullptr && c.entry != nullptr) {
        if (display == nullptr) {
            // Without a display nothing happens between two steps but the step: the
            // agreeing lines within both blocks are linked in one loop over the
            // entries, and the last line of a block is left to the step below.
            const std::int32_t k = linkAgreeingPairs(
                a, c, 0, a.stepsInBlock() < c.stepsInBlock() ? a.stepsInBlock() : c.stepsInBlock());
            a.skipInBlock(k);
            c.skipInBlock(k);
        }
        if (stopAsked(a.at() + c.at())) return -1;
        if (sameLine(a, c)) {
            linkLines(a, c);
            a.next();
            c.next();
            continue;
        }
        int found = findAnchor();
        if (found < 0) return -1;
        if (found > 0) break;
        if (a.entry != nullptr && c.entry != nullptr && a.key() == c.key()) extendBackwards();
        if (fillGap() != 0) return -1;
    }
    if (display != nullptr && display->progress(1, 1) != 0) return -1;
    return 0;
}

// 1 when some CRC-16 occurs exactly once in each text (a two-bit counter of text 1's
// combined table holds 01), else 0.
static int anyUniqueLine(const HashedTextFile* text1) {
    for (int i = 0; i < OCCURRENCE_BYTES; i++) {
        if (anyOccurrenceOnce(text1->occurrences[i]) != 0) return 1;
    }
    return 0;
}

void LinePass::prepareIndexes() {
    if (!indexesWanted) return;
    indexesWanted = 0;
    uniqueLines = anyUniqueLine(text1);
    if (indexStore.build(text2) == 0) index = &indexStore;
    if (uniqueLines && soleStore.build(text1) == 0) soleLines = &soleStore;
}

int LinePass::findAnchor() {
    prepareIndexes();
    b = a;
    d = c;
    std::int32_t x = -1;  // text-1 line of the best anchor found by the cross check
    std::int32_t y = -1;  // first unique text-2 line passed, then the cross check's pick
    // Without a CRC-16 unique in both texts no line is unique, whatever its key: A goes
    // straight to where its walk through text 1 would end, off the end.
    if (!uniqueLines) a.seek(count1);
    while (a.entry != nullptr) {
        if (!unique(a)) {
            if (a.next() != 0) break;
            continue;
        }
        std::int32_t k1 = a.key();
        std::uint32_t c1 = a.crc();
        x = a.at();
        seekPartner(k1, c1, y);
        if (c.entry != nullptr) {
            // Candidate anchor (A, C). Look for a cheaper one among the unique text-2
            // lines passed before C: the last strict improvement wins.
            std::int32_t cost = (a.at() - b.at()) + (c.at() - d.at());
            if (y >= 0) {
                LineCursor e(c.table, y);
                y = -1;
                for (;;) {
                    std::int32_t sole = soleLines != nullptr ? soleLines->lineOf(e.key())
                                                             : SoleLines::MANY_LINES;
                    if (unique(e) && sole != SoleLines::MANY_LINES) {
                        // Only the sole line can hold E's key: where G would meet it.
                        std::int32_t cost2 = (a.at() - b.at()) + (e.at() - d.at());
                        if (sole >= a.line && cost2 + (sole - a.line) < cost) {
                            const LineEntry* partner = text1->entryAt(sole);
                            if (partner->key == e.key() && partner->crc32 == e.crc()) {
                                cost = cost2 + (sole - a.line);
                                x = sole;
                                y = e.at();
                            }
                        }
                    } else if (unique(e)) {
                        LineCursor g = a;
                        std::int32_t cost2 = (a.at() - b.at()) + (e.at() - d.at());
                        while (cost2 < cost) {
                            if (g.key() == e.key() && g.entry != nullptr && g.crc() == e.crc()) {
                                cost = cost2;
                                x = g.at();
                                y = e.at();
                                break;
                            }
                            cost2++;
                            if (g.next() != 0) break;
                        }
                    }
                    if (stopAsked(a.at() + c.at())) return -1;
                    if (e.next() != 0 || e.samePlace(c)) break;
                }
            }
            if (y >= 0) {
                a.seek(x);
                c.seek(y);
            }
            return 0;
        }
        c = d;
        y = -1;
        if (stopAsked(a.at() + c.at())) return -1;
        if (a.next() != 0) break;
    }
    // No anchor: the last lines stand in for it, unless the mismatch is on the last line.
    if (b.at() < count1 - 1) {
        a.seek(count1 - 1);
        c.seek(c.table->lineCount - 1);
        return 0;
    }
    return 1;
}

std::int32_t LinePass::findInText2(std::int32_t k, std::uint32_t crc, std::int32_t from,
                                   std::int32_t limit) const {
    std::int32_t found = index->find(k, crc, from, limit);
    if (k == 0 && count1 > 0) {
        // Text 1's line 0 holds the number of its partner once linked; whatever it
        // holds, the text-2 line of that number is the one candidate outside the index.
        std::int32_t q = text1->entryAt(0)->key;
        if (q >= from && q < found) {
            const LineEntry* candidate = text2->entryAt(q);
            if (candidate != nullptr && candidate->key == 0 && candidate->crc32 == crc) found = q;
        }
    }
    return found;
}

void LinePass::seekPartner(std::int32_t k1, std::uint32_t c1, std::int32_t& y) {
    if (index == nullptr || !indexable(k1)) {
        for (;;) {
            if (c.key() == k1 && c.crc() == c1) break;
            if (y < 0 && unique(c)) y = c.at();
            if (c.next() != 0) break;
        }
        return;
    }
    std::int32_t partner = findInText2(k1, c1, d.line, count2);
    if (partner >= count2) {
        c.seek(count2);  // the scan ran off text 2
        return;
    }
    for (; y < 0 && c.line < partner; c.next()) {
        if (unique(c)) y = c.line;
    }
    c.seek(partner);
}

void LinePass::seekInGap(LineCursor& e) {
    if (index == nullptr || !indexable(b.key())) {
        while (e.entry != nullptr && !e.samePlace(c) && !sameLine(e, b)) e.next();
        return;
    }
    // The scan from D stops at C only when C lies at or after D; otherwise it can
    // only run off text 2.
    int stopsAtC = c.entry != nullptr && c.line >= d.line;
    std::int32_t limit = stopsAtC ? c.line : count2;
    // The partner of a line after a changed one mostly lies a line or two after D: the
    // first lines from D within its block are looked at as the scan would, before the
    // index is asked (whose answer, the first line at or after D that holds B's line,
    // would be the same).
    if (b.entry != nullptr && e.entry != nullptr && e.line < limit) {
        std::int32_t near = e.stepsInBlock() + 1;
        if (near > limit - e.line)
            near = limit - e.line;
        if (near > NEAR_LINES)
            near = NEAR_LINES;
        const LineEntry* lines = e.entry;
        const std::int32_t key = b.entry->key;
        const std::uint32_t crc = b.entry->crc32;
        for (std::int32_t k = 0; k < near; ++k) {
            if (lines[k].key == key && lines[k].crc32 == crc) {
                e.skipInBlock(k);
                return;
            }
        }
    }
    std::int32_t found = findInText2(b.key(), b.crc(), d.line, limit);
    if (found >= limit && !indexStore.hasFilter() && ++searchesFailed == filterAfter)
        indexStore.addFilter();  // without memory the searches go on without it
    if (found < limit) {
        e.seek(found);
    } else if (stopsAtC) {
        e = c;
    } else {
        e.seek(count2);
    }
}

void LinePass::extendBackwards() {
    std::int32_t p = -1;  // text-1 line where the run is to start, -1 while undecided
    std::int32_t q = -1;  // its text-2 partner
    while (a.at() > 0 && c.at() > 0) {
        a.prev();
        c.prev();
        if (sameLine(a, c)) {
            int empty = a.isEmptyLine();
            if ((p < 0 && !empty) || (p >= 0 && empty)) {
                p = a.at();
                q = c.at();
            }
            continue;
        }
        if (p >= 0) {
            a.seek(p);
            c.seek(q);
        } else {
            a.next();
            c.next();
        }
        return;
    }
}

int LinePass::fillGap() {
    if (a.samePlace(b) || c.samePlace(d)) return 0;
    do {
        if (b.isEmptyLine()) {
            if (b.next() != 0) return 0;
        } else {
            LineCursor e = d;
            seekInGap(e);
            if (stopAsked(b.at() + e.at())) return -1;
            if (e.samePlace(c) || !sameLine(e, b)) {
                if (b.next() != 0) return 0;
            } else {
                d = e;
                linkLines(b, d);
                for (;;) {
                    if (display == nullptr) {
                        // As in run: the steps that stay within both blocks and stop
                        // short of A and C, in one loop; a disagreeing pair ends the
                        // run of links with B and D on it, as the step below would.
                        std::int32_t steps = b.stepsInBlock() < d.stepsInBlock()
                                                 ? b.stepsInBlock()
                                                 : d.stepsInBlock();
                        if (a.entry != nullptr && a.line > b.line && a.line - b.line - 1 < steps)
                            steps = a.line - b.line - 1;
                        if (c.entry != nullptr && c.line > d.line && c.line - d.line - 1 < steps)
                            steps = c.line - d.line - 1;
                        const std::int32_t k = linkAgreeingPairs(b, d, 1, steps + 1);
                        if (k <= steps) {
                            b.skipInBlock(k);
                            d.skipInBlock(k);
                            break;
                        }
                        b.skipInBlock(steps);
                        d.skipInBlock(steps);
                    }
                    if (b.next() != 0 || b.samePlace(a)) break;
                    if (d.next() != 0) {
                        c = d;
                        break;
                    }
                    if (d.samePlace(c)) break;
                    if (stopAsked(b.at() + d.at())) return -1;
                    if (!sameLine(b, d)) break;
                    linkLines(b, d);
                }
            }
        }
    } while (!b.samePlace(a) && d.entry != nullptr && !d.samePlace(c));
    return 0;
}

}  // namespace

// Matches the lines of text1 and text2 and appends the rows to this list. 0 when the
// list is complete; -1 when the display asked to stop during the first pass (links
// made so far stay in the tables, the list stays empty).
int DiffList::compareText(HashedTextFile* text1, HashedTextFile* text2, ProgressDisplay* display) {
    if (display != nullptr) {
        String status(&MSG_MATCHING_LINES);
        display->show(status.text());
    }
    combineOccurrences(text1, text2);
    LinePass pass(text1, text2, display, lineIndexMinimum);
    int result = pass.run();
    pass.releaseIndexes();  // before the rows take their memory
    if (result != 0) return -1;
    emitTextRows(*this, text1, text2);
    return 0;
}
