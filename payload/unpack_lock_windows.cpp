#include <windows.h>

#include <cstdint>

#include "base/launcher_state.h"
#include "base/number_text.h"
#include "base/wide_text.h"
#include "payload/unpack_lock.h"

// Whether this start's in-use object is its user's own; written and read on the main thread only.
static bool inUseMarked;

// The name stands for the directory as the file system sees it: letter case doesn't count, and an
// object name can't hold the path itself ("\" separates namespaces in object names).
static void objectNameFor(const wchar_t* prefix, const wchar_t* directory,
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
    objectNameFor(L"Local\\TarvosOnefile-", directory, name);
}

void inUseObjectName(const wchar_t* directory, wchar_t (&name)[kObjectNameCapacity]) {
    objectNameFor(L"Global\\TarvosOnefile-InUse-", directory, name);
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
static bool acquire(UnpackLock& lock, DWORD milliseconds) {
    const DWORD waited = WaitForSingleObject(lock.mutex.get(), milliseconds);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return true;
    lock.mutex.reset();
    return false;
}

// Opens or makes the lock of `name`. @return whether it is the current user's; `error` is what
// CreateMutexW left, ERROR_ALREADY_EXISTS for a lock that was there.
static bool openLock(const wchar_t* name, UnpackLock& lock, DWORD& error) {
    SetLastError(ERROR_SUCCESS);
    lock.mutex.reset(CreateMutexW(nullptr, FALSE, name));
    error = GetLastError();
    return lock.mutex && (error != ERROR_ALREADY_EXISTS || ownedByCurrentUser(lock.mutex.get()));
}

static DWORD millisecondsLeft(ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

UnpackLock lockExtractionDirectory() {
    wchar_t name[kObjectNameCapacity];
    unpackLockName(extractionDirectory, name);
    const ULONGLONG deadline = GetTickCount64() + kForeignLockMilliseconds;
    for (;;) {
        UnpackLock lock;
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

UnpackLock tryLockDirectory(const wchar_t* directory) {
    wchar_t name[kObjectNameCapacity];
    unpackLockName(directory, name);
    UnpackLock lock;
    DWORD error = ERROR_SUCCESS;
    if (!openLock(name, lock, error)) {
        lock.mutex.reset();
        return lock;
    }
    acquire(lock, 0);
    return lock;
}

UnpackLock::~UnpackLock() {
    if (mutex) ReleaseMutex(mutex.get());
}

void holdDirectoryInUse() {
    wchar_t name[kObjectNameCapacity];
    inUseObjectName(extractionDirectory, name);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    SetLastError(ERROR_SUCCESS);
    // Never closed: the process's end closes it. Someone else's object, once opened, stays there as long
    // as this handle does; but only one of the user's own is sure to be there when removers look.
    const HANDLE event = CreateEventW(&inherited, TRUE, FALSE, name);
    inUseMarked = event != nullptr && (GetLastError() != ERROR_ALREADY_EXISTS || ownedByCurrentUser(event));
}

void holdDirectoryOpenUnlessMarked() {
    if (inUseMarked) return;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    // Never closed. Reading its entries takes part in sharing, where attributes alone would not: a
    // remover's open for renaming the directory, which asks for DELETE, fails while this is open.
    CreateFileW(extractionDirectory, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool directoryInUse(const wchar_t* directory) {
    wchar_t name[kObjectNameCapacity];
    inUseObjectName(directory, name);
    const UniqueKernelHandle held(OpenEventW(SYNCHRONIZE, FALSE, name));
    return held || GetLastError() != ERROR_FILE_NOT_FOUND;
}
