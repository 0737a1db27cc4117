#include "payload/entry_table.h"

#include "base/byte_order.h"
#include "payload/container_format.h"

bool openEntryTable(const unsigned char* bytes, uint64_t length, EntryTable& table) {
    if (bytes == nullptr || length < kTableHeadBytes) return false;
    table = EntryTable{bytes, length, loadU32(bytes)};
    return true;
}

bool readTableEntry(const EntryTable& table, uint64_t& at, TableEntry& entry) {
    if (at > table.length || table.length - at < kTableNameLengthBytes) return false;
    const size_t units = loadU16(table.bytes + at);
    if (units == 0 || units > kMaxNameUnits) return false;
    const uint64_t nameAt = at + kTableNameLengthBytes;
    if (table.length - nameAt < 2 * uint64_t(units) + kTableFieldBytes) return false;
    const unsigned char* fields = table.bytes + nameAt + 2 * units;
    entry = TableEntry{table.bytes + nameAt, units, loadU64(fields), loadU32(fields + 8)};
    at = nameAt + 2 * units + kTableFieldBytes;
    return true;
}

void copyTableName(const TableEntry& entry, wchar_t* name) {
    for (size_t i = 0; i < entry.units; ++i) name[i] = static_cast<wchar_t>(loadU16(entry.name + 2 * i));
    name[entry.units] = 0;
}

bool appendTableName(const TableEntry& entry, wchar_t* text, size_t capacity, size_t& length) {
    if (length >= capacity || capacity - length <= entry.units) return false;
    for (size_t i = 0; i < entry.units; ++i)
        text[length + i] = static_cast<wchar_t>(loadU16(entry.name + 2 * i));
    length += entry.units;
    text[length] = 0;
    return true;
}

void listTableEntries(const EntryTable& table, wchar_t* name,
                      void (*listed)(const wchar_t* name, uint64_t size, uint32_t checksum)) {
    uint64_t at = kTableHeadBytes;
    TableEntry entry;
    while (readTableEntry(table, at, entry)) {
        copyTableName(entry, name);
        listed(name, entry.size, entry.checksum);
    }
}
