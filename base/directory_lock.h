#pragma once
// An extraction directory's lock. Launchers that share an extraction directory unpack one after the
// other. Without this, a second launcher started while the first is still writing would find
// half-written files, truncate and rewrite them under the first one, or fail to open the program the
// first one has already started. With it, the second one waits and then finds every checksum equal.
// A launcher that removes unused versions takes another directory's lock too, and removes the directory
// only while it holds it (removal/removal.h).
//
// The lock is a named object, and anyone may make an object of a given name first. So an object that
// was there already counts as this launcher's own only when the current user made it: another user's
// lock is waited for only for a while, and never lets a directory be removed.

#include "base/unique_handle.h"

// Owns a directory's lock; releases it when it goes out of scope. Empty when the lock is not held.
struct DirectoryLock {
    UniqueKernelHandle mutex;
    DirectoryLock() = default;
    DirectoryLock(DirectoryLock&&) = default;
    ~DirectoryLock();
};

// How long a start waits for a lock that isn't the current user's, or for a name it may not use at
// all, before it unpacks without the lock: what a squatter can cost each start. Going on risks what the
// lock is for, should the other object be a launcher's after all (another user's, unpacking into the
// same shared directory): files written over each other's, and a start that fails to open a file the
// other one holds.
constexpr unsigned long kForeignLockMilliseconds = 5000;

// Waits for the lock of extractionDirectory: for as long as it takes when it is the current user's,
// up to kForeignLockMilliseconds when it is someone else's. A lock that can't be made or had is not
// waited for any longer: the launcher then unpacks as it would alone.
DirectoryLock lockExtractionDirectory();

// Takes the lock of `directory` (a full path) only when no one holds it and it is the current user's;
// otherwise an empty lock.
DirectoryLock tryLockDirectory(const wchar_t* directory);

// The names of a directory's objects, its lock's and any other's (`prefix` and a hash of the path): the
// case of letters doesn't count, as for the file system.
constexpr size_t kObjectNameCapacity = 64;
void directoryObjectName(const wchar_t* prefix, const wchar_t* directory,
                         wchar_t (&name)[kObjectNameCapacity]);
void unpackLockName(const wchar_t* directory, wchar_t (&name)[kObjectNameCapacity]);

// Whether the named object behind `object` (a handle with READ_CONTROL) was made by the current user:
// its owner is the user, or the owner the user's token gives what it makes (the Administrators group
// for an elevated administrator). Under Wine an object made without a security descriptor has no owner
// at all; Windows always gives one, so that counts as the current user's too. False when the owner
// can't be read.
bool ownedByCurrentUser(HANDLE object);
