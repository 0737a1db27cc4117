#pragma once
// The child: its environment, command line, start, wait and exit code, and console control events.

#include <windows.h>

// Sets the child's variables and starts programPath; returns once it runs. Ends the process when the
// child can't be started.
void startChild();

// Waits for the child that startChild() started. @return its exit code, 1 when that can't be read.
unsigned long waitForChild();

// Registered for console control events: gives a running child five seconds to end, then terminates
// it. Returns FALSE, so that the system's next handler (by default, ending the launcher) runs.
BOOL WINAPI consoleControlHandler(DWORD event);
