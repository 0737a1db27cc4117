#pragma once
// The hash that ties a launcher's container to its entries' table: XXH64 with seed 0 over the
// container's bytes (all of them: signature, frame, zero bytes, closing count) followed by the
// table's. It covers every byte the launcher would decode, so a start that finds the hash the command
// stored knows what decoding would give without decoding. Computed with the xxHash that zstd's library
// carries (its frames' checksums), which every build of this project compiles from the same sources:
// the command and the launcher compute it with the same code. Platform-free.

#include <cstdint>

uint64_t containerTableHash(const unsigned char* container, uint64_t containerLength,
                            const unsigned char* table, uint64_t tableLength);
