// The GUI-subsystem entry point. Its arguments are not used: the command line comes from the process
// and the program name from the runtime's wide argument vector.
#include <windows.h>

#include "launcher/main_sequence.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return static_cast<int>(launcherMain());
}
