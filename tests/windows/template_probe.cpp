// template_probe.exe: expands path templates with the launcher's own code and prints the results, so
// that tests can run it from any path and in any environment.
//   template_probe [--capacity N] [--next-microsecond] TEMPLATE...   one line per template:
//                                               "1\t<output>", or "0\t<output>" when it returned false
//   template_probe --full-path PATH              makeFullPath on PATH: "<full path>"
// --next-microsecond waits until the system clock reads a later microsecond than when it was reached:
// the templates after it read the clock later than those before.
// Output is UTF-8.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "base/launcher_state.h"
#include "base/wide_text.h"
#include "launcher/extraction_directory.h"
#include "templates/expand_template.h"

// The texts a launcher's settings would give the expansion.
static const TemplateTexts kTexts = {L"Test Company", L"Test Product \u00e9", L"1.2.3.4"};

static uint64_t clockMicroseconds() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime) / 10;
}

static void printUtf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &bytes[0], size, nullptr, nullptr);
    fputs(bytes.c_str(), stdout);
}

int wmain(int argc, wchar_t** argv) {
    // Lines end in "\n" alone, whatever the runtime's text mode would make of them.
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc == 3 && std::wstring(argv[1]) == L"--full-path") {
        copyText(extractionDirectory, kPathCapacity, argv[2]);
        makeFullPath();
        printUtf8(extractionDirectory);
        return 0;
    }
    size_t capacity = kPathCapacity;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--capacity" && i + 1 < argc) {
            capacity = wcstoul(argv[++i], nullptr, 10);
            continue;
        }
        if (arg == L"--next-microsecond") {
            const uint64_t reached = clockMicroseconds();
            while (clockMicroseconds() == reached) SwitchToThread();
            continue;
        }
        // One unit more than the capacity holds a canary: the expansion must never touch it.
        std::vector<wchar_t> output(capacity + 1, L'#');
        const bool expanded = expandPathTemplate(output.data(), argv[i], capacity, kTexts);
        if (output[capacity] != L'#') return 99;
        fputs(expanded ? "1\t" : "0\t", stdout);
        printUtf8(output.data());
        fputs("\n", stdout);
        fflush(stdout);
    }
    return 0;
}
