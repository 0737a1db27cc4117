#pragma once
// Launchers that share an extraction directory unpack one after the other. Without this, a second
// launcher started while the first is still writing would find half-written files, truncate and
// rewrite them under the first one, or fail to open the program the first one has already started.
// With it, the second one waits and then finds every checksum equal.
//
// A launcher that removes unused versions also says, for as long as its application runs, that its
// directory is in use, and removes another directory only while it holds that directory's lock.
//
// Both are named objects, and anyone may make an object of a given name first. So an object that was
// there already counts as this launcher's own only when the current user made it: another user's lock
// is waited for only for a while, and never lets a directory be removed; an in-use object that isn't
// this user's own can keep a directory from being removed, never make one removable.

#include "base/unique_handle.h"

// Owns the directory's lock; releases it when it goes out of scope. Empty when the lock is not held.
struct UnpackLock {
    UniqueKernelHandle mutex;
    UnpackLock() = default;
    UnpackLock(UnpackLock&&) = default;
    ~UnpackLock();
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
UnpackLock lockExtractionDirectory();

// Takes the lock of `directory` (a full path) only when no one holds it and it is the current user's;
// otherwise an empty lock.
UnpackLock tryLockDirectory(const wchar_t* directory);

// The names of a directory's objects: the case of letters doesn't count, as for the file system.
constexpr size_t kObjectNameCapacity = 64;
void unpackLockName(const wchar_t* directory, wchar_t (&name)[kObjectNameCapacity]);
void inUseObjectName(const wchar_t* directory, wchar_t (&name)[kObjectNameCapacity]);

// Whether the named object behind `object` (a handle with READ_CONTROL) was made by the current user:
// its owner is the user, or the owner the user's token gives what it makes (the Administrators group
// for an elevated administrator). Under Wine an object made without a security descriptor has no owner
// at all; Windows always gives one, so that counts as the current user's too. False when the owner
// can't be read.
bool ownedByCurrentUser(HANDLE object);

// Makes the object that tells other launchers extractionDirectory is in use, before anything touches
// the directory. Its handle stays open until the process ends, and is inherited by the application
// and by those of its own children that inherit handles, so the directory counts as in use while any
// of them runs. Its name is in the Global namespace, which every session of the user sees. A failure
// (the name someone else's) goes unnoticed here: see holdDirectoryOpenUnlessMarked().
void holdDirectoryInUse();

// With extractionDirectory's lock held, once the directory exists: when holdDirectoryInUse() couldn't
// make the object the current user's own, keeps the directory open instead, without sharing its
// deletion, until the process ends (the application inherits it too), so that no remover can rename it
// away while the version runs, whatever becomes of the other object.
void holdDirectoryOpenUnlessMarked();

// Whether some process holds the in-use object of `directory` (a full path); also true when the object
// exists but can't be opened, for instance another user's.
bool directoryInUse(const wchar_t* directory);
