#include "packer/complete_image.h"

#include <algorithm>

#include "base/byte_order.h"
#include "base/settings_area.h"
#include "packer/embedded_files.h"
#include "packer/entry_table_builder.h"
#include "packer/files.h"
#include "packer/resources_writer.h"
#include "payload/container_format.h"
#include "payload/container_hash.h"

namespace {
using Bytes = std::vector<unsigned char>;

constexpr uint32_t kReadOnlyData = kSectionInitializedData | kSectionMemoryRead;
// The longest version text the check lets through, "65535.65535.65535.65535", fits its field.
static_assert(kVersionSettingUnits > 23);

// Refuses an image that already has what completing would add, or that is signed, since any change
// to the bytes would break the signature.
bool checkFreshImage(const Bytes& image, const PeLayout& layout, std::string& why) {
    for (const PeSection& section : layout.sections) {
        if (section.name == kResourceSectionName) return why = say(Message::kHasResources), false;
        if (section.name == kContainerSectionName) return why = say(Message::kHasContainer), false;
    }
    // Each data directory entry is 8 bytes, an address and a size; an address other than zero
    // means the entry is in use. This catches resources kept in a section of another name.
    const unsigned char* directories = image.data() + layout.optionalOffset + kOptDataDirectories;
    if (loadU32(directories + 8 * kResourceDirectoryIndex) != 0)
        return why = say(Message::kHasResources), false;
    if (loadU32(directories + 8 * kSecurityDirectoryIndex) != 0) return why = say(Message::kSigned), false;
    // Room for both headers, resources and container, is asked for here, so that planCompletion
    // and finishCompletion can add theirs without a way to fail.
    if (!hasRoomForSections(image, layout, 2)) return why = say(Message::kNoRoomForSections), false;
    return true;
}

// A checked setting into its field of the settings area, which keeps a terminator.
void storeText(Bytes& head, size_t at, const std::u16string& text) {
    // Writes no terminator: the area is known to be all zeros after its marker, and the checks
    // keep each text shorter than its field, so the zero after the last unit is already there.
    for (size_t i = 0; i < text.size(); ++i) storeU16(head.data() + at + 2 * i, text[i]);
}
}  // namespace

bool findSettingsArea(const Bytes& bytes, const PeLayout& layout, size_t& offset, size_t& size,
                      std::string& why) {
    // Every version's marker up to its digit: "TARVOS-ONEFILE settings area v".
    const auto begin = bytes.begin(), end = bytes.end();
    const auto marker = reinterpret_cast<const unsigned char*>(kSettingsMarker);
    const size_t stem = std::string(kSettingsMarker).rfind('v') + 1;
    const auto isMarker = [&](Bytes::const_iterator at, const char* version) {
        return size_t(end - at) >= kSettingsMarkerSize && std::equal(at, at + kSettingsMarkerSize, version);
    };
    auto found = std::search(begin, end, marker, marker + stem);
    while (found != end && !isMarker(found, kSettingsMarker) && !isMarker(found, kSettingsMarkerV2))
        found = std::search(found + 1, end, marker, marker + stem);
    if (found == end) return why = say(Message::kNoSettingsArea), false;
    size = isMarker(found, kSettingsMarker) ? kSettingsAreaSize : kSettingsAreaSizeV2;
    for (auto again = std::search(found + 1, end, marker, marker + stem); again != end;
         again = std::search(again + 1, end, marker, marker + stem)) {
        if (isMarker(again, kSettingsMarker) || isMarker(again, kSettingsMarkerV2))
            return why = say(Message::kSettingsAreaTwice), false;
    }
    offset = static_cast<size_t>(found - begin);
    const bool inSection =
        std::any_of(layout.sections.begin(), layout.sections.end(), [&](const PeSection& s) {
            return offset >= s.rawOffset && offset + size <= uint64_t(s.rawOffset) + s.rawSize &&
                   offset + size <= bytes.size();
        });
    if (!inSection) return why = say(Message::kSettingsAreaCut), false;
    return true;
}

bool checkLauncherImage(Bytes bytes, const std::filesystem::path& path, LauncherImage& image,
                        Failure& failure) {
    image = LauncherImage{};
    image.path = path;
    bool truncated = false;
    std::string why;
    if (!readPeLayout(bytes, image.layout, truncated, why)) {
        return fail(failure, truncated ? Message::kImageDamaged : Message::kNotAnImage, {shown(path), why});
    }
    if (!checkFreshImage(bytes, image.layout, why) ||
        !findSettingsArea(bytes, image.layout, image.settingsOffset, image.settingsSize, why)) {
        return fail(failure, Message::kImageOfAnotherVersion, {shown(path), why});
    }
    const auto fields =
        bytes.begin() + static_cast<std::ptrdiff_t>(image.settingsOffset + kSettingsMarkerSize);
    const auto fieldsEnd =
        bytes.begin() + static_cast<std::ptrdiff_t>(image.settingsOffset + image.settingsSize);
    if (!std::all_of(fields, fieldsEnd, [](unsigned char b) { return b == 0; })) {
        return fail(failure, Message::kImageOfAnotherVersion,
                    {shown(path), say(Message::kSettingsAreaWritten)});
    }
    image.bytes = std::move(bytes);
    return true;
}

CompletionPlan planCompletion(const LauncherImage& image, const LauncherSettings& settings) {
    CompletionPlan plan;
    plan.layout = image.layout;
    plan.settingsOffset = image.settingsOffset;
    plan.settingsSize = image.settingsSize;
    plan.head = image.bytes;
    const size_t area = plan.settingsOffset;
    storeText(plan.head, area + kSettingsTemplateOffset, settings.templateText);
    storeText(plan.head, area + kSettingsCompanyOffset, settings.company);
    storeText(plan.head, area + kSettingsProductOffset, settings.product);
    storeText(plan.head, area + kSettingsVersionOffset, settings.version);
    storeU32(plan.head.data() + area + kSettingsFeaturesOffset, settings.features);
    storeU32(plan.head.data() + area + kSettingsRemoveAfterDaysOffset, settings.removeUnusedAfterDays);

    VersionTexts texts{settings.company, settings.product, settings.version, {}};
    std::copy(settings.versionNumbers, settings.versionNumbers + 4, texts.numbers);
    const Bytes manifest(kLauncherManifest, kLauncherManifest + kLauncherManifestSize);
    const Bytes section =
        resourceSection(launcherResources(settings.icons, texts, manifest), plan.layout.virtualEnd);
    const PeSection rsrc = addSectionHeader(plan.head, plan.layout, kResourceSectionName,
                                            static_cast<uint32_t>(section.size()), kReadOnlyData);
    setDataDirectory(plan.head, plan.layout, kResourceDirectoryIndex, rsrc.virtualAddress, rsrc.virtualSize);
    plan.head.insert(plan.head.end(), section.begin(), section.end());
    plan.head.resize(plan.layout.rawEnd, 0);
    storeU16(plan.head.data() + plan.layout.optionalOffset + kOptSubsystem,
             settings.console ? kSubsystemWindowsConsole : kSubsystemWindowsGui);
    storeU32(plan.head.data() + checksumOffset(plan), 0);
    plan.containerOffset = plan.layout.rawEnd;
    plan.containerRva = plan.layout.virtualEnd;
    return plan;
}

ContainerTable tableOfContainer(const CompletionPlan& plan, const unsigned char* container, uint64_t length) {
    ContainerTable table;
    if (plan.settingsSize < kSettingsAreaSize || !buildEntryTable(container, length, table.bytes))
        return table;
    table.hash = containerTableHash(container, length, table.bytes.data(), table.bytes.size());
    return table;
}

size_t tableGap(uint64_t length) {
    return trailerPadding(length);
}

bool finishCompletion(CompletionPlan& plan, uint64_t containerLength, const ContainerTable& table,
                      Failure& failure) {
    const uint64_t tableAt =
        table.bytes.empty() ? containerLength : containerLength + tableGap(containerLength);
    const uint64_t sectionLength = tableAt + table.bytes.size();
    // Section sizes and SizeOfImage are 32-bit; keep well clear of their end.
    const uint64_t limit = 0xFFFFFFFFull - plan.containerRva - 2 * plan.layout.sectionAlignment;
    if (sectionLength > limit) {
        return fail(failure, Message::kContainerTooLarge,
                    {std::to_string(sectionLength), std::to_string(limit)});
    }
    const PeSection section = addSectionHeader(plan.head, plan.layout, kContainerSectionName,
                                               static_cast<uint32_t>(sectionLength), kReadOnlyData);
    unsigned char* area = plan.head.data() + plan.settingsOffset;
    storeU32(area + kSettingsContainerRvaOffset, section.virtualAddress);
    storeU64(area + kSettingsContainerLengthOffset, containerLength);
    if (!table.bytes.empty()) {
        storeU32(area + kSettingsTableRvaOffset, section.virtualAddress + static_cast<uint32_t>(tableAt));
        storeU32(area + kSettingsTableLengthOffset, static_cast<uint32_t>(table.bytes.size()));
        storeU64(area + kSettingsHashOffset, table.hash);
    }
    return true;
}

size_t containerPadding(const CompletionPlan& plan, uint64_t length) {
    const uint64_t alignment = plan.layout.fileAlignment;
    // With an alignment of 512, a length of 1000 gives 512 - 488 = 24. The outer remainder turns
    // 512 into 0 when the length is already a multiple.
    return static_cast<size_t>((alignment - length % alignment) % alignment);
}

size_t checksumOffset(const CompletionPlan& plan) {
    return plan.layout.optionalOffset + kOptCheckSum;
}
