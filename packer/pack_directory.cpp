#include "packer/pack_directory.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "packer/entry_names.h"
#include "packer/files.h"
#include "packer/name_rules.h"
#include "packer/progress.h"
#include "payload/container_format.h"

namespace fs = std::filesystem;

namespace {
// A read shorter than this is what readFileChunks takes for the end of a file.
constexpr size_t kReadBufferSize = size_t(1) << 20;

// State shared by the whole recursion. `entries` and `failure` refer to the caller's objects, so
// files and messages land there directly.
struct Walk {
    fs::path root;               // the application directory's final path
    std::vector<fs::path> open;  // final paths of the directories on the way down, the root first
    std::vector<PackEntry>& entries;
    Failure& failure;
    size_t refused = 0;  // files that can't be packed, named or not
};

// A file that can't be packed: named while there is room, counted afterwards; the walk goes on.
void refuse(Walk& walk, Message message, std::initializer_list<std::string> values) {
    // Counted before the comparison, so the 20th refusal is still named and the 21st only counted.
    // With 23 refusals, collectEntries adds a line for the remaining 3.
    if (++walk.refused <= kMaxNamedRefusals) fail(walk.failure, message, values);
}

void addFile(Walk& walk, const fs::path& path, const std::u16string& name, const PathTarget& target) {
    std::string why;
    if (!checkEntryLength(name, why)) return refuse(walk, Message::kCannotPack, {shown(path), why});
    // Named here, not when the compressor reads it: every file that can't be read, at once.
    if (!target.readable && !canReadFile(path, why))
        return refuse(walk, Message::kCannotRead, {shown(path), why});
    walk.entries.push_back({path, name, target.size});
}

// The name of a listing as a name of Windows: one that it can't hold is refused before anything
// follows it, which Windows would do differently (it opens NUL as the device, drops a trailing dot).
bool judgeListedName(Walk& walk, const fs::path& directory, const ListedName& listed, std::u16string& name) {
    if (!utf16FromPath(listed.name, name)) {
        refuse(walk, Message::kCannotPack, {shownInside(directory, listed.name), say(Message::kNotUtf8)});
        return false;
    }
    const NameJudgement judgement = judgeWindowsName(name);
    if (judgement.fault == NameFault::kNone) return true;
    refuse(walk, Message::kCannotPack,
           {shownInside(directory, listed.name), nameFaultReason(judgement, name)});
    return false;
}

// Each name is judged by the final path it leads to, so a link counts for what it leads to, however
// the system shows it; each one that can't be packed is refused, and the walk goes on.
void walkDirectory(Walk& walk, const fs::path& directory, const std::u16string& prefix) {
    std::vector<ListedName> names;
    std::string why;
    if (!listDirectory(directory, names, why)) {
        return refuse(walk, Message::kCannotReadDirectory, {shown(directory), why});
    }
    for (const ListedName& listed : names) {
        std::u16string name;
        if (!judgeListedName(walk, directory, listed, name)) continue;
        const fs::path path = directory / listed.name;
        const PathTarget target = reachListedName(directory, walk.open.back(), listed);
        switch (judgeName(listed.link, target, walk.root, walk.open)) {
            case NameVerdict::kFile:
                addFile(walk, path, prefix + name, target);
                break;
            case NameVerdict::kDirectory:
                walk.open.push_back(target.finalPath);
                walkDirectory(walk, path, prefix + name + u"\\");
                walk.open.pop_back();
                break;
            case NameVerdict::kLeadsOut:
                refuse(walk, Message::kLinkLeadsOut, {shown(path), shown(target.finalPath)});
                break;
            case NameVerdict::kLeadsNowhere:
                refuse(walk, Message::kLinkLeadsNowhere, {shown(path)});
                break;
            case NameVerdict::kLoops:
                refuse(walk, Message::kLinkLoops, {shown(path)});
                break;
            case NameVerdict::kUnreadable:
                refuse(walk, Message::kCannotRead, {shown(path), target.why});
                break;
            case NameVerdict::kNotRegular:
                refuse(walk, Message::kCannotPack, {shown(path), say(Message::kNotRegularFile)});
                break;
        }
    }
}

// Reads a whole file in chunks, handing each to `consume`. @return the CRC-32 of what was read, or
// false with the system's reason in `why`.
template <typename Consume>
bool readFileChunks(const fs::path& path, std::vector<unsigned char>& buffer, uint64_t& size, uLong& crc,
                    std::string& why, Consume consume) {
    // `buffer` must not be empty: a read of 0 bytes would then never count as short, and the loop
    // wouldn't end.
    const FilePtr file = openFile(path, "rb");
    if (!file) return why = strerror(errno), false;
    // zlib's starting value, which is 0. An empty file keeps it, and storedChecksum then turns it
    // into the stored form.
    crc = crc32(0L, Z_NULL, 0);
    size = 0;
    for (;;) {
        const size_t got = fread(buffer.data(), 1, buffer.size(), file.get());
        if (got > 0) {
            crc = crc32_z(crc, buffer.data(), got);
            size += got;
            consume(buffer.data(), got);
        }
        // A short read means either the end or an error; ferror tells them apart below. A file of
        // exactly one buffer's length takes a second read, which returns 0 bytes.
        if (got < buffer.size()) break;
    }
    // By now `consume` may already have had part of the file, so a caller that passes data on
    // can't take it back.
    if (ferror(file.get())) return why = strerror(errno), false;
    return true;
}
}  // namespace

bool collectEntries(const fs::path& appDir, const std::u16string& mainName, std::vector<PackEntry>& entries,
                    Failure& failure) {
    entries.clear();
    const PathTarget root = reachPath(appDir);
    if (root.unreachable != Unreachable::kNo)
        return fail(failure, Message::kCannotRead, {shown(appDir), root.why});
    Walk walk{root.finalPath, {root.finalPath}, entries, failure};
    walkDirectory(walk, appDir, u"");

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

    // MAIN as this system opens it: on Windows in any letter case.
    auto main = std::find_if(entries.begin(), entries.end(),
                             [&](const PackEntry& e) { return hostOpensAs(e.name, mainName); });
    if (main == entries.end()) {
        const PathTarget target = reachPath(appDir / pathFromUtf8(displayName(mainName)));
        const bool directory = target.unreachable == Unreachable::kNo && target.kind == PathKind::kDirectory;
        return fail(failure, directory ? Message::kMainIsADirectory : Message::kMainNotFound,
                    {displayName(mainName), shown(appDir)});
    }
    std::rotate(entries.begin(), main, main + 1);
    return true;
}

// Runs the same reader as the packing pass with a consumer that drops the data, so both passes
// compute their checksums alike.
bool storedFileChecksum(const fs::path& path, uint32_t& checksum, std::string& why) {
    std::vector<unsigned char> buffer(kReadBufferSize);
    uint64_t size = 0;
    uLong crc = 0;
    if (!readFileChunks(path, buffer, size, crc, why, [](const unsigned char*, size_t) {})) return false;
    checksum = storedChecksum(static_cast<uint32_t>(crc));
    return true;
}

// Reads each file twice: once for the checksum, which the record header holds ahead of the data,
// and once to compress it. On failure, `out` may be left with an unfinished container.
bool writeContainer(const std::vector<PackEntry>& entries, const CompressionSettings& compression,
                    bool showProgress, FILE* out, const std::string& outName, PackSummary& summary,
                    Failure& failure) {
    const auto started = std::chrono::steady_clock::now();
    // The whole stream's length is needed up front: beginContainer takes it, the window size in
    // the failure message depends on it, and the progress line measures against it.
    uint64_t streamBytes = 2;
    summary = PackSummary{};
    for (const PackEntry& entry : entries) {
        streamBytes += recordHeaderBytes(entry.name) + entry.size;
        summary.bytesIn += entry.size;
    }
    // Declared before `writer`, whose callback refers to it, so it is destroyed after the writer.
    // On an early return its destructor clears the line.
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
    // The writes above aren't checked one by one; a failed write is reported here, with the reason
    // kept in the writer.
    if (!endContainer(writer)) return fail(failure, Message::kCannotWrite, {outName, writer.problem});
    // The padding depends on the length of everything before it, so signature and compressed frame
    // are added up first.
    const uint64_t beforeTrailer = kPayloadSignatureSize + writer.frameBytes;
    summary.entries = entries.size();
    summary.bytesOut = beforeTrailer + trailerPadding(beforeTrailer) + kClosingCountSize;
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    progress.clear();
    return true;
}
