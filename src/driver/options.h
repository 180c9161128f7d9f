// Reading the options from the command line.
#pragma once

#include "support/settings.h"

constexpr char SWITCH_CHAR = '/';

// Index of the next argument to scan; after parseOptions, the first path argument.
extern int nextArgIndex;
// Value text of the option just returned, or null.
extern const char* optionValue;

// Next option letter, '?' for a letter not in letters, -1 when the options end.
int nextOption(int argc, char** argv, const char* letters);
// 0 when read; nonzero after a letter not in the option table (MSG_BAD_OPTION shown).
// Option I shows the help text and ends the process with exit code 1 (2 after /E).
int parseOptions(int argc, char** argv);
// Resets the scanner and the settings to their start values (for tests).
void resetOptions();
