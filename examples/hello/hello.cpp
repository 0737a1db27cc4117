// hello.exe: the example application. It reads data\greeting.txt from its own directory, greets through
// greet.dll, says where it runs from, and exits with the number of arguments it was given.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "greet.h"

static std::wstring directoryOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'\\');
    // A path without a backslash comes back whole; C:\app\hello.exe gives C:\app, with no trailing
    // backslash.
    return slash == std::wstring::npos ? path : path.substr(0, slash);
}

static std::wstring readGreeting(const std::wstring& file) {
    FILE* in = _wfopen(file.c_str(), L"rb");
    // A file that can't be opened is no error: the greeting falls back to this word.
    if (in == nullptr) return L"Hello";
    char text[256] = {};
    // Reads at most 255 bytes; the rest of a longer file is ignored.
    const size_t got = fread(text, 1, sizeof text - 1, in);
    fclose(in);
    std::string line(text, got);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    wchar_t wide[256] = {};
    // With -1 the terminator is converted too. A UTF-8 byte yields at most one UTF-16 unit, so 255
    // bytes and the terminator fit in 256.
    MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, wide, 256);
    return wide;
}

int wmain(int argc, wchar_t** argv) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring home = directoryOf(self);
    const std::wstring greeting = readGreeting(home + L"\\data\\greeting.txt");
    wchar_t line[512];
    greet(greeting.c_str(), argc > 1 ? argv[1] : L"world", line, 512);
    wprintf(L"%ls\n", line);
    wprintf(L"  running from  %ls\n", home.c_str());
    const wchar_t* launcher = _wgetenv(L"TARVOS_ONEFILE_DIRECTORY");
    wprintf(L"  started by    %ls\n", argv[0]);
    wprintf(L"  launcher dir  %ls\n",
            launcher != nullptr ? launcher : L"(not started by a onefile launcher)");
    // argv[0] is the program name: two arguments make argc 3 and the exit code 2.
    return argc - 1;
}
