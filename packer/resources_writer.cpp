#include "packer/resources_writer.h"

#include <cstring>

#include "base/byte_order.h"
#include "packer/pe_image.h"

namespace {
using Bytes = std::vector<unsigned char>;

void appendText(Bytes& out, const std::u16string& text) {
    for (char16_t unit : text) appendU16(out, unit);
    appendU16(out, 0);
}

void padTo(Bytes& out, size_t multiple) {
    while (out.size() % multiple != 0) out.push_back(0);
}

// One node of a version resource: length, value length, type (1 text, 0 binary), key, padding, value,
// then the children, each at a multiple of 4. The length counts up to the end of the last child,
// without padding after it.
struct VersionNode {
    std::u16string key;
    Bytes value;
    uint16_t valueLength = 0;  // UTF-16 units for text, bytes for binary
    bool text = false;
    std::vector<VersionNode> children;
};

void appendNode(Bytes& out, const VersionNode& node) {
    padTo(out, 4);
    const size_t start = out.size();
    appendU16(out, 0);
    appendU16(out, node.valueLength);
    appendU16(out, node.text ? 1 : 0);
    appendText(out, node.key);
    padTo(out, 4);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const VersionNode& child : node.children) appendNode(out, child);
    storeU16(out.data() + start, static_cast<uint16_t>(out.size() - start));
}

VersionNode textValue(const std::u16string& key, const std::u16string& text) {
    VersionNode node;
    node.key = key;
    node.text = true;
    appendText(node.value, text);
    node.valueLength = static_cast<uint16_t>(text.size() + 1);
    return node;
}

VersionNode block(const std::u16string& key, std::vector<VersionNode> children) {
    VersionNode node;
    node.key = key;
    node.text = true;
    node.children = std::move(children);
    return node;
}

// The version's four numbers as FILEVERSION a,b,c,d packs them: a and b in the high word.
Bytes fixedFileInfo(const uint16_t numbers[4]) {
    const uint32_t high = uint32_t(numbers[0]) << 16 | numbers[1];
    const uint32_t low = uint32_t(numbers[2]) << 16 | numbers[3];
    Bytes info;
    appendU32(info, 0xFEEF04BD);  // signature
    appendU32(info, 0x00010000);  // structure version
    appendU32(info, high);        // file version
    appendU32(info, low);
    appendU32(info, high);  // product version
    appendU32(info, low);
    appendU32(info, 0x3F);        // VS_FFI_FILEFLAGSMASK
    appendU32(info, 0);           // flags
    appendU32(info, 0x00040004);  // VOS_NT_WINDOWS32
    appendU32(info, 1);           // VFT_APP
    appendU32(info, 0);           // VFT2_UNKNOWN
    appendU32(info, 0);           // date
    appendU32(info, 0);
    return info;
}

struct Table {
    std::vector<uint16_t> ids;
    std::vector<uint32_t> targets;  // offsets of subtables (high bit set) or data entries
};

void appendTable(Bytes& out, const Table& table) {
    appendU32(out, 0);  // characteristics
    appendU32(out, 0);  // time stamp: none, so that the same inputs give the same launcher
    appendU32(out, 0);  // major and minor version
    appendU16(out, 0);  // named entries
    appendU16(out, static_cast<uint16_t>(table.ids.size()));
    for (size_t i = 0; i < table.ids.size(); ++i) {
        appendU32(out, table.ids[i]);
        appendU32(out, table.targets[i]);
    }
}

size_t tableSize(size_t entries) {
    return 16 + 8 * entries;
}
}  // namespace

Bytes versionResource(const VersionTexts& texts) {
    VersionNode root;
    root.key = u"VS_VERSION_INFO";
    root.value = fixedFileInfo(texts.numbers);
    root.valueLength = static_cast<uint16_t>(root.value.size());
    VersionNode strings = block(
        u"040904B0", {textValue(u"CompanyName", texts.company), textValue(u"FileDescription", texts.product),
                      textValue(u"FileVersion", texts.version), textValue(u"ProductName", texts.product),
                      textValue(u"ProductVersion", texts.version)});
    VersionNode translation;
    translation.key = u"Translation";
    appendU16(translation.value, kResourceLanguageUsEnglish);
    appendU16(translation.value, 1200);  // UTF-16LE
    translation.valueLength = 4;
    root.children.push_back(block(u"StringFileInfo", {strings}));
    root.children.push_back(block(u"VarFileInfo", {translation}));
    Bytes out;
    appendNode(out, root);
    return out;
}

Bytes iconGroupResource(const std::vector<IconImage>& icons) {
    Bytes out;
    appendU16(out, 0);
    appendU16(out, 1);
    appendU16(out, static_cast<uint16_t>(icons.size()));
    for (size_t i = 0; i < icons.size(); ++i) {
        const IconImage& icon = icons[i];
        // As the resource compiler does: no reserved byte, and a file that leaves planes or bit count
        // 0 gets one plane and the bits its colour count needs.
        uint16_t bits = icon.bitCount;
        if (bits == 0) {
            while ((1u << bits) < icon.colorCount) ++bits;
        }
        out.push_back(icon.width);
        out.push_back(icon.height);
        out.push_back(icon.colorCount);
        out.push_back(0);
        appendU16(out, icon.planes != 0 ? icon.planes : 1);
        appendU16(out, bits);
        appendU32(out, static_cast<uint32_t>(icon.data.size()));
        appendU16(out, static_cast<uint16_t>(i + 1));
    }
    return out;
}

std::vector<ResourceEntry> launcherResources(const std::vector<IconImage>& icons, const VersionTexts& texts,
                                             const Bytes& manifest) {
    std::vector<ResourceEntry> entries;
    for (size_t i = 0; i < icons.size(); ++i) {
        entries.push_back(
            {kResourceTypeIcon, static_cast<uint16_t>(i + 1), kResourceLanguageUsEnglish, icons[i].data});
    }
    entries.push_back({kResourceTypeGroupIcon, 1, kResourceLanguageUsEnglish, iconGroupResource(icons)});
    entries.push_back({kResourceTypeVersion, 1, kResourceLanguageUsEnglish, versionResource(texts)});
    entries.push_back({kResourceTypeManifest, 1, kResourceLanguageUsEnglish, manifest});
    return entries;
}

Bytes resourceSection(const std::vector<ResourceEntry>& entries, uint32_t rva) {
    // Entries with one type form a run; every name has one language, so each name gets a table of one.
    std::vector<size_t> typeStarts;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i == 0 || entries[i].type != entries[i - 1].type) typeStarts.push_back(i);
    }
    typeStarts.push_back(entries.size());
    const size_t typeCount = typeStarts.size() - 1;

    const size_t nameTables = tableSize(typeCount);
    size_t languageTables = nameTables;
    for (size_t t = 0; t < typeCount; ++t) languageTables += tableSize(typeStarts[t + 1] - typeStarts[t]);
    const size_t dataEntries = languageTables + tableSize(1) * entries.size();
    size_t dataAt = dataEntries + 16 * entries.size();

    Table root;
    size_t nameTableAt = nameTables, languageTableAt = languageTables;
    std::vector<Table> names, languages;
    for (size_t t = 0; t < typeCount; ++t) {
        root.ids.push_back(entries[typeStarts[t]].type);
        root.targets.push_back(0x80000000u | static_cast<uint32_t>(nameTableAt));
        Table byName;
        for (size_t i = typeStarts[t]; i < typeStarts[t + 1]; ++i) {
            byName.ids.push_back(entries[i].name);
            byName.targets.push_back(0x80000000u | static_cast<uint32_t>(languageTableAt));
            languages.push_back({{entries[i].language}, {static_cast<uint32_t>(dataEntries + 16 * i)}});
            languageTableAt += tableSize(1);
        }
        nameTableAt += tableSize(byName.ids.size());
        names.push_back(byName);
    }

    Bytes out;
    appendTable(out, root);
    for (const Table& table : names) appendTable(out, table);
    for (const Table& table : languages) appendTable(out, table);
    std::vector<size_t> dataOffsets;
    for (const ResourceEntry& entry : entries) {
        dataAt = (dataAt + 7) / 8 * 8;
        dataOffsets.push_back(dataAt);
        dataAt += entry.data.size();
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        appendU32(out, rva + static_cast<uint32_t>(dataOffsets[i]));
        appendU32(out, static_cast<uint32_t>(entries[i].data.size()));
        appendU32(out, 0);  // code page
        appendU32(out, 0);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        out.resize(dataOffsets[i], 0);
        out.insert(out.end(), entries[i].data.begin(), entries[i].data.end());
    }
    return out;
}
