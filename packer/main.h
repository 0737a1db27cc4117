#pragma once
// The tarvos-onefile command as each system's entry point (main_windows.cpp, main_posix.cpp) runs it.

#include <string>
#include <vector>

// Runs the command with its `arguments` in UTF-8, the program's name left out. @return its exit status.
int runCommand(const std::vector<std::string>& arguments);

// Whether standard error is a terminal, where a progress line may be drawn.
bool standardErrorIsTerminal();
