// tarvos-fixture: makes the test fixtures that the packer can't or won't make.
//   tarvos-fixture tree DIR                 the standard application tree (no main program)
//   tarvos-fixture large-tree DIR           48 MiB of incompressible files, slow enough to unpack that a
//                                           test can act while it happens
//   tarvos-fixture many-files DIR COUNT     COUNT small files in directories of 100: little to decode, much
//                                           to create, so that a start lasts seconds under Wine
//   tarvos-fixture craft OUT KIND [CHILD]   a container made record by record, see kCraftKinds
//   tarvos-fixture icon OUT                 a small two-image icon, unlike the default one
//   tarvos-fixture program OUT [TEXT]       the headers of an x64 console program, TEXT after them: what
//                                           the command takes for a main program, though it doesn't run
//   tarvos-fixture launcher IMAGE CONTAINER OUT TEMPLATE COMPANY PRODUCT VERSION [--parallel-unpack]
//                  [--quick-check]          a launcher of a container taken as it is, made by the
//                                           command's writer alone: for containers the command refuses
//   tarvos-fixture damage IN OUT OP ARG     a damaged copy of a container:
//        set-byte OFFSET:VALUE   xor OFFSET:MASK   xor-frame PERMILLE:MASK   cut LENGTH   cut-frame PERMILLE
//   (the -frame forms place the change at PERMILLE/1000 of the frame's length, after the signature)
//   tarvos-fixture change-launcher IN OUT OP [ARG]  a changed copy of a made launcher:
//        drop-table              the entries' table left out, as if the command had made none
//        rehash                  the hash of container and table made to match them again
//        any damage OP ARG       the same damage to the container inside; a cut shortens the container
//                                the settings area names, as a launcher of the cut container sees it
// Content is deterministic, so fixtures (and the launchers built from them) are the same on every run.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/settings_area.h"
#include "packer/container_writer.h"
#include "packer/inspect_launcher.h"
#include "packer/launcher_description.h"
#include "packer/make_launcher.h"
#include "payload/container_format.h"
#include "payload/container_hash.h"
#include "tests/common/program_image.h"

namespace fs = std::filesystem;

namespace {
[[noreturn]] void die(const std::string& message) {
    fprintf(stderr, "tarvos-fixture: %s\n", message.c_str());
    exit(1);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) die("cannot write " + path.string());
}

// Incompressible but reproducible bytes.
std::string noise(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

uint32_t crcOf(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Four bytes that, appended to `prefix`, make the whole CRC-32 equal `target`. CRC-32 is linear over
// GF(2): the effect of each of the 32 appended bits on the CRC is found by trial, then the right
// combination by Gaussian elimination.
std::string appendForCrc(const std::string& prefix, uint32_t target) {
    const std::string zeros = prefix + std::string(4, '\0');
    const uint32_t base = crcOf(zeros);
    uint32_t columns[32];
    for (int bit = 0; bit < 32; ++bit) {
        std::string probe = zeros;
        probe[prefix.size() + bit / 8] = static_cast<char>(1 << (bit % 8));
        columns[bit] = crcOf(probe) ^ base;
    }
    // Solve sum(x_bit * columns[bit]) = base ^ target.
    uint32_t rows[32] = {};
    uint32_t rhs = base ^ target;
    uint32_t want[32];
    for (int r = 0; r < 32; ++r) {
        for (int bit = 0; bit < 32; ++bit) rows[r] |= ((columns[bit] >> r) & 1u) << bit;
        want[r] = (rhs >> r) & 1u;
    }
    int rank = 0;
    int pivotOf[32];
    for (int col = 0; col < 32 && rank < 32; ++col) {
        int pick = -1;
        for (int r = rank; r < 32; ++r) {
            if ((rows[r] >> col) & 1u) pick = r;
        }
        if (pick < 0) continue;
        std::swap(rows[pick], rows[rank]);
        std::swap(want[pick], want[rank]);
        for (int r = 0; r < 32; ++r) {
            if (r != rank && ((rows[r] >> col) & 1u)) rows[r] ^= rows[rank], want[r] ^= want[rank];
        }
        pivotOf[rank++] = col;
    }
    uint32_t solution = 0;
    for (int r = 0; r < rank; ++r) solution |= want[r] << pivotOf[r];
    std::string result = zeros;
    for (int i = 0; i < 4; ++i) result[prefix.size() + i] = static_cast<char>(solution >> (8 * i));
    if (crcOf(result) != target) die("no suffix found for the wanted CRC-32");
    return result;
}

void makeLargeTree(const fs::path& dir) {
    for (int i = 0; i < 48; ++i)
        writeFile(dir / "data" / ("part" + std::to_string(i) + ".bin"), noise(1 << 20, 100 + i));
}

void makeManyFiles(const fs::path& dir, int count) {
    for (int i = 0; i < count; ++i) {
        writeFile(dir / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i % 100) + ".txt"),
                  noise(200, 1000 + i));
    }
}

void makeTree(const fs::path& dir) {
    writeFile(dir / "a.txt", "alpha\n");
    writeFile(dir / "empty.bin", "");
    writeFile(dir / "one.bin", "1");
    writeFile(dir / "d1/d2/d3/d4/deep.txt", "four levels down\n");
    writeFile(dir / "d1/side.txt", "beside d2\n");
    writeFile(dir / "sizes/131071.bin", noise(131071, 1));
    writeFile(dir / "sizes/131072.bin", noise(131072, 2));
    writeFile(dir / "sizes/131073.bin", noise(131073, 3));
    writeFile(dir / "sizes/big.bin", noise(300000, 4));
    writeFile(dir / "sizes/zeros.bin", std::string(1 << 20, '\0'));
    writeFile(dir / "crc0.bin", appendForCrc("content whose CRC-32 is zero", 0));
    writeFile(dir / u8"\u00fcn\u00efc\u00f6d\u00e9/\u6570\u636e.txt", u8"gr\u00fc\u00dfe\n");
}

void addRecord(ContainerWriter& writer, const std::u16string& name, const std::string& data,
               uint32_t checksum) {
    writeRecordHeader(writer, name, data.size(), checksum);
    writeStreamBytes(writer, data.data(), data.size());
}

uint32_t storedCrc(const std::string& data) {
    return storedChecksum(crcOf(data));
}

// A name of `units` units made of 200-unit components, since file systems limit a component to 255.
std::u16string longName(size_t units) {
    std::u16string name;
    while (name.size() < units) {
        if (!name.empty() && name.size() % 201 == 200) {
            name += u'\\';
        } else {
            name += u'n';
        }
    }
    if (name.back() == u'\\') name.back() = u'x';
    return name;
}

const char kCraftKinds[] =
    "only-terminator | no-terminator | name-1023 | name-1024 | zero-checksum | size-zero-checked | "
    "slash-name | terminal-controls | not-a-program | escaping-names | case-pair | failure-order";

void craft(const fs::path& outPath, const std::string& kind, const std::string& childPath) {
    const std::string child = childPath.empty() ? std::string("not a program") : readFile(childPath);
    FILE* out = fopen(outPath.string().c_str(), "wb");
    if (out == nullptr) die("cannot write " + outPath.string());
    ContainerWriter writer;
    CompressionSettings settings;
    settings.level = 3;
    settings.windowLog = 20;
    settings.workers = 1;
    if (!beginContainer(writer, out, settings, 0)) die("compressor refused the settings");
    bool terminate = true;
    if (kind == "only-terminator") {
    } else if (kind == "no-terminator") {
        addRecord(writer, u"child.exe", child, storedCrc(child));
        addRecord(writer, u"a.txt", "alpha\n", storedCrc("alpha\n"));
        terminate = false;
    } else if (kind == "name-1023" || kind == "name-1024") {
        addRecord(writer, u"child.exe", child, storedCrc(child));
        addRecord(writer, longName(kind == "name-1023" ? 1023 : 1024), "long\n", storedCrc("long\n"));
    } else if (kind == "zero-checksum") {
        // Stored checksum 0: skipped while the file is missing, empty or unreadable.
        addRecord(writer, u"child.exe", child, storedCrc(child));
        addRecord(writer, u"zero.txt", "stored with checksum 0\n", 0);
    } else if (kind == "not-a-program") {
        addRecord(writer, u"child.exe", "not a program", storedCrc("not a program"));
    } else if (kind == "slash-name") {
        // Only "\" separates components when directories are made.
        addRecord(writer, u"child.exe", child, storedCrc(child));
        addRecord(writer, u"sub/x.txt", "x\n", storedCrc("x\n"));
    } else if (kind == "escaping-names") {
        // Names a launcher would write outside its directory, or that Windows reads otherwise, each
        // after a program, as a hostile container would hold them.
        addRecord(writer, u"child.exe", child, storedCrc(child));
        for (const char16_t* name : {u"..\\..\\..\\..\\escaped.txt", u"a/../../up.txt", u"\\rooted.txt",
                                     u"C:\\drive.txt", u"sub\\NUL", u"dot.", u"ok.txt"}) {
            addRecord(writer, name, "x\n", storedCrc("x\n"));
        }
    } else if (kind == "case-pair") {
        // One file on Windows: the second overwrites the first.
        addRecord(writer, u"child.exe", child, storedCrc(child));
        addRecord(writer, u"\u00E4.txt", "small a\n", storedCrc("small a\n"));
        addRecord(writer, u"\u00C4.txt", "capital A\n", storedCrc("capital A\n"));
    } else if (kind == "size-zero-checked") {
        // An empty entry whose stored checksum isn't 0: an empty file checks as 0, so it is
        // created or truncated on every run.
        addRecord(writer, u"child.exe", child, storedCrc(child));
        addRecord(writer, u"nothing.txt", "", 0x12345678);
    } else if (kind == "failure-order") {
        // Two large files keep both writers of a parallel unpack busy while the decoding thread reads
        // on: past locked.txt, which a test holds so that it can't be written, to the missing
        // terminator. The locked file comes first in container order, and so must its failure.
        addRecord(writer, u"child.exe", child, storedCrc(child));
        for (int i = 0; i < 2; ++i) {
            const std::string data = noise(4 << 20, 200 + i);
            addRecord(writer, i == 0 ? u"large-1.bin" : u"large-2.bin", data, storedCrc(data));
        }
        addRecord(writer, u"locked.txt", "locked\n", storedCrc("locked\n"));
        terminate = false;
    } else if (kind == "terminal-controls") {
        // Names a terminal would act on if they were printed as they are.
        addRecord(writer, u"child.exe", child, storedCrc(child));
        const std::u16string names[] = {u"evil\x1b]0;PWNED\x07.txt", u"clear\x1b[2J\x1b[H.txt",
                                        u"over\rwrite.txt", u"invoice\u202Egpj.exe",
                                        std::u16string(1, char16_t(0xD800)) + u"lone.txt"};
        for (const std::u16string& name : names) addRecord(writer, name, "x\n", storedCrc("x\n"));
    } else {
        die("unknown kind '" + kind + "' (" + kCraftKinds + ")");
    }
    if (terminate) writeTerminator(writer);
    if (!endContainer(writer) || fclose(out) != 0) die("cannot write " + outPath.string());
}

// Two solid 32-bit bitmaps, 16 and 32 pixels: an icon a user might bring.
void writeIcon(const fs::path& out) {
    const int sizes[] = {16, 32};
    std::string images[2];
    for (int i = 0; i < 2; ++i) {
        const int size = sizes[i];
        std::string& image = images[i];
        auto put32 = [&](uint32_t v) {
            for (int b = 0; b < 4; ++b) image.push_back(char(v >> (8 * b)));
        };
        auto put16 = [&](uint16_t v) { image.push_back(char(v)), image.push_back(char(v >> 8)); };
        put32(40), put32(uint32_t(size)), put32(uint32_t(2 * size)), put16(1), put16(32), put32(0);
        put32(uint32_t(size * size * 4 + size * 4)), put32(0), put32(0), put32(0), put32(0);
        for (int p = 0; p < size * size; ++p) image += std::string("\x20\x80\xE0\xFF", 4);
        image += std::string(size_t(size) * 4, '\0');
    }
    std::string ico;
    auto put16 = [&](uint16_t v) { ico.push_back(char(v)), ico.push_back(char(v >> 8)); };
    auto put32 = [&](uint32_t v) {
        for (int b = 0; b < 4; ++b) ico.push_back(char(v >> (8 * b)));
    };
    put16(0), put16(1), put16(2);
    uint32_t offset = 6 + 16 * 2;
    for (int i = 0; i < 2; ++i) {
        ico.push_back(char(sizes[i])), ico.push_back(char(sizes[i])), ico.push_back(0), ico.push_back(0);
        put16(1), put16(32), put32(uint32_t(images[i].size())), put32(offset);
        offset += uint32_t(images[i].size());
    }
    writeFile(out, ico + images[0] + images[1]);
}

uint64_t number(const std::string& text) {
    char* end = nullptr;
    const unsigned long long value = strtoull(text.c_str(), &end, 0);
    if (end == text.c_str() || *end != 0) die("not a number: " + text);
    return value;
}

// The frame's length: the closing count minus the zero padding before it.
uint64_t frameEnd(const std::string& blob) {
    if (blob.size() < 11) die("container too short");
    uint64_t end = loadU64(reinterpret_cast<const unsigned char*>(blob.data() + blob.size() - 8));
    while (end > 3 && blob[end - 1] == 0) --end;
    return end;
}

void damageBlob(std::string& blob, const std::string& op, const std::string& arg) {
    if (op == "set-byte") {
        const size_t colon = arg.find(':');
        if (colon == std::string::npos) die("set-byte needs OFFSET:VALUE");
        blob.at(number(arg.substr(0, colon))) = static_cast<char>(number(arg.substr(colon + 1)));
    } else if (op == "xor" || op == "xor-frame") {
        const size_t colon = arg.find(':');
        if (colon == std::string::npos) die(op + " needs OFFSET:MASK");
        uint64_t offset = number(arg.substr(0, colon));
        if (op == "xor-frame")
            offset = kPayloadSignatureSize + (frameEnd(blob) - kPayloadSignatureSize) * offset / 1000;
        blob.at(offset) = static_cast<char>(blob.at(offset) ^ number(arg.substr(colon + 1)));
    } else if (op == "cut") {
        blob.resize(number(arg));
    } else if (op == "cut-frame") {
        const uint64_t frame = frameEnd(blob) - kPayloadSignatureSize;
        blob.resize(kPayloadSignatureSize + frame * number(arg) / 1000);
    } else {
        die("unknown damage '" + op + "'");
    }
}

void damage(const fs::path& in, const fs::path& out, const std::string& op, const std::string& arg) {
    std::string blob = readFile(in);
    damageBlob(blob, op, arg);
    writeFile(out, blob);
}

// The writer given a description built by hand: only the settings and the image are read, as the
// command reads them; the container is not looked at.
void makeLauncherOf(const fs::path& image, const fs::path& container, const fs::path& out,
                    std::vector<std::string> settings, const std::vector<std::string>& options) {
    SettingsRequest request;
    request.templateText = settings[0];
    request.company = settings[1];
    request.product = settings[2];
    request.version = settings[3];
    for (const std::string& option : options) {
        if (option == "--parallel-unpack") {
            request.parallelUnpack = true;
        } else if (option == "--quick-check") {
            request.quickCheck = true;
        } else {
            die("unknown option '" + option + "'");
        }
    }
    LauncherDescription description;
    Failure failure;
    const std::string bytes = readFile(image);
    if (!readSettings(request, description.settings, failure) ||
        !checkLauncherImage(std::vector<unsigned char>(bytes.begin(), bytes.end()), image, description.image,
                            failure)) {
        die(failure.lines.empty() ? "refused" : failure.lines.front());
    }
    description.container.file = container;
    description.output = out;
    PackSummary summary;
    if (!makeLauncher(description, false, summary, failure)) die(failure.lines.front());
}

void changeLauncher(const fs::path& in, const fs::path& out, const std::string& op, const std::string& arg) {
    std::string launcher = readFile(in);
    MadeLauncher made;
    std::string why;
    {
        FILE* file = fopen(in.string().c_str(), "rb");
        if (file == nullptr) die("cannot read " + in.string());
        const LauncherReading reading = readMadeLauncher(file, launcher.size(), made, why);
        fclose(file);
        if (reading != LauncherReading::kLauncher || made.areaVersion != 3) die(in.string() + ": " + why);
    }
    const size_t area = launcher.find(kSettingsMarker);
    auto* bytes = reinterpret_cast<unsigned char*>(&launcher[0]);
    if (op == "drop-table") {
        memset(bytes + area + kSettingsTableRvaOffset, 0, kSettingsAreaSize - kSettingsTableRvaOffset);
    } else if (op == "rehash") {
        storeU64(bytes + area + kSettingsHashOffset,
                 containerTableHash(bytes + made.containerOffset, made.containerLength,
                                    bytes + made.tableOffset, made.tableLength));
    } else {
        std::string blob = launcher.substr(made.containerOffset, made.containerLength);
        damageBlob(blob, op, arg);
        if (blob.size() > made.containerLength) die("a damage that adds bytes");
        launcher.replace(made.containerOffset, blob.size(), blob);
        storeU64(bytes + area + kSettingsContainerLengthOffset, blob.size());
    }
    writeFile(out, launcher);
}
}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "tree" && argc == 3) {
        makeTree(argv[2]);
    } else if (command == "icon" && argc == 3) {
        writeIcon(argv[2]);
    } else if (command == "program" && (argc == 3 || argc == 4)) {
        writeFile(argv[2], programImage(argc == 4 ? argv[3] : ""));
    } else if (command == "launcher" && argc >= 9) {
        makeLauncherOf(argv[2], argv[3], argv[4], {argv[5], argv[6], argv[7], argv[8]},
                       std::vector<std::string>(argv + 9, argv + argc));
    } else if (command == "large-tree" && argc == 3) {
        makeLargeTree(argv[2]);
    } else if (command == "many-files" && argc == 4) {
        makeManyFiles(argv[2], atoi(argv[3]));
    } else if (command == "craft" && (argc == 4 || argc == 5)) {
        craft(argv[2], argv[3], argc == 5 ? argv[4] : "");
    } else if (command == "damage" && argc == 6) {
        damage(argv[2], argv[3], argv[4], argv[5]);
    } else if (command == "change-launcher" && (argc == 5 || argc == 6)) {
        changeLauncher(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : "");
    } else {
        fprintf(
            stderr,
            "usage: tarvos-fixture tree DIR | craft OUT KIND [CHILD] | damage IN OUT OP ARG | program OUT "
            "[TEXT] | launcher IMAGE CONTAINER OUT TEMPLATE COMPANY PRODUCT VERSION [--parallel-unpack] "
            "[--quick-check] | change-launcher IN OUT OP [ARG]\n");
        return 2;
    }
    return 0;
}
