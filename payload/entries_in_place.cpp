#include "payload/entries_in_place.h"

#include <cstdlib>

#include "base/launcher_state.h"
#include "base/wide_text.h"
#include "payload/extract_entry.h"
#include "payload/parallel_unpack.h"

// Looks at every entry, stopping at the first one that isn't in place.
static bool lookAtEntries(const EntryTable& table, EntriesChecked checked) {
    uint64_t at = kTableHeadBytes;
    for (uint32_t index = 0; index < table.count; ++index) {
        TableEntry entry;
        if (!readTableEntry(table, at, entry)) return false;
        copyTableName(entry, entryName);
        if (!composeTargetPathIfRoom()) return false;
        if (index == 0) copyText(programPath, kPathCapacity, targetPath);
        if (!placeEntryWithoutData(index, entry.size, entry.checksum)) return false;
        if (checked != nullptr) checked(index + 1, table.count);
    }
    // Bytes after the last record are no table the command wrote.
    return at == table.length;
}

bool everyEntryInPlace(const EntryTable& table, EntriesChecked checked) {
    if (lookAtEntries(table, checked)) return true;
    // The extraction takes the program from the container's first record itself.
    programPath[0] = 0;
    return false;
}

namespace {
// What the writers look at: the table, where each of its records starts, and the directory.
struct TableLook {
    const EntryTable* table;
    const uint64_t* records;
    size_t directoryUnits;
};
}  // namespace

// Where the records start, from the first on, as far as the table gives them. @return how many it
// gives; `whole` when that is all of them and nothing follows the last.
static uint32_t findRecords(const EntryTable& table, uint64_t* records, uint32_t slots, bool& whole) {
    uint64_t at = kTableHeadBytes;
    whole = false;
    for (uint32_t index = 0; index < slots; ++index) {
        records[index] = at;
        TableEntry entry;
        if (!readTableEntry(table, at, entry)) return index;
    }
    whole = slots == table.count && at == table.length;
    return slots;
}

// One entry as lookAtEntries() judges it, on a writer thread. An empty entry whose file isn't in
// place needs no data, and is taken for in place here: the main thread opens it after the pass.
static bool lookOnWriter(void* context, size_t index, wchar_t* path, size_t pathCapacity,
                         unsigned char* buffer, size_t bufferCapacity) {
    const TableLook& look = *static_cast<const TableLook*>(context);
    uint64_t at = look.records[index];
    TableEntry entry;
    size_t length = 0;
    if (!readTableEntry(*look.table, at, entry) ||
        !appendIfRoom(path, pathCapacity, length, extractionDirectory, look.directoryUnits) ||
        !appendIfRoom(path, pathCapacity, length, L"\\", 1) ||
        !appendTableName(entry, path, pathCapacity, length))
        return false;
    if (entry.size == 0 && entry.checksum != 0) return true;
    return fileInPlace(index, path, entry.checksum, buffer, bufferCapacity);
}

// After the pass: the first `placed` entries are in place, but for the empty ones, which are placed now
// in container order; the first entry becomes programPath.
static void placeEmptyEntries(const EntryTable& table, uint32_t placed) {
    uint64_t at = kTableHeadBytes;
    for (uint32_t index = 0; index < placed; ++index) {
        TableEntry entry;
        readTableEntry(table, at, entry);
        const bool empty = entry.size == 0 && entry.checksum != 0;
        if (index != 0 && !empty) continue;
        // Both read and fitted on the writer already.
        copyTableName(entry, entryName);
        composeTargetPathIfRoom();
        if (index == 0) copyText(programPath, kPathCapacity, targetPath);
        if (empty) placeEntryWithoutData(index, entry.size, entry.checksum);
    }
    takeEntriesAsPlaced(placed);
}

bool everyEntryInPlaceOnWriters(const EntryTable& table, EntriesChecked checked) {
    // A record takes at least its name's length, one unit and its fields.
    const uint64_t possible =
        (table.length - kTableHeadBytes) / (kTableNameLengthBytes + 2 + kTableFieldBytes);
    const uint32_t slots = table.count < possible ? table.count : static_cast<uint32_t>(possible);
    uint64_t* records = static_cast<uint64_t*>(calloc(slots + size_t(1), sizeof(uint64_t)));
    if (records == nullptr) return everyEntryInPlace(table, checked);
    bool whole = false;
    const uint32_t given = findRecords(table, records, slots, whole);
    TableLook look = {&table, records, textLength(extractionDirectory)};
    const uint32_t placed = checkFilesOnWriters(given, lookOnWriter, &look, checked);
    free(records);
    placeEmptyEntries(table, placed);
    if (placed == given && whole) return true;
    programPath[0] = 0;
    return false;
}
