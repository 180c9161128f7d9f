// Test helpers: the records of a difference list as values, and a display that records calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/diff_list.h"
#include "console/progress.h"

struct Rec {
    std::int32_t i1, i2;
    int flags;
    bool operator==(const Rec&) const = default;
};

inline std::vector<Rec> records(DiffList& list) {
    std::vector<Rec> out;
    for (std::int32_t p = 0; p < list.count; ++p) {
        const DiffRecord* r = list.recordAt(p);
        out.push_back({r->index1, r->index2, r->flags});
    }
    return out;
}

inline std::string show(const std::vector<Rec>& recs) {
    std::string s;
    for (const Rec& r : recs)
        s += "(" + std::to_string(r.i1) + "," + std::to_string(r.i2) + "," +
             std::to_string(r.flags) + ") ";
    return s;
}

// A display that records every call; progress asks to stop at call stopAt (0: never).
class RecordingDisplay : public ProgressDisplay {
public:
    explicit RecordingDisplay(int stopAt = 0) : ProgressDisplay(1), stopAt(stopAt) {}
    void show(const char* text) override {
        events.push_back(std::string("show ") + (text ? text : "<null>"));
    }
    int pollKey() override { return 0; }
    int progress(std::int32_t total, std::int32_t done) override {
        events.push_back("progress " + std::to_string(total) + " " + std::to_string(done));
        return ++calls == stopAt ? 27 : 0;
    }
    std::vector<std::string> events;
    int calls = 0;
    int stopAt;
};
