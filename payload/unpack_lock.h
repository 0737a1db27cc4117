#pragma once
// Launchers that share an extraction directory unpack one after the other. Without this, a second
// launcher started while the first is still writing would find half-written files, truncate and
// rewrite them under the first one, or fail to open the program the first one has already started.
// With it, the second one waits and then finds every checksum equal.

#include "base/unique_handle.h"

// Owns the directory's lock; releases it when it goes out of scope.
struct UnpackLock {
    UniqueKernelHandle mutex;
    UnpackLock() = default;
    UnpackLock(UnpackLock&&) = default;
    ~UnpackLock();
};

// Waits for the lock of extractionDirectory. A lock that can't be made is not waited for: the
// launcher then unpacks as it would alone.
UnpackLock lockExtractionDirectory();
