#include "packer/files.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <random>

#include "packer/interrupt.h"

namespace fs = std::filesystem;

FilePtr openFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + strlen(mode));
    return FilePtr(_wfopen(path.c_str(), wideMode.c_str()));
#else
    return FilePtr(fopen(path.c_str(), mode));
#endif
}

bool readWholeFile(const fs::path& path, std::vector<unsigned char>& bytes, std::string& why) {
    const FilePtr file = openFile(path, "rb");
    if (!file) return why = strerror(errno), false;
    bytes.clear();
    unsigned char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file.get())) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    if (ferror(file.get()) != 0) return why = strerror(errno), false;
    return true;
}

bool readFileRange(FILE* file, uint64_t offset, size_t size, std::vector<unsigned char>& bytes,
                   std::string& why) {
    bytes.resize(size);
#ifdef _WIN32
    const bool placed = _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    const bool placed = fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
    if (!placed) return why = strerror(errno), false;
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

fs::path programDirectory() {
#ifdef _WIN32
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size()) return fs::path();
    return fs::path(std::wstring(buffer.data(), length)).parent_path();
#else
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
#endif
}

bool isWithinPath(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

#ifdef _WIN32
namespace {
// A handle for asking about a file or a directory, not for reading it: any sharing, and directories
// need backup semantics to be opened at all.
HANDLE openForQuery(const fs::path& path) {
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
}  // namespace

bool fileIdentity(const fs::path& path, FileIdentity& identity) {
    const HANDLE handle = openForQuery(path);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool got = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!got) return false;
    identity.device = info.dwVolumeSerialNumber;
    identity.file = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

bool resolvedPath(const fs::path& path, fs::path& resolved) {
    const HANDLE handle = openForQuery(path);
    if (handle == INVALID_HANDLE_VALUE) return false;
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED);
    CloseHandle(handle);
    if (length == 0 || length >= buffer.size()) return false;
    std::wstring text(buffer.data(), length);
    // "\\?\C:\x" to "C:\x", so that the parents end at the drive; "\\?\UNC\server\share" stays.
    if (text.compare(0, 4, L"\\\\?\\") == 0 && text.compare(4, 4, L"UNC\\") != 0) text.erase(0, 4);
    resolved = fs::path(text);
    return true;
}
#else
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
#endif

namespace {
// Only this run's own file: created new or not at all.
FILE* createExclusively(const fs::path& path) {
#ifdef _WIN32
    const int fd =
        _wopen(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    FILE* file = _wfdopen(fd, L"w+b");
    if (file == nullptr) _close(fd);
#else
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) close(fd);
#endif
    return file;
}

// "<output>.<process id>-<random>.partial": another run, even of another machine sharing the directory,
// picks another name, and a name that is taken anyway is never opened.
fs::path partialName(const fs::path& output, unsigned attempt) {
    static std::random_device device;
    char suffix[48];
    snprintf(suffix, sizeof suffix, ".%lu-%08x%u.partial",
#ifdef _WIN32
             static_cast<unsigned long>(GetCurrentProcessId()),
#else
             static_cast<unsigned long>(getpid()),
#endif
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
    if ((perms & fs::perms::owner_read) != fs::perms::none) exec |= fs::perms::owner_exec;
    if ((perms & fs::perms::group_read) != fs::perms::none) exec |= fs::perms::group_exec;
    if ((perms & fs::perms::others_read) != fs::perms::none) exec |= fs::perms::others_exec;
    fs::permissions(path, exec, fs::perm_options::add, ec);
}

bool replaceFile(const fs::path& from, const fs::path& to, std::string& why) {
#ifdef _WIN32
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
    why = std::system_category().message(static_cast<int>(GetLastError()));
#else
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    why = strerror(errno);
#endif
    return false;
}
}  // namespace

PartialOutput::~PartialOutput() {
    remove();
}

bool PartialOutput::open(const fs::path& output, std::string& why) {
    output_ = output;
    for (unsigned attempt = 0; !file_; ++attempt) {
        partial_ = partialName(output, attempt);
        const DeferredInterrupts deferred;
        file_.reset(createExclusively(partial_));
        if (!file_) {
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
    watchPartialOutput(&partial_, nullptr);
    const int closed = fclose(file_.release());
    if (closed != 0) {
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
    created_ = false;
    watchPartialOutput(nullptr, nullptr);
    return true;
}

void PartialOutput::remove() {
    if (!created_) return;
    watchPartialOutput(nullptr, nullptr);
    file_.reset();
    std::error_code ignored;
    fs::remove(partial_, ignored);
    created_ = false;
}
