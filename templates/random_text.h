#pragma once
// The 11-character random text of {RANDOM}: eight bytes from a 32-bit xorshift generator, written in
// the base64url alphabet without padding. Platform-free, so that known seeds give known texts in tests.

#include <cstddef>
#include <cstdint>

constexpr size_t kRandomTextLength = 11;

// Mixes the process id, the address of the variable that received the counter reading and the reading
// itself into a seed that is never 0 (0 would keep the generator at 0 for ever).
uint32_t deriveRandomSeed(uint32_t processId, uint64_t counterAddress, uint64_t counter);

// Writes the 11 characters for `seed` and a terminator into `text`.
void encodeRandomText(uint32_t seed, wchar_t (&text)[kRandomTextLength + 1]);
