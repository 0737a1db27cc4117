/*
 * Turns three run-dependent numbers into a 32-bit seed and expands a seed into fixed-length text;
 * no state outlives a call, so equal seeds give equal texts.
 */
#include "templates/random_text.h"

static const char kBase64UrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

uint32_t deriveRandomSeed(uint32_t processId, uint64_t counterAddress, uint64_t counter) {
    const uint32_t addressLow = static_cast<uint32_t>(counterAddress);
    uint32_t seed = processId ^ static_cast<uint32_t>(counterAddress >> 32) ^
                    static_cast<uint32_t>(counter >> 32) ^ static_cast<uint32_t>(counter);
    // XOR gives 0 exactly when both sides are equal, so that one case returns 1 instead.
    return seed == addressLow ? 1 : seed ^ addressLow;
}

static uint32_t xorshift32(uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

void encodeRandomText(uint32_t seed, wchar_t (&text)[kRandomTextLength + 1]) {
    unsigned b[8];
    for (unsigned& byte : b) {
        seed = xorshift32(seed);
        byte = seed & 0xFF;
    }
    // Ten 6-bit groups take 60 of the 64 bits; the last 4 bits are shifted up by 2, so the final
    // index is a multiple of 4, at most 60.
    const unsigned indices[kRandomTextLength] = {
        b[0] >> 2,
        (b[0] & 3) << 4 | b[1] >> 4,
        (b[1] & 15) << 2 | b[2] >> 6,
        b[2] & 63,
        b[3] >> 2,
        (b[3] & 3) << 4 | b[4] >> 4,
        (b[4] & 15) << 2 | b[5] >> 6,
        b[5] & 63,
        b[6] >> 2,
        (b[6] & 3) << 4 | b[7] >> 4,
        (b[7] & 15) << 2,
    };
    for (size_t i = 0; i < kRandomTextLength; ++i)
        text[i] = static_cast<wchar_t>(kBase64UrlAlphabet[indices[i]]);
    text[kRandomTextLength] = 0;
}
