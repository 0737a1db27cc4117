#pragma once
// The entries' table: the container's records without their data, in container order, which the
// command that makes a launcher stores beside the container (base/settings_area.h says where). With
// it, a start whose files are all in place decodes nothing. The command builds it by reading the
// container exactly as the launcher does, and writes none when that reading fails; one hash over the
// container and the table (payload/container_hash.h) ties the two together. Platform-free: the
// command writes it, the launcher and `list` read it.
//
//   offset  size  field
//   0       4     number of entries, u32
//   4             then one record per entry, in container order:
//           2       the name's length n in UTF-16 units, u16, 1 to kMaxNameUnits
//           2n      the name as the container holds it, UTF-16LE, without its terminator
//           8       the entry's size, u64
//           4       its stored checksum, u32
//
// All numbers are little-endian; nothing follows the last record.

#include <cstddef>
#include <cstdint>

constexpr size_t kTableHeadBytes = 4;
constexpr size_t kTableNameLengthBytes = 2;
constexpr size_t kTableFieldBytes = 12;  // size and checksum

// A table in memory: `length` bytes at `bytes`, whose head says `count` records follow.
struct EntryTable {
    const unsigned char* bytes;
    uint64_t length;
    uint32_t count;
};

struct TableEntry {
    const unsigned char* name;  // UTF-16LE units inside the table's bytes
    size_t units;
    uint64_t size;
    uint32_t checksum;
};

// Reads the head of the `length` bytes at `bytes`. @return false when they can't hold one.
bool openEntryTable(const unsigned char* bytes, uint64_t length, EntryTable& table);

// Reads the record at `at` into `entry` and moves `at` past it. @return false for a record cut short
// or a name of no unit or more than kMaxNameUnits.
bool readTableEntry(const EntryTable& table, uint64_t& at, TableEntry& entry);

// Copies the entry's name into `name`, which holds kMaxNameUnits units and a terminator.
void copyTableName(const TableEntry& entry, wchar_t* name);

// Appends the entry's name to the `length` units of `text` (`capacity` units) and a terminator.
// @return false, with `text` as it was, when they don't fit.
bool appendTableName(const TableEntry& entry, wchar_t* text, size_t capacity, size_t& length);

// Hands every entry of the table, in order, to `listed`, its name copied into `name` (kMaxNameUnits
// units and a terminator) first; stops at a record the table can't give.
void listTableEntries(const EntryTable& table, wchar_t* name,
                      void (*listed)(const wchar_t* name, uint64_t size, uint32_t checksum));
