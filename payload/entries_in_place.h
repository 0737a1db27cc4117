#pragma once
// A start that looks before it decodes. When the container and its entries' table are the ones the
// command hashed together (payload/container_hash.h), the table says what decoding would give, record
// for record; when every entry's file is then in place, decoding would write nothing, and is left out.
// Empty entries need no decoding either: the ones the extraction opens on every start (an empty file
// checks as 0, the command stores 1 for it) are opened here as the extraction opens them.

#include <cstdint>

#include "payload/entry_table.h"

// Called after each entry looked at: `done` of the table's `count`.
using EntriesChecked = void (*)(uint32_t done, uint32_t count);

// Every entry in place? Goes through `table` in container order, composes each entry's targetPath
// below extractionDirectory (the first one also becomes programPath, as in the extraction) and places
// it with placeEntryWithoutData(), the extraction's own judgement: writes no data. @return false,
// programPath empty again, at the first entry whose data would have to be written, and at a record the
// table can't give or whose path doesn't fit: the start then decodes, from the container's first byte,
// and the extraction takes up the entries from that one on.
bool everyEntryInPlace(const EntryTable& table, EntriesChecked checked);

// The same on the writer threads of parallel unpacking (payload/parallel_unpack.h), two files at a
// time. The empty entries before the first entry that isn't in place are opened afterwards, on this
// thread in container order, as everyEntryInPlace() opens them; so a start leaves the same files, and
// the extraction takes up the same entries, on one thread and on two. `checked` follows the files
// looked at.
bool everyEntryInPlaceOnWriters(const EntryTable& table, EntriesChecked checked);
