// window_probe.exe: starts a launcher and watches the windows it shows, as a person would see them.
//   window_probe MODE [--no-streams] [--shot FILE] [--release FILE] TITLE PROGRAM [ARGS...]
// MODE:
//   progress  samples the progress window (title TITLE) until it is gone: its line, its bar's position
//             and range (Wine 8 answers WM_GETICON with nothing, even in the window's own process:
//             the icons are seen in the screenshots); reports whether the launcher was still running when it
//             went
//   close     waits for the progress window and closes it (WM_CLOSE), as its close button does
//   dialog    waits for the message box titled TITLE, reports its text and presses its OK button
//   none      watches the whole run for any shown window of the launcher's process
// --no-streams starts the launcher without standard handles, as a double click does; otherwise it
// gets the probe's own, so that its messages reach the test.
// --shot FILE: once the window is there and drawn, writes its rectangle on the screen ("left top right
// bottom") to FILE.rect and waits (at most 20 s) for FILE.done before going on: scripts/screenshots.sh
// takes its picture meanwhile.
// --release FILE: creates FILE once done with the window it waited for (for progress, once the window
// is gone), or once none appeared: an application that waits for it (TEST_CHILD_WAIT_FOR) runs on after
// the window. Mode none watches until the launcher ends, and has no use for it.
// Prints key=value lines (text as UTF-8), "exit=<code>" last; "timeout" when the launcher didn't end
// within 60 s, or the window it waited for didn't appear within 30 s.
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "support/wine_rerun.h"

constexpr DWORD kAppearMilliseconds = 30000;
constexpr DWORD kEndMilliseconds = 60000;

static std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

struct Found {
    DWORD processId;
    const wchar_t* title;  // null: any window of the process
    const wchar_t* className;
    HWND window;
};

static BOOL CALLBACK matchWindow(HWND window, LPARAM context) {
    Found& found = *reinterpret_cast<Found*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // A window is seen once it is shown: before that it may still lack its controls.
    if (owner != found.processId || !IsWindowVisible(window)) return TRUE;
    wchar_t text[1100] = {};
    wchar_t className[64] = {};
    GetWindowTextW(window, text, 1100);
    GetClassNameW(window, className, 64);
    if (found.title != nullptr && wcscmp(text, found.title) != 0) return TRUE;
    if (found.className != nullptr && wcscmp(className, found.className) != 0) return TRUE;
    found.window = window;
    return FALSE;
}

static HWND findWindow(DWORD processId, const wchar_t* title, const wchar_t* className) {
    Found found = {processId, title, className, nullptr};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&found));
    return found.window;
}

// Waits for the window until it appears or the process ends.
static HWND awaitWindow(HANDLE process, DWORD processId, const wchar_t* title, const wchar_t* className) {
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < kAppearMilliseconds) {
        const HWND window = findWindow(processId, title, className);
        if (window != nullptr) return window;
        if (WaitForSingleObject(process, 5) != WAIT_TIMEOUT) return nullptr;
    }
    return nullptr;
}

static std::wstring windowText(HWND window) {
    wchar_t text[4096] = {};
    GetWindowTextW(window, text, 4096);
    return text;
}

static void sampleProgress(HANDLE process, HWND window) {
    const HWND bar = FindWindowExW(window, nullptr, PROGRESS_CLASSW, nullptr);
    const HWND line = FindWindowExW(window, nullptr, L"Static", nullptr);
    printf("line=%s\n", utf8(windowText(line).c_str()).c_str());
    printf("bar=%d\n", bar != nullptr);
    if (bar == nullptr) return;
    printf("range=%d\n", int(SendMessageW(bar, PBM_GETRANGE, FALSE, 0)));
    int first = -1, last = -1, samples = 0;
    bool backwards = false;
    while (IsWindow(bar)) {
        const int position = int(SendMessageW(bar, PBM_GETPOS, 0, 0));
        // The bar goes first when the window goes: a position read as it went is no position.
        if (!IsWindow(bar)) break;
        if (first < 0) first = position;
        if (position < last) backwards = true;
        last = position;
        ++samples;
        if (WaitForSingleObject(process, 20) != WAIT_TIMEOUT) break;
    }
    printf("first=%d\nlast=%d\nsamples=%d\nbackwards=%d\n", first, last, samples, backwards);
    // The window goes when unpacking ends, before the application starts and the launcher waits for it.
    printf("gone_while_running=%d\n", WaitForSingleObject(process, 0) == WAIT_TIMEOUT);
}

static void answerDialog(HWND dialog) {
    wchar_t text[8192] = {};
    // A message box's text is the static control with the ID 0xFFFF.
    GetDlgItemTextW(dialog, 0xFFFF, text, 8192);
    printf("dialog_text=%s\n", utf8(text).c_str());
    const HWND ok = GetDlgItem(dialog, IDOK);
    printf("ok_button=%d\n", ok != nullptr);
    if (ok != nullptr) {
        SendMessageW(ok, BM_CLICK, 0, 0);
    } else {
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    }
}

// Counts the windows of the process seen at any sample until it ends.
static void watchForWindows(HANDLE process, DWORD processId) {
    int seen = 0;
    std::wstring title;
    do {
        const HWND window = findWindow(processId, nullptr, nullptr);
        if (window != nullptr && seen++ == 0) title = windowText(window);
    } while (WaitForSingleObject(process, 5) == WAIT_TIMEOUT);
    printf("windows_seen=%d\n", seen);
    if (seen > 0) printf("window_title=%s\n", utf8(title.c_str()).c_str());
}

static void awaitShot(const std::wstring& shot, HWND window) {
    if (shot.empty()) return;
    Sleep(300);
    RECT rect = {};
    GetWindowRect(window, &rect);
    const std::wstring done = shot + L".done";
    FILE* file = _wfopen((shot + L".rect.new").c_str(), L"w");
    if (file == nullptr) return;
    fprintf(file, "%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
    fclose(file);
    MoveFileW((shot + L".rect.new").c_str(), (shot + L".rect").c_str());
    for (int i = 0; i < 2000 && GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
}

int wmain(int argc, wchar_t** argv) {
    int next = 1;
    const std::wstring mode = argc > next ? argv[next++] : L"";
    bool noStreams = false;
    if (argc > next && std::wstring(argv[next]) == L"--no-streams") {
        noStreams = true;
        ++next;
    }
    std::wstring shot;
    if (argc > next + 1 && std::wstring(argv[next]) == L"--shot") {
        shot = argv[next + 1];
        next += 2;
    }
    std::wstring release;
    if (argc > next + 1 && std::wstring(argv[next]) == L"--release") {
        release = argv[next + 1];
        next += 2;
    }
    if (argc < next + 2 ||
        (mode != L"progress" && mode != L"close" && mode != L"dialog" && mode != L"none")) {
        fprintf(stderr,
                "usage: window_probe progress|close|dialog|none [--no-streams] TITLE PROGRAM [ARGS...]\n");
        return 2;
    }
    const wchar_t* title = argv[next++];
    std::wstring commandLine;
    for (int i = next; i < argc; ++i)
        commandLine += (i > next ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    if (!noStreams) {
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    fflush(stdout);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, !noStreams,
                        noStreams ? DETACHED_PROCESS : 0, nullptr, nullptr, &startup, &process)) {
        const DWORD error = GetLastError();
        if (error == ERROR_INTERNAL_ERROR)
            askWineRunForRerun("window_probe could not start its program: error 1359");
        printf("cannot start: error %lu\n", error);
        return 2;
    }
    if (mode == L"none") {
        watchForWindows(process.hProcess, process.dwProcessId);
    } else {
        const wchar_t* className = mode == L"dialog" ? L"#32770" : nullptr;
        const HWND window = awaitWindow(process.hProcess, process.dwProcessId, title, className);
        printf("window=%d\n", window != nullptr);
        if (window != nullptr) awaitShot(shot, window);
        if (window != nullptr && mode == L"progress") sampleProgress(process.hProcess, window);
        if (window != nullptr && mode == L"close") PostMessageW(window, WM_CLOSE, 0, 0);
        if (window != nullptr && mode == L"dialog") answerDialog(window);
    }
    if (!release.empty())
        CloseHandle(CreateFileW(release.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (WaitForSingleObject(process.hProcess, kEndMilliseconds) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        printf("timeout\n");
        return 1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    printf("exit=0x%lX\n", code);
    return 0;
}
