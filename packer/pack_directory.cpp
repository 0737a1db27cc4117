#include "packer/pack_directory.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "packer/entry_names.h"
#include "packer/files.h"
#include "packer/progress.h"
#include "payload/container_format.h"

namespace fs = std::filesystem;

namespace {
constexpr size_t kReadBufferSize = size_t(1) << 20;
const char kCompressionOrWriteFailed[] = "compression or write failed";

// UTF-8 on every system, also where the narrow code page can't hold a name.

bool isWithin(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

struct Walk {
    fs::path root;               // canonical application directory
    std::vector<fs::path> open;  // canonical directories on the way down, to catch symlink loops
    std::vector<PackEntry>& entries;
    std::string& error;
};

bool walkDirectory(Walk& walk, const fs::path& directory, const std::string& prefix) {
    std::error_code ec;
    fs::directory_iterator it(directory, ec), end;
    if (ec) return walk.error = "cannot read directory " + quoted(directory) + ": " + ec.message(), false;
    for (; it != end; it.increment(ec)) {
        const fs::path path = it->path();
        const std::string relative = prefix + path.filename().u8string();
        const fs::file_status link = fs::symlink_status(path, ec);
        if (ec) return walk.error = "cannot read " + quoted(path) + ": " + ec.message(), false;
        fs::path resolved = path;
        if (fs::is_symlink(link)) {
            resolved = fs::canonical(path, ec);
            if (ec)
                return walk.error = "symbolic link " + quoted(path) + " leads nowhere: " + ec.message(),
                       false;
            if (!isWithin(resolved, walk.root)) {
                return walk.error = "symbolic link " + quoted(path) +
                                    " leads out of the application directory to " + quoted(resolved),
                       false;
            }
        }
        const fs::file_status status = fs::status(resolved, ec);
        if (ec) return walk.error = "cannot read " + quoted(path) + ": " + ec.message(), false;
        if (fs::is_directory(status)) {
            const fs::path canonical = fs::canonical(resolved, ec);
            if (ec) return walk.error = "cannot read directory " + quoted(path) + ": " + ec.message(), false;
            if (std::find(walk.open.begin(), walk.open.end(), canonical) != walk.open.end()) {
                return walk.error = "symbolic link " + quoted(path) + " makes a loop", false;
            }
            walk.open.push_back(canonical);
            if (!walkDirectory(walk, path, relative + "/")) return false;
            walk.open.pop_back();
        } else if (fs::is_regular_file(status)) {
            PackEntry entry;
            entry.source = path;
            std::string why;
            if (!makeEntryName(relative, entry.name, why)) {
                return walk.error = "cannot pack " + quoted(path) + ": " + why, false;
            }
            entry.size = fs::file_size(resolved, ec);
            if (ec) return walk.error = "cannot read " + quoted(path) + ": " + ec.message(), false;
            walk.entries.push_back(std::move(entry));
        } else {
            return walk.error = "cannot pack " + quoted(path) + ": not a regular file or directory", false;
        }
    }
    if (ec) return walk.error = "cannot read directory " + quoted(directory) + ": " + ec.message(), false;
    return true;
}

// Reads a whole file in chunks, handing each to `consume`. @return the CRC-32 of what was read.
template <typename Consume>
bool readFileChunks(const fs::path& path, std::vector<unsigned char>& buffer, uint64_t& size, uLong& crc,
                    std::string& error, Consume consume) {
    const FilePtr file = openFile(path, "rb");
    if (!file) return error = "cannot read " + quoted(path) + ": " + strerror(errno), false;
    crc = crc32(0L, Z_NULL, 0);
    size = 0;
    for (;;) {
        const size_t got = fread(buffer.data(), 1, buffer.size(), file.get());
        if (got > 0) {
            crc = crc32_z(crc, buffer.data(), got);
            size += got;
            consume(buffer.data(), got);
        }
        if (got < buffer.size()) break;
    }
    if (ferror(file.get())) return error = "cannot read " + quoted(path) + ": " + strerror(errno), false;
    return true;
}
}  // namespace

bool collectEntries(const fs::path& appDir, const std::string& mainProgram, std::vector<PackEntry>& entries,
                    std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(appDir, ec))
        return error = "application directory " + quoted(appDir) + " not found", false;
    std::u16string mainName;
    std::string why;
    if (!makeEntryName(mainProgram, mainName, why)) {
        return error = "main program '" + mainProgram + "' can't be an entry: " + why, false;
    }
    Walk walk{fs::canonical(appDir, ec), {}, entries, error};
    if (ec) return error = "cannot read " + quoted(appDir) + ": " + ec.message(), false;
    walk.open.push_back(walk.root);
    entries.clear();
    if (!walkDirectory(walk, appDir, "")) return false;

    // By the "/" path, not the entry name: its "\" would sort after digits and capitals ("a0" before "a/b").
    std::sort(entries.begin(), entries.end(), [](const PackEntry& a, const PackEntry& b) {
        return displayName(a.name) < displayName(b.name);
    });
    auto main =
        std::find_if(entries.begin(), entries.end(), [&](const PackEntry& e) { return e.name == mainName; });
    if (main == entries.end()) {
        return error = "main program '" + mainProgram + "' not found in " + quoted(appDir), false;
    }
    std::rotate(entries.begin(), main, main + 1);

    std::vector<std::u16string> names;
    for (const PackEntry& entry : entries) names.push_back(entry.name);
    if (!checkNameCollisions(names, why)) return error = "cannot pack " + quoted(appDir) + ": " + why, false;
    return true;
}

bool storedFileChecksum(const fs::path& path, uint32_t& checksum, std::string& error) {
    std::vector<unsigned char> buffer(kReadBufferSize);
    uint64_t size = 0;
    uLong crc = 0;
    if (!readFileChunks(path, buffer, size, crc, error, [](const unsigned char*, size_t) {})) return false;
    checksum = storedChecksum(static_cast<uint32_t>(crc));
    return true;
}

bool writeContainer(const std::vector<PackEntry>& entries, const CompressionSettings& compression,
                    bool showProgress, FILE* out, PackSummary& summary, std::string& error) {
    const auto started = std::chrono::steady_clock::now();
    uint64_t streamBytes = 2;
    summary = PackSummary{};
    for (const PackEntry& entry : entries) {
        streamBytes += recordHeaderBytes(entry.name) + entry.size;
        summary.bytesIn += entry.size;
    }
    Progress progress(showProgress, entries.size(), streamBytes);
    ContainerWriter writer;
    if (!beginContainer(writer, out, compression, streamBytes)) {
        return error = "the compressor refused the settings (level " + std::to_string(compression.level) +
                       ", window log " + std::to_string(windowLogFor(compression, streamBytes)) + ")",
               false;
    }
    writer.onProgress = [&progress](const CompressionProgress& state) { progress.update(state); };
    std::vector<unsigned char> buffer(kReadBufferSize);
    for (const PackEntry& entry : entries) {
        uint32_t checksum = 0;
        if (!storedFileChecksum(entry.source, checksum, error)) return false;
        writeRecordHeader(writer, entry.name, entry.size, checksum);
        uint64_t size = 0;
        uLong crc = 0;
        const bool read =
            readFileChunks(entry.source, buffer, size, crc, error,
                           [&](const unsigned char* data, size_t n) { writeStreamBytes(writer, data, n); });
        if (!read) return false;
        // The header was written before the data: a file that changes meanwhile would get a record
        // that contradicts itself.
        if (size != entry.size || storedChecksum(static_cast<uint32_t>(crc)) != checksum) {
            return error = "file " + quoted(entry.source) + " changed while it was being packed", false;
        }
        progress.finishEntry();
    }
    writeTerminator(writer);
    if (!endContainer(writer)) return error = kCompressionOrWriteFailed, false;
    const uint64_t beforeTrailer = kPayloadSignatureSize + writer.frameBytes;
    summary.entries = entries.size();
    summary.bytesOut = beforeTrailer + trailerPadding(beforeTrailer) + kClosingCountSize;
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    progress.clear();
    return true;
}

bool writeContainerFile(const std::vector<PackEntry>& entries, const PackOptions& options,
                        PackSummary& summary, std::string& error) {
    PartialOutput out;
    if (!openPartialOutput(out, options.output, "wb", error)) return false;
    std::string why;
    if (!writeContainer(entries, options.compression, options.progress, out.file.get(), summary, why)) {
        if (why == kCompressionOrWriteFailed) why = "cannot write " + quoted(out.partial) + ": " + why;
        return abandonPartialOutput(out, why, error);
    }
    if (!commitPartialOutput(out, false, error)) return false;
    std::error_code ec;
    summary.bytesOut = fs::file_size(options.output, ec);
    return true;
}
