#include "packer/inspect_launcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/byte_order.h"
#include "base/settings_area.h"
#include "packer/complete_image.h"
#include "packer/entry_names.h"
#include "packer/entry_table_builder.h"
#include "packer/files.h"
#include "packer/pe_image.h"
#include "payload/container_format.h"
#include "payload/container_hash.h"
#include "payload/entry_table.h"

namespace fs = std::filesystem;

namespace {
using Bytes = std::vector<unsigned char>;

// The first bytes of the file, enough for the headers of any image the linker makes.
bool readHeaders(FILE* file, uint64_t size, Bytes& headers, std::string& why) {
    return readFileRange(file, 0, static_cast<size_t>(std::min<uint64_t>(size, 1 << 16)), headers, why);
}

// Where `length` bytes at `rva` lie in the file: inside SizeOfImage, since the launcher reads them from
// the mapped image, and here, read from the file, inside one section's data. @return false when they
// don't.
bool fileOffsetOf(const PeLayout& layout, uint32_t rva, uint64_t length, uint64_t& offset) {
    const uint64_t imageSize = layout.virtualEnd;
    const auto holder = std::find_if(layout.sections.begin(), layout.sections.end(), [&](const PeSection& s) {
        return rva >= s.virtualAddress && rva - s.virtualAddress + length <= s.rawSize;
    });
    if (rva > imageSize || length > imageSize - rva || holder == layout.sections.end()) return false;
    offset = holder->rawOffset + (rva - holder->virtualAddress);
    return true;
}

// A text field of the settings area: UTF-16, ended within its `units`.
bool readField(const Bytes& head, size_t at, size_t units, std::u16string& text) {
    // The caller must make sure that all `units` lie inside `head`. A field of 4 units holds at
    // most 3 and the ending zero; a zero in the first unit gives an empty text and still succeeds.
    text.clear();
    for (size_t i = 0; i < units; ++i) {
        const char16_t unit = loadU16(head.data() + at + 2 * i);
        if (unit == 0) return true;
        text.push_back(unit);
    }
    return false;
}

}  // namespace

LauncherReading readMadeLauncher(FILE* file, uint64_t size, MadeLauncher& made, std::string& why) {
    made = MadeLauncher{};
    Bytes headers;
    if (!readHeaders(file, size, headers, why)) return LauncherReading::kNotALauncher;
    PeLayout layout;
    bool truncated = false;
    if (!readPeHeaders(headers, size, layout, truncated, why)) return LauncherReading::kNotALauncher;
    // The image's own sections come first; what completing added follows them, the container among it,
    // which may hold anything, a marker's bytes too.
    uint64_t headEnd = layout.rawEnd;
    bool completed = false;
    for (const PeSection& section : layout.sections) {
        if (section.name == kResourceSectionName || section.name == kContainerSectionName) {
            headEnd = std::min<uint64_t>(headEnd, section.rawOffset);
            completed = true;
        }
    }
    if (!completed) return why = say(Message::kNoSettingsArea), LauncherReading::kNotALauncher;
    Bytes head;
    if (!readFileRange(file, 0, static_cast<size_t>(headEnd), head, why))
        return LauncherReading::kNotALauncher;
    size_t area = 0, areaSize = 0;
    if (!findSettingsArea(head, layout, area, areaSize, why)) return LauncherReading::kNotALauncher;

    const uint32_t rva = loadU32(head.data() + area + kSettingsContainerRvaOffset);
    made.containerLength = loadU64(head.data() + area + kSettingsContainerLengthOffset);
    if (rva == 0) return why = say(Message::kSettingsAreaNamesNoContainer), LauncherReading::kBadSettingsArea;
    if (!fileOffsetOf(layout, rva, made.containerLength, made.containerOffset)) {
        return why = say(Message::kSettingsAreaPointsOutside), LauncherReading::kBadSettingsArea;
    }
    made.areaVersion = areaSize == kSettingsAreaSize ? 3 : 2;
    if (made.areaVersion == 3) {
        const uint32_t tableRva = loadU32(head.data() + area + kSettingsTableRvaOffset);
        made.tableLength = loadU32(head.data() + area + kSettingsTableLengthOffset);
        made.hash = loadU64(head.data() + area + kSettingsHashOffset);
        if (tableRva == 0) {
            made.tableLength = 0;
        } else if (!fileOffsetOf(layout, tableRva, made.tableLength, made.tableOffset)) {
            return why = say(Message::kSettingsAreaTablePointsOutside), LauncherReading::kBadSettingsArea;
        }
    }
    const bool ended =
        readField(head, area + kSettingsTemplateOffset, kTemplateSettingUnits, made.templateText) &&
        readField(head, area + kSettingsCompanyOffset, kCompanySettingUnits, made.company) &&
        readField(head, area + kSettingsProductOffset, kProductSettingUnits, made.product) &&
        readField(head, area + kSettingsVersionOffset, kVersionSettingUnits, made.version);
    if (!ended) return why = say(Message::kSettingsAreaTextUnended), LauncherReading::kBadSettingsArea;
    made.subsystem = loadU16(head.data() + layout.optionalOffset + kOptSubsystem);
    made.features = loadU32(head.data() + area + kSettingsFeaturesOffset);
    made.removeUnusedAfterDays = loadU32(head.data() + area + kSettingsRemoveAfterDaysOffset);
    return LauncherReading::kLauncher;
}

SettingsRequest settingsOfLauncher(const MadeLauncher& made, const std::string& name) {
    SettingsRequest request;
    request.templateText = utf16ToUtf8(made.templateText);
    if (!made.company.empty()) request.company = utf16ToUtf8(made.company);
    request.product = utf16ToUtf8(made.product);
    request.version = utf16ToUtf8(made.version);
    request.console = made.subsystem == kSubsystemWindowsConsole;
    if ((made.features & kFeatureRemoveUnused) != 0)
        request.removeUnusedAfterDays = std::to_string(made.removeUnusedAfterDays);
    for (const WindowFeature& window : kWindowFeatures)
        request.windowFeatures |= made.features & window.feature;
    request.parallelUnpack = (made.features & kFeatureParallelUnpack) != 0;
    request.quickCheck = (made.features & kFeatureQuickCheck) != 0;
    request.madeLauncher = name;
    return request;
}

namespace {
// A size that can't be had counts as 0, the same as an empty file, so callers see no separate
// error.
uint64_t fileSize(const fs::path& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

// The launcher's table against the one its container gives.
void judgeTable(FILE* file, const Bytes& container, Inspection& inspection) {
    const MadeLauncher& made = inspection.made;
    Bytes built, table;
    std::string why;
    const bool gives = made.areaVersion == 3 && buildEntryTable(container.data(), container.size(), built);
    if (made.tableLength == 0) {
        inspection.table = gives ? TableState::kMissing : TableState::kNone;
        return;
    }
    EntryTable read;
    if (!readFileRange(file, made.tableOffset, static_cast<size_t>(made.tableLength), table, why) ||
        !openEntryTable(table.data(), table.size(), read)) {
        inspection.table = TableState::kWrongTable;
        return;
    }
    inspection.tableEntries = read.count;
    if (containerTableHash(container.data(), container.size(), table.data(), table.size()) != made.hash) {
        inspection.table = TableState::kWrongHash;
    } else {
        inspection.table = gives && built == table ? TableState::kMatches : TableState::kWrongTable;
    }
}

bool readContainerAt(const std::string& name, const Bytes& bytes, uint64_t length, ContainerListing& listing,
                     Failure& failure) {
    std::string why;
    if (!readContainer(bytes, 0, length, listing, why)) {
        return fail(failure, Message::kDamagedContainer, {name, why});
    }
    uint64_t blobLength = 0;
    // readContainer doesn't check the zero bytes and the closing count, so blobAt does. Comparing
    // the lengths also catches bytes left over: a blob that ends after 112 of 120 bytes is
    // refused.
    if (!blobAt(bytes, 0, blobLength) || blobLength != length) {
        return fail(failure, Message::kDamagedContainer, {name, say(Message::kTrailerWrong)});
    }
    return true;
}
}  // namespace

bool inspectFile(const fs::path& path, Inspection& inspection, Failure& failure) {
    inspection = Inspection{};
    const FilePtr file = openFile(path, "rb");
    if (!file) return fail(failure, Message::kCannotRead, {shown(path), strerror(errno)});
    return inspectStream(file.get(), fileSize(path), shown(path), inspection, failure);
}

bool inspectStream(FILE* file, uint64_t size, const std::string& name, Inspection& inspection,
                   Failure& failure) {
    inspection = Inspection{};
    std::string why;
    Bytes start;
    if (!readFileRange(file, 0, static_cast<size_t>(std::min<uint64_t>(size, 2)), start, why)) {
        return fail(failure, Message::kCannotRead, {name, why});
    }
    uint64_t offset = 0, length = size;
    if (start.size() == 2 && start[0] == 'M' && start[1] == 'Z') {
        switch (readMadeLauncher(file, size, inspection.made, why)) {
            case LauncherReading::kNotALauncher:
                return fail(failure, Message::kHoldsNoContainer, {name, why});
            case LauncherReading::kBadSettingsArea:
                return fail(failure, Message::kBadSettingsArea, {name, why});
            case LauncherReading::kLauncher:
                break;
        }
        inspection.launcher = true;
        inspection.settings = settingsOfLauncher(inspection.made, name);
        offset = inspection.made.containerOffset;
        length = inspection.made.containerLength;
    } else if (start.empty() || start[0] != kPayloadSignature[0]) {
        return fail(failure, Message::kHoldsNoContainer, {name, say(Message::kNotAProgram)});
    }
    Bytes bytes;
    if (!readFileRange(file, offset, static_cast<size_t>(length), bytes, why)) {
        return fail(failure, Message::kCannotRead, {name, why});
    }
    if (!hasPayloadSignature(bytes.data(), bytes.size())) {
        return fail(failure, Message::kDamagedContainer, {name, say(Message::kNoContainerSignature)});
    }
    if (!readContainerAt(name, bytes, length, inspection.listing, failure)) return false;
    inspection.listing.blobOffset = offset;
    inspection.listing.blobLength = length;
    if (inspection.launcher) judgeTable(file, bytes, inspection);
    return true;
}

std::string tableText(const Inspection& inspection) {
    const std::string entries = std::to_string(inspection.tableEntries) + " entries";
    switch (inspection.table) {
        case TableState::kNone:
            return inspection.made.areaVersion == 2 ? say(Message::kTableBeforeTables) : "none";
        case TableState::kMatches:
            return entries;
        case TableState::kWrongHash:
            return entries + ", " + say(Message::kTableHashDiffers);
        case TableState::kWrongTable:
            return say(Message::kTableDiffers);
        case TableState::kMissing:
            return say(Message::kTableLeftOut);
    }
    return "";
}

bool isMadeLauncher(const fs::path& path) {
    // Made by any version of this command, so that a newer one replaces an older one's launchers: a
    // container section and, in the image's own sections before it, a settings area's marker of any
    // version.
    const FilePtr file = openFile(path, "rb");
    if (!file) return false;
    Bytes headers, head;
    PeLayout layout;
    bool truncated = false;
    std::string why;
    const uint64_t size = fileSize(path);
    if (!readHeaders(file.get(), size, headers, why) ||
        !readPeHeaders(headers, size, layout, truncated, why)) {
        return false;
    }
    const auto container = std::find_if(layout.sections.begin(), layout.sections.end(),
                                        [](const PeSection& s) { return s.name == kContainerSectionName; });
    // Stricter than readMadeLauncher, which goes on to look for a settings area if there is only a
    // resource section: here the container section itself must be present.
    if (container == layout.sections.end()) return false;
    if (!readFileRange(file.get(), 0, container->rawOffset, head, why)) return false;
    // Cuts the marker just after its last 'v', so that whatever version follows is not compared.
    const size_t versionAt = std::string(kSettingsMarker).rfind('v') + 1;
    return std::search(head.begin(), head.end(), kSettingsMarker, kSettingsMarker + versionAt) != head.end();
}

bool isContainerFile(const fs::path& path) {
    const FilePtr file = openFile(path, "rb");
    const uint64_t size = fileSize(path);
    // The size test also keeps the subtractions below from wrapping.
    if (!file || size < kPayloadSignatureSize + kClosingCountSize) return false;
    Bytes start, count;
    std::string why;
    // Reads only the two ends, so damage inside the frame goes unnoticed here. The count must
    // equal the number of bytes before it: with a count of 8 bytes, a 120-byte file has to end in
    // 112.
    return readFileRange(file.get(), 0, kPayloadSignatureSize, start, why) &&
           hasPayloadSignature(start.data(), start.size()) &&
           readFileRange(file.get(), size - kClosingCountSize, kClosingCountSize, count, why) &&
           loadU64(count.data()) == size - kClosingCountSize;
}
