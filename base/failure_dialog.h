#pragma once
// A failure's text in a message box as well, for launchers made with kFeatureFailureDialog: a launcher
// started by a double click has no standard streams, and its message would go nowhere. Shown only
// when the stream the text belongs to is missing and someone can see the desktop: a launcher run by a
// service or a scheduled task has no streams either, and its dialog would wait where nobody looks.
// Platform-free: the decision and the text; failure_dialog_windows.cpp asks the system and shows it.

#include <cstddef>
#include <cstdint>

// The stream a failure's text belongs to: standard output for reportFailure, standard error otherwise.
enum class FailureStream { kOutput, kError };

// What the system says about that stream and the session.
struct FailureSurroundings {
    bool handlePresent;         // the standard handle is neither null nor INVALID_HANDLE_VALUE
    bool typeUnknownWithError;  // its file type is unknown, and asking for it failed
    bool stationVisible;        // the process's window station is visible (WSF_VISIBLE)
};

// True when a stream of these surroundings leads nowhere: no handle, or one the system can't place (no
// console, no pipe, no file).
bool failureStreamMissing(const FailureSurroundings& surroundings);

// True when a failure with `text` shows it in a dialog: the setting is among `features`, the text is
// not empty, its stream is missing and the window station is visible.
bool showsFailureDialog(uint32_t features, const FailureSurroundings& surroundings, const wchar_t* text);

// Terminator included: a template of kTemplateSettingUnits units and the message around it.
constexpr size_t kFailureTextCapacity = 8192 + 256;

// Set by a launcher made with the setting (launcherMain), null otherwise: shows `text`, the whole
// failure text without its final newline, when showsFailureDialog says so, and returns after OK.
extern void (*failureDialog)(FailureStream stream, const wchar_t* text);

// Sets failureDialog to the launcher's own (failure_dialog_windows.cpp), for a launcher made with
// `features`, whose dialogs bear `product` as their title (when it isn't empty).
void showFailuresInDialogs(uint32_t features, const wchar_t* product);

// The progress window as the dialog's owner, handed between the window's thread and a failing main
// thread: the window offers itself (an HWND) before it is shown and withdraws before it goes; a failure
// takes the owner once, right before its dialog, after which no window is offered any more, so that no
// window the dialog doesn't own appears beside it. @return false when a failure's dialog has begun.
bool offerFailureDialogOwner(void* window);
void withdrawFailureDialogOwner(void* window);
// @return the window offered and not withdrawn, or null.
void* takeFailureDialogOwner();

// Hands a failure's whole text, as its stream got it, to failureDialog, if set: `format` with `named` in
// place of its first "%s" (a message without one, and a null `named`, stay as they are); a text longer than
// kFailureTextCapacity is cut rather than ending the process.
void offerFailureText(FailureStream stream, const char* format, const wchar_t* named);

// Composes what offerFailureText hands on, into `text` (kFailureTextCapacity units). The final
// newline, if any, is left out.
void composeFailureText(wchar_t* text, const char* format, const wchar_t* named);
