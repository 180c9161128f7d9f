// Loading the two sides of a run: one after the other, or text files or the scans of
// two listings on two threads.
#include "driver/load_sides.h"

#include <atomic>
#include <cstdint>

#include "console/messages.h"
#include "console/packed_text.h"
#include "console/progress.h"
#include "files/compare_side.h"
#include "platform/threads.h"
#include "support/load_failure.h"
#include "support/settings.h"
#include "text/hashed_text_file.h"
#include "text/same_bytes.h"

/*
 * Side 2 loads on its own thread into its own table, with its own read buffer; the
 * handle table, the read counters and the allocation counters it shares with this
 * thread are safe for that. It reports to a RelayDisplay, which never touches the
 * console: it keeps the progress values at which the console display would print a
 * dot (those that pass a further tenth of the total) and answers "stop" once this
 * thread asks it to. This thread loads side 1 on the real display, then shows side
 * 2's loading text and passes the kept values to the display in order, as they come:
 * the display prints the same dots as for a load on this thread and polls the
 * keyboard at each, and a key that stops the run stops side 2's load too.
 */

namespace {

// Dots a load can ask for: one per tenth; more only when a file grows while it is read.
constexpr int RELAYED_DOTS = 16;

// Shows a loading text on the display, if there is one.
void showLoading(const String& text, ProgressDisplay* display) {
    if (display != nullptr)
        display->show(text.text());
}

// True when the path names a text file, which loads without the directory search.
bool isTextFile(const CompareSide& side) {
    PathName probe(side.full.text());
    probe.classify();
    return !probe.memoryFailed && !probe.needsListing();
}

// The display of the load on the second thread: see above.
class RelayDisplay : public ProgressDisplay {
public:
    RelayDisplay() : ProgressDisplay(1) {}
    void show(const char*) override {}
    int pollKey() override { return 0; }
    // Keeps done when it passes a further tenth of total, as ConsoleDisplay::progress
    // decides it; 1 once stop is set, else 0.
    int progress(std::int32_t total, std::int32_t done) override {
        if (total > 0) {
            long long tenths = 10LL * done / total;
            const int kept = count.load(std::memory_order_relaxed);
            if (tenths > shownTenths && kept < RELAYED_DOTS) {
                shownTenths = static_cast<std::int16_t>(tenths > INT16_MAX ? INT16_MAX : tenths);
                totals[kept] = total;
                values[kept] = done;
                count.store(kept + 1, std::memory_order_release);
            }
        }
        return stop.load(std::memory_order_relaxed) ? 1 : 0;
    }

    std::int32_t totals[RELAYED_DOTS] = {};
    std::int32_t values[RELAYED_DOTS] = {};
    std::atomic<int> count{0};        // values kept so far
    std::atomic<bool> stop{false};    // set by the main thread: end the load
};

// What the second thread works on and gives back.
struct SecondLoad {
    CompareSide* side;
    const Settings* settings;
    RelayDisplay relay;
    bool relayed = false;  // the run has a display: the load reports to relay
    int result = -1;
    std::atomic<bool> finished{false};
};

void loadSecond(void* raw) {
    SecondLoad* second = static_cast<SecondLoad*>(raw);
    second->result =
        second->side->load(second->settings, second->relayed ? &second->relay : nullptr);
    second->finished.store(true, std::memory_order_release);
}

// Loads the sides one after the other on this thread.
int loadInTurn(CompareSide& side1, CompareSide& side2, const Settings& settings,
               ProgressDisplay* display) {
    String text;
    loadingText(text, side1, display);
    showLoading(text, display);
    if (side1.load(&settings, display) != 0)
        return 1;
    loadingText(text, side2, display);
    showLoading(text, display);
    return side2.load(&settings, display) != 0 ? 2 : 0;
}

// Scans side 2's listing on a second thread while side 1 loads on this one: the scan
// prints nothing, and side 2's load then reports on its listing here, after side 1's.
void scanSecond(void* raw) {
    SecondLoad* second = static_cast<SecondLoad*>(raw);
    second->side->scanAhead(second->settings);
}

int loadScanningAhead(CompareSide& side1, CompareSide& side2, const Settings& settings,
                      ProgressDisplay* display) {
    String text2;
    loadingText(text2, side2, display);  // before the scan may give the side its pattern
    SecondLoad second;
    second.side = &side2;
    second.settings = &settings;
    HostThread thread;
    if (hostStartThread(thread, scanSecond, &second) != 0)
        return loadInTurn(side1, side2, settings, display);
    String text1;
    loadingText(text1, side1, display);
    showLoading(text1, display);
    const int loaded1 = side1.load(&settings, display);
    hostJoinThread(thread);
    if (loaded1 != 0)
        return 1;
    showLoading(text2, display);
    return side2.load(&settings, display) != 0 ? 2 : 0;
}

}  // namespace

void loadingText(String& text, CompareSide& side, ProgressDisplay* display) {
    if (display == nullptr)
        return;
    String prefix(&MSG_STATUS_LOADING);
    text.setConcat(prefix.text(), side.displayName(), " ");
}

int loadBothSides(CompareSide& side1, CompareSide& side2, const Settings& settings,
                  ProgressDisplay* display) {
    // Two listings are scanned together, each in a search table of its own; a text file
    // beside a listing loads in turn.
    const bool textFile1 = isTextFile(side1);
    const bool textFile2 = isTextFile(side2);
    if (!textFile1 && !textFile2)
        return loadScanningAhead(side1, side2, settings, display);
    if (!textFile1 || !textFile2)
        return loadInTurn(side1, side2, settings, display);
    String text1;
    String text2;
    loadingText(text1, side1, display);
    loadingText(text2, side2, display);
    SecondLoad second;
    second.side = &side2;
    second.settings = &settings;
    second.relayed = display != nullptr;
    HostThread thread;
    if (hostStartThread(thread, loadSecond, &second) != 0)
        return loadInTurn(side1, side2, settings, display);

    showLoading(text1, display);
    if (side1.load(&settings, display) != 0) {
        second.relay.stop.store(true);
        hostJoinThread(thread);
        return 1;
    }
    showLoading(text2, display);
    int shown = 0;  // kept values passed to the display
    for (;;) {
        const bool finished = second.finished.load(std::memory_order_acquire);
        const int kept = second.relay.count.load(std::memory_order_acquire);
        for (; display != nullptr && shown < kept; ++shown) {
            if (display->progress(second.relay.totals[shown], second.relay.values[shown]) != 0) {
                second.relay.stop.store(true);
                hostJoinThread(thread);
                side2.loadFailure = LOAD_STOPPED;  // even when its load had come to its end
                return 2;
            }
        }
        if (finished)
            break;
        hostPause();
    }
    hostJoinThread(thread);
    return second.result != 0 ? 2 : 0;
}

bool sidesNeedNoMatching(CompareSide& side1, CompareSide& side2, const Settings& settings,
                         ProgressDisplay* display) {
    if (display != nullptr || (settings.flags & ALL_LINES) != 0)
        return false;
    if (!isTextFile(side1) || !isTextFile(side2))
        return false;
    std::int64_t lines = 0;
    if (sameBytes(side1.full.text(), side2.full.text(), &lines) == 0)
        return false;
    const std::int64_t most = (settings.flags & LINUX_VIEW) != 0 ? MAX_LINE_BLOCKS_LARGE : MAX_LINE_BLOCKS;
    if (lines > most * LINE_BLOCK_SIZE)
        return false;
    side1.classify();
    side2.classify();
    return !side1.needsListing() && !side2.needsListing();
}
