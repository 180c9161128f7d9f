// The result of one comparison: difference records in blocks, marked for context.
#pragma once

#include <cstdint>

#include "support/alloc.h"

class HashedTextFile;
class DirListing;
class CompareSide;
class ProgressDisplay;
struct Settings;

constexpr std::uint8_t REC_DIFFERENT = 0x01;  // the record is a difference
constexpr std::uint8_t REC_SHOWN = 0x40;      // the record lies in a difference's context

struct __attribute__((packed)) DiffRecord {
    std::int32_t index1;  // line or entry on side 1, -1 for none
    std::int32_t index2;  // line or entry on side 2, -1 for none
    std::uint8_t flags;   // 0x00, 0x40 or 0x41
};
static_assert(sizeof(DiffRecord) == 9, "a difference record is 9 bytes");

constexpr int DIFF_BLOCK_RECORDS = 1024;

struct DiffBlock {
    DiffRecord records[DIFF_BLOCK_RECORDS];
    DiffBlock* next;
    DiffBlock* prev;
    std::uint16_t used;
};

class DiffList {
public:
    DiffList() = default;
    ~DiffList() { clear(); }
    DiffList(const DiffList&) = delete;
    DiffList& operator=(const DiffList&) = delete;

    // Frees every block and forgets lost records; cannot fail.
    void clear();
    // 0 when stored; 1 when no block could be allocated (nothing is stored, and
    // recordsLost is set).
    int append(std::int32_t index1, std::int32_t index2);
    DiffRecord* recordAt(std::int32_t position);
    std::int32_t index1At(std::int32_t position);
    std::int32_t index2At(std::int32_t position);
    // True when a record of the list is a difference (REC_DIFFERENT), however much of
    // the list a listing printed; false for an empty list. Changes nothing, cannot fail.
    bool hasDifference() const;

    // Compares two loaded sides by the method that fits them; 0, or -1 when stopped.
    int compareSides(CompareSide& side1, CompareSide& side2, const Settings* settings,
                     ProgressDisplay* display);
    // Text line matching (linking pass and emission pass); 0, or -1 when stopped.
    int compareText(HashedTextFile* text1, HashedTextFile* text2, ProgressDisplay* display);
    // Directory entry matching; 0, or -1 when stopped.
    int compareDirectories(DirListing* listing1, DirListing* listing2,
                           const Settings* settings, ProgressDisplay* display);

    DiffBlock* first = nullptr;
    DiffBlock* current = nullptr;
    std::int32_t count = 0;
    std::uint8_t state = 0;
    std::uint8_t lastState = 0;
    std::int16_t contextLines = 0;
    std::int16_t contextLeft = 0;
    // True when an append since the last clear found no memory: the list then lacks
    // rows and cannot tell whether the sides differ. The comparison itself goes on.
    bool recordsLost = false;

    // The block the last recordAt reached and its number, so that a lookup at or after
    // it walks on from there instead of from `first`; used only while it is `current`.
    DiffBlock* foundBlock = nullptr;
    std::int32_t foundNumber = 0;
};

// The one difference list of the program.
extern DiffList diffList;

// Date comparison of entry index1 of side 1 with entry index2 of side 2: 0 when neither
// side has a listing, -1 when index1 < 0, 1 when index2 < 0, 0 when one side has no
// listing, else 1 / -1 / 0 when side 1's entry is newer / older / of the same date and time.
int compareEntryDates(CompareSide& side1, CompareSide& side2, std::int32_t index1,
                      std::int32_t index2);
