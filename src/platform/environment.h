// Environment lookup and the command interpreter.
#pragma once

// The value of a variable, or null when it is unset (an empty value is an empty text).
const char* hostGetEnv(const char* name);

// Runs one command text: with COMSPEC set and not empty, that program with "/C" and the
// text; otherwise the built-in interpreter (words at blanks, "> NAME" redirection,
// the program found as DOS finds it). Never passes the text to a host shell. With a
// workingDir (a host path), the command runs in that directory: the program is still
// found from this process's directory, and a redirection target that is no absolute
// path is taken inside workingDir.
// Returns the status, 0 meaning success (a signal that ended the program gives 128 plus
// its number); COMMAND_NOT_FOUND when the program (or COMSPEC's) does not exist, and
// COMMAND_NOT_RUN when it could not be started (no memory, a redirection target that
// cannot be opened, a malformed text). Both are negative, so no exit status is either.
constexpr int COMMAND_NOT_FOUND = -1;
constexpr int COMMAND_NOT_RUN = -2;
int hostRunCommand(const char* commandText, const char* workingDir = nullptr);
