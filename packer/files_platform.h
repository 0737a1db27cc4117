#pragma once
// What files.cpp, the platform-free part of files.h, takes from files_windows.cpp or files_posix.cpp,
// and the Windows values both parts go by.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/files.h"

// The Windows values the decisions of files.h go by, spelled here so that they are made and tested on
// any host; files_windows.cpp checks them against the system's headers.
constexpr uint32_t kAttributeReparsePoint = 0x400;    // FILE_ATTRIBUTE_REPARSE_POINT
constexpr uint32_t kTagSymbolicLink = 0xA000000C;     // IO_REPARSE_TAG_SYMLINK
constexpr uint32_t kTagJunction = 0xA0000003;         // IO_REPARSE_TAG_MOUNT_POINT
constexpr uint32_t kErrorFileNotFound = 2;            // ERROR_FILE_NOT_FOUND
constexpr uint32_t kErrorPathNotFound = 3;            // ERROR_PATH_NOT_FOUND
constexpr uint32_t kErrorInvalidDrive = 15;           // ERROR_INVALID_DRIVE
constexpr uint32_t kErrorBadNetPath = 53;             // ERROR_BAD_NETPATH
constexpr uint32_t kErrorBadNetName = 67;             // ERROR_BAD_NET_NAME
constexpr uint32_t kErrorCantResolveFilename = 1921;  // ERROR_CANT_RESOLVE_FILENAME

// Places `file` at `offset` from its start, beyond 2 GiB too. @return false with errno set.
bool seekFile(FILE* file, uint64_t offset);

// Only this run's own file: `path` created new, open for reading and writing, or not at all.
// @return nullptr with errno set.
FILE* createExclusively(const std::filesystem::path& path);

// This process's id, which the names of its partial outputs hold.
unsigned long currentProcessId();

// Renames `from` to `to`, replacing what is there. @return false with the system's reason in `why`.
bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& why);

// A listing in ascending order of each name's units, not as paths: on Windows "a:b" would sort as a
// drive.
void sortListing(std::vector<ListedName>& names);
