#pragma once
// Directory creation with a list of directories known to exist, so that the files of one directory
// cost one system call for it and the profile folder and drive roots are never attempted.

#include <cstddef>

// Starts the list with the expansion of "{HOME}", as the first ensureDirectory call does. @return
// false, with nothing done, when "{HOME}" can't be expanded: for a caller that ends the process itself.
bool startKnownDirectories();

// True when `path` is known, is a drive ("C:"), was created, or its name already exists (also as a
// file). The first call adds the expansion of "{HOME}" to the list.
bool ensureDirectory(const wchar_t* path);

// Creates the missing directories above `filePath`, outermost first. @return true when `filePath`
// holds no "\" after its first unit, otherwise the result of the last ensureDirectory call.
bool makeParentDirectories(const wchar_t* filePath);

// True when `path` lies below a directory that this process created (the last one it created outside
// the one before), in a form that Windows resolves only below it: nothing but what this process put
// there can be there.
bool isInsideNewDirectory(const wchar_t* path);

// The list as it stands, for tests: entries in the order they were added.
size_t knownDirectoryCount();
const wchar_t* knownDirectory(size_t index);
