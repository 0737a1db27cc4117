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

struct Walk {
    fs::path root;               // canonical application directory
    std::vector<fs::path> open;  // canonical directories on the way down, to catch symlink loops
    std::vector<PackEntry>& entries;
    Failure& failure;
    size_t refused = 0;  // files that can't be packed, named or not
};

// A file that can't be packed: named while there is room, counted afterwards; the walk goes on.
void refuse(Walk& walk, Message message, std::initializer_list<std::string> values) {
    if (++walk.refused <= kMaxNamedRefusals) fail(walk.failure, message, values);
}

// @return false only when the directory can't be read at all; refused files are recorded in `walk`.
bool walkDirectory(Walk& walk, const fs::path& directory, const std::string& prefix) {
    std::error_code ec;
    fs::directory_iterator it(directory, ec), end;
    if (ec) return fail(walk.failure, Message::kCannotReadDirectory, {shown(directory), ec.message()});
    for (; it != end; it.increment(ec)) {
        const fs::path path = it->path();
        const std::string relative = prefix + path.filename().u8string();
        const fs::file_status link = fs::symlink_status(path, ec);
        if (ec) return fail(walk.failure, Message::kCannotRead, {shown(path), ec.message()});
        fs::path resolved = path;
        if (fs::is_symlink(link)) {
            resolved = fs::canonical(path, ec);
            if (ec) {
                refuse(walk, Message::kLinkLeadsNowhere, {shown(path), ec.message()});
                ec.clear();
                continue;
            }
            if (!isWithinPath(resolved, walk.root)) {
                refuse(walk, Message::kLinkLeadsOut, {shown(path), shown(resolved)});
                continue;
            }
        }
        const fs::file_status status = fs::status(resolved, ec);
        if (ec) return fail(walk.failure, Message::kCannotRead, {shown(path), ec.message()});
        if (fs::is_directory(status)) {
            const fs::path canonical = fs::canonical(resolved, ec);
            if (ec) return fail(walk.failure, Message::kCannotReadDirectory, {shown(path), ec.message()});
            if (std::find(walk.open.begin(), walk.open.end(), canonical) != walk.open.end()) {
                refuse(walk, Message::kLinkLoops, {shown(path)});
                continue;
            }
            walk.open.push_back(canonical);
            if (!walkDirectory(walk, path, relative + "/")) return false;
            walk.open.pop_back();
        } else if (fs::is_regular_file(status)) {
            PackEntry entry;
            entry.source = path;
            std::string why;
            if (!makeEntryName(relative, entry.name, why)) {
                refuse(walk, Message::kCannotPack, {shown(path), why});
                continue;
            }
            entry.size = fs::file_size(resolved, ec);
            if (ec) return fail(walk.failure, Message::kCannotRead, {shown(path), ec.message()});
            walk.entries.push_back(std::move(entry));
        } else {
            refuse(walk, Message::kCannotPack, {shown(path), say(Message::kNotRegularFile)});
        }
    }
    if (ec) return fail(walk.failure, Message::kCannotReadDirectory, {shown(directory), ec.message()});
    return true;
}

// Reads a whole file in chunks, handing each to `consume`. @return the CRC-32 of what was read, or
// false with the system's reason in `why`.
template <typename Consume>
bool readFileChunks(const fs::path& path, std::vector<unsigned char>& buffer, uint64_t& size, uLong& crc,
                    std::string& why, Consume consume) {
    const FilePtr file = openFile(path, "rb");
    if (!file) return why = strerror(errno), false;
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
    if (ferror(file.get())) return why = strerror(errno), false;
    return true;
}
}  // namespace

bool collectEntries(const fs::path& appDir, const std::u16string& mainName, std::vector<PackEntry>& entries,
                    Failure& failure) {
    std::error_code ec;
    entries.clear();
    Walk walk{fs::canonical(appDir, ec), {}, entries, failure};
    if (ec) return fail(failure, Message::kCannotRead, {shown(appDir), ec.message()});
    walk.open.push_back(walk.root);
    if (!walkDirectory(walk, appDir, "")) return false;

    // By the "/" path, not the entry name: its "\\" would sort after digits and capitals ("a0" before "a/b").
    std::sort(entries.begin(), entries.end(), [](const PackEntry& a, const PackEntry& b) {
        return displayName(a.name) < displayName(b.name);
    });
    std::vector<std::u16string> names;
    for (const PackEntry& entry : entries) names.push_back(entry.name);
    std::vector<std::string> collisions;
    checkNameCollisions(names, collisions);
    for (const std::string& why : collisions) refuse(walk, Message::kCannotPack, {shown(appDir), why});
    if (walk.refused > kMaxNamedRefusals) {
        fail(failure, Message::kMoreRefused, {std::to_string(walk.refused - kMaxNamedRefusals)});
    }
    if (walk.refused != 0) return false;

    auto main =
        std::find_if(entries.begin(), entries.end(), [&](const PackEntry& e) { return e.name == mainName; });
    if (main == entries.end()) {
        return fail(failure, Message::kMainNotFound, {displayName(mainName), shown(appDir)});
    }
    std::rotate(entries.begin(), main, main + 1);
    return true;
}

bool storedFileChecksum(const fs::path& path, uint32_t& checksum, std::string& why) {
    std::vector<unsigned char> buffer(kReadBufferSize);
    uint64_t size = 0;
    uLong crc = 0;
    if (!readFileChunks(path, buffer, size, crc, why, [](const unsigned char*, size_t) {})) return false;
    checksum = storedChecksum(static_cast<uint32_t>(crc));
    return true;
}

bool writeContainer(const std::vector<PackEntry>& entries, const CompressionSettings& compression,
                    bool showProgress, FILE* out, const std::string& outName, PackSummary& summary,
                    Failure& failure) {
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
        return fail(
            failure, Message::kCompressorRefused,
            {std::to_string(compression.level), std::to_string(windowLogFor(compression, streamBytes))});
    }
    writer.onProgress = [&progress](const CompressionProgress& state) { progress.update(state); };
    std::vector<unsigned char> buffer(kReadBufferSize);
    for (const PackEntry& entry : entries) {
        uint32_t checksum = 0;
        std::string why;
        if (!storedFileChecksum(entry.source, checksum, why)) {
            return fail(failure, Message::kCannotRead, {shown(entry.source), why});
        }
        writeRecordHeader(writer, entry.name, entry.size, checksum);
        uint64_t size = 0;
        uLong crc = 0;
        const bool read =
            readFileChunks(entry.source, buffer, size, crc, why,
                           [&](const unsigned char* data, size_t n) { writeStreamBytes(writer, data, n); });
        if (!read) return fail(failure, Message::kCannotRead, {shown(entry.source), why});
        // The header was written before the data: a file that changes meanwhile would get a record
        // that contradicts itself.
        if (size != entry.size || storedChecksum(static_cast<uint32_t>(crc)) != checksum) {
            return fail(failure, Message::kFileChanged, {shown(entry.source)});
        }
        progress.finishEntry();
    }
    writeTerminator(writer);
    if (!endContainer(writer)) return fail(failure, Message::kCannotWrite, {outName, writer.problem});
    const uint64_t beforeTrailer = kPayloadSignatureSize + writer.frameBytes;
    summary.entries = entries.size();
    summary.bytesOut = beforeTrailer + trailerPadding(beforeTrailer) + kClosingCountSize;
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    progress.clear();
    return true;
}
