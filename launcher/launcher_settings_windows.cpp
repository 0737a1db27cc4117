// The launcher image's settings area, and the settings and container the launcher reads from it. The
// image is built with the marker and zeros only: every value is written into the file later, so
// nothing here may be folded from the zeros the compiler sees.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "base/settings_area.h"
#include "launcher/launcher_settings.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

// The marker is spelled out here rather than copied from kSettingsMarker, so that the image holds it
// once: the command refuses an image where it finds the marker twice.
alignas(16) __attribute__((used)) static const
    unsigned char settingsArea[kSettingsAreaSize] = "TARVOS-ONEFILE settings area v3";

static constexpr bool sameMarker(const char* a, const char* b) {
    for (size_t i = 0; i < kSettingsMarkerSize; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}
static_assert(sameMarker("TARVOS-ONEFILE settings area v3", kSettingsMarker),
              "the marker the command looks for");

// The empty asm hides from the compiler where the pointer points: the bytes are the running image's,
// not the ones the compiler was given.
static const unsigned char* unknownBytes(const void* address) {
    const unsigned char* bytes = static_cast<const unsigned char*>(address);
    asm("" : "+r"(bytes));
    return bytes;
}

static const unsigned char* filledArea() {
    return unknownBytes(settingsArea);
}

static uint32_t areaField(size_t offset) {
    uint32_t value = 0;
    memcpy(&value, filledArea() + offset, sizeof value);
    return value;
}

static const IMAGE_NT_HEADERS64* imageHeaders() {
    const unsigned char* base = unknownBytes(&__ImageBase);
    return reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + __ImageBase.e_lfanew);
}

// The bytes at `rva` in the running image; none when there are none or they would reach outside it: a
// damaged area must not send a reader outside the mapped image.
static PayloadBlob imageBytes(uint32_t rva, uint64_t length) {
    const unsigned char* base = unknownBytes(&__ImageBase);
    const uint64_t imageSize = imageHeaders()->OptionalHeader.SizeOfImage;
    if (rva == 0 || rva > imageSize || length > imageSize - rva) return PayloadBlob{nullptr, 0};
    return PayloadBlob{base + rva, length};
}

static const wchar_t* areaText(size_t offset) {
    return reinterpret_cast<const wchar_t*>(filledArea() + offset);
}

LauncherSettings readLauncherSettings() {
    LauncherSettings settings;
    settings.directoryTemplate = areaText(kSettingsTemplateOffset);
    settings.texts = {areaText(kSettingsCompanyOffset), areaText(kSettingsProductOffset),
                      areaText(kSettingsVersionOffset)};
    settings.features = areaField(kSettingsFeaturesOffset);
    settings.removalDays = areaField(kSettingsRemoveAfterDaysOffset);
    uint64_t length = 0;
    memcpy(&length, filledArea() + kSettingsContainerLengthOffset, sizeof length);
    settings.container = imageBytes(areaField(kSettingsContainerRvaOffset), length);
    settings.entryTable =
        imageBytes(areaField(kSettingsTableRvaOffset), areaField(kSettingsTableLengthOffset));
    memcpy(&settings.containerHash, filledArea() + kSettingsHashOffset, sizeof settings.containerHash);
    settings.imageChecksum = imageHeaders()->OptionalHeader.CheckSum;
    return settings;
}
