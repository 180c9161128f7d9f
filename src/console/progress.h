// The status line with progress dots, and the interface every long operation reports through.
#pragma once

#include <cstdint>

#include "support/alloc.h"

class ProgressDisplay : public HeapObject {
public:
    explicit ProgressDisplay(int stages) : stageCount(static_cast<std::int16_t>(stages)) {}
    virtual ~ProgressDisplay() = default;
    // Replaces the status line with text (null: a blank line).
    virtual void show(const char* text) = 0;
    // 0 when no key is waiting, else the code of one key read.
    virtual int pollKey() = 0;
    // Reports done out of total; nonzero asks the caller to stop. The base never asks.
    virtual int progress(std::int32_t total, std::int32_t done);

    void addStages(int n) { stageCount = static_cast<std::int16_t>(stageCount + n); }
    void planStages(int n) { stageCount = static_cast<std::int16_t>(currentStage + n + 1); }

    std::int16_t stageCount;
    std::int16_t shownTenths = 0;
    std::int16_t currentStage = -1;
};

class ConsoleDisplay : public ProgressDisplay {
public:
    explicit ConsoleDisplay(int stages);
    ~ConsoleDisplay() override = default;
    void show(const char* text) override;
    int pollKey() override;
    int progress(std::int32_t total, std::int32_t done) override;
};

struct PackedText;

// Shows a packed text (a stage of the work) on the display; an unpack that runs out of
// memory shows a blank status line instead. Cannot fail.
void showStage(ProgressDisplay* display, const PackedText* stage);
