// tarvos-onefile: makes a onefile launcher from an application directory by completing the prebuilt
// launcher image; also writes, lists and checks containers on their own.
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/app_stamp.h"
#include "packer/check_settings.h"
#include "packer/complete_image.h"
#include "packer/embedded_files.h"
#include "packer/entry_names.h"
#include "packer/files.h"
#include "packer/inspect_container.h"
#include "packer/pack_directory.h"
#include "payload/container_format.h"

#ifndef TARVOS_VERSION
#define TARVOS_VERSION "0.0.0"
#endif

namespace fs = std::filesystem;

namespace {
using Arguments = std::vector<std::string>;

const char kUsage[] =
    "usage: tarvos-onefile [options] APP_DIR MAIN OUTPUT.exe\n"
    "       tarvos-onefile [options] --container CONTAINER OUTPUT.exe\n"
    "       tarvos-onefile pack [options] APP_DIR MAIN OUTPUT\n"
    "       tarvos-onefile list FILE\n"
    "       tarvos-onefile check [--template T] [--company C] [--product P] [--app-version V] [--icon ICO]\n"
    "       tarvos-onefile --help | --version\n"
    "\n"
    "Packs the application in APP_DIR into one launcher, OUTPUT.exe. MAIN is the main program's path\n"
    "relative to APP_DIR (\"/\" between components); the launcher starts it with its own arguments. On each\n"
    "start the launcher unpacks the application into the directory its template names (files that are\n"
    "already there with the right content are not written again), runs MAIN, waits, and exits with its\n"
    "exit status. The launcher is made from the prebuilt launcher image: no compiler is needed.\n"
    "\n"
    "options:\n"
    "  --template T   where the launcher unpacks, with variables in braces\n"
    "                 (default: {CACHE_DIR}\\Corvanta\\Runtime\\Halden\\4.6.0)\n"
    "  --company C    CompanyName of the version resource and {COMPANY} (default: Veltrane, LLC)\n"
    "  --product P    ProductName and FileDescription, and {PRODUCT} (default: Corvanta Halden)\n"
    "  --app-version V\n"
    "                 FileVersion and ProductVersion: four numbers 0-65535, and {VERSION}\n"
    "                 (default: 4.6.0.0)\n"
    "  --icon ICO     the launcher's icon, a .ico file (default: a built-in icon of ten sizes)\n"
    "  --level N      zstd compression level, 1 to 22 (default: 19)\n"
    "  --window-log N log2 of the compression window, 10 to 27, the memory each start decodes with\n"
    "                 (default: the smallest window that holds the application, at most 25)\n"
    "  --console      a console-subsystem launcher (cmd.exe waits for it, the application shares its\n"
    "                 console); the default is a GUI-subsystem launcher\n"
    "  --image PATH   the launcher image (default: ../share/tarvos-onefile/tarvos-launcher-image.exe\n"
    "                 next to this program)\n"
    "  --container CONTAINER\n"
    "                 use this container file as it is instead of packing a directory\n"
    "  -q, --quiet    print only errors\n"
    "  -h, --help     this text\n"
    "  --version      the tool's version\n"
    "\n"
    "Exit status: 0 when OUTPUT.exe was made, 1 when it could not be made (nothing is left at OUTPUT.exe\n"
    "then), 2 for a wrong command line.\n"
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
    "list   Prints every entry of a container (a container file or a launcher): size, stored\n"
    "       checksum and name, then the totals. Fails when the container is damaged.\n"
    "\n"
    "check  Checks a launcher's settings and fails, naming the setting, when one would give a\n"
    "       launcher that can't work: a template with an unknown variable, a version that isn't four\n"
    "       numbers from 0 to 65535, a company or product text the version resource can't hold, an icon\n"
    "       that isn't an .ico file.\n";

const char kDefaultTemplate[] = "{CACHE_DIR}\\Corvanta\\Runtime\\Halden\\4.6.0";
const char kDefaultCompany[] = "Veltrane, LLC";
const char kDefaultProduct[] = "Corvanta Halden";
const char kDefaultVersion[] = "4.6.0.0";
const char kImageBelowPrefix[] = "share/tarvos-onefile/tarvos-launcher-image.exe";

// The usage, then the template variables from the launcher's own table, wrapped at 100 columns.
void printHelp() {
    fputs(kUsage, stdout);
    puts("");
    const std::string text = "Template variables: " + templateVariableList() + " (see the README).";
    std::string line;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + word.size() > 100) {
            puts(line.c_str());
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        start = end + 1;
    }
    puts(line.c_str());
}

[[noreturn]] void usageError(const std::string& message) {
    fprintf(stderr, "tarvos-onefile: %s\n(see tarvos-onefile --help)\n", message.c_str());
    exit(2);
}

int failed(const std::string& message) {
    fprintf(stderr, "tarvos-onefile: %s\n", message.c_str());
    return 1;
}

bool parseInt(const std::string& text, int low, int high, int& value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != 0 || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

const std::string& optionValue(const Arguments& args, size_t& i) {
    if (i + 1 >= args.size()) usageError(args[i] + " needs a value");
    return args[++i];
}

int intOption(const Arguments& args, size_t& i, int low, int high) {
    const std::string name = args[i];
    const std::string& text = optionValue(args, i);
    int value = 0;
    if (!parseInt(text, low, high, value)) {
        usageError(name + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) +
                   ", not '" + text + "'");
    }
    return value;
}

std::string megabytes(uint64_t bytes) {
    char text[32];
    snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

std::string summaryLine(const PackSummary& summary) {
    char text[160];
    snprintf(text, sizeof text, "%llu entries, %s in, %s out (%.1f%%), %.1f s",
             static_cast<unsigned long long>(summary.entries), megabytes(summary.bytesIn).c_str(),
             megabytes(summary.bytesOut).c_str(),
             summary.bytesIn == 0 ? 0.0 : 100.0 * double(summary.bytesOut) / double(summary.bytesIn),
             summary.seconds);
    return text;
}

int runPack(const Arguments& args) {
    PackOptions options;
    bool quiet = false;
    Arguments positional;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-q" || arg == "--quiet") {
            quiet = true;
        } else if (arg == "--level") {
            options.compression.level = intOption(args, i, 1, 22);
        } else if (arg == "--window-log") {
            options.compression.windowLog = intOption(args, i, 10, kMaxWindowLog);
        } else if (arg == "--threads") {
            options.compression.workers = intOption(args, i, 1, 256);
        } else if (arg == "--no-long") {
            options.compression.longDistance = false;
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("unknown option '" + arg + "'");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3) usageError("pack needs APP_DIR, MAIN and OUTPUT");
    options.appDir = pathFromUtf8(positional[0]);
    options.mainProgram = positional[1];
    options.output = pathFromUtf8(positional[2]);
    options.progress = !quiet && isatty(STDERR_FILENO);

    std::vector<PackEntry> entries;
    std::string error;
    if (!collectEntries(options.appDir, options.mainProgram, entries, error)) return failed(error);
    PackSummary summary;
    if (!writeContainerFile(entries, options, summary, error)) return failed(error);
    if (!quiet) printf("tarvos-onefile: %s\n", summaryLine(summary).c_str());
    return 0;
}

int runList(const Arguments& args) {
    if (args.size() != 2) usageError("list needs exactly one FILE");
    const std::string& path = args[1];
    std::vector<unsigned char> bytes;
    std::string error;
    if (!readWholeFile(pathFromUtf8(path), bytes, error)) return failed(error);
    uint64_t offset = 0, length = 0;
    const bool located = locateBlob(bytes, offset, length);
    if (!located) {
        // A blob file with a damaged frame or trailer is still read, for a precise message.
        if (!hasPayloadSignature(bytes.data(), bytes.size()))
            return failed("'" + path + "' holds no container");
        length = bytes.size();
    }
    ContainerListing listing;
    if (!readContainer(bytes, offset, length, listing, error)) {
        return failed("'" + path + "': damaged container: " + error);
    }
    if (!located) {
        return failed("'" + path +
                      "': damaged container: the zero bytes or the closing count after the frame are wrong");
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
    printf("%zu entries, %llu bytes; container %llu bytes at offset %llu, window 2^%d\n",
           listing.entries.size(), static_cast<unsigned long long>(total),
           static_cast<unsigned long long>(listing.blobLength),
           static_cast<unsigned long long>(listing.blobOffset), listing.windowLog);
    if (mismatches != 0) {
        return failed("'" + path + "': " + std::to_string(mismatches) +
                      " entries have a stored checksum that differs from their data");
    }
    return 0;
}

int runCheck(const Arguments& args) {
    int failures = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string option = args[i];
        const std::string value = optionValue(args, i);
        std::string why;
        bool ok = false;
        if (option == "--template") {
            ok = checkTemplateSetting(value, why);
        } else if (option == "--app-version") {
            ok = checkVersionSetting(value, why);
        } else if (option == "--company" || option == "--product") {
            ok = checkResourceText(value, why);
        } else if (option == "--icon") {
            ok = checkIconFile(value, why);
        } else {
            usageError("unknown option '" + option + "'");
        }
        if (!ok) {
            fprintf(stderr, "tarvos-onefile: %s '%s' can't be used: %s\n", option.substr(2).c_str(),
                    value.c_str(), why.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

// The directory of this program, for the launcher image installed beside it.
fs::path programDirectory() {
#ifdef _WIN32
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size()) return fs::path();
    return fs::path(std::wstring(buffer.data(), length)).parent_path();
#else
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
#endif
}

struct MakeOptions {
    LauncherSettings settings;
    CompressionSettings compression;
    std::string icon;  // empty: the built-in icon
    fs::path image;
    fs::path container;  // empty: pack appDir
    fs::path appDir;
    std::string mainProgram;
    fs::path output;
    std::string outputText;
    bool quiet = false;
};

MakeOptions parseMakeOptions(const Arguments& args) {
    MakeOptions options;
    options.settings.templateText = kDefaultTemplate;
    options.settings.company = kDefaultCompany;
    options.settings.product = kDefaultProduct;
    options.settings.version = kDefaultVersion;
    Arguments positional;
    bool hasContainer = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--template") {
            options.settings.templateText = optionValue(args, i);
        } else if (arg == "--company") {
            options.settings.company = optionValue(args, i);
        } else if (arg == "--product") {
            options.settings.product = optionValue(args, i);
        } else if (arg == "--app-version") {
            options.settings.version = optionValue(args, i);
        } else if (arg == "--icon") {
            options.icon = optionValue(args, i);
        } else if (arg == "--level") {
            options.compression.level = intOption(args, i, 1, 22);
        } else if (arg == "--window-log") {
            options.compression.windowLog = intOption(args, i, 10, kMaxWindowLog);
        } else if (arg == "--console") {
            options.settings.console = true;
        } else if (arg == "--image") {
            options.image = pathFromUtf8(optionValue(args, i));
        } else if (arg == "--container") {
            options.container = pathFromUtf8(optionValue(args, i));
            hasContainer = true;
        } else if (arg == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                              args.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("unknown option '" + arg + "'");
        } else {
            positional.push_back(arg);
        }
    }
    if (hasContainer) {
        if (positional.size() != 1) usageError("expected OUTPUT.exe after --container CONTAINER");
    } else {
        if (positional.size() != 3) usageError("expected APP_DIR, MAIN and OUTPUT.exe");
        options.appDir = pathFromUtf8(positional[0]);
        options.mainProgram = positional[1];
    }
    options.outputText = positional.back();
    const std::string& out = options.outputText;
    const std::string suffix = out.size() >= 4 ? out.substr(out.size() - 4) : "";
    if (suffix != ".exe" && suffix != ".EXE") usageError("OUTPUT must end in .exe, not '" + out + "'");
    options.output = pathFromUtf8(out);
    if (options.image.empty()) options.image = programDirectory() / ".." / pathFromUtf8(kImageBelowPrefix);
    return options;
}

bool readInputs(MakeOptions& options, std::vector<unsigned char>& image, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(options.image, ec)) {
        return error =
                   "launcher image '" + options.image.u8string() + "' not found (give it with --image PATH)",
               false;
    }
    if (!readWholeFile(options.image, image, error)) return false;
    if (options.icon.empty()) {
        options.settings.icon.assign(kDefaultIcon, kDefaultIcon + kDefaultIconSize);
    } else {
        std::string why;
        if (!checkIconFile(options.icon, why))
            return error = "icon '" + options.icon + "' can't be used: " + why, false;
        if (!readWholeFile(pathFromUtf8(options.icon), options.settings.icon, error)) return false;
    }
    options.settings.manifest.assign(kLauncherManifest, kLauncherManifest + kLauncherManifestSize);
    return true;
}

// The container file as it is, unchecked: the tests make launchers from damaged containers this way.
bool copyContainer(const fs::path& container, FILE* out, uint64_t& length, std::string& error) {
    FilePtr in(openFile(container, "rb"));
    if (!in) return error = "cannot read '" + container.u8string() + "': " + strerror(errno), false;
    std::vector<unsigned char> buffer(size_t(1) << 20);
    length = 0;
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
        if (fwrite(buffer.data(), 1, got, out) != got)
            return error = "cannot write the launcher: " + std::string(strerror(errno)), false;
        length += got;
    }
    if (ferror(in.get())) return error = "cannot read '" + container.u8string() + "'", false;
    return true;
}

int runMake(const Arguments& args) {
    MakeOptions options = parseMakeOptions(args);
    std::string error;
    std::error_code ec;
    if (options.container.empty()) {
        if (!fs::is_directory(options.appDir, ec)) {
            return failed("application directory '" + options.appDir.u8string() + "' not found");
        }
        if (!fs::is_regular_file(options.appDir / pathFromUtf8(options.mainProgram), ec)) {
            return failed("main program '" + options.mainProgram + "' not found in '" +
                          options.appDir.u8string() + "'");
        }
    } else if (!fs::is_regular_file(options.container, ec)) {
        return failed("container '" + options.container.u8string() + "' not found");
    }
    std::vector<unsigned char> image;
    if (!readInputs(options, image, error)) return failed(error);
    CompletionPlan plan;
    if (!planCompletion(image, options.image.u8string(), options.settings, plan, error)) return failed(error);
    if (!checkOutputPath(options.output, options.image, error)) return failed(error);

    PackSummary summary;
    ContainerSource source;
    if (options.container.empty()) {
        std::vector<PackEntry> entries;
        if (!collectEntries(options.appDir, options.mainProgram, entries, error)) return failed(error);
        const bool progress = !options.quiet && isatty(STDERR_FILENO);
        source = [&, entries](FILE* out, uint64_t& length, std::string& why) {
            if (!writeContainer(entries, options.compression, progress, out, summary, why)) return false;
            length = summary.bytesOut;
            return true;
        };
    } else {
        source = [&](FILE* out, uint64_t& length, std::string& why) {
            return copyContainer(options.container, out, length, why);
        };
    }
    if (!writeLauncherFile(options.output, options.image, plan, source, error)) return failed(error);
    if (!options.quiet) {
        if (options.container.empty()) {
            printf("tarvos-onefile: %s: %s\n", options.outputText.c_str(), summaryLine(summary).c_str());
        } else {
            printf("tarvos-onefile: %s: made\n", options.outputText.c_str());
        }
    }
    return 0;
}

int run(const Arguments& args) {
    // Case folding for the collision check follows Unicode, not only ASCII.
    setlocale(LC_CTYPE, "C.UTF-8");
    if (args.empty()) usageError("expected APP_DIR, MAIN and OUTPUT.exe");
    const std::string& command = args[0];
    if (command == "--help" || command == "-h") return printHelp(), 0;
    if (command == "--version") return printf("tarvos-onefile %s\n", TARVOS_VERSION), 0;
    if (command == "pack") return runPack(args);
    if (command == "list") return runList(args);
    if (command == "check") return runCheck(args);
    if (command == "stamp") return runStampCommand(args);
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") return printHelp(), 0;
        if (arg == "--version") return printf("tarvos-onefile %s\n", TARVOS_VERSION), 0;
    }
    return runMake(args);
}
}  // namespace

#ifdef _WIN32
namespace {
UINT consoleCodePage = 0;

// The console's code page outlives this program: give the console back as it was.
void restoreConsoleCodePage() {
    if (consoleCodePage != 0) SetConsoleOutputCP(consoleCodePage);
}
}  // namespace

// The arguments as UTF-16, turned into UTF-8 for the rest of the program, so that any character
// reaches it whatever the system's code page; messages go out as UTF-8 too.
int wmain(int argc, wchar_t** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::wstring wide(argv[i]);
        args.push_back(utf16ToUtf8(std::u16string(wide.begin(), wide.end())));
    }
    consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage != 0 && SetConsoleOutputCP(CP_UTF8)) atexit(restoreConsoleCodePage);
    const int status = run(args);
    fflush(stdout);
    return status;
}
#else
int main(int argc, char** argv) {
    return run(Arguments(argv + 1, argv + argc));
}
#endif
