#include "packer/files.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// after windows.h, which it needs
#include <winternl.h>

#include "base/unique_handle.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "packer/entry_names.h"
#include "packer/interrupt.h"
#include "packer/messages.h"
#include "packer/name_rules.h"

namespace fs = std::filesystem;

#ifdef _WIN32
namespace {
bool startsWith(const std::wstring& text, const wchar_t* start) {
    return text.compare(0, wcslen(start), start) == 0;
}

// Where a path goes to Windows: the full path GetFullPathNameW makes of it ("." and ".." resolved, "/"
// turned into "\\"), behind "\\?\". That form lifts the limit of 260 units on systems that don't
// allow every program long paths, and skips the normalising done here already; a device ("\\.\NUL")
// stays as it is.
std::wstring systemPath(const fs::path& path) {
    const std::wstring& text = path.native();
    if (text.empty() || startsWith(text, L"\\\\?\\") || startsWith(text, L"\\\\.\\")) return text;
    std::wstring full(text.size() + MAX_PATH, L'\0');
    DWORD length = GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length = GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    }
    if (length == 0 || length >= full.size()) return text;
    full.resize(length);
    if (startsWith(full, L"\\\\?\\") || startsWith(full, L"\\\\.\\")) return full;
    if (startsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The system's text for an error; for a path over the limit even of "\\?\" a plain one.
std::string systemMessage(DWORD error) {
    if (error == ERROR_FILENAME_EXCED_RANGE) return say(Message::kPathTooLongForWindows);
    return std::system_category().message(static_cast<int>(error));
}
}  // namespace
#endif

FilePtr openFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + strlen(mode));
    return FilePtr(_wfopen(systemPath(path).c_str(), wideMode.c_str()));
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

std::string shownInside(const fs::path& directory, const fs::path& name) {
    return shown(directory) + static_cast<char>(fs::path::preferred_separator) + name.u8string();
}

bool utf16FromPath(const fs::path& name, std::u16string& text) {
#ifdef _WIN32
    text.assign(name.native().begin(), name.native().end());
    return true;
#else
    return utf8ToUtf16(name.native(), text);
#endif
}

bool hostOpensAs(const std::u16string& name, const std::u16string& typed) {
#ifdef _WIN32
    return upperCaseKey(name) == upperCaseKey(typed);
#else
    return name == typed;
#endif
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

namespace {
// The Windows values the decisions below go by, spelled here so that they are made and tested on any
// host; files built for Windows check them against the system's headers.
constexpr uint32_t kAttributeReparsePoint = 0x400;    // FILE_ATTRIBUTE_REPARSE_POINT
constexpr uint32_t kTagSymbolicLink = 0xA000000C;     // IO_REPARSE_TAG_SYMLINK
constexpr uint32_t kTagJunction = 0xA0000003;         // IO_REPARSE_TAG_MOUNT_POINT
constexpr uint32_t kErrorFileNotFound = 2;            // ERROR_FILE_NOT_FOUND
constexpr uint32_t kErrorPathNotFound = 3;            // ERROR_PATH_NOT_FOUND
constexpr uint32_t kErrorInvalidDrive = 15;           // ERROR_INVALID_DRIVE
constexpr uint32_t kErrorBadNetPath = 53;             // ERROR_BAD_NETPATH
constexpr uint32_t kErrorBadNetName = 67;             // ERROR_BAD_NET_NAME
constexpr uint32_t kErrorCantResolveFilename = 1921;  // ERROR_CANT_RESOLVE_FILENAME
}  // namespace

bool isLinkReparsePoint(uint32_t attributes, uint32_t reparseTag) {
    return (attributes & kAttributeReparsePoint) != 0 &&
           (reparseTag == kTagSymbolicLink || reparseTag == kTagJunction);
}

Unreachable unreachableByErrno(int error) {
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

namespace {
// By the units of each name, not as paths: on Windows "a:b" would sort as a drive.
void sortListing(std::vector<ListedName>& names) {
    std::sort(names.begin(), names.end(),
              [](const ListedName& a, const ListedName& b) { return a.name.native() < b.name.native(); });
}
}  // namespace

NameVerdict judgeName(bool listedAsLink, const PathTarget& target, const fs::path& root,
                      const std::vector<fs::path>& open) {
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
            return std::find(open.begin(), open.end(), target.finalPath) != open.end()
                       ? NameVerdict::kLoops
                       : NameVerdict::kDirectory;
        case PathKind::kOther:
            break;
    }
    return NameVerdict::kNotRegular;
}

#ifdef _WIN32
static_assert(kAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(kTagSymbolicLink == IO_REPARSE_TAG_SYMLINK);
static_assert(kTagJunction == IO_REPARSE_TAG_MOUNT_POINT);
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND && kErrorPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(kErrorInvalidDrive == ERROR_INVALID_DRIVE);
static_assert(kErrorBadNetPath == ERROR_BAD_NETPATH && kErrorBadNetName == ERROR_BAD_NET_NAME);
static_assert(kErrorCantResolveFilename == ERROR_CANT_RESOLVE_FILENAME);

namespace {
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle for asking about a file or a directory, not for reading it: any sharing, and directories
// need backup semantics to be opened at all. Links are followed, so it is what the name leads to.
UniqueFile openForQuery(const fs::path& path) {
    return UniqueFile(CreateFileW(systemPath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

PathTarget& unreachableForOther(PathTarget& target) {
    target.unreachable = Unreachable::kOther;
    target.why = systemMessage(GetLastError());
    return target;
}

// Wine's GetFinalPathNameByHandleW fails with ERROR_MORE_DATA for a path of more than 260 units, with
// any buffer. Its object name is then the path it resolved, every link followed, behind "\\??\\".
bool objectPathOf(HANDLE handle, std::wstring& text) {
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto query =
        ntdll == nullptr
            ? nullptr
            : reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryObject")));
    if (query == nullptr) return false;
    constexpr int kObjectNameInformation = 1;
    std::vector<unsigned char> buffer(sizeof(UNICODE_STRING) + 2 * 32768 + 16);
    ULONG needed = 0;
    if (query(handle, kObjectNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) != 0)
        return false;
    UNICODE_STRING name;
    memcpy(&name, buffer.data(), sizeof name);
    text.assign(name.Buffer, name.Length / sizeof(wchar_t));
    if (!startsWith(text, L"\\??\\")) return false;
    text.replace(0, 4, L"\\\\?\\");
    return true;
}

bool finalPathOf(HANDLE handle, fs::path& resolved) {
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD length;
    // Called again with the length it asks for when the first buffer is too short.
    while ((length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                               FILE_NAME_NORMALIZED)) >= buffer.size()) {
        buffer.resize(length + 1);
    }
    std::wstring text(buffer.data(), length);
    if (length == 0 && (GetLastError() != ERROR_MORE_DATA || !objectPathOf(handle, text))) return false;
    // "\\?\C:\x" to "C:\x", so that the parents end at the drive; "\\?\UNC\server\share" stays.
    if (text.compare(0, 4, L"\\\\?\\") == 0 && text.compare(4, 4, L"UNC\\") != 0) text.erase(0, 4);
    resolved = fs::path(text);
    return true;
}
}  // namespace

bool fileIdentity(const fs::path& path, FileIdentity& identity) {
    const UniqueFile file = openForQuery(path);
    BY_HANDLE_FILE_INFORMATION info;
    if (!file || !GetFileInformationByHandle(file.get(), &info)) return false;
    identity.device = info.dwVolumeSerialNumber;
    identity.file = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

bool resolvedPath(const fs::path& path, fs::path& resolved) {
    const UniqueFile file = openForQuery(path);
    return file && finalPathOf(file.get(), resolved);
}

// FindFirstFileExW gives each name's attributes and, for a reparse point, its tag, without opening it.
bool listDirectory(const fs::path& directory, std::vector<ListedName>& names, std::string& why) {
    names.clear();
    WIN32_FIND_DATAW found;
    std::wstring pattern = systemPath(directory);
    if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // The root of a drive has no "." and "..": empty, it lists nothing at all.
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || (why = systemMessage(error), false);
    }
    DWORD error = ERROR_NO_MORE_FILES;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        names.push_back({fs::path(name), isLinkReparsePoint(found.dwFileAttributes, found.dwReserved0)});
    } while (FindNextFileW(search, &found) || (error = GetLastError()) != ERROR_NO_MORE_FILES);
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return why = systemMessage(error), false;
    sortListing(names);
    return true;
}

// Opened for reading where it can be: a file that can't be read is then found with the open the walk
// makes of every name anyway. A directory that can't be listed, or a file that can't be read, is
// opened again just to ask what it is; Wine opens a Unix pipe for reading without waiting for a writer.
PathTarget reachPath(const fs::path& path) {
    PathTarget target;
    UniqueFile file(CreateFileW(systemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const DWORD readError = file ? ERROR_SUCCESS : GetLastError();
    if (!file) file = openForQuery(path);
    if (!file) {
        const DWORD error = GetLastError();
        target.unreachable = unreachableByWindowsError(error);
        target.why = systemMessage(error);
        return target;
    }
    const bool resolved = finalPathOf(file.get(), target.finalPath);
    const DWORD error = GetLastError();
    // A file system's files and directories are "disk" files; Wine shows a Unix pipe or device as a
    // plain file, which this tells apart before anything would block reading it. Wine 10 gives such a
    // file no final path (ERROR_INVALID_HANDLE): it is then judged where its full path names it.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        std::error_code ec;
        if (!resolved) target.finalPath = fs::absolute(path, ec);
        return target;
    }
    if (!resolved) {
        SetLastError(error);
        return unreachableForOther(target);
    }
    // Not GetFileInformationByHandle: it asks for the volume's serial number too, which under Wine
    // takes a hundred times as long.
    FILE_STANDARD_INFO standard;
    if (!GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard)) {
        return unreachableForOther(target);
    }
    if (standard.Directory) {
        target.kind = PathKind::kDirectory;
        return target;
    }
    target.kind = PathKind::kRegularFile;
    target.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
    if (readError != ERROR_SUCCESS) {
        target.unreachable = Unreachable::kOther;
        target.why = systemMessage(readError);
    }
    target.readable = readError == ERROR_SUCCESS;
    return target;
}

// The listing can't tell: Wine shows a link to a file as the plain file.
PathTarget reachListedName(const fs::path& directory, const fs::path&, const ListedName& listed) {
    return reachPath(directory / listed.name);
}

bool canReadFile(const fs::path& path, std::string& why) {
    const UniqueFile file(
        CreateFileW(systemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return why = systemMessage(GetLastError()), false;
    return true;
}

// A running program's file, or one another process opened without letting others write, refuses to be
// opened for writing with a sharing violation; opening it changes nothing.
bool isFileInUse(const fs::path& path) {
    const UniqueFile file(
        CreateFileW(systemPath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    return !file && GetLastError() == ERROR_SHARING_VIOLATION;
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
#endif

namespace {
// Only this run's own file: created new or not at all.
FILE* createExclusively(const fs::path& path) {
#ifdef _WIN32
    const int fd = _wopen(systemPath(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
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
    if (MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0)
        return true;
    why = systemMessage(GetLastError());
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
