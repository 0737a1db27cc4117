#pragma once
// Environment access. Names are ASCII constants of at most 39 characters; values are UTF-16.
// The environment is the launcher's only run-time channel to later expansions and to the child.

// A new heap copy of the variable's value, owned by the caller; nullptr when the variable is missing,
// empty, or its value doesn't fit in 32767 units.
wchar_t* getEnvironmentCopy(const char* name);

// Sets the variable for this process and the children it starts. Failure goes unnoticed.
void setEnvironment(const char* name, const wchar_t* value);

// Removes the variable. Failure goes unnoticed.
void unsetEnvironment(const char* name);
