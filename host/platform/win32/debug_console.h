#pragma once

// Gives the program somewhere to write: the console it was started from, else (under a debugger) a console
// of its own, else none, and output is dropped. Call it first thing, before anything writes.
void connectConsole();

// Opens a new console and points standard output and standard error at it; false when no console could be
// opened, and then nothing changes.
bool openDebugConsole();
