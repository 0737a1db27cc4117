#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "packer/app_stamp.h"
#include "packer/files.h"

namespace {
StampTime stampTime(const timespec& time) {
    return StampTime{static_cast<int64_t>(time.tv_sec), static_cast<uint32_t>(time.tv_nsec)};
}
}  // namespace

bool readFileStamp(const std::filesystem::path& path, FileStamp& stamp, std::string& why) {
    struct stat info;
    // errno is read straight after the failed call, before another library call can change it.
    if (stat(path.c_str(), &info) != 0) return why = strerror(errno), false;
    stamp.size = static_cast<uint64_t>(info.st_size);
    stamp.modified = stampTime(info.st_mtim);
    stamp.changed = stampTime(info.st_ctim);
    return true;
}

StampTime currentStampTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return stampTime(now);
}

std::string stampNameText(const std::filesystem::path& name) {
    return name.native();
}
