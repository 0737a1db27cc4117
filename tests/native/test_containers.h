#pragma once
// Containers made in memory for the reader's tests: record streams byte by byte, zstd frames made by
// libzstd or put together by hand from stored blocks (so that the decoder's output boundaries are known
// exactly), and whole containers written by the packer's own writer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "test_bytes.h"

struct TestRecord {
    std::u16string name;
    std::string data;
    uint32_t checksum = 0;
    uint64_t sizeBeyondTheData = 0;  // added to the size field, for a record that claims more than it has
};

// The decompressed record stream for `records`, ended by the terminator when `terminated`.
std::string recordStream(const std::vector<TestRecord>& records, bool terminated = true);

// One frame of stored (uncompressed) blocks of at most `blockSize` bytes each (at most 131072), with a
// window of 2^windowLog bytes (10 to 31). Empty content gives a frame of headers only.
std::string storedFrame(const std::string& content, size_t blockSize, int windowLog = 17);

// One frame made by libzstd with the container's frame parameters (no content size, no checksum).
std::string compressedFrame(const std::string& content, int level = 3);

// A skippable frame with `size` bytes of user data.
std::string skippableFrame(size_t size);

// The signature, then `frames`, then (when `trailer`) the zero padding and the closing count.
std::string blobAround(const std::string& frames, bool trailer = true);

// A whole container as the packer writes it, through the packer's writer.
std::string writtenContainer(const std::vector<TestRecord>& records, bool terminated = true);

// A name of `units` units, cycling through a few letters.
std::u16string longName(size_t units);
