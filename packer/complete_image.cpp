#include "packer/complete_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/byte_order.h"
#include "base/settings_area.h"
#include "packer/check_settings.h"
#include "packer/entry_names.h"
#include "packer/files.h"
#include "packer/icon_file.h"
#include "packer/resources_writer.h"

namespace fs = std::filesystem;

namespace {
using Bytes = std::vector<unsigned char>;

constexpr const char* kResourceSectionName = ".rsrc";
constexpr const char* kContainerSectionName = ".onefile";
constexpr uint32_t kReadOnlyData = kSectionInitializedData | kSectionMemoryRead;

// The settings area: the marker exactly once in the file, inside one section's data, all zero behind.
bool findSettingsArea(const Bytes& image, const PeLayout& layout, size_t& offset, std::string& why) {
    const auto begin = image.begin(), end = image.end();
    const auto marker = reinterpret_cast<const unsigned char*>(kSettingsMarker);
    auto found = std::search(begin, end, marker, marker + kSettingsMarkerSize);
    if (found == end) return why = "it has no settings area", false;
    if (std::search(found + 1, end, marker, marker + kSettingsMarkerSize) != end) {
        return why = "it has more than one settings area", false;
    }
    offset = static_cast<size_t>(found - begin);
    const bool inSection =
        std::any_of(layout.sections.begin(), layout.sections.end(), [&](const PeSection& s) {
            return offset >= s.rawOffset && offset + kSettingsAreaSize <= uint64_t(s.rawOffset) + s.rawSize;
        });
    if (!inSection) return why = "its settings area is cut short", false;
    const auto fields = found + kSettingsMarkerSize, fieldsEnd = found + kSettingsAreaSize;
    if (!std::all_of(fields, fieldsEnd, [](unsigned char b) { return b == 0; })) {
        return why = "its settings area has been written already", false;
    }
    return true;
}

bool checkFreshImage(const Bytes& image, const PeLayout& layout, std::string& why) {
    for (const PeSection& section : layout.sections) {
        if (section.name == kResourceSectionName) return why = "it has resources already", false;
        if (section.name == kContainerSectionName) return why = "it has a container already", false;
    }
    const unsigned char* directories = image.data() + layout.optionalOffset + kOptDataDirectories;
    if (loadU32(directories + 8 * kResourceDirectoryIndex) != 0)
        return why = "it has resources already", false;
    if (loadU32(directories + 8 * kSecurityDirectoryIndex) != 0) return why = "it is signed", false;
    if (!hasRoomForSections(image, layout, 2))
        return why = "its headers have no room for two more sections", false;
    return true;
}

// A UTF-8 setting as UTF-16 in its field of the settings area, which keeps a terminator.
bool storeText(Bytes& head, size_t at, const std::string& name, const std::string& text, size_t units,
               std::string& error) {
    std::u16string wide;
    if (!utf8ToUtf16(text, wide))
        return error = name + " '" + text + "' can't be used: it is not valid UTF-8", false;
    if (wide.size() + 1 > units) {
        return error = name + " '" + text + "' does not fit the launcher's settings area: it is " +
                       std::to_string(wide.size()) + " UTF-16 units long, the area holds " +
                       std::to_string(units - 1),
               false;
    }
    for (size_t i = 0; i < wide.size(); ++i) storeU16(head.data() + at + 2 * i, wide[i]);
    return true;
}

bool checkSettings(const LauncherSettings& settings, std::string& error) {
    std::string why;
    if (!checkTemplateSetting(settings.templateText, why)) {
        return error = "template '" + settings.templateText + "' can't be used: " + why, false;
    }
    if (!checkResourceText(settings.company, why))
        return error = "company '" + settings.company + "' can't be used: " + why, false;
    if (!checkResourceText(settings.product, why))
        return error = "product '" + settings.product + "' can't be used: " + why, false;
    if (!checkVersionSetting(settings.version, why)) {
        return error = "app-version '" + settings.version + "' can't be used: " + why, false;
    }
    return true;
}

bool buildResources(const LauncherSettings& settings, std::vector<ResourceEntry>& resources,
                    std::string& error) {
    std::vector<IconImage> icons;
    if (!readIconFile(settings.icon, icons, error)) return false;
    VersionTexts texts;
    utf8ToUtf16(settings.company, texts.company);
    utf8ToUtf16(settings.product, texts.product);
    utf8ToUtf16(settings.version, texts.version);
    resources = launcherResources(icons, texts, settings.manifest);
    return true;
}
}  // namespace

bool planCompletion(const Bytes& image, const std::string& imageName, const LauncherSettings& settings,
                    CompletionPlan& plan, std::string& error) {
    plan = CompletionPlan{};
    bool truncated = false;
    std::string why;
    const std::string notOurs = "'" + imageName + "' is not a launcher image of this version: ";
    if (!readPeLayout(image, plan.layout, truncated, why)) {
        return error = "'" + imageName +
                       (truncated ? "' is damaged or truncated: " : "' is not a launcher image: ") + why,
               false;
    }
    if (!checkFreshImage(image, plan.layout, why)) return error = notOurs + why, false;
    if (!findSettingsArea(image, plan.layout, plan.settingsOffset, why)) return error = notOurs + why, false;
    if (!checkSettings(settings, error)) return false;
    std::vector<ResourceEntry> resources;
    if (!buildResources(settings, resources, error)) return error = "the icon can't be used: " + error, false;

    plan.head = image;
    const size_t area = plan.settingsOffset;
    if (!storeText(plan.head, area + kSettingsTemplateOffset, "template", settings.templateText,
                   kTemplateSettingUnits, error) ||
        !storeText(plan.head, area + kSettingsCompanyOffset, "company", settings.company,
                   kCompanySettingUnits, error) ||
        !storeText(plan.head, area + kSettingsProductOffset, "product", settings.product,
                   kProductSettingUnits, error) ||
        !storeText(plan.head, area + kSettingsVersionOffset, "app-version", settings.version,
                   kVersionSettingUnits, error)) {
        return false;
    }

    const Bytes section = resourceSection(resources, plan.layout.virtualEnd);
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
    return true;
}

bool finishCompletion(CompletionPlan& plan, uint64_t containerLength, std::string& error) {
    // Section sizes and SizeOfImage are 32-bit; keep well clear of their end.
    const uint64_t limit = 0xFFFFFFFFull - plan.containerRva - 2 * plan.layout.sectionAlignment;
    if (containerLength > limit) {
        return error = "the container (" + std::to_string(containerLength) +
                       " bytes) is larger than a launcher can hold (" + std::to_string(limit) + " bytes)",
               false;
    }
    const PeSection section = addSectionHeader(plan.head, plan.layout, kContainerSectionName,
                                               static_cast<uint32_t>(containerLength), kReadOnlyData);
    unsigned char* area = plan.head.data() + plan.settingsOffset;
    storeU32(area + kSettingsContainerRvaOffset, section.virtualAddress);
    storeU64(area + kSettingsContainerLengthOffset, containerLength);
    return true;
}

size_t containerPadding(const CompletionPlan& plan, uint64_t length) {
    const uint64_t alignment = plan.layout.fileAlignment;
    return static_cast<size_t>((alignment - length % alignment) % alignment);
}

size_t checksumOffset(const CompletionPlan& plan) {
    return plan.layout.optionalOffset + kOptCheckSum;
}

bool completeImage(const Bytes& image, const std::string& imageName, const LauncherSettings& settings,
                   const Bytes& container, Bytes& launcher, std::string& error) {
    CompletionPlan plan;
    if (!planCompletion(image, imageName, settings, plan, error)) return false;
    if (!finishCompletion(plan, container.size(), error)) return false;
    launcher = std::move(plan.head);
    launcher.insert(launcher.end(), container.begin(), container.end());
    launcher.resize(launcher.size() + containerPadding(plan, container.size()), 0);
    PeChecksum checksum;
    addChecksumBytes(checksum, launcher.data(), launcher.size());
    storeU32(launcher.data() + checksumOffset(plan), finishChecksum(checksum, launcher.size()));
    return true;
}

bool checkOutputPath(const fs::path& output, const fs::path& imagePath, std::string& error) {
    std::error_code ec;
    if (fs::is_directory(output, ec)) return error = "output " + quoted(output) + " is a directory", false;
    if (fs::exists(output, ec) && fs::equivalent(output, imagePath, ec)) {
        return error = "output " + quoted(output) + " is the launcher image itself", false;
    }
    fs::path directory = output.parent_path();
    if (directory.empty()) directory = ".";
    if (!fs::is_directory(directory, ec))
        return error = "output directory " + quoted(directory) + " not found", false;
    return true;
}

namespace {
// The checksum covers the whole file, the container included, so it is computed from the file as
// written, then stored in place.
bool storeFileChecksum(FILE* file, const CompletionPlan& plan, std::string& error) {
    if (fseek(file, 0, SEEK_SET) != 0) return error = strerror(errno), false;
    PeChecksum checksum;
    std::vector<unsigned char> buffer(size_t(1) << 20);
    uint64_t size = 0;
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        addChecksumBytes(checksum, buffer.data(), got);
        size += got;
    }
    if (ferror(file)) return error = strerror(errno), false;
    unsigned char field[4];
    storeU32(field, finishChecksum(checksum, size));
    if (fseek(file, static_cast<long>(checksumOffset(plan)), SEEK_SET) != 0 ||
        fwrite(field, 1, 4, file) != 4) {
        return error = strerror(errno), false;
    }
    return true;
}
}  // namespace

bool writeLauncherFile(const fs::path& output, const fs::path& imagePath, CompletionPlan& plan,
                       const ContainerSource& writeContainer, std::string& error) {
    if (!checkOutputPath(output, imagePath, error)) return false;
    PartialOutput out;
    if (!openPartialOutput(out, output, "w+b", error)) return false;
    FILE* file = out.file.get();
    const std::string cannotWrite = "cannot write " + quoted(out.partial) + ": ";
    auto fail = [&](const std::string& message) { return abandonPartialOutput(out, message, error); };
    if (fwrite(plan.head.data(), 1, plan.head.size(), file) != plan.head.size()) {
        return fail(cannotWrite + strerror(errno));
    }
    uint64_t length = 0;
    std::string why;
    if (!writeContainer(file, length, why)) return fail(why);
    const std::vector<unsigned char> zeros(containerPadding(plan, length), 0);
    if (fwrite(zeros.data(), 1, zeros.size(), file) != zeros.size())
        return fail(cannotWrite + strerror(errno));
    if (!finishCompletion(plan, length, why)) return fail(why);
    if (fseek(file, 0, SEEK_SET) != 0 ||
        fwrite(plan.head.data(), 1, plan.head.size(), file) != plan.head.size()) {
        return fail(cannotWrite + strerror(errno));
    }
    if (fflush(file) != 0) return fail(cannotWrite + strerror(errno));
    if (!storeFileChecksum(file, plan, why)) return fail(cannotWrite + why);
    return commitPartialOutput(out, true, error);
}
