#pragma once
// The headers of a program as the command's check of a main program reads them, and nothing else: a
// PE32+ image for x64, an executable of the console subsystem, with `rest` after its headers. It
// passes the check but would not run (it has no sections); tests that start their program use a real
// one.

#include <cstdint>
#include <string>

inline std::string programImage(const std::string& rest = "", uint16_t machine = 0x8664,
                                uint16_t characteristics = 0x0022, uint16_t subsystem = 3) {
    std::string image(0x40 + 24 + 0xF0, '\0');
    const auto put16 = [&](size_t at, uint16_t value) {
        image[at] = static_cast<char>(value & 0xFF);
        image[at + 1] = static_cast<char>(value >> 8);
    };
    image[0] = 'M', image[1] = 'Z';
    image[0x3C] = 0x40;  // where the PE signature is
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    put16(0x44, machine);
    put16(0x54, 0xF0);  // SizeOfOptionalHeader
    put16(0x56, characteristics);
    put16(0x58, machine == 0x14C ? 0x10B : 0x20B);  // PE32 or PE32+
    put16(0x58 + 68, subsystem);
    return image + rest;
}
