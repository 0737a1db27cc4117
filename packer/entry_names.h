#pragma once
// Turning a file's path below the application directory into a container entry name, and refusing
// names that Windows would resolve differently from what the packer saw.

#include <string>
#include <vector>

// Converts a relative path (UTF-8, "/" between components) into the entry name (UTF-16, "\\" between
// components). @return false with a reason in `why` when Windows can't hold the name as one file
// below the extraction directory: not UTF-8, absolute, a drive, empty, "." or ".." components, a "\\"
// inside a component, characters Windows forbids, a trailing dot or space, a reserved device name,
// a component of more than 255 UTF-16 units, or more than kMaxNameUnits UTF-16 units in all.
bool makeEntryName(const std::string& relativePath, std::u16string& name, std::string& why);

// The entry name of the main program as a user types it on either system: "/" and "\\" both separate
// components, and "." components are dropped ("./app.exe", "bin\\app.exe"). Otherwise refused as
// makeEntryName refuses, an absolute path or a drive included.
bool makeMainProgramName(const std::string& typed, std::u16string& name, std::string& why);

// One component of a Windows path, as makeEntryName checks each (a "/" is refused too).
bool checkPathComponent(const std::u16string& component, std::string& why);

// UTF-16 name back to UTF-8 with "/" separators, for messages and listings.
std::string displayName(const std::u16string& name);

// Finds every pair of names that Windows would take for the same file or directory (they differ only
// in letter case, or a file's name is also used as a directory). @return false with a reason naming
// both for each pair, added to `whys`.
bool checkNameCollisions(const std::vector<std::u16string>& names, std::vector<std::string>& whys);

// Decodes UTF-8 into UTF-16. @return false for malformed input.
bool utf8ToUtf16(const std::string& text, std::u16string& out);
std::string utf16ToUtf8(const std::u16string& text);
