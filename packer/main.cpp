// tarvos-onefile: makes a onefile launcher from an application directory by completing the prebuilt
// launcher image; also writes, lists and checks containers and launchers. This file parses the command
// line and prints; the reading, checking and writing are in launcher_description.h and make_launcher.h,
// and each system's entry point, which hands it the arguments, in main_windows.cpp and main_posix.cpp.
#include "packer/main.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings_area.h"
#include "packer/app_stamp.h"
#include "packer/check_settings.h"
#include "packer/entry_names.h"
#include "packer/files.h"
#include "packer/inspect_launcher.h"
#include "packer/interrupt.h"
#include "packer/launcher_description.h"
#include "packer/make_launcher.h"
#include "packer/name_rules.h"
#include "packer/pe_image.h"
#include "packer/printable_text.h"
#include "packer/shared_location.h"
#include "payload/container_format.h"

#ifndef TARVOS_VERSION
// Used when the build defines no version, so that --version always has a text to print.
#define TARVOS_VERSION "0.0.0"
#endif

namespace {
using Arguments = std::vector<std::string>;

const char kUsage[] =
    "usage: tarvos-onefile [options] APP_DIR MAIN OUTPUT.exe\n"
    "       tarvos-onefile [options] --container CONTAINER OUTPUT.exe\n"
    "       tarvos-onefile pack [options] APP_DIR MAIN OUTPUT\n"
    "       tarvos-onefile list FILE\n"
    "       tarvos-onefile check [--template T] [--company C] [--product P] [--app-version V] [--icon ICO]\n"
    "                            [--console] [--remove-unused-after DAYS] [--progress-window]\n"
    "                            [--failure-dialog] [--parallel-unpack] [--quick-check]\n"
    "       tarvos-onefile check LAUNCHER.exe\n"
    "       tarvos-onefile stamp APP_DIR STAMP_FILE\n"
    "       tarvos-onefile --help | --version\n"
    "\n"
    "Packs the application in APP_DIR into one launcher, OUTPUT.exe. MAIN is the main program's path\n"
    "relative to APP_DIR (\"/\" or \"\\\" between components), a Windows program for x64 or x86; the\n"
    "launcher starts it with its own arguments. On each start the launcher unpacks the application\n"
    "into the directory its template names (files that are already there with the right content are\n"
    "not written again), runs MAIN, waits, and exits with its exit status. The launcher is made from\n"
    "the prebuilt launcher image: no compiler is needed.\n"
    "\n"
    "options (a value also as --option=value; a number is decimal digits, leading zeros allowed):\n"
    "  --template T   where the launcher unpacks, with variables in braces\n"
    "                 (default: {CACHE_DIR}\\{PRODUCT}\\{VERSION})\n"
    "  --company C    CompanyName of the version resource and {COMPANY} (default: none)\n"
    "  --product P    ProductName and FileDescription, and {PRODUCT} (default: OUTPUT's name\n"
    "                 without .exe)\n"
    "  --app-version V\n"
    "                 FileVersion and ProductVersion: four numbers 0-65535, and {VERSION}\n"
    "                 (default: 1.0.0.0)\n"
    "  --icon ICO     the launcher's icon, a .ico file (default: a built-in icon of ten sizes)\n"
    "  --console      a console-subsystem launcher (cmd.exe waits for it, the application shares its\n"
    "                 console); the default is a GUI-subsystem launcher\n"
    "  --remove-unused-after DAYS\n"
    "                 each start also removes the directories that other versions of the application\n"
    "                 left beside its own and nobody used for DAYS days (0 to 3650; 0: as soon as\n"
    "                 none runs); only what their launchers wrote, never another application's or\n"
    "                 anyone's own files. The template's last component must name the version or run.\n"
    "  --progress-window\n"
    "                 a start that unpacks for longer than 0.5 s shows a window with the icon, the\n"
    "                 product, what is checked or unpacked and a progress bar; closing it stops the\n"
    "                 start as Ctrl+C does (not with --console)\n"
    "  --failure-dialog\n"
    "                 a failure's message is shown in a message box when the launcher has no stream\n"
    "                 to write it to, as after a double click (not with --console)\n"
    "  --parallel-unpack\n"
    "                 each start checks and writes the files on two threads while a third decodes\n"
    "                 the container. The same files, messages and statuses; after a failure, files\n"
    "                 that come after the failing one in the container may have been written\n"
    "  --quick-check  a start doesn't read a file whose size and last-write time are what the launcher\n"
    "                 recorded when it last wrote or checked it. The trade: a file changed in place\n"
    "                 with its size and time kept is not noticed, and not repaired\n"
    "  --level N      zstd compression level, 1 to 22 (default: 19)\n"
    "  --window-log N log2 of the compression window, 10 to 27, the memory each start decodes with\n"
    "                 (default: the smallest window that holds the application, at most 25)\n"
    "  --threads N    compression threads (default: one per hardware thread; the output is the same\n"
    "                 for any number)\n"
    "  --no-long      no long-distance matching (on by default)\n"
    "  --image PATH   the launcher image (default: ../share/tarvos-onefile/tarvos-launcher-image.exe\n"
    "                 next to this program)\n"
    "  --container CONTAINER\n"
    "                 use this container file as it is instead of packing a directory\n"
    "  --force        replace OUTPUT even when it is not a launcher made by tarvos-onefile\n"
    "  -q, --quiet    print only errors\n"
    "  -h, --help     this text\n"
    "  --version      the tool's version\n"
    "\n"
    "Names are judged as Windows takes them, on every system alike: each file of APP_DIR, each name of a\n"
    "container, OUTPUT's name, and --product and --company where the template makes directory names of\n"
    "them. Device names (CON, NUL.txt, COM1, CONIN$...), names ending in a dot or a space, <>:\"|?* and\n"
    "two names Windows takes for one (they differ in letter case) are refused.\n"
    "\n"
    "OUTPUT is never one of the inputs or inside APP_DIR. An existing OUTPUT is replaced only when it is\n"
    "a launcher made by tarvos-onefile (or with --force), and only once the new one is complete.\n"
    "\n"
    "Exit status: 0 when OUTPUT.exe was made, 1 when it could not be made for a reason of the inputs or\n"
    "files (nothing is left at OUTPUT.exe then), 2 for a wrong command line. Interrupted, it removes what\n"
    "it wrote and ends as interrupted.\n"
    "\n"
    "pack   Writes the container for the application in APP_DIR to OUTPUT. MAIN becomes the first entry,\n"
    "       the file the launcher starts. Every other file follows in ascending order of its relative\n"
    "       path's bytes. Symbolic links are followed when they stay inside APP_DIR; empty directories\n"
    "       are not kept. Options: -q, --level, --window-log, --threads, --no-long, --force (replace an\n"
    "       OUTPUT that is not a container).\n"
    "\n"
    "list   Prints a launcher's settings (template, company, product, version, subsystem, features:\n"
    "       progress window, failure dialog, parallel unpack, quick check, removal of unused\n"
    "       versions), its entries' table and its container's window, then every entry: size, stored\n"
    "       checksum and name, then the totals. Works on container files too. Fails when the container\n"
    "       or the settings area is damaged, or when a launcher would write an entry outside the\n"
    "       directory it unpacks into (a \"..\" or a device name in it).\n"
    "\n"
    "check  With settings: checks them and fails, naming each bad one, when one would give a launcher\n"
    "       that can't work: a template with an unknown variable, a version that isn't four numbers from\n"
    "       0 to 65535, a company or product text the version resource can't hold or of which the\n"
    "       template makes a directory name Windows can't hold, an icon that isn't an .ico file,\n"
    "       --remove-unused-after with a template whose last component names no version,\n"
    "       --progress-window or --failure-dialog with --console. With LAUNCHER.exe: what list prints,\n"
    "       and fails also when the launcher's own settings or names would be refused or its entries'\n"
    "       table is not the one its container gives. Both warn, with status 0, about a template outside\n"
    "       the user's own folders ({CACHE_DIR}, {HOME}), where others may change what the application\n"
    "       runs; so does making a launcher, unless -q is given.\n"
    "\n"
    "stamp  Writes STAMP_FILE, the list of APP_DIR's files with their sizes, modification and change\n"
    "       times, when it differs from what the file holds: run it on every build and make the launcher\n"
    "       in a rule that depends on STAMP_FILE (the CMake functions do).\n";

// The usage, then the template variables from the launcher's own table, wrapped at 100 columns.
void printHelp() {
    // The text ends with its own line break, so fputs() adds none; the puts() after it makes the
    // empty line.
    fputs(kUsage, stdout);
    puts("");
    const std::string text = "Template variables: " + templateVariableList() + " (see the README).";
    std::string line;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 is the space before the word: a line of 95 characters still takes a word of 4 (95
        // + 1 + 4 = 100), while one of 5 starts a new line. A word longer than 100 characters gets
        // a line to itself, uncut.
        if (!line.empty() && line.size() + 1 + word.size() > 100) {
            puts(line.c_str());
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        // Skips the space. After the last word this is one past the text's size, which ends the
        // loop with that word's line still to be printed below.
        start = end + 1;
    }
    puts(line.c_str());
}

// Prints the failure's lines and gives its status; for a wrong command line, where to read more.
int report(const Failure& failure) {
    // Errors go to stderr, so a listing on stdout can be piped without them.
    for (const std::string& line : failure.lines) fprintf(stderr, "tarvos-onefile: %s\n", line.c_str());
    if (failure.status == 2) fputs("(see tarvos-onefile --help)\n", stderr);
    return failure.status;
}

// Says on standard error who else may change what a launcher with this template runs, when others may.
void warnAboutLocation(const std::u16string& templateText, uint32_t features) {
    std::string line;
    if (!templateText.empty() &&
        sharedLocationWarning(templateText, (features & kFeatureRemoveUnused) != 0, line)) {
        fprintf(stderr, "tarvos-onefile: %s\n", line.c_str());
    }
}

// For faults found outside a Parser, such as a wrong number of operands. The exit status is the
// one fail() sets for the message, so callers just return the result.
int usage(Message message, std::initializer_list<std::string> values = {}) {
    Failure failure;
    fail(failure, message, values);
    return report(failure);
}

// The command line, option by option. Parsing stops at the first fault, kept in `failure`.
struct Parser {
    // Keeps a reference to the arguments, which must outlive the parser. `first` is 0 for making a
    // launcher and 1 after a command word such as "pack".
    Parser(const Arguments& arguments, size_t first) : args(arguments), at(first) {}

    const Arguments& args;
    size_t at;
    Failure failure;
    Arguments operands;
    bool onlyOperands = false;  // after "--"
    // The option at `at` without a value given as "--name=value", and that value.
    std::string name;
    std::optional<std::string> attached;
    bool attachedTaken = false;

    // Tested before each use of current(), which doesn't check its index. A fault ends the walk as
    // well, so the arguments after it are never looked at.
    bool done() const { return at >= args.size() || failure.status != 0; }
    const std::string& current() const { return args[at]; }
    // A lone "-" is an operand, as is an empty argument; the size test also guards the index.
    bool isOption() const { return !onlyOperands && current().size() > 1 && current()[0] == '-'; }

    // Splits "--name=value", as GNU tools take it, before the option is looked up.
    void readName() {
        const size_t equals = current().find('=');
        const bool joined = current().compare(0, 2, "--") == 0 && equals != std::string::npos;
        name = joined ? current().substr(0, equals) : current();
        attached.reset();
        if (joined) attached = current().substr(equals + 1);
        attachedTaken = false;
    }

    const std::string* value() {
        if (attached) return attachedTaken = true, &*attached;
        if (at + 1 >= args.size()) return fail(failure, Message::kNeedsValue, {name}), nullptr;
        return &args[++at];
    }

    void number(uint32_t low, uint32_t high, int& result) {
        const std::string option = name;
        const std::string* text = value();
        if (text == nullptr) return;
        uint32_t parsed = 0;
        if (!readNumberText(*text, high, parsed) || parsed < low) {
            fail(failure, Message::kNotANumber, {option, std::to_string(low), std::to_string(high), *text});
            return;
        }
        result = static_cast<int>(parsed);
    }

    // An option given twice keeps its last value; a missing value leaves `result` alone. An empty
    // text still counts as given, which differs from an option that was left out.
    void text(std::optional<std::string>& result) {
        if (const std::string* given = value()) result = *given;
    }
};

// The options every use of the settings spells the same way. @return false when `parser` is at none.
bool settingOption(Parser& parser, SettingsRequest& settings) {
    const std::string& arg = parser.name;
    if (arg == "--template") {
        parser.text(settings.templateText);
    } else if (arg == "--company") {
        parser.text(settings.company);
    } else if (arg == "--product") {
        parser.text(settings.product);
    } else if (arg == "--app-version") {
        parser.text(settings.version);
    } else if (arg == "--icon") {
        parser.text(settings.icon);
    } else if (arg == "--console") {
        settings.console = true;
    } else if (arg == kParallelUnpackOption) {
        settings.parallelUnpack = true;
    } else if (arg == "--quick-check") {
        settings.quickCheck = true;
    } else if (arg == "--remove-unused-after") {
        parser.text(settings.removeUnusedAfterDays);
    } else {
        for (const WindowFeature& window : kWindowFeatures) {
            if (arg != window.option) continue;
            settings.windowFeatures |= window.feature;
            return true;
        }
        return false;
    }
    return true;
}

bool compressionOption(Parser& parser, CompressionSettings& compression) {
    const std::string& arg = parser.name;
    if (arg == "--level") {
        parser.number(1, 22, compression.level);
    } else if (arg == "--window-log") {
        parser.number(10, kMaxWindowLog, compression.windowLog);
    } else if (arg == "--threads") {
        parser.number(1, 256, compression.workers);
    } else if (arg == "--no-long") {
        compression.longDistance = false;
    } else {
        return false;
    }
    return true;
}

// "-q" and "--force", shared by making and packing.
bool flagOption(Parser& parser, bool& quiet, bool& force) {
    const std::string& arg = parser.name;
    if (arg == "-q" || arg == "--quiet") {
        quiet = true;
    } else if (arg == "--force") {
        force = true;
    } else {
        return false;
    }
    return true;
}

// Walks the arguments from `parser.at`, handing each option to `option`, which returns false for one
// it doesn't know; everything else is an operand.
template <typename Option>
void parseArguments(Parser& parser, Option option) {
    for (; !parser.done(); ++parser.at) {
        if (!parser.onlyOperands && parser.current() == "--") {
            parser.onlyOperands = true;
        } else if (!parser.isOption()) {
            parser.operands.push_back(parser.current());
        } else {
            const std::string typed = parser.current();
            parser.readName();
            if (!option(parser)) {
                fail(parser.failure, Message::kUnknownOption, {typed});
            } else if (parser.attached && !parser.attachedTaken && parser.failure.status == 0) {
                fail(parser.failure, Message::kOptionTakesNoValue, {parser.name, *parser.attached});
            }
        }
    }
}

std::string entryCount(uint64_t count) {
    return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

std::string megabytes(uint64_t bytes) {
    char text[32];
    snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

std::string summaryLine(const PackSummary& summary) {
    char text[160];
    snprintf(text, sizeof text, "%s, %s in, %s out (%.1f%%), %.1f s", entryCount(summary.entries).c_str(),
             megabytes(summary.bytesIn).c_str(), megabytes(summary.bytesOut).c_str(),
             summary.bytesIn == 0 ? 0.0 : 100.0 * double(summary.bytesOut) / double(summary.bytesIn),
             summary.seconds);
    return text;
}

int runMake(const Arguments& args) {
    Parser parser(args, 0);
    MakeRequest request;
    bool quiet = false;
    parseArguments(parser, [&](Parser& p) {
        if (settingOption(p, request.settings) || compressionOption(p, request.compression) ||
            flagOption(p, quiet, request.force)) {
            return true;
        }
        const std::string& arg = p.name;
        if (arg == "--image" || arg == "--container") {
            if (const std::string* path = p.value())
                (arg == "--image" ? request.image : request.container) = *path;
            return true;
        }
        return false;
    });
    if (parser.failure.status != 0) return report(parser.failure);
    const Arguments& operands = parser.operands;
    if (!request.container.empty()) {
        if (operands.size() != 1) return usage(Message::kContainerOperands);
    } else {
        if (operands.size() != 3) return usage(Message::kMakeOperands);
        request.appDir = operands[0];
        request.mainProgram = operands[1];
    }
    request.output = operands.back();

    LauncherDescription description;
    Failure failure;
    const bool described = describeLauncher(request, description, failure);
    // -q keeps it to errors; `check`, which CMake runs when a project is configured, always warns.
    if (!quiet) warnAboutLocation(description.settings.templateText, description.settings.features);
    if (!described) return report(failure);
    PackSummary summary;
    if (!makeLauncher(description, !quiet && standardErrorIsTerminal(), summary, failure))
        return report(failure);
    if (!quiet) {
        const std::string made = request.container.empty() ? summaryLine(summary) : "made";
        printf("tarvos-onefile: %s: %s\n", printableText(request.output).c_str(), made.c_str());
    }
    return 0;
}

int runPack(const Arguments& args) {
    Parser parser(args, 1);
    PackRequest request;
    bool quiet = false;
    parseArguments(parser, [&](Parser& p) {
        return compressionOption(p, request.compression) || flagOption(p, quiet, request.force);
    });
    if (parser.failure.status != 0) return report(parser.failure);
    if (parser.operands.size() != 3) return usage(Message::kPackOperands);
    request.appDir = parser.operands[0];
    request.mainProgram = parser.operands[1];
    request.output = parser.operands[2];

    ContainerDescription description;
    Failure failure;
    if (!describeContainer(request, description, failure)) return report(failure);
    PackSummary summary;
    if (!makeContainer(description, !quiet && standardErrorIsTerminal(), summary, failure))
        return report(failure);
    if (!quiet) printf("tarvos-onefile: %s\n", summaryLine(summary).c_str());
    return 0;
}

// An unexpected subsystem is shown as its number, so that a listing never hides what the file
// holds.
std::string subsystemName(uint16_t subsystem) {
    if (subsystem == kSubsystemWindowsGui) return "GUI";
    if (subsystem == kSubsystemWindowsConsole) return "console";
    return std::to_string(subsystem);
}

std::string removalText(const MadeLauncher& made) {
    // The number of days means something only while the feature bit is set.
    if ((made.features & kFeatureRemoveUnused) == 0) return "off";
    return "of versions unused for " + std::to_string(made.removeUnusedAfterDays) + " days";
}

// The features beside the removal, which has a line of its own; bits this command never writes are
// shown as they are.
std::string featuresText(uint32_t features) {
    std::string text;
    const auto add = [&](const std::string& name) { text += (text.empty() ? "" : ", ") + name; };
    uint32_t other = features & ~(kFeatureRemoveUnused | kFeatureParallelUnpack | kFeatureQuickCheck);
    for (const WindowFeature& window : kWindowFeatures) {
        if ((features & window.feature) != 0) add(window.name);
        other &= ~window.feature;
    }
    if ((features & kFeatureParallelUnpack) != 0) add(kParallelUnpackName);
    if ((features & kFeatureQuickCheck) != 0) add("quick check");
    if (other != 0) {
        char bits[32];
        snprintf(bits, sizeof bits, "unknown bits 0x%08x", other);
        add(bits);
    }
    return text.empty() ? "none" : text;
}

// What list and check show: the launcher's settings, the window, every entry and the totals.
// @return the number of entries whose stored checksum differs from their data.
int printInspection(const Inspection& inspection) {
    const ContainerListing& listing = inspection.listing;
    if (inspection.launcher) {
        const MadeLauncher& made = inspection.made;
        const auto shownText = [](const std::u16string& text) { return printableText(utf16ToUtf8(text)); };
        printf("template   %s\n", shownText(made.templateText).c_str());
        printf("company    %s\n", shownText(made.company).c_str());
        printf("product    %s\n", shownText(made.product).c_str());
        printf("version    %s\n", shownText(made.version).c_str());
        printf("subsystem  %s\n", subsystemName(made.subsystem).c_str());
        printf("features   %s\n", featuresText(made.features).c_str());
        printf("removal    %s\n", removalText(made).c_str());
        printf("table      %s\n", tableText(inspection).c_str());
    }
    const int log = listing.windowLog;
    printf("window     2^%d (%d %s)\n\n", log, 1 << (log % 10), log >= 20 ? "MiB" : "KiB");
    printf("%14s  %-8s  %s\n", "size", "checksum", "name");
    uint64_t total = 0;
    int mismatches = 0;
    for (const ListedEntry& entry : listing.entries) {
        const bool mismatch = entry.storedChecksum != entry.dataChecksum;
        printf("%14llu  %08x  %s%s\n", static_cast<unsigned long long>(entry.size), entry.storedChecksum,
               printableText(displayName(entry.name)).c_str(),
               mismatch ? "  (checksum differs from the data)" : "");
        total += entry.size;
        mismatches += mismatch ? 1 : 0;
    }
    printf("%s, %llu bytes; container %llu bytes at offset %llu\n",
           entryCount(listing.entries.size()).c_str(), static_cast<unsigned long long>(total),
           static_cast<unsigned long long>(listing.blobLength),
           static_cast<unsigned long long>(listing.blobOffset));
    return mismatches;
}

// The names of the container at `path`: those a launcher would write outside the directory it unpacks
// into, or, `all`, every name the command would refuse now.
void judgeListedNames(const std::string& path, const Inspection& inspection, bool all, Failure& failure) {
    std::vector<std::u16string> names;
    for (const ListedEntry& entry : inspection.listing.entries) names.push_back(entry.name);
    if (!all) {
        for (const std::u16string& name : names) {
            if (leadsOutsideDirectory(name))
                fail(failure, Message::kEntryLeadsOutside, {path, utf16ToUtf8(name)});
        }
        return;
    }
    const uint32_t features =
        inspection.launcher ? inspection.made.features & (kFeatureRemoveUnused | kFeatureQuickCheck) : 0;
    for (const NameRefusal& refusal : judgeContainerNames(names, features)) {
        const std::string what = refusal.name.empty() ? refusal.reason
                                                      : say(Message::kEntryCantBeUsed,
                                                            {utf16ToUtf8(refusal.name), refusal.reason});
        fail(failure, Message::kEntryRefused, {path, what});
    }
    std::string why;
    if (!names.empty() && !checkProgramImage(inspection.listing.firstHead, why)) {
        fail(failure, Message::kEntryRefused,
             {path, say(Message::kMainNotAProgram, {displayName(names.front()), why})});
    }
}

// Lists (or, `checkSettings`, also checks) the launcher or container at `path`.
int inspect(const std::string& path, bool checkSettings) {
    Inspection inspection;
    Failure failure;
    if (!inspectFile(pathFromUtf8(path), inspection, failure)) return report(failure);
    const int mismatches = printInspection(inspection);
    if (mismatches != 0) fail(failure, Message::kChecksumsDiffer, {path, entryCount(mismatches)});
    judgeListedNames(path, inspection, checkSettings, failure);
    const bool tableWrong =
        inspection.table == TableState::kWrongHash || inspection.table == TableState::kWrongTable;
    if (checkSettings && tableWrong)
        fail(failure, Message::kTableDoesNotMatch, {path, tableText(inspection)});
    if (checkSettings && inspection.launcher) {
        warnAboutLocation(inspection.made.templateText, inspection.made.features);
        LauncherSettings settings;
        readSettings(inspection.settings, settings, failure);
    }
    return failure.status == 0 ? 0 : report(failure);
}

int runList(const Arguments& args) {
    // Needs no Parser: list has no options, and the argument after the word is taken as the file
    // even when it begins with "-".
    if (args.size() != 2) return usage(Message::kListOperands);
    return inspect(args[1], false);
}

int runCheck(const Arguments& args) {
    Parser parser(args, 1);
    SettingsRequest request;
    parseArguments(parser, [&](Parser& p) { return settingOption(p, request); });
    if (parser.failure.status != 0) return report(parser.failure);
    if (!parser.operands.empty()) {
        const bool given = request.templateText || request.company || request.product || request.version ||
                           request.icon || request.console || request.removeUnusedAfterDays ||
                           request.windowFeatures != 0 || request.parallelUnpack || request.quickCheck;
        if (given || parser.operands.size() != 1) return usage(Message::kCheckOperands);
        return inspect(parser.operands[0], true);
    }
    LauncherSettings settings;
    Failure failure;
    const bool read = readSettings(request, settings, failure);
    // An accepted template only; without one, the default is the user's own.
    warnAboutLocation(settings.templateText, settings.features);
    return read ? 0 : report(failure);
}

int runStamp(const Arguments& args) {
    Parser parser(args, 1);
    // Knows no option, so anything that looks like one is refused; a directory whose name begins
    // with "-" can still be given after "--".
    parseArguments(parser, [](Parser&) { return false; });
    if (parser.failure.status != 0) return report(parser.failure);
    if (parser.operands.size() != 2) return usage(Message::kStampOperands);
    bool rewritten = false;
    Failure failure;
    if (!updateAppStamp(pathFromUtf8(parser.operands[0]), pathFromUtf8(parser.operands[1]), rewritten,
                        failure)) {
        return report(failure);
    }
    return 0;
}

}  // namespace

int runCommand(const std::vector<std::string>& args) {
    handleInterrupts();
    if (args.empty()) return usage(Message::kMakeOperands);
    for (const std::string& arg : args) {
        if (arg == "--") break;
        const bool help = arg == "--help" || arg == "-h";
        if (!help && arg != "--version") continue;
        if (args.size() != 1) return usage(Message::kStandsAlone, {arg});
        if (help) return printHelp(), 0;
        return printf("tarvos-onefile %s\n", TARVOS_VERSION), 0;
    }
    const std::string& command = args[0];
    if (command == "pack") return runPack(args);
    if (command == "list") return runList(args);
    if (command == "check") return runCheck(args);
    if (command == "stamp") return runStamp(args);
    return runMake(args);
}
