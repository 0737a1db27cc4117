// The progress window. The launcher imports nothing from the window libraries: user32 and gdi32 are
// loaded when the window is due, and every call into them goes through `library`.
//
// The window has a thread of its own. Loading the libraries, connecting to the display, making,
// drawing and closing the window cost a program tens of milliseconds under Wine (more when Wine must
// start its desktop first); on their own thread they overlap with unpacking instead of holding it up,
// and the window answers its user at once rather than between two files. The main thread only
// publishes the bar's position and, at the end, waits for the window to go.
//
// The line and the bar are drawn here with GDI, in two child windows of the launcher's own classes:
// the system's static control and progress bar would load comctl32 (the manifest's version 6, which
// redirects even the static control to it) and, in Wine, its themes, for a line of text and three
// rectangles. The children keep what a reader of the window needs: the line's window text is what it
// draws, and the bar answers PBM_GETPOS and PBM_GETRANGE as the system's progress bar does.
#include <windows.h>
// after windows.h, which it needs; for the progress bar's messages only
#include <commctrl.h>

#include <atomic>

#include "base/failure_dialog.h"
#include "base/settings_area.h"
#include "base/system_library.h"
#include "base/wide_text.h"
#include "launcher/progress_window.h"
#include "payload/extract_entry.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

// The window's thread looks at the published position this often and redraws the part of the bar that
// changed, if any: under Wine about half a millisecond of that thread's time, with its messages,
// ten times a second. Messages are handled as they come, whatever this says.
constexpr DWORD kRefreshMilliseconds = 100;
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
constexpr wchar_t kLineClassName[] = L"TarvosOnefileLine";
constexpr wchar_t kBarClassName[] = L"TarvosOnefileBar";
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
    decltype(&PeekMessageW) peekMessage;
    decltype(&TranslateMessage) translateMessage;
    decltype(&DispatchMessageW) dispatchMessage;
    decltype(&MsgWaitForMultipleObjectsEx) waitForMessages;
    decltype(&LoadImageW) loadImage;
    decltype(&DestroyIcon) destroyIcon;
    decltype(&GetSystemMetrics) systemMetrics;
    decltype(&SystemParametersInfoW) systemParameters;
    decltype(&AdjustWindowRectEx) adjustWindowRect;
    decltype(&GetDC) getDeviceContext;
    decltype(&ReleaseDC) releaseDeviceContext;
    decltype(&SetProcessDPIAware) setProcessDpiAware;
    decltype(&BeginPaint) beginPaint;
    decltype(&EndPaint) endPaint;
    decltype(&GetClientRect) clientRect;
    decltype(&InvalidateRect) invalidateRect;
    decltype(&FillRect) fillRect;
    decltype(&FrameRect) frameRect;
    decltype(&GetSysColor) systemColor;
    decltype(&GetSysColorBrush) systemColorBrush;
    decltype(&DrawTextW) drawText;
    decltype(&GetWindowTextW) windowText;
    decltype(&SetWindowTextW) setWindowText;
    decltype(&CreateFontIndirectW) createFont;
    decltype(&DeleteObject) deleteObject;
    decltype(&SelectObject) selectObject;
    decltype(&GetTextExtentPoint32W) textExtent;
    decltype(&GetDeviceCaps) deviceCaps;
    decltype(&SetBkMode) setBackgroundMode;
    decltype(&SetTextColor) setTextColor;

    BOOL(WINAPI* setProcessDpiAwarenessContext)(HANDLE context);
    UINT(WINAPI* dpiForWindow)(HWND window);
    BOOL(WINAPI* systemParametersForDpi)(UINT action, UINT parameter, void* value, UINT update, UINT dpi);
    BOOL(WINAPI* adjustWindowRectForDpi)(RECT* rect, DWORD style, BOOL menu, DWORD extendedStyle, UINT dpi);
    int(WINAPI* systemMetricsForDpi)(int index, UINT dpi);
};

// The window and what it owns, on the window's thread.
struct ProgressWindow {
    HWND window;
    HWND line;
    HWND bar;
    HFONT font;
    HICON bigIcon;
    HICON smallIcon;
    int position;
    // Whether the line says that files are written: from the first one on.
    bool unpackingShown;
};
}  // namespace

// On the window's thread only, once it runs.
static WindowLibrary library;
static ProgressWindow progress;

// Set on the main thread before the window's thread starts: the product the window names.
static const wchar_t* productName;

// On the main thread only.
static ULONGLONG unpackStarted;
static bool following;
static HANDLE windowThread;

// Between the two: the bar's position as the main thread last saw it, and the main thread's request
// that the window go, an event made before the window's thread starts.
static std::atomic<int> publishedPosition;
static HANDLE closeRequest;

static bool bindRequired(HMODULE user32, HMODULE gdi32) {
    return bindExport(library.registerClass, user32, "RegisterClassExW") &&
           bindExport(library.createWindow, user32, "CreateWindowExW") &&
           bindExport(library.defaultProcedure, user32, "DefWindowProcW") &&
           bindExport(library.destroyWindow, user32, "DestroyWindow") &&
           bindExport(library.showWindow, user32, "ShowWindow") &&
           bindExport(library.updateWindow, user32, "UpdateWindow") &&
           bindExport(library.setWindowPosition, user32, "SetWindowPos") &&
           bindExport(library.sendMessage, user32, "SendMessageW") &&
           bindExport(library.peekMessage, user32, "PeekMessageW") &&
           bindExport(library.translateMessage, user32, "TranslateMessage") &&
           bindExport(library.dispatchMessage, user32, "DispatchMessageW") &&
           bindExport(library.waitForMessages, user32, "MsgWaitForMultipleObjectsEx") &&
           bindExport(library.loadImage, user32, "LoadImageW") &&
           bindExport(library.destroyIcon, user32, "DestroyIcon") &&
           bindExport(library.systemMetrics, user32, "GetSystemMetrics") &&
           bindExport(library.systemParameters, user32, "SystemParametersInfoW") &&
           bindExport(library.adjustWindowRect, user32, "AdjustWindowRectEx") &&
           bindExport(library.getDeviceContext, user32, "GetDC") &&
           bindExport(library.releaseDeviceContext, user32, "ReleaseDC") &&
           bindExport(library.setProcessDpiAware, user32, "SetProcessDPIAware") &&
           bindExport(library.beginPaint, user32, "BeginPaint") &&
           bindExport(library.endPaint, user32, "EndPaint") &&
           bindExport(library.clientRect, user32, "GetClientRect") &&
           bindExport(library.invalidateRect, user32, "InvalidateRect") &&
           bindExport(library.fillRect, user32, "FillRect") &&
           bindExport(library.frameRect, user32, "FrameRect") &&
           bindExport(library.systemColor, user32, "GetSysColor") &&
           bindExport(library.systemColorBrush, user32, "GetSysColorBrush") &&
           bindExport(library.drawText, user32, "DrawTextW") &&
           bindExport(library.windowText, user32, "GetWindowTextW") &&
           bindExport(library.setWindowText, user32, "SetWindowTextW") &&
           bindExport(library.createFont, gdi32, "CreateFontIndirectW") &&
           bindExport(library.deleteObject, gdi32, "DeleteObject") &&
           bindExport(library.selectObject, gdi32, "SelectObject") &&
           bindExport(library.textExtent, gdi32, "GetTextExtentPoint32W") &&
           bindExport(library.deviceCaps, gdi32, "GetDeviceCaps") &&
           bindExport(library.setBackgroundMode, gdi32, "SetBkMode") &&
           bindExport(library.setTextColor, gdi32, "SetTextColor");
}

static bool loadWindowLibrary() {
    const HMODULE user32 = loadSystemLibrary(L"user32.dll");
    const HMODULE gdi32 = loadSystemLibrary(L"gdi32.dll");
    if (user32 == nullptr || gdi32 == nullptr) return false;
    if (!bindRequired(user32, gdi32)) return false;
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

// The width of the bar's filled part, inside its frame.
static int filledWidth(int insideWidth, int position) {
    return static_cast<int>(static_cast<long long>(insideWidth) * position / kBarRange);
}

static RECT barInside(HWND bar) {
    RECT inside = {0, 0, 0, 0};
    library.clientRect(bar, &inside);
    inside.left += 1;
    inside.top += 1;
    inside.right -= 1;
    inside.bottom -= 1;
    return inside;
}

// The bar, flat, in the system's colours (so that a high-contrast theme applies to it too): a one-pixel
// frame in a button's shadow, the done part in the selection's colour, the rest in a window's
// background. Only the update region reaches the screen.
static void paintBar(HWND bar) {
    PAINTSTRUCT paint;
    const HDC context = library.beginPaint(bar, &paint);
    if (context == nullptr) return;
    RECT frame = {0, 0, 0, 0};
    library.clientRect(bar, &frame);
    library.frameRect(context, &frame, library.systemColorBrush(COLOR_BTNSHADOW));
    const RECT inside = barInside(bar);
    RECT done = inside;
    done.right = inside.left + filledWidth(inside.right - inside.left, progress.position);
    RECT rest = inside;
    rest.left = done.right;
    library.fillRect(context, &done, library.systemColorBrush(COLOR_HIGHLIGHT));
    library.fillRect(context, &rest, library.systemColorBrush(COLOR_WINDOW));
    library.endPaint(bar, &paint);
}

static LRESULT CALLBACK barProcedure(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            paintBar(bar);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the paint covers every pixel
        case PBM_GETPOS:
            return progress.position;
        case PBM_GETRANGE:
            return wParam != 0 ? 0 : kBarRange;
        default:
            return library.defaultProcedure(bar, message, wParam, lParam);
    }
}

// The line in the window's font, as the system's static control draws it: its window text, cut with an
// ellipsis where it doesn't fit.
static void paintLine(HWND line) {
    wchar_t text[kLineCapacity];
    const int length = library.windowText(line, text, static_cast<int>(kLineCapacity));
    PAINTSTRUCT paint;
    const HDC context = library.beginPaint(line, &paint);
    if (context == nullptr) return;
    RECT area = {0, 0, 0, 0};
    library.clientRect(line, &area);
    const HGDIOBJ previous =
        progress.font != nullptr ? library.selectObject(context, progress.font) : nullptr;
    library.setBackgroundMode(context, TRANSPARENT);
    library.setTextColor(context, library.systemColor(COLOR_WINDOWTEXT));
    library.drawText(context, text, length, &area, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (previous != nullptr) library.selectObject(context, previous);
    library.endPaint(line, &paint);
}

static LRESULT CALLBACK lineProcedure(HWND line, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        paintLine(line);
        return 0;
    }
    return library.defaultProcedure(line, message, wParam, lParam);
}

// Closing the window ends the start as Ctrl+C during unpacking does, with the status the system's
// default handler gives that, from a thread of its own as that handler runs: what was written stays,
// and the next start completes it.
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
    const HGDIOBJ previous = font != nullptr ? library.selectObject(context, font) : nullptr;
    library.textExtent(context, line, static_cast<int>(textLength(line)), &extent);
    if (previous != nullptr) library.selectObject(context, previous);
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
// @return false when a child can't be made.
static bool layOut(const wchar_t* line, UINT dpi) {
    wchar_t other[kLineCapacity];
    composeLine(other, !progress.unpackingShown);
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
    progress.line = library.createWindow(0, kLineClassName, line, WS_CHILD | WS_VISIBLE, margin, margin,
                                         textWidth, textHeight, progress.window, nullptr, instance, nullptr);
    progress.bar = library.createWindow(0, kBarClassName, nullptr, WS_CHILD | WS_VISIBLE, margin, barTop,
                                        textWidth, barHeight, progress.window, nullptr, instance, nullptr);
    return progress.line != nullptr && progress.bar != nullptr;
}

static void composeLine(wchar_t* line, bool unpacking) {
    size_t length = copyText(line, kLineCapacity, unpacking ? L"Unpacking" : L"Checking");
    if (productName[0] != 0) {
        length = appendUnits(line, kLineCapacity, length, L" ", 1);
        length = appendUnits(line, kLineCapacity, length, productName, textLength(productName));
    }
    appendUnits(line, kLineCapacity, length, L"\u2026", 1);
}

static bool registerWindowClass(const wchar_t* name, WNDPROC procedure, int background) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = reinterpret_cast<HINSTANCE>(&__ImageBase);
    windowClass.hCursor = static_cast<HCURSOR>(
        library.loadImage(nullptr, MAKEINTRESOURCEW(32512), IMAGE_CURSOR, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
    if (background >= 0)
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(background + 1));
    windowClass.lpszClassName = name;
    return library.registerClass(&windowClass) != 0;
}

// The window's icons are its own, at its DPI, set before it is shown: its class has none.
static bool registerClasses() {
    return registerWindowClass(kClassName, windowProcedure, COLOR_BTNFACE) &&
           registerWindowClass(kLineClassName, lineProcedure, COLOR_BTNFACE) &&
           registerWindowClass(kBarClassName, barProcedure, -1);
}

static void setIcons(UINT dpi) {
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
}

// Makes the window, hidden; shows it unless unpacking has ended meanwhile or a failure's dialog has
// begun. @return false when it isn't shown; the start then goes on without it.
static bool openWindow() {
    if (!loadWindowLibrary()) return false;
    declareDpiAwareness();
    if (!registerClasses()) return false;

    progress.unpackingShown = anyEntryWritten();
    wchar_t line[kLineCapacity];
    composeLine(line, progress.unpackingShown);
    const wchar_t* title = productName[0] != 0 ? productName : line;
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(&__ImageBase);
    progress.window = library.createWindow(0, kClassName, title, kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (progress.window == nullptr) return false;
    const UINT dpi = windowDpi(progress.window);
    progress.font = messageFont(dpi);
    setIcons(dpi);
    progress.position = publishedPosition.load(std::memory_order_relaxed);
    if (!layOut(line, dpi)) return false;
    if (WaitForSingleObject(closeRequest, 0) == WAIT_OBJECT_0) return false;
    // A failure's dialog takes the window's place until OK: the window can't be closed meanwhile.
    if (!offerFailureDialogOwner(progress.window)) return false;
    library.showWindow(progress.window, SW_SHOWNORMAL);
    library.updateWindow(progress.window);
    return true;
}

static void closeWindow() {
    if (progress.window != nullptr) {
        withdrawFailureDialogOwner(progress.window);
        library.destroyWindow(progress.window);
    }
    if (progress.font != nullptr) library.deleteObject(progress.font);
    if (progress.bigIcon != nullptr) library.destroyIcon(progress.bigIcon);
    if (progress.smallIcon != nullptr) library.destroyIcon(progress.smallIcon);
    progress = ProgressWindow{};
}

// Redraws the bar's part between the position shown and `position`, if the two differ by a pixel.
static void showPosition(int position) {
    if (position == progress.position) return;
    const RECT inside = barInside(progress.bar);
    const int width = inside.right - inside.left;
    const int before = filledWidth(width, progress.position);
    const int after = filledWidth(width, position);
    progress.position = position;
    if (before == after) return;
    RECT changed = inside;
    changed.left = inside.left + (before < after ? before : after);
    changed.right = inside.left + (before < after ? after : before);
    library.invalidateRect(progress.bar, &changed, FALSE);
    library.updateWindow(progress.bar);
}

// The line, once the first file has been written: a start that looked before it decoded said
// "Checking" until then.
static void showUnpackingOnceWritten() {
    if (progress.unpackingShown || !anyEntryWritten()) return;
    progress.unpackingShown = true;
    wchar_t line[kLineCapacity];
    composeLine(line, true);
    library.setWindowText(progress.line, line);
    library.invalidateRect(progress.line, nullptr, TRUE);
    library.updateWindow(progress.line);
    // Without a product the title is the line.
    if (productName[0] == 0) library.setWindowText(progress.window, line);
}

static void pumpMessages() {
    MSG message;
    while (library.peekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        library.translateMessage(&message);
        library.dispatchMessage(&message);
    }
}

// The window's thread: the window, its messages as they come, the bar every kRefreshMilliseconds, until
// the main thread asks it to go.
static DWORD WINAPI runWindow(void*) {
    if (openWindow()) {
        for (;;) {
            const DWORD woken = library.waitForMessages(1, &closeRequest, kRefreshMilliseconds, QS_ALLINPUT,
                                                        MWMO_INPUTAVAILABLE);
            if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) break;
            pumpMessages();
            showUnpackingOnceWritten();
            showPosition(publishedPosition.load(std::memory_order_relaxed));
        }
    }
    closeWindow();
    return 0;
}

// `done` of `total` on the bar's scale. While decoding, the container's bytes consumed: the input only
// moves forwards, so the bar does too. A start that looked first and found a file to write goes back to
// the bar's start once, where decoding begins.
static void publishPosition(uint64_t done, uint64_t total) {
    if (total == 0) return;
    publishedPosition.store(static_cast<int>(done * kBarRange / total), std::memory_order_relaxed);
}

// Starts the window's thread. @return false when it can't: the start goes on without the window.
static bool startWindowThread() {
    closeRequest = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (closeRequest == nullptr) return false;
    windowThread = CreateThread(nullptr, 0, runWindow, nullptr, 0, nullptr);
    if (windowThread != nullptr) return true;
    CloseHandle(closeRequest);
    closeRequest = nullptr;
    return false;
}

// Publishes the position and starts the window's thread once the window is due.
static void followProgress(uint64_t done, uint64_t total) {
    if (!following) return;
    publishPosition(done, total);
    if (windowThread != nullptr) return;
    if (GetTickCount64() - unpackStarted < kProgressWindowDelayMilliseconds) return;
    // Unpacking goes on as it would without the setting when the window can't be had.
    if (!startWindowThread()) following = false;
}

static void followCheck(uint32_t done, uint32_t count) {
    followProgress(done, count);
}

static void beginProgress() {
    unpackStarted = GetTickCount64();
    following = true;
}

static void endProgress() {
    following = false;
    if (windowThread == nullptr) return;
    SetEvent(closeRequest);
    WaitForSingleObject(windowThread, INFINITE);
    CloseHandle(windowThread);
    CloseHandle(closeRequest);
    windowThread = nullptr;
    closeRequest = nullptr;
}

UnpackObserver progressWindow(const wchar_t* product) {
    productName = product;
    return {beginProgress, followCheck, followProgress, nullptr, endProgress};
}
