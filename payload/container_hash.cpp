#include "payload/container_hash.h"

#include <cstddef>

// zstd's copy of xxHash, namespaced as zstd's own build compiles it (XXH_NAMESPACE=ZSTD_); the state's
// layout comes with the static declarations, so that it can live on the stack.
#define XXH_STATIC_LINKING_ONLY
#include "common/xxhash.h"

static void addBytes(XXH64_state_t& state, const unsigned char* bytes, uint64_t length) {
    // A length beyond size_t's range (a 32-bit build) goes in pieces.
    constexpr uint64_t kPiece = uint64_t(1) << 30;
    for (uint64_t done = 0; done < length;) {
        const uint64_t piece = length - done < kPiece ? length - done : kPiece;
        XXH64_update(&state, bytes + done, static_cast<size_t>(piece));
        done += piece;
    }
}

uint64_t containerTableHash(const unsigned char* container, uint64_t containerLength,
                            const unsigned char* table, uint64_t tableLength) {
    XXH64_state_t state;
    XXH64_reset(&state, 0);
    addBytes(state, container, containerLength);
    addBytes(state, table, tableLength);
    return XXH64_digest(&state);
}
