// One run of the program, made in main and handed down, and the run driver that carries it.
#pragma once

#include "compare/diff_list.h"
#include "console/packed_text.h"
#include "files/compare_side.h"
#include "files/extract.h"
#include "support/settings.h"

// Everything one comparison works with, from the options to the listing: main makes one
// and each stage is given the parts it reads or fills, so no stage keeps state of the
// run in namespace-scope data and two runs could stand side by side. The listing's own
// state (its widths and buffers) is made from these parts when the listing is printed.
struct Run {
    Run() = default;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    Settings settings;                     // what the options set
    ReportStyle reportStyle = SideBySide;  // how the listing and the reports are printed
    Pager pager;                           // the pager of the run's output on a terminal
    PathName first;                        // the first path argument, as paired
    CompareSide side1{nullptr};            // the first side, from first
    CompareSide side2{nullptr};            // the second side, as the pairing chose it
    ExtractionFailure extraction;          // why an extraction of side 2 gave no copy
    DiffList diffList;                     // the result of the comparison
    // The listing is in colour: main decides it once, after the options are read, from
    // them, the terminal and NO_COLOR (colourWanted).
    bool colour = false;
    // The path arguments as the user wrote them (main sets them before the run driver):
    // the Linux view names the sides and its error lines by them.
    char* const* given = nullptr;
    // True when a unified diff was written for lines the list holds as equal (they
    // differ in their line ends only): the sides differ all the same.
    bool unifiedDifferent = false;
};

// Carries run for the path arguments (count >= 1): pairing, loading, comparing and
// listing. Returns 0 when the listing was printed, 1 for every other end.
int runDriver(Run& run, int count, char** paths);
