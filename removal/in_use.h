#pragma once
// The object that says a version's directory is in use. A launcher that removes unused versions makes
// it for its own directory for as long as its application runs, and removes another directory only
// when that directory has none (under its lock, base/directory_lock.h).
//
// It is a named object, and anyone may make an object of a given name first: an in-use object that
// isn't this user's own can keep a directory from being removed, never make one removable.

#include "base/directory_lock.h"

void inUseObjectName(const wchar_t* directory, wchar_t (&name)[kObjectNameCapacity]);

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
