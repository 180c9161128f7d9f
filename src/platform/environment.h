// Environment lookup and the command interpreter.
#pragma once

// The value of a variable, or null when it is unset (an empty value is an empty text).
const char* hostGetEnv(const char* name);

// Runs one command text: with COMSPEC set and not empty, that program with "/C" and the
// text; otherwise the built-in interpreter (words at blanks, "> NAME" redirection,
// the program found as DOS finds it). Never passes the text to a host shell.
// Returns the status, 0 meaning success; nonzero when nothing could be run.
int hostRunCommand(const char* commandText);
