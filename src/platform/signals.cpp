// The signal handlers of the process: an ending signal ends an extraction's command,
// removes its private directory and restores the terminal before the process ends by
// it; a stop restores the terminal and the continue takes raw mode again.
//
// Every handler does async-signal-safe work only: the extraction and the console
// keep what must be undone in plain static state, which the handler reads. A handler
// that ends the process resets its signal to the default action and raises it again, so
// that the parent sees the process ended by that very signal. The faults of the program
// itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL) are left to their default action and to the
// sanitizers, which catch them: the state such a fault leaves cannot be trusted.
#include "platform/signals.h"

#include <signal.h>

#include "platform/signals_private.h"

namespace {

// The signals whose default action ends the process and that a program can catch,
// besides the faults named above; the real-time signals are added in handledSignals.
constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                  SIGUSR1, SIGUSR2,   SIGABRT, SIGTRAP, SIGSYS,    SIGXCPU,
                                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSTKFLT, SIGPWR};
constexpr int STOPPING_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};

bool installed = false;

// Ends the extraction's command, removes its directory, restores the terminal, and
// ends the process by the signal.
void onEndingSignal(int signalNumber) {
    extractionUndoForSignal();
    consoleRestoreForSignal();
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    raise(signalNumber);  // pending while blocked in the handler: delivered just below
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// Restores the terminal, stops the command and this process; on the continue, puts the
// handler back (the continue handler takes raw mode again).
void onStoppingSignal(int signalNumber) {
    consoleRestoreForSignal();
    extractionStopChild(true);
    struct sigaction ours;
    sigaction(signalNumber, nullptr, &ours);
    signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    raise(signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);  // the process stops here until continued
    sigprocmask(SIG_BLOCK, &only, nullptr);
    sigaction(signalNumber, &ours, nullptr);
    // Continued, or never stopped (the kernel drops a stop for an orphaned process
    // group): raw mode again, when the continue handler has not taken it already.
    consoleResumeForSignal();
    extractionStopChild(false);
}

// A terminal of another size: the next ask of the console's size reads it anew.
void onResize(int) { consoleNoteResize(); }

void onContinue(int) {
    consoleResumeForSignal();
    extractionStopChild(false);
}

// Installs handler for signalNumber unless the signal is ignored. mask is blocked
// while it runs.
void install(int signalNumber, void (*handler)(int), const sigset_t& mask) {
    struct sigaction previous;
    if (sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
        return;  // a signal the caller ignores stays ignored
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_mask = mask;
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void handledSignals(sigset_t* set) {
    sigemptyset(set);
    for (int s : ENDING_SIGNALS) sigaddset(set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(set, s);
    for (int s : STOPPING_SIGNALS) sigaddset(set, s);
    sigaddset(set, SIGCONT);
}

void blockHandledSignals(sigset_t* old) {
    sigset_t set;
    handledSignals(&set);
    sigprocmask(SIG_BLOCK, &set, old);
}

void restoreSignalMask(const sigset_t* old) {
    sigprocmask(SIG_SETMASK, old, nullptr);
}

void hostInstallSignalHandlers() {
    if (installed)
        return;
    installed = true;
    sigset_t all;
    handledSignals(&all);
    sigset_t stopMask = all;
    sigdelset(&stopMask, SIGCONT);  // the continue handler runs as the stop ends
    for (int s : ENDING_SIGNALS) install(s, onEndingSignal, all);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) install(s, onEndingSignal, all);
    for (int s : STOPPING_SIGNALS) install(s, onStoppingSignal, stopMask);
    install(SIGCONT, onContinue, all);
    sigset_t none;
    sigemptyset(&none);
    install(SIGWINCH, onResize, none);
}
