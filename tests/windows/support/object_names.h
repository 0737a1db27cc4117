#pragma once
// The names of a directory's lock and in-use object, as the launcher's code gives them.
#include <string>

#include "base/directory_lock.h"
#include "removal/in_use.h"

inline std::wstring lockNameOf(const std::wstring& directory) {
    wchar_t name[kObjectNameCapacity];
    unpackLockName(directory.c_str(), name);
    return name;
}

inline std::wstring inUseNameOf(const std::wstring& directory) {
    wchar_t name[kObjectNameCapacity];
    inUseObjectName(directory.c_str(), name);
    return name;
}
