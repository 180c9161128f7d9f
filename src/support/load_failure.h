// Why a side could not be loaded: a small code carried from the loading of a text or a
// listing up to the run's fatal line, which names it.
#pragma once

#include <cstdint>

constexpr std::int16_t LOAD_OK = 0;
constexpr std::int16_t LOAD_UNREADABLE = 1;        // could not be opened or read
constexpr std::int16_t LOAD_STOPPED = 2;           // a key was pressed while it loaded
constexpr std::int16_t LOAD_TOO_MANY_LINES = 3;    // the line table is full
constexpr std::int16_t LOAD_TOO_MANY_ENTRIES = 4;  // the listing's index is full
constexpr std::int16_t LOAD_NO_MEMORY = 5;         // memory ran out
constexpr std::int16_t LOAD_TOO_LARGE = 6;         // the file is beyond the offsets kept
