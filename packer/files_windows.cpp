// files.h on Windows: every path through the wide-character calls, behind "\\?\".
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// after windows.h, which it needs
#include <winternl.h>

#include <cerrno>
#include <cstring>

#include "base/unique_handle.h"
#include "packer/files.h"
#include "packer/files_platform.h"
#include "packer/messages.h"
#include "packer/name_rules.h"

namespace fs = std::filesystem;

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

FilePtr openFile(const fs::path& path, const char* mode) {
    const std::wstring wideMode(mode, mode + strlen(mode));
    return FilePtr(_wfopen(systemPath(path).c_str(), wideMode.c_str()));
}

bool seekFile(FILE* file, uint64_t offset) {
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
}

bool utf16FromPath(const fs::path& name, std::u16string& text) {
    text.assign(name.native().begin(), name.native().end());
    return true;
}

bool hostOpensAs(const std::u16string& name, const std::u16string& typed) {
    return upperCaseKey(name) == upperCaseKey(typed);
}

fs::path programDirectory() {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size()) return fs::path();
    return fs::path(std::wstring(buffer.data(), length)).parent_path();
}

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

FILE* createExclusively(const fs::path& path) {
    const int fd = _wopen(systemPath(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    FILE* file = _wfdopen(fd, L"w+b");
    if (file == nullptr) _close(fd);
    return file;
}

unsigned long currentProcessId() {
    return static_cast<unsigned long>(GetCurrentProcessId());
}

bool replaceFile(const fs::path& from, const fs::path& to, std::string& why) {
    if (MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0)
        return true;
    why = systemMessage(GetLastError());
    return false;
}
