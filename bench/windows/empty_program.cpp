// bench-empty.exe: a GUI-subsystem program that ends at once with exit code 0. Its start under Wine is
// the part of every launcher run that the launcher can't influence.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return 0;
}
