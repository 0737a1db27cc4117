#pragma once
// Turning a file's path below the application directory into a container entry name, and refusing
// names that Windows would resolve differently from what the packer saw.

#include <cstdint>
#include <string>
#include <vector>

// Converts a relative path (UTF-8, "/" between components) into the entry name (UTF-16, "\\" between
// components). @return false with a reason in `why` when Windows can't hold the name as one file
// below the extraction directory: not UTF-8, absolute, empty, a component that judgeWindowsName
// refuses (name_rules.h), or more than kMaxNameUnits UTF-16 units in all.
bool makeEntryName(const std::string& relativePath, std::u16string& name, std::string& why);

// The entry name of the main program as a user types it on either system: "/" and "\\" both separate
// components, and "." components are dropped ("./app.exe", "bin\\app.exe"). Otherwise refused as
// makeEntryName refuses, an absolute path or a drive included.
bool makeMainProgramName(const std::string& typed, std::u16string& name, std::string& why);

// One component of a Windows path, as makeEntryName checks each (a "/" is refused too).
bool checkPathComponent(const std::u16string& component, std::string& why);

// Whether a whole entry name fits what a launcher reads: at most kMaxNameUnits units.
bool checkEntryLength(const std::u16string& name, std::string& why);

// A name read from a container, "\\" between components, judged as makeEntryName judges a path.
bool checkContainerName(const std::u16string& name, std::string& why);

// UTF-16 name back to UTF-8 with "/" separators, for messages and listings.
std::string displayName(const std::u16string& name);

// Finds every pair of names that Windows would take for the same file or directory (equal in letter
// case as sameNameOnWindows compares them, or a file's name is also used as a directory). @return false with
// a reason naming both for each pair, added to `whys`.
bool checkNameCollisions(const std::vector<std::u16string>& names, std::vector<std::string>& whys);

// The files a launcher with `features` keeps at the top of its directory, where no entry may go: the
// version marker with kFeatureRemoveUnused, the quick check's record with kFeatureQuickCheck. @return
// why an entry name is one of them or lies below a directory of that name, in any letter case
// sameNameOnWindows sees; empty when it is neither.
std::string reservedNameReason(const std::u16string& name, uint32_t features);
// The name's first component, which reservedNameReason judges: one refusal each is enough.
std::u16string firstComponent(const std::u16string& name);

// One name a launcher can't unpack as it is, or two that it would take for one file (`name` empty; the
// reason names both).
struct NameRefusal {
    std::u16string name;
    std::string reason;
};

// Judges a container's names as a directory's are judged (checkContainerName, checkNameCollisions),
// and against the files a launcher with `features` keeps (reservedNameReason).
std::vector<NameRefusal> judgeContainerNames(const std::vector<std::u16string>& names, uint32_t features);

// Decodes UTF-8 into UTF-16. @return false for malformed input.
bool utf8ToUtf16(const std::string& text, std::u16string& out);
std::string utf16ToUtf8(const std::u16string& text);
