#pragma once
// The child: its environment, command line, start, wait and exit code, and console control events.

#include <windows.h>

// The launcher's module path, read once into a 4097-unit buffer.
const wchar_t* launcherPath();

// Fills childCommandLine: the launcher's own arguments with its module path as the first.
void buildChildCommandLine();

// Sets the child's variables, starts programPath, waits for it. @return its exit code, 1 when that
// can't be read.
unsigned long runChild();

// Registered for console control events: gives a running child five seconds to end, then terminates
// it. Returns FALSE, so that the system's next handler (by default, ending the launcher) runs.
BOOL WINAPI consoleControlHandler(DWORD event);
