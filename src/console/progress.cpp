// The progress display: the base interface's default and the console status line.
#include "console/progress.h"

#include <cstdio>

#include "console/packed_text.h"
#include "console/safe_name.h"
#include "platform/console.h"
#include "support/string.h"

int ProgressDisplay::progress(std::int32_t, std::int32_t) { return 0; }

ConsoleDisplay::ConsoleDisplay(int stages) : ProgressDisplay(stages) {
    std::printf("\r");
    std::fflush(stdout);
}

// Blanks the status line, prints the text after it (it may hold a name: control bytes
// print as "?"), and restarts the dots. Cannot fail.
void ConsoleDisplay::show(const char* text) {
    std::printf("\r%-40.40s\r", "");
    printName(text);
    std::fflush(stdout);
    shownTenths = 0;
}

// The code of one waiting key (0 for the first half of an extended key), or 0 when none.
int ConsoleDisplay::pollKey() { return keyWaiting() ? readKey() : 0; }

// Prints one dot each time a further tenth of the total is done and then gives the
// answer of pollKey; 0 when no dot was due. A total of 0 or less shows nothing.
int ConsoleDisplay::progress(std::int32_t total, std::int32_t done) {
    if (total <= 0)
        return 0;
    // Widened before the multiplication: done may be near 2^31 (a file of 2 GiB less a
    // byte), and ten times that does not fit in 32 bits.
    long long tenths = 10LL * done / total;
    if (tenths <= shownTenths)
        return 0;
    // Only a caller that overshoots its total gets past ten tenths; the field stays in range.
    shownTenths = static_cast<std::int16_t>(tenths > INT16_MAX ? INT16_MAX : tenths);
    std::printf(".");
    std::fflush(stdout);
    return pollKey();
}

void showStage(ProgressDisplay* display, const PackedText* stage) {
    String text(stage);
    display->show(text.text());
}
