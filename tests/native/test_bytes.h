#pragma once
// Reproducible test content, shared by the launcher-code and the packer tests.

#include <cstddef>
#include <cstdint>
#include <string>

inline uint32_t nextXorshift(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Bytes that don't compress.
inline std::string noiseBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed == 0 ? 1 : seed;
    for (char& c : bytes) c = static_cast<char>(nextXorshift(state) >> 24);
    return bytes;
}

// Bytes that compress well but not to nothing.
inline std::string textBytes(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"module ", "import ", "resource ", "library ", "symbol ", "table\n"};
    std::string bytes;
    uint32_t state = seed == 0 ? 1 : seed;
    while (bytes.size() < size) bytes += kWords[nextXorshift(state) % 6];
    bytes.resize(size);
    return bytes;
}
