#include <windows.h>

#include <cstdint>

#include "base/directory_lock.h"
#include "base/launcher_state.h"
#include "base/number_text.h"
#include "base/wide_text.h"

// The name stands for the directory as the file system sees it: letter case doesn't count, and an
// object name can't hold the path itself ("\" separates namespaces in object names).
void directoryObjectName(const wchar_t* prefix, const wchar_t* directory,
                         wchar_t (&name)[kObjectNameCapacity]) {
    // On the stack: the removal thread names other directories while the main thread waits.
    wchar_t upper[kPathCapacity];
    // LCMapStringW is kernel32's: the launcher loads no user32 for this.
    const int mapped = LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, directory, -1, upper, kPathCapacity);
    const unsigned long long hash = textHash(mapped == 0 ? directory : upper);
    // The prefix and sixteen hexadecimal digits, zeros in front.
    const size_t length = copyText(name, kObjectNameCapacity, prefix);
    formatHex(name + length, kObjectNameCapacity - length, hash, 16);
}

void unpackLockName(const wchar_t* directory, wchar_t (&name)[kObjectNameCapacity]) {
    directoryObjectName(L"Local\\TarvosOnefile-", directory, name);
}

// Whether `sid` is one the current user's token makes objects with. Stack buffers only: the removal
// thread asks too, and may be stopped anywhere.
static bool isCurrentUser(PSID sid) {
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return false;
    const UniqueKernelHandle token(opened);
    alignas(8) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size) &&
        EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, sid))
        return true;
    return GetTokenInformation(token.get(), TokenOwner, buffer, sizeof buffer, &size) &&
           EqualSid(reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner, sid);
}

bool ownedByCurrentUser(HANDLE object) {
    // A descriptor of the owner alone: a header and one SID.
    alignas(8) unsigned char descriptor[SECURITY_DESCRIPTOR_MIN_LENGTH + SECURITY_MAX_SID_SIZE];
    DWORD needed = 0;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetKernelObjectSecurity(object, OWNER_SECURITY_INFORMATION, descriptor, sizeof descriptor,
                                 &needed) ||
        !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted))
        return false;
    return owner == nullptr || isCurrentUser(owner);
}

// WAIT_ABANDONED: a launcher ended while unpacking; its partial files differ in checksum and are
// rewritten by the next unpacking, so going on is right.
static bool acquire(DirectoryLock& lock, DWORD milliseconds) {
    const DWORD waited = WaitForSingleObject(lock.mutex.get(), milliseconds);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return true;
    lock.mutex.reset();
    return false;
}

// Opens or makes the lock of `name`. @return whether it is the current user's; `error` is what
// CreateMutexW left, ERROR_ALREADY_EXISTS for a lock that was there.
static bool openLock(const wchar_t* name, DirectoryLock& lock, DWORD& error) {
    SetLastError(ERROR_SUCCESS);
    lock.mutex.reset(CreateMutexW(nullptr, FALSE, name));
    error = GetLastError();
    return lock.mutex && (error != ERROR_ALREADY_EXISTS || ownedByCurrentUser(lock.mutex.get()));
}

static DWORD millisecondsLeft(ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

DirectoryLock lockExtractionDirectory() {
    wchar_t name[kObjectNameCapacity];
    unpackLockName(extractionDirectory, name);
    const ULONGLONG deadline = GetTickCount64() + kForeignLockMilliseconds;
    for (;;) {
        DirectoryLock lock;
        DWORD error = ERROR_SUCCESS;
        // The user's own lock: a slow first unpack of the user's other start is worth waiting for.
        const bool ours = openLock(name, lock, error);
        if (lock.mutex) {
            acquire(lock, ours ? INFINITE : millisecondsLeft(deadline));
            return lock;
        }
        // An object of that name this user may not open, or one of another kind: it can't be waited
        // on, only looked for again until it has gone.
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_INVALID_HANDLE) ||
            millisecondsLeft(deadline) == 0)
            return lock;
        Sleep(50);
    }
}

DirectoryLock tryLockDirectory(const wchar_t* directory) {
    wchar_t name[kObjectNameCapacity];
    unpackLockName(directory, name);
    DirectoryLock lock;
    DWORD error = ERROR_SUCCESS;
    if (!openLock(name, lock, error)) {
        lock.mutex.reset();
        return lock;
    }
    acquire(lock, 0);
    return lock;
}

DirectoryLock::~DirectoryLock() {
    if (mutex) ReleaseMutex(mutex.get());
}
