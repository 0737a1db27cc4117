#include "packer/printable_text.h"

#include <cstdint>

namespace {
bool isBidirectionalControl(uint32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

bool mustEscape(uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || isBidirectionalControl(code) ||
           (code >= 0xD800 && code <= 0xDFFF);
}

// The character at `at`: its code point and its length in bytes, 0 when the byte there starts no
// well-formed one. Surrogates are taken as characters: a lone one is what a UTF-16 name holding it
// becomes (utf16ToUtf8), and it is shown as the unit it was.
size_t readCharacter(const std::string& text, size_t at, uint32_t& code) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    uint32_t lowest = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        code = lead & 0x1F, length = 2, lowest = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        code = lead & 0x0F, length = 3, lowest = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        code = lead & 0x07, length = 4, lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    return code < lowest || code > 0x10FFFF ? 0 : length;
}

void appendEscape(std::string& out, char kind, uint32_t value, int digits) {
    static const char kHex[] = "0123456789abcdef";
    out += '\\';
    out += kind;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[value >> shift & 0xF];
}
}  // namespace

std::string printableText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        uint32_t code = 0;
        const size_t length = readCharacter(text, at, code);
        if (length == 0) {
            appendEscape(out, 'x', static_cast<unsigned char>(text[at]), 2);
            ++at;
            continue;
        }
        if (!mustEscape(code)) {
            out.append(text, at, length);
        } else if (code < 0x80) {
            appendEscape(out, 'x', code, 2);
        } else {
            appendEscape(out, 'u', code, 4);
        }
        at += length;
    }
    return out;
}
