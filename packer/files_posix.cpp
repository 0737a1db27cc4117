// files.h elsewhere than on Windows: paths are bytes, and a listing shows every link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "packer/entry_names.h"
#include "packer/files.h"
#include "packer/files_platform.h"

namespace fs = std::filesystem;

FilePtr openFile(const fs::path& path, const char* mode) {
    return FilePtr(fopen(path.c_str(), mode));
}

bool seekFile(FILE* file, uint64_t offset) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool utf16FromPath(const fs::path& name, std::u16string& text) {
    return utf8ToUtf16(name.native(), text);
}

bool hostOpensAs(const std::u16string& name, const std::u16string& typed) {
    return name == typed;
}

fs::path programDirectory() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

bool fileIdentity(const fs::path& path, FileIdentity& identity) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.file = static_cast<uint64_t>(info.st_ino);
    return true;
}

bool resolvedPath(const fs::path& path, fs::path& resolved) {
    std::error_code ec;
    resolved = fs::canonical(path, ec);
    return !ec;
}

bool listDirectory(const fs::path& directory, std::vector<ListedName>& names, std::string& why) {
    names.clear();
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const bool link = it->is_symlink(ec);
        if (ec) break;
        names.push_back({it->path().filename(), link});
    }
    if (ec) return why = ec.message(), false;
    sortListing(names);
    return true;
}

namespace {
// stat, not open: opening a pipe would wait for a writer.
bool statTarget(const fs::path& path, PathTarget& target) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        target.unreachable = unreachableByErrno(errno);
        target.why = strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        target.kind = PathKind::kDirectory;
    } else if (S_ISREG(info.st_mode)) {
        target.kind = PathKind::kRegularFile;
        target.size = static_cast<uint64_t>(info.st_size);
    }
    return true;
}
}  // namespace

PathTarget reachPath(const fs::path& path) {
    PathTarget target;
    if (!statTarget(path, target)) return target;
    std::error_code ec;
    target.finalPath = fs::canonical(path, ec);
    if (ec) {
        target.unreachable = unreachableByErrno(ec.value());
        target.why = ec.message();
    }
    return target;
}

// The canonical path of every name costs a look at each component of it: a walk of 20,000 files took
// twice as long.
PathTarget reachListedName(const fs::path& directory, const fs::path& directoryFinal,
                           const ListedName& listed) {
    if (listed.link) return reachPath(directory / listed.name);
    PathTarget target;
    if (statTarget(directory / listed.name, target)) target.finalPath = directoryFinal / listed.name;
    return target;
}

// Without waiting: the file was a regular file when it was looked at, but may be a pipe by now.
bool canReadFile(const fs::path& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return why = strerror(errno), false;
    close(fd);
    return true;
}

bool isFileInUse(const fs::path&) {
    return false;
}

FILE* createExclusively(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) close(fd);
    return file;
}

unsigned long currentProcessId() {
    return static_cast<unsigned long>(getpid());
}

bool replaceFile(const fs::path& from, const fs::path& to, std::string& why) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    why = strerror(errno);
    return false;
}
