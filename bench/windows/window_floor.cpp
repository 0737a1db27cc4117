// bench-window-floor.exe: the least a program pays to show one plain window and close it, the floor of
// the progress window's cost. Its start loads shell32 as every launcher start does; with --window it
// then does what the launcher's window does on its way up and down, the same way, and nothing
// between: declares per-monitor DPI awareness, registers a class with the arrow cursor and a dialog's
// background, makes a window of the progress window's style with TITLE, sizes it to the window's size
// at its DPI, centred in the work area, shows and paints it, handles what the system queued, closes
// it and ends. No line, no bar, no icon of its own: those are the progress window's to pay for.
//   bench-window-floor.exe                  the same start without a window
//   bench-window-floor.exe --window TITLE   the start with the window
//   bench-window-floor.exe --hold           keeps a hidden window, and so the desktop, until it is ended
// The floor is the start with the window minus the start without, each from CreateProcessW to its end.
//
// --hold is for Wine: the first window of a Wine session makes Wine start its desktop process
// (explorer.exe), which ends a second after the last process that used the desktop; every start that
// showed a window would pay for a new desktop, as no start on Windows does, where the desktop is there
// before any program runs. bench/measure keeps one running while the window's starts are measured.
#include <windows.h>

#include <cwchar>

// The progress window's client area at 96 DPI: a line of 16 pixels and the bar, 320 pixels wide,
// within their margins (launcher/progress_window_windows.cpp).
constexpr int kClientWidth = 344;
constexpr int kClientHeight = 64;
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr wchar_t kClassName[] = L"TarvosBenchWindowFloor";

static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

template <typename Function>
static Function userExport(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

static UINT windowDpi(HWND window) {
    const auto dpiForWindow = userExport<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    const UINT dpi = dpiForWindow != nullptr ? dpiForWindow(window) : 0;
    return dpi != 0 ? dpi : 96;
}

static void placeWindow(HWND window) {
    const UINT dpi = windowDpi(window);
    RECT frame = {0, 0, MulDiv(kClientWidth, int(dpi), 96), MulDiv(kClientHeight, int(dpi), 96)};
    const auto adjustForDpi =
        userExport<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    if (adjustForDpi != nullptr) {
        adjustForDpi(&frame, kWindowStyle, FALSE, 0, dpi);
    } else {
        AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
    }
    RECT workArea = {0, 0, 1024, 768};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(window, nullptr, workArea.left + (workArea.right - workArea.left - width) / 2,
                 workArea.top + (workArea.bottom - workArea.top - height) / 2, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

static HWND makeWindow(const wchar_t* title) {
    const auto setAwareness = userExport<BOOL(WINAPI*)(HANDLE)>("SetProcessDpiAwarenessContext");
    if (setAwareness == nullptr || !setAwareness(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4))))
        SetProcessDPIAware();
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = static_cast<HCURSOR>(
        LoadImageW(nullptr, MAKEINTRESOURCEW(32512), IMAGE_CURSOR, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = kClassName;
    if (RegisterClassExW(&windowClass) == 0) return nullptr;
    return CreateWindowExW(0, kClassName, title, kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, windowClass.hInstance, nullptr);
}

static void handleQueued() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

static int showWindowOnce(const wchar_t* title) {
    const HWND window = makeWindow(title);
    if (window == nullptr) return 3;
    placeWindow(window);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    handleQueued();
    DestroyWindow(window);
    return 0;
}

static int holdDesktop() {
    if (makeWindow(L"bench-window-floor --hold") == nullptr) return 3;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // As every launcher start: shell32, from the system directory.
    if (LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) == nullptr) return 2;
    if (__argc == 3 && wcscmp(__wargv[1], L"--window") == 0) return showWindowOnce(__wargv[2]);
    if (__argc == 2 && wcscmp(__wargv[1], L"--hold") == 0) return holdDesktop();
    return __argc == 1 ? 0 : 2;
}
