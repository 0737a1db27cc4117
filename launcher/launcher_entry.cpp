// The GUI-subsystem entry point. Its arguments are not used: the command line comes from the process
// and the program name from the runtime's wide argument vector.
#include <windows.h>

#include "base/load_configuration.h"
#include "launcher/main_sequence.h"

static_assert(kLoadLibrarySearchSystem32 == LOAD_LIBRARY_SEARCH_SYSTEM32, "the loader's flag");

// The image's load configuration: the DLLs that the system's own DLLs import on the launcher's behalf
// come from the system directory alone, never from the launcher's folder, from Windows 10 1607 on. The
// imports themselves are KnownDLLs, which come from there anyway; everything else is loaded at run
// time, after the main sequence has restricted the search (base/system_library.h). The linker doesn't
// point data directory 10 here: the build does (resources/finish_image.cpp).
extern "C" const LoadConfiguration _load_config_used = kLauncherLoadConfiguration;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Nothing refers to the structure but the loader: this keeps the linker from dropping it.
    asm volatile("" : : "r"(&_load_config_used));
    return static_cast<int>(launcherMain());
}
