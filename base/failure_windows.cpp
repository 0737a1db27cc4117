// The failure operations that need the system: its text for an error code, and paths and templates
// written the way the stream that carries them can show them.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/failure.h"
#include "base/failure_dialog.h"
#include "base/launcher_state.h"

// Units converted at a time; a text longer than this (a template can be) goes out in several writes.
constexpr size_t kConvertedUnits = 1024;
// Bytes a UTF-16 unit can take in an ANSI code page: three in UTF-8, the widest of them.
constexpr size_t kBytesPerUnit = 3;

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
static void writeInCodePage(FILE* stream, const wchar_t* text) {
    char bytes[kConvertedUnits * kBytesPerUnit];
    for (size_t left = wcslen(text), units = 0; left > 0; text += units, left -= units) {
        units = pieceLength(text, left);
        const int count = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(units), bytes, sizeof bytes,
                                              nullptr, nullptr);
        if (count > 0) fwrite(bytes, 1, static_cast<size_t>(count), stream);
    }
}

// A console takes UTF-16 as it is and shows every character its font has, whatever its code page.
static void writeToConsole(HANDLE console, const wchar_t* text) {
    for (size_t left = wcslen(text), units = 0; left > 0; text += units, left -= units) {
        units = pieceLength(text, left);
        DWORD written = 0;
        WriteConsoleW(console, text, static_cast<DWORD>(units), &written, nullptr);
    }
}

// Writes `format` to standard error with `text` in place of its "%s": as wide text when the stream is
// a console, in the ANSI code page otherwise (a pipe or a file, where bytes are all there is).
static void writeNaming(const char* format, const wchar_t* text) {
    const char* mark = strstr(format, "%s");
    fwrite(format, 1, static_cast<size_t>(mark - format), stderr);
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr)));
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        // The runtime's buffer, if any, goes out before the text that bypasses it.
        fflush(stderr);
        writeToConsole(handle, text);
    } else {
        writeInCodePage(stderr, text);
    }
    fputs(mark + 2, stderr);
    offerFailureText(FailureStream::kError, format, text);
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
    // The text's storage is not released: the process ends right after.
    fprintf(stderr, kFormatSystemError, message, static_cast<long>(static_cast<int>(code)), shown);
    offerSystemErrorText(message, code, shown);
}

void reportSystemFailure(const char* message, unsigned long code) {
    describeSystemError(message, code);
    exit(kFailureExitStatus);
}
