#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "base/environment.h"
#include "base/failure.h"
#include "base/launcher_state.h"
#include "base/wide_text.h"

static wchar_t environmentValue[kEnvironmentValueCapacity];

// Widens an ASCII name byte by byte with the runtime's multibyte conversion in its default locale.
static void widenName(const char* name, wchar_t (&wide)[kEnvironmentNameCapacity]) {
    size_t length = 0;
    for (; *name != 0; ++name) {
        wchar_t unit = 0;
        if (mbtowc(&unit, name, 1) != 1) capacityOverflow();
        length = appendUnits(wide, kEnvironmentNameCapacity, length, &unit, 1);
    }
    wide[length] = 0;
}

wchar_t* getEnvironmentCopy(const char* name) {
    wchar_t wideName[kEnvironmentNameCapacity];
    widenName(name, wideName);
    const DWORD length = GetEnvironmentVariableW(wideName, environmentValue, kEnvironmentValueCapacity);
    // 0 is a missing or empty variable; a length of the capacity or more is a value that didn't fit.
    if (length == 0 || length >= kEnvironmentValueCapacity) return nullptr;
    return _wcsdup(environmentValue);
}

void setEnvironment(const char* name, const wchar_t* value) {
    wchar_t wideName[kEnvironmentNameCapacity];
    widenName(name, wideName);
    SetEnvironmentVariableW(wideName, value);
}

void unsetEnvironment(const char* name) {
    wchar_t wideName[kEnvironmentNameCapacity];
    widenName(name, wideName);
    SetEnvironmentVariableW(wideName, nullptr);
}
