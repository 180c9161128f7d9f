// LineComparer: two loaded texts read back in order, and their lines compared in the
// form that the options give them.
#include "text/line_compare.h"

#include <cstring>

#include "platform/dosfs.h"
#include "support/settings.h"
#include "text/hashed_text_file.h"
#include "text/line_fetcher.h"
#include "text/segment_scan.h"

/*
 * Two lines that the matching takes for one line have the same hashes of their
 * normalised bytes; here their bytes themselves are compared. Most such lines are the
 * same bytes as they stand, which is tested first on the bytes of the block: the line
 * is found with segmentLength and compared with memcmp, and bytes the same as they
 * stand are the same once normalised. Under the default options and /C the normalised
 * form is the line itself (upper-cased), so lines that are not the same bytes are
 * compared once more with "a" to "z" folded, and that settles it; two such lines that
 * do not both lie whole in their readers' blocks are compared so a block at a time
 * (samePieces), however long they are. Otherwise both lines go through NormalStream,
 * which gives their normalised bytes a run at a time by the rules of the load
 * (hashNormalisedSegment), and the runs are compared until they differ or both lines
 * end. Lengths and columns count in 64 bits: a line of the Linux view may pass 2^31
 * bytes.
 *
 * A run of equal rows mostly pairs stretches of the two files that are the same bytes.
 * firstNotSame tests such a stretch first as a whole: when the lines of the run start
 * at the same distances from its first line on both sides (as the tables say) and the
 * bytes from the first line's start to the start of the line after the stretch are the
 * same, each line of it is the same bytes as its partner, line end included, so the
 * same once normalised, and it reads back as it was loaded exactly when its partner
 * does (a side that changed since its load is caught by its size and time). A
 * stretch starts at 16 rows and doubles while stretches pass, up to MAX_STRETCH_ROWS;
 * one that fails is checked line by line, and the next starts at 16 rows again, so
 * that texts whose lines never pass as stretches (other line ends, other blanks) lose
 * little to the attempts.
 */

// Rows of the first stretch tried, and of the longest.
static constexpr std::int32_t FIRST_STRETCH_ROWS = 16;
static constexpr std::int32_t MAX_STRETCH_ROWS = 4096;

// Normalised bytes compared at a time on the slow way.
static constexpr std::size_t COMPARE_RUN = 512;

int LineReader::prepare(int fileHandle) {
    handle = fileHandle;
    start = 0;
    held = 0;
    ended = false;
    if (block == nullptr)
        block = static_cast<unsigned char*>(checkedAlloc(COMPARE_BLOCK_SIZE));
    return block != nullptr ? 0 : 1;
}

void LineReader::release() {
    checkedFree(block);
    block = nullptr;
    held = 0;
}

std::int32_t LineReader::hold(std::int64_t offset, std::int64_t want, const unsigned char** bytes) {
    if (block == nullptr || offset < 0)
        return -1;
    if (want > COMPARE_BLOCK_SIZE)
        want = COMPARE_BLOCK_SIZE;
    const std::int64_t end = start + held;
    if (offset >= start && offset <= end) {
        const std::int32_t have = static_cast<std::int32_t>(end - offset);
        if (have >= want || ended) {
            *bytes = block + (offset - start);
            return have;
        }
        if (have > 0 && offset > start)
            std::memmove(block, block + (offset - start), static_cast<std::size_t>(have));
        start = offset;
        held = have;
    } else {
        start = offset;
        held = 0;
        ended = false;
    }
    const std::int32_t room = COMPARE_BLOCK_SIZE - held;
    const std::int32_t got = hostReadAt(handle, block + held, room, start + held);
    if (got < 0 || got > room)
        return -1;  // the bytes held stay valid
    if (got < room)
        ended = true;
    held += got;
    *bytes = block;
    return held;
}

namespace {

// "a" to "z" upper-cased, every other byte as it is.
inline unsigned char folded(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// True when the n bytes at p and q are the same with "a" to "z" upper-cased.
bool sameFolded(const unsigned char* p, const unsigned char* q, std::size_t n) {
    std::size_t i = 0;
    for (; n - i >= 8; i += 8) {
        if (foldWord(load8(p + i)) != foldWord(load8(q + i)))
            return false;
    }
    for (; i < n; ++i) {
        if (folded(p[i]) != folded(q[i]))
            return false;
    }
    return true;
}

// The normalised bytes of one line, given a run at a time, read from its offset on
// through a LineReader. The rules are those of hashNormalisedSegment: a blank counts
// one column and a tab up to the next stop; /S drops both, /B holds blanks back until
// a visible character (or a tab kept as a tab) follows and drops them at the end of
// the line, /X makes a tab its blanks, /C upper-cases "a" to "z".
struct NormalStream {
    LineReader* reader = nullptr;
    std::int64_t at = 0;               // file offset of the next byte to take
    const unsigned char* p = nullptr;  // the next byte in the reader's block
    std::int32_t avail = 0;            // bytes held from p on
    bool fold = false;
    bool noBlanks = false;
    bool trailing = false;
    bool expand = false;
    std::int32_t tabWidth = 1;
    // The counts are 64-bit: a line of the Linux view may pass 2^31 bytes.
    std::int64_t column = 0;   // column of the next byte
    std::int64_t pending = 0;  // blanks held back
    std::int64_t owed = 0;     // blanks to give before anything else
    int owedByte = -1;         // a byte to give after them, -1 for none
    std::int64_t length = 0;   // bytes of the line taken so far
    bool done = false;         // the line end or the end of the data was reached
    bool terminated = false;   // by a line end
    bool failed = false;       // a read failed
    int after = -1;            // the byte behind the line end, when it was held

    // Up to cap normalised bytes into out; 0 once the line is over (or a read failed).
    std::size_t produce(unsigned char* out, std::size_t cap);
};

std::size_t NormalStream::produce(unsigned char* out, std::size_t cap) {
    std::size_t k = 0;
    while (k < cap) {
        if (owed > 0) {
            std::size_t take = cap - k;
            if (static_cast<std::size_t>(owed) < take)
                take = static_cast<std::size_t>(owed);
            std::memset(out + k, ' ', take);
            k += take;
            owed -= static_cast<std::int64_t>(take);
            continue;
        }
        if (owedByte >= 0) {
            out[k++] = static_cast<unsigned char>(owedByte);
            owedByte = -1;
            continue;
        }
        if (done)
            break;
        if (avail == 0) {
            const std::int32_t got = reader->hold(at, 1, &p);
            if (got <= 0) {
                failed = got < 0;
                done = true;
                continue;
            }
            avail = got;
        }
        const unsigned char c = *p;
        if (isTerminator(c)) {
            done = true;
            terminated = true;
            after = avail > 1 ? p[1] : -1;
            continue;
        }
        if (pending == 0 && c != ' ' && c != '\t') {
            // A run of other bytes with no blanks held back goes out as it stands (or
            // upper-cased), as byte after byte of it would by the rules below.
            std::size_t most = cap - k;
            if (static_cast<std::size_t>(avail) < most)
                most = static_cast<std::size_t>(avail);
            std::size_t run = 0;
            for (; run < most; ++run) {
                const unsigned char b = p[run];
                if (b == ' ' || b == '\t' || isTerminator(b))
                    break;
                out[k + run] = fold ? folded(b) : b;
            }
            p += run;
            avail -= static_cast<std::int32_t>(run);
            at += static_cast<std::int64_t>(run);
            length += static_cast<std::int64_t>(run);
            column += static_cast<std::int64_t>(run);
            k += run;
            continue;
        }
        ++p;
        --avail;
        ++at;
        ++length;
        if (c == ' ') {
            column += 1;
            if (noBlanks) {
            } else if (trailing) {
                pending += 1;
            } else {
                owed += pending + 1;
                pending = 0;
            }
        } else if (c == '\t') {
            const std::int64_t advance = tabWidth - column % tabWidth;
            column += advance;
            if (noBlanks) {
            } else if (expand) {
                pending += advance;
                if (!trailing) {
                    owed += pending;
                    pending = 0;
                }
            } else {
                owed += pending;
                pending = 0;
                owedByte = '\t';
            }
        } else {
            column += 1;
            owed += pending;
            pending = 0;
            owedByte = fold ? folded(c) : c;
        }
    }
    return k;
}

}  // namespace

int LineComparer::prepare(HashedTextFile* first, HashedTextFile* second) {
    texts[0] = first;
    texts[1] = second;
    if (readers[0].prepare(first->handle) != 0 || readers[1].prepare(second->handle) != 0) {
        readers[0].release();
        readers[1].release();
        return 1;
    }
    return 0;
}

bool LineComparer::sameStretch(std::int32_t line1, std::int32_t line2, std::int32_t rows) {
    HashedTextFile& text1 = *texts[0];
    HashedTextFile& text2 = *texts[1];
    if (line1 + rows >= text1.lineCount || line2 + rows >= text2.lineCount)
        return false;  // the last line of a file goes line by line
    const LineEntry* first1 = text1.entryAt(line1);
    const LineEntry* first2 = text2.entryAt(line2);
    if (first1 == nullptr || first2 == nullptr)
        return false;
    const std::int64_t base1 = first1->offset;
    const std::int64_t base2 = first2->offset;
    for (std::int32_t k = 1; k <= rows; ++k) {
        if (text1.entryAt(line1 + k)->offset - base1 != text2.entryAt(line2 + k)->offset - base2)
            return false;
    }
    std::int64_t left = text1.entryAt(line1 + rows)->offset - base1;
    std::int64_t at1 = base1;
    std::int64_t at2 = base2;
    while (left > 0) {
        const unsigned char* bytes1 = nullptr;
        const unsigned char* bytes2 = nullptr;
        const std::int32_t held1 = readers[0].hold(at1, 1, &bytes1);
        const std::int32_t held2 = readers[1].hold(at2, 1, &bytes2);
        if (held1 <= 0 || held2 <= 0)
            return false;
        std::int32_t piece = held1 < held2 ? held1 : held2;
        if (piece > left)
            piece = static_cast<std::int32_t>(left);
        if (std::memcmp(bytes1, bytes2, static_cast<std::size_t>(piece)) != 0)
            return false;
        at1 += piece;
        at2 += piece;
        left -= piece;
    }
    return true;
}

std::int32_t LineComparer::firstNotSame(std::int32_t line1, std::int32_t line2, std::int32_t rows) {
    std::int32_t k = 0;
    std::int32_t stretch = FIRST_STRETCH_ROWS;
    while (k < rows) {
        const std::int32_t m = rows - k < stretch ? rows - k : stretch;
        if (sameStretch(line1 + k, line2 + k, m)) {
            k += m;
            if (stretch < MAX_STRETCH_ROWS)
                stretch *= 2;
            continue;
        }
        for (std::int32_t t = 0; t < m; ++t) {
            if (same(line1 + k + t, line2 + k + t) != 1)
                return k + t;
        }
        k += m;
        stretch = FIRST_STRETCH_ROWS;
    }
    return rows;
}

void LineComparer::markTexts() {
    for (int s = 0; s < 2; ++s)
        if (unreadable[s] && texts[s] != nullptr)
            texts[s]->readBackFailed = true;
}

int LineComparer::samePieces(const std::int64_t offsets[2], const std::int64_t nextStarts[2],
                             bool fold) {
    std::int64_t at[2] = {offsets[0], offsets[1]};
    std::int64_t lengths[2] = {0, 0};
    for (;;) {
        const unsigned char* bytes[2];
        std::int32_t held[2];
        std::size_t segments[2];  // bytes of the line among those held
        bool ends[2];             // the line ends within or right after them
        for (int s = 0; s < 2; ++s) {
            held[s] = readers[s].hold(at[s], COMPARE_BLOCK_SIZE, &bytes[s]);
            if (held[s] < 0) {
                unreadable[s] = true;
                return -1;
            }
            segments[s] = segmentLength(bytes[s], static_cast<std::size_t>(held[s]));
            ends[s] = segments[s] < static_cast<std::size_t>(held[s]) || readers[s].atEnd();
        }
        const std::size_t k = segments[0] < segments[1] ? segments[0] : segments[1];
        if (k > 0 && (fold ? !sameFolded(bytes[0], bytes[1], k)
                           : std::memcmp(bytes[0], bytes[1], k) != 0))
            return 0;
        bool done[2];
        for (int s = 0; s < 2; ++s) {
            at[s] += static_cast<std::int64_t>(k);
            lengths[s] += static_cast<std::int64_t>(k);
            done[s] = ends[s] && k == segments[s];
        }
        if (done[0] && done[1]) {
            for (int s = 0; s < 2; ++s) {
                const std::size_t end = segments[s];
                const bool terminated = end < static_cast<std::size_t>(held[s]);
                const int after =
                    end + 1 < static_cast<std::size_t>(held[s]) ? bytes[s][end + 1] : -1;
                if (!readBackWhole(lengths[s], terminated, after, nextStarts[s])) {
                    unreadable[s] = true;
                    return -1;
                }
            }
            return 1;
        }
        // One line ended with bytes of the other left: they differ. A line whose held
        // bytes are used up without an end goes on in the next round.
        if ((done[0] && segments[1] > k) || (done[1] && segments[0] > k))
            return 0;
    }
}

int LineComparer::same(std::int32_t line1, std::int32_t line2) {
    const std::int32_t lines[2] = {line1, line2};
    std::int64_t offsets[2];
    std::int64_t nextStarts[2];  // offset of the next line less the line's, -1 for none
    const unsigned char* bytes[2];
    std::int32_t held[2];
    std::size_t lengths[2];
    bool whole[2];  // the line lies in the bytes held: a line end, or the end of the data
    for (int s = 0; s < 2; ++s) {
        const std::int64_t offset = texts[s]->lineOffset(lines[s]);
        const std::int64_t next = texts[s]->lineOffset(lines[s] + 1);
        offsets[s] = offset;
        nextStarts[s] = next >= 0 && offset >= 0 ? next - offset : -1;
        held[s] = offset < 0 ? -1
                             : readers[s].hold(offset, nextStarts[s] > 0 ? nextStarts[s] : 1,
                                               &bytes[s]);
        if (held[s] <= 0) {
            unreadable[s] = true;
            return -1;
        }
        lengths[s] = segmentLength(bytes[s], static_cast<std::size_t>(held[s]));
        whole[s] = lengths[s] < static_cast<std::size_t>(held[s]) || readers[s].atEnd();
    }

    const std::uint16_t flags = texts[0]->flags;
    const bool plain = (flags & (IGNORE_BLANKS | IGNORE_TRAILING_BLANKS | EXPAND_TABS)) == 0;
    const bool fold = (flags & IGNORE_CASE) != 0;
    int result = -1;  // not settled yet
    if (whole[0] && whole[1]) {
        const bool sameLength = lengths[0] == lengths[1];
        if (sameLength && std::memcmp(bytes[0], bytes[1], lengths[0]) == 0)
            result = 1;
        else if (plain)
            result = sameLength && fold && sameFolded(bytes[0], bytes[1], lengths[0]) ? 1 : 0;
    }
    if (result == 1) {
        for (int s = 0; s < 2; ++s) {
            const std::size_t len = lengths[s];
            const bool terminated = len < static_cast<std::size_t>(held[s]);
            const int after = len + 1 < static_cast<std::size_t>(held[s]) ? bytes[s][len + 1] : -1;
            if (!readBackWhole(static_cast<std::int64_t>(len), terminated, after, nextStarts[s])) {
                unreadable[s] = true;
                return -1;
            }
        }
        return 1;
    }
    if (result == 0)
        return 0;
    if (plain)
        return samePieces(offsets, nextStarts, fold);

    NormalStream streams[2];
    for (int s = 0; s < 2; ++s) {
        NormalStream& stream = streams[s];
        stream.reader = &readers[s];
        stream.at = offsets[s];
        stream.fold = fold;
        stream.noBlanks = (flags & IGNORE_BLANKS) != 0;
        stream.trailing = (flags & IGNORE_TRAILING_BLANKS) != 0;
        stream.expand = (flags & EXPAND_TABS) != 0;
        stream.tabWidth = texts[0]->tabWidth > 0 ? texts[0]->tabWidth : 1;
    }
    unsigned char runs[2][COMPARE_RUN];
    std::size_t got[2] = {0, 0};
    std::size_t used[2] = {0, 0};
    for (;;) {
        for (int s = 0; s < 2; ++s) {
            if (used[s] == got[s]) {
                got[s] = streams[s].produce(runs[s], COMPARE_RUN);
                used[s] = 0;
                if (streams[s].failed) {
                    unreadable[s] = true;
                    return -1;
                }
            }
        }
        const std::size_t left0 = got[0] - used[0];
        const std::size_t left1 = got[1] - used[1];
        if (left0 == 0 || left1 == 0) {
            if (left0 != left1)
                return 0;
            break;
        }
        const std::size_t k = left0 < left1 ? left0 : left1;
        if (std::memcmp(runs[0] + used[0], runs[1] + used[1], k) != 0)
            return 0;
        used[0] += k;
        used[1] += k;
    }
    for (int s = 0; s < 2; ++s) {
        if (!readBackWhole(streams[s].length, streams[s].terminated, streams[s].after,
                           nextStarts[s])) {
            unreadable[s] = true;
            return -1;
        }
    }
    return 1;
}
