#pragma once
// Files in memory, for the tests and the fuzzers that make launchers with the command's own writer
// (writeLauncher) and read them back without touching the disk: a Linux memfd, open for reading and
// writing, which its path below /proc opens once more, as the command opens an input by its path.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/files.h"

struct MemoryFile {
    FilePtr file;                // empty when the system gave none
    std::filesystem::path path;  // the same bytes, opened anew
};

// A memory file holding `bytes`, its position at their end.
inline MemoryFile memoryFile(const std::vector<unsigned char>& bytes = {}) {
    MemoryFile memory;
    const int fd = memfd_create("tarvos-test", MFD_CLOEXEC);
    if (fd < 0) return memory;
    memory.file.reset(fdopen(fd, "w+b"));
    if (!memory.file) {
        close(fd);
        return memory;
    }
    memory.path = "/proc/self/fd/" + std::to_string(fd);
    const bool written =
        bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), memory.file.get()) == bytes.size();
    if (!written || fflush(memory.file.get()) != 0) memory.file.reset();
    return memory;
}

// Everything `file` holds.
inline std::vector<unsigned char> contentOf(FILE* file) {
    std::vector<unsigned char> bytes;
    if (fflush(file) != 0 || fseek(file, 0, SEEK_SET) != 0) return bytes;
    unsigned char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    return bytes;
}
