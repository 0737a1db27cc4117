// A stand-in for the launcher image in the command's tests: linked as the launcher is, it holds the
// settings area (the marker, then zeros) in its read-only data and, when run, prints what a completed
// image carries there: the four texts and the container's length, and writes the container's bytes
// to the file its argument names, read where the launcher reads them (the image base plus the
// stored RVA).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/settings_area.h"

namespace {
struct SettingsArea {
    char marker[kSettingsMarkerSize];
    unsigned char fields[kSettingsAreaSize - kSettingsMarkerSize];
};
__attribute__((used)) const SettingsArea settingsArea = {"TARVOS-ONEFILE settings area v3", {}};

// The area is all zero when this is compiled: read it through a pointer the compiler can't see into.
const unsigned char* areaBytes() {
    const void* area = &settingsArea;
    asm volatile("" : "+r"(area));
    return static_cast<const unsigned char*>(area);
}

void printText(const unsigned char* area, size_t offset) {
    const wchar_t* text = reinterpret_cast<const wchar_t*>(area + offset);
    char utf8[8192];
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    printf("%s\n", n > 0 ? utf8 : "?");
}
}  // namespace

extern "C" IMAGE_DOS_HEADER __ImageBase;

int wmain(int argc, wchar_t** argv) {
    const unsigned char* area = areaBytes();
    uint32_t rva = 0;
    uint64_t length = 0;
    memcpy(&rva, area + kSettingsContainerRvaOffset, 4);
    memcpy(&length, area + kSettingsContainerLengthOffset, 8);
    printText(area, kSettingsTemplateOffset);
    printText(area, kSettingsCompanyOffset);
    printText(area, kSettingsProductOffset);
    printText(area, kSettingsVersionOffset);
    printf("%u %llu\n", rva == 0 ? 0u : 1u, static_cast<unsigned long long>(length));
    if (argc < 2 || rva == 0) return 0;
    FILE* out = _wfopen(argv[1], L"wb");
    if (out == nullptr) return 1;
    const unsigned char* container = reinterpret_cast<const unsigned char*>(&__ImageBase) + rva;
    const bool written = fwrite(container, 1, length, out) == length;
    return fclose(out) == 0 && written ? 0 : 1;
}
