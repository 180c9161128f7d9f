// The result of one comparison: difference records in blocks, marked for context.
#pragma once

#include <cstdint>

#include "support/alloc.h"

class HashedTextFile;
class DirListing;
class CompareSide;
class ProgressDisplay;
class String;
struct Settings;
struct DirEntry;

// One row of a directory comparison held back for the contents stage: the positions it
// takes (-1 for none) and their entries (null for none), its state, and whether its two
// entries still need their contents test.
struct HeldRow {
    std::int32_t r1;
    std::int32_t r2;
    DirEntry* e1;
    DirEntry* e2;
    std::uint8_t state;
    bool testContents;
};

// A warning of the contents stage kept for later (DiffList::holdWarnings): the path it
// names.
struct HeldWarning : public HeapObject {
    char* name = nullptr;  // a block of the checked allocator
    HeldWarning* next = nullptr;
    ~HeldWarning() { checkedFree(name); }
};

constexpr std::uint8_t REC_DIFFERENT = 0x01;  // the record is a difference
constexpr std::uint8_t REC_SHOWN = 0x40;      // the record lies in a difference's context

// One stored record stands for `rows` consecutive rows of the list: each index goes up
// by one from row to row, or stays -1 throughout. Every row has `flags`, except the
// last `shownTail` rows, which are also REC_SHOWN (the context before a difference
// that reached into a run of equal rows). A record of one row always has shownTail 0.
struct __attribute__((packed)) DiffRecord {
    std::int32_t index1;      // line or entry of the first row on side 1, -1 for none
    std::int32_t index2;      // line or entry of the first row on side 2, -1 for none
    std::int32_t rows;        // rows the record stands for, 1 or more
    std::uint16_t shownTail;  // rows at the end that are REC_SHOWN as well
    std::uint8_t flags;       // 0x00, 0x40 or 0x41
};
static_assert(sizeof(DiffRecord) == 15, "a difference record is 15 bytes");

// True for a record of rows that hold a line on both sides and are no difference: the
// rows the list calls equal.
inline bool isEqualRecord(const DiffRecord& record) {
    return (record.flags & REC_DIFFERENT) == 0 && record.index1 >= 0 && record.index2 >= 0;
}

constexpr int DIFF_BLOCK_RECORDS = 1024;

// Below this many lines in both texts together compareText builds no line indexes:
// setting up their 2 x 65,536 slots takes some 0.4 ms, more than the line-by-line scans
// cost on smaller texts. (Measured on unrelated texts of 2,000 lines each: 0.33 ms
// scanning, 0.52 ms indexed; of 4,000 lines each: 0.97 ms and 0.72 ms.)
constexpr std::int32_t LINE_INDEX_MINIMUM = 4096;

struct DiffBlock {
    DiffRecord records[DIFF_BLOCK_RECORDS];
    DiffBlock* next;
    DiffBlock* prev;
    std::int32_t firstRow;  // the position of the block's first row in the list
    std::uint16_t used;
};

class DiffList {
public:
    DiffList() = default;
    ~DiffList() {
        clear();
        dropHeldWarnings();
    }
    DiffList(const DiffList&) = delete;
    DiffList& operator=(const DiffList&) = delete;

    // Frees every block and forgets lost records; cannot fail.
    void clear();
    // Adds the row (index1, index2): 0 when stored; 1 when no block could be allocated
    // (nothing is stored, and recordsLost is set).
    int append(std::int32_t index1, std::int32_t index2);
    // Adds `rows` rows (at least one) from (index1, index2) on, each index one more
    // than in the row before or -1 throughout, exactly as that many appends would; 0
    // when stored, 1 when a block could not be allocated (the rows from there on are
    // not stored, and recordsLost is set).
    int appendRows(std::int32_t index1, std::int32_t index2, std::int32_t rows);
    // The rows from position on, itself included, that share its record and its flags
    // (1 or more), or 0 when there is no row at position.
    std::int32_t rowsAlike(std::int32_t position);
    // The row at a 0-based position as a record of one row, or null when there is none.
    // A row that is a record of its own is that stored record; a row inside a longer
    // record is given in `row`, valid until the next lookup.
    DiffRecord* recordAt(std::int32_t position);
    std::int32_t index1At(std::int32_t position);
    std::int32_t index2At(std::int32_t position);
    // True when a record of the list is a difference (REC_DIFFERENT), however much of
    // the list a listing printed; false for an empty list. Changes nothing, cannot fail.
    bool hasDifference() const;

    // Compares two loaded sides by the method that fits them; 0, -1 when stopped, or -2
    // when the contents test of /D finds no memory for its rows or read blocks.
    int compareSides(CompareSide& side1, CompareSide& side2, const Settings* settings,
                     ProgressDisplay* display);
    // Sets the fewest lines (both texts together) for which compareText finds lines
    // through indexes instead of scanning line by line; a negative number restores
    // LINE_INDEX_MINIMUM. The rows are the same either way; tests use it to compare the
    // two ways. Cannot fail.
    void setLineIndexMinimum(std::int32_t lines);
    // Text line matching (linking pass and emission pass); 0, or -1 when stopped.
    int compareText(HashedTextFile* text1, HashedTextFile* text2, ProgressDisplay* display);
    // The check of the rows that a text comparison gave as equal, on the lines' bytes:
    // every row of an equal record whose two lines are not the same bytes once
    // normalised (or cannot be read back whole) becomes a difference row, and the list
    // is then built anew as the emission would have built it with that row a changed
    // pair, from the marking state it had when the emission began (startState and
    // startLeft, the values of lastState and contextLeft then). A list without such a
    // row is left exactly as it is. 0 when every equal row was checked; 1 when the
    // readers could not be had (nothing is checked, and recordsLost is set, since the
    // list cannot then tell whether the sides differ).
    int checkLines(HashedTextFile* text1, HashedTextFile* text2, std::uint8_t startState,
                   std::int16_t startLeft);
    // Directory entry matching, with the contents test of paired files under /D; 0, -1
    // when stopped, or -2 when the rows held for the contents test or its read blocks
    // cannot be allocated (the list is then left without the rows).
    int compareDirectories(DirListing* listing1, DirListing* listing2, const Settings* settings,
                           ProgressDisplay* display);
    // The contents stage of compareDirectories under /D (see dir_match.cpp): the held
    // rows' entries are read by their host paths in listing1 and listing2, and each row
    // is appended with its r1 and r2.
    int testContents(DirListing* listing1, DirListing* listing2, HeldRow* rows,
                     std::int32_t count, const Settings* settings, ProgressDisplay* display);
    // The entry matching of compareDirectories on two listings of which nothing is left
    // out (see dir_match.cpp), with atStart as for arrangeLike: the rows go into held
    // (room for count1 + count2 of them; *heldCount of them then) when it is given,
    // else they are appended. 0, or -1 when the display asked to stop.
    int matchEntries(DirListing* listing1, DirListing* listing2, const Settings* settings,
                     ProgressDisplay* display, bool atStart, HeldRow* held,
                     std::int32_t* heldCount);
    // Frees the warnings kept by holdWarnings; cannot fail.
    void dropHeldWarnings();
    bool holdWarning(const char* name);

    // Takes over the rows of other, which is left empty, in place of this list's own;
    // recordsLost is kept when either list had it. Cannot fail.
    void adoptRows(DiffList& other);

    DiffBlock* first = nullptr;
    DiffBlock* current = nullptr;  // the block of the last lookup or append
    DiffBlock* last = nullptr;     // the block appends go to
    std::int32_t count = 0;        // rows, not stored records
    std::uint8_t state = 0;
    std::uint8_t lastState = 0;
    std::int16_t contextLines = 0;
    std::int16_t contextLeft = 0;
    // True when an append since the last clear found no memory: the list then lacks
    // rows and cannot tell whether the sides differ. The comparison itself goes on.
    bool recordsLost = false;
    // True when the last directory comparison under /D could not read an entry for its
    // contents test (each reported by a warning line; its row listed as a difference).
    bool contentsUnread = false;
    // Set by the caller: the contents stage keeps the paths its warnings name in
    // heldWarnings, in their order, instead of printing them (a warning that cannot be
    // kept for want of memory is printed at once).
    bool holdWarnings = false;
    HeldWarning* heldWarnings = nullptr;
    HeldWarning* lastHeldWarning = nullptr;
    // The fewest lines for which compareText builds the indexes (see setLineIndexMinimum).
    std::int32_t lineIndexMinimum = LINE_INDEX_MINIMUM;

    // The record the last recordAt reached (its block, its place there and the position
    // of its first row), so that a lookup at or after it walks on from there instead
    // of from `first`.
    DiffBlock* foundBlock = nullptr;
    int foundAt = 0;
    std::int32_t foundRow = 0;
    DiffRecord row = {};
};

// Date comparison of entry index1 of side 1 with entry index2 of side 2: 0 when neither
// side has a listing, -1 when index1 < 0, 1 when index2 < 0, 0 when one side has no
// listing, else 1 / -1 / 0 when side 1's entry is newer / older / of the same date and time
// (0 for two directories).
int compareEntryDates(CompareSide& side1, CompareSide& side2, std::int32_t index1,
                      std::int32_t index2);
