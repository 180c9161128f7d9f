// Pairing of the one or two path arguments into the first path and side 2.
#pragma once

class ProgressDisplay;
struct Run;

// The results of pairArguments.
constexpr int PAIRED = 0;      // the pair is ready to load
constexpr int NOT_PAIRED = 1;  // an error has been reported; the run ends with exit code 1

// Fills run.first (from the first argument) and run.side2, extracting into a private
// copy when a file stands against an archive (why it failed in run.extraction). PAIRED
// or NOT_PAIRED; side 2 then holds nothing temporary. secondArgument may be null. In
// the Linux view the error lines name the arguments as given (run.given).
int pairArguments(Run& run, const char* firstArgument, const char* secondArgument,
                  ProgressDisplay* display);
