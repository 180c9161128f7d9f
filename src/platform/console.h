// The console: device test and size of standard output, and the keyboard.
#pragma once

// True when standard output is a character device (a terminal, /dev/null).
bool consoleOutputIsDevice();
// True when standard output is a terminal (not merely a character device): the pager
// and the status line are for it alone.
bool consoleOutputIsTerminal();
// Sets up the keyboard (standard input when it is a terminal, else /dev/tty, else none)
// and, when standard output is a terminal, puts the terminal into raw mode, restored on
// every way out of the process (the signal handlers are installed here too). Safe to
// call more than once.
void keyboardOpen();
// Restores the terminal; called by the exit handlers, also safe to call directly.
void keyboardClose();
// True when a key is waiting (a poll with zero timeout). Never true without a keyboard.
bool keyWaiting();
// Waits for one key. Extended keys read as 0 and then their DOS scan code; a lone Esc as
// 27. Without a keyboard, 13.
int readKey();

// The size of the terminal of standard output: true with its rows and columns, false
// (both left alone) when standard output is no terminal or the terminal gives no size
// (the call fails, or reports 0 rows or columns). The size is asked of the terminal at
// the first call and again after each change the host reports (SIGWINCH), so a caller
// may ask before every page. Cannot fail otherwise.
bool consoleSize(int* rows, int* columns);

// Test hook: makes fd (a pipe, say) the keyboard, without touching terminal modes, and
// drops every key already decoded; -1 means no keyboard. The descriptor stays the
// caller's.
void keyboardUseDescriptor(int fd);
