/*
 * Reads files, judges where the names of a directory lead, and writes a run's output through a
 * temporary file. The judging works on values handed in and asks the file system nothing.
 * PartialOutput expects open, then writing through file(), then commit; without a successful
 * commit the file is deleted. Its created_ flag says whether there is still a file to delete, and
 * the interrupt code is told of the file while that is so.
 */
#include "packer/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "packer/files_platform.h"
#include "packer/interrupt.h"

namespace fs = std::filesystem;

bool readWholeFile(const fs::path& path, std::vector<unsigned char>& bytes, std::string& why) {
    const FilePtr file = openFile(path, "rb");
    if (!file) return why = strerror(errno), false;
    // Emptied after the open, so a file that can't be opened leaves `bytes` as it was; a read
    // error leaves the part read so far.
    bytes.clear();
    unsigned char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file.get())) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    // fread gives 0 at the end of the file and on an error alike; ferror tells them apart.
    if (ferror(file.get()) != 0) return why = strerror(errno), false;
    return true;
}

bool readFileRange(FILE* file, uint64_t offset, size_t size, std::vector<unsigned char>& bytes,
                   std::string& why) {
    bytes.resize(size);
    if (!seekFile(file, offset)) return why = strerror(errno), false;
    // A short read without a stream error means the file ends before offset + size, and errno
    // would then name no cause. `bytes` has its full size even so and must not be used.
    if (fread(bytes.data(), 1, size, file) != size)
        return why = ferror(file) ? strerror(errno) : "it ends early", false;
    return true;
}

fs::path pathFromUtf8(const std::string& text) {
    return fs::u8path(text);
}

std::string shown(const fs::path& path) {
    return path.u8string();
}

std::string shownInside(const fs::path& directory, const fs::path& name) {
    return shown(directory) + static_cast<char>(fs::path::preferred_separator) + name.u8string();
}

bool isWithinPath(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        // Whole components are compared, so "/application" is not within "/app", while "/app"
        // itself is.
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

bool isLinkReparsePoint(uint32_t attributes, uint32_t reparseTag) {
    // The tag has a meaning just when the attribute is set, so both are tested.
    return (attributes & kAttributeReparsePoint) != 0 &&
           (reparseTag == kTagSymbolicLink || reparseTag == kTagJunction);
}

Unreachable unreachableByErrno(int error) {
    // ENOTDIR means that a component on the way is a file, so nothing can exist below it.
    if (error == ENOENT || error == ENOTDIR) return Unreachable::kMissing;
    if (error == ELOOP) return Unreachable::kLoop;
    return Unreachable::kOther;
}

// A link to a name that isn't there, on a drive or a share that isn't there, leads nowhere; Windows
// gives up on a chain of links (a circle among them) after 63 of them with its own error.
Unreachable unreachableByWindowsError(uint32_t error) {
    switch (error) {
        case kErrorFileNotFound:
        case kErrorPathNotFound:
        case kErrorInvalidDrive:
        case kErrorBadNetPath:
        case kErrorBadNetName:
            return Unreachable::kMissing;
        case kErrorCantResolveFilename:
            return Unreachable::kLoop;
        default:
            return Unreachable::kOther;
    }
}

void sortListing(std::vector<ListedName>& names) {
    std::sort(names.begin(), names.end(),
              [](const ListedName& a, const ListedName& b) { return a.name.native() < b.name.native(); });
}

NameVerdict judgeName(bool listedAsLink, const PathTarget& target, const fs::path& root,
                      const std::vector<fs::path>& open) {
    // Unreachable targets are settled first, as the tests below rely on a final path and a kind.
    switch (target.unreachable) {
        case Unreachable::kNo:
            break;
        case Unreachable::kMissing:
            return listedAsLink ? NameVerdict::kLeadsNowhere : NameVerdict::kUnreadable;
        case Unreachable::kLoop:
            return listedAsLink ? NameVerdict::kLoops : NameVerdict::kUnreadable;
        case Unreachable::kOther:
            return NameVerdict::kUnreadable;
    }
    // Whatever the listing said: under Wine a link to a file looks like the file.
    if (!isWithinPath(target.finalPath, root)) return NameVerdict::kLeadsOut;
    switch (target.kind) {
        case PathKind::kRegularFile:
            return NameVerdict::kFile;
        case PathKind::kDirectory:
            // With "/app" and "/app/a" open, a link "/app/a/up" to "/app" ends here as a loop
            // instead of being walked forever. A link to a directory not open is an ordinary
            // directory.
            return std::find(open.begin(), open.end(), target.finalPath) != open.end()
                       ? NameVerdict::kLoops
                       : NameVerdict::kDirectory;
        case PathKind::kOther:
            break;
    }
    return NameVerdict::kNotRegular;
}

namespace {
// "<output>.<process id>-<random>.partial": another run, even of another machine sharing the directory,
// picks another name, and a name that is taken anyway is never opened.
fs::path partialName(const fs::path& output, unsigned attempt) {
    static std::random_device device;
    char suffix[48];
    // The attempt follows the eight hex digits directly. With a 20-digit process id and attempt 16
    // the suffix takes 40 characters, which fits the buffer with its terminator.
    snprintf(suffix, sizeof suffix, ".%lu-%08x%u.partial", currentProcessId(),
             static_cast<unsigned>(device()), attempt);
    fs::path name = output;
    name += suffix;
    return name;
}

// A program is executable wherever it may be read, as a linker leaves it (Wine runs it either way).
void allowExecution(const fs::path& path) {
    std::error_code ec;
    const fs::perms perms = fs::status(path, ec).permissions();
    if (ec) return;
    fs::perms exec = fs::perms::none;
    // Each class that may read gains execution: 0640 gains 0110 and becomes 0750. A failure to set
    // the bits is not reported.
    if ((perms & fs::perms::owner_read) != fs::perms::none) exec |= fs::perms::owner_exec;
    if ((perms & fs::perms::group_read) != fs::perms::none) exec |= fs::perms::group_exec;
    if ((perms & fs::perms::others_read) != fs::perms::none) exec |= fs::perms::others_exec;
    fs::permissions(path, exec, fs::perm_options::add, ec);
}
}  // namespace

PartialOutput::~PartialOutput() {
    remove();
}

bool PartialOutput::open(const fs::path& output, std::string& why) {
    output_ = output;
    for (unsigned attempt = 0; !file_; ++attempt) {
        partial_ = partialName(output, attempt);
        // Held from the creation until watchPartialOutput knows the file, so that no interruption
        // falls between the two and leaves a file behind.
        const DeferredInterrupts deferred;
        file_.reset(createExclusively(partial_));
        if (!file_) {
            // Just a taken name is worth another try, and the seventeenth such failure ends the
            // search.
            if (errno != EEXIST || attempt == 16) return why = strerror(errno), false;
            continue;
        }
        created_ = true;
        watchPartialOutput(&partial_, file_.get());
    }
    stopIfInterrupted();
    return true;
}

bool PartialOutput::commit(bool executable, std::string& why) {
    // Needs a successful open before it. The stream is withdrawn from the watch before fclose ends
    // its life, while the path stays watched because the file still has to go if the run is
    // interrupted.
    watchPartialOutput(&partial_, nullptr);
    // Closed by hand and not by FilePtr, whose deleter drops the result: buffered bytes are
    // written here, so a full disk may show up no earlier.
    const int closed = fclose(file_.release());
    if (closed != 0) {
        // Taken before remove(), whose own calls may change errno.
        why = strerror(errno);
        remove();
        return false;
    }
    if (executable) allowExecution(partial_);
    // The last moment an interruption can still keep an existing output as it was.
    stopIfInterrupted();
    if (!replaceFile(partial_, output_, why)) {
        remove();
        return false;
    }
    // From here the file belongs to the output's name, and the destructor must leave it alone.
    created_ = false;
    watchPartialOutput(nullptr, nullptr);
    return true;
}

void PartialOutput::remove() {
    // Makes a second call harmless, as when the destructor runs after a commit that already failed
    // and cleaned up.
    if (!created_) return;
    watchPartialOutput(nullptr, nullptr);
    // Closed before the deletion, since Windows normally refuses to delete a file that is still
    // open.
    file_.reset();
    std::error_code ignored;
    fs::remove(partial_, ignored);
    created_ = false;
}
