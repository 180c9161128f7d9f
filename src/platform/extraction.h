// The guard of an extraction into the current directory: the directory lock, the
// journal, the moves of the resident file and the extracted copy by identity, and their
// undoing on failure, on a signal and in the next run after a run that was killed.
#pragma once

// Longest wait for another run's directory lock: an extraction holds it for the time
// its command runs and the sides load, which is seconds; much longer means that run is
// stuck, and this one gives up rather than wait for ever.
constexpr int EXTRACTION_LOCK_WAIT_MS = 30000;

// Takes the advisory lock of the current directory that runs extracting there take in
// turn, waiting up to waitMs (0: only tries). 0 when it is held (also when it already
// was), 1 when another run held it all that time, -1 when the directory cannot be
// opened or locked at all.
int extractionLock(int waitMs);
// Gives the directory lock back; nothing happens when it is not held. Cannot fail.
void extractionUnlock();

// What the recovery of an ended run did, as told to its note function.
constexpr int RECOVERED_PUT_BACK = 1;      // name: the resident file, other: where it was
constexpr int RECOVERED_COPY_DELETED = 2;  // name: the copy deleted (no resident file moved)
constexpr int RECOVERED_NOT_PUT_BACK = 3;  // name: the resident file's name, which is
                                           // taken; other: where it stays
using RecoveryNote = void (*)(int kind, const char* name, const char* other);

// Undoes what runs that ended without cleaning up (killed, power cut) left in the
// current directory, told by their journals: stops a command of theirs that still runs,
// deletes the copy they made, puts the resident file back and removes the journal. A
// journal whose run still lives is left alone. The caller holds the directory lock.
// note (may be null) hears of each journal that changed something, by DOS names.
// Returns the number of journals handled; a journal that cannot be read is left alone.
int extractionRecover(RecoveryNote note);

// Starts this run's journal in the current directory, written and synced before any
// move. 0, or 1 when it cannot be written (then nothing was created).
int extractionBegin();
// Moves the resident file fromDos to the free name toDos (both in the current
// directory), journaled first. 0, or 1 when nothing was moved.
int extractionMoveAside(const char* fromDos, const char* toDos);
// Journals the name dosName under which the command will leave its copy; nothing may
// answer to that name now. 0; 1 when something answers or the journal cannot be
// written; 2 when a host entry has that very host name (its own DOS name another).
int extractionExpectCopy(const char* dosName);
// After the command: takes the file that now answers to dosName as the copy the command
// made (it was not there before, so it is that command's), journaled with its identity.
// 0, or 1 when no regular file answers to the name.
int extractionTakeCopy(const char* dosName);
// Moves the copy to the free name toDos, journaled first. 0, or 1 when it did not move.
int extractionMoveCopy(const char* toDos);
// Moves the resident file back under its own host name, only when the file under the
// numbered name is still that file. 0, or 1 when it stays where it is.
int extractionMoveBack();
// Undoes everything still recorded: deletes the copy (only when the file under its name
// is still the copy), moves the resident file back, removes the journal and gives the
// lock back. 0 when everything was undone, 1 when something was left (a resident file
// that could not go back keeps its journal, so that the next run tries again).
int extractionUndo();
// The end of the copy named dosPath: -1 when no copy is recorded (nothing is done),
// else as extractionUndo, except that 1 is also given, and nothing deleted, when
// dosPath does not name the recorded copy.
int extractionDeleteCopy(const char* dosPath);
// True while a copy or a moved resident file is recorded.
bool extractionActive();

// Test hook: make the n-th journal write (counted from 1 after the call) fail; 0: off.
void extractionSetJournalFailure(long n);
// Test hook: number of journal writes since the last extractionSetJournalFailure.
long extractionJournalCount();
