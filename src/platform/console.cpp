// The console on a POSIX terminal: device test and size of standard output, raw keyboard, key codes.
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/signals.h"
#include "platform/signals_private.h"

/*
 * Keys. A terminal sends bytes, a DOS keyboard sends key codes: a plain key is its
 * character, an extended key is 0 followed by a scan code. The decoder reads one byte; an
 * Esc is a key of its own unless more bytes follow within ESC_WAIT_MS. "ESC [" starts a
 * control sequence (parameters of digits and ';', then a final byte) and "ESC O" a
 * one-byte sequence; both are mapped to the DOS scan codes of the arrows, Home, End,
 * PgUp, PgDn, Ins, Del and F1 to F12. A sequence with no DOS key is dropped. Decoded
 * codes wait in a small queue, so an extended key gives 0 on one read and its scan code
 * on the next, and "a key is waiting" means a decoded code is ready, never half a
 * sequence.
 */

namespace {

constexpr int ESC_WAIT_MS = 50;   // a sequence's bytes arrive together; a typed Esc stands alone
constexpr int KEY_ENTER = 13;     // what reading gives without a keyboard
constexpr int KEY_ESC = 27;
constexpr int KEY_BACKSPACE = 8;  // terminals send 127 for the key that DOS reads as 8
constexpr int QUEUE_SIZE = 4;     // longest output of one decode: 27, then 0 and a scan code
constexpr int MAX_PARAMETER = 99; // larger sequence parameters name no key

int keyboardFd = -1;         // the keyboard, or -1 when there is none
bool keyboardOwned = false;  // keyboardFd was opened here (/dev/tty) and is closed here
bool keyboardSetUp = false;  // keyboardOpen has run
volatile sig_atomic_t rawModeSet = 0;  // savedModes must be put back on modesFd
volatile sig_atomic_t rawModeStopped = 0;  // raw mode was undone for a stop: take it again
int modesFd = -1;                      // the terminal whose modes were changed
struct termios savedModes;
struct termios rawModes;  // the modes of raw mode, taken again after a stop

// The terminal's size as last asked; sizeStale is set at start and by each SIGWINCH.
volatile sig_atomic_t sizeStale = 1;
bool sizeKnown = false;
int sizeRows = 0;
int sizeColumns = 0;

int queue[QUEUE_SIZE];  // decoded codes not yet read
int queueStart = 0;
int queueCount = 0;
int heldByte = -1;  // a byte read after an Esc that starts the next key, or -1

void pushCode(int code) {
    if (queueCount < QUEUE_SIZE) {
        queue[(queueStart + queueCount) % QUEUE_SIZE] = code;
        ++queueCount;
    }
}

int popCode() {
    int code = queue[queueStart];
    queueStart = (queueStart + 1) % QUEUE_SIZE;
    --queueCount;
    return code;
}

// True when a byte can be read within waitMs milliseconds (0: at once, -1: no limit).
bool byteReady(int waitMs) {
    if (heldByte >= 0)
        return true;
    if (keyboardFd < 0)
        return false;
    struct pollfd entry = {keyboardFd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&entry, 1, waitMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// One byte of the keyboard, 0 to 255, or -1 when it has ended or failed (then the
// keyboard is given up, so that no later call waits on it).
int readByte() {
    if (heldByte >= 0) {
        int byte = heldByte;
        heldByte = -1;
        return byte;
    }
    if (keyboardFd < 0)
        return -1;
    unsigned char byte;
    ssize_t got;
    do {
        got = read(keyboardFd, &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 1)
        return byte;
    keyboardFd = -1;
    return -1;
}

// The next byte of a sequence if it comes in time, else -1.
int sequenceByte() { return byteReady(ESC_WAIT_MS) ? readByte() : -1; }

// DOS scan code for the final byte of "ESC [ ... x" or "ESC O x"; 0 when none.
int scanCodeOfLetter(int letter) {
    switch (letter) {
        case 'A': return 72;  // up
        case 'B': return 80;  // down
        case 'C': return 77;  // right
        case 'D': return 75;  // left
        case 'H': return 71;  // Home
        case 'F': return 79;  // End
        case 'P': return 59;  // F1
        case 'Q': return 60;  // F2
        case 'R': return 61;  // F3
        case 'S': return 62;  // F4
        default: return 0;
    }
}

// DOS scan code for "ESC [ n ~"; 0 when none.
int scanCodeOfNumber(int n) {
    switch (n) {
        case 1: case 7: return 71;  // Home
        case 2: return 82;          // Ins
        case 3: return 83;          // Del
        case 4: case 8: return 79;  // End
        case 5: return 73;          // PgUp
        case 6: return 81;          // PgDn
        case 11: case 12: case 13: case 14: case 15: return 59 + (n - 11);  // F1-F5
        case 17: case 18: case 19: case 20: case 21: return 64 + (n - 17);  // F6-F10
        case 23: return 133;  // F11
        case 24: return 134;  // F12
        default: return 0;
    }
}

// Reads the rest of "ESC [" and gives its scan code, or 0 for a sequence with no DOS key
// (one cut short included).
int decodeControlSequence() {
    int first = -1;  // the first parameter, -1 when none was given
    int value = -1;  // the parameter being read
    bool firstDone = false;
    for (;;) {
        int byte = sequenceByte();
        if (byte < 0)
            return 0;
        if (byte >= '0' && byte <= '9') {
            value = (value < 0 ? 0 : value * 10) + (byte - '0');
            if (value > MAX_PARAMETER)
                value = MAX_PARAMETER + 1;
            continue;
        }
        if (byte == ';') {
            if (!firstDone) {
                first = value;
                firstDone = true;
            }
            value = -1;
            continue;
        }
        if (!firstDone)
            first = value;
        if (byte == '[' && first < 0) {
            // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E.
            int letter = sequenceByte();
            return letter >= 'A' && letter <= 'E' ? 59 + (letter - 'A') : 0;
        }
        if (byte == '~')
            return scanCodeOfNumber(first);
        if (byte >= 0x40 && byte <= 0x7E)
            return scanCodeOfLetter(byte);
        if (byte < 0x20 || byte > 0x7E)
            return 0;  // not a sequence byte: the sequence is broken off
    }
}

// Decodes the bytes of one key press into the queue, waiting for the first byte when
// wait is true. False when no byte came (no keyboard, or none ready without waiting).
bool decodeKey(bool wait) {
    if (!byteReady(wait ? -1 : 0))
        return false;
    int byte = readByte();
    if (byte < 0)
        return false;
    if (byte == 127) {
        pushCode(KEY_BACKSPACE);
        return true;
    }
    if (byte != KEY_ESC) {
        pushCode(byte);
        return true;
    }
    int next = sequenceByte();
    if (next == '[' || next == 'O') {
        int scan = next == '[' ? decodeControlSequence() : scanCodeOfLetter(sequenceByte());
        if (scan != 0) {
            pushCode(0);
            pushCode(scan);
        }
        return true;
    }
    pushCode(KEY_ESC);
    if (next >= 0)
        heldByte = next;  // Esc then another key typed at once: that key comes next
    return true;
}

void restoreModes() {
    sigset_t old;
    blockHandledSignals(&old);
    if (rawModeSet)
        tcsetattr(modesFd, TCSAFLUSH, &savedModes);
    rawModeSet = 0;
    rawModeStopped = 0;
    restoreSignalMask(&old);
}

void restoreAtExit() { keyboardClose(); }

// Switches the keyboard terminal to single keys without echo and without signal keys,
// and arranges for every way out of the process to switch it back (the signal handlers
// read rawModeSet).
void enterRawMode() {
    if (tcgetattr(keyboardFd, &savedModes) != 0)
        return;
    struct termios raw = savedModes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);  // Enter reads as 13
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    rawModes = raw;
    sigset_t old;
    blockHandledSignals(&old);  // a handler sees the modes either set and noted or neither
    if (tcsetattr(keyboardFd, TCSANOW, &raw) == 0) {
        modesFd = keyboardFd;
        rawModeSet = 1;
        // Keys typed before the run began (an Enter typed ahead while the shell was
        // busy) were meant for no prompt of this run: only a key pressed from now on
        // stops the run or answers the pager.
        tcflush(keyboardFd, TCIFLUSH);
    }
    restoreSignalMask(&old);
    if (rawModeSet)
        std::atexit(restoreAtExit);
}

}  // namespace

bool consoleOutputIsDevice() {
    struct stat info;
    return fstat(STDOUT_FILENO, &info) == 0 && S_ISCHR(info.st_mode);
}

bool consoleOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void consoleRestoreForSignal() {
    if (!rawModeSet)
        return;
    tcsetattr(modesFd, TCSAFLUSH, &savedModes);
    rawModeSet = 0;
    rawModeStopped = 1;
}

void consoleResumeForSignal() {
    // Only in the foreground: a job continued in the background leaves the terminal to
    // the shell, and takes raw mode when it is continued in the foreground.
    if (!rawModeStopped || tcgetpgrp(modesFd) != getpgrp())
        return;
    if (tcsetattr(modesFd, TCSANOW, &rawModes) == 0) {
        rawModeSet = 1;
        rawModeStopped = 0;
    }
}

void consoleNoteResize() { sizeStale = 1; }

bool consoleSize(int* rows, int* columns) {
    if (sizeStale) {
        sizeStale = 0;  // cleared first: a change while the size is read asks again
        struct winsize size = {};
        sizeKnown = isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
                    size.ws_row > 0 && size.ws_col > 0;
        sizeRows = size.ws_row;
        sizeColumns = size.ws_col;
    }
    if (!sizeKnown)
        return false;
    *rows = sizeRows;
    *columns = sizeColumns;
    return true;
}

void keyboardOpen() {
    if (keyboardSetUp)
        return;
    keyboardSetUp = true;
    hostInstallSignalHandlers();
    if (isatty(STDIN_FILENO)) {
        keyboardFd = STDIN_FILENO;
    } else {
        keyboardFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        keyboardOwned = keyboardFd >= 0;
    }
    if (keyboardFd >= 0 && isatty(keyboardFd) && consoleOutputIsTerminal())
        enterRawMode();
}

void keyboardClose() {
    restoreModes();
}

bool keyWaiting() {
    while (queueCount == 0 && decodeKey(false)) {
    }
    return queueCount > 0;
}

int readKey() {
    while (queueCount == 0) {
        if (!decodeKey(true))
            return KEY_ENTER;  // no keyboard, or it has ended
    }
    return popCode();
}

void keyboardUseDescriptor(int fd) {
    restoreModes();
    if (keyboardOwned && keyboardFd >= 0)
        close(keyboardFd);
    keyboardFd = fd;
    keyboardOwned = false;
    keyboardSetUp = true;
    queueStart = 0;
    queueCount = 0;
    heldByte = -1;
}
