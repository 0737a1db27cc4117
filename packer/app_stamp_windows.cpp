#include <windows.h>

#include "base/unique_handle.h"
#include "packer/app_stamp.h"
#include "packer/entry_names.h"
#include "packer/files.h"

namespace {
constexpr int64_t kTicksPerSecond = 10'000'000;  // file times count 100 ns since 1601

StampTime stampTime(int64_t ticks) {
    int64_t seconds = ticks / kTicksPerSecond, rest = ticks % kTicksPerSecond;
    if (rest < 0) seconds -= 1, rest += kTicksPerSecond;
    return StampTime{seconds, static_cast<uint32_t>(rest * 100)};
}

bool failedToRead(std::string& why) {
    return why = std::system_category().message(static_cast<int>(GetLastError())), false;
}
}  // namespace

// FindFirstFile and the C runtime's stat give no change time; FILE_BASIC_INFO does. Reading attributes
// alone is not subject to sharing, so a file another program holds open is read as well.
bool readFileStamp(const std::filesystem::path& path, FileStamp& stamp, std::string& why) {
    const UniqueFile file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return failedToRead(why);
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard)) {
        return failedToRead(why);
    }
    stamp.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
    stamp.modified = stampTime(basic.LastWriteTime.QuadPart);
    stamp.changed = stampTime(basic.ChangeTime.QuadPart);
    return true;
}

StampTime currentStampTime() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return stampTime(static_cast<int64_t>((uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime));
}

std::string stampNameText(const std::filesystem::path& name) {
    const std::wstring& wide = name.native();
    return utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}
