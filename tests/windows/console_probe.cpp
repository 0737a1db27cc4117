// console_probe.exe: a GUI-subsystem program that tells whether it has a console: exit status 1 when
// it is attached to one, 0 when not. Started by a console program (ctrl_driver --no-event), it shows
// whether a GUI launcher started the same way would receive that console's control events: Windows
// attaches a GUI-subsystem process to no console, whoever starts it, and so does Wine 10; Wine 8
// attaches it to its parent's.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // CONOUT$ names the screen buffer of the process's own console: there is one only with a console.
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(output);
    return 1;
}
