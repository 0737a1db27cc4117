#include "base/failure_dialog.h"

#include <atomic>

#include "base/settings_area.h"
#include "base/wide_text.h"

void (*failureDialog)(FailureStream stream, const wchar_t* text);

// The owner's slot: null, the window offered, or kTaken once a failure has taken it.
static char takenMark;
static void* const kTaken = &takenMark;
static std::atomic<void*> failureDialogOwner;

bool offerFailureDialogOwner(void* window) {
    void* expected = nullptr;
    return failureDialogOwner.compare_exchange_strong(expected, window);
}

void withdrawFailureDialogOwner(void* window) {
    void* expected = window;
    failureDialogOwner.compare_exchange_strong(expected, nullptr);
}

void* takeFailureDialogOwner() {
    void* const owner = failureDialogOwner.exchange(kTaken);
    return owner == kTaken ? nullptr : owner;
}

bool failureStreamMissing(const FailureSurroundings& surroundings) {
    return !surroundings.handlePresent || surroundings.typeUnknownWithError;
}

bool showsFailureDialog(uint32_t features, const FailureSurroundings& surroundings, const wchar_t* text) {
    return (features & kFeatureFailureDialog) != 0 && text != nullptr && text[0] != 0 &&
           failureStreamMissing(surroundings) && surroundings.stationVisible;
}

namespace {
// Failure text being composed: what doesn't fit is dropped, since the process is ending anyway.
struct TextBuilder {
    wchar_t* text;
    size_t length;
};
}  // namespace

static void addUnit(TextBuilder& builder, wchar_t unit) {
    appendIfRoom(builder.text, kFailureTextCapacity, builder.length, &unit, 1);
}

static void addWide(TextBuilder& builder, const wchar_t* text) {
    for (; text != nullptr && *text != 0; ++text) addUnit(builder, *text);
}

// A message box shows the text as it is: no line break after it.
static void dropFinalNewline(TextBuilder& builder) {
    if (builder.length > 0 && builder.text[builder.length - 1] == L'\n') builder.text[--builder.length] = 0;
}

void composeFailureText(wchar_t* text, const char* format, const wchar_t* named) {
    text[0] = 0;
    TextBuilder builder = {text, 0};
    for (const char* at = format; *at != 0; ++at) {
        if (named != nullptr && at[0] == '%' && at[1] == 's') {
            addWide(builder, named);
            named = nullptr;
            ++at;
        } else {
            // The launcher's messages are ASCII, and so is the system's text in US English.
            addUnit(builder, static_cast<wchar_t>(static_cast<unsigned char>(*at)));
        }
    }
    dropFinalNewline(builder);
}

static wchar_t offeredText[kFailureTextCapacity];

void offerFailureText(FailureStream stream, const char* format, const wchar_t* named) {
    if (failureDialog == nullptr) return;
    composeFailureText(offeredText, format, named);
    failureDialog(stream, offeredText);
}
