// The failure dialog's questions to the system, and the message box. user32 is loaded only here, when a
// failure's stream is missing: a launcher whose failures reach a stream never loads it.
#include <windows.h>

#include "base/failure_dialog.h"
#include "base/system_library.h"

namespace {
struct DialogLibrary {
    decltype(&GetProcessWindowStation) processWindowStation;
    decltype(&GetUserObjectInformationW) objectInformation;
    decltype(&MessageBoxW) messageBox;
};
}  // namespace

// Given once, before the first failure.
static uint32_t dialogFeatures;
static const wchar_t* dialogProduct;

static void readStream(FailureStream stream, FailureSurroundings& surroundings) {
    const HANDLE handle =
        GetStdHandle(stream == FailureStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    surroundings.handlePresent = handle != nullptr && handle != INVALID_HANDLE_VALUE;
    if (!surroundings.handlePresent) return;
    // FILE_TYPE_UNKNOWN is also the answer for a device of no known kind; only the error says that the
    // handle leads nowhere.
    SetLastError(NO_ERROR);
    surroundings.typeUnknownWithError =
        GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR;
}

// A service's or a scheduled task's window station is invisible: a dialog there would wait unseen.
static bool stationVisible(const DialogLibrary& library) {
    const HWINSTA station = library.processWindowStation();
    USEROBJECTFLAGS flags = {};
    DWORD needed = 0;
    return station != nullptr &&
           library.objectInformation(station, UOI_FLAGS, &flags, sizeof flags, &needed) &&
           (flags.dwFlags & WSF_VISIBLE) != 0;
}

static void showFailureDialog(FailureStream stream, const wchar_t* text) {
    FailureSurroundings surroundings = {};
    readStream(stream, surroundings);
    if (!failureStreamMissing(surroundings)) return;
    const HMODULE user32 = loadSystemLibrary(L"user32.dll");
    DialogLibrary library = {};
    if (user32 == nullptr || !bindExport(library.processWindowStation, user32, "GetProcessWindowStation") ||
        !bindExport(library.objectInformation, user32, "GetUserObjectInformationW") ||
        !bindExport(library.messageBox, user32, "MessageBoxW")) {
        return;
    }
    surroundings.stationVisible = stationVisible(library);
    if (!showsFailureDialog(dialogFeatures, surroundings, text)) return;
    const wchar_t* title = dialogProduct[0] != 0 ? dialogProduct : L"Error";
    library.messageBox(static_cast<HWND>(takeFailureDialogOwner()), text, title, MB_ICONERROR | MB_OK);
}

void showFailuresInDialogs(uint32_t features, const wchar_t* product) {
    dialogFeatures = features;
    dialogProduct = product;
    failureDialog = showFailureDialog;
}
