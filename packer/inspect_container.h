#pragma once
// Reading a container back: its records, and whether bytes hold one.

#include <cstdint>
#include <string>
#include <vector>

#include "payload/payload_stream.h"

// The shared record reader over a stream of the command's own, freed on every way out.
struct OwnedPayloadStream {
    PayloadStream stream{};
    OwnedPayloadStream() = default;
    OwnedPayloadStream(const OwnedPayloadStream&) = delete;
    OwnedPayloadStream& operator=(const OwnedPayloadStream&) = delete;
    ~OwnedPayloadStream() { closePayloadStream(stream); }
};

struct ListedEntry {
    std::u16string name;
    uint64_t size = 0;
    uint32_t storedChecksum = 0;
    uint32_t dataChecksum = 0;  // the same convention, computed from the data while listing
    bool complete = true;       // false: its data is damaged or cut short (the last entry, then)
};

struct ContainerListing {
    uint64_t blobOffset = 0;  // where the blob starts in the file
    uint64_t blobLength = 0;
    int windowLog = 0;
    std::vector<ListedEntry> entries;
    std::vector<unsigned char> firstHead;  // the first entry's first kFirstHeadSize bytes, or all of it
};

// What a listing keeps of its first entry, the program a launcher starts: enough for its PE headers.
constexpr size_t kFirstHeadSize = 4096;

// Whether a whole blob starts at `offset`: the signature, one frame, the zero bytes and a closing count
// that names the bytes before it. @return its `length`.
bool blobAt(const std::vector<unsigned char>& bytes, uint64_t offset, uint64_t& length);

// Finds the blob in `bytes` (a blob on its own, or a launcher image). @return false when there is none.
bool locateBlob(const std::vector<unsigned char>& bytes, uint64_t& offset, uint64_t& length);

// Decodes the blob at `offset` and reads every record. @return false with what is wrong in `error`;
// `listing` then holds the records read before, and the one whose data is damaged, as a launcher would
// have unpacked them.
bool readContainer(const std::vector<unsigned char>& bytes, uint64_t offset, uint64_t length,
                   ContainerListing& listing, std::string& error);
