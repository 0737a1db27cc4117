#pragma once
// Where the command may write: never over or into one of its inputs, never over a file it didn't make
// unless told to, only into a directory that exists.

#include <filesystem>
#include <vector>

#include "packer/messages.h"

// An input of the command, which no output may be or lie inside.
struct CommandInput {
    const char* what;  // "application directory", "icon", "launcher image", "container"
    std::filesystem::path path;
};

enum class OutputKind { kLauncher, kContainer, kStamp };

// Checks `output` against the inputs (compared by what they are, after every link, "." and "..",
// letter case and short name) and against what is there already: an existing file is replaced only
// when it is of the `kind` this command makes, or with `force`. @return false with the reason in
// `failure`.
bool checkOutputPath(const std::filesystem::path& output, const std::vector<CommandInput>& inputs,
                     OutputKind kind, bool force, Failure& failure);
