#include "packer/app_stamp.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "packer/entry_names.h"
#include "packer/files.h"
#include "packer/output_path.h"

namespace fs = std::filesystem;

namespace {
const char kStampHeader[] = "tarvos-onefile stamp 1\n";

// A file changed within one tick of the file system's clock after the walk read its times would show
// the same times again (Linux takes them from a clock that moves every few milliseconds, Windows from
// one that moves every 15.6 ms), and its change would go unseen. So a walk that read a time this close
// to its own start is made again once that time is safely past.
constexpr int64_t kClockTickMarginNs = 50'000'000;
constexpr int kMaxWalks = 4;

// Fields are separated by tabs and lines by newlines, so both are escaped in names, as is the escape.
void appendEscaped(std::string& text, const std::string& name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            text += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            snprintf(escape, sizeof escape, "\\x%02x", byte);
            text += escape;
        } else {
            text += c;
        }
    }
}

void appendTime(std::string& text, const StampTime& time) {
    char field[40];
    snprintf(field, sizeof field, "\t%lld.%09u", static_cast<long long>(time.seconds), time.nanoseconds);
    text += field;
}

bool isLater(const StampTime& a, const StampTime& b) {
    return a.seconds != b.seconds ? a.seconds > b.seconds : a.nanoseconds > b.nanoseconds;
}

// |a - b| at most `limitNs`.
bool isWithin(const StampTime& a, const StampTime& b, int64_t limitNs) {
    const int64_t seconds = a.seconds - b.seconds;
    if (seconds > 10 || seconds < -10) return false;
    const int64_t ns = seconds * 1'000'000'000 + (int64_t(a.nanoseconds) - int64_t(b.nanoseconds));
    return ns <= limitNs && ns >= -limitNs;
}

struct StampWalk {
    fs::path root;               // the application directory's final path
    std::vector<fs::path> open;  // final paths of the directories on the way down, the root first
    std::string& text;
    StampTime latest;
    Failure& failure;
};

void appendFile(StampWalk& walk, const std::string& name, const FileStamp& stamp) {
    walk.text += "file\t" + std::to_string(stamp.size);
    appendTime(walk.text, stamp.modified);
    appendTime(walk.text, stamp.changed);
    walk.text += '\t';
    appendEscaped(walk.text, name);
    walk.text += '\n';
    if (isLater(stamp.modified, walk.latest)) walk.latest = stamp.modified;
    if (isLater(stamp.changed, walk.latest)) walk.latest = stamp.changed;
}

void appendNamed(StampWalk& walk, const char* kind, const std::string& name, const std::string& detail) {
    walk.text += kind;
    walk.text += '\t';
    appendEscaped(walk.text, name);
    if (!detail.empty()) {
        walk.text += '\t';
        appendEscaped(walk.text, detail);
    }
    walk.text += '\n';
}

// Names are judged as the packer's walk judges them, by their final paths.
bool stampDirectory(StampWalk& walk, const fs::path& directory, const std::string& prefix) {
    std::vector<ListedName> names;
    std::string why;
    if (!listDirectory(directory, names, why))
        return fail(walk.failure, Message::kCannotReadDirectory, {shown(directory), why});
    for (const ListedName& listed : names) {
        const fs::path path = directory / listed.name;
        const std::string name = prefix + stampNameText(listed.name);
        if (listed.link) {
            std::error_code ec;
            const fs::path target = fs::read_symlink(path, ec);
            appendNamed(walk, "link", name, ec ? std::string() : stampNameText(target));
        }
        const PathTarget target = reachListedName(directory, walk.open.back(), listed);
        switch (judgeName(listed.link, target, walk.root, walk.open)) {
            case NameVerdict::kFile: {
                FileStamp stamp;
                if (!readFileStamp(path, stamp, why))
                    return fail(walk.failure, Message::kCannotRead, {shown(path), why});
                appendFile(walk, name, stamp);
                break;
            }
            case NameVerdict::kDirectory:
                walk.open.push_back(target.finalPath);
                if (!stampDirectory(walk, path, name + "/")) return false;
                walk.open.pop_back();
                break;
            case NameVerdict::kNotRegular:
                appendNamed(walk, "other", name, "");
                break;
            case NameVerdict::kUnreadable:
                return fail(walk.failure, Message::kCannotRead, {shown(path), target.why});
            case NameVerdict::kLeadsOut:
            case NameVerdict::kLeadsNowhere:
            case NameVerdict::kLoops:
                // The packer refuses such a link and names it; following it here would only reach outside.
                break;
        }
    }
    return true;
}

bool fileHolds(const fs::path& path, const std::string& text) {
    std::vector<unsigned char> bytes;
    std::string ignored;
    return readWholeFile(path, bytes, ignored) && bytes.size() == text.size() &&
           std::equal(bytes.begin(), bytes.end(), text.begin(),
                      [](unsigned char b, char c) { return b == static_cast<unsigned char>(c); });
}

bool writeStampFile(const fs::path& stampFile, const std::string& text, Failure& failure) {
    PartialOutput out;
    std::string why;
    if (!out.open(stampFile, why)) return fail(failure, Message::kCannotWrite, {shown(stampFile), why});
    if (fwrite(text.data(), 1, text.size(), out.file()) != text.size()) {
        return fail(failure, Message::kCannotWrite, {shown(out.path()), strerror(errno)});
    }
    if (!out.commit(false, why)) return fail(failure, Message::kCannotWrite, {shown(stampFile), why});
    return true;
}
}  // namespace

bool appStampText(const fs::path& appDir, std::string& text, StampTime& latest, Failure& failure) {
    std::error_code ec;
    const fs::file_status status = fs::status(appDir, ec);
    if (!fs::exists(status)) return fail(failure, Message::kAppDirNotFound, {shown(appDir)});
    if (!fs::is_directory(status)) return fail(failure, Message::kAppDirNotADirectory, {shown(appDir)});
    text = kStampHeader;
    const PathTarget root = reachPath(appDir);
    if (root.unreachable != Unreachable::kNo)
        return fail(failure, Message::kCannotRead, {shown(appDir), root.why});
    StampWalk walk{root.finalPath, {root.finalPath}, text, {}, failure};
    if (!stampDirectory(walk, appDir, "")) return false;
    latest = walk.latest;
    return true;
}

bool updateAppStamp(const fs::path& appDir, const fs::path& stampFile, bool& rewritten, Failure& failure) {
    rewritten = false;
    std::string text;
    for (int walks = 1;; ++walks) {
        const StampTime started = currentStampTime();
        StampTime latest;
        if (!appStampText(appDir, text, latest, failure)) return false;
        if (walks == kMaxWalks || !isWithin(latest, started, kClockTickMarginNs)) break;
        std::this_thread::sleep_for(std::chrono::nanoseconds(kClockTickMarginNs));
    }
    // A stamp inside the directory would change it again with each rewrite, and the launcher would be
    // made on every build; another file than a stamp is never written over.
    const std::vector<CommandInput> inputs = {{"application directory", appDir}};
    if (!checkOutputPath(stampFile, inputs, OutputKind::kStamp, false, failure)) return false;
    if (fileHolds(stampFile, text)) return true;
    if (!writeStampFile(stampFile, text, failure)) return false;
    rewritten = true;
    return true;
}

bool isStampFile(const fs::path& path) {
    const FilePtr file = openFile(path, "rb");
    char start[sizeof kStampHeader] = {};
    return file && fread(start, 1, sizeof kStampHeader - 1, file.get()) == sizeof kStampHeader - 1 &&
           std::string(start) == kStampHeader;
}
