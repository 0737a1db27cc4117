#pragma once
// Launchers that share an extraction directory unpack one after the other. Without this, a second
// launcher started while the first is still writing would find half-written files, truncate and
// rewrite them under the first one, or fail to open the program the first one has already started.
// With it, the second one waits and then finds every checksum equal.
//
// A launcher that removes unused versions also says, for as long as its application runs, that its
// directory is in use, and removes another directory only while it holds that directory's lock.

#include "base/unique_handle.h"

// Owns the directory's lock; releases it when it goes out of scope. Empty when the lock is not held.
struct UnpackLock {
    UniqueKernelHandle mutex;
    UnpackLock() = default;
    UnpackLock(UnpackLock&&) = default;
    ~UnpackLock();
};

// Waits for the lock of extractionDirectory. A lock that can't be made is not waited for: the
// launcher then unpacks as it would alone.
UnpackLock lockExtractionDirectory();

// Takes the lock of `directory` (a full path) only when no one holds it; otherwise an empty lock.
UnpackLock tryLockDirectory(const wchar_t* directory);

// The names of a directory's objects: the case of letters doesn't count, as for the file system.
constexpr size_t kObjectNameCapacity = 64;
void unpackLockName(const wchar_t* directory, wchar_t (&name)[kObjectNameCapacity]);
void inUseObjectName(const wchar_t* directory, wchar_t (&name)[kObjectNameCapacity]);

// Makes the object that tells other launchers extractionDirectory is in use, before anything touches
// the directory. Its handle stays open until the process ends, and is inherited by the application
// and by those of its own children that inherit handles, so the directory counts as in use while any
// of them runs. Its name is in the Global namespace, which every session of the user sees. A failure
// goes unnoticed.
void holdDirectoryInUse();

// Whether some process holds the in-use object of `directory` (a full path); also true when the object
// exists but can't be opened, for instance another user's.
bool directoryInUse(const wchar_t* directory);
