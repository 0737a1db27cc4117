#pragma once
// The container blob, placed in the launcher's read-only data by a generated assembler source
// (resources/payload.S.in, configured by tarvos_add_launcher() in cmake/TarvosOnefile.cmake): its
// start and its 64-bit length are link-time constants.

#include <cstdint>

extern "C" const unsigned char tarvosPayloadStart[];
extern "C" const uint64_t tarvosPayloadLength;
