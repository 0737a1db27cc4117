#pragma once
// Environment access. Names are ASCII constants that fit kEnvironmentNameCapacity; values are UTF-16.
// The environment is the launcher's only run-time channel to later expansions and to the child.

#include "base/capacities.h"

// The variables the launcher manages. The per-run values of a template travel in the first three, so
// that later expansions and the child see the text the directory was made from.
constexpr char kStartTimeVariable[] = "TARVOS_ONEFILE_START";
constexpr char kMicrosecondVariable[] = "TARVOS_ONEFILE_TIME_US";
constexpr char kRandomTextVariable[] = "TARVOS_ONEFILE_RANDOM";
constexpr char kParentVariable[] = "TARVOS_ONEFILE_PARENT";  // the launcher's process id, for {PID}
constexpr char kLauncherDirectoryVariable[] = "TARVOS_ONEFILE_DIRECTORY";
constexpr char kOriginalArgv0Variable[] = "TARVOS_ORIGINAL_ARGV0";  // the program name as typed

// Each name is widened into a buffer of kEnvironmentNameCapacity units.
static_assert(sizeof kStartTimeVariable <= kEnvironmentNameCapacity);
static_assert(sizeof kMicrosecondVariable <= kEnvironmentNameCapacity);
static_assert(sizeof kRandomTextVariable <= kEnvironmentNameCapacity);
static_assert(sizeof kParentVariable <= kEnvironmentNameCapacity);
static_assert(sizeof kLauncherDirectoryVariable <= kEnvironmentNameCapacity);
static_assert(sizeof kOriginalArgv0Variable <= kEnvironmentNameCapacity);

// A new heap copy of the variable's value, owned by the caller; nullptr when the variable is missing,
// empty, or its value doesn't fit in kEnvironmentValueCapacity units with its terminator.
wchar_t* getEnvironmentCopy(const char* name);

// Sets the variable for this process and the children it starts. Failure goes unnoticed.
void setEnvironment(const char* name, const wchar_t* value);

// Removes the variable. Failure goes unnoticed.
void unsetEnvironment(const char* name);
