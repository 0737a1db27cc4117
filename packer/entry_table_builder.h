#pragma once
// The entries' table of a container (payload/entry_table.h), built by reading the container exactly as
// a launcher reads it: the launcher's own record reader, called in the same order with the same counts,
// with the decoder's default limits, decoding on after the frame's end as a launcher does. So the table
// holds what a launcher's decoding would give, or there is none.

#include <cstdint>
#include <vector>

// Builds the table of the container `blob` (`length` bytes, from its signature on). @return false, with
// `table` empty, when a launcher of it is to have none: a launcher's reading of it fails (no
// signature, a decoder error, a frame cut short, a name too long, more entries than the table can
// count), reads beyond the first frame, or the frame states its content size (the decoder would then
// decode a small one without the buffers that a start which needn't decode takes in its place).
bool buildEntryTable(const unsigned char* blob, uint64_t length, std::vector<unsigned char>& table);
