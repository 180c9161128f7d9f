// Two trees of the Linux view compared a directory pair at a time: the rows of the
// comparison of their whole listings, without holding those listings.
//
// The listing of a whole tree sorts its entries directory by directory (compareEntries),
// and the comparison of two such listings never pairs entries of two directories: a
// name is a path, so namesakes share their directory, and so do twins that differ in
// case, unless two directories of a tree differ in case only (then the trees are left
// to the whole comparison). Both walks go through their trees in that order of
// directories (TreeWalk); the next directory taken is the first of the two walks', read
// on each side that has it. Its entries are left out as leaveOutContents would leave
// them out: a side lists what a directory holds only when the other side holds that
// directory as one that could be read (a row of it that could be read, or entries read
// within it), and so for every directory above it. The two directories' listings are
// then matched as compareDirectories matches whole listings (DiffList::matchEntries),
// and each row's positions are moved past the entries of the directories before, so
// that they are the positions the rows take in the whole trees' indexes. An entry of
// its own on side 2 goes in where it would among the whole index, which always holds
// the root's entries before a subdirectory's (arrangeLike's atStart).
//
// Under /D the rows of several directory pairs are held together in a batch until
// enough pairs wait for their contents test to keep its readers busy, and are then
// tested as one stage (DiffList::testContents), on a thread of its own while the walk
// goes on into the next batch; a batch is handed over only when the one before is
// done, so the rows are appended in their order, and the warnings of the stage are
// held, so what is printed is what one thread gives. Once rows are appended, the
// entries of the rows that the listing prints are kept in the roots' listings under
// their positions, and the directory pairs are freed.
//
// Side 2's walk reads ahead on a thread of its own, a few directories ahead of the
// pairing, as the scans of two whole trees run side by side; it prints nothing, and
// its directories are taken in the order it read them, so the rows are those of one
// thread.
//
// With a display the walk shows the stage texts of compareDirectories in its order,
// and the dots of "Matching the entries" grow with the share of the trees walked
// (see OpenDirectory). The display is used on this thread only: a batch's contents
// stage on the flush's thread reports to a FlushRelay, which keeps its progress for
// this thread and passes on a stop. The keyboard is polled at every directory pair and
// while a flush is waited for, so a key stops the walk at once, not only at a dot.
// Once the walk is over, "Comparing the contents" shows while the batches still held
// are tested, with the dots of the last of them.
#include "compare/tree_match.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "console/messages.h"
#include "console/packed_text.h"
#include "console/progress.h"
#include "platform/threads.h"
#include "support/settings.h"

// Under /D the held rows are tested once this many pairs wait for their contents: wide
// enough for the readers of EntryContents to work ahead (AHEAD_WINDOW), small enough
// that the directories held meanwhile stay few.
constexpr std::int32_t BATCH_TESTS = 4096;
// And once this many rows are held, however few of them need a test.
constexpr std::int32_t BATCH_ROWS = 32768;

namespace {

// A directory on the path from the root down to the one compared now, with whether
// each side lists what it holds, and its share of the walk for the dots.
//
// The walk's total is not known before its end, so the dots do not count directories
// or entries against a total. Instead every directory owns a share of the line: the
// root all of it, and each directory's share parted evenly among its subdirectories
// (as many as the side with more of them holds) in the order they are walked. The walk
// takes a directory's subtree whole before the next sibling, so the start of each
// directory's share, which the dots show as it is entered, never goes back and stays
// below the end of the line; a side with subdirectories of its own beyond that count
// gives them no share (they start where their parent's share ends).
struct OpenDirectory {
    char* path;
    bool listed1;
    bool listed2;
    double start;           // where its share of the line starts, 0 to 1
    double share;           // how much of the line it owns, with its subtree
    std::int32_t children;  // subdirectories its share is parted among
    std::int32_t entered;   // of its subdirectories, those walked so far
};

// The count of subdirectories in the listing. Cannot fail.
std::int32_t subdirectoryCount(const DirListing& level) {
    std::int32_t directories = 0;
    for (const DirEntry* e = level.first; e != nullptr; e = e->next)
        directories += e->isDirectory() ? 1 : 0;
    return directories;
}

// The units of the dots' total while the trees are walked: the share walked so far is
// shown as that many of them.
constexpr std::int32_t WALK_PROGRESS_UNITS = 1 << 30;

// The display the contents stage of a batch reports to on the flush's thread (see the
// head of this file): it shows nothing and reads no key, keeps the last progress it was
// given, and answers "stop" once stop is set.
class FlushRelay : public ProgressDisplay {
public:
    FlushRelay() : ProgressDisplay(1) {}
    void show(const char*) override {}
    int pollKey() override { return 0; }
    int progress(std::int32_t total, std::int32_t done) override {
        totalSeen.store(total, std::memory_order_relaxed);
        doneSeen.store(done, std::memory_order_release);
        return stop.load(std::memory_order_acquire) ? 1 : 0;
    }

    std::atomic<std::int32_t> totalSeen{0};
    std::atomic<std::int32_t> doneSeen{0};
    std::atomic<bool> stop{false};  // set by the walk's thread: end the stage
};

// The byte a-z taken as A-Z, every other byte as it is.
unsigned char foldedByte(char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// qsort order of entry references by source name, a-z taken as A-Z.
int byFoldedName(const void* a, const void* b) {
    const char* x = (*static_cast<DirEntry* const*>(a))->sourceName();
    const char* y = (*static_cast<DirEntry* const*>(b))->sourceName();
    for (;; ++x, ++y) {
        const unsigned char p = foldedByte(*x);
        const unsigned char q = foldedByte(*y);
        if (p != q || p == '\0')
            return p - q;
    }
}

// True when two of the listing's subdirectories (directories of them) have names that
// differ only in the case of a-z, or when that cannot be told for want of memory.
bool holdsCaseTwinDirectories(const DirListing& level, std::int32_t directories) {
    if (directories < 2)
        return false;
    DirEntry** table = static_cast<DirEntry**>(
        checkedAlloc(sizeof(DirEntry*) * static_cast<std::size_t>(directories)));
    if (table == nullptr)
        return true;
    std::int32_t n = 0;
    for (DirEntry* e = level.first; e != nullptr; e = e->next)
        if (e->isDirectory())
            table[n++] = e;
    std::qsort(table, static_cast<std::size_t>(n), sizeof(DirEntry*), byFoldedName);
    bool twins = false;
    for (std::int32_t k = 1; k < n && !twins; ++k)
        twins = byFoldedName(&table[k - 1], &table[k]) == 0;
    checkedFree(table);
    return twins;
}

// True when path names a directory within the one of within ("" for the root).
bool liesWithin(const char* path, const char* within) {
    const std::size_t length = std::strlen(within);
    return length == 0 || (std::strncmp(path, within, length) == 0 && path[length] == '/');
}

// Directories a walk reads ahead of the pairing at most, and the entries they may hold
// together before it waits (it reads one directory ahead whatever it holds): enough to
// keep the reading thread busy, few enough that the listings held stay small.
constexpr int AHEAD_DIRECTORIES = 32;
constexpr std::int32_t AHEAD_ENTRIES = 4096;

// One directory a walk read ahead: its path (null for the end of the walk), its
// listing and what readNext gave.
struct ReadDirectory {
    char* path = nullptr;
    DirListing* level = nullptr;
    int read = TREE_DIRECTORY_READ;
};

// A walk that reads its directories on a thread of its own into a ring of
// AHEAD_DIRECTORIES of them, which nextPath and take consume in order; without a
// thread each is read when it is asked for. The walk must not be used otherwise until
// the object is gone.
class WalkAhead {
public:
    explicit WalkAhead(TreeWalk& walk) : walk(walk) {}
    WalkAhead(const WalkAhead&) = delete;
    ~WalkAhead();
    // Starts the thread; without one the directories are read when asked for. Cannot
    // fail.
    void start();
    // The path of the next directory; null when none is left, or when the walk ended
    // for want of memory (then failed tells). Cannot fail.
    const char* nextPath();
    // True when nextPath gave null because the walk ran out of memory.
    bool failed() {
        nextPath();
        const ReadDirectory& slot =
            thread.started ? ring[consumed.load(std::memory_order_relaxed) % AHEAD_DIRECTORIES]
                           : inlineNext;
        return slot.path == nullptr && slot.read != TREE_DIRECTORY_READ;
    }
    // The next directory's listing, which the caller owns (null when it could not be
    // allocated), and readNext's result in *read.
    DirListing* take(int* read);
    // The thread's work: reads every directory of the walk into the ring, then one of
    // no path for the end; returns early once stop is set.
    void readAll();

private:
    bool produce(ReadDirectory& slot);

    TreeWalk& walk;
    ReadDirectory ring[AHEAD_DIRECTORIES];
    std::atomic<int> produced{0};   // directories put into the ring so far
    std::atomic<int> consumed{0};   // directories taken so far
    std::atomic<std::int32_t> held{0};  // entries of the directories in the ring
    std::atomic<bool> stop{false};  // set when the pairing ends early: read no more
    HostThread thread;
    ReadDirectory inlineNext;  // without a thread: the directory read for the next take
    bool inlineRead = false;
};

void readAhead(void* raw) {
    static_cast<WalkAhead*>(raw)->readAll();
}

// Reads the walk's next directory into slot; false once the walk is over (slot then
// holds no path) or the read ended it (no memory, too many entries).
bool WalkAhead::produce(ReadDirectory& slot) {
    slot = ReadDirectory{};
    const char* path = walk.nextPath();
    if (path == nullptr)
        return false;
    const std::size_t length = std::strlen(path);
    slot.path = static_cast<char*>(checkedAlloc(length + 1));
    slot.level = new DirListing;
    if (slot.path == nullptr || slot.level == nullptr) {
        checkedFree(slot.path);
        delete slot.level;
        slot = ReadDirectory{};
        slot.read = TREE_DIRECTORY_NO_MEMORY;
        return false;
    }
    std::memcpy(slot.path, path, length + 1);
    slot.level->linuxView = true;
    slot.read = walk.readNext(*slot.level);
    return slot.read == TREE_DIRECTORY_READ || slot.read == TREE_DIRECTORY_FAILED;
}

void WalkAhead::readAll() {
    for (int n = 0;; ++n) {
        // Waits for room in the ring.
        for (int taken = consumed.load(std::memory_order_acquire);
             (n - taken >= AHEAD_DIRECTORIES ||
              (n > taken && held.load(std::memory_order_acquire) >= AHEAD_ENTRIES)) &&
             !stop.load(std::memory_order_acquire);
             taken = consumed.load(std::memory_order_acquire))
            hostWaitWhile(consumed, taken);
        if (stop.load(std::memory_order_acquire))
            return;
        ReadDirectory& slot = ring[n % AHEAD_DIRECTORIES];
        const bool more = produce(slot);
        if (slot.level != nullptr)
            held.fetch_add(slot.level->count, std::memory_order_acq_rel);
        produced.store(n + 1, std::memory_order_release);
        hostWakeAll(produced);
        if (!more)
            return;
    }
}

void WalkAhead::start() {
    hostStartThread(thread, readAhead, this);
}

WalkAhead::~WalkAhead() {
    if (thread.started) {
        stop.store(true, std::memory_order_release);
        consumed.fetch_add(1, std::memory_order_acq_rel);  // a change, so the wait ends
        hostWakeAll(consumed);
        hostJoinThread(thread);
        for (ReadDirectory& slot : ring) {
            checkedFree(slot.path);
            delete slot.level;
        }
    }
    checkedFree(inlineNext.path);
    delete inlineNext.level;
}

const char* WalkAhead::nextPath() {
    if (!thread.started) {
        if (!inlineRead) {
            produce(inlineNext);
            inlineRead = true;
        }
        return inlineNext.path;
    }
    const int n = consumed.load(std::memory_order_relaxed);
    for (int made = produced.load(std::memory_order_acquire); made <= n;
         made = produced.load(std::memory_order_acquire))
        hostWaitWhile(produced, made);
    return ring[n % AHEAD_DIRECTORIES].path;
}

DirListing* WalkAhead::take(int* read) {
    nextPath();
    ReadDirectory& slot =
        thread.started ? ring[consumed.load(std::memory_order_relaxed) % AHEAD_DIRECTORIES]
                       : inlineNext;
    DirListing* level = slot.level;
    *read = slot.read;
    checkedFree(slot.path);
    slot = ReadDirectory{};
    if (thread.started) {
        if (level != nullptr)
            held.fetch_sub(level->count, std::memory_order_acq_rel);
        consumed.fetch_add(1, std::memory_order_release);
        hostWakeAll(consumed);
    } else {
        inlineRead = false;
    }
    return level;
}

// Rows held back with the directories' listings they come from.
struct RowBatch {
    RowBatch() = default;
    RowBatch(const RowBatch&) = delete;
    ~RowBatch() {
        checkedFree(held);
        for (std::int32_t k = 0; k < levelCount; ++k)
            delete levels[k];
        checkedFree(levels);
    }
    HeldRow* held = nullptr;  // the rows not yet appended
    std::int32_t heldCount = 0;
    std::int32_t heldRoom = 0;
    std::int32_t heldTests = 0;  // of them, the pairs that wait for their contents test
    DirListing** levels = nullptr;  // the directories' listings the held rows come from
    std::int32_t levelCount = 0;
    std::int32_t levelRoom = 0;
};

// What one comparison of two walks works with.
class TreeMatch {
public:
    TreeMatch(DiffList& list, DirListing& root1, DirListing& root2, const Settings* settings,
              ProgressDisplay* display)
        : list(list), root1(root1), root2(root2), settings(settings), display(display),
          byContents((settings->flags & COMPARE_CONTENTS) != 0),
          allLines((settings->flags & ALL_LINES) != 0) {
        flushing = &batches[1];
    }
    TreeMatch(const TreeMatch&) = delete;
    ~TreeMatch();

    int run(TreeWalk& walk1, TreeWalk& walk2);
    // Appends the rows of the batch (tested first under /D), keeps the entries of those
    // the listing prints in the roots and frees the directories they came from; the
    // batch is then empty. False when the contents stage or a kept entry finds no
    // memory.
    bool flush(RowBatch& batch);

    bool flushed = true;  // what the flush on the thread gave
    RowBatch* flushing;   // the batch flushed on the thread
    std::atomic<bool> flushOver{true};  // the flush on the thread has ended

private:
    int walk(TreeWalk& walk1, TreeWalk& walk2);
    bool openDirectory(const char* path, bool* listed1, bool* listed2, bool holds1,
                       bool holds2, std::int32_t children);
    bool handOver();
    bool endFlush(bool showDots = false);
    bool keyStops(double reached);

    // What a run that stopped short gives: a stop when a key asked for it.
    int stopResult() const { return stopped ? TREES_STOPPED : TREES_WHOLE; }

    DiffList& list;
    DirListing& root1;
    DirListing& root2;
    const Settings* settings;
    ProgressDisplay* display;  // null: nothing shown, no key read
    FlushRelay relay;          // what the contents stage on the thread reports to
    bool stopped = false;      // a key asked to stop
    double reachedShare = 0;   // the share of the line the dots show (OpenDirectory)
    const bool byContents;
    const bool allLines;
    DiffList matching;  // the state of the merge passes, apart from the list's
    std::int32_t offset1 = 0;  // entries of each side in the directories compared so far
    std::int32_t offset2 = 0;
    OpenDirectory* open = nullptr;  // the directories from the root down, a stack
    std::int32_t openCount = 0;
    std::int32_t openRoom = 0;
    RowBatch batches[2];
    RowBatch* building = &batches[0];  // the batch the walk fills
    HostThread thread;
};

// The flush of the batch being flushed, on its own thread.
void flushOnThread(void* raw) {
    TreeMatch* match = static_cast<TreeMatch*>(raw);
    match->flushed = match->flush(*match->flushing);
    match->flushOver.store(true, std::memory_order_release);
}

TreeMatch::~TreeMatch() {
    // A walk that ends early does not wait for the rest of a contents stage, nor reads
    // a key meanwhile.
    relay.stop.store(true, std::memory_order_release);
    display = nullptr;
    endFlush();
    for (std::int32_t k = 0; k < openCount; ++k)
        checkedFree(open[k].path);
    checkedFree(open);
}

// Grows a table of items to hold at least want of them; false when it cannot.
template <class T>
bool growTable(T*& table, std::int32_t& room, std::int32_t used, std::int32_t want) {
    if (want <= room)
        return true;
    std::int32_t more = room > 0 ? room : 64;
    while (more < want)
        more *= 2;
    T* bigger = static_cast<T*>(checkedAlloc(sizeof(T) * static_cast<std::size_t>(more)));
    if (bigger == nullptr)
        return false;
    if (used > 0)
        std::memcpy(bigger, table, sizeof(T) * static_cast<std::size_t>(used));
    checkedFree(table);
    table = bigger;
    room = more;
    return true;
}

// Enters the directory of path, read on the sides of holds1 and holds2 as held
// (see the head of this file), with children subdirectories on the side with more:
// closes the directories above that do not hold it, sets whether each side lists what
// it holds, and gives it its share of the dots' line (OpenDirectory). False without
// memory.
bool TreeMatch::openDirectory(const char* path, bool* listed1, bool* listed2, bool holds1,
                              bool holds2, std::int32_t children) {
    while (openCount > 0 && !liesWithin(path, open[openCount - 1].path))
        checkedFree(open[--openCount].path);
    double start = 0;
    double share = 1;
    if (openCount == 0) {
        // The root: what it holds is never left out.
        *listed1 = true;
        *listed2 = true;
    } else {
        OpenDirectory& parent = open[openCount - 1];
        *listed1 = parent.listed1 && holds2;
        *listed2 = parent.listed2 && holds1;
        const std::int32_t k = parent.entered++;
        if (k < parent.children) {
            share = parent.share / parent.children;
            start = parent.start + share * k;
        } else {
            start = parent.start + parent.share;
            share = 0;
        }
    }
    if (!growTable(open, openRoom, openCount, openCount + 1))
        return false;
    const std::size_t length = std::strlen(path);
    char* copy = static_cast<char*>(checkedAlloc(length + 1));
    if (copy == nullptr)
        return false;
    std::memcpy(copy, path, length + 1);
    open[openCount++] = OpenDirectory{copy, *listed1, *listed2, start, share, children, 0};
    return true;
}

bool TreeMatch::flush(RowBatch& batch) {
    HeldRow* held = batch.held;
    const std::int32_t heldCount = batch.heldCount;
    if (byContents) {
        if (list.testContents(&root1, &root2, held, heldCount, settings,
                              display != nullptr ? &relay : nullptr) != 0)
            return false;
    } else {
        for (std::int32_t k = 0; k < heldCount; ++k) {
            list.state = held[k].state;
            list.append(held[k].r1, held[k].r2);
        }
    }
    // The entries kept are marked, so that freeing their directories leaves them.
    for (std::int32_t k = 0; k < heldCount; ++k) {
        if (held[k].state == 0 && !allLines)
            continue;
        if (held[k].e1 != nullptr)
            held[k].e1->dropped = true;
        if (held[k].e2 != nullptr)
            held[k].e2->dropped = true;
    }
    for (std::int32_t k = 0; k < batch.levelCount; ++k) {
        batch.levels[k]->releaseUnmarked();
        delete batch.levels[k];
    }
    batch.levelCount = 0;
    bool kept = true;
    for (std::int32_t k = 0; k < heldCount; ++k) {
        if (held[k].state == 0 && !allLines)
            continue;
        DirEntry* e1 = held[k].e1;
        DirEntry* e2 = held[k].e2;
        // An entry that cannot be kept is freed all the same.
        if (e1 != nullptr)
            kept = root1.keepNumbered(e1, held[k].r1) && kept;
        if (e2 != nullptr)
            kept = root2.keepNumbered(e2, held[k].r2) && kept;
    }
    batch.heldCount = 0;
    batch.heldTests = 0;
    return kept;
}

// Waits for the flush on the thread, if one runs: what it gave, true when none ran.
// With a display the keyboard is polled meanwhile, and with showDots the dots show the
// progress of the flush's contents stage: a key stops the stage and sets stopped, and
// then false is given.
bool TreeMatch::endFlush(bool showDots) {
    if (!thread.started)
        return flushed;
    while (display != nullptr && !stopped && !flushOver.load(std::memory_order_acquire)) {
        bool key = display->pollKey() != 0;
        if (showDots && !key) {
            const std::int32_t total = relay.totalSeen.load(std::memory_order_relaxed);
            std::int32_t done = relay.doneSeen.load(std::memory_order_acquire);
            // Blocks of a file that grew while it was read go past the total: the line
            // takes no more than its ten dots.
            done = done > total ? total : done;
            key = display->progress(total, done) != 0;
        }
        if (key) {
            stopped = true;
            relay.stop.store(true, std::memory_order_release);
        } else {
            hostPause();
        }
    }
    hostJoinThread(thread);
    thread.started = false;
    return flushed && !stopped;
}

// Shows the share of the line reached (OpenDirectory) as the dots and polls the
// keyboard: true, with stopped set, when a key asks to stop.
bool TreeMatch::keyStops(double reached) {
    // Rounding may put a start a hair before the end of the share before it.
    if (reached > reachedShare)
        reachedShare = reached;
    const double units = reachedShare * WALK_PROGRESS_UNITS;
    const std::int32_t done = units < WALK_PROGRESS_UNITS ? static_cast<std::int32_t>(units)
                                                           : WALK_PROGRESS_UNITS;
    // progress reads a key only at a dot; the walk reads one at every directory pair.
    stopped = display->progress(WALK_PROGRESS_UNITS, done) != 0 || display->pollKey() != 0;
    return stopped;
}

// Hands the batch the walk filled to the thread, once the one before is flushed; the
// walk then fills the other. Without a thread the batch is flushed here. False when a
// flush failed.
bool TreeMatch::handOver() {
    if (!endFlush())
        return false;
    RowBatch* filled = building;
    building = flushing;
    flushing = filled;
    // The dots of the flush's stage start from its own progress, not the last one's.
    relay.totalSeen.store(0, std::memory_order_relaxed);
    relay.doneSeen.store(0, std::memory_order_relaxed);
    flushOver.store(false, std::memory_order_relaxed);
    if (hostStartThread(thread, flushOnThread, this) != 0) {
        flushOver.store(true, std::memory_order_relaxed);
        return flush(*flushing);
    }
    return true;
}

int TreeMatch::run(TreeWalk& walk1, TreeWalk& walk2) {
    if (display != nullptr) {
        display->planStages(byContents ? 4 : 3);
        showStage(display, &MSG_DIR_STAGE_1);
        showStage(display, &MSG_DIR_STAGE_2);
        showStage(display, &MSG_DIR_STAGE_3);
    }
    const int walked = walk(walk1, walk2);
    if (walked != TREES_COMPARED)
        return walked;
    if (display == nullptr)
        return endFlush() && flush(*building) ? TREES_COMPARED : TREES_WHOLE;
    // As compareDirectories ends its matching, and then its contents stage: the batches
    // still held are what the run waits for.
    if (display->progress(1, 1) != 0)
        return TREES_STOPPED;
    if (!byContents)
        return TREES_COMPARED;  // each directory pair was flushed as it was matched
    showStage(display, &MSG_DIR_STAGE_CONTENTS);
    if (!handOver() || !endFlush(true))
        return stopResult();
    return display->progress(1, 1) != 0 ? TREES_STOPPED : TREES_COMPARED;
}

// Walks the two trees, matching each directory pair and flushing its rows in batches;
// the last batch is left to run. TREES_COMPARED, TREES_WHOLE or TREES_STOPPED.
int TreeMatch::walk(TreeWalk& walk1, TreeWalk& walk2) {
    WalkAhead ahead2(walk2);
    ahead2.start();
    for (;;) {
        const char* next1 = walk1.nextPath();
        const char* next2 = ahead2.nextPath();
        if (next2 == nullptr && ahead2.failed())
            return TREES_WHOLE;
        if (next1 == nullptr && next2 == nullptr)
            return TREES_COMPARED;
        const int order = next1 == nullptr ? 1
                          : next2 == nullptr ? -1
                                             : compareDirectoryPaths(next1, next2);
        String path(order <= 0 ? next1 : next2);
        if (path.text() == nullptr)
            return TREES_WHOLE;
        const bool isRoot = path.text()[0] == '\0';
        RowBatch& batch = *building;
        int read2 = -1;  // -1: side 2 has no such directory
        DirListing* level2 = order >= 0 ? ahead2.take(&read2) : new DirListing;
        DirListing* level1 = new DirListing;
        if (level1 == nullptr || level2 == nullptr ||
            !growTable(batch.levels, batch.levelRoom, batch.levelCount, batch.levelCount + 2)) {
            delete level1;
            delete level2;
            return TREES_WHOLE;
        }
        batch.levels[batch.levelCount++] = level1;
        batch.levels[batch.levelCount++] = level2;
        level1->linuxView = true;
        level2->linuxView = true;
        const int read1 = order <= 0 ? walk1.readNext(*level1) : -1;
        const bool fine1 = read1 == TREE_DIRECTORY_READ || read1 == TREE_DIRECTORY_FAILED || read1 < 0;
        const bool fine2 = read2 == TREE_DIRECTORY_READ || read2 == TREE_DIRECTORY_FAILED || read2 < 0;
        if (!fine1 || !fine2)
            return TREES_WHOLE;
        if (isRoot && (read1 != TREE_DIRECTORY_READ || read2 != TREE_DIRECTORY_READ))
            return TREES_WHOLE;
        const std::int32_t children1 = subdirectoryCount(*level1);
        const std::int32_t children2 = subdirectoryCount(*level2);
        if (holdsCaseTwinDirectories(*level1, children1) ||
            holdsCaseTwinDirectories(*level2, children2))
            return TREES_WHOLE;
        // A side holds the directory when it could be read, or gave entries before its
        // search failed.
        const bool holds1 = read1 == TREE_DIRECTORY_READ || (read1 >= 0 && level1->count > 0);
        const bool holds2 = read2 == TREE_DIRECTORY_READ || (read2 >= 0 && level2->count > 0);
        bool listed1 = false;
        bool listed2 = false;
        if (!openDirectory(path.text(), &listed1, &listed2, holds1, holds2,
                           children1 > children2 ? children1 : children2))
            return TREES_WHOLE;
        if (display != nullptr && keyStops(open[openCount - 1].start))
            return TREES_STOPPED;
        if (!listed1)
            level1->clear();
        if (!listed2)
            level2->clear();
        level1->sort(settings->entryOrder);
        level2->sort(settings->entryOrder);
        if (!growTable(batch.held, batch.heldRoom, batch.heldCount,
                       batch.heldCount + level1->count + level2->count))
            return TREES_WHOLE;
        std::int32_t rows = 0;
        matching.matchEntries(level1, level2, settings, nullptr, isRoot,
                              batch.held + batch.heldCount, &rows);
        for (std::int32_t k = batch.heldCount; k < batch.heldCount + rows; ++k) {
            HeldRow& row = batch.held[k];
            if (row.r1 >= 0)
                row.r1 += offset1;
            if (row.r2 >= 0)
                row.r2 += offset2;
            batch.heldTests += row.testContents ? 1 : 0;
        }
        batch.heldCount += rows;
        offset1 += level1->count;
        offset2 += level2->count;
        if (!byContents) {
            if (!flush(batch))
                return TREES_WHOLE;
        } else if ((batch.heldTests >= BATCH_TESTS || batch.heldCount >= BATCH_ROWS) &&
                   !handOver()) {
            return stopResult();
        }
    }
}

}  // namespace

int compareTreeWalks(DiffList& list, DirListing& root1, DirListing& root2, TreeWalk& walk1,
                     TreeWalk& walk2, const Settings* settings, ProgressDisplay* display) {
    list.clear();
    list.dropHeldWarnings();
    list.contentsUnread = false;
    list.holdWarnings = true;
    int result = TREES_WHOLE;
    if (walk1.start(root1) == 0 && walk2.start(root2) == 0) {
        TreeMatch match(list, root1, root2, settings, display);
        result = match.run(walk1, walk2);
    }
    list.holdWarnings = false;
    if (result != TREES_COMPARED) {
        list.clear();
        list.dropHeldWarnings();
        list.contentsUnread = false;
        root1.clear();
        root2.clear();
    }
    return result;
}
