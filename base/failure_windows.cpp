// The launcher's failure operations, linked instead of base/failure.cpp. Each failure's whole text is
// composed in one buffer from its definition in failure_messages.cpp, then leaves the process through
// writeFailureText, the one place that knows how each stream takes text. The text goes out in one
// write where the runtime allows, so a reader of the stream never sees half a line.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/failure.h"
#include "base/failure_dialog.h"
#include "base/launcher_state.h"
#include "base/number_text.h"
#include "base/settings_area.h"

// Units converted at a time; a text longer than this (a template can be) goes out in several writes.
constexpr size_t kConvertedUnits = 1024;
// Bytes a UTF-16 unit can take in an ANSI code page: three in UTF-8, the widest of them.
constexpr size_t kBytesPerUnit = 3;

// Room for a format's own text, a message and a code, besides the longest text filled in.
constexpr size_t kFormatRoom = 256;
// FormatMessage writes at most 64 KB; the widest filled-in texts are a template and a path.
constexpr size_t kNarrowTextCapacity = 65536 + kFormatRoom;
constexpr size_t kWideTextCapacity =
    (kTemplateSettingUnits > kPathCapacity ? kTemplateSettingUnits : kPathCapacity) + kFormatRoom;

// Static, not on the stack: a failure ends the process, and only the main thread reports one.
static char narrowText[kNarrowTextCapacity];
static wchar_t wideText[kWideTextCapacity];

// puts's line: the message and a newline.
static const char kLineOfMessage[] = "%s\n";

// Fills `format` into `text`: each "%s" takes the next of `texts`, "%ld" takes `code` in decimal.
template <typename Unit>
static void fillFormat(Unit* text, size_t capacity, const char* format, const Unit* const* texts, long code) {
    size_t length = 0;
    for (const char* c = format; *c != 0; ++c) {
        if (c[0] == '%' && c[1] == 's') {
            for (const Unit* unit = *texts++; *unit != 0; ++unit) {
                if (length + 1 >= capacity) capacityOverflow();
                text[length++] = *unit;
            }
            ++c;
        } else if (strncmp(c, "%ld", 3) == 0) {
            length += formatDecimal(text + length, capacity - length, code);
            c += 2;
        } else {
            if (length + 1 >= capacity) capacityOverflow();
            text[length++] = Unit(static_cast<unsigned char>(*c));
        }
    }
    text[length] = 0;
}

static FILE* fileOf(FailureStream stream) {
    return stream == FailureStream::kOutput ? stdout : stderr;
}

// The next piece of `text` (`left` units) to write at once; a surrogate pair stays in one piece.
static size_t pieceLength(const wchar_t* text, size_t left) {
    size_t units = left < kConvertedUnits ? left : kConvertedUnits;
    if (units < left && IS_HIGH_SURROGATE(text[units - 1])) --units;
    return units;
}

// Writes `text` in the process's ANSI code page, the bytes the system's own ANSI functions give for
// it, so that a program or a log reading the stream decodes it as it decodes any other Windows
// output. A character the code page lacks becomes its nearest equivalent or '?', never the end of
// the text. ASCII stays as it is in every ANSI code page.
static void writeInCodePage(FILE* file, const wchar_t* text) {
    char bytes[kConvertedUnits * kBytesPerUnit];
    for (size_t left = wcslen(text), units = 0; left > 0; text += units, left -= units) {
        units = pieceLength(text, left);
        const int count = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(units), bytes, sizeof bytes,
                                              nullptr, nullptr);
        if (count > 0) fwrite(bytes, 1, static_cast<size_t>(count), file);
    }
}

static void writeUnitsToConsole(HANDLE console, const wchar_t* text, size_t left) {
    for (size_t units = 0; left > 0; text += units, left -= units) {
        units = pieceLength(text, left);
        DWORD written = 0;
        WriteConsoleW(console, text, static_cast<DWORD>(units), &written, nullptr);
    }
}

// A console takes UTF-16 as it is and shows every character its font has, whatever its code page.
// The runtime's text mode ends a line with "\r\n" on every other path; so does this one.
static void writeToConsole(HANDLE console, const wchar_t* text) {
    for (const wchar_t* end = wcschr(text, L'\n'); end != nullptr; end = wcschr(text, L'\n')) {
        writeUnitsToConsole(console, text, static_cast<size_t>(end - text));
        writeUnitsToConsole(console, L"\r\n", 2);
        text = end + 1;
    }
    writeUnitsToConsole(console, text, wcslen(text));
}

// Writes a failure's complete text of bytes, as they are, to its stream.
static void writeFailureText(FailureStream stream, const char* text) {
    fwrite(text, 1, strlen(text), fileOf(stream));
    // With --failure-dialog, also where a person sees it when the stream leads nowhere.
    offerFailureText(stream, text, nullptr);
}

// Writes a failure's complete wide text to its stream: as UTF-16 when the stream is a console, in the
// ANSI code page otherwise (a pipe or a file, where bytes are all there is).
static void writeFailureText(FailureStream stream, const wchar_t* text) {
    FILE* file = fileOf(stream);
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        // The runtime's buffer, if any, goes out before the text that bypasses it.
        fflush(file);
        writeToConsole(handle, text);
    } else {
        writeInCodePage(file, text);
    }
    offerFailureText(stream, "%s", text);
}

// Writes `format` to standard error with `text` in place of its "%s".
static void writeNaming(const char* format, const wchar_t* text) {
    const wchar_t* const texts[] = {text};
    fillFormat(wideText, kWideTextCapacity, format, texts, 0);
    writeFailureText(FailureStream::kError, wideText);
}

void prepareStandardStreams() {
    setvbuf(stderr, nullptr, _IONBF, 0);
}

void reportFailure(const char* message) {
    const char* const texts[] = {message};
    fillFormat(narrowText, kNarrowTextCapacity, kLineOfMessage, texts, 0);
    writeFailureText(FailureStream::kOutput, narrowText);
    exit(kFailureExitStatus);
}

void capacityOverflow() {
    abort();
}

void failOpenForWriting() {
    writeNaming(kFormatOpenForWriting, targetPath);
    exit(kFailureExitStatus);
}

void failTemplateExpansion(const wchar_t* templateText) {
    writeNaming(kFormatTemplateExpansion, templateText);
    abort();
}

void describeSystemError(const char* message, unsigned long code) {
    char* text = nullptr;
    // Always US English, so that messages read the same on every system; there is deliberately no
    // second request in the user's language.
    const DWORD flags =
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
    const DWORD length =
        FormatMessageA(flags, nullptr, code, 0x409, reinterpret_cast<char*>(&text), 0, nullptr);
    const char* shown = kNoSystemText;
    if (length != 0 && text != nullptr) {
        size_t end = strlen(text);
        while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
        text[end] = 0;
        shown = text;
    }
    // The code as the signed 32-bit value it is often read as (an HRESULT is negative).
    const char* const texts[] = {message, shown};
    fillFormat(narrowText, kNarrowTextCapacity, kFormatSystemError, texts, static_cast<int>(code));
    // The text's storage is not released: the process ends right after.
    writeFailureText(FailureStream::kError, narrowText);
}

void reportSystemFailure(const char* message, unsigned long code) {
    describeSystemError(message, code);
    exit(kFailureExitStatus);
}
