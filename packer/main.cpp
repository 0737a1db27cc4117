// tarvos-pack: makes the container a onefile launcher carries, and reads it back.
#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "packer/check_settings.h"
#include "packer/entry_names.h"
#include "packer/inspect_container.h"
#include "packer/pack_directory.h"
#include "payload/container_format.h"

#ifndef TARVOS_VERSION
#define TARVOS_VERSION "0.0.0"
#endif

namespace {
const char kUsage[] =
    "usage: tarvos-pack pack [options] APP_DIR MAIN OUTPUT\n"
    "       tarvos-pack list FILE\n"
    "       tarvos-pack check [--template T] [--company C] [--product P] [--version V] [--icon ICO]\n"
    "       tarvos-pack --help | --version\n"
    "\n"
    "pack   Writes the container for the application in APP_DIR to OUTPUT. MAIN is the main program's\n"
    "       path relative to APP_DIR (\"/\" between components); it becomes the first entry, the file the\n"
    "       launcher starts. Every other file follows in ascending order of its relative path's bytes.\n"
    "       Symbolic links are followed when they stay inside APP_DIR; empty directories are not kept.\n"
    "  -q, --quiet        no progress line and no summary\n"
    "  --level N          zstd compression level, 1 to 22 (default 19)\n"
    "  --window-log N     log2 of the compression window, 10 to 27: the memory every start of the\n"
    "                     launcher allocates to decode (default: the smallest window that holds the\n"
    "                     whole application, at most 25, which is 32 MiB)\n"
    "  --threads N        compression threads (default: one per hardware thread; the output is the\n"
    "                     same for any number)\n"
    "  --no-long          no long-distance matching (on by default)\n"
    "\n"
    "list   Prints every entry of a container (a container file or a built launcher): size, stored\n"
    "       checksum and name, then the totals. Fails when the container is damaged.\n"
    "\n"
    "check  Checks a launcher's build settings and fails, naming the setting, when one would give a\n"
    "       launcher that can't work: a template with an unknown variable, a version that isn't four\n"
    "       numbers from 0 to 65535, a company or product text the version resource can't hold, an icon\n"
    "       that isn't an .ico file.\n";

[[noreturn]] void usageError(const std::string& message) {
    fprintf(stderr, "tarvos-pack: %s\n(see tarvos-pack --help)\n", message.c_str());
    exit(2);
}

bool parseInt(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

int intOption(int argc, char** argv, int& i, int low, int high) {
    const char* name = argv[i];
    if (i + 1 >= argc) usageError(std::string(name) + " needs a value");
    int value = 0;
    if (!parseInt(argv[++i], low, high, value)) {
        usageError(std::string(name) + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) +
                   ", not '" + argv[i] + "'");
    }
    return value;
}

std::string megabytes(uint64_t bytes) {
    char text[32];
    snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

int runPack(int argc, char** argv) {
    PackOptions options;
    bool quiet = false;
    std::vector<std::string> positional;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-q" || arg == "--quiet") {
            quiet = true;
        } else if (arg == "--level") {
            options.compression.level = intOption(argc, argv, i, 1, 22);
        } else if (arg == "--window-log") {
            options.compression.windowLog = intOption(argc, argv, i, 10, kMaxWindowLog);
        } else if (arg == "--threads") {
            options.compression.workers = intOption(argc, argv, i, 1, 256);
        } else if (arg == "--no-long") {
            options.compression.longDistance = false;
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("unknown option '" + arg + "'");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3) usageError("pack needs APP_DIR, MAIN and OUTPUT");
    options.appDir = positional[0];
    options.mainProgram = positional[1];
    options.output = positional[2];
    options.progress = !quiet && isatty(STDERR_FILENO);

    std::vector<PackEntry> entries;
    std::string error;
    if (!collectEntries(options.appDir, options.mainProgram, entries, error)) {
        fprintf(stderr, "tarvos-pack: %s\n", error.c_str());
        return 1;
    }
    PackSummary summary;
    if (!writeContainerFile(entries, options, summary, error)) {
        fprintf(stderr, "tarvos-pack: %s\n", error.c_str());
        return 1;
    }
    if (!quiet) {
        printf("tarvos-pack: %llu entries, %s in, %s out (%.1f%%), %.1f s\n",
               static_cast<unsigned long long>(summary.entries), megabytes(summary.bytesIn).c_str(),
               megabytes(summary.bytesOut).c_str(),
               summary.bytesIn == 0 ? 0.0 : 100.0 * double(summary.bytesOut) / double(summary.bytesIn), summary.seconds);
    }
    return 0;
}

int runList(int argc, char** argv) {
    if (argc != 3) usageError("list needs exactly one FILE");
    const std::string path = argv[2];
    std::vector<unsigned char> bytes;
    std::string error;
    if (!readWholeFile(path, bytes, error)) {
        fprintf(stderr, "tarvos-pack: %s\n", error.c_str());
        return 1;
    }
    uint64_t offset = 0, length = 0;
    const bool located = locateBlob(bytes, offset, length);
    if (!located) {
        // A blob file with a damaged frame or trailer is still read, for a precise message.
        if (!hasPayloadSignature(bytes.data(), bytes.size())) {
            fprintf(stderr, "tarvos-pack: '%s' holds no container\n", path.c_str());
            return 1;
        }
        length = bytes.size();
    }
    ContainerListing listing;
    if (!readContainer(bytes, offset, length, listing, error)) {
        fprintf(stderr, "tarvos-pack: '%s': damaged container: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    if (!located) {
        fprintf(stderr, "tarvos-pack: '%s': damaged container: %s\n", path.c_str(),
                "the zero bytes or the closing count after the frame are wrong");
        return 1;
    }
    printf("%14s  %-8s  %s\n", "size", "checksum", "name");
    uint64_t total = 0;
    int mismatches = 0;
    for (const ListedEntry& entry : listing.entries) {
        const bool mismatch = entry.storedChecksum != entry.dataChecksum;
        printf("%14llu  %08x  %s%s\n", static_cast<unsigned long long>(entry.size), entry.storedChecksum,
               displayName(entry.name).c_str(), mismatch ? "  (checksum differs from the data)" : "");
        total += entry.size;
        mismatches += mismatch ? 1 : 0;
    }
    printf("%zu entries, %llu bytes; container %llu bytes at offset %llu, window 2^%d\n", listing.entries.size(),
           static_cast<unsigned long long>(total), static_cast<unsigned long long>(listing.blobLength),
           static_cast<unsigned long long>(listing.blobOffset), listing.windowLog);
    if (mismatches != 0) {
        fprintf(stderr, "tarvos-pack: '%s': %d entries have a stored checksum that differs from their data\n",
                path.c_str(), mismatches);
        return 1;
    }
    return 0;
}
int runCheck(int argc, char** argv) {
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) usageError(option + " needs a value");
        const std::string value = argv[++i];
        std::string why;
        bool ok = false;
        if (option == "--template") {
            ok = checkTemplateSetting(value, why);
        } else if (option == "--version") {
            ok = checkVersionSetting(value, why);
        } else if (option == "--company" || option == "--product") {
            ok = checkResourceText(value, why);
        } else if (option == "--icon") {
            ok = checkIconFile(value, why);
        } else {
            usageError("unknown option '" + option + "'");
        }
        if (!ok) {
            fprintf(stderr, "tarvos-pack: %s '%s' can't be used: %s\n", option.substr(2).c_str(), value.c_str(),
                    why.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
    // Case folding for the collision check follows Unicode, not only ASCII.
    setlocale(LC_CTYPE, "C.UTF-8");
    if (argc < 2) usageError("no command given");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") return fputs(kUsage, stdout), 0;
    if (command == "--version") return printf("tarvos-pack %s\n", TARVOS_VERSION), 0;
    if (command == "pack") return runPack(argc, argv);
    if (command == "list") return runList(argc, argv);
    if (command == "check") return runCheck(argc, argv);
    usageError("unknown command '" + command + "'");
}
