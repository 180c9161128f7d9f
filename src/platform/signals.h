// The process's signal handlers: every signal that ends or stops the process first puts
// the terminal back and ends an extraction's command.
#pragma once

// Installs the handlers once (later calls do nothing). A signal that ends the process
// ends a running command, removes the extraction's private directory, restores the
// terminal and then ends the process as the signal would; a stop restores the terminal and stops the command
// too, and the continue after it takes raw mode again; a change of the terminal's size
// is noted for the console. A signal ignored at the start
// stays ignored. Cannot fail (a handler that cannot be installed is left out).
void hostInstallSignalHandlers();
