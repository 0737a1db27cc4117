#include "packer/launcher_description.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/capacities.h"
#include "base/settings_area.h"
#include "packer/entry_names.h"
#include "packer/files.h"
#include "packer/inspect_container.h"
#include "packer/name_rules.h"
#include "packer/output_path.h"
#include "packer/pe_image.h"

namespace fs = std::filesystem;

namespace {
bool endsWithExe(const std::string& name) {
    const std::string suffix = name.size() >= 4 ? name.substr(name.size() - 4) : "";
    // Just these two spellings count: "app.Exe" is refused. The length test above keeps substr()
    // in range for names shorter than four characters.
    return suffix == ".exe" || suffix == ".EXE";
}

// The settings with their defaults. The default product is the output's name: it goes into the
// template through {PRODUCT}, never as template text, where it is judged as the given one would be.
void withDefaults(const MakeRequest& request, SettingsRequest& settings) {
    settings = request.settings;
    if (!settings.templateText) settings.templateText = kDefaultTemplate;
    if (!settings.version) settings.version = kDefaultVersion;
    if (settings.product) return;
    const std::string file = pathFromUtf8(request.output).filename().u8string();
    settings.product = file.substr(0, file.size() - 4);
    settings.productFromOutput = true;
}

// OUTPUT's own name, which Windows must be able to hold as the launcher's file.
bool checkOutputName(const std::string& output, Failure& failure) {
    const std::string file = pathFromUtf8(output).filename().u8string();
    std::u16string name;
    if (!utf8ToUtf16(file, name))
        return fail(failure, Message::kBadOutputName, {output, say(Message::kNotUtf8)});
    const NameJudgement judgement = judgeWindowsName(name);
    if (judgement.fault == NameFault::kNone) return true;
    return fail(failure, Message::kBadOutputName, {output, nameFaultReason(judgement, name)});
}

bool checkMainProgram(const std::string& typed, std::u16string& name, Failure& failure) {
    std::string why;
    if (!makeMainProgramName(typed, name, why)) return fail(failure, Message::kBadMainProgram, {typed, why});
    return true;
}

bool checkAppDir(const fs::path& appDir, Failure& failure) {
    std::error_code ec;
    // With an error code the call doesn't throw. It follows symbolic links, so a link to a
    // directory is accepted.
    const fs::file_status status = fs::status(appDir, ec);
    if (!fs::exists(status)) return fail(failure, Message::kAppDirNotFound, {shown(appDir)});
    if (!fs::is_directory(status)) return fail(failure, Message::kAppDirNotADirectory, {shown(appDir)});
    return true;
}

// A launcher that removes unused versions keeps its marker, one with the quick check its record, where
// an entry of that name would go, or below which entries would go: the two would overwrite each other
// on every start. Named once for a file of that name and once for each such directory.
bool refuseReservedEntries(const std::vector<PackEntry>& entries, uint32_t features, Failure& failure) {
    std::vector<std::u16string> named;
    for (const PackEntry& entry : entries) {
        const std::string why = reservedNameReason(entry.name, features);
        if (why.empty()) continue;
        const std::u16string first = firstComponent(entry.name);
        if (std::find(named.begin(), named.end(), first) != named.end()) continue;
        named.push_back(first);
        fail(failure, Message::kCannotPack, {shown(entry.source), why});
    }
    return named.empty();
}

bool isBatchFile(const std::u16string& name) {
    if (name.size() < 4) return false;
    std::u16string suffix = name.substr(name.size() - 4);
    for (char16_t& c : suffix) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    return suffix == u".bat" || suffix == u".cmd";
}

// The first entry is what every start runs.
bool checkProgram(const std::u16string& name, const std::vector<unsigned char>& head, Failure& failure) {
    std::string why;
    if (checkProgramImage(head, why)) return true;
    if (isBatchFile(name)) why = say(Message::kBatchFileAsMain);
    return fail(failure, Message::kMainNotAProgram, {displayName(name), why});
}

bool checkPackedProgram(const PackEntry& main, Failure& failure) {
    const FilePtr file = openFile(main.source, "rb");
    std::vector<unsigned char> head;
    std::string why;
    if (!file ||
        !readFileRange(file.get(), 0, static_cast<size_t>(std::min<uint64_t>(main.size, kProgramHeadSize)),
                       head, why)) {
        return fail(failure, Message::kCannotRead, {shown(main.source), file ? why : strerror(errno)});
    }
    return checkProgram(main.name, head, failure);
}

// A file's path is the extraction directory's, a "\" and its name; the directory holds at least the
// template's fixed text. @return the reason when that is more than a launcher writes.
bool fitsTargetPath(const std::u16string& name, size_t fixedUnits, std::string& why) {
    const size_t least = fixedUnits + 1 + name.size();
    if (least <= kMaxPathUnits) return true;
    why = say(Message::kTargetPathTooLong, {std::to_string(least), std::to_string(kMaxPathUnits)});
    return false;
}

bool checkTargetPaths(const std::vector<PackEntry>& entries, size_t fixedUnits, Failure& failure) {
    size_t refused = 0;
    for (const PackEntry& entry : entries) {
        std::string why;
        if (!fitsTargetPath(entry.name, fixedUnits, why) && ++refused <= kMaxNamedRefusals)
            fail(failure, Message::kCannotPack, {shown(entry.source), why});
    }
    if (refused > kMaxNamedRefusals)
        fail(failure, Message::kMoreRefused, {std::to_string(refused - kMaxNamedRefusals)});
    return refused == 0;
}

// A container file, checked as a directory is: every name a launcher would unpack where it must not,
// that Windows can't hold or that won't fit, and a program first. A container that doesn't decode to
// its end is judged as far as it decodes, which is as far as a launcher unpacks it; beyond that it is
// taken as it is, so that the tests can make launchers of damaged containers.
bool checkContainerFile(const fs::path& file, uint32_t features, size_t fixedUnits, Failure& failure) {
    std::vector<unsigned char> bytes;
    std::string why;
    if (!readWholeFile(file, bytes, why)) return fail(failure, Message::kCannotRead, {shown(file), why});
    uint64_t offset = 0, length = 0;
    if (!locateBlob(bytes, offset, length)) return true;
    ContainerListing listing;
    const bool whole = readContainer(bytes, offset, length, listing, why);
    std::vector<std::u16string> names;
    for (const ListedEntry& entry : listing.entries) names.push_back(entry.name);
    std::vector<NameRefusal> refusals = judgeContainerNames(names, features);
    for (const std::u16string& name : names) {
        if (!fitsTargetPath(name, fixedUnits, why)) refusals.push_back({name, why});
    }
    for (size_t i = 0; i < refusals.size() && i < kMaxNamedRefusals; ++i) {
        const NameRefusal& refusal = refusals[i];
        if (refusal.name.empty()) {
            fail(failure, Message::kContainerRefused, {shown(file), refusal.reason});
        } else {
            fail(failure, Message::kContainerEntryRefused,
                 {shown(file), utf16ToUtf8(refusal.name), refusal.reason});
        }
    }
    if (refusals.size() > kMaxNamedRefusals)
        fail(failure, Message::kMoreEntriesRefused, {std::to_string(refusals.size() - kMaxNamedRefusals)});
    if (whole && listing.entries.empty()) fail(failure, Message::kContainerHoldsNoProgram, {shown(file)});
    if (whole && !listing.entries.empty()) checkProgram(listing.entries[0].name, listing.firstHead, failure);
    return failure.status == 0;
}

bool readImage(const std::string& given, LauncherImage& image, Failure& failure) {
    // The default is relative to the program's own directory, not the current one, so the command
    // works from anywhere.
    const fs::path path =
        given.empty() ? programDirectory() / pathFromUtf8(kImageBesideCommand) : pathFromUtf8(given);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return fail(failure, Message::kImageNotFound, {shown(path)});
    std::vector<unsigned char> bytes;
    std::string why;
    if (!readWholeFile(path, bytes, why)) return fail(failure, Message::kCannotRead, {shown(path), why});
    // The bytes are moved on and must not be used here afterwards.
    return checkLauncherImage(std::move(bytes), path, image, failure);
}
}  // namespace

bool describeLauncher(const MakeRequest& request, LauncherDescription& description, Failure& failure) {
    description = LauncherDescription{};
    // The command line alone, every fault of it at once; then the files.
    if (!endsWithExe(request.output)) {
        fail(failure, Message::kOutputNotExe, {request.output});
    } else {
        checkOutputName(request.output, failure);
    }
    const bool packing = request.container.empty();
    std::u16string mainName;
    if (packing) checkMainProgram(request.mainProgram, mainName, failure);
    if (failure.status != 0) return false;
    SettingsRequest settings;
    withDefaults(request, settings);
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
    const size_t fixedUnits = templateFixedUnits(*settings.templateText);
    if (!packing) return checkContainerFile(container.file, reserving, fixedUnits, failure);
    if (!collectEntries(pathFromUtf8(request.appDir), mainName, container.entries, failure)) return false;
    // Every fault of the entries at once.
    refuseReservedEntries(container.entries, reserving, failure);
    checkTargetPaths(container.entries, fixedUnits, failure);
    checkPackedProgram(container.entries.front(), failure);
    return failure.status == 0;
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
    return collectEntries(appDir, mainName, description.container.entries, failure) &&
           checkPackedProgram(description.container.entries.front(), failure);
}
