// Completing a launcher image as makeLauncher writes it (into memory): the new sections and headers,
// the settings area, and the refusals of images, icons and settings that can't make a working launcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/settings_area.h"
#include "packer/embedded_files.h"
#include "packer/make_launcher.h"
#include "tests/common/case_name.h"
#include "tests/common/memory_file.h"
#include "tests/native/test_image.h"

namespace {
using Bytes = std::vector<unsigned char>;
using namespace test_image;

// The settings as the command line gives them, and an icon file's bytes in place of its path.
struct Settings {
    // The defaults are valid together. A test changes what it is about, and a refusal can then be
    // put down to that change.
    std::string templateText = "{CACHE_DIR}\\Corvanta\\Runtime\\Halden\\4.6.0";
    std::string company = "Veltrane, LLC";
    std::string product = "Corvanta Halden";
    std::string version = "4.6.0.0";
    // A copy of the embedded icon's bytes, so a test can replace or damage it without touching the
    // original.
    Bytes icon = Bytes(kDefaultIcon, kDefaultIcon + kDefaultIconSize);
    bool console = false;
};

Settings defaultSettings() {
    return Settings();
}

// The bytes run 3, 10, 17 and so on, modulo 256. As 7 is odd, they repeat only after 256 bytes, so
// data written at a slightly wrong offset doesn't compare equal. They depend on the index alone,
// which the test for equal output relies on.
Bytes someContainer(size_t size) {
    Bytes container(size);
    for (size_t i = 0; i < size; ++i) container[i] = static_cast<unsigned char>(i * 7 + 3);
    return container;
}

// The outcome of one completion. The launcher's bytes mean something only when ok is true;
// otherwise error holds the failure's lines, each ended by a line feed.
struct Made {
    bool ok = false;
    std::string error;
    Bytes launcher;
};

// What the command does with the settings and the image, then makeLauncher's writing, into memory, of
// a launcher that holds `container` as it is; given an `output`, makeLauncher itself, writing there.
Made complete(const Bytes& image, const Settings& given, const Bytes& container,
              const std::filesystem::path& output = {}) {
    Made made;
    SettingsRequest request;
    request.templateText = given.templateText;
    request.company = given.company;
    request.product = given.product;
    request.version = given.version;
    request.console = given.console;
    LauncherDescription description;
    Failure failure;
    std::string why;
    const MemoryFile containerFile = memoryFile(container);
    const MemoryFile launcher = memoryFile();
    if (!containerFile.file || !launcher.file) {
        made.error = "no memory file\n";
        return made;
    }
    description.container.file = containerFile.path;
    if (!readSettings(request, description.settings, failure)) {
    } else if (!readIconFile(given.icon, description.settings.icons, why)) {
        fail(failure, Message::kBadIcon, {"icon.ico", why});
    } else if (checkLauncherImage(image, "image.exe", description.image, failure)) {
        PackSummary summary;
        if (!output.empty()) {
            description.output = output;
            made.ok = makeLauncher(description, false, summary, failure);
            const FilePtr file = openFile(output, "rb");
            if (made.ok && file) made.launcher = contentOf(file.get());
        } else {
            made.ok = writeLauncher(description, false, launcher.file.get(), "out.exe", summary, failure);
            if (made.ok) made.launcher = contentOf(launcher.file.get());
        }
    }
    for (const std::string& line : failure.lines) made.error += line + "\n";
    return made;
}

// Made when `message` is null, otherwise refused with a message that contains it.
void expectMadeOrRefused(const Made& made, const char* message) {
    // A null message is the tables' sign for a case that must succeed. In a refusal both the
    // result and the text are checked, so a case refused for another reason fails.
    if (message == nullptr) {
        EXPECT_TRUE(made.ok) << made.error;
    } else {
        EXPECT_FALSE(made.ok);
        EXPECT_NE(made.error.find(message), std::string::npos) << made.error;
    }
}

// Section headers are 40 bytes each and follow one another. An index of kSectionCount or
// kSectionCount + 1 gives the two that completion adds behind the image's own.
size_t sectionHeader(size_t index) {
    return kSectionTable + 40 * index;
}

// Reads UTF-16 units, two bytes each, up to a zero unit. The caller must point at text that has
// such an end, because nothing else stops the loop.
std::u16string textAt(const Bytes& bytes, size_t at) {
    std::u16string text;
    for (size_t i = at; readU16(bytes, i) != 0; i += 2) text += static_cast<char16_t>(readU16(bytes, i));
    return text;
}

TEST(CompleteImage, AppendsResourcesAndContainerAsTheLastSections) {
    const Bytes image = makeTestImage();
    const Bytes container = someContainer(5000);
    const Made made = complete(image, defaultSettings(), container);
    ASSERT_TRUE(made.ok) << made.error;
    const Bytes& out = made.launcher;

    // The section count lies behind the four bytes of the PE signature and the two of the machine
    // type.
    EXPECT_EQ(readU16(out, kPeOffset + 6), kSectionCount + 2);
    // Within a section header, offset 8 is the size in memory, 12 the address in memory (RVA), 16
    // the size in the file, 20 the place in the file and 36 the flags. The checks below use these
    // numbers.
    const size_t rsrc = sectionHeader(kSectionCount), onefile = sectionHeader(kSectionCount + 1);
    // Section names fill eight bytes and are padded with zeros, with no terminator if all eight
    // are used. The explicit length keeps the zeros in the comparison; ".onefile" needs none.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[rsrc]), 8), std::string(".rsrc\0\0\0", 8));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[onefile]), 8), ".onefile");
    EXPECT_EQ(readU32(out, rsrc + 12), 0x9000u);      // the first free RVA after .reloc
    EXPECT_EQ(readU32(out, rsrc + 20), kFileSize);    // right after the image's own bytes
    EXPECT_EQ(readU32(out, rsrc + 36), 0x40000040u);  // initialised, read-only
    EXPECT_EQ(readU32(out, onefile + 36), 0x40000040u);
    // The size in memory is the container's exact length, while the size in the file is padded.
    // Only the first tells where the container really ends.
    EXPECT_EQ(readU32(out, onefile + 8), container.size());
    EXPECT_EQ(readU32(out, onefile + 12) % 0x1000, 0u);
    // The container's data starts where the resources' padded data ends, leaving no gap in the
    // file.
    EXPECT_EQ(readU32(out, onefile + 20), readU32(out, rsrc + 20) + readU32(out, rsrc + 16));
    EXPECT_EQ(readU32(out, onefile + 16), 5120u);  // 5000 rounded up to FileAlignment
    // Nothing after the last section: a signature goes there.
    EXPECT_EQ(out.size(), readU32(out, onefile + 20) + readU32(out, onefile + 16));
    EXPECT_EQ(0, memcmp(&out[readU32(out, onefile + 20)], container.data(), container.size()));

    const size_t opt = kOptionalOffset;
    // SizeOfImage is the end of the last section rounded up to whole pages of 0x1000. The 5000
    // bytes of the container take two pages: (5000 + 4095) / 4096 is 2 in whole numbers.
    EXPECT_EQ(readU32(out, opt + 56), (readU32(out, onefile + 12) + 5000 + 0xFFF) / 0x1000 * 0x1000);
    // SizeOfInitializedData grows by the padded file sizes of both new sections, because both are
    // flagged as initialised data.
    EXPECT_EQ(readU32(out, opt + 8),
              readU32(image, opt + 8) + readU32(out, rsrc + 16) + readU32(out, onefile + 16));
    // The data directories start at offset 112 of the optional header with eight bytes each, an
    // address and a size. The third one, at 16, is for resources and must describe the new .rsrc
    // section, or Windows would not find the icon and version.
    EXPECT_EQ(readU32(out, opt + 112 + 16), readU32(out, rsrc + 12));
    EXPECT_EQ(readU32(out, opt + 112 + 20), readU32(out, rsrc + 8));
    // Subsystem 2 is a GUI program, the result when no console is asked for.
    EXPECT_EQ(readU16(out, opt + 68), 2);
    EXPECT_EQ(readU32(out, kPeOffset + 8), 0u);  // no time stamp
    // The checksum covers the whole file, so it is right only if it was computed after every other
    // field had its final value.
    EXPECT_EQ(readU32(out, opt + 64), referenceChecksum(out));
}

TEST(CompleteImage, WritesTheSettingsArea) {
    Settings settings = defaultSettings();
    settings.templateText = "{TEMP}\\Soci\xC3\xA9t\xC3\xA9\\\xF0\x9F\x98\x80";  // é and an emoji, two units
    settings.company = "";
    // Exactly the capacity of the field, so a text that fills it is stored without losing its last
    // unit.
    settings.product = std::string(1024, 'p');
    settings.version = "65535.65535.65535.65535";
    const Made made = complete(makeTestImage(), settings, someContainer(100));
    ASSERT_TRUE(made.ok) << made.error;
    const Bytes& out = made.launcher;
    const size_t area = kSettingsOffset;
    // The marker must survive the completion; only what follows it in the area is filled in.
    EXPECT_EQ(0, memcmp(&out[area], kSettingsMarker, kSettingsMarkerSize));
    // The area must give the same address as the header of the .onefile section, since the
    // container is described in both places.
    EXPECT_EQ(readU32(out, area + kSettingsContainerRvaOffset),
              readU32(out, sectionHeader(kSectionCount + 1) + 12));
    EXPECT_EQ(readU32(out, area + 36), 0u);
    // The length is compared as two halves of 32 bits, the low one first; for 100 bytes the high
    // half is 0.
    EXPECT_EQ(readU32(out, area + kSettingsContainerLengthOffset), 100u);
    EXPECT_EQ(readU32(out, area + kSettingsContainerLengthOffset + 4), 0u);
    EXPECT_EQ(textAt(out, area + kSettingsTemplateOffset), u"{TEMP}\\Soci\u00E9t\u00E9\\\U0001F600");
    EXPECT_EQ(textAt(out, area + kSettingsCompanyOffset), u"");
    EXPECT_EQ(textAt(out, area + kSettingsProductOffset), std::u16string(1024, u'p'));
    EXPECT_EQ(textAt(out, area + kSettingsVersionOffset), u"65535.65535.65535.65535");
    // Every unit after a text's terminator stays zero.
    const size_t templateEnd =
        area + kSettingsTemplateOffset + 2 * (textAt(out, area + kSettingsTemplateOffset).size());
    // Starts at the terminator itself, since size() doesn't count it, and goes up to the next
    // field. ASSERT stops at the first wrong byte, where EXPECT could report thousands.
    for (size_t i = templateEnd; i < area + kSettingsCompanyOffset; ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST(CompleteImage, KeepsEveryOtherByteOfTheImage) {
    const Bytes image = makeTestImage();
    const Made made = complete(image, defaultSettings(), someContainer(64));
    ASSERT_TRUE(made.ok) << made.error;
    const size_t opt = kOptionalOffset;
    // Each pair is an offset and a length: the section count, SizeOfInitializedData, SizeOfImage,
    // the checksum, the subsystem, the resource directory's entry, two section headers of 40
    // bytes, and the settings area behind its first 32 bytes. A change to completion that writes
    // another field of the image has to be added here.
    const std::vector<std::pair<size_t, size_t>> changed = {{kPeOffset + 6, 2},
                                                            {opt + 8, 4},
                                                            {opt + 56, 4},
                                                            {opt + 64, 4},
                                                            {opt + 68, 2},
                                                            {opt + 112 + 16, 8},
                                                            {sectionHeader(kSectionCount), 80},
                                                            {kSettingsOffset + 32, kSettingsAreaSize - 32}};
    // Only the bytes of the original image are compared. The new sections' data lies behind them
    // and has no counterpart.
    for (size_t i = 0; i < image.size(); ++i) {
        bool allowed = false;
        for (const auto& range : changed)
            allowed = allowed || (i >= range.first && i < range.first + range.second);
        if (!allowed) {
            ASSERT_EQ(made.launcher[i], image[i]) << "offset " << i;
        }
    }
}

TEST(CompleteImage, ConsoleSubsystemOnRequest) {
    Settings settings = defaultSettings();
    settings.console = true;
    const Made made = complete(makeTestImage(), settings, someContainer(10));
    ASSERT_TRUE(made.ok) << made.error;
    // 3 is the console subsystem, against 2 in the default launcher.
    EXPECT_EQ(readU16(made.launcher, kOptionalOffset + 68), 3);
}

// Without data the section's header is still written, so the section count doesn't depend on the
// container. Its file size is 0, and the launcher ends at the place where its data would begin.
TEST(CompleteImage, EmptyContainerStillGetsItsSection) {
    const Made made = complete(makeTestImage(), defaultSettings(), Bytes());
    ASSERT_TRUE(made.ok) << made.error;
    EXPECT_EQ(readU16(made.launcher, kPeOffset + 6), kSectionCount + 2);
    EXPECT_EQ(readU32(made.launcher, sectionHeader(kSectionCount + 1) + 16), 0u);
    EXPECT_EQ(made.launcher.size(), readU32(made.launcher, sectionHeader(kSectionCount + 1) + 20));
}

// Guards against anything that differs between runs getting into the launcher, such as the time or
// memory that was never set.
TEST(CompleteImage, SameInputsSameBytes) {
    const Made first = complete(makeTestImage(), defaultSettings(), someContainer(3000));
    const Made second = complete(makeTestImage(), defaultSettings(), someContainer(3000));
    // Two failed completions would both leave an empty launcher and compare equal, so success is
    // required first.
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_EQ(first.launcher, second.launcher);
}

// The writer into memory is makeLauncher's own: the file it makes holds the same bytes, and nothing
// else is left beside it.
TEST(CompleteImage, MakeLauncherWritesTheSameBytesIntoItsOutput) {
    char pattern[] = "/tmp/tarvos-completion-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    const Made inMemory = complete(makeTestImage(), defaultSettings(), someContainer(3000));
    const Made inFile = complete(makeTestImage(), defaultSettings(), someContainer(3000), dir / "out.exe");
    ASSERT_TRUE(inMemory.ok && inFile.ok) << inMemory.error << inFile.error;
    EXPECT_EQ(inFile.launcher, inMemory.launcher);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove_all(dir);
}

// Bad images: each row damages the test image and names what the message must say.
struct ImageCase {
    const char* name;
    // Changes the image in place. It gets a new test image for each case, so damage doesn't carry
    // over.
    std::function<void(Bytes&)> damage;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const ImageCase& c) {
    return out << c.name;
}

// Keeps the first `size` bytes. A size beyond the end is limited to the length and changes
// nothing, so this can shorten an image but not extend it.
void cut(Bytes& b, size_t size) {
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(std::min(size, b.size())), b.end());
}

// Fields are damaged at their places in the PE format: 0x3C holds the offset of the PE header,
// kPeOffset + 4 the machine type (0x14C is 32-bit x86) and the start of the optional header its
// kind (0x10B is PE32). Each row should break one rule and leave the rest of the image valid,
// because an image with two faults may be refused for the other one.
const ImageCase kImageCases[] = {
    {"Empty", [](Bytes& b) { cut(b, 0); }, "is not a launcher image: it is not a Windows program"},
    {"TextFile",
     [](Bytes& b) {
         b.assign({'h', 'e', 'l', 'l', 'o'});
     },
     "is not a launcher image"},
    {"CutInDosHeader", [](Bytes& b) { cut(b, 0x30); },
     "is damaged or truncated: it ends inside the DOS header"},
    {"CutBeforePeHeader", [](Bytes& b) { cut(b, kPeOffset + 10); }, "is damaged or truncated"},
    {"PeOffsetOutside", [](Bytes& b) { writeU32(b, 0x3C, 0x7FFFFFF0); }, "is damaged or truncated"},
    {"NoPeSignature", [](Bytes& b) { b[kPeOffset] = 'X'; }, "is not a launcher image: it has no PE header"},
    {"NotX64", [](Bytes& b) { writeU16(b, kPeOffset + 4, 0x14C); }, "it is not an x64 program"},
    {"Pe32", [](Bytes& b) { writeU16(b, kOptionalOffset, 0x10B); }, "it is not a 64-bit (PE32+) image"},
    {"CutInOptionalHeader", [](Bytes& b) { cut(b, kOptionalOffset + 100); }, "is damaged or truncated"},
    {"CutInSectionTable", [](Bytes& b) { cut(b, kSectionTable + 50); }, "is damaged or truncated"},
    {"CutInSectionData", [](Bytes& b) { cut(b, 0x3000); }, "is damaged or truncated"},
    {"CutByOneByte", [](Bytes& b) { b.pop_back(); }, "is damaged or truncated"},
    {"TrailingBytes", [](Bytes& b) { b.push_back(0); }, "doesn't end where its last section ends"},
    {"SectionDataOutside", [](Bytes& b) { writeU32(b, sectionHeader(2) + 20, 0x10000); },
     "is damaged or truncated"},
    {"SectionsOverlap", [](Bytes& b) { writeU32(b, sectionHeader(1) + 12, 0x1000); }, "overlap"},
    {"WrongSizeOfImage", [](Bytes& b) { writeU32(b, kOptionalOffset + 56, 0x8000); }, "SizeOfImage"},
    {"BadFileAlignment", [](Bytes& b) { writeU32(b, kOptionalOffset + 36, 0x300); }, "alignment"},
    {"NoSettingsArea", [](Bytes& b) { b[kSettingsOffset] = 'X'; },
     "is not a launcher image of this version: it has no settings area"},
    {"OlderSettingsArea", [](Bytes& b) { b[kSettingsOffset + 30] = '0'; }, "it has no settings area"},
    {"TwoSettingsAreas",
     [](Bytes& b) { memcpy(&b[kRdataOffset + 0x3000], kSettingsMarker, kSettingsMarkerSize); },
     "it has more than one settings area"},
    {"SettingsAreaWritten", [](Bytes& b) { b[kSettingsOffset + kSettingsTemplateOffset] = 'a'; },
     "has been written already"},
    {"SettingsAreaCutShort",
     [](Bytes& b) {
         // The original marker is wiped first; otherwise the image would be refused for having two
         // areas. The new one is put so near the end that a whole area doesn't fit behind it.
         memset(&b[kSettingsOffset], 0, kSettingsMarkerSize);
         memcpy(&b[0x5800 + 0x100], kSettingsMarker, kSettingsMarkerSize);
     },
     "its settings area is cut short"},
    {"HasResourceSection", [](Bytes& b) { memcpy(&b[sectionHeader(2)], ".rsrc\0\0\0", 8); },
     "it has resources already"},
    {"HasResourceDirectory", [](Bytes& b) { writeU32(b, kOptionalOffset + 112 + 16, 0x6000); },
     "it has resources already"},
    {"HasContainerSection", [](Bytes& b) { memcpy(&b[sectionHeader(2)], ".onefile", 8); },
     "it has a container already"},
    {"Signed", [](Bytes& b) { writeU32(b, kOptionalOffset + 112 + 32, 0x5A00); }, "it is signed"},
    {"NoRoomForSections", [](Bytes& b) { writeU32(b, kSectionTable + 40 * 4, 1); },
     "no room for two more sections"},
    {"TooFewDataDirectories", [](Bytes& b) { writeU32(b, kOptionalOffset + 108, 4); }, "data directories"},
};

class BadImage : public testing::TestWithParam<ImageCase> {};

// Each message must name the image as well as the problem. The rest of the input is valid, so the
// damage is the only reason for a refusal.
TEST_P(BadImage, IsRefusedNamingTheProblem) {
    Bytes image = makeTestImage();
    GetParam().damage(image);
    const Made made = complete(image, defaultSettings(), someContainer(10));
    EXPECT_FALSE(made.ok);
    EXPECT_NE(made.error.find("'image.exe'"), std::string::npos) << made.error;
    EXPECT_NE(made.error.find(GetParam().message), std::string::npos) << made.error;
}

INSTANTIATE_TEST_SUITE_P(Images, BadImage, testing::ValuesIn(kImageCases), CaseName());

// Every cut of the image's headers is refused, never read past.
TEST(BadImage, EveryCutOfTheHeadersIsRefused) {
    const Bytes image = makeTestImage();
    // From the empty file up to 0x400 in steps of four bytes, 257 cuts. The last one ends before
    // the data of the sections that the headers describe, so it must be refused too.
    for (size_t size = 0; size <= 0x400; size += 4) {
        // A new vector of just this length. Shortening a copy could leave the old bytes in its
        // spare memory, where a read past the end might go unnoticed.
        Bytes cutShort(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
        const Made made = complete(cutShort, defaultSettings(), someContainer(10));
        EXPECT_FALSE(made.ok) << size;
    }
}

// Icon files: a valid header, `count` entries, and the images.
Bytes iconFile(uint16_t count, const std::vector<Bytes>& images, uint16_t type = 1) {
    // The count is written as given and needn't match the number of images, so a case can claim
    // more entries than there are. Type 1 is an icon, 2 a cursor. Both values go into a single
    // byte and must stay below 256.
    Bytes bytes = {0, 0, static_cast<unsigned char>(type), 0, static_cast<unsigned char>(count), 0};
    // A running offset, because the images may differ in size. With the 60-byte PNG and the
    // 104-byte bitmap they start at 38 and 98, and the file ends at 202.
    size_t offset = 6 + 16 * images.size();
    for (const Bytes& image : images) {
        Bytes entry(16, 0);
        entry[0] = entry[1] = 16;
        entry[4] = 1;
        entry[6] = 32;
        writeU32(entry, 8, static_cast<uint32_t>(image.size()));
        writeU32(entry, 12, static_cast<uint32_t>(offset));
        bytes.insert(bytes.end(), entry.begin(), entry.end());
        offset += image.size();
    }
    for (const Bytes& image : images) bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

// The first four bytes give the size of the bitmap's header, 40, and everything else is zero.
// OneBitmap expects these 104 bytes to be accepted.
Bytes bitmap() {
    Bytes image(40 + 64, 0);
    image[0] = 40;
    return image;
}

Bytes png() {
    // The eight signature bytes, then 52 bytes of filler up to a length of 60.
    Bytes image = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    image.resize(60, 'p');
    return image;
}

struct IconCase {
    const char* name;
    // A function, so the bytes are built when the case runs and not while the program's static
    // tables are set up.
    std::function<Bytes()> icon;
    const char* message;  // nullptr: accepted
};

std::ostream& operator<<(std::ostream& out, const IconCase& c) {
    return out << c.name;
}

// CountBeyondDirectory claims 20 entries, which need 6 + 320 = 326 bytes, in a file of 6 + 16 +
// 104 = 126. ManyImages takes 646 bytes of directory and 2400 of images, to show that a directory
// of more than a few entries is handled.
const IconCase kIconCases[] = {
    {"OneBitmap", [] { return iconFile(1, {bitmap()}); }, nullptr},
    {"PngAndBitmap",
     [] {
         return iconFile(2, {png(), bitmap()});
     },
     nullptr},
    {"ManyImages", [] { return iconFile(40, std::vector<Bytes>(40, png())); }, nullptr},
    {"NotAnIcon", [] { return Bytes{'t', 'e', 'x', 't', '\n', '!', '!'}; },
     "it is not a Windows icon (.ico) file"},
    {"Cursor", [] { return iconFile(1, {bitmap()}, 2); }, "it is not a Windows icon (.ico) file"},
    {"NoImages", [] { return iconFile(0, {}); }, "the icon file holds no image"},
    {"CountBeyondDirectory", [] { return iconFile(20, {bitmap()}); }, "cut short"},
    {"EntryOutsideFile",
     [] {
         Bytes icon = iconFile(1, {bitmap()});
         // The first entry starts at 6 and holds its image's offset in its bytes 12 to 15. 100000
         // is far behind the end of the 126-byte file.
         writeU32(icon, 6 + 12, 100000);
         return icon;
     },
     "image 1 of the icon file lies outside the file"},
    {"EntryRunsPastTheEnd",
     [] {
         Bytes icon = iconFile(2, {bitmap(), png()});
         // The bitmap takes the bytes 38 to 141 and the PNG should take 142 to 201. Without the
         // last byte only the PNG runs past the end, so the message must name image 2; images are
         // counted from 1.
         icon.pop_back();
         return icon;
     },
     "image 2 of the icon file lies outside the file"},
    {"SizeOverflows",
     [] {
         Bytes icon = iconFile(1, {bitmap()});
         // The image starts at 22, and 22 + 0xFFFFFFFF in 32 bits wraps round to 21, which would
         // look like an end inside the file. The check must come to its answer without that
         // overflow.
         writeU32(icon, 6 + 8, 0xFFFFFFFF);
         return icon;
     },
     "lies outside the file"},
    {"JpegImage", [] { return iconFile(1, {Bytes(50, 0xFF)}); }, "is neither PNG nor a bitmap"},
};

class IconFiles : public testing::TestWithParam<IconCase> {};

// Goes through the whole completion and not just the icon reader, so an accepted icon must also
// turn into a resource section without an error.
TEST_P(IconFiles, AreCheckedBeforeUse) {
    Settings settings = defaultSettings();
    settings.icon = GetParam().icon();
    const Made made = complete(makeTestImage(), settings, someContainer(10));
    expectMadeOrRefused(made, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Icons, IconFiles, testing::ValuesIn(kIconCases), CaseName());

// Settings at the capacity of their field in the settings area, and one beyond.
std::string repeated(const std::string& piece, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

struct FitCase {
    const char* name;
    // Changes one setting of the valid defaults and leaves the others as they are.
    std::function<void(Settings&)> set;
    const char* message;  // nullptr: fits
};

std::ostream& operator<<(std::ostream& out, const FitCase& c) {
    return out << c.name;
}

// "{TEMP}" is six units of the template's text but no fixed path text, so the text can outgrow the
// area while its fixed part stays short.
const FitCase kFitCases[] = {
    {"TemplateAtCapacityLessOne", [](Settings& s) { s.templateText = repeated("{TEMP}", 1365); }, nullptr},
    {"TemplateAtCapacity", [](Settings& s) { s.templateText = repeated("{TEMP}", 1365) + "a"; }, nullptr},
    {"TemplateBeyondCapacity", [](Settings& s) { s.templateText = repeated("{TEMP}", 1365) + "ab"; },
     "does not fit the launcher's settings area, which holds 8191"},
    {"TemplateBeyondCapacityInSurrogates",
     [](Settings& s) { s.templateText = repeated("{TEMP}", 1365) + "\xF0\x9F\x98\x80"; }, "does not fit"},
    {"CompanyAtCapacity", [](Settings& s) { s.company = std::string(1024, 'c'); }, nullptr},
    {"CompanyBeyondCapacity", [](Settings& s) { s.company = std::string(1025, 'c'); }, "longer than 1024"},
    {"ProductAtCapacity", [](Settings& s) { s.product = repeated("\xC3\xA9", 1024); }, nullptr},
    {"ProductBeyondCapacity", [](Settings& s) { s.product = repeated("\xC3\xA9", 1025); },
     "longer than 1024"},
    {"VersionWithFiveParts", [](Settings& s) { s.version = "1.2.3.4.5"; },
     "app-version '1.2.3.4.5' can't be used"},
    {"UnknownVariable", [](Settings& s) { s.templateText = "{NOPE}"; }, "unknown variable '{NOPE}'"},
};

class SettingsFit : public testing::TestWithParam<FitCase> {};

// 1365 times "{TEMP}" is 8190 units. One letter more makes 8191, which still fits; two make 8192,
// which don't. The emoji is a single character but a surrogate pair, so it also leads to 8192 and
// must be refused.
TEST_P(SettingsFit, AtCapacityOrRefused) {
    Settings settings = defaultSettings();
    GetParam().set(settings);
    const Made made = complete(makeTestImage(), settings, someContainer(10));
    expectMadeOrRefused(made, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsFit, testing::ValuesIn(kFitCases), CaseName());
}  // namespace
