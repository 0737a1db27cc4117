#include <windows.h>

#include <cstdint>
#include <cwchar>

#include "base/launcher_state.h"
#include "base/wide_text.h"
#include "payload/unpack_lock.h"

// The name stands for the directory as the file system sees it: letter case doesn't count, and a
// mutex name can't hold the path itself ("\" separates namespaces in object names).
static void mutexNameFor(const wchar_t* directory, wchar_t (&name)[64]) {
    static wchar_t upper[kPathCapacity];
    // LCMapStringW is kernel32's: the launcher loads no user32 for this.
    const int mapped = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, directory, -1, upper, kPathCapacity);
    if (mapped == 0) copyText(upper, kPathCapacity, directory);
    swprintf(name, 64, L"Local\\TarvosOnefile-%016llx", static_cast<unsigned long long>(textHash(upper)));
}

UnpackLock lockExtractionDirectory() {
    wchar_t name[64];
    mutexNameFor(extractionDirectory, name);
    UnpackLock lock;
    lock.mutex.reset(CreateMutexW(nullptr, FALSE, name));
    if (!lock.mutex) return lock;
    // WAIT_ABANDONED: a launcher ended while unpacking; its partial files differ in checksum and are
    // rewritten now, so going on is right.
    const DWORD waited = WaitForSingleObject(lock.mutex.get(), INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) lock.mutex.reset();
    return lock;
}

UnpackLock::~UnpackLock() {
    if (mutex) ReleaseMutex(mutex.get());
}
