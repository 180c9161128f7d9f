// Directory entry matching: pairs the entries of two listings by name and fills the
// difference list with one record per row.
//
// Entries pair by the name their source has for them (DirEntry::sourceName): the host
// name of a directory entry, the stored path of an archive member with its folders. The
// DOS name a listing shows is given per directory and cut from the member's last
// component, so it can stand for different files on the two sides; it only orders and
// shows the rows. Names pair when they are equal byte for byte. An entry whose name the
// other side does not hold at all may still pair with the one entry there that is equal
// to it ignoring the case of a-z, when each side holds exactly one such entry without
// an equal partner (README.md with readme.md; Foo.c and FOO.C beside each other on both
// sides pair each with its exact namesake). A pass before the arrangement finds these
// twins and gives each second-listing twin its partner's name to pair by.
//
// Trees pair by the paths of their entries. A subdirectory on both sides is compared
// by what it holds: its own row is equal whatever its size and date, and a row of a
// file against a directory of the same path is a change. What a subdirectory holds is
// left out of the comparison, before anything else, when the other side has no
// directory of its path that could be read (it is missing, a file, a link, or
// unreadable): the subdirectory's own row stands for it. A directory of an archive
// exists without a row of its own when a member's path goes through it.
//
// Two listings are compared entry by entry, by their contents only under /D (below).
// First the second listing's index is rearranged: the entries whose names also occur in
// the first listing are laid out in the first listing's order, and each entry of its own
// is inserted among them where the first listing's order puts it. Then one merge pass
// walks both indexes together. Namesakes at the two cursors form a pair (equal when
// date, time and size agree, each test switchable off); otherwise a look-ahead keeps
// namesakes together: when the side-1 entry's name still comes later on side 2, the
// side-2 entry is listed alone first, and vice versa; when neither name comes later,
// the entry that sorts first in the current order is listed alone (ties to side 1).
//
// Duplicate names (an archive can hold one stored path twice) are placed so
// that the arranged index holds each entry of the second listing exactly once: a
// namesake already placed is never placed again, and every entry not placed by name
// is inserted by the order. So the k-th entry of a name in the first listing's order
// pairs with the k-th entry of that name in the second listing's found order, and the
// entries of a name beyond the other side's number of them are listed alone. With
// unique names this is exactly the arrangement above.
//
// Under /D the pass holds its rows back, and a contents stage follows: each pair of
// files that the entry tests found equal, and that are of one size, is compared by its
// bytes (entry_contents.h), and the pair is a difference when they differ. A pair whose
// entry tests already found it different is listed as before, without a read: its
// bytes cannot make it equal, and its dates are what the listing shows of it. Files of
// other sizes differ without a read, under /Gs too; a file against a directory differs;
// two directories are never read. Then the held rows are appended in their order.
#include "compare/dir_match.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compare/diff_list.h"
#include "compare/entry_contents.h"
#include "console/packed_text.h"
#include "console/progress.h"
#include "console/report.h"
#include "support/run_sort.h"
#include "support/settings.h"
#include "support/string.h"

// True when entry stands in positions 0 to end - 1 of index.
static bool placedBefore(DirEntry* const* index, std::int32_t end, const DirEntry* entry) {
    for (std::int32_t k = 0; k < end; ++k) {
        if (index[k] == entry)
            return true;
    }
    return false;
}

DirEntry* findByName(const DirListing* listing, const char* name) {
    if (listing == nullptr || name == nullptr)
        return nullptr;
    const std::uint32_t hash = DirEntry::hashOf(name);
    for (DirEntry* e = listing->first; e != nullptr; e = e->next) {
        if (e->pairingHash() == hash && std::strcmp(e->pairingName(), name) == 0)
            return e;
    }
    return nullptr;
}

std::int32_t indexOfName(const DirListing* listing, const char* name) {
    if (listing == nullptr || name == nullptr)
        return -1;
    const std::uint32_t hash = DirEntry::hashOf(name);
    for (std::int32_t n = 0; n < listing->count; ++n) {
        const DirEntry* e = listing->entryAt(n);
        if (e != nullptr && e->pairingHash() == hash && std::strcmp(e->pairingName(), name) == 0)
            return n;
    }
    return -1;
}

int sameName(const DirEntry* entry, const DirEntry* other) {
    if (entry == nullptr || other == nullptr || entry->pairingHash() != other->pairingHash())
        return 0;
    return std::strcmp(entry->pairingName(), other->pairingName()) == 0 ? 1 : 0;
}

int sameEntry(const DirEntry* e1, const DirEntry* e2, std::int16_t ignoreEntrySize,
              std::int16_t ignoreEntryTime) {
    if (e1 == nullptr || e2 == nullptr)
        return 0;
    if (ignoreEntryTime == 0 && (e1->time != e2->time || e1->date != e2->date))
        return 0;
    if (ignoreEntrySize == 0 && e1->size != e2->size)
        return 0;
    return sameName(e1, e2);
}

int compareByDate(const DirEntry* a, const DirEntry* b) {
    return compareEntries(a, b, Date);
}

// The first entry of listing2's chain named like entry that is not yet among the first
// `placed` positions of listing2's index; null when every namesake is placed.
static DirEntry* firstUnplacedNamesake(const DirListing* listing2, std::int32_t placed,
                                       const DirEntry* entry) {
    for (DirEntry* e = listing2->first; e != nullptr; e = e->next) {
        if (sameName(e, entry) != 0 && !placedBefore(listing2->index, placed, e))
            return e;
    }
    return nullptr;
}

// Position in index[0..end) of the first entry named like entry, or -1.
static std::int32_t namesakeIn(DirEntry* const* index, std::int32_t end, const DirEntry* entry) {
    for (std::int32_t k = 0; k < end; ++k) {
        if (sameName(index[k], entry) != 0)
            return k;
    }
    return -1;
}

// The byte a-z taken as A-Z, every other byte as it is.
static unsigned char foldedByte(char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// Negative, 0 or positive as a sorts before, equal to or after b once a-z are taken as
// A-Z; the bytes compare as unsigned values.
static int compareFolded(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = foldedByte(*a);
        unsigned char y = foldedByte(*b);
        if (x != y || x == '\0')
            return x - y;
    }
}

// qsort orders of entry references: by source name, and by source name ignoring case.
static int bySourceName(const void* a, const void* b) {
    return std::strcmp((*static_cast<DirEntry* const*>(a))->sourceName(),
                       (*static_cast<DirEntry* const*>(b))->sourceName());
}
static int byFoldedSourceName(const void* a, const void* b) {
    return compareFolded((*static_cast<DirEntry* const*>(a))->sourceName(),
                         (*static_cast<DirEntry* const*>(b))->sourceName());
}

// Marks each entry of from whose source name some entry of other holds byte for byte,
// by linear scans.
static void markNamesakes(const DirListing* from, const DirListing* other) {
    for (DirEntry* e = from->first; e != nullptr; e = e->next) {
        e->namesakeThere = false;
        for (const DirEntry* o = other->first; o != nullptr && !e->namesakeThere; o = o->next)
            e->namesakeThere = std::strcmp(e->sourceName(), o->sourceName()) == 0;
    }
}

// The number of entries of listing without a namesake on the other side whose source
// name equals name ignoring case; *last is set to the last of them.
static int caseTwinsIn(const DirListing* listing, const char* name, DirEntry** last) {
    int twins = 0;
    for (DirEntry* e = listing->first; e != nullptr; e = e->next) {
        if (!e->namesakeThere && compareFolded(e->sourceName(), name) == 0) {
            ++twins;
            *last = e;
        }
    }
    return twins;
}

// The case pass by linear scans, for when no table can be had: the work grows with the
// product of the listing sizes.
static void pairCaseTwinsByScans(DirListing* listing2, const DirListing* listing1) {
    markNamesakes(listing1, listing2);
    markNamesakes(listing2, listing1);
    for (DirEntry* e1 = listing1->first; e1 != nullptr; e1 = e1->next) {
        if (e1->namesakeThere)
            continue;
        DirEntry* twin = nullptr;
        DirEntry* self = nullptr;
        if (caseTwinsIn(listing2, e1->sourceName(), &twin) == 1 &&
            caseTwinsIn(listing1, e1->sourceName(), &self) == 1 && !e1->isDirectory() &&
            !twin->isDirectory())
            twin->pairWith(e1);
    }
}

// Copies the chain of listing into table; returns the number of entries copied.
static std::int32_t chainInto(const DirListing* listing, DirEntry** table) {
    std::int32_t n = 0;
    for (DirEntry* e = listing->first; e != nullptr; e = e->next)
        table[n++] = e;
    return n;
}

// The number of entries of the chain of listing.
static std::int32_t chainLength(const DirListing* listing) {
    std::int32_t n = 0;
    for (const DirEntry* e = listing->first; e != nullptr; e = e->next)
        ++n;
    return n;
}

// The case pass on sorted tables. Both sides sorted by source name are walked together
// to mark every name the other side holds; the entries left unmarked are then sorted
// ignoring case on each side and walked together again, and a run of names alike
// ignoring case that holds one entry of each side is a pair of twins.
void pairCaseTwins(DirListing* listing2, const DirListing* listing1) {
    if (listing2 == nullptr || listing1 == nullptr)
        return;
    for (DirEntry* e = listing2->first; e != nullptr; e = e->next)
        e->pairByOwnName();
    const std::int32_t length1 = chainLength(listing1);
    const std::int32_t length2 = chainLength(listing2);
    if (length1 == 0 || length2 == 0)
        return;
    DirEntry** table = static_cast<DirEntry**>(
        checkedAlloc(sizeof(DirEntry*) * static_cast<std::size_t>(length1 + length2)));
    if (table == nullptr) {
        pairCaseTwinsByScans(listing2, listing1);
        return;
    }
    // side1, side2: the two parts of the table, n1 and n2 entries long.
    DirEntry** side1 = table;
    DirEntry** side2 = table + length1;
    std::int32_t n1 = chainInto(listing1, side1);
    std::int32_t n2 = chainInto(listing2, side2);
    sortRuns(side1, static_cast<std::size_t>(n1), bySourceName);
    sortRuns(side2, static_cast<std::size_t>(n2), bySourceName);
    for (std::int32_t k = 0; k < n1 + n2; ++k)
        table[k]->namesakeThere = false;
    for (std::int32_t i = 0, j = 0; i < n1 && j < n2;) {
        int order = std::strcmp(side1[i]->sourceName(), side2[j]->sourceName());
        if (order < 0) {
            ++i;
        } else if (order > 0) {
            ++j;
        } else {
            const char* name = side1[i]->sourceName();
            while (i < n1 && std::strcmp(side1[i]->sourceName(), name) == 0)
                side1[i++]->namesakeThere = true;
            while (j < n2 && std::strcmp(side2[j]->sourceName(), name) == 0)
                side2[j++]->namesakeThere = true;
        }
    }

    // Keep the unmarked entries of each side, in place at the start of its part.
    std::int32_t u1 = 0;
    for (std::int32_t i = 0; i < n1; ++i)
        if (!side1[i]->namesakeThere)
            side1[u1++] = side1[i];
    std::int32_t u2 = 0;
    for (std::int32_t j = 0; j < n2; ++j)
        if (!side2[j]->namesakeThere)
            side2[u2++] = side2[j];
    std::qsort(side1, static_cast<std::size_t>(u1), sizeof(DirEntry*), byFoldedSourceName);
    std::qsort(side2, static_cast<std::size_t>(u2), sizeof(DirEntry*), byFoldedSourceName);
    for (std::int32_t i = 0, j = 0; i < u1 && j < u2;) {
        int order = compareFolded(side1[i]->sourceName(), side2[j]->sourceName());
        if (order < 0) {
            ++i;
        } else if (order > 0) {
            ++j;
        } else {
            // run1, run2: the ends of the run of names alike on each side.
            std::int32_t run1 = i + 1;
            while (run1 < u1 && compareFolded(side1[run1]->sourceName(), side1[i]->sourceName()) == 0)
                ++run1;
            std::int32_t run2 = j + 1;
            while (run2 < u2 && compareFolded(side2[run2]->sourceName(), side2[j]->sourceName()) == 0)
                ++run2;
            // Directories are not twins: what they hold pairs by the exact path.
            if (run1 - i == 1 && run2 - j == 1 && !side1[i]->isDirectory() &&
                !side2[j]->isDirectory())
                side2[j]->pairWith(side1[i]);
            i = run1;
            j = run2;
        }
    }
    checkedFree(table);
}

void releaseCaseTwins(DirListing* listing2) {
    if (listing2 == nullptr)
        return;
    for (DirEntry* e = listing2->first; e != nullptr; e = e->next)
        e->pairByOwnName();
}

// The arrangement of arrangeLike by linear scans, for when its tables cannot be had: the
// work grows with the product of the listing sizes.
static void arrangeLikeByScans(DirListing* listing2, const DirListing* listing1, bool atStart) {
    const std::int16_t order = listing1->order;

    DirEntry** index = listing2->index;
    const std::int32_t count2 = listing2->count;
    const std::int32_t count1 = listing1->count;
    if (index == nullptr || count2 == 0)
        return;

    // w: number of filled positions at the start of listing2's index.
    std::int32_t w = 0;

    // Shared entries first, in listing1's order.
    for (std::int32_t n = 0; n < count1 && w < count2; ++n) {
        const DirEntry* e1 = listing1->entryAt(n);
        if (e1 == nullptr)
            continue;
        DirEntry* found = firstUnplacedNamesake(listing2, w, e1);
        if (found != nullptr)
            index[w++] = found;
    }

    // Every entry not placed by name goes in among the filled part by the order.
    for (DirEntry* e = listing2->first; e != nullptr && w < count2; e = e->next) {
        if (placedBefore(index, w, e))
            continue;

        // s: the first listing1 position whose entry sorts after e (count1 for none).
        std::int32_t s = 0;
        while (s < count1 && compareEntries(e, listing1->entryAt(s), order) >= 0)
            ++s;

        // r: start just after the placed namesake of the nearest listing1 entry before s.
        std::int32_t r = 0;
        for (std::int32_t k = s - 1; k >= 0; --k) {
            std::int32_t j = namesakeIn(index, w, listing1->entryAt(k));
            if (j >= 0) {
                r = j > 0 || !atStart ? j + 1 : 0;
                break;
            }
        }

        // Move on while the entry at r is not the namesake of listing1's entry s and
        // still sorts no later than e.
        const DirEntry* bound = s < count1 ? listing1->entryAt(s) : nullptr;
        while (r < w && !(bound != nullptr && sameName(index[r], bound)) &&
               compareEntries(e, index[r], order) >= 0)
            ++r;

        for (std::int32_t k = w; k > r; --k)
            index[k] = index[k - 1];
        index[r] = e;
        ++w;
    }
}


// An entry with its position: in a listing's chain or index, on side 1 or 2.
struct PlacedEntry {
    DirEntry* entry;
    std::int32_t position;
    std::int32_t side;
};

// qsort order of PlacedEntry: by pairing name, then side, then position.
static int byPairingName(const void* a, const void* b) {
    const PlacedEntry* x = static_cast<const PlacedEntry*>(a);
    const PlacedEntry* y = static_cast<const PlacedEntry*>(b);
    int result = std::strcmp(x->entry->pairingName(), y->entry->pairingName());
    if (result != 0)
        return result;
    if (x->side != y->side)
        return x->side < y->side ? -1 : 1;
    return x->position < y->position ? -1 : (x->position > y->position ? 1 : 0);
}

// The first position of sorted[0..n) whose entry's pairing name does not sort before
// name.
static std::int32_t firstNamedAtLeast(const PlacedEntry* sorted, std::int32_t n, const char* name) {
    std::int32_t low = 0;
    std::int32_t high = n;
    while (low < high) {
        std::int32_t middle = low + (high - low) / 2;
        if (std::strcmp(sorted[middle].entry->pairingName(), name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// True when the index of listing holds its entries in order: each no later than the
// next by compareEntries.
static bool indexSorted(const DirListing* listing, std::int16_t order) {
    for (std::int32_t n = 1; n < listing->count; ++n)
        if (compareEntries(listing->index[n - 1], listing->index[n], order) > 0)
            return false;
    return true;
}

// The tables of arrangeLike: listing2's chain by pairing name (side 0, position in the
// chain), how many of each name run are placed (at the run's first slot), which chain
// positions are placed, and for each listing1 position the nearest position at or
// before it whose name listing2 holds (-1 for none).
struct ArrangeTables {
    PlacedEntry* byName = nullptr;
    std::int32_t* taken = nullptr;
    bool* placed = nullptr;
    std::int32_t* nearestShared = nullptr;
    bool ready = false;
    // For the places of the entries of their own, without a scan of the index: the slot
    // of the index where each name run's first entry was placed by name; for each
    // listing1 position the first slot of its name (-1 for none); and a Fenwick tree over
    // those slots counting the entries put in before each. Null when they cannot be
    // had: the index is scanned then.
    std::int32_t* runSlot = nullptr;
    std::int32_t* nameSlot = nullptr;
    std::int32_t* putBefore = nullptr;
    ArrangeTables(std::int32_t count1, std::int32_t count2) {
        byName = static_cast<PlacedEntry*>(checkedAlloc(sizeof(PlacedEntry) * static_cast<std::size_t>(count2)));
        taken = static_cast<std::int32_t*>(checkedAlloc(sizeof(std::int32_t) * static_cast<std::size_t>(count2)));
        placed = static_cast<bool*>(checkedAlloc(sizeof(bool) * static_cast<std::size_t>(count2)));
        nearestShared = static_cast<std::int32_t*>(
            checkedAlloc(sizeof(std::int32_t) * static_cast<std::size_t>(count1 > 0 ? count1 : 1)));
        ready = byName != nullptr && taken != nullptr && placed != nullptr && nearestShared != nullptr;
    }
    ArrangeTables(const ArrangeTables&) = delete;
    ~ArrangeTables() {
        checkedFree(byName);
        checkedFree(taken);
        checkedFree(placed);
        checkedFree(nearestShared);
        checkedFree(runSlot);
        checkedFree(nameSlot);
        checkedFree(putBefore);
    }
    // Allocates the slot tables; false when they cannot be had (then none is kept).
    bool slotTables(std::int32_t count1, std::int32_t count2) {
        const std::size_t n1 = static_cast<std::size_t>(count1 > 0 ? count1 : 1);
        const std::size_t n2 = static_cast<std::size_t>(count2) + 1;
        runSlot = static_cast<std::int32_t*>(checkedAlloc(sizeof(std::int32_t) * n2));
        nameSlot = static_cast<std::int32_t*>(checkedAlloc(sizeof(std::int32_t) * n1));
        putBefore = static_cast<std::int32_t*>(checkedAlloc(sizeof(std::int32_t) * n2));
        if (runSlot != nullptr && nameSlot != nullptr && putBefore != nullptr)
            return true;
        checkedFree(runSlot);
        checkedFree(nameSlot);
        checkedFree(putBefore);
        runSlot = nameSlot = putBefore = nullptr;
        return false;
    }
    // Counts one entry put in before every slot from slot on.
    void countPutIn(std::int32_t slot, std::int32_t slots) {
        for (std::int32_t k = slot + 1; k <= slots; k += k & -k)
            ++putBefore[k];
    }
    // The entries put in before slot.
    std::int32_t putInBefore(std::int32_t slot) const {
        std::int32_t sum = 0;
        for (std::int32_t k = slot + 1; k > 0; k -= k & -k)
            sum += putBefore[k];
        return sum;
    }
};

// The arrangement of arrangeLike by sorted tables, the same as arrangeLikeByScans gives:
// the entries placed by name are found by a binary search among listing2's names, the
// place of an entry of its own by a binary search in listing1's sorted index. false
// when the tables cannot be allocated (nothing changed then).
static bool arrangeLikeByTables(DirListing* listing2, const DirListing* listing1,
                                bool atStart) {
    const std::int16_t order = listing1->order;
    DirEntry** index = listing2->index;
    const std::int32_t count2 = listing2->count;
    const std::int32_t count1 = listing1->count;
    ArrangeTables tables(count1, count2);
    if (!tables.ready || chainLength(listing2) != count2)
        return false;
    PlacedEntry* byName = tables.byName;
    std::int32_t n2 = 0;
    for (DirEntry* e = listing2->first; e != nullptr; e = e->next, ++n2) {
        byName[n2] = PlacedEntry{e, n2, 0};
        tables.taken[n2] = 0;
        tables.placed[n2] = false;
    }
    sortRuns(byName, static_cast<std::size_t>(count2), byPairingName);

    // Shared entries first, in listing1's order: for each name, listing2's entries of it
    // in found order.
    bool bySlots = tables.slotTables(count1, count2);
    for (std::int32_t k = 0; bySlots && k <= count2; ++k) {
        tables.runSlot[k] = -1;
        tables.putBefore[k] = 0;
    }
    std::int32_t w = 0;
    std::int32_t nearest = -1;
    for (std::int32_t n = 0; n < count1; ++n) {
        const DirEntry* e1 = listing1->entryAt(n);
        const std::int32_t run = firstNamedAtLeast(byName, count2, e1->pairingName());
        const bool shared = run < count2 && sameName(byName[run].entry, e1) != 0;
        if (shared)
            nearest = n;
        tables.nearestShared[n] = nearest;
        if (bySlots)
            tables.nameSlot[n] = shared ? tables.runSlot[run] : -1;
        if (!shared || w >= count2)
            continue;
        const std::int32_t at = run + tables.taken[run];
        if (at < count2 && sameName(byName[at].entry, e1) != 0) {
            ++tables.taken[run];
            tables.placed[byName[at].position] = true;
            if (bySlots && tables.runSlot[run] < 0)
                tables.runSlot[run] = tables.nameSlot[n] = w;
            byName[at].entry->placedByName = true;
            index[w++] = byName[at].entry;
        }
    }
    const std::int32_t slots = w;  // the entries placed by name

    // Every entry not placed by name goes in among the filled part by the order, as
    // arrangeLikeByScans puts it.
    const bool sorted1 = indexSorted(listing1, order);
    std::int32_t position = 0;
    for (DirEntry* e = listing2->first; e != nullptr && w < count2; e = e->next, ++position) {
        if (tables.placed[position])
            continue;
        // s: the first listing1 position whose entry sorts after e (count1 for none).
        std::int32_t s = 0;
        if (sorted1) {
            std::int32_t high = count1;
            while (s < high) {
                std::int32_t middle = s + (high - s) / 2;
                if (compareEntries(e, listing1->entryAt(middle), order) >= 0)
                    s = middle + 1;
                else
                    high = middle;
            }
        } else {
            while (s < count1 && compareEntries(e, listing1->entryAt(s), order) >= 0)
                ++s;
        }
        // r: just after the placed namesake of the nearest listing1 entry before s that
        // has one (every name listing2 holds has one placed from the first pass on).
        // An entry of its own whose name listing1 holds (a namesake beyond those placed
        // by name) could be the first of that name once put in: the index is scanned
        // from then on.
        if (bySlots) {
            const std::int32_t run = firstNamedAtLeast(byName, count2, e->pairingName());
            bySlots = !(run < count2 && sameName(byName[run].entry, e) != 0 &&
                        tables.taken[run] > 0);
        }
        std::int32_t r = 0;
        std::int32_t slot = 0;  // with the slot tables: the entries placed by name before r
        const std::int32_t k = s > 0 ? tables.nearestShared[s - 1] : -1;
        if (k >= 0) {
            std::int32_t j;
            std::int32_t q = -1;
            if (bySlots) {
                q = tables.nameSlot[k];
                j = q >= 0 ? q + tables.putInBefore(q) : -1;
            } else {
                j = namesakeIn(index, w, listing1->entryAt(k));
            }
            if (j >= 0) {
                r = j > 0 || !atStart ? j + 1 : 0;
                slot = j > 0 || !atStart ? q + 1 : 0;
            }
        }
        const DirEntry* bound = s < count1 ? listing1->entryAt(s) : nullptr;
        while (r < w && !(bound != nullptr && sameName(index[r], bound)) &&
               compareEntries(e, index[r], order) >= 0) {
            if (index[r]->placedByName)
                ++slot;
            ++r;
        }
        if (bySlots)
            tables.countPutIn(slot, slots);
        std::memmove(index + r + 1, index + r, sizeof(DirEntry*) * static_cast<std::size_t>(w - r));
        index[r] = e;
        ++w;
    }
    for (std::int32_t k = 0; k < w; ++k)
        index[k]->placedByName = false;
    return true;
}

void arrangeLike(DirListing* listing2, const DirListing* listing1, bool atStart) {
    if (listing2 == nullptr || listing1 == nullptr)
        return;
    listing2->order = listing1->order;
    if (listing2->index == nullptr || listing2->count == 0)
        return;
    if (!arrangeLikeByTables(listing2, listing1, atStart))
        arrangeLikeByScans(listing2, listing1, atStart);
}

// The entries of a listing sorted by source name, for the lookups of leaveOutContents;
// items is null when the table could not be had, and the lookups walk the chain.
struct NameTable {
    const DirListing* listing;
    DirEntry** items;
    std::int32_t count;
};

// Negative, 0 or positive as name sorts before, equals or sorts after the first length
// bytes of key, by strcmp's order.
static int compareWithKey(const char* name, const char* key, std::size_t length) {
    int result = std::strncmp(name, key, length);
    if (result != 0)
        return result;
    return name[length] == '\0' ? 0 : 1;  // equal so far: a longer name sorts after
}

// The first position of the table whose name does not sort before the key.
static std::int32_t lowerBound(const NameTable& table, const char* key, std::size_t length) {
    std::int32_t low = 0;
    std::int32_t high = table.count;
    while (low < high) {
        std::int32_t middle = low + (high - low) / 2;
        if (compareWithKey(table.items[middle]->sourceName(), key, length) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// True when the table's listing holds an entry named by the first length bytes of key
// that is a directory, and, with readable, one that could be read.
static bool hasDirectoryRow(const NameTable& table, const char* key, std::size_t length,
                            bool readable) {
    auto fits = [&](const DirEntry* e) {
        return e->isDirectory() && !(readable && e->unreadable);
    };
    if (table.items == nullptr) {
        for (const DirEntry* e = table.listing->first; e != nullptr; e = e->next)
            if (compareWithKey(e->sourceName(), key, length) == 0 && fits(e))
                return true;
        return false;
    }
    for (std::int32_t k = lowerBound(table, key, length);
         k < table.count && compareWithKey(table.items[k]->sourceName(), key, length) == 0; ++k)
        if (fits(table.items[k]))
            return true;
    return false;
}

// True when the table's listing holds the directory named by the first length bytes of
// key as one that could be read: a row of it, or an entry whose path goes through it
// (key[length] is the "/" after the name).
static bool holdsDirectory(const NameTable& table, const char* key, std::size_t length) {
    if (hasDirectoryRow(table, key, length, true))
        return true;
    const std::size_t withSlash = length + 1;
    if (table.items == nullptr) {
        for (const DirEntry* e = table.listing->first; e != nullptr; e = e->next)
            if (std::strncmp(e->sourceName(), key, withSlash) == 0)
                return true;
        return false;
    }
    std::int32_t k = lowerBound(table, key, withSlash);
    return k < table.count && std::strncmp(table.items[k]->sourceName(), key, withSlash) == 0;
}

// Marks dropped each entry of own that lies within a directory of which own has a row
// and other holds no directory that could be read. Cannot fail.
// The decision depends on the directories of an entry's path alone, so an entry in the
// same directory as the one before it (as the entries of a walked tree come) takes that
// one's decision.
static void markLeftOut(const NameTable& own, const NameTable& other) {
    const DirEntry* previous = nullptr;
    for (DirEntry* e = own.listing->first; e != nullptr; e = e->next) {
        const char* name = e->sourceName();
        // The bytes of the path up to its last "/", with it.
        const char* lastSlash = std::strrchr(name, '/');
        const std::size_t directoryLength =
            lastSlash != nullptr ? static_cast<std::size_t>(lastSlash - name) + 1 : 0;
        if (previous != nullptr && directoryLength > 0) {
            const char* before = previous->sourceName();
            const char* beforeSlash = std::strrchr(before, '/');
            if (beforeSlash != nullptr &&
                static_cast<std::size_t>(beforeSlash - before) + 1 == directoryLength &&
                std::memcmp(before, name, directoryLength) == 0) {
                e->dropped = previous->dropped;
                previous = e;
                continue;
            }
        }
        for (const char* slash = std::strchr(name, '/'); slash != nullptr && !e->dropped;
             slash = std::strchr(slash + 1, '/')) {
            const std::size_t length = static_cast<std::size_t>(slash - name);
            e->dropped = hasDirectoryRow(own, name, length, false) &&
                         !holdsDirectory(other, name, length);
        }
        previous = e;
    }
}

// A NameTable of the listing; without memory for it, one that walks the chain.
static NameTable nameTableOf(const DirListing* listing) {
    NameTable table = {listing, nullptr, chainLength(listing)};
    if (table.count > 0)
        table.items = static_cast<DirEntry**>(
            checkedAlloc(sizeof(DirEntry*) * static_cast<std::size_t>(table.count)));
    if (table.items != nullptr) {
        chainInto(listing, table.items);
        sortRuns(table.items, static_cast<std::size_t>(table.count), bySourceName);
    }
    return table;
}

void leaveOutContents(DirListing* listing1, DirListing* listing2) {
    if (listing1 == nullptr || listing2 == nullptr || !(listing1->tree || listing2->tree))
        return;
    NameTable table1 = nameTableOf(listing1);
    NameTable table2 = nameTableOf(listing2);
    for (DirEntry* e = listing1->first; e != nullptr; e = e->next)
        e->dropped = false;
    for (DirEntry* e = listing2->first; e != nullptr; e = e->next)
        e->dropped = false;
    // Both sides are marked before either loses an entry: each decision reads the other.
    if (listing1->tree)
        markLeftOut(table1, table2);
    if (listing2->tree)
        markLeftOut(table2, table1);
    checkedFree(table1.items);
    checkedFree(table2.items);
    listing1->removeDropped();
    listing2->removeDropped();
}

// Room for the path a warning of the contents stage names: the host's PATH_MAX. A
// longer host path of the Linux view is allocated instead.
static constexpr int WARNING_PATH_SIZE = 4096;

// The state of a pair of namesakes under /D, given the state the entry test gave them:
// a file against a directory is a difference; two directories keep the entry test's
// state (they are never read as files); two files of other sizes differ (also under
// /Gs). *needsTest is set when the entry test found the two files equal and only their
// bytes can tell.
static std::uint8_t contentsState(const DirEntry* e1, const DirEntry* e2, std::uint8_t state,
                                  bool* needsTest) {
    *needsTest = false;
    if (e1->isDirectory() || e2->isDirectory())
        return e1->isDirectory() && e2->isDirectory() ? state : 1;
    if (e1->size != e2->size)
        return 1;
    *needsTest = state == 0;
    return state;
}

// The path a warning names for an entry: in the Linux view the entry's host path, else
// the DOS path of its directory (the scanned pattern's text before its name part) with
// its DOS name; an archive member as the archive's path, a backslash and its stored
// path. The path: written into out (size bytes), cut when it does not fit, except that
// a host path longer than out is given whole in longer. Cannot fail (without memory for
// longer, the DOS path is written into out).
static const char* entryPathForWarning(const DirListing* listing, const DirEntry* entry,
                                       bool linuxView, char* out, int size, String& longer) {
    if (!listing->fromArchive && linuxView) {
        const char* host = listing->hostPathOf(entry, out, size, longer);
        if (host != nullptr)
            return host;
    }
    const char* full = listing->full.text() != nullptr ? listing->full.text() : "";
    if (listing->fromArchive) {
        std::snprintf(out, static_cast<std::size_t>(size), "%s\\%s", full, entry->sourceName());
        return out;
    }
    PathParts parts;
    locatePathParts(full, &parts);
    std::snprintf(out, static_cast<std::size_t>(size), "%.*s%s", parts.nameStart, full,
                  entry->name);
    return out;
}

// Keeps the path a warning of the contents stage names, when the list holds its
// warnings: true when kept, false when the warning is to be printed now (the list does
// not hold them, or the path cannot be kept for want of memory).
bool DiffList::holdWarning(const char* name) {
    if (!holdWarnings)
        return false;
    HeldWarning* warning = new HeldWarning;
    const std::size_t length = std::strlen(name);
    if (warning != nullptr)
        warning->name = static_cast<char*>(checkedAlloc(length + 1));
    if (warning == nullptr || warning->name == nullptr) {
        delete warning;
        return false;
    }
    std::memcpy(warning->name, name, length + 1);
    (lastHeldWarning != nullptr ? lastHeldWarning->next : heldWarnings) = warning;
    lastHeldWarning = warning;
    return true;
}

void DiffList::dropHeldWarnings() {
    while (heldWarnings != nullptr) {
        HeldWarning* next = heldWarnings->next;
        delete heldWarnings;
        heldWarnings = next;
    }
    lastHeldWarning = nullptr;
}

// The contents stage of /D: tests the held rows that need it, in row order, and appends
// every held row to the list. A row whose entries' bytes differ becomes a difference;
// an entry that cannot be read is reported by a warning line naming it, its row listed
// as a difference, and contentsUnread set. 0; -1 when a key stopped it; -2 when the read
// blocks cannot be allocated (nothing appended then).
int DiffList::testContents(DirListing* listing1, DirListing* listing2, HeldRow* rows,
                           std::int32_t count, const Settings* settings,
                           ProgressDisplay* display) {
    std::int32_t totalBlocks = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        if (rows[k].testContents)
            totalBlocks += EntryContents::blocksOf(rows[k].e1->size);
    }
    // The pairs to test, for the workers that read them ahead; without room for them
    // the stage reads each pair itself.
    std::int32_t pairCount = 0;
    for (std::int32_t k = 0; k < count; ++k)
        pairCount += rows[k].testContents ? 1 : 0;
    ContentsPair* pairs = pairCount > 0 ? static_cast<ContentsPair*>(checkedAlloc(
                                              sizeof(ContentsPair) * static_cast<std::size_t>(pairCount)))
                                        : nullptr;
    struct PairsBlock {
        ContentsPair* pairs;
        ~PairsBlock() { checkedFree(pairs); }
    } pairsBlock{pairs};
    // Made after the pairs, so that its workers have ended before the pairs are freed.
    EntryContents contents(listing1, listing2, display, totalBlocks);
    if (totalBlocks > 0 && !contents.ready())
        return -2;
    if (pairs != nullptr) {
        std::int32_t n = 0;
        for (std::int32_t k = 0; k < count; ++k)
            if (rows[k].testContents)
                pairs[n++] = ContentsPair{rows[k].e1, rows[k].e2};
        contents.readAhead(pairs, pairCount);
    }
    if (display != nullptr)
        showStage(display, &MSG_DIR_STAGE_CONTENTS);
    for (std::int32_t k = 0; k < count; ++k) {
        HeldRow& row = rows[k];
        if (row.testContents) {
            const DirEntry* e1 = row.e1;
            int found = contents.compare(e1, row.e2);
            if (found == CONTENTS_STOPPED)
                return -1;
            row.state = found == CONTENTS_SAME ? 0 : 1;
            if (found == CONTENTS_UNREADABLE) {
                contentsUnread = true;
                const DirListing* side = contents.unreadable == e1 ? listing1 : listing2;
                char room[WARNING_PATH_SIZE];
                String longer;
                const char* name =
                    entryPathForWarning(side, contents.unreadable,
                                        (settings->flags & LINUX_VIEW) != 0, room, sizeof room,
                                        longer);
                if (!holdWarning(name)) {
                    if (display != nullptr)
                        display->show(nullptr);
                    String text(&MSG_CONTENTS_UNREADABLE);
                    reportLine("Warning", name, 0, text.text());
                    if (display != nullptr)
                        showStage(display, &MSG_DIR_STAGE_CONTENTS);
                }
            }
        }
        state = row.state;
        append(row.r1, row.r2);
    }
    return 0;
}

// For each index position of either listing, the last index position of the other
// listing that holds an entry of the same name (-1 for none), so that the merge pass
// tells whether a name still comes later on the other side without walking it. ready is
// false when the tables cannot be had; the merge pass then walks.
struct LastNamesakes {
    std::int32_t* lastOther1 = nullptr;  // by listing1 position: the last in listing2
    std::int32_t* lastOther2 = nullptr;  // by listing2 position: the last in listing1
    bool ready = false;
    LastNamesakes(const DirListing* listing1, const DirListing* listing2);
    LastNamesakes(const LastNamesakes&) = delete;
    ~LastNamesakes() {
        checkedFree(lastOther1);
        checkedFree(lastOther2);
    }
};

LastNamesakes::LastNamesakes(const DirListing* listing1, const DirListing* listing2) {
    const std::int32_t count1 = listing1 != nullptr ? listing1->count : 0;
    const std::int32_t count2 = listing2 != nullptr ? listing2->count : 0;
    if (count1 == 0 || count2 == 0)
        return;
    const std::size_t total = static_cast<std::size_t>(count1) + static_cast<std::size_t>(count2);
    PlacedEntry* all = static_cast<PlacedEntry*>(checkedAlloc(sizeof(PlacedEntry) * total));
    lastOther1 = static_cast<std::int32_t*>(checkedAlloc(sizeof(std::int32_t) * static_cast<std::size_t>(count1)));
    lastOther2 = static_cast<std::int32_t*>(checkedAlloc(sizeof(std::int32_t) * static_cast<std::size_t>(count2)));
    if (all == nullptr || lastOther1 == nullptr || lastOther2 == nullptr) {
        checkedFree(all);
        return;
    }
    for (std::int32_t n = 0; n < count1; ++n)
        all[n] = PlacedEntry{listing1->entryAt(n), n, 1};
    for (std::int32_t n = 0; n < count2; ++n)
        all[count1 + n] = PlacedEntry{listing2->entryAt(n), n, 2};
    sortRuns(all, total, byPairingName);
    // Within a run of one name the side-1 entries come first, each side by position.
    for (std::size_t start = 0; start < total;) {
        std::size_t end = start + 1;
        while (end < total && sameName(all[end].entry, all[start].entry) != 0)
            ++end;
        std::int32_t last1 = -1;
        std::int32_t last2 = -1;
        for (std::size_t k = start; k < end; ++k)
            (all[k].side == 1 ? last1 : last2) = all[k].position;
        for (std::size_t k = start; k < end; ++k)
            (all[k].side == 1 ? lastOther1 : lastOther2)[all[k].position] =
                all[k].side == 1 ? last2 : last1;
        start = end;
    }
    checkedFree(all);
    ready = true;
}

int DiffList::compareDirectories(DirListing* listing1, DirListing* listing2,
                                 const Settings* settings, ProgressDisplay* display) {
    static const Settings defaults;
    if (settings == nullptr)
        settings = &defaults;
    const bool byContents = (settings->flags & COMPARE_CONTENTS) != 0;
    contentsUnread = false;

    if (display != nullptr) {
        display->planStages(byContents ? 4 : 3);
        showStage(display, &MSG_DIR_STAGE_1);
        showStage(display, &MSG_DIR_STAGE_2);
    }
    leaveOutContents(listing1, listing2);

    const std::int32_t count1 = listing1 != nullptr ? listing1->count : 0;
    const std::int32_t count2 = listing2 != nullptr ? listing2->count : 0;
    // Under /D the rows are held until the contents stage has tested them: at most one
    // row per entry of either side.
    HeldRow* held = nullptr;
    std::int32_t heldCount = 0;
    if (byContents && count1 + count2 > 0) {
        held = static_cast<HeldRow*>(
            checkedAlloc(sizeof(HeldRow) * static_cast<std::size_t>(count1 + count2)));
        if (held == nullptr)
            return -2;
    }
    if (matchEntries(listing1, listing2, settings, display, true, held, &heldCount) != 0) {
        checkedFree(held);
        return -1;
    }
    if (display != nullptr && display->progress(1, 1) != 0) {
        checkedFree(held);
        return -1;
    }
    if (held != nullptr) {
        int tested = testContents(listing1, listing2, held, heldCount, settings, display);
        checkedFree(held);
        if (tested != 0)
            return tested;
        if (display != nullptr && display->progress(1, 1) != 0)
            return -1;
    }
    return 0;
}

int DiffList::matchEntries(DirListing* listing1, DirListing* listing2, const Settings* settings,
                           ProgressDisplay* display, bool atStart, HeldRow* held,
                           std::int32_t* heldCount) {
    const bool byContents = (settings->flags & COMPARE_CONTENTS) != 0;
    const std::int32_t count1 = listing1 != nullptr ? listing1->count : 0;
    const std::int32_t count2 = listing2 != nullptr ? listing2->count : 0;
    *heldCount = 0;
    pairCaseTwins(listing2, listing1);
    arrangeLike(listing2, listing1, atStart);
    const LastNamesakes ahead(listing1, listing2);
    if (display != nullptr)
        showStage(display, &MSG_DIR_STAGE_3);

    // i1, i2: merge cursors in the two indexes, -1 once a side is used up.
    std::int32_t i1 = 0;
    std::int32_t i2 = 0;
    DirEntry* e1 = nullptr;
    DirEntry* e2 = nullptr;

    for (;;) {
        if (i1 >= 0) {
            if (i1 >= count1)
                i1 = -1;
            else
                e1 = listing1->entryAt(i1);
        }
        if (i2 >= 0) {
            if (i2 >= count2)
                i2 = -1;
            else
                e2 = listing2->entryAt(i2);
        }
        if (i1 < 0 && i2 < 0)
            break;

        // r1, r2: the positions this row takes; -1 lists the other side alone.
        std::int32_t r1 = i1;
        std::int32_t r2 = i2;
        bool needsTest = false;
        state = 1;
        if (r1 >= 0 && r2 >= 0) {
            if (sameName(e1, e2)) {
                if (e1->isDirectory() || e2->isDirectory())
                    state = e1->isDirectory() && e2->isDirectory() ? 0 : 1;
                else if (sameEntry(e1, e2, settings->ignoreEntrySize, settings->ignoreEntryTime))
                    state = 0;
                if (byContents)
                    state = contentsState(e1, e2, state, &needsTest);
            } else {
                bool e1Ahead = false;
                bool e2Ahead = false;
                if (ahead.ready) {
                    e1Ahead = ahead.lastOther1[i1] >= i2;
                    e2Ahead = !e1Ahead && ahead.lastOther2[i2] >= i1;
                } else {
                    for (std::int32_t k = i2; k < count2 && !e1Ahead; ++k)
                        e1Ahead = sameName(listing2->entryAt(k), e1) != 0;
                    if (!e1Ahead) {
                        for (std::int32_t k = i1; k < count1 && !e2Ahead; ++k)
                            e2Ahead = sameName(listing1->entryAt(k), e2) != 0;
                    }
                }
                if (e1Ahead)
                    r1 = -1;
                else if (e2Ahead)
                    r2 = -1;
                else if (compareEntries(e1, e2, listing1->order) > 0)
                    r1 = -1;
                else
                    r2 = -1;
            }
        }
        if (held != nullptr)
            held[(*heldCount)++] = HeldRow{r1, r2, r1 >= 0 ? e1 : nullptr, r2 >= 0 ? e2 : nullptr,
                                           state, needsTest};
        else
            append(r1, r2);
        if (display != nullptr && display->progress(count1 + count2, i1 + i2) != 0) {
            releaseCaseTwins(listing2);
            return -1;
        }
        if (r1 >= 0)
            ++i1;
        if (r2 >= 0)
            ++i2;
    }
    releaseCaseTwins(listing2);
    return 0;
}
