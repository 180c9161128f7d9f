// Directory entry matching: the name and entry tests, the arrangement of a second
// listing like a first one, and the date comparison of two entries.
#pragma once

#include <cstdint>

#include "files/dir_listing.h"

// The names compared here are the names entries pair by (DirEntry::pairingName): the
// host name or stored path, never the DOS name shown.

// The first entry of the listing's found-order chain whose name equals name byte for
// byte; null when there is none, when name is null or when the listing is null.
DirEntry* findByName(const DirListing* listing, const char* name);

// The first position of the listing's index whose entry's name equals name; -1 when
// there is none, when name is null or when the listing is null.
std::int32_t indexOfName(const DirListing* listing, const char* name);

// 1 when other exists and the two names are equal byte for byte, else 0 (also 0 for a
// null entry).
int sameName(const DirEntry* entry, const DirEntry* other);

// 1 when the two entries carry the same name and agree in date and time (unless
// ignoreEntryTime is set) and in size (unless ignoreEntrySize is set); else 0.
int sameEntry(const DirEntry* e1, const DirEntry* e2, std::int16_t ignoreEntrySize,
              std::int16_t ignoreEntryTime);

// compareEntries in the Date order: negative when a is the newer entry, positive when b
// is, 0 for equal dates and times. Cannot fail.
int compareByDate(const DirEntry* a, const DirEntry* b);

// Finds the entries that pair although their names differ in case: an entry of
// listing1 whose name listing2 does not hold pairs with the one entry of listing2 equal
// to it ignoring the case of a-z, when listing2 holds exactly one such entry and
// listing1 exactly one (itself) among the entries whose names the other side does not
// hold. Each such listing2 entry pairs by its partner's name from then on, until
// releaseCaseTwins; listing1 must live as long. Cannot fail.
void pairCaseTwins(DirListing* listing2, const DirListing* listing1);
// Lets every entry of listing2 pair by its own name again. Cannot fail.
void releaseCaseTwins(DirListing* listing2);

// Leaves out of two listings, of which one or both are trees, what a directory holds
// when the other side has no directory of its path that could be read (missing, not a
// directory, or unreadable): the directory's own row stands for it. An archive's
// directory counts as there when a member's path goes through it. The entries left
// out are deleted and each index refilled in its order. Cannot fail.
void leaveOutContents(DirListing* listing1, DirListing* listing2);

// Rewrites listing2's index so that the entries it shares by name with listing1 come in
// listing1's index order and its other entries fall in between by that order; sets
// listing2's order to listing1's order. The index stays a
// permutation of listing2's entries, duplicate names included. atStart is false for
// the listings of one subdirectory of two trees compared directory by directory: their
// indexes stand after the entries of the root in the whole trees' indexes, which holds
// an entry placed there by name, and an entry of its own goes in as it would there.
// Cannot fail.
void arrangeLike(DirListing* listing2, const DirListing* listing1, bool atStart = true);
