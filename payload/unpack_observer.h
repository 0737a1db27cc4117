#pragma once
// What follows a start's unpacking besides the extraction itself (the launcher's progress window and
// its version marker), handed to the unpacking as one observer by the main sequence. A member may be
// null. Every call is on the main thread; `begun` comes before the first entry and `ended` after the
// last, both while the extraction directory's lock is held.

#include <cstdint>

// The decoding's progress: `consumed` of the container's `total` bytes.
using DecodeProgress = void (*)(uint64_t consumed, uint64_t total);

struct UnpackObserver {
    void (*begun)();
    // A start that looks before it decodes (payload/entries_in_place.h): `done` of `count` entries
    // looked at.
    void (*checked)(uint32_t done, uint32_t count);
    // While decoding: after every chunk of an entry's data and every entry, and at least every
    // kWaitingLookMilliseconds while the main thread waits for the writers (payload/parallel_unpack.h).
    DecodeProgress decoded;
    // Each entry of the container, in container order: from the entries' table when nothing is decoded,
    // otherwise as its header is read.
    void (*listed)(const wchar_t* name, uint64_t size, uint32_t checksum);
    void (*ended)();
};
