// The progress window. The launcher imports nothing from the window libraries: user32, gdi32 and
// comctl32 are loaded when the window is due, and every call into them goes through `library`.
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include "base/build_settings.h"
#include "base/failure_dialog.h"
#include "base/settings_area.h"
#include "base/system_library.h"
#include "base/wide_text.h"
#include "launcher/progress_window.h"
#include "payload/extract_entry.h"
#include "payload/payload_stream.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

// Between two looks at the window the decoder runs this long. A look repaints the bar and empties the
// message queue, which under Wine costs about a millisecond; ten looks a second keep the window
// responsive and the bar smooth to the eye at a hundredth of the start's time.
constexpr ULONGLONG kPumpMilliseconds = 100;
// The bar's range: fine enough for a smooth bar, coarse enough that most looks change nothing.
constexpr int kBarRange = 10000;
// The icon group the command writes into every launcher.
constexpr WORD kIconGroup = 1;
// Sizes at 96 DPI, scaled to the window's.
constexpr int kMargin = 12;
constexpr int kGap = 8;
constexpr int kBarHeight = 16;
constexpr int kMinimumTextWidth = 320;
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr wchar_t kClassName[] = L"TarvosOnefileProgress";
// "Unpacking " or "Checking ", the product name and an ellipsis.
constexpr size_t kLineCapacity = kProductSettingUnits + 16;

namespace {
// What the window needs of the window libraries. The members after the first block are newer than
// Vista and may be missing.
struct WindowLibrary {
    decltype(&RegisterClassExW) registerClass;
    decltype(&CreateWindowExW) createWindow;
    decltype(&DefWindowProcW) defaultProcedure;
    decltype(&DestroyWindow) destroyWindow;
    decltype(&ShowWindow) showWindow;
    decltype(&UpdateWindow) updateWindow;
    decltype(&SetWindowPos) setWindowPosition;
    decltype(&SendMessageW) sendMessage;
    decltype(&SetWindowTextW) setWindowText;
    decltype(&PeekMessageW) peekMessage;
    decltype(&TranslateMessage) translateMessage;
    decltype(&DispatchMessageW) dispatchMessage;
    decltype(&LoadImageW) loadImage;
    decltype(&DestroyIcon) destroyIcon;
    decltype(&GetSystemMetrics) systemMetrics;
    decltype(&SystemParametersInfoW) systemParameters;
    decltype(&AdjustWindowRectEx) adjustWindowRect;
    decltype(&GetDC) getDeviceContext;
    decltype(&ReleaseDC) releaseDeviceContext;
    decltype(&SetProcessDPIAware) setProcessDpiAware;
    decltype(&CreateFontIndirectW) createFont;
    decltype(&DeleteObject) deleteObject;
    decltype(&SelectObject) selectObject;
    decltype(&GetTextExtentPoint32W) textExtent;
    decltype(&GetDeviceCaps) deviceCaps;
    decltype(&InitCommonControlsEx) initCommonControls;

    BOOL(WINAPI* setProcessDpiAwarenessContext)(HANDLE context);
    UINT(WINAPI* dpiForWindow)(HWND window);
    BOOL(WINAPI* systemParametersForDpi)(UINT action, UINT parameter, void* value, UINT update, UINT dpi);
    BOOL(WINAPI* adjustWindowRectForDpi)(RECT* rect, DWORD style, BOOL menu, DWORD extendedStyle, UINT dpi);
    int(WINAPI* systemMetricsForDpi)(int index, UINT dpi);
};

// The window and what it owns, while it is shown.
struct ProgressWindow {
    HWND window;
    HWND line;
    HWND bar;
    HFONT font;
    HICON bigIcon;
    HICON smallIcon;
    int position;
};
}  // namespace

static WindowLibrary library;
static ProgressWindow progress;
static ULONGLONG unpackStarted;
static ULONGLONG lastLook;
static bool following;
// Whether the line says that files are written: from the first one on.
static bool unpackingShown;

static bool bindRequired(HMODULE user32, HMODULE gdi32, HMODULE comctl32) {
    return bindExport(library.registerClass, user32, "RegisterClassExW") &&
           bindExport(library.createWindow, user32, "CreateWindowExW") &&
           bindExport(library.defaultProcedure, user32, "DefWindowProcW") &&
           bindExport(library.destroyWindow, user32, "DestroyWindow") &&
           bindExport(library.showWindow, user32, "ShowWindow") &&
           bindExport(library.updateWindow, user32, "UpdateWindow") &&
           bindExport(library.setWindowPosition, user32, "SetWindowPos") &&
           bindExport(library.sendMessage, user32, "SendMessageW") &&
           bindExport(library.setWindowText, user32, "SetWindowTextW") &&
           bindExport(library.peekMessage, user32, "PeekMessageW") &&
           bindExport(library.translateMessage, user32, "TranslateMessage") &&
           bindExport(library.dispatchMessage, user32, "DispatchMessageW") &&
           bindExport(library.loadImage, user32, "LoadImageW") &&
           bindExport(library.destroyIcon, user32, "DestroyIcon") &&
           bindExport(library.systemMetrics, user32, "GetSystemMetrics") &&
           bindExport(library.systemParameters, user32, "SystemParametersInfoW") &&
           bindExport(library.adjustWindowRect, user32, "AdjustWindowRectEx") &&
           bindExport(library.getDeviceContext, user32, "GetDC") &&
           bindExport(library.releaseDeviceContext, user32, "ReleaseDC") &&
           bindExport(library.setProcessDpiAware, user32, "SetProcessDPIAware") &&
           bindExport(library.createFont, gdi32, "CreateFontIndirectW") &&
           bindExport(library.deleteObject, gdi32, "DeleteObject") &&
           bindExport(library.selectObject, gdi32, "SelectObject") &&
           bindExport(library.textExtent, gdi32, "GetTextExtentPoint32W") &&
           bindExport(library.deviceCaps, gdi32, "GetDeviceCaps") &&
           bindExport(library.initCommonControls, comctl32, "InitCommonControlsEx");
}

static bool loadWindowLibrary() {
    const HMODULE user32 = loadSystemLibrary(L"user32.dll");
    const HMODULE gdi32 = loadSystemLibrary(L"gdi32.dll");
    // By its bare name: the manifest's Common Controls 6 takes the place of the system directory's.
    const HMODULE comctl32 = loadSystemLibrary(L"comctl32.dll");
    if (user32 == nullptr || gdi32 == nullptr || comctl32 == nullptr) return false;
    if (!bindRequired(user32, gdi32, comctl32)) return false;
    bindExport(library.setProcessDpiAwarenessContext, user32, "SetProcessDpiAwarenessContext");
    bindExport(library.dpiForWindow, user32, "GetDpiForWindow");
    bindExport(library.systemParametersForDpi, user32, "SystemParametersInfoForDpi");
    bindExport(library.adjustWindowRectForDpi, user32, "AdjustWindowRectExForDpi");
    bindExport(library.systemMetricsForDpi, user32, "GetSystemMetricsForDpi");
    return true;
}

// The manifest declares no DPI awareness, so that a start without the window stays as it was; the
// window declares it for the process now, the best the system knows: per monitor (Windows 10 1703 and
// later), else the system's DPI. Without it the system would stretch a 96-DPI bitmap of the window.
static void declareDpiAwareness() {
    const HANDLE perMonitorV2 = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4));
    if (library.setProcessDpiAwarenessContext != nullptr &&
        library.setProcessDpiAwarenessContext(perMonitorV2)) {
        return;
    }
    library.setProcessDpiAware();
}

// Closing the window ends the start as Ctrl+C during unpacking does, with the status the system's
// default handler gives that: what was written stays, and the next start completes it.
static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) ExitProcess(STATUS_CONTROL_C_EXIT);
    return library.defaultProcedure(window, message, wParam, lParam);
}

static UINT windowDpi(HWND window) {
    if (library.dpiForWindow != nullptr) {
        const UINT dpi = library.dpiForWindow(window);
        if (dpi != 0) return dpi;
    }
    const HDC screen = library.getDeviceContext(nullptr);
    const int dpi = screen != nullptr ? library.deviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) library.releaseDeviceContext(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

static int scaled(int size, UINT dpi) {
    return (size * static_cast<int>(dpi) + 48) / 96;
}

// The system's message font at the window's DPI: the font its own message boxes use.
static HFONT messageFont(UINT dpi) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    const bool read =
        library.systemParametersForDpi != nullptr
            ? library.systemParametersForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)
            : library.systemParameters(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    return read ? library.createFont(&metrics.lfMessageFont) : nullptr;
}

// The line's size in the window's font.
static SIZE lineExtent(HWND window, HFONT font, const wchar_t* line) {
    SIZE extent = {0, 0};
    const HDC context = library.getDeviceContext(window);
    if (context == nullptr) return extent;
    const HGDIOBJ previous = library.selectObject(context, font);
    library.textExtent(context, line, static_cast<int>(textLength(line)), &extent);
    library.selectObject(context, previous);
    library.releaseDeviceContext(window, context);
    return extent;
}

static HICON launcherIcon(int widthMetric, int heightMetric, UINT dpi) {
    const bool forDpi = library.systemMetricsForDpi != nullptr;
    const int width =
        forDpi ? library.systemMetricsForDpi(widthMetric, dpi) : library.systemMetrics(widthMetric);
    const int height =
        forDpi ? library.systemMetricsForDpi(heightMetric, dpi) : library.systemMetrics(heightMetric);
    return static_cast<HICON>(library.loadImage(reinterpret_cast<HINSTANCE>(&__ImageBase),
                                                MAKEINTRESOURCEW(kIconGroup), IMAGE_ICON, width, height, 0));
}

static void composeLine(wchar_t* line, bool unpacking);

// Sizes the window around the line and the bar, centred in the work area, and places both inside. The
// line gets the room of the wider of its two texts, so that it needn't move when it changes.
static void layOut(const wchar_t* line, UINT dpi) {
    wchar_t other[kLineCapacity];
    composeLine(other, !unpackingShown);
    SIZE extent = lineExtent(progress.window, progress.font, line);
    const SIZE otherExtent = lineExtent(progress.window, progress.font, other);
    if (otherExtent.cx > extent.cx) extent = otherExtent;
    RECT workArea = {0, 0, 1024, 768};
    library.systemParameters(SPI_GETWORKAREA, 0, &workArea, 0);
    const int margin = scaled(kMargin, dpi);
    const int widest = (workArea.right - workArea.left) * 3 / 4 - 2 * margin;
    int textWidth = extent.cx > scaled(kMinimumTextWidth, dpi) ? extent.cx : scaled(kMinimumTextWidth, dpi);
    if (textWidth > widest && widest > 0) textWidth = widest;
    const int textHeight = extent.cy > 0 ? extent.cy : scaled(16, dpi);
    const int barTop = margin + textHeight + scaled(kGap, dpi);
    const int barHeight = scaled(kBarHeight, dpi);

    RECT frame = {0, 0, textWidth + 2 * margin, barTop + barHeight + margin};
    if (library.adjustWindowRectForDpi != nullptr) {
        library.adjustWindowRectForDpi(&frame, kWindowStyle, FALSE, 0, dpi);
    } else {
        library.adjustWindowRect(&frame, kWindowStyle, FALSE, 0);
    }
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = workArea.left + (workArea.right - workArea.left - width) / 2;
    const int top = workArea.top + (workArea.bottom - workArea.top - height) / 2;
    library.setWindowPosition(progress.window, nullptr, left, top, width, height,
                              SWP_NOZORDER | SWP_NOACTIVATE);

    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(&__ImageBase);
    progress.line = library.createWindow(
        0, L"STATIC", line, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, margin, margin,
        textWidth, textHeight, progress.window, nullptr, instance, nullptr);
    if (progress.line != nullptr && progress.font != nullptr) {
        library.sendMessage(progress.line, WM_SETFONT, reinterpret_cast<WPARAM>(progress.font), FALSE);
    }
    progress.bar =
        library.createWindow(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | PBS_SMOOTH, margin, barTop,
                             textWidth, barHeight, progress.window, nullptr, instance, nullptr);
}

static void composeLine(wchar_t* line, bool unpacking) {
    size_t length = copyText(line, kLineCapacity, unpacking ? L"Unpacking" : L"Checking");
    if (productName[0] != 0) {
        length = appendUnits(line, kLineCapacity, length, L" ", 1);
        length = appendUnits(line, kLineCapacity, length, productName, textLength(productName));
    }
    appendUnits(line, kLineCapacity, length, L"\u2026", 1);
}

static void closeWindow() {
    if (progress.window != nullptr) library.destroyWindow(progress.window);
    if (progress.font != nullptr) library.deleteObject(progress.font);
    if (progress.bigIcon != nullptr) library.destroyIcon(progress.bigIcon);
    if (progress.smallIcon != nullptr) library.destroyIcon(progress.smallIcon);
    progress = ProgressWindow{};
    failureDialogOwner = nullptr;
}

// @return false when the window can't be shown; the start then goes on without it.
static bool openWindow() {
    if (!loadWindowLibrary()) return false;
    declareDpiAwareness();
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    if (!library.initCommonControls(&controls)) return false;

    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(&__ImageBase);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = static_cast<HCURSOR>(
        library.loadImage(nullptr, MAKEINTRESOURCEW(32512), IMAGE_CURSOR, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = kClassName;
    // The class's icons at the system's sizes, until the window's own at its DPI replace them.
    windowClass.hIcon = static_cast<HICON>(library.loadImage(instance, MAKEINTRESOURCEW(kIconGroup),
                                                             IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    windowClass.hIconSm = static_cast<HICON>(
        library.loadImage(instance, MAKEINTRESOURCEW(kIconGroup), IMAGE_ICON,
                          library.systemMetrics(SM_CXSMICON), library.systemMetrics(SM_CYSMICON), LR_SHARED));
    if (library.registerClass(&windowClass) == 0) return false;

    unpackingShown = anyEntryWritten();
    wchar_t line[kLineCapacity];
    composeLine(line, unpackingShown);
    const wchar_t* title = productName[0] != 0 ? productName : line;
    progress.window = library.createWindow(0, kClassName, title, kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (progress.window == nullptr) return false;
    const UINT dpi = windowDpi(progress.window);
    progress.font = messageFont(dpi);
    progress.bigIcon = launcherIcon(SM_CXICON, SM_CYICON, dpi);
    progress.smallIcon = launcherIcon(SM_CXSMICON, SM_CYSMICON, dpi);
    if (progress.bigIcon != nullptr) {
        library.sendMessage(progress.window, WM_SETICON, ICON_BIG,
                            reinterpret_cast<LPARAM>(progress.bigIcon));
    }
    if (progress.smallIcon != nullptr) {
        library.sendMessage(progress.window, WM_SETICON, ICON_SMALL,
                            reinterpret_cast<LPARAM>(progress.smallIcon));
    }
    layOut(line, dpi);
    if (progress.bar == nullptr) {
        closeWindow();
        return false;
    }
    library.sendMessage(progress.bar, PBM_SETRANGE32, 0, kBarRange);
    progress.position = 0;
    library.showWindow(progress.window, SW_SHOWNORMAL);
    // A failure's dialog takes the window's place until OK: the window can't be closed meanwhile.
    failureDialogOwner = progress.window;
    library.updateWindow(progress.window);
    return true;
}

// `done` of `total` on the bar's scale. While decoding, the container's bytes consumed: the input only
// moves forwards, so the bar does too. A start that looked first and found a file to write goes back to
// the bar's start once, where decoding begins.
static void showPosition(unsigned long long done, unsigned long long total) {
    if (total == 0) return;
    const int position = static_cast<int>(done * kBarRange / total);
    if (position == progress.position) return;
    progress.position = position;
    library.sendMessage(progress.bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

static void pumpMessages() {
    MSG message;
    while (library.peekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        library.translateMessage(&message);
        library.dispatchMessage(&message);
    }
}

// The line, once the first file has been written.
static void showUnpackingOnceWritten() {
    if (unpackingShown || !anyEntryWritten()) return;
    unpackingShown = true;
    wchar_t line[kLineCapacity];
    composeLine(line, true);
    if (progress.line != nullptr) library.setWindowText(progress.line, line);
    // Without a product the title is the line.
    if (productName[0] == 0) library.setWindowText(progress.window, line);
}

// A look at the clock, and at the window once it is due: shows it, its line and the bar at `done` of
// `total`, and empties its message queue.
static void lookAtWindow(unsigned long long done, unsigned long long total) {
    if (!following) return;
    const ULONGLONG now = GetTickCount64();
    if (now - lastLook < kPumpMilliseconds) return;
    lastLook = now;
    if (progress.window == nullptr) {
        if (now - unpackStarted < kProgressWindowDelayMilliseconds) return;
        if (!openWindow()) {
            // Unpacking goes on as it would without the setting.
            closeWindow();
            following = false;
            payloadStream.decoded = nullptr;
            return;
        }
    }
    showUnpackingOnceWritten();
    showPosition(done, total);
    pumpMessages();
}

void followUnpackProgress() {
    lookAtWindow(payloadStream.input.pos, payloadStream.input.size);
}

void followCheckProgress(uint32_t done, uint32_t count) {
    lookAtWindow(done, count);
}

static void followDecoding(const PayloadStream&) {
    followUnpackProgress();
}

void beginUnpackProgress() {
    unpackStarted = GetTickCount64();
    lastLook = unpackStarted;
    following = true;
    payloadStream.decoded = followDecoding;
}

void endUnpackProgress() {
    following = false;
    payloadStream.decoded = nullptr;
    closeWindow();
}
