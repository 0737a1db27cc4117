// window_probe.exe: starts a launcher and watches the windows it shows, as a person would see them.
//   window_probe MODE [--no-streams] [--shot FILE] [--release FILE] TITLE PROGRAM [ARGS...]
// MODE:
//   progress  samples the progress window (title TITLE) until it is gone: its line, its bar's position
//             and range as the bar answers a progress bar's messages, and the bar as the screen shows
//             it (Wine 8 answers WM_GETICON with nothing, even in the window's own process: the icons
//             are seen in the screenshots); reports whether the launcher was still running when it
//             went
//   close     waits for the progress window and closes it (WM_CLOSE), as its close button does
//   dialog    waits for the message box titled TITLE, reports its text and its owner (the window's
//             class, and whether it is enabled) and presses its OK button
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

// The bar's classes, as the launcher registers them.
constexpr wchar_t kLineClass[] = L"TarvosOnefileLine";
constexpr wchar_t kBarClass[] = L"TarvosOnefileBar";

// What the screen shows of the bar: one row through its middle, inside its one-pixel frame, read back
// from the screen as a person sees it. A row that is a run of the selection's colour followed by a run
// of a window's background is a drawn bar, `filled` pixels of `width` done.
struct DrawnBar {
    bool drawn;
    int filled;
    int width;
};

static DrawnBar readDrawnBar(HWND bar) {
    DrawnBar seen = {false, 0, 0};
    RECT client = {};
    GetClientRect(bar, &client);
    POINT origin = {1, (client.bottom - client.top) / 2};
    ClientToScreen(bar, &origin);
    const int width = client.right - client.left - 2;
    if (width <= 0) return seen;
    seen.width = width;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP row = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (row != nullptr) {
        const HGDIOBJ previous = SelectObject(memory, row);
        if (BitBlt(memory, 0, 0, width, 1, screen, origin.x, origin.y, SRCCOPY)) {
            GdiFlush();
            const COLORREF done = GetSysColor(COLOR_HIGHLIGHT), rest = GetSysColor(COLOR_WINDOW);
            const DWORD* pixel = static_cast<const DWORD*>(bits);
            auto is = [](DWORD bgrx, COLORREF colour) {
                return GetRValue(colour) == ((bgrx >> 16) & 0xFF) &&
                       GetGValue(colour) == ((bgrx >> 8) & 0xFF) && GetBValue(colour) == (bgrx & 0xFF);
            };
            int x = 0;
            while (x < width && is(pixel[x], done)) ++x;
            seen.filled = x;
            while (x < width && is(pixel[x], rest)) ++x;
            seen.drawn = x == width;
        }
        SelectObject(memory, previous);
        DeleteObject(row);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return seen;
}

// Samples the bar until the window goes: its position as the bar answers PBM_GETPOS, and what the
// screen shows of it. The screen follows the position a little later, never ahead of it.
static void sampleProgress(HANDLE process, HWND window) {
    const HWND bar = FindWindowExW(window, nullptr, kBarClass, nullptr);
    const HWND line = FindWindowExW(window, nullptr, kLineClass, nullptr);
    printf("line=%s\n", utf8(windowText(line).c_str()).c_str());
    printf("bar=%d\n", bar != nullptr);
    if (bar == nullptr) return;
    const int range = int(SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
    printf("range=%d\n", range);
    int first = -1, last = -1, samples = 0;
    int drawnFirst = -1, drawnLast = -1, drawnSamples = 0, drawnWidth = 0;
    bool backwards = false, drawnBackwards = false, drawnAhead = false;
    while (IsWindow(bar)) {
        const DrawnBar seen = readDrawnBar(bar);
        const int position = int(SendMessageW(bar, PBM_GETPOS, 0, 0));
        // The bar goes first when the window goes: a position read as it went is no position.
        if (!IsWindow(bar)) break;
        if (first < 0) first = position;
        if (position < last) backwards = true;
        last = position;
        ++samples;
        if (seen.drawn) {
            if (seen.filled < drawnLast) drawnBackwards = true;
            // The pixels were read before the position: they may lag it, never lead it.
            if (seen.filled > int((long long)seen.width * position / (range > 0 ? range : 1)) + 1)
                drawnAhead = true;
            if (drawnFirst < 0) drawnFirst = seen.filled;
            drawnLast = seen.filled;
            drawnWidth = seen.width;
            ++drawnSamples;
        }
        if (WaitForSingleObject(process, 20) != WAIT_TIMEOUT) break;
    }
    printf("first=%d\nlast=%d\nsamples=%d\nbackwards=%d\n", first, last, samples, backwards);
    printf("drawn_first=%d\ndrawn_last=%d\ndrawn_width=%d\ndrawn_samples=%d\n", drawnFirst, drawnLast,
           drawnWidth, drawnSamples);
    printf("drawn_backwards=%d\ndrawn_ahead=%d\n", drawnBackwards, drawnAhead);
    // The window goes when unpacking ends, before the application starts and the launcher waits for it.
    printf("gone_while_running=%d\n", WaitForSingleObject(process, 0) == WAIT_TIMEOUT);
}

static void answerDialog(HWND dialog) {
    wchar_t text[8192] = {};
    // A message box's text is the static control with the ID 0xFFFF.
    GetDlgItemTextW(dialog, 0xFFFF, text, 8192);
    printf("dialog_text=%s\n", utf8(text).c_str());
    // The window that owns the dialog, by its class, and whether it can be used meanwhile.
    const HWND owner = GetWindow(dialog, GW_OWNER);
    wchar_t ownerClass[64] = {};
    if (owner != nullptr) GetClassNameW(owner, ownerClass, 64);
    printf("dialog_owner=%s\n", utf8(ownerClass).c_str());
    if (owner != nullptr) printf("owner_enabled=%d\n", IsWindowEnabled(owner) != FALSE);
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
