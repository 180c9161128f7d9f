// Hooks between the files of the host layer and the signal handlers: what a handler
// undoes, and the blocking of the handled signals around steps that must not be cut.
#pragma once

#include <signal.h>
#include <sys/types.h>

// Fills set with every signal the handlers catch.
void handledSignals(sigset_t* set);
// Blocks the handled signals, keeping the mask before in old.
void blockHandledSignals(sigset_t* old);
// Puts the mask old back; a signal that came meanwhile is handled now.
void restoreSignalMask(const sigset_t* old);

// The command's process (the leader of its own process group) has started or ended;
// called with the handled signals blocked.
void extractionChildStarted(pid_t pid);
void extractionChildEnded();
// For a handler that ends the process: ends the command's process group and removes
// the extraction's private directory.
// Async-signal-safe.
void extractionUndoForSignal();
// For a stop and the continue after it: stops or continues the command. Async-signal-safe.
void extractionStopChild(bool stop);

// For a handler: puts the terminal's modes back (keeping in mind that raw mode was on),
// or takes raw mode again after a stop. Async-signal-safe.
void consoleRestoreForSignal();
void consoleResumeForSignal();
// For the handler of SIGWINCH: notes that the terminal's size must be asked again.
// Async-signal-safe.
void consoleNoteResize();
