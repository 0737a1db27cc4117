#include "packer/launcher_description.h"

#include "base/settings_area.h"
#include "packer/entry_names.h"
#include "packer/files.h"
#include "packer/inspect_container.h"
#include "packer/output_path.h"

namespace fs = std::filesystem;

namespace {
bool endsWithExe(const std::string& name) {
    const std::string suffix = name.size() >= 4 ? name.substr(name.size() - 4) : "";
    return suffix == ".exe" || suffix == ".EXE";
}

// The settings with their defaults. The default product is the output's name: it goes into the
// template through {PRODUCT}, never as template text, so it must be one valid directory name.
bool withDefaults(const MakeRequest& request, SettingsRequest& settings, Failure& failure) {
    settings = request.settings;
    if (!settings.templateText) settings.templateText = kDefaultTemplate;
    if (!settings.company) settings.company = kDefaultCompany;
    if (!settings.version) settings.version = kDefaultVersion;
    if (settings.product) return true;
    const std::string file = pathFromUtf8(request.output).filename().u8string();
    const std::string product = file.substr(0, file.size() - 4);
    std::u16string units;
    std::string why = say(Message::kNotUtf8);
    if (!utf8ToUtf16(product, units) || !checkPathComponent(units, why)) {
        return fail(failure, Message::kBadDefaultProduct, {product, why});
    }
    settings.product = product;
    return true;
}

bool checkMainProgram(const std::string& typed, std::u16string& name, Failure& failure) {
    std::string why;
    if (!makeMainProgramName(typed, name, why)) return fail(failure, Message::kBadMainProgram, {typed, why});
    return true;
}

bool checkAppDir(const fs::path& appDir, Failure& failure) {
    std::error_code ec;
    const fs::file_status status = fs::status(appDir, ec);
    if (!fs::exists(status)) return fail(failure, Message::kAppDirNotFound, {shown(appDir)});
    if (!fs::is_directory(status)) return fail(failure, Message::kAppDirNotADirectory, {shown(appDir)});
    return true;
}

// A launcher that removes unused versions keeps its marker, one with the quick check its record, where an
// entry of that name would go: the two would overwrite each other on every start.
bool refuseReservedEntries(const std::vector<PackEntry>& entries, uint32_t features, Failure& failure) {
    for (const PackEntry& entry : entries) {
        const std::string why = reservedEntryName(entry.name, features);
        if (!why.empty()) fail(failure, Message::kCannotPack, {shown(entry.source), why});
    }
    return failure.status == 0;
}

// The same for a container file, whose entries are read from it.
bool refuseReservedEntries(const fs::path& container, uint32_t features, Failure& failure) {
    std::vector<unsigned char> bytes;
    std::string why;
    if (!readWholeFile(container, bytes, why))
        return fail(failure, Message::kCannotRead, {shown(container), why});
    uint64_t offset = 0, length = 0;
    ContainerListing listing;
    // A damaged container is refused when it is written into the launcher, with its reason.
    if (!locateBlob(bytes, offset, length) || !readContainer(bytes, offset, length, listing, why))
        return true;
    for (const ListedEntry& entry : listing.entries) {
        const std::string why = reservedEntryName(entry.name, features);
        if (!why.empty())
            fail(failure, Message::kContainerEntryRefused, {shown(container), displayName(entry.name), why});
    }
    return failure.status == 0;
}

bool readImage(const std::string& given, LauncherImage& image, Failure& failure) {
    const fs::path path =
        given.empty() ? programDirectory() / pathFromUtf8(kImageBesideCommand) : pathFromUtf8(given);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return fail(failure, Message::kImageNotFound, {shown(path)});
    std::vector<unsigned char> bytes;
    std::string why;
    if (!readWholeFile(path, bytes, why)) return fail(failure, Message::kCannotRead, {shown(path), why});
    return checkLauncherImage(std::move(bytes), path, image, failure);
}
}  // namespace

bool describeLauncher(const MakeRequest& request, LauncherDescription& description, Failure& failure) {
    description = LauncherDescription{};
    // The command line alone, every fault of it at once; then the files.
    if (!endsWithExe(request.output)) fail(failure, Message::kOutputNotExe, {request.output});
    const bool packing = request.container.empty();
    std::u16string mainName;
    if (packing) checkMainProgram(request.mainProgram, mainName, failure);
    SettingsRequest settings;
    if (failure.status == 0) withDefaults(request, settings, failure);
    if (failure.status != 0) return false;
    if (!readSettings(settings, description.settings, failure)) return false;

    if (!readImage(request.image, description.image, failure)) return false;
    // An image of before the entries' table makes launchers that would ignore the setting.
    if ((description.settings.features & kFeatureQuickCheck) != 0 &&
        description.image.settingsSize < kSettingsAreaSize)
        return fail(failure, Message::kImageBeforeQuickCheck, {shown(description.image.path)});
    std::vector<CommandInput> inputs = {{"launcher image", description.image.path}};
    if (settings.icon) inputs.push_back({"icon", pathFromUtf8(*settings.icon)});
    ContainerInput& container = description.container;
    container.compression = request.compression;
    if (packing) {
        if (!checkAppDir(pathFromUtf8(request.appDir), failure)) return false;
        inputs.push_back({"application directory", pathFromUtf8(request.appDir)});
    } else {
        container.file = pathFromUtf8(request.container);
        std::error_code ec;
        const fs::file_status status = fs::status(container.file, ec);
        if (!fs::exists(status)) return fail(failure, Message::kContainerNotFound, {request.container});
        if (!fs::is_regular_file(status))
            return fail(failure, Message::kContainerNotAFile, {request.container});
        inputs.push_back({"container", container.file});
    }
    description.output = pathFromUtf8(request.output);
    if (!checkOutputPath(description.output, inputs, OutputKind::kLauncher, request.force, failure))
        return false;
    const uint32_t reserving = description.settings.features & (kFeatureRemoveUnused | kFeatureQuickCheck);
    if (!packing) return reserving == 0 || refuseReservedEntries(container.file, reserving, failure);
    return collectEntries(pathFromUtf8(request.appDir), mainName, container.entries, failure) &&
           (reserving == 0 || refuseReservedEntries(container.entries, reserving, failure));
}

bool describeContainer(const PackRequest& request, ContainerDescription& description, Failure& failure) {
    description = ContainerDescription{};
    std::u16string mainName;
    if (!checkMainProgram(request.mainProgram, mainName, failure)) return false;
    const fs::path appDir = pathFromUtf8(request.appDir);
    if (!checkAppDir(appDir, failure)) return false;
    description.output = pathFromUtf8(request.output);
    const std::vector<CommandInput> inputs = {{"application directory", appDir}};
    if (!checkOutputPath(description.output, inputs, OutputKind::kContainer, request.force, failure))
        return false;
    description.container.compression = request.compression;
    return collectEntries(appDir, mainName, description.container.entries, failure);
}
