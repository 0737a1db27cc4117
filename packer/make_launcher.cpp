#include "packer/make_launcher.h"

#include <cerrno>
#include <cstring>

#include "base/byte_order.h"
#include "base/settings_area.h"
#include "packer/files.h"
#include "packer/interrupt.h"

namespace fs = std::filesystem;

namespace {
// The file a launcher or a container is written into, and its name in messages.
struct Written {
    FILE* file;
    const std::string& name;
};

bool cannotWrite(Failure& failure, const Written& out, const char* why) {
    return fail(failure, Message::kCannotWrite, {out.name, why});
}

// Nothing at all for no bytes: an empty vector's data may be no pointer, which fwrite must not get.
bool writeBytes(const Written& out, const void* data, size_t size, Failure& failure) {
    if (size != 0 && fwrite(data, 1, size, out.file) != size)
        return cannotWrite(failure, out, strerror(errno));
    return true;
}

// The output could not take the new file's place. A program started from it since it was checked keeps
// it as it was, and says so.
bool failedCommit(const fs::path& output, const std::string& why, Failure& failure) {
    if (isFileInUse(output)) return fail(failure, Message::kOutputInUse, {shown(output)});
    return fail(failure, Message::kCannotWrite, {shown(output), why});
}

// The container file as it is, unchecked: the tests make launchers from damaged containers this way.
bool copyContainer(const fs::path& container, const Written& out, uint64_t& length, Failure& failure) {
    const FilePtr in = openFile(container, "rb");
    if (!in) return fail(failure, Message::kCannotRead, {shown(container), strerror(errno)});
    std::vector<unsigned char> buffer(size_t(1) << 20);
    length = 0;
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
        stopIfInterrupted();
        if (!writeBytes(out, buffer.data(), got, failure)) return false;
        length += got;
    }
    if (ferror(in.get())) return fail(failure, Message::kCannotRead, {shown(container), strerror(errno)});
    return true;
}

bool writeContainerOf(const ContainerInput& input, bool progress, const Written& out, PackSummary& summary,
                      uint64_t& length, Failure& failure) {
    if (!input.file.empty()) return copyContainer(input.file, out, length, failure);
    if (!writeContainer(input.entries, input.compression, progress, out.file, out.name, summary, failure))
        return false;
    length = summary.bytesOut;
    return true;
}

// The container as written, read back from the output and decoded as the launcher will decode it, then
// its table behind it.
bool writeContainerTable(const Written& out, const CompletionPlan& plan, uint64_t length,
                         ContainerTable& table, Failure& failure) {
    if (plan.settingsSize < kSettingsAreaSize) return true;
    std::vector<unsigned char> container;
    std::string why;
    if (!readFileRange(out.file, plan.containerOffset, static_cast<size_t>(length), container, why))
        return cannotWrite(failure, out, why.c_str());
    stopIfInterrupted();
    table = tableOfContainer(plan, container.data(), container.size());
    if (fseek(out.file, 0, SEEK_END) != 0) return cannotWrite(failure, out, strerror(errno));
    if (table.bytes.empty()) return true;
    const std::vector<unsigned char> gap(tableGap(length), 0);
    return writeBytes(out, gap.data(), gap.size(), failure) &&
           writeBytes(out, table.bytes.data(), table.bytes.size(), failure);
}

// The checksum covers the whole file, the container included, so it is computed from the file as
// written, then stored in place.
bool storeFileChecksum(const Written& out, const CompletionPlan& plan, Failure& failure) {
    FILE* file = out.file;
    if (fflush(file) != 0 || fseek(file, 0, SEEK_SET) != 0) return cannotWrite(failure, out, strerror(errno));
    PeChecksum checksum;
    std::vector<unsigned char> buffer(size_t(1) << 20);
    uint64_t size = 0;
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        stopIfInterrupted();
        addChecksumBytes(checksum, buffer.data(), got);
        size += got;
    }
    if (ferror(file)) return cannotWrite(failure, out, strerror(errno));
    unsigned char field[4];
    storeU32(field, finishChecksum(checksum, size));
    if (fseek(file, static_cast<long>(checksumOffset(plan)), SEEK_SET) != 0) {
        return cannotWrite(failure, out, strerror(errno));
    }
    return writeBytes(out, field, sizeof field, failure);
}
}  // namespace

bool writeLauncher(const LauncherDescription& description, bool progress, FILE* file, const std::string& name,
                   PackSummary& summary, Failure& failure) {
    const Written out{file, name};
    CompletionPlan plan = planCompletion(description.image, description.settings);
    uint64_t length = 0;
    ContainerTable table;
    if (!writeBytes(out, plan.head.data(), plan.head.size(), failure) ||
        !writeContainerOf(description.container, progress, out, summary, length, failure) ||
        !writeContainerTable(out, plan, length, table, failure)) {
        return false;
    }
    const uint64_t sectionLength =
        table.bytes.empty() ? length : length + tableGap(length) + table.bytes.size();
    const std::vector<unsigned char> zeros(containerPadding(plan, sectionLength), 0);
    if (!writeBytes(out, zeros.data(), zeros.size(), failure) ||
        !finishCompletion(plan, length, table, failure))
        return false;
    if (fseek(file, 0, SEEK_SET) != 0) return cannotWrite(failure, out, strerror(errno));
    return writeBytes(out, plan.head.data(), plan.head.size(), failure) &&
           storeFileChecksum(out, plan, failure);
}

namespace {
bool openOutput(PartialOutput& out, const fs::path& output, Failure& failure) {
    std::string why;
    if (out.open(output, why)) return true;
    return fail(failure, Message::kCannotWrite, {shown(output), why});
}
}  // namespace

bool makeLauncher(const LauncherDescription& description, bool progress, PackSummary& summary,
                  Failure& failure) {
    PartialOutput out;
    if (!openOutput(out, description.output, failure)) return false;
    if (!writeLauncher(description, progress, out.file(), shown(out.path()), summary, failure)) return false;
    std::string why;
    if (!out.commit(true, why)) return failedCommit(description.output, why, failure);
    return true;
}

bool makeContainer(const ContainerDescription& description, bool progress, PackSummary& summary,
                   Failure& failure) {
    PartialOutput out;
    if (!openOutput(out, description.output, failure)) return false;
    uint64_t length = 0;
    const std::string name = shown(out.path());
    if (!writeContainerOf(description.container, progress, {out.file(), name}, summary, length, failure))
        return false;
    std::string why;
    if (!out.commit(false, why)) return failedCommit(description.output, why, failure);
    summary.bytesOut = length;
    return true;
}
