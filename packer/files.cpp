#include "packer/files.h"

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

FilePtr openFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + strlen(mode));
    return FilePtr(_wfopen(path.c_str(), wideMode.c_str()));
#else
    return FilePtr(fopen(path.c_str(), mode));
#endif
}

bool readWholeFile(const fs::path& path, std::vector<unsigned char>& bytes, std::string& error) {
    const FilePtr file = openFile(path, "rb");
    if (!file) return error = "cannot read '" + path.u8string() + "': " + strerror(errno), false;
    bytes.clear();
    unsigned char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file.get())) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    if (ferror(file.get()) != 0) return error = "cannot read '" + path.u8string() + "'", false;
    return true;
}

fs::path pathFromUtf8(const std::string& text) {
    return fs::u8path(text);
}

std::string quoted(const fs::path& path) {
    return "'" + path.u8string() + "'";
}

bool openPartialOutput(PartialOutput& out, const fs::path& output, const char* mode, std::string& error) {
    out.output = output;
    out.partial = output;
    out.partial += ".partial";
    out.file = openFile(out.partial, mode);
    if (!out.file) return error = "cannot write " + quoted(out.partial) + ": " + strerror(errno), false;
    return true;
}

bool abandonPartialOutput(PartialOutput& out, const std::string& message, std::string& error) {
    out.file.reset();
    std::error_code ignored;
    fs::remove(out.partial, ignored);
    error = message;
    return false;
}

// A program is executable wherever it may be read, as a linker leaves it (Wine runs it either way).
static void allowExecution(const fs::path& path) {
    std::error_code ec;
    const fs::perms perms = fs::status(path, ec).permissions();
    if (ec) return;
    fs::perms exec = fs::perms::none;
    if ((perms & fs::perms::owner_read) != fs::perms::none) exec |= fs::perms::owner_exec;
    if ((perms & fs::perms::group_read) != fs::perms::none) exec |= fs::perms::group_exec;
    if ((perms & fs::perms::others_read) != fs::perms::none) exec |= fs::perms::others_exec;
    fs::permissions(path, exec, fs::perm_options::add, ec);
}

bool commitPartialOutput(PartialOutput& out, bool executable, std::string& error) {
    if (fclose(out.file.release()) != 0) {
        return abandonPartialOutput(out, "cannot write " + quoted(out.partial) + ": " + strerror(errno),
                                    error);
    }
    if (executable) allowExecution(out.partial);
    std::error_code ec;
    fs::rename(out.partial, out.output, ec);
    if (ec)
        return abandonPartialOutput(out, "cannot write " + quoted(out.output) + ": " + ec.message(), error);
    return true;
}
