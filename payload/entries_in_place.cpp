#include "payload/entries_in_place.h"

#include "base/launcher_state.h"
#include "base/wide_text.h"
#include "payload/extract_entry.h"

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
