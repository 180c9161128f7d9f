// Tests of loading both sides of a run: the same tables, status texts, dots and stops
// as loading one side after the other on one thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "console/packed_text.h"
#include "console/progress.h"
#include "driver/load_sides.h"
#include "files/compare_side.h"
#include "support/settings.h"
#include "text/hashed_text_file.h"

namespace {

// Records what a console display would show: each text, and each progress call at
// which it would print a dot (and poll the keyboard); answers "stop" at dot stopAt.
class DotRecorder : public ProgressDisplay {
public:
    DotRecorder() : ProgressDisplay(1) {}
    void show(const char* text) override {
        events.push_back(std::string("show ") + (text != nullptr ? text : "(none)"));
        shownTenths = 0;
    }
    int pollKey() override { return 0; }
    int progress(std::int32_t total, std::int32_t done) override {
        if (total <= 0 || 10LL * done / total <= shownTenths) return 0;
        shownTenths = static_cast<std::int16_t>(10LL * done / total);
        events.push_back("dot " + std::to_string(total) + " " + std::to_string(done));
        return ++dots == stopAt ? 27 : 0;
    }
    std::vector<std::string> events;
    int dots = 0;
    int stopAt = 0;
};

std::string loadingText(CompareSide& side) {
    String prefix(&MSG_STATUS_LOADING);
    return std::string("show ") + prefix.text() + side.displayName() + " ";
}

// The reference: side 1 and then side 2 loaded on this thread, as runs did.
int loadOneByOne(CompareSide& side1, CompareSide& side2, const Settings& settings,
                 ProgressDisplay* display) {
    display->show(loadingText(side1).substr(5).c_str());
    if (side1.load(&settings, display) != 0) return 1;
    display->show(loadingText(side2).substr(5).c_str());
    return side2.load(&settings, display) != 0 ? 2 : 0;
}

std::vector<std::string> table(CompareSide& side) {
    std::vector<std::string> out;
    if (side.text == nullptr) return out;
    for (std::int32_t i = 0; i < side.text->lineCount; i++) {
        const LineEntry* e = side.text->entryAt(i);
        out.push_back(std::to_string(e->key) + "/" + std::to_string(e->crc32) + "/" +
                      std::to_string(e->offset));
    }
    return out;
}

std::string lines(int count, const char* tag) {
    std::string text;
    for (int i = 0; i < count; i++) text += std::string(tag) + " line " + std::to_string(i * 7919) + "\r\n";
    return text;
}

struct Outcome {
    int result;
    std::vector<std::string> events, table1, table2;
    std::int16_t failure1, failure2;
};

Outcome run(bool together, const char* path1, const char* path2, int stopAt) {
    CompareSide side1(path1);
    CompareSide side2(path2);
    DotRecorder display;
    display.stopAt = stopAt;
    const Settings settings;  // the start values the options give
    Outcome out;
    out.result = together ? loadBothSides(side1, side2, settings, &display)
                          : loadOneByOne(side1, side2, settings, &display);
    out.events = display.events;
    out.table1 = table(side1);
    out.table2 = table(side2);
    out.failure1 = side1.loadFailure;
    out.failure2 = side2.loadFailure;
    return out;
}

// Both sides texts, one missing, a directory side; no stop, and a stop at every dot
// of either side: the same result, texts, dots and (when both loaded) tables.
TEST(LoadSides, SameTextsDotsStopsAndTablesAsOneByOne) {
    ScratchDir dir;
    dir.write("A.TXT", lines(20000, "alpha"));
    dir.write("B.TXT", lines(35000, "beta") + std::string(100000, 'x'));
    dir.write("C.TXT", "");
    std::filesystem::create_directory("D");
    dir.write("D/E.TXT", "e\n");
    const struct {
        const char* first;
        const char* second;
    } pairs[] = {{"A.TXT", "B.TXT"}, {"B.TXT", "A.TXT"}, {"A.TXT", "MISSING.TXT"},
                 {"MISSING.TXT", "B.TXT"}, {"C.TXT", "A.TXT"}, {"A.TXT", "D\\*.*"}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::string(p.first) + " " + p.second);
        Outcome reference = run(false, p.first, p.second, 0);
        Outcome together = run(true, p.first, p.second, 0);
        EXPECT_EQ(together.result, reference.result);
        EXPECT_EQ(together.events, reference.events);
        EXPECT_EQ(together.table1, reference.table1);
        EXPECT_EQ(together.table2, reference.table2);
        EXPECT_EQ(together.failure1, reference.failure1);
        EXPECT_EQ(together.failure2, reference.failure2);
        int dots = 0;
        for (const std::string& e : reference.events) dots += e.rfind("dot", 0) == 0;
        if (std::string(p.first) == "A.TXT" && std::string(p.second) == "B.TXT") {
            EXPECT_GE(dots, 18);
        }
        for (int stop = 1; stop <= dots; stop++) {
            SCOPED_TRACE(stop);
            Outcome ref = run(false, p.first, p.second, stop);
            Outcome got = run(true, p.first, p.second, stop);
            EXPECT_EQ(got.result, ref.result);
            EXPECT_NE(got.result, 0);
            EXPECT_EQ(got.events, ref.events);
            EXPECT_EQ(got.table1, ref.table1);
            if (got.result == 1) {
                EXPECT_EQ(got.failure1, ref.failure1);
            }
            if (got.result == 2) {
                EXPECT_EQ(got.failure2, ref.failure2);
            }
        }
    }
}

}  // namespace
