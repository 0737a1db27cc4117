#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "packer/entry_names.h"
#include "packer/main.h"

namespace {
UINT consoleCodePage = 0;

// The console's code page outlives this program: give the console back as it was.
void restoreConsoleCodePage() {
    if (consoleCodePage != 0) SetConsoleOutputCP(consoleCodePage);
}
}  // namespace

bool standardErrorIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

// The arguments as UTF-16, turned into UTF-8 for the rest of the program, so that any character
// reaches it whatever the system's code page; messages go out as UTF-8 too.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::wstring wide(argv[i]);
        args.push_back(utf16ToUtf8(std::u16string(wide.begin(), wide.end())));
    }
    consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage != 0 && SetConsoleOutputCP(CP_UTF8)) atexit(restoreConsoleCodePage);
    const int status = runCommand(args);
    fflush(stdout);
    return status;
}
