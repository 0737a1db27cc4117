#include "packer/output_path.h"

#include "packer/app_stamp.h"
#include "packer/files.h"
#include "packer/inspect_launcher.h"

namespace fs = std::filesystem;

bool checkOutputPath(const fs::path& output, const std::vector<CommandInput>& inputs, OutputKind kind,
                     bool force, Failure& failure) {
    std::error_code ec;
    const fs::file_status status = fs::status(output, ec);
    if (fs::is_directory(status)) return fail(failure, Message::kOutputIsADirectory, {shown(output)});
    fs::path directory = output.parent_path();
    if (directory.empty()) directory = ".";
    fs::path resolvedDirectory;
    if (!fs::is_directory(directory, ec) || !resolvedPath(directory, resolvedDirectory)) {
        return fail(failure, Message::kOutputDirectoryNotFound, {shown(directory)});
    }
    const bool exists = fs::exists(status);
    FileIdentity outputIdentity;
    const bool outputKnown = exists && fileIdentity(output, outputIdentity);
    for (const CommandInput& input : inputs) {
        FileIdentity identity;
        if (!fileIdentity(input.path, identity)) continue;
        if (outputKnown && outputIdentity == identity) {
            return fail(failure, Message::kOutputIsAnInput, {shown(output), input.what, shown(input.path)});
        }
        // The output's directory and each above it, as they really are: a link on the way leads
        // wherever it leads.
        for (fs::path above = resolvedDirectory;; above = above.parent_path()) {
            FileIdentity aboveIdentity;
            if (fileIdentity(above, aboveIdentity) && aboveIdentity == identity) {
                return fail(failure, Message::kOutputInsideInput,
                            {shown(output), input.what, shown(input.path)});
            }
            if (above == above.parent_path() || above.empty()) break;
        }
    }
    // Found now, before anything is written, not when the new output can't take its place.
    if (exists && isFileInUse(output)) return fail(failure, Message::kOutputInUse, {shown(output)});
    if (exists && !force) {
        if (kind == OutputKind::kLauncher && !isMadeLauncher(output)) {
            return fail(failure, Message::kOutputNotALauncher, {shown(output)});
        }
        if (kind == OutputKind::kContainer && !isContainerFile(output)) {
            return fail(failure, Message::kOutputNotAContainer, {shown(output)});
        }
        if (kind == OutputKind::kStamp && !isStampFile(output)) {
            return fail(failure, Message::kOutputNotAStamp, {shown(output)});
        }
    }
    return true;
}
