#include <windows.h>

#include "base/launcher_state.h"
#include "removal/in_use.h"

// Whether this start's in-use object is its user's own; written and read on the main thread only.
static bool inUseMarked;

void inUseObjectName(const wchar_t* directory, wchar_t (&name)[kObjectNameCapacity]) {
    directoryObjectName(L"Global\\TarvosOnefile-InUse-", directory, name);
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
