// The console: device test of standard output and the keyboard.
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

// Test hook: makes fd (a pipe, say) the keyboard, without touching terminal modes, and
// drops every key already decoded; -1 means no keyboard. The descriptor stays the
// caller's.
void keyboardUseDescriptor(int fd);
